#ifndef ZELNO_WALLET_WALLET_HELD_SPENDS_H
#define ZELNO_WALLET_WALLET_HELD_SPENDS_H

#include <primitives/transaction.h>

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

} // namespace wallet

#endif // ZELNO_WALLET_WALLET_HELD_SPENDS_H
