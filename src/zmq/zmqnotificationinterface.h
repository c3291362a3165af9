#ifndef ZELNO_ZMQ_ZMQNOTIFICATIONINTERFACE_H
#define ZELNO_ZMQ_ZMQNOTIFICATIONINTERFACE_H

#include <validationinterface.h>

#include <memory>

/** The ZMQ publisher: a validation listener that publishes blocks and
 *  transactions on the -zmqpub* endpoints. */
class CZMQNotificationInterface final : public CValidationInterface
{
public:
    virtual ~CZMQNotificationInterface();

    /** The publisher of the -zmqpub* options; null when none is given or the
     *  publishers cannot start. */
    static std::unique_ptr<CZMQNotificationInterface> Create();

private:
    CZMQNotificationInterface();
};

/** The node's publisher, subscribed to validation events; null without ZMQ.
 *  Destroying it shuts every publisher down. */
extern std::unique_ptr<CZMQNotificationInterface> g_zmq_notification_interface;

#endif // ZELNO_ZMQ_ZMQNOTIFICATIONINTERFACE_H
