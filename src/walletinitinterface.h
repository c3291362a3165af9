#ifndef ZELNO_WALLETINITINTERFACE_H
#define ZELNO_WALLETINITINTERFACE_H

class ArgsManager;

namespace node {
struct NodeContext;
}

/** What node start-up asks of the wallet: its options, its own option rules, and
 *  the wallet client. A build without wallets gets an implementation that
 *  registers nothing, accepts every option and builds no client. */
class WalletInitInterface
{
public:
    virtual ~WalletInitInterface() = default;
    /** Whether this build has wallets. */
    virtual bool HasWalletSupport() const = 0;
    /** Registers the wallet's options (groups "Wallet options:" and
     *  "Wallet debugging/testing options:"). */
    virtual void AddWalletOptions(ArgsManager& argsman) const = 0;
    /** Applies the wallet's option rules; false after an InitError on a conflict. */
    virtual bool ParameterInteraction() const = 0;
    /** Creates the wallet client into node unless wallets are disabled. */
    virtual void Construct(node::NodeContext& node) const = 0;
};

/** The hooks of this build. */
extern const WalletInitInterface& g_wallet_init_interface;

#endif // ZELNO_WALLETINITINTERFACE_H
