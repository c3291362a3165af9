// The commands that hold a client until the tip changes, reaches a block or a
// height, or until queued validation callbacks have run. The tip they follow is
// the record RPCNotifyBlockChange keeps; a stopping RPC server wakes them all.

#include <rpc/blockchain.h>
#include <rpc/blockchain/commands.h>

#include <chain.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <rpc/util.h>
#include <sync.h>
#include <uint256.h>
#include <univalue.h>
#include <validationinterface.h>

#include <chrono>
#include <condition_variable>
#include <functional>

namespace {

struct LatestBlock {
    uint256 hash;
    int height{0};
};

Mutex cs_blockchange;
// _any: the project's Mutex is not a bare std::mutex.
std::condition_variable_any cond_blockchange;
LatestBlock latestblock;

/** Waits until done holds of the record or the RPC server stops; timeout_ms 0
 *  waits without end, a negative one not at all. Returns the record then. */
UniValue WaitForRecord(int timeout_ms, const std::function<bool(const LatestBlock&)>& done)
{
    LatestBlock block;
    {
        WAIT_LOCK(cs_blockchange, lock);
        const auto finished = [&] { return done(latestblock) || !IsRPCRunning(); };
        if (timeout_ms == 0) {
            cond_blockchange.wait(lock, finished);
        } else {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds{timeout_ms};
            cond_blockchange.wait_until(lock, deadline, finished);
        }
        block = latestblock;
    }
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
        LOCK(cs_blockchange);
        latestblock.hash = pindex->GetBlockHash();
        latestblock.height = pindex->nHeight;
    }
    cond_blockchange.notify_all();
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
            LatestBlock start;
            {
                LOCK(cs_blockchange);
                start = latestblock;
            }
            // A notification between the copy and the wait is still seen: the
            // condition compares against the copy.
            return WaitForRecord(timeout, [&](const LatestBlock& now) {
                return now.height != start.height || now.hash != start.hash;
            });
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
            return WaitForRecord(timeout, [&](const LatestBlock& now) { return now.hash == hash; });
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
            return WaitForRecord(timeout, [&](const LatestBlock& now) { return now.height >= height; });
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
