/*
 * Keeps answers per script in a map and drops stale ones lazily: noting a change only raises a
 * counter and queues a record, and the next lookup compares generations and erases what changed.
 * Both lookups go through Entry, which fills a missing record; input sizes are added later, when
 * asked.
 */
#include <wallet/wallet/script_facts.h>

#include <script/sign.h>
#include <wallet/spend.h>
#include <wallet/wallet.h>

namespace wallet {

void ScriptFactsCache::NoteKeysChanged(const CScript* script)
{
    // Counting and queueing under one lock keeps the generations in m_noted ascending without
    // gaps, which ChangedSince relies on.
    LOCK(m_noted_mutex);
    const uint64_t made = m_generation.fetch_add(1, std::memory_order_acq_rel) + 1;
    m_noted.emplace_back(made, script ? std::optional<CScript>(*script) : std::nullopt);
    // A reader at generation 5 that finds 7 at the front has lost change 6 and gets nullopt.
    if (m_noted.size() > MAX_NOTED_CHANGES) m_noted.pop_front();
}

std::optional<std::set<CScript>> ScriptFactsCache::ChangedSince(uint64_t since) const
{
    LOCK(m_noted_mutex);
    std::set<CScript> changed;
    if (m_generation.load(std::memory_order_acquire) == since) return changed;
    // The change that made since + 1 must still be noted.
    if (m_noted.empty() || m_noted.front().first > since + 1) return std::nullopt;
    for (const auto& [made, script] : m_noted) {
        if (made <= since) continue;
        if (!script) return std::nullopt;
        changed.insert(*script);
    }
    return changed;
}

ScriptFacts& ScriptFactsCache::Entry(const CWallet& wallet, const CScript& script)
{
    AssertLockHeld(wallet.m_wallet_lock);
    // Read before anything is asked: a change made meanwhile bumps it past this
    // value, and the next ask drops what it may have changed.
    const uint64_t now = Generation();
    // Clearing covers pending changes too, so the notes need no reading.
    if (m_facts.size() >= MAX_SCRIPTS) {
        m_facts.clear();
    } else if (now != m_kept_generation) {
        // May include changes later than now; the next ask erases those scripts again.
        const std::optional<std::set<CScript>> changed = ChangedSince(m_kept_generation);
        if (!changed) {
            m_facts.clear();
        } else {
            for (const CScript& s : *changed) m_facts.erase(s);
        }
    }
    m_kept_generation = now;
    const auto [it, added] = m_facts.try_emplace(script);
    ScriptFacts& facts = it->second;
    if (added) {
        facts.mine = wallet.IsMine(script);
        facts.provider = wallet.GetSolvingProvider(script);
        facts.solvable = facts.provider ? IsSolvable(*facts.provider, script) : false;
    }
    return facts;
}

const ScriptFacts& ScriptFactsCache::Get(const CWallet& wallet, const CScript& script) { return Entry(wallet, script); }

int ScriptFactsCache::InputBytes(const CWallet& wallet, const CScript& script, bool use_max_sig)
{
    ScriptFacts& facts = Entry(wallet, script);
    int& bytes = facts.input_bytes[use_max_sig ? 1 : 0];
    // An inestimable size is kept as -1, not UNKNOWN (-2), so it is not computed again.
    if (bytes == ScriptFacts::UNKNOWN) {
        bytes = CalculateMaximumSignedInputSize(CTxOut(0, script), wallet, facts.provider.get(), use_max_sig);
    }
    return bytes;
}

} // namespace wallet
