#include <zmq/zmqutil.h>

#include <logging.h>

#include <zmq.h>

#include <cerrno>

void zmqError(const std::string& text)
{
    if (!LogAcceptCategory(BCLog::ZMQ)) return;
    const int err = errno;
    LogPrint(BCLog::ZMQ, "zmq: Error: %s, msg: %s\n", text, zmq_strerror(err));
}
