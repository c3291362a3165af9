#ifndef ZELNO_QT_COINCONTROLDIALOG_H
#define ZELNO_QT_COINCONTROLDIALOG_H

// The coin control dialog: every coin of one wallet in a list or grouped by
// receiving address, ticked straight into the caller's CCoinControl (the dialog
// keeps no selection of its own), with lock and unlock, copy actions and the
// figures of the selection. The figures (updateLabels) are shared with the send
// page, whose coin-control frame has labels of the same object names.
//
// Rows keep their values as item data: role Qt::UserRole of the amount, date and
// confirmation columns holds the number they sort by; a coin row holds its
// transaction id (64 hex digits) under Qt::UserRole of the address column and the
// output index under the role after it. Address rows hold no id there.

#include <consensus/amount.h>
#include <script/script.h>

#include <QDialog>
#include <QList>
#include <QTreeWidgetItem>

class COutPoint;
class PlatformStyle;
class QAbstractButton;
class QAction;
class QEvent;
class QMenu;
class QPoint;
class Ui_CoinControlDialog;
class WalletModel;

namespace wallet {
class CCoinControl;
} // namespace wallet

/** A row of the coin tree: sorts the amount, date and confirmation columns by
 *  their numbers, the others by their texts. */
class CCoinControlWidgetItem : public QTreeWidgetItem
{
public:
    explicit CCoinControlWidgetItem(QTreeWidget* parent, int type = Type) : QTreeWidgetItem(parent, type) {}
    explicit CCoinControlWidgetItem(int type = Type) : QTreeWidgetItem(type) {}
    explicit CCoinControlWidgetItem(QTreeWidgetItem* parent, int type = Type) : QTreeWidgetItem(parent, type) {}
    ~CCoinControlWidgetItem() override = default;

    bool operator<(const QTreeWidgetItem& other) const override;
};

class CoinControlDialog : public QDialog
{
    Q_OBJECT

public:
    /** The model is required; coin_control must outlive the dialog. */
    explicit CoinControlDialog(wallet::CCoinControl& coin_control, WalletModel* model,
                               const PlatformStyle* platform_style, QWidget* parent = nullptr);
    /** Stores the mode and the sort order in the settings. */
    ~CoinControlDialog() override;

    /** Writes the figures of coin_control's selection against payAmounts and
     *  payScripts into the labels of dialog (found by object name). Drops
     *  outpoints the wallet reports spent from the selection; does nothing
     *  without a model. */
    static void updateLabels(wallet::CCoinControl& coin_control, WalletModel* model, QDialog* dialog);

    /** The send page's recipient amounts, in row order (hidden rows left out). */
    static QList<CAmount> payAmounts;
    /** The output scripts of the same rows, in the same order; a row whose
     *  address does not decode has an empty script, or none past the list's end. */
    static QList<CScript> payScripts;
    /** Whether any of those rows takes the fee out of its amount. */
    static bool fSubtractFeeFromAmount;

    /** What a figure label's copy action copies of its text: with number_only the
     *  text up to the first blank (the unit dropped), with strip_approx without
     *  any approximation sign. */
    static QString figureClipboardText(const QString& text, bool number_only, bool strip_approx);

    /** Clears and refills the tree from the wallet. */
    void updateView();
    void sortView(int column, Qt::SortOrder order);

    /** The column roles of the tree. */
    enum Column { COLUMN_CHECKBOX = 0, COLUMN_AMOUNT, COLUMN_LABEL, COLUMN_ADDRESS, COLUMN_DATE, COLUMN_CONFIRMATIONS };
    static constexpr int TxHashRole = Qt::UserRole;
    static constexpr int VOutRole = Qt::UserRole + 1;

protected:
    void changeEvent(QEvent* e) override;

private:
    Ui_CoinControlDialog* ui;
    wallet::CCoinControl& m_coin_control;
    WalletModel* model;
    int sortColumn{COLUMN_AMOUNT};
    Qt::SortOrder sortOrder{Qt::DescendingOrder};
    QMenu* contextMenu;
    QTreeWidgetItem* contextMenuItem{nullptr};
    QAction* copyTransactionHashAction;
    QAction* lockAction;
    QAction* unlockAction;
    const PlatformStyle* platformStyle;

    /** Whether the row stands for one coin (and not for an address group). */
    static bool IsCoinRow(const QTreeWidgetItem* item);
    static COutPoint OutPointOf(const QTreeWidgetItem* item);
    void copyColumn(int column);

private Q_SLOTS:
    void showMenu(const QPoint&);
    void copyAmount();
    void copyLabel();
    void copyAddress();
    void copyTransactionHash();
    void lockCoin();
    void unlockCoin();
    void clipboardQuantity();
    void clipboardAmount();
    void clipboardFee();
    void clipboardAfterFee();
    void clipboardBytes();
    void clipboardLowOutput();
    void clipboardChange();
    void radioTreeMode(bool);
    void radioListMode(bool);
    void viewItemChanged(QTreeWidgetItem*, int);
    void headerSectionClicked(int);
    void buttonBoxClicked(QAbstractButton*);
    void buttonSelectAllClicked();
    void updateLabelLocked();
};

#endif // ZELNO_QT_COINCONTROLDIALOG_H
