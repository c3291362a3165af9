#include <node/context.h>

#include <addrman.h>
#include <banman.h>
#include <interfaces/chain.h>
#include <interfaces/wallet.h>
#include <net.h>
#include <net_processing.h>
#include <policy/fees.h>
#include <scheduler.h>
#include <txmempool.h>
#include <validation.h>

namespace node {

NodeContext::NodeContext() = default;
NodeContext::~NodeContext()
{
    // The scheduler may not be destroyed with its service thread running; after
    // a start-up that stopped part way nobody else has stopped it.
    if (scheduler) scheduler->stop();
}

} // namespace node
