#include <rpc/mining.h>

#include <rpc/mining/commands.h>

#include <consensus/amount.h>
#include <node/cs_main.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <sync.h>
#include <txmempool.h>
#include <univalue.h>

namespace {

RPCHelpMan prioritisetransaction()
{
    return RPCHelpMan{
        "prioritisetransaction",
        "Accepts the transaction into mined blocks at a higher (or lower) priority\n",
        {
            {"txid", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "The transaction id."},
            {"dummy", RPCArg::Type::NUM, RPCArg::Optional::OPTIONAL_SILENT,
             "API-Compatibility for previous API. Must be zero or null.\n"
             "                  DEPRECATED. For forward compatibility use named arguments and omit this parameter."},
            {"fee_delta", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED,
             "The fee value (in zelnits) to add (or subtract, if negative).\n"
             "                  Note, that this value is not a fee rate. It is a value to modify absolute fee of the TX.\n"
             "                  The fee is not actually paid, only the algorithm for selecting transactions into a block\n"
             "                  considers the transaction as it would have paid a higher (or lower) fee."},
        },
        RPCResult{RPCResult::Type::BOOL, "", "Returns true"},
        RPCExamples{HelpExampleCli("prioritisetransaction", "\"txid\" 0.0 10000") +
                    HelpExampleRpc("prioritisetransaction", "\"txid\", 0.0, 10000")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            LOCK(cs_main);
            const uint256 hash = ParseHashV(request.params[0], "txid");
            const CAmount fee_delta = request.params[2].get_int64();
            if (!request.params[1].isNull() && request.params[1].get_real() != 0) {
                throw JSONRPCError(RPC_INVALID_PARAMETER,
                                   "Priority is no longer supported, dummy argument to prioritisetransaction must be 0.");
            }
            EnsureAnyMemPool(request.context).PrioritiseTransaction(hash, fee_delta);
            return true;
        },
    };
}

} // namespace

void RegisterMiningRPCCommands(CRPCTable& t)
{
    // In table order.
    static const CRPCCommand commands[]{
        {"mining", &getnetworkhashps, RPCCost::Counted(RPCCost::Kind::ANY, 1000, "nblocks")},
        {"mining", &getmininginfo, RPCCost::Any()},
        {"mining", &prioritisetransaction, RPCCost::Any()},
        {"mining", &getblocktemplate, RPCCost::Long()},
        {"mining", &submitblock, RPCCost::Long()},
        {"mining", &submitheader, RPCCost::Long()},
        {"generating", &generatetoaddress, RPCCost::Long()},
        {"generating", &generatetodescriptor, RPCCost::Long()},
        {"generating", &generateblock, RPCCost::Long()},
        {"util", &estimatesmartfee, RPCCost::Any()},
        {"hidden", &estimaterawfee, RPCCost::Any()},
        {"hidden", &generate, RPCCost::Long()},
    };
    for (const CRPCCommand& c : commands) t.appendCommand(c.name, &c);
}
