// Script verification of transaction inputs: inline or as deferred checks for the
// worker threads, with the cache of transactions whose scripts passed.
#include <validation.h>

#include <checkqueue.h>
#include <consensus/validation.h>
#include <crypto/sha256.h>
#include <cuckoocache.h>
#include <logging.h>
#include <policy/policy.h>
#include <random.h>
#include <script/interpreter.h>
#include <script/sigcache.h>
#include <script/verify_script.h>
#include <util/args.h>
#include <util/strprintf.h>

#include <cassert>

CCheckQueue<CScriptCheck> scriptcheckqueue(128);

namespace {

/** Transactions whose scripts passed, by (witness hash, flags). Lookups and
 *  inserts run under cs_main; a hit frees its slot with an atomic bit. */
CuckooCache::cache<uint256, SignatureCacheHasher> g_scriptExecutionCache;
/** SHA-256 midstate after a 32-byte random salt written twice (one block). */
CSHA256 g_scriptExecutionCacheHasher;

/** The entry of a transaction whose scripts passed under flags: the salted state
 *  continued over its witness hash and the flags (32-bit little-endian). */
uint256 ScriptExecutionCacheEntry(const uint256& wtxid, unsigned int flags)
{
    unsigned char flag_bytes[4];
    WriteLE32(flag_bytes, flags);
    uint256 entry;
    CSHA256 hasher = g_scriptExecutionCacheHasher;
    hasher.Write(wtxid.begin(), 32).Write(flag_bytes, sizeof(flag_bytes)).Finalize(entry.begin());
    return entry;
}

} // namespace

bool CScriptCheck::operator()()
{
    const CTxIn& txin = ptxTo->vin[nIn];
    const CScriptWitness* witness = &txin.scriptWitness;
    return VerifyScript(txin.scriptSig, m_tx_out.scriptPubKey, witness, nFlags,
                        CachingTransactionSignatureChecker(ptxTo, nIn, m_tx_out.nValue, cacheStore, *txdata), &error);
}

void StartScriptCheckWorkerThreads(int threads_num)
{
    scriptcheckqueue.StartWorkerThreads(threads_num);
}

void StopScriptCheckWorkerThreads()
{
    scriptcheckqueue.StopWorkerThreads();
}

void InitScriptExecutionCache()
{
    // The salt keeps entries unpredictable to others, so nobody can aim
    // transactions at the same slots.
    const uint256 nonce = GetRandHash();
    g_scriptExecutionCacheHasher.Write(nonce.begin(), 32);
    g_scriptExecutionCacheHasher.Write(nonce.begin(), 32);

    const size_t nMaxCacheSize = HalfSigCacheBytes(gArgs.GetArg("-maxsigcachesize", int64_t{DEFAULT_MAX_SIG_CACHE_SIZE}));
    const size_t nElems = g_scriptExecutionCache.setup(static_cast<uint32_t>(nMaxCacheSize / sizeof(uint256)));
    LogPrintf("Using %zu MiB out of %zu/2 requested for script execution cache, able to store %zu elements\n",
              (nElems * sizeof(uint256)) >> 20, (nMaxCacheSize * 2) >> 20, nElems);
}

bool CheckInputScripts(const CTransaction& tx, TxValidationState& state, const CCoinsViewCache& inputs,
                       unsigned int flags, bool cacheSigStore, bool cacheFullScriptStore,
                       PrecomputedTransactionData& txdata, std::vector<CScriptCheck>* pvChecks)
{
    AssertLockHeld(cs_main);
    if (tx.IsCoinBase()) return true;

    if (pvChecks) pvChecks->reserve(tx.vin.size());

    // A transaction admitted to the mempool passed under the block's flags
    // already; block connection, which does not keep entries, releases the hit.
    const uint256 hashCacheEntry = ScriptExecutionCacheEntry(tx.GetWitnessHash(), flags);
    if (g_scriptExecutionCache.contains(hashCacheEntry, !cacheFullScriptStore)) return true;

    if (!txdata.m_spent_outputs_ready) {
        std::vector<CTxOut> spent_outputs;
        spent_outputs.reserve(tx.vin.size());
        for (const CTxIn& txin : tx.vin) {
            const Coin& coin = inputs.AccessCoin(txin.prevout);
            assert(!coin.IsSpent());
            spent_outputs.emplace_back(coin.out);
        }
        txdata.Init(tx, std::move(spent_outputs));
    }
    assert(txdata.m_spent_outputs.size() == tx.vin.size());

    for (unsigned int i = 0; i < tx.vin.size(); ++i) {
        CScriptCheck check(txdata.m_spent_outputs[i], tx, i, flags, cacheSigStore, &txdata);
        if (pvChecks) {
            pvChecks->emplace_back();
            check.swap(pvChecks->back());
            continue;
        }
        if (check()) continue;

        // Tell a failure of the relay policy only (the peer is not at fault for
        // consensus) from one that no block may contain.
        if (flags & STANDARD_NOT_MANDATORY_VERIFY_FLAGS) {
            CScriptCheck check2(txdata.m_spent_outputs[i], tx, i, flags & ~STANDARD_NOT_MANDATORY_VERIFY_FLAGS,
                                cacheSigStore, &txdata);
            if (check2()) {
                return state.Invalid(TxValidationResult::TX_NOT_STANDARD,
                                     strprintf("non-mandatory-script-verify-flag (%s)", ScriptErrorString(check.GetScriptError())));
            }
        }
        return state.Invalid(TxValidationResult::TX_CONSENSUS,
                             strprintf("mandatory-script-verify-flag-failed (%s)", ScriptErrorString(check.GetScriptError())));
    }

    // Deferred checks have no outcome yet, so only inline success is remembered.
    if (cacheFullScriptStore && !pvChecks) g_scriptExecutionCache.insert(hashCacheEntry);
    return true;
}
