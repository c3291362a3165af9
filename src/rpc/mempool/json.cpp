// The JSON forms of the mempool: one entry, the whole pool, and its summary.

#include <rpc/blockchain.h>
#include <rpc/mempool/json.h>

#include <core_io.h>
#include <policy/feerate.h>
#include <policy/policy.h>
#include <policy/rbf.h>
#include <primitives/transaction.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <sync.h>
#include <txmempool.h>
#include <util/args.h>
#include <validation.h>

#include <univalue.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

std::vector<RPCResult> MempoolEntryDescription()
{
    return {
        RPCResult{RPCResult::Type::NUM, "vsize", "virtual transaction size as defined in ZLP 141. This is different from actual serialized size for witness transactions as witness data is discounted."},
        RPCResult{RPCResult::Type::NUM, "weight", "transaction weight as defined in ZLP 141."},
        RPCResult{RPCResult::Type::AMOUNT, "fee", "transaction fee in " + CURRENCY_UNIT + " (DEPRECATED)"},
        RPCResult{RPCResult::Type::AMOUNT, "modifiedfee", "transaction fee with fee deltas used for mining priority (DEPRECATED)"},
        RPCResult{RPCResult::Type::TIMESTAMP, "time", "local time transaction entered pool in seconds since 1 Jan 1970 GMT"},
        RPCResult{RPCResult::Type::NUM, "height", "block height when transaction entered pool"},
        RPCResult{RPCResult::Type::NUM, "descendantcount", "number of in-mempool descendant transactions (including this one)"},
        RPCResult{RPCResult::Type::NUM, "descendantsize", "virtual transaction size of in-mempool descendants (including this one)"},
        RPCResult{RPCResult::Type::AMOUNT, "descendantfees", "modified fees (see above) of in-mempool descendants (including this one) (DEPRECATED)"},
        RPCResult{RPCResult::Type::NUM, "ancestorcount", "number of in-mempool ancestor transactions (including this one)"},
        RPCResult{RPCResult::Type::NUM, "ancestorsize", "virtual transaction size of in-mempool ancestors (including this one)"},
        RPCResult{RPCResult::Type::AMOUNT, "ancestorfees", "modified fees (see above) of in-mempool ancestors (including this one) (DEPRECATED)"},
        RPCResult{RPCResult::Type::STR_HEX, "wtxid", "hash of serialized transaction, including witness data"},
        RPCResult{RPCResult::Type::OBJ, "fees", "",
                  {
                      RPCResult{RPCResult::Type::AMOUNT, "base", "transaction fee in " + CURRENCY_UNIT},
                      RPCResult{RPCResult::Type::AMOUNT, "modified", "transaction fee with fee deltas used for mining priority in " + CURRENCY_UNIT},
                      RPCResult{RPCResult::Type::AMOUNT, "ancestor", "modified fees (see above) of in-mempool ancestors (including this one) in " + CURRENCY_UNIT},
                      RPCResult{RPCResult::Type::AMOUNT, "descendant", "modified fees (see above) of in-mempool descendants (including this one) in " + CURRENCY_UNIT},
                  }},
        RPCResult{RPCResult::Type::ARR, "depends", "unconfirmed transactions used as inputs for this transaction",
                  {RPCResult{RPCResult::Type::STR_HEX, "transactionid", "parent transaction id"}}},
        RPCResult{RPCResult::Type::ARR, "spentby", "unconfirmed transactions spending outputs from this transaction",
                  {RPCResult{RPCResult::Type::STR_HEX, "transactionid", "child transaction id"}}},
        RPCResult{RPCResult::Type::BOOL, "zlp125-replaceable", "Whether this transaction could be replaced due to ZLP125 (replace-by-fee)"},
        RPCResult{RPCResult::Type::BOOL, "unbroadcast", "Whether this transaction is currently unbroadcast (initial broadcast not yet acknowledged by any peers)"},
    };
}

