#ifndef ZELNO_WALLET_WALLET_HELD_SPENDS_H
#define ZELNO_WALLET_WALLET_HELD_SPENDS_H

// The coins payments in flight hold (CWallet::m_held_coins), the change those
// payments will bring, and the wait of a payment for them. A payment holds its
// coins through a HeldSpends, in one of two ways:
//
// - picked: chosen by a payment that selects and signs with the wallet lock
//   let go, from its pick until its commit. No other payment's selection takes
//   a picked coin, so concurrent payments pick apart and each signs once; a
//   commit that spends it takes it over, and the payment that picked it then
//   finds it taken when it checks its coins again under the lock.
// - held for a commit: from a commit that lets the wallet lock go while it
//   syncs (CWallet::CommitHoldingSpends), or from a send's funding, to the end
//   of the payment: until its record is in memory or known not to be. A coin
//   held so stays its holder's; no selection takes it, no late commit
//   (SpentElsewhere) and no fee bump of its parent either.
//
// The listings still show held coins: until a payment's record is in memory
// the wallet is the one before it. A holder's change to come is what a payment
// short of funds may wait for (AwaitEnd): it is refused at once only when its
// coins and every change to come together cannot fund it.
//
// The state has a mutex of its own, taken last (under the wallet lock or
// without it): a payment picks with the wallet lock let go. A holder ends with
// the wallet lock held, which the waiters wait on.

#include <consensus/amount.h>
#include <primitives/transaction.h>
#include <sync.h>
#include <wallet/wallet/wallet_lock.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace wallet {

class CWallet;

class HeldCoins
{
public:
    /** A holder's id; 0 is none. */
    using Holder = uint64_t;

    /** Every coin picked by holder, which then brings change once in (at
     *  once, so that no payment finds the coins held and no change to come),
     *  or none when another holder holds one of them: those go to taken. Any
     *  thread. */
    bool TryPick(Holder holder, const std::vector<COutPoint>& coins, CAmount change, std::set<COutPoint>& taken);
    /** Holds coins for holder's commit; a coin held so by another stays its holder's. */
    void HoldForCommit(Holder holder, const std::vector<COutPoint>& coins);
    /** The change holder's payment brings the wallet once it is in. */
    void SetChangeToCome(Holder holder, CAmount change);
    /** holder's picks come free and it brings no change, as for a payment that
     *  starts again; its holds for a commit stay. Wallet lock held. */
    void Drop(Holder holder);

    /** Whether a holder other than self holds coin, picked or for a commit. */
    bool HeldByOther(const COutPoint& coin, Holder self) const;
    /** Whether a holder holds coin for a commit. */
    bool HeldForCommit(const COutPoint& coin) const;
    /** Whether a holder holds an output of txid for a commit. */
    bool AnyHeldForCommitOf(const uint256& txid) const;

    /** The holders other than self that bring change, with what each brings. */
    using ChangeToCome = std::map<Holder, CAmount>;
    ChangeToCome ChangeToComeBesides(Holder self) const;
    /** With lock (the caller's only hold of the wallet lock) let go meanwhile,
     *  until each of holders has ended or brings no change any more. */
    void AwaitEnd(const std::vector<Holder>& holders, UniqueLock<WalletLock>& lock);

private:
    friend class HeldSpends;
    Holder Begin();
    /** Frees what holder held; wallet lock held. */
    void End(Holder holder);

    struct Held {
        Holder holder;
        bool for_commit;
    };
    mutable Mutex m_mutex;
    std::map<COutPoint, Held> m_coins;      //!< m_mutex
    std::map<Holder, CAmount> m_holders;    //!< m_mutex; each live holder's change to come
    Holder m_next{1};                       //!< m_mutex
    /** Raised, wallet lock held, when a holder ends. */
    std::condition_variable_any m_ended;
};

/** One payment's hold on its coins (see HeldCoins) while this lives. When it
 *  ends (the wallet lock held or not) its coins come free and the payments
 *  waiting for it go on. */
class HeldSpends
{
public:
    explicit HeldSpends(CWallet& wallet);
    ~HeldSpends();
    HeldSpends(const HeldSpends&) = delete;
    HeldSpends& operator=(const HeldSpends&) = delete;

    /** Holds the coins of inputs for a commit. Wallet lock held. */
    void Hold(const std::vector<CTxIn>& inputs);
    /** HeldCoins::TryPick for this holder. */
    bool TryPick(const std::vector<COutPoint>& coins, CAmount change, std::set<COutPoint>& taken);
    /** HeldCoins::SetChangeToCome for this holder. */
    void SetChangeToCome(CAmount change);
    /** HeldCoins::Drop for this holder. */
    void Drop();
    HeldCoins::Holder Id() const { return m_id; }

private:
    CWallet& m_wallet;
    const HeldCoins::Holder m_id;
};

/** Why tx, a payment made a while before its commit (the window's, while the
 *  user confirms it), may not be committed: it would take the place of another
 *  payment of the wallet, answered sent already, that spends one of its inputs
 *  unconfirmed and that the mempool would let it replace (a replaceable one, or
 *  one out of the mempool), or another payment holds one of its inputs for its
 *  commit. Empty when neither: other conflicts are the node's to refuse.
 *  Wallet lock held. */
std::string SpentElsewhere(const CWallet& wallet, const CTransaction& tx);

} // namespace wallet

#endif // ZELNO_WALLET_WALLET_HELD_SPENDS_H
