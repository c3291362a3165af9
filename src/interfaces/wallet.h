#ifndef ZELNO_INTERFACES_WALLET_H
#define ZELNO_INTERFACES_WALLET_H

#include <interfaces/chain.h>

namespace interfaces {

/** One loaded wallet as the GUI and the node's clients see it. */
class Wallet
{
public:
    virtual ~Wallet() = default;
};

/** The wallet client: the chain client that also lets the GUI create and load
 *  wallets. Its wallet operations come with the wallet. */
class WalletClient : public ChainClient
{
};

} // namespace interfaces

#endif // ZELNO_INTERFACES_WALLET_H
