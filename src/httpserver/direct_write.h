#ifndef ZELNO_HTTPSERVER_DIRECT_WRITE_H
#define ZELNO_HTTPSERVER_DIRECT_WRITE_H

// Replies written straight to a connection's socket by the thread that owns the
// event loop. The library arms the socket for writing as it queues a reply and
// disarms it once the reply is out: two changes of the socket's events in the
// kernel for a reply that usually fits the socket's buffer at once. Between
// HoldWrites and EndHold the buffered event keeps its wish to write without
// arming the socket; WriteHeld writes the reply, header and body in one call, and
// only what the socket did not take is left to the library, under its usual
// write timeout.
//
// All on the thread that owns the loop, outside the buffered event's callbacks.

struct bufferevent;

namespace http {

/** Keeps bev from watching its socket for writing until EndHold. */
void HoldWrites(bufferevent* bev);

/** Writes what waits in bev's output to its socket; true when all of it went
 *  out. The hold stays. */
bool WriteHeld(bufferevent* bev);

/** Ends the hold; all_out is WriteHeld's answer. With all of the reply out, the
 *  library finishes the request as after its own write, which may free the
 *  connection: bev is not to be touched afterwards. Otherwise (the socket full,
 *  or an error the library's own write will report) the socket is armed for the
 *  rest as the library asked. */
void EndHold(bufferevent* bev, bool all_out);

} // namespace http

#endif // ZELNO_HTTPSERVER_DIRECT_WRITE_H
