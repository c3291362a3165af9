#ifndef ZELNO_QT_OVERVIEWPAGE_H
#define ZELNO_QT_OVERVIEWPAGE_H

// The first page of a wallet view: the balances (available, pending, immature
// and total, with a watch-only column where the wallet kind has one), the five
// most recent transactions, the node's warnings and the out-of-sync buttons. In
// privacy mode every balance is masked with "#" and the list is hidden. Usable
// once setWalletModel has a model; GUI thread.

#include <interfaces/wallet.h>

#include <QModelIndex>
#include <QWidget>

#include <memory>

class ClientModel;
class PlatformStyle;
class QEvent;
class TransactionFilterProxy;
class TxViewDelegate;
class WalletModel;

namespace Ui {
class OverviewPage;
}

class OverviewPage : public QWidget
{
    Q_OBJECT

public:
    explicit OverviewPage(const PlatformStyle* platformStyle, QWidget* parent = nullptr);
    ~OverviewPage() override;

    void setClientModel(ClientModel* clientModel);
    void setWalletModel(WalletModel* walletModel);
    void showOutOfSyncWarning(bool fShow);

public Q_SLOTS:
    void setBalance(const interfaces::WalletBalances& balances);
    void setPrivacy(bool privacy);

Q_SIGNALS:
    /** An index of the transaction table model, not of the page's filter. */
    void transactionClicked(const QModelIndex& index);
    void outOfSyncWarningClicked();

protected:
    void changeEvent(QEvent* e) override;

private:
    Ui::OverviewPage* ui;
    ClientModel* clientModel{nullptr};
    WalletModel* walletModel{nullptr};
    /** The spendable balance is -1 until balances arrived. */
    interfaces::WalletBalances m_balances;
    bool m_privacy{false};
    const PlatformStyle* m_platform_style;
    TxViewDelegate* txdelegate;
    std::unique_ptr<TransactionFilterProxy> filter;

private Q_SLOTS:
    void updateDisplayUnit();
    void handleTransactionClicked(const QModelIndex& index);
    void updateAlerts(const QString& warnings);
    void updateWatchOnlyLabels(bool showWatchOnly);
    void setMonospacedFont(bool use_embedded_font);
};

#endif // ZELNO_QT_OVERVIEWPAGE_H
