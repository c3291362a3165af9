#ifndef ZELNO_WALLET_WALLET_KEPT_TRUST_H
#define ZELNO_WALLET_WALLET_KEPT_TRUST_H

// Whether an unconfirmed record is trusted (CWallet::IsTrusted at depth 0),
// kept per record so that every coin listing and balance under the wallet lock
// does not walk the same unconfirmed parents again: payers on one wallet make
// a chain of unconfirmed change that each payment's listing would walk anew.
// Kept in memory by CWallet (never stored), guarded by the wallet lock.
//
// Invariant: a kept answer equals what CWallet::IsTrusted would work out now.
// The answer of a record T depends on:
// - the node's tip (T's finality) and the wallet's last block (the depth of
//   T's parents): a kept answer holds for one pair, read once per pass;
// - -spendzeroconfchange: read with the tip;
// - T's own confirmation and mempool state, and the presence, confirmation,
//   mempool state and trust of its parents in the wallet: every change of a
//   record's state (added, erased, confirmation or mempool state changed,
//   abandoned, conflicted, restored on a rollback) is noted with its txid
//   (CWallet::NoteTrustChange) and drops the record's answer and those of the
//   records that spend its outputs, on down (m_tx_spends);
// - whether the outputs its inputs spend are the wallet's: asked of the kept
//   script facts, whose changes (ScriptFactsCache::ChangedSince) drop the
//   answers of the records that spend a script named, or every answer.
// A kept answer of T implies kept answers of the unconfirmed parents it asked,
// so the walk down stops at a record with none.

#include <script/script.h>
#include <uint256.h>
#include <util/hasher.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace wallet {

/** What one listing or balance asks of trust: read once per pass. */
struct TrustPass {
    /** The basis of the kept answers was checked in this pass. */
    bool checked{false};
};

class KeptTrust
{
public:
    /** What every kept answer holds for. */
    struct Basis {
        uint256 node_tip;
        uint256 wallet_tip;
        bool spend_zero_conf_change{false};
        uint64_t facts_generation{0};
        bool operator==(const Basis&) const = default;
    };

    /** Drops what a different basis may have changed: every answer, or with
     *  named script changes only (changed: the scripts named since the kept
     *  facts generation, nullopt when some change named none) the answers of
     *  the records spending one of them, through drop. */
    template <typename DropWithSpenders>
    void Check(const Basis& now, const std::optional<std::set<CScript>>& changed, DropWithSpenders drop)
    {
        Basis same_facts = m_basis;
        same_facts.facts_generation = now.facts_generation;
        if (!m_valid || !(same_facts == now) || !changed) {
            Clear();
        } else if (now.facts_generation != m_basis.facts_generation) {
            for (const CScript& script : *changed) {
                const auto it = m_by_script.find(script);
                if (it == m_by_script.end()) continue;
                const std::vector<uint256> txids = std::move(it->second);
                m_by_script.erase(it);
                for (const uint256& txid : txids) drop(txid);
            }
        }
        m_basis = now;
        m_valid = true;
    }
    /** The facts generation the answers were checked at. */
    uint64_t FactsGeneration() const { return m_basis.facts_generation; }
    bool Valid() const { return m_valid; }

    std::optional<bool> Find(const uint256& txid) const
    {
        const auto it = m_answers.find(txid);
        if (it == m_answers.end()) return std::nullopt;
        return it->second;
    }
    /** Keeps txid's answer, worked out asking the ownership of scripts. */
    void Keep(const uint256& txid, bool trusted, const std::vector<CScript>& scripts);
    /** Drops txid's answer; whether it had one. */
    bool Drop(const uint256& txid) { return m_answers.erase(txid) > 0; }
    void Clear();
    size_t Size() const { return m_answers.size(); }

private:
    /** Beyond this many notes of a script asked every answer goes: memory stays bounded. */
    static constexpr size_t MAX_NOTES{200'000};

    bool m_valid{false};
    Basis m_basis;
    std::unordered_map<uint256, bool, SaltedTxidHasher> m_answers;
    /** The records whose answer asked a script's ownership (some dropped since). */
    std::map<CScript, std::vector<uint256>> m_by_script;
    size_t m_notes{0};
};

} // namespace wallet

#endif // ZELNO_WALLET_WALLET_KEPT_TRUST_H
