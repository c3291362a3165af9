// A build without ZMQ: there is never a publisher, and start-up refuses the
// -zmqpub* options itself.
#include <zmq/zmqnotificationinterface.h>

std::unique_ptr<CZMQNotificationInterface> g_zmq_notification_interface;

CZMQNotificationInterface::CZMQNotificationInterface() = default;
CZMQNotificationInterface::~CZMQNotificationInterface() = default;

std::unique_ptr<CZMQNotificationInterface> CZMQNotificationInterface::Create() { return nullptr; }
