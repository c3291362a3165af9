/*
 * Builds a legacy key manager over an in-memory wallet from fuzz bytes, runs its post-quantum
 * chain reconciliation and asserts on the outcome. The pickers draw seeds, counters and paths from
 * small or boundary-heavy sets, so that seeds often match and counters often sit near their
 * limits. The loaders must run before the reconciliation, because the checks compare its result
 * with the copies kept of what was loaded.
 */
#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>
#include <test/fuzz/wallet_memory_storage.h>

#include <chainparams.h>
#include <logging.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/scriptpubkeyman/pq_derive.h>
#include <wallet/sqlite.h>
#include <wallet/walletdb.h>

#include <cassert>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace wallet;

namespace {

using fuzz_wallet::MemoryStorage;

void Init()
{
    SelectParams("regtest");
    BCLog::Logger& logger = LogInstance();
    logger.m_to_file = false;
    logger.m_to_console = false;
    logger.StartLogging();
}

// Three possible results, null or twenty bytes of 1 or of 2, make equal seeds as likely to come up
// as different ones.
CKeyID PickSeed(FuzzedDataProvider& fdp)
{
    const uint8_t n = fdp.ConsumeIntegralInRange<uint8_t>(0, 2);
    return n == 0 ? CKeyID() : CKeyID(uint160(std::vector<unsigned char>(20, n)));
}

// A quarter of the draws are small, a quarter are the top three 32-bit values, and the rest span
// the full range.
uint32_t PickIndex(FuzzedDataProvider& fdp)
{
    switch (fdp.ConsumeIntegralInRange<uint8_t>(0, 3)) {
    case 0: return fdp.ConsumeIntegralInRange<uint32_t>(0, 16);
    case 1: return 4294967295u - fdp.ConsumeIntegralInRange<uint32_t>(0, 2);
    default: return fdp.ConsumeIntegral<uint32_t>();
    }
}

// Yields well-formed paths and near misses: "pq/mldsa/" with index 7 gives "pq/mldsa/7", and a
// random tail may follow the number.
std::string PickPath(FuzzedDataProvider& fdp)
{
    static const char* const PREFIXES[] = {"pq/mldsa/", "pq/slhdsa/", "pq/", "m/0'/0'/", ""};
    std::string path = fdp.PickValueInArray(PREFIXES);
    if (fdp.ConsumeBool()) {
        path += std::to_string(PickIndex(fdp));
        if (fdp.ConsumeBool()) path += fdp.ConsumeRandomLengthString(4);
    } else {
        path += fdp.ConsumeRandomLengthString(16);
    }
    return path;
}

const std::set<std::string> ERRORS{
    "Invalid ML-DSA post-quantum derivation metadata",   "ML-DSA post-quantum derivation counter exhausted",
    "Invalid SLH-DSA post-quantum derivation metadata",  "SLH-DSA post-quantum derivation counter exhausted",
    "Post-quantum HD chain seed does not match the active wallet seed",
};

} // namespace

// The chain's repair at load over fuzzed seeds, chains and metadata paths: it
// either refuses with one of its texts, changing nothing, or ends with the active
// seed's chain above every index that seed's metadata records, stored when it
// changed, and a second run finds nothing to do.
FUZZ_TARGET_INIT(wallet_pq_reconcile, Init)
{
    FuzzedDataProvider fdp(buffer);
    MemoryStorage storage;
    LegacyScriptPubKeyMan spk(storage);
    CHDChain hd;
    hd.seed_id = PickSeed(fdp);
    spk.LoadHDChain(hd);
    // Braces evaluate left to right, so the input bytes are consumed in a fixed order.
    const PQHDChain stored{PickIndex(fdp), PickIndex(fdp), PickSeed(fdp)};
    spk.LoadPQHDChain(stored);
    std::vector<CKeyMetadata> metadata;
    // The countdown also fills the key id, so no two entries share one; zero leaves the metadata
    // empty.
    for (unsigned char n = fdp.ConsumeIntegralInRange<unsigned char>(0, 8); n > 0; --n) {
        CKeyMetadata meta(1700000000);
        meta.hd_seed_id = PickSeed(fdp);
        meta.hdKeypath = PickPath(fdp);
        spk.LoadPQKeyMetadata(uint256(std::vector<unsigned char>(32, n)), meta);
        metadata.push_back(meta);
    }

    WalletBatch batch(storage.GetDatabase());
    std::string error;
    const bool ok = spk.ReconcilePQHDChain(batch, error);
    const PQHDChain& chain = spk.GetPQHDChain();
    PQHDChain written;
    // The database is new for each input, so a record found here was written during this run.
    const bool has_record = storage.GetDatabase().MakeBatch()->Read(DBKeys::PQHDCHAIN, written);
    if (!ok) {
        assert(ERRORS.count(error) == 1);
        assert(chain == stored);
        assert(!has_record);
        return;
    }
    assert(error.empty());
    if (hd.seed_id.IsNull()) {
        assert(chain == stored && !has_record);
        return;
    }
    assert(chain.seed_id == hd.seed_id);
    // A chain of this seed only moves forward.
    if (stored.seed_id == hd.seed_id) assert(chain.mldsa_index >= stored.mldsa_index && chain.slhdsa_index >= stored.slhdsa_index);
    for (const CKeyMetadata& meta : metadata) {
        const PQTypeInfo* info = nullptr;
        uint32_t index = 0;
        // The parsed type and index are used only after a full path match.
        if (meta.hd_seed_id != hd.seed_id || ParsePQKeyPath(meta.hdKeypath, info, index) != PQKeyPathMatch::PATH) continue;
        // The counter must be strictly greater: index 7 needs at least 8. Index 4294967295 has no
        // 32-bit successor, so success with it recorded for the active seed fails here.
        assert((info->type == OutputType::MLDSA ? chain.mldsa_index : chain.slhdsa_index) > index);
    }
    assert(has_record == !(chain == stored));
    if (has_record) assert(written == chain);
    std::string again;
    assert(spk.ReconcilePQHDChain(batch, again) && spk.GetPQHDChain() == chain);
}
