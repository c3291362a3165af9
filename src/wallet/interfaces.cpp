// The wallet's side of the interfaces: one loaded wallet as interfaces::Wallet,
// and the wallet client through which the node and the GUI reach the wallets.

#include <interfaces/wallet.h>

#include <wallet/wallet.h>

#include <memory>
#include <string>

namespace wallet {
namespace {

class WalletImpl : public interfaces::Wallet
{
public:
    explicit WalletImpl(const std::shared_ptr<CWallet>& wallet) : m_wallet(wallet) {}

    std::string getWalletName() override { return m_wallet->GetName(); }
    CWallet* wallet() override { return m_wallet.get(); }

private:
    const std::shared_ptr<CWallet> m_wallet;
};

} // namespace
} // namespace wallet

namespace interfaces {

std::unique_ptr<Wallet> MakeWallet(const std::shared_ptr<wallet::CWallet>& wallet)
{
    return wallet ? std::make_unique<wallet::WalletImpl>(wallet) : nullptr;
}

} // namespace interfaces
