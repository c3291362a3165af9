// Post-quantum keys of replaced seeds (a new seed at encryption or by sethdseed).
// A copy of the wallet made before the replacement may have handed out any key
// of the old seed's look-ahead, so every such key stays (encrypted with the
// wallet, owned and watched) and the look-ahead follows the highest index seen
// used, as the active seed's does; only the active seed hands out addresses.

#include <wallet/scriptpubkeyman/legacy.h>

#include <wallet/scriptpubkeyman/pq_derive.h>
#include <wallet/walletutil.h>

#include <algorithm>
#include <map>
#include <vector>

namespace wallet {

bool LegacyScriptPubKeyMan::RaiseReplacedPQHandOut(const CScript& script)
{
    CKeyID seed_id;
    const PQTypeInfo* info = nullptr;
    uint32_t index = 0;
    LOCK(cs_KeyStore);
    if (!PQScriptPosition(script, seed_id, info, index) || seed_id == m_hd_chain.seed_id || index == PQ_INDEX_EXHAUSTED) {
        return false;
    }
    uint32_t& used = m_replaced_pq_hand_out[seed_id].At(info->type);
    if (index < used) return false;
    used = index + 1;
    ++m_pq_hand_out_raises;
    return true;
}

std::vector<LegacyScriptPubKeyMan::ReplacedSeedGap> LegacyScriptPubKeyMan::ReplacedPQSeedGaps() const
{
    AssertLockHeld(cs_KeyStore);
    // Of each replaced seed and type, the next index: above every key held.
    std::map<CKeyID, PQHandOut> next;
    for (const auto& [seed_id, chain] : m_inactive_hd_chains) next[seed_id];
    for (const auto& [seed_id, used] : m_replaced_pq_hand_out) next[seed_id];
    for (const auto& [id, metadata] : mapPQKeyMetadata) {
        const PQTypeInfo* info = nullptr;
        uint32_t index = 0;
        if (metadata.hd_seed_id.IsNull() || ParsePQKeyPath(metadata.hdKeypath, info, index) != PQKeyPathMatch::PATH ||
            index == PQ_INDEX_EXHAUSTED) {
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
            const uint32_t to = static_cast<uint32_t>(std::min<uint64_t>(seen + window, PQ_INDEX_EXHAUSTED));
            if (from.At(type) < to) gaps.push_back({seed_id, type, from.At(type), to});
        }
    }
    return gaps;
}

bool LegacyScriptPubKeyMan::PQLookAheadShort() const
{
    if (m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) return false;
    LOCK(cs_KeyStore);
    return !ReplacedPQSeedGaps().empty() || ActivePQLookAheadShort();
}

bool LegacyScriptPubKeyMan::TopUpReplacedPQSeeds(unsigned int* added_count)
{
    if (added_count) *added_count = 0;
    if (m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) return true;
    LOCK(cs_KeyStore);
    const std::vector<ReplacedSeedGap> gaps = ReplacedPQSeedGaps();
    if (gaps.empty()) return true;
    if (m_storage.IsLocked()) return false;

    // All in one transaction (or inside the open one); memory follows the file.
    WalletBatch batch(m_storage.GetDatabase());
    const bool begun = batch.TxnBegin();
    PQKeysWritten written;
    const auto fail = [&] {
        if (begun) batch.TxnAbort();
        ForgetPQKeys(written);
        WalletLogPrintf("post-quantum look-ahead of replaced seeds could not be stored\n");
        return false;
    };
    for (const ReplacedSeedGap& gap : gaps) {
        CKey seed;
        if (!GetKey(gap.seed_id, seed)) return fail();
        std::vector<PQDerivedKey> keys(gap.to - gap.from);
        for (uint32_t index = gap.from; index < gap.to; ++index) {
            if (!DerivePQKey(seed, gap.type, index, keys[index - gap.from])) return fail();
        }
        std::string unused;
        if (!WritePQKeys(batch, *GetPQTypeInfo(gap.type), gap.seed_id, gap.from, keys, written, unused)) return fail();
    }
    if (begun && !batch.TxnCommit()) return fail();
    KeepPQKeys(written);
    const size_t added = written.added.size();
    if (added > 0) WalletLogPrintf("post-quantum look-ahead of replaced seeds added %u keys\n", added);
    if (added_count) *added_count = static_cast<unsigned int>(added);
    return true;
}

} // namespace wallet