void EntryToJSON(const CTxMemPool& pool, UniValue& info, const CTxMemPoolEntry& e)
{
    AssertLockHeld(pool.cs_pool);

    UniValue fees(UniValue::VOBJ);
    fees.pushKV("base", ValueFromAmount(e.GetFee()));
    fees.pushKV("modified", ValueFromAmount(e.GetModifiedFee()));
    fees.pushKV("ancestor", ValueFromAmount(e.GetModFeesWithAncestors()));
    fees.pushKV("descendant", ValueFromAmount(e.GetModFeesWithDescendants()));
    info.pushKV("fees", fees);

    info.pushKV("vsize", static_cast<int>(e.GetTxSize()));
    info.pushKV("weight", static_cast<int>(e.GetTxWeight()));
    info.pushKV("fee", ValueFromAmount(e.GetFee()));
    info.pushKV("modifiedfee", ValueFromAmount(e.GetModifiedFee()));
    info.pushKV("time", e.GetTime());
    info.pushKV("height", static_cast<int>(e.GetHeight()));
    info.pushKV("descendantcount", e.GetCountWithDescendants());
    info.pushKV("descendantsize", e.GetSizeWithDescendants());
    info.pushKV("descendantfees", e.GetModFeesWithDescendants());
    info.pushKV("ancestorcount", e.GetCountWithAncestors());
    info.pushKV("ancestorsize", e.GetSizeWithAncestors());
    info.pushKV("ancestorfees", e.GetModFeesWithAncestors());
    info.pushKV("wtxid", pool.vWitnessHashes[e.GetWtxidSlot()].first.ToString());

    const CTransaction& tx = e.GetTx();
    // Sorted by hex text; a parent spent twice is listed once.
    std::set<std::string> parents;
    for (const CTxIn& txin : tx.vin) {
        if (pool.exists(GenTxid::Txid(txin.prevout.hash))) parents.insert(txin.prevout.hash.ToString());
    }
    UniValue depends(UniValue::VARR);
    for (const std::string& parent : parents) depends.push_back(parent);
    info.pushKV("depends", depends);

    // The children set's own order: txids by stored bytes.
    UniValue spent(UniValue::VARR);
    const auto it = pool.mapTx.find(tx.GetHash());
    for (const CTxMemPoolEntry& child : it->GetMemPoolChildrenConst()) spent.push_back(child.GetTx().GetHash().ToString());
    info.pushKV("spentby", spent);

    const RBFOptInState rbf = IsRBFOptIn(tx, pool);
    if (rbf == RBFOptInState::UNKNOWN) throw JSONRPCError(RPC_MISC_ERROR, "Transaction is not in mempool");
    info.pushKV("zlp125-replaceable", rbf == RBFOptInState::REPLACEABLE);
    info.pushKV("unbroadcast", pool.IsUnbroadcastTx(tx.GetHash()));
}

UniValue MempoolToJSON(const CTxMemPool& pool, bool verbose, bool include_mempool_sequence)
{
    if (verbose) {
        if (include_mempool_sequence) {
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Verbose results cannot contain mempool sequence values.");
        }
        LOCK(pool.cs_pool);
        UniValue o(UniValue::VOBJ);
        for (const CTxMemPoolEntry& e : pool.mapTx) {
            UniValue info(UniValue::VOBJ);
            EntryToJSON(pool, info, e);
            // Txids are unique in a pool: no duplicate search, the build stays linear.
            o.__pushKV(e.GetTx().GetHash().ToString(), info);
        }
        return o;
    }
    std::vector<uint256> txids;
    uint64_t mempool_sequence;
    {
        LOCK(pool.cs_pool);
        pool.queryHashes(txids);
        mempool_sequence = pool.GetSequence();
    }
    UniValue a(UniValue::VARR);
    for (const uint256& txid : txids) a.push_back(txid.ToString());
    if (!include_mempool_sequence) return a;
    UniValue o(UniValue::VOBJ);
    o.pushKV("txids", a);
    o.pushKV("mempool_sequence", mempool_sequence);
    return o;
}

UniValue MempoolInfoToJSON(const CTxMemPool& pool)
{
    // One state of the pool for all nine values.
    LOCK(pool.cs_pool);
    UniValue ret(UniValue::VOBJ);
    ret.pushKV("loaded", pool.IsLoaded());
    ret.pushKV("size", static_cast<int64_t>(pool.size()));
    ret.pushKV("bytes", pool.GetTotalTxSize());
    ret.pushKV("usage", pool.DynamicMemoryUsage());
    ret.pushKV("total_fee", ValueFromAmount(pool.GetTotalFee()));
    const int64_t maxmempool = gArgs.GetArg("-maxmempool", static_cast<int64_t>(DEFAULT_MAX_MEMPOOL_SIZE)) * 1000000;
    ret.pushKV("maxmempool", maxmempool);
    const CFeeRate rolling = pool.GetMinFee(maxmempool);
    ret.pushKV("mempoolminfee", ValueFromAmount(std::max(rolling, ::minRelayTxFee).GetFee(1000)));
    ret.pushKV("minrelaytxfee", ValueFromAmount(::minRelayTxFee.GetFee(1000)));
    ret.pushKV("unbroadcastcount", static_cast<uint64_t>(pool.GetUnbroadcastTxs().size()));
    return ret;
}
