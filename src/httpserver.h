#ifndef ZELNO_HTTPSERVER_H
#define ZELNO_HTTPSERVER_H

/** Creates the HTTP server and binds its endpoints; false, logged, when none
 *  binds or the server cannot be made. */
bool InitHTTPServer();
/** Starts the "http" thread and the "httpworker.%i" pool. */
void StartHTTPServer();
/** Stops taking new requests. */
void InterruptHTTPServer();
/** Joins the workers and the event thread. */
void StopHTTPServer();

#endif // ZELNO_HTTPSERVER_H
