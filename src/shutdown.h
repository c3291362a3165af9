#ifndef ZELNO_SHUTDOWN_H
#define ZELNO_SHUTDOWN_H

// The process-wide shutdown request. Any thread may raise or read it; long loops
// poll ShutdownRequested() between steps and stop when it is true. Raising it is
// async-signal-safe, so the termination signal handlers raise it directly.

/** Prepares WaitForShutdown: a pipe that StartShutdown writes one byte into. False
 *  when the system refuses the pipe. Idempotent; WaitForShutdown calls it itself
 *  when nobody did. */
bool InitShutdownState();

/** Requests a shutdown of the node: stores the flag, then wakes a waiter. No lock
 *  and no allocation, so a signal handler may call it. Calling it again while the
 *  flag is set changes nothing. */
void StartShutdown();

/** Withdraws a request: the flag is cleared and the wake-up bytes are drained, so
 *  a later WaitForShutdown blocks until the next request. Called by the start-up
 *  thread only; a request raised meanwhile by another thread is cleared too. */
void AbortShutdown();

/** True once a shutdown has been requested and not withdrawn. Lock-free. */
bool ShutdownRequested();

/** Blocks until a shutdown is requested; returns at once when it already is. At
 *  most one thread waits at a time. */
void WaitForShutdown();

#endif // ZELNO_SHUTDOWN_H
