#ifndef ZELNO_SHUTDOWN_H
#define ZELNO_SHUTDOWN_H

// The process-wide shutdown request. Any thread may set, clear or read it; long
// loops poll ShutdownRequested() between steps and stop when it is true.

/** Requests a shutdown of the node. Safe to call repeatedly and from any thread. */
void StartShutdown();

/** Withdraws a request (for a start-up step that recovers, and for tests). */
void AbortShutdown();

/** True once a shutdown has been requested and not withdrawn. */
bool ShutdownRequested();

#endif // ZELNO_SHUTDOWN_H
