#ifndef ZELNO_NET_CAPTURE_H
#define ZELNO_NET_CAPTURE_H

// "-capturemessages": every sent and every processed message appended to
// "msgs_sent.dat" or "msgs_recv.dat" in message_capture/<peer address> under the
// network's data directory. A record is the time (8 bytes, microseconds, mockable
// clock), the type padded to 12 bytes, the payload length (4 bytes) and the payload,
// integers little-endian.

#include <netaddress.h>
#include <span.h>

#include <string>

/** Appends one record for a message of addr. A directory or file that cannot be
 *  written is logged, never thrown: debugging output must not end a network thread. */
void CaptureMessage(const CAddress& addr, const std::string& msg_type, Span<const unsigned char> data, bool is_incoming);

#endif // ZELNO_NET_CAPTURE_H
