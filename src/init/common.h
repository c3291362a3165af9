#ifndef ZELNO_INIT_COMMON_H
#define ZELNO_INIT_COMMON_H

class ArgsManager;

/** Start-up steps shared by every program that starts a node, called at fixed
 *  points of start-up and shutdown on the thread that runs them. Problems the user
 *  must see go through InitError and InitWarning (node/ui_interface.h). */
namespace init {

/** Registers the logging options (-debuglogfile, -debug, -debugexclude, -logips,
 *  -logtimestamps, the hidden -logthreadnames, -logsourcelocations,
 *  -logtimemicros, -printtoconsole, -shrinkdebugfile). */
void AddLoggingArgs(ArgsManager& args);

/** Copies the output options into the logger: file output and its path (a
 *  relative -debuglogfile lies in the network's data directory), console,
 *  timestamps, microseconds, source locations, and fLogIPs. Writes the logger's
 *  option fields without a lock: call before other threads log. */
void SetLoggingOptions(const ArgsManager& args);

/** Enables the -debug categories (none at all when any value is "0" or "none"),
 *  then disables the -debugexclude ones, so exclusions win. Every unknown name
 *  gives one InitWarning and is skipped. */
void SetLoggingCategories(const ArgsManager& args);

/** Shrinks the log file (per -shrinkdebugfile, by default only while no category
 *  is enabled), opens it and writes out the buffered lines, then logs the data
 *  directories, the configuration file and the effective options. False after an
 *  InitError when the file cannot be opened. The data directory and the
 *  configuration file are those of gArgs. */
bool StartLogging(const ArgsManager& args);

/** Logs "Zelno Core version <version> (release build)". */
void LogPackageVersion();

/** Sets up the process-wide cryptographic state, before other threads exist:
 *  chooses (and logs) the SHA-256 implementation, logs the ML-DSA path, seeds the random generator,
 *  makes the post-quantum schemes draw from its strong level, starts the signing
 *  context and holds a verification handle. Once, or again only after
 *  UnsetGlobals. */
void SetGlobals();

/** Releases the verification handle and stops the signing context. Call at
 *  shutdown, once nothing signs or verifies any more. The post-quantum random
 *  source stays installed. */
void UnsetGlobals();

/** The start-up self-checks, stopping at the first failure: a fresh secp256k1 key
 *  signs and verifies, the standard library, the operating system's random source
 *  and the clock's epoch, and that ZELNO_CPU names a path this processor runs
 *  (cpu_path.h). False after an InitError, except for the standard-library
 *  check, which fails silently (the caller's general message follows). Needs
 *  SetGlobals first. */
bool SanityChecks();

} // namespace init

#endif // ZELNO_INIT_COMMON_H
