#ifndef ZELNO_WALLET_WALLET_HELD_SPENDS_H
#define ZELNO_WALLET_WALLET_HELD_SPENDS_H

#include <primitives/transaction.h>

#include <string>
#include <vector>

namespace wallet {

class CWallet;

/** Coins a payment spends, kept from other payments' selections (in
 *  CWallet::m_spends_in_commit) while this lives: for a commit that lets the
 *  wallet lock go, or from a payment's funding to its commit when it is signed
 *  in between with the lock let go. A coin held already stays its holder's.
 *  When this ends (the wallet lock held or not) its coins come free and the
 *  payments waiting for them (CWallet::AwaitSpendsInCommit) go on. */
class HeldSpends
{
public:
    explicit HeldSpends(CWallet& wallet) : m_wallet(wallet) {}
    ~HeldSpends();
    HeldSpends(const HeldSpends&) = delete;
    HeldSpends& operator=(const HeldSpends&) = delete;

    /** Holds the coins of inputs. Wallet lock held. */
    void Hold(const std::vector<CTxIn>& inputs);

private:
    CWallet& m_wallet;
    std::vector<COutPoint> m_held;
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
