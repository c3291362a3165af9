// The control commands: help, stop, uptime and getrpcinfo.

#include <rpc/control.h>

#include <logging.h>
#include <rpc/integer_value.h>
#include <rpc/server.h>
#include <rpc/util.h>
#include <shutdown.h>
#include <util/system.h>
#include <util/time.h>

#include <univalue.h>

#include <chrono>
#include <string>

namespace {

const char* const STOP_REPLY = "Zelno Core stopping";

RPCHelpMan help()
{
    return RPCHelpMan{"help",
                      "\nList all commands, or get help for a specified command.\n",
                      {{"command", RPCArg::Type::STR, RPCArg::DefaultHint{"all commands"}, "The command to get help on"}},
                      {
                          RPCResult{RPCResult::Type::STR, "", "The help text"},
                          RPCResult{RPCResult::Type::ANY_VALUE, "", ""},
                      },
                      RPCExamples{""},
                      [](const RPCHelpMan&, const JSONRPCRequest& jsonRequest) -> UniValue {
                          std::string strCommand;
                          if (jsonRequest.params.size() > 0) strCommand = jsonRequest.params[0].get_str();
                          if (strCommand == "dump_all_command_conversions") {
                              return tableRPC.dumpArgMap(jsonRequest);
                          }
                          return tableRPC.help(strCommand, jsonRequest);
                      }};
}

RPCHelpMan stop()
{
    return RPCHelpMan{"stop",
                      "\nRequest a graceful shutdown of Zelno Core.",
                      {{"wait", RPCArg::Type::NUM, RPCArg::Optional::OPTIONAL_NULL, "how long to wait in ms", "", {},
                        /*hidden=*/true}},
                      RPCResult{RPCResult::Type::STR, "", "A string with the content '" + std::string{STOP_REPLY} + "'"},
                      RPCExamples{""},
                      [](const RPCHelpMan&, const JSONRPCRequest& jsonRequest) -> UniValue {
                          // The shutdown begins before the reply, which then goes out
                          // while the node is going down.
                          StartShutdown();
                          if (jsonRequest.params[0].isNum()) {
                              UninterruptibleSleep(std::chrono::milliseconds{jsonRequest.params[0].get_int()});
                          }
                          return STOP_REPLY;
                      }};
}

RPCHelpMan uptime()
{
    return RPCHelpMan{"uptime",
                      "\nReturns the total uptime of the server.\n",
                      {},
                      RPCResult{RPCResult::Type::NUM, "", "The number of seconds that the server has been running"},
                      RPCExamples{HelpExampleCli("uptime", "") + HelpExampleRpc("uptime", "")},
                      [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue {
                          return IntegerValue(GetTime() - GetStartupTime());
                      }};
}

RPCHelpMan getrpcinfo()
{
    return RPCHelpMan{
        "getrpcinfo",
        "\nReturns details of the RPC server.\n",
        {},
        RPCResult{RPCResult::Type::OBJ,
                  "",
                  "",
                  {
                      {RPCResult::Type::ARR,
                       "active_commands",
                       "All active commands",
                       {
                           {RPCResult::Type::OBJ,
                            "",
                            "Information about an active command",
                            {
                                {RPCResult::Type::STR, "method", "The name of the RPC command"},
                                {RPCResult::Type::NUM, "duration", "The running time in microseconds"},
                            }},
                       }},
                      {RPCResult::Type::STR, "logpath", "The complete file path to the debug log"},
                  }},
        RPCExamples{HelpExampleCli("getrpcinfo", "") + HelpExampleRpc("getrpcinfo", "")},
        [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue {
            UniValue active_commands(UniValue::VARR);
            for (const RPCCommandExecutionInfo& info : ActiveRPCCommands()) {
                UniValue entry(UniValue::VOBJ);
                entry.pushKV("method", info.method);
                entry.pushKV("duration", GetTimeMicros() - info.start);
                active_commands.push_back(entry);
            }
            UniValue result(UniValue::VOBJ);
            result.pushKV("active_commands", active_commands);
            result.pushKV("logpath", LogInstance().m_file_path.string());
            return result;
        }};
}

} // namespace

void RegisterControlRPCCommands(CRPCTable& t)
{
    // Function-local, so the records exist whenever the table (a global of another
    // file) is built.
    static const CRPCCommand vRPCCommands[]{
        {"control", &getrpcinfo, RPCCost::Short()},
        {"control", &help, RPCCost::Any()},
        {"control", &stop, RPCCost::Long()},
        {"control", &uptime, RPCCost::Short()},
    };
    for (const CRPCCommand& c : vRPCCommands) t.appendCommand(c.name, &c);
}
