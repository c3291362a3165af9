// The wallet's side of the interfaces: one loaded wallet as interfaces::Wallet,
// and the wallet client through which the node and the GUI reach the wallets.

#include <interfaces/wallet.h>

#include <wallet/wallet.h>

#include <memory>
#include <string>

// The interface object of one wallet is made in wallet/interfaces/wallet.cpp.
