#include <zmq/zmqutil.h>

#include <logging.h>

#include <zmq.h>

#include <cerrno>

void zmqError(const std::string& text)
{
    // Read first: nothing after the failing call may change it.
    const int err = errno;
    if (!LogAcceptCategory(BCLog::ZMQ)) return;
    LogPrint(BCLog::ZMQ, "zmq: Error: %s, msg: %s\n", text, zmq_strerror(err));
}
