/*
 * Provides the command that lists the signing devices reported through the program set by -signer,
 * and registers it. Registration gives the table a record made from the declaration; a call then
 * runs the lambda, which reads the setting, has ExternalSigner fill a vector and copies each entry
 * into a JSON row. The lambda itself keeps nothing between calls.
 */
#include <rpc/signer.h>

#include <external_signer.h>
#include <rpc/file_args.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <rpc/util.h>
#include <util/args.h>

#include <univalue.h>

#include <exception>
#include <string>
#include <vector>

namespace {

RPCHelpMan enumeratesigners()
{
    return RPCHelpMan{
        "enumeratesigners",
        "Returns a list of external signers from -signer.",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::ARR, "signers", "",
                       {
                           {RPCResult::Type::OBJ, "", "",
                            {
                                {RPCResult::Type::STR_HEX, "masterkeyfingerprint", "Master key fingerprint"},
                                {RPCResult::Type::STR, "name", "Device name"},
                            }},
                       }},
                  }},
        RPCExamples{HelpExampleCli("enumeratesigners", "") + HelpExampleRpc("enumeratesigners", "")},
        [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue {
            const std::string command = gArgs.GetArg("-signer", "");
            // An absent -signer and one set to an empty text end here alike, before the name check
            // and the enumeration.
            if (command.empty()) throw JSONRPCError(RPC_MISC_ERROR, "Error: restart zelnod with -signer=<cmd>");
            // The program is looked up by name: a NUL would cut the name short.
            FileNameArgument(command, "-signer command");
            const std::string chain = gArgs.GetChainName();

            // Declared ahead of the try block because the reply is put together after it. When no
            // signer is found and nothing is thrown, it stays an empty array, not null.
            UniValue signers_res(UniValue::VARR);
            try {
                std::vector<ExternalSigner> signers;
                ExternalSigner::Enumerate(command, signers, chain);
                for (const ExternalSigner& signer : signers) {
                    UniValue entry(UniValue::VOBJ);
                    entry.pushKV("fingerprint", signer.m_fingerprint);
                    entry.pushKV("name", signer.m_name);
                    signers_res.push_back(entry);
                }
            } catch (const std::exception& e) {
                throw JSONRPCError(RPC_MISC_ERROR, e.what());
            }
            UniValue result(UniValue::VOBJ);
            result.pushKV("signers", signers_res);
            return result;
        },
    };
}

} // namespace

void RegisterSignerRPCCommands(CRPCTable& t)
{
    // Static because the table keeps the addresses of these records, which must stay valid after
    // this function returns.
    static const CRPCCommand commands[]{
        {"signer", &enumeratesigners, RPCCost::Long()},
    };
    for (const CRPCCommand& c : commands) t.appendCommand(c.name, &c);
}
