#ifndef ZELNO_INTERFACES_WALLET_H
#define ZELNO_INTERFACES_WALLET_H

#include <interfaces/chain.h>

#include <memory>

namespace wallet {
class CWallet;
} // namespace wallet

namespace interfaces {

/** One loaded wallet as the GUI and the node's clients see it. */
class Wallet
{
public:
    virtual ~Wallet() = default;
};

// --- Making the interface of a wallet (wallet/interfaces/wallet.cpp) ---------------
/** The interface object of wallet; it holds a share of the wallet. */
std::unique_ptr<Wallet> MakeWallet(const std::shared_ptr<wallet::CWallet>& wallet);
// --- End of making the interface -----------------------------------------------------

/** The wallet client: the chain client that also lets the GUI create and load
 *  wallets. Its wallet operations come with the wallet. */
class WalletClient : public ChainClient
{
};

} // namespace interfaces

#endif // ZELNO_INTERFACES_WALLET_H
