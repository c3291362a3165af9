#ifndef ZELNO_WALLET_CONTEXT_H
#define ZELNO_WALLET_CONTEXT_H

// What the wallet's command handlers need of the node: its chain interface and
// its argument manager. Neither is owned; both stay null until the wallet client
// fills them in.

class ArgsManager;
namespace interfaces {
class Chain;
} // namespace interfaces

namespace wallet {

struct WalletContext {
    interfaces::Chain* chain{nullptr};
    ArgsManager* args{nullptr};

    WalletContext();
    ~WalletContext();
};

} // namespace wallet

#endif // ZELNO_WALLET_CONTEXT_H
