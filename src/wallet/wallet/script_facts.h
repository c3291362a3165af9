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
// (through CWallet::NoteOwnershipChanged, NoteKeysChanged): new keys and
// top-ups, imports, a descriptor updated, scripts forgotten, watch-only
// removed, a key manager added or dropped. Each makes another generation, and
// the last changes are noted with the script each named, if one (ChangedSince):
// one that names its script (a descriptor's script derived by a top-up or
// forgotten, a post-quantum key's program) changes only that script's answers,
// so the next ask drops only those; any other drops every kept answer. A
// top-up at each payment's change so drops nothing else. Views that keep
// answers of their own (the kept history listing) read the same notes.

#include <script/script.h>
#include <script/signingprovider.h>
#include <wallet/types.h>

#include <sync.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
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
     *  script: the one script whose ownership alone changed (a top-up's or a
     *  forgotten one), else null. Any thread. */
    void NoteKeysChanged(const CScript* script = nullptr);
    /** Changes with every NoteKeysChanged: an answer made before one may be stale. */
    uint64_t Generation() const { return m_generation.load(std::memory_order_acquire); }
    /** The scripts whose ownership the changes since generation since changed
     *  (perhaps with later ones), or nullopt when one of them named none or is
     *  no longer noted. Any thread. */
    std::optional<std::set<CScript>> ChangedSince(uint64_t since) const;

    /** The facts of script: kept, or asked of the wallet's key managers now.
     *  Wallet lock held; valid until the next call. */
    const ScriptFacts& Get(const CWallet& wallet, const CScript& script);
    /** The signed input size of spending an output of script, as
     *  CalculateMaximumSignedInputSize gives it. Wallet lock held. */
    int InputBytes(const CWallet& wallet, const CScript& script, bool use_max_sig);

private:
    /** Beyond this many scripts every kept answer goes: memory stays bounded. */
    static constexpr size_t MAX_SCRIPTS{100'000};
    /** The entry of script, dropping first the kept ones the changes since the
     *  last ask may have changed. */
    ScriptFacts& Entry(const CWallet& wallet, const CScript& script);

    /** The most changes kept noted. */
    static constexpr size_t MAX_NOTED_CHANGES{1000};

    std::atomic<uint64_t> m_generation{0};
    mutable Mutex m_noted_mutex;
    /** The changes noted last: the generation each made, its script. */
    std::deque<std::pair<uint64_t, std::optional<CScript>>> m_noted; //!< m_noted_mutex
    uint64_t m_kept_generation{0};
    std::map<CScript, ScriptFacts> m_facts;
};

} // namespace wallet

#endif // ZELNO_WALLET_WALLET_SCRIPT_FACTS_H
