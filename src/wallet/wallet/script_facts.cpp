#include <wallet/wallet/script_facts.h>

#include <script/sign.h>
#include <wallet/spend.h>
#include <wallet/wallet.h>

namespace wallet {

ScriptFacts& ScriptFactsCache::Entry(const CWallet& wallet, const CScript& script)
{
    AssertLockHeld(wallet.m_wallet_lock);
    // Read before anything is asked: a change made meanwhile bumps it past this
    // value, and the next ask drops what this one keeps.
    std::vector<CScript> noted;
    if (m_any_noted.load(std::memory_order_acquire)) {
        LOCK(m_noted_mutex);
        noted.swap(m_noted);
        m_any_noted.store(false, std::memory_order_release);
    }
    const uint64_t now = m_generation.load(std::memory_order_acquire);
    if (now != m_kept_generation || m_facts.size() >= MAX_SCRIPTS) {
        m_facts.clear();
        m_kept_generation = now;
    }
    for (const CScript& changed : noted) m_facts.erase(changed);
    const auto [it, added] = m_facts.try_emplace(script);
    ScriptFacts& facts = it->second;
    if (added) {
        facts.mine = wallet.IsMine(script);
        facts.provider = wallet.GetSolvingProvider(script);
        facts.solvable = facts.provider ? IsSolvable(*facts.provider, script) : false;
    }
    return facts;
}

void ScriptFactsCache::NoteScriptChanged(const CScript& script)
{
    LOCK(m_noted_mutex);
    if (m_noted.size() >= MAX_NOTED) {
        m_noted.clear();
        NoteKeysChanged();
        return;
    }
    m_noted.push_back(script);
    m_any_noted.store(true, std::memory_order_release);
}

const ScriptFacts& ScriptFactsCache::Get(const CWallet& wallet, const CScript& script) { return Entry(wallet, script); }

int ScriptFactsCache::InputBytes(const CWallet& wallet, const CScript& script, bool use_max_sig)
{
    ScriptFacts& facts = Entry(wallet, script);
    int& bytes = facts.input_bytes[use_max_sig ? 1 : 0];
    if (bytes == ScriptFacts::UNKNOWN) {
        bytes = CalculateMaximumSignedInputSize(CTxOut(0, script), wallet, facts.provider.get(), use_max_sig);
    }
    return bytes;
}

} // namespace wallet
