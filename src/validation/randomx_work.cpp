/*
 * Lets a header's proof of work be checked from a stored hash. CheckRandomXWork looks for a record
 * and hands it to the contextual check; without one, the hash computed there comes back through an
 * out parameter and is stored for next time. Reading and writing both derive the seed from the
 * parent block first, then take cs_main just around the database access.
 */
#include <validation/randomx_work.h>

#include <chain.h>
#include <consensus/contextual_check.h>
#include <consensus/params.h>
#include <consensus/validation.h>
#include <node/cs_main.h>
#include <pow.h>
#include <primitives/block.h>
#include <randomx_hasher/work_record.h>
#include <sync.h>
#include <txdb.h>
#include <txdb/randomx_work.h>

namespace {

// The seed is that of the child: a parent at height 99 asks for height 100. A null parent gives
// false before it is dereferenced, so such a header is neither looked up nor recorded.
bool SeedOf(const CBlockIndex* pindexPrev, const Consensus::Params& params, uint256& seed)
{
    return pindexPrev && GetRandomXSeed(pindexPrev, pindexPrev->nHeight + 1, params, seed);
}

} // namespace

std::optional<uint256> ReadRandomXWork(const uint256& block_hash, const CBlockIndex* pindexPrev,
                                       const Consensus::Params& params)
{
    uint256 seed;
    if (!SeedOf(pindexPrev, params, seed)) return std::nullopt;
    RandomXWorkRecord record;
    {
        LOCK(cs_main);
        if (!pblocktree || !ReadRandomXWork(*pblocktree, block_hash, record)) return std::nullopt;
    }
    // A record made under another seed or limit counts as absent, which sends the caller back to
    // hashing.
    if (!record.Binds(block_hash, seed, params.targetLimit)) return std::nullopt;
    return record.pow_hash;
}

void WriteRandomXWork(const uint256& block_hash, const CBlockIndex* pindexPrev, const Consensus::Params& params,
                      const uint256& pow_hash)
{
    uint256 seed;
    if (!SeedOf(pindexPrev, params, seed)) return;
    WriteRandomXWorkWithSeed(block_hash, seed, params, pow_hash);
}

void WriteRandomXWorkWithSeed(const uint256& block_hash, const uint256& seed, const Consensus::Params& params,
                              const uint256& pow_hash)
{
    const RandomXWorkRecord record = RandomXWorkRecord::Make(block_hash, seed, params.targetLimit, pow_hash);
    LOCK(cs_main);
    // This is the overload taking the database, not the function above that resolves a seed.
    if (pblocktree) WriteRandomXWork(*pblocktree, block_hash, record);
}

bool CheckRandomXWork(const CBlockHeader& header, BlockValidationState& state, const Consensus::Params& params,
                      const CBlockIndex* pindexPrev)
{
    const uint256 block_hash = header.GetHash();
    const std::optional<uint256> recorded = ReadRandomXWork(block_hash, pindexPrev, params);
    uint256 computed; // stays null unless the header is hashed here
    // The check gets a pointer into recorded, which therefore has to outlive the call. A failure
    // returns before the write below, so a failed header leaves no record.
    if (!CheckContextualRandomXProofOfWork(header, state, params, pindexPrev, /*fCheckPOW=*/true,
                                           recorded ? &*recorded : nullptr, &computed)) {
        return false;
    }
    // Also replaces a record that did not bind: the next check finds a good one.
    if (!computed.IsNull()) WriteRandomXWork(block_hash, pindexPrev, params, computed);
    return true;
}
