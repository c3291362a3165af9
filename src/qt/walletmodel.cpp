#include <qt/walletmodel.h>

#include <utility>

bool WalletModel::isWalletEnabled()
{
    // The wallet pages are not built yet: the GUI runs as with -disablewallet.
    return false;
}

WalletModel::WalletModel(QString wallet_name, QObject* parent) : QObject(parent), m_wallet_name(std::move(wallet_name)) {}

QString WalletModel::getWalletName() const { return m_wallet_name; }

QString WalletModel::getDisplayName() const
{
    return m_wallet_name.isEmpty() ? "[" + tr("default wallet") + "]" : m_wallet_name;
}
