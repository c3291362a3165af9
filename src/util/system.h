#ifndef ZELNO_UTIL_SYSTEM_H
#define ZELNO_UTIL_SYSTEM_H

#include <cstdint>
#include <exception>
#include <string_view>

/** Process set-up that comes before anything else: a usable locale, path
 *  conversions between wide and 8-bit text in UTF-8 (arguments, console and
 *  paths are UTF-8 on this platform already), and at most 8 allocator arenas
 *  under glibc unless MALLOC_ARENA_MAX says otherwise. Once, on the main
 *  thread, before other threads start. */
void SetupEnvironment();

/** Starts the socket library; true when it is ready. There is nothing to start on
 *  this platform, so always true. */
bool SetupNetworking();

/** The number of hardware threads the standard thread library reports; 0 when it
 *  cannot tell. */
int GetNumCores();

/** When the process started, in seconds since the epoch; fixed before main runs. */
int64_t GetStartupTime();

/** Moves the calling thread into the batch scheduling class, for long background
 *  work such as the block import. A refusal is logged and otherwise ignored. */
void ScheduleBatchPriority();

/** Reports an exception that is about to end a thread (or that its caller
 *  swallows): logs, unconditionally, and writes to standard error
 *  "\n\n************************\n" and then, with pex,
 *  "EXCEPTION: <type>       \n<what>       \n<program path> in <thread_name>       \n"
 *  (type as the type information names it), or without pex
 *  "UNKNOWN EXCEPTION       \n<program path> in <thread_name>       \n".
 *  Returns normally; ending anything is the caller's business. Any thread. */
void PrintExceptionContinue(const std::exception* pex, std::string_view thread_name);

#endif // ZELNO_UTIL_SYSTEM_H
