#include <zmq/zmqrpc.h>

#include <rpc/server.h>
#include <rpc/util.h>
#include <zmq/zmqnotificationinterface.h>

#include <univalue.h>

namespace {

RPCHelpMan getzmqnotifications()
{
    return RPCHelpMan{
        "getzmqnotifications",
        "\nReturns information about the active ZeroMQ notifications.\n",
        {},
        RPCResult{RPCResult::Type::ARR, "", "",
                  {
                      {RPCResult::Type::OBJ, "", "",
                       {
                           {RPCResult::Type::STR, "type", "Type of notification"},
                           {RPCResult::Type::STR, "address", "Address of the publisher"},
                           {RPCResult::Type::NUM, "hwm", "Outbound message high water mark"},
                       }},
                  }},
        RPCExamples{HelpExampleCli("getzmqnotifications", "") + HelpExampleRpc("getzmqnotifications", "")},
        [&](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue {
            UniValue result(UniValue::VARR);
            if (g_zmq_notification_interface != nullptr) {
                for (const ZMQNotifierInfo& n : g_zmq_notification_interface->GetActiveNotifiers()) {
                    UniValue obj(UniValue::VOBJ);
                    obj.pushKV("type", n.type);
                    obj.pushKV("address", n.address);
                    obj.pushKV("hwm", n.outbound_message_high_water_mark);
                    result.push_back(obj);
                }
            }
            return result;
        },
    };
}

} // namespace

void RegisterZMQRPCCommands(CRPCTable& t)
{
    static const CRPCCommand commands[]{
        {"zmq", &getzmqnotifications, RPCCost::Short()},
    };
    for (const CRPCCommand& c : commands) t.appendCommand(c.name, &c);
}
