#ifndef ZELNO_INTERFACES_HANDLER_H
#define ZELNO_INTERFACES_HANDLER_H

#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>

namespace interfaces {

/** A subscription to notifications, held by the subscriber: it lasts until
 *  disconnect() or the handler's destruction, whichever comes first. A handler
 *  has no lock: its owner must not disconnect it on one thread while destroying
 *  it on another. */
class Handler
{
public:
    virtual ~Handler() {}

    /** Ends the subscription; calling it again does nothing. */
    virtual void disconnect() = 0;
};

/** A handler over a signal connection: disconnects it. */
std::unique_ptr<Handler> MakeHandler(boost::signals2::connection connection);

/** A handler over a clean-up function (may be empty): runs it once, at the first
 *  disconnect() or else at destruction. */
std::unique_ptr<Handler> MakeHandler(std::function<void()> cleanup);

} // namespace interfaces

#endif // ZELNO_INTERFACES_HANDLER_H
