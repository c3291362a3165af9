// The tip queries: the active chain's height, its tip and the block at a height.

#include <rpc/blockchain.h>
#include <rpc/blockchain/commands.h>

#include <chain.h>
#include <node/cs_main.h>
#include <rpc/integer_value.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <sync.h>
#include <util/strprintf.h>
#include <univalue.h>
#include <validation.h>

// Answers queries from the active chain: its height, the hash of its last block and the hash at a
// given height. Each command returns an RPCHelpMan whose lambda gets the chainstate manager from
// the request context and takes cs_main before it reads the chain. ParseHashOrHeight serves
// commands that accept either form of block reference, such as gettxoutsetinfo; it resolves a
// height in the active chain but a hash in the wider block index.
RPCHelpMan getblockcount()
{
    return RPCHelpMan{
        "getblockcount",
        "\nReturns the height of the most-work fully-validated chain.\nThe genesis block has height 0.\n",
        {},
        RPCResult{RPCResult::Type::NUM, "", "The current block count"},
        RPCExamples{HelpExampleCli("getblockcount", "") + HelpExampleRpc("getblockcount", "")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = EnsureChainman(EnsureAnyNodeContext(request.context));
            LOCK(cs_main);
            return IntegerValue(chainman.ActiveChainstate().m_chain.Height());
        },
    };
}

RPCHelpMan getbestblockhash()
{
    return RPCHelpMan{
        "getbestblockhash",
        "\nReturns the hash of the best (tip) block in the most-work fully-validated chain.\n",
        {},
        RPCResult{RPCResult::Type::STR_HEX, "", "the block hash, hex-encoded"},
        RPCExamples{HelpExampleCli("getbestblockhash", "") + HelpExampleRpc("getbestblockhash", "")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = EnsureChainman(EnsureAnyNodeContext(request.context));
            LOCK(cs_main);
            return chainman.ActiveChainstate().m_chain.Tip()->GetBlockHash().GetHex();
        },
    };
}

RPCHelpMan getblockhash()
{
    return RPCHelpMan{
        "getblockhash",
        "\nReturns hash of block in best-block-chain at height provided.\n",
        {
            {"height", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED, "The height index"},
        },
        RPCResult{RPCResult::Type::STR_HEX, "", "The block hash"},
        RPCExamples{HelpExampleCli("getblockhash", "1000") + HelpExampleRpc("getblockhash", "1000")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = EnsureChainman(EnsureAnyNodeContext(request.context));
            // Held from the range check to the lookup: if the chain could shorten between them, a
            // height that had passed the check might lie past its end.
            LOCK(cs_main);
            const CChain& active_chain = chainman.ActiveChainstate().m_chain;
            const int height = request.params[0].get_int();
            // Both ends are valid: with the tip at height 100, 0 gives the genesis block and 100
            // the tip, while -1 and 101 are rejected.
            if (height < 0 || height > active_chain.Height()) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, "Block height out of range");
            }
            return active_chain[height]->GetBlockHash().GetHex();
        },
    };
}

// The JSON type alone picks the branch: the number 1000 is a height, while the string "1000" goes
// to the hash parser. A height out of range or an unknown hash throws, so callers get an entry and
// not an error value.
CBlockIndex* ParseHashOrHeight(const UniValue& param, ChainstateManager& chainman)
{
    LOCK(cs_main);
    const CChain& active_chain = chainman.ActiveChainstate().m_chain;
    if (param.isNum()) {
        const int height = param.get_int();
        if (height < 0) throw JSONRPCError(RPC_INVALID_PARAMETER, strprintf("Target block height %d is negative", height));
        const int current_tip = active_chain.Height();
        if (height > current_tip) {
            throw JSONRPCError(RPC_INVALID_PARAMETER,
                               strprintf("Target block height %d after current tip %d", height, current_tip));
        }
        return active_chain[height];
    }
    const uint256 hash = ParseHashV(param, "hash_or_height");
    // This searches the block index and not active_chain, so the entry may belong to a block off
    // the active chain; membership is not tested here.
    CBlockIndex* entry = chainman.m_blockman.LookupBlockIndex(hash);
    if (!entry) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Block not found");
    return entry;
}
