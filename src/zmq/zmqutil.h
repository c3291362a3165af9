#ifndef ZELNO_ZMQ_ZMQUTIL_H
#define ZELNO_ZMQ_ZMQUTIL_H

#include <string>

/** With the "zmq" log category on, logs text with libzmq's text for the current
 *  errno; call it right after the failing libzmq call. Never throws. */
void zmqError(const std::string& text);

#endif // ZELNO_ZMQ_ZMQUTIL_H
