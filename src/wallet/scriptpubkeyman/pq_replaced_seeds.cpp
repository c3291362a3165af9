// Post-quantum keys of replaced seeds (a new seed at encryption or by sethdseed).
// A copy of the wallet made before the replacement may have handed out any key
// of the old seed's look-ahead, so every such key stays (encrypted with the
// wallet, owned and watched) and the look-ahead follows the highest index seen
// used, as the active seed's does; only the active seed hands out addresses.

#include <wallet/scriptpubkeyman/legacy.h>

#include <util/time.h>
#include <wallet/scriptpubkeyman/pq_derive.h>
#include <wallet/walletutil.h>

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

namespace wallet {

namespace {

constexpr uint32_t PQ_INDEX_LAST = std::numeric_limits<uint32_t>::max();

/** Indexes [from, to) of one type of a replaced seed still to derive. */
struct ReplacedSeedGap {
    CKeyID seed_id;
    OutputType type;
    uint32_t from;
    uint32_t to;
};

} // namespace

bool LegacyScriptPubKeyMan::RaiseReplacedPQHandOut(const CScript& script)
{
    CKeyID seed_id;
    const PQTypeInfo* info = nullptr;
    uint32_t index = 0;
    LOCK(cs_KeyStore);
    if (!PQScriptPosition(script, seed_id, info, index) || seed_id == m_hd_chain.seed_id || index == PQ_INDEX_LAST) {
        return false;
    }
    uint32_t& used = m_replaced_pq_hand_out[seed_id].At(info->type);
    if (index < used) return false;
    used = index + 1;
    return true;
}

bool LegacyScriptPubKeyMan::TopUpReplacedPQSeeds(unsigned int* added_count)
{
    if (added_count) *added_count = 0;
    if (m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) return true;
    LOCK(cs_KeyStore);
    // Of each replaced seed and type, the next index: above every key held.
    std::map<CKeyID, PQHandOut> next;
    for (const auto& [seed_id, chain] : m_inactive_hd_chains) next[seed_id];
    for (const auto& [seed_id, used] : m_replaced_pq_hand_out) next[seed_id];
    for (const auto& [id, metadata] : mapPQKeyMetadata) {
        const PQTypeInfo* info = nullptr;
        uint32_t index = 0;
        if (metadata.hd_seed_id.IsNull() || ParsePQKeyPath(metadata.hdKeypath, info, index) != PQKeyPathMatch::PATH ||
            index == PQ_INDEX_LAST) {
            continue;
        }
        uint32_t& n = next[metadata.hd_seed_id].At(info->type);
        n = std::max(n, index + 1);
    }
    next.erase(m_hd_chain.seed_id);

    const unsigned int window = PQWindowSize(0);
    std::vector<ReplacedSeedGap> gaps;
    for (const auto& [seed_id, from] : next) {
        if (!HaveKey(seed_id)) continue;
        const auto used = m_replaced_pq_hand_out.find(seed_id);
        for (const OutputType type : {OutputType::MLDSA, OutputType::SLHDSA}) {
            const uint64_t seen = used == m_replaced_pq_hand_out.end() ? 0 : used->second.At(type);
            const uint32_t to = static_cast<uint32_t>(std::min<uint64_t>(seen + window, PQ_INDEX_LAST));
            if (from.At(type) < to) gaps.push_back({seed_id, type, from.At(type), to});
        }
    }
    if (gaps.empty()) return true;
    if (m_storage.IsLocked()) return false;

    // All in one transaction (or inside the open one); memory follows the file.
    WalletBatch batch(m_storage.GetDatabase());
    const bool begun = batch.TxnBegin();
    std::vector<std::pair<uint256, CKeyMetadata>> added;
    const auto fail = [&] {
        if (begun) batch.TxnAbort();
        for (const auto& [id, metadata] : added) {
            mapPQKeys.erase(id);
            mapCryptedPQKeys.erase(id);
        }
        WalletLogPrintf("post-quantum look-ahead of replaced seeds could not be stored\n");
        return false;
    };
    for (const ReplacedSeedGap& gap : gaps) {
        CKey seed;
        if (!GetKey(gap.seed_id, seed)) return fail();
        const PQTypeInfo& info = *GetPQTypeInfo(gap.type);
        for (uint32_t index = gap.from; index < gap.to; ++index) {
            PQDerivedKey key;
            if (!DerivePQKey(seed, gap.type, index, key)) return fail();
            if (HavePQKey(key.id)) continue;
            CKeyMetadata metadata(GetTime());
            metadata.hdKeypath = PQKeyPath(info, index);
            metadata.hd_seed_id = gap.seed_id;
            added.emplace_back(key.id, metadata);
            uint256 id;
            if (!AddPQKey(batch, gap.type, key.pubkey, key.secret, id) ||
                !batch.WritePQKeyMetadata(metadata, key.id, /*overwrite=*/false)) {
                return fail();
            }
        }
    }
    if (begun && !batch.TxnCommit()) return fail();
    for (const auto& [id, metadata] : added) {
        mapPQKeyMetadata[id] = metadata;
        UpdateTimeFirstKey(metadata.nCreateTime);
    }
    if (!added.empty()) WalletLogPrintf("post-quantum look-ahead of replaced seeds added %u keys\n", added.size());
    if (added_count) *added_count = static_cast<unsigned int>(added.size());
    return true;
}

} // namespace wallet
