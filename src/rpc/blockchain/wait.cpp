// The commands that hold a client until the tip changes, reaches a block or a
// height, or until queued validation callbacks have run. The tip they follow is
// the record RPCNotifyBlockChange keeps; a stopping RPC server wakes them all.

#include <rpc/blockchain.h>
#include <rpc/blockchain/commands.h>

#include <chain.h>
#include <rpc/blockchain/tipwatch.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <rpc/util.h>
#include <uint256.h>
#include <univalue.h>
#include <validationinterface.h>

#include <chrono>
#include <optional>

namespace {

TipWatch g_tip_watch;

/** Waits until done holds of the record or the RPC server stops; timeout_ms 0
 *  waits without end, a negative one not at all. Returns the record then. */
template <typename Done>
UniValue WaitForRecord(int timeout_ms, Done done)
{
    std::optional<TipWatch::Clock::time_point> deadline;
    if (timeout_ms != 0) deadline = TipWatch::Clock::now() + std::chrono::milliseconds{timeout_ms};
    const TipRecord block =
        g_tip_watch.Wait(deadline, [&](const TipRecord& now) { return done(now) || !IsRPCRunning(); });
    UniValue ret(UniValue::VOBJ);
    ret.pushKV("hash", block.hash.GetHex());
    ret.pushKV("height", block.height);
    return ret;
}

int TimeoutArg(const UniValue& value) { return value.isNull() ? 0 : value.get_int(); }

const RPCArg TIMEOUT_ARG{"timeout", RPCArg::Type::NUM, RPCArg::Default{0},
                         "Time in milliseconds to wait for a response. 0 indicates no timeout."};

RPCResult WaitResult()
{
    return RPCResult{RPCResult::Type::OBJ,
                     "",
                     "",
                     {
                         {RPCResult::Type::STR_HEX, "hash", "The blockhash"},
                         {RPCResult::Type::NUM, "height", "Block height"},
                     }};
}

const char* const WAIT_DESCRIPTION =
    "\nWaits for a specific new block and returns useful info about it.\n\nReturns the current block on timeout or "
    "exit.\n";

} // namespace

void RPCNotifyBlockChange(const CBlockIndex* pindex)
{
    if (pindex) {
        g_tip_watch.Set({pindex->GetBlockHash(), pindex->nHeight});
    } else {
        g_tip_watch.Wake();
    }
}

RPCHelpMan waitfornewblock()
{
    return RPCHelpMan{
        "waitfornewblock",
        WAIT_DESCRIPTION,
        {TIMEOUT_ARG},
        WaitResult(),
        RPCExamples{HelpExampleCli("waitfornewblock", "1000") + HelpExampleRpc("waitfornewblock", "1000")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const int timeout = TimeoutArg(request.params[0]);
            // A notification between the copy and the wait is still seen: the
            // condition compares against the copy.
            return WaitForRecord(timeout, TipChangedFrom(g_tip_watch.Get()));
        },
    };
}

RPCHelpMan waitforblock()
{
    return RPCHelpMan{
        "waitforblock",
        WAIT_DESCRIPTION,
        {
            {"blockhash", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "Block hash to wait for."},
            TIMEOUT_ARG,
        },
        WaitResult(),
        RPCExamples{HelpExampleCli("waitforblock",
                                   "\"00000a1f3c2b9d84e7a6c5b4f3e2d1c0b9a8f7e6d5c4b3a29180f7e6d5c4b3a2\" 1000") +
                    HelpExampleRpc("waitforblock",
                                   "\"00000a1f3c2b9d84e7a6c5b4f3e2d1c0b9a8f7e6d5c4b3a29180f7e6d5c4b3a2\", 1000")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const uint256 hash = ParseHashV(request.params[0], "blockhash");
            const int timeout = TimeoutArg(request.params[1]);
            return WaitForRecord(timeout, TipIsBlock(hash));
        },
    };
}

RPCHelpMan waitforblockheight()
{
    return RPCHelpMan{
        "waitforblockheight",
        "\nWaits for (at least) block height and returns the height and hash\nof the current tip.\n\nReturns the "
        "current block on timeout or exit.\n",
        {
            {"height", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED, "Block height to wait for."},
            TIMEOUT_ARG,
        },
        WaitResult(),
        RPCExamples{HelpExampleCli("waitforblockheight", "100 1000") +
                    HelpExampleRpc("waitforblockheight", "100, 1000")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const int height = request.params[0].get_int();
            const int timeout = TimeoutArg(request.params[1]);
            return WaitForRecord(timeout, TipReachedHeight(height));
        },
    };
}

RPCHelpMan syncwithvalidationinterfacequeue()
{
    return RPCHelpMan{
        "syncwithvalidationinterfacequeue",
        "\nWaits for the validation interface queue to catch up on everything that was there when we entered this "
        "function.\n",
        {},
        RPCResult{RPCResult::Type::NULL_VALUE, "", ""},
        RPCExamples{HelpExampleCli("syncwithvalidationinterfacequeue", "") +
                    HelpExampleRpc("syncwithvalidationinterfacequeue", "")},
        [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue {
            SyncWithValidationInterfaceQueue();
            return UniValue{};
        },
    };
}
