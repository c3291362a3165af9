#ifndef ZELNO_WALLET_WALLET_SCRIPT_FACTS_H
#define ZELNO_WALLET_WALLET_SCRIPT_FACTS_H

// What coin listing asks the key managers of an output's script, kept per
// script so that a payment's listing under the wallet lock does not ask them
// again for every coin: whether the script is the wallet's, its solving
// provider, whether it is solvable, and the virtual size of an input spending
// it (from a dummy signature, with and without maximum-size signatures).
// Kept in memory by CWallet (never stored), guarded by the wallet lock.
//
// Invariant: a kept answer equals what asking the key managers now would give.
// Each of them depends only on the script and the key managers' scripts, keys
// and solving data, never on the output's value, the chain, encryption or the
// lock state (dummy signatures need no private key). Every change of those
// is noted after it is made and before its key manager's lock is let go
// (through CWallet::NoteOwnershipChanged): one that names its script (a
// descriptor's script derived by a top-up or forgotten, a post-quantum key's
// program) changes only that script's answers, which NoteScriptChanged drops
// at the next ask; every other (new legacy keys, imports, a descriptor
// updated, watch-only removed, a key manager added or dropped) calls
// NoteKeysChanged, and the next ask finds another generation and drops every
// kept answer. A top-up at each payment's change so drops nothing else.

#include <script/script.h>
#include <sync.h>
#include <script/signingprovider.h>
#include <wallet/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace wallet {

class CWallet;

struct ScriptFacts {
    isminetype mine{ISMINE_NO};
    /** Null when no key manager can provide for the script. */
    std::shared_ptr<const SigningProvider> provider;
    bool solvable{false};
    /** Signed input size by use of maximum-size signatures; -1: not estimable. */
    int input_bytes[2]{UNKNOWN, UNKNOWN};

    static constexpr int UNKNOWN{-2};
};

class ScriptFactsCache
{
public:
    /** A key manager's scripts, keys or solving data changed: kept answers go.
     *  Any thread. */
    void NoteKeysChanged() { m_generation.fetch_add(1, std::memory_order_acq_rel); }
    /** A key manager took script in or gave it up, and nothing else: its kept
     *  answers go. Any thread. */
    void NoteScriptChanged(const CScript& script);

    /** The facts of script: kept, or asked of the wallet's key managers now.
     *  Wallet lock held; valid until the next call. */
    const ScriptFacts& Get(const CWallet& wallet, const CScript& script);
    /** The signed input size of spending an output of script, as
     *  CalculateMaximumSignedInputSize gives it. Wallet lock held. */
    int InputBytes(const CWallet& wallet, const CScript& script, bool use_max_sig);

private:
    /** Beyond this many scripts every kept answer goes: memory stays bounded. */
    static constexpr size_t MAX_SCRIPTS{100'000};
    /** Beyond this many scripts noted between two asks (a large refill) every
     *  kept answer goes instead. */
    static constexpr size_t MAX_NOTED{1'000};

    /** The entry of script, dropping every kept one first when the keys changed. */
    ScriptFacts& Entry(const CWallet& wallet, const CScript& script);

    std::atomic<uint64_t> m_generation{0};
    uint64_t m_kept_generation{0};
    std::map<CScript, ScriptFacts> m_facts;
    Mutex m_noted_mutex;
    std::vector<CScript> m_noted;        //!< m_noted_mutex
    std::atomic<bool> m_any_noted{false}; //!< m_noted is not empty
};

} // namespace wallet

#endif // ZELNO_WALLET_WALLET_SCRIPT_FACTS_H
