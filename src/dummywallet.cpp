/*
 * Supplies the wallet hooks for a build without wallets: each hook does nothing or returns a
 * constant, and callers reach them through one global interface reference.
 */
#include <walletinitinterface.h>

namespace {
/** The hooks of a build without wallets. */
class DummyWalletInit : public WalletInitInterface
{
public:
    bool HasWalletSupport() const override { return false; }
    void AddWalletOptions(ArgsManager&) const override {}
    bool ParameterInteraction() const override { return true; }
    void Construct(node::NodeContext&) const override {}
};

const DummyWalletInit g_dummy_wallet_init;
} // namespace

const WalletInitInterface& g_wallet_init_interface = g_dummy_wallet_init;
