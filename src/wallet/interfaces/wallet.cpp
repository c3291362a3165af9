// The interface object of one loaded wallet, as the load callbacks receive it.

#include <interfaces/wallet.h>

#include <wallet/wallet.h>

namespace interfaces {

namespace {

class WalletImpl : public Wallet
{
public:
    explicit WalletImpl(std::shared_ptr<wallet::CWallet> wallet) : m_wallet(std::move(wallet)) {}

    const std::shared_ptr<wallet::CWallet> m_wallet;
};

} // namespace

std::unique_ptr<Wallet> MakeWallet(const std::shared_ptr<wallet::CWallet>& wallet)
{
    return std::make_unique<WalletImpl>(wallet);
}

} // namespace interfaces
