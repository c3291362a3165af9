#ifndef ZELNO_INTERFACES_WALLET_H
#define ZELNO_INTERFACES_WALLET_H

#include <interfaces/chain.h>

namespace interfaces {

/** The wallet client: the chain client that also lets the GUI create and load
 *  wallets. Its wallet operations come with the wallet. */
class WalletClient : public ChainClient
{
};

} // namespace interfaces

#endif // ZELNO_INTERFACES_WALLET_H
