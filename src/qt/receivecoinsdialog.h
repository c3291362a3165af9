#ifndef ZELNO_QT_RECEIVECOINSDIALOG_H
#define ZELNO_QT_RECEIVECOINSDIALOG_H

// The receive page of one wallet: creates a receiving address of the standard
// or, while the "pqr" deployment is active, a post-quantum type, with optional
// label, amount and message; shows each as a payment request and keeps the
// history of requests with show, remove and copy. Escape only clears the form;
// Enter creates a request. The history's header state is kept in the settings.

#include <QDialog>
#include <QItemSelection>
#include <QModelIndex>
#include <QPoint>

class PlatformStyle;
class QAction;
class QMenu;
class WalletModel;

namespace Ui {
class ReceiveCoinsDialog;
}

class ReceiveCoinsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ReceiveCoinsDialog(const PlatformStyle* platformStyle, QWidget* parent = nullptr);
    ~ReceiveCoinsDialog();

    void setModel(WalletModel* model);

public Q_SLOTS:
    void clear();
    void reject() override;
    void accept() override;

private:
    Ui::ReceiveCoinsDialog* ui;
    WalletModel* model{nullptr};
    QMenu* contextMenu;
    QAction* copyLabelAction;
    QAction* copyMessageAction;
    QAction* copyAmountAction;
    const PlatformStyle* platformStyle;

    /** Enables the post-quantum types exactly while the deployment is active. */
    void updateAddressTypeAvailability();
    QModelIndex selectedRow();
    void copyColumnToClipboard(int column);
    void showRequest(const QModelIndex& index);

private Q_SLOTS:
    void on_receiveButton_clicked();
    void on_showRequestButton_clicked();
    void on_removeRequestButton_clicked();
    void on_recentRequestsView_doubleClicked(const QModelIndex& index);
    void recentRequestsView_selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void updateDisplayUnit();
    void showMenu(const QPoint& point);
    void copyURI();
    void copyAddress();
    void copyLabel();
    void copyMessage();
    void copyAmount();
};

#endif // ZELNO_QT_RECEIVECOINSDIALOG_H
