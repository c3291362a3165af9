#ifndef ZELNO_QT_TRANSACTIONVIEW_H
#define ZELNO_QT_TRANSACTIONVIEW_H

// The wallet's whole transaction history: a filter bar (watch-only, date, type,
// search text, minimum amount; the two texts applied 200 ms after the last
// key), a row for a custom date range, the sortable table (its columns fit
// their texts, the label column takes the spare width; column order and sort
// persist under "TransactionViewHeaderState"), a context menu (copies, details,
// fee bump, abandon, label editing, outside transaction links), details on
// double click, Ctrl+C for the details line and export to a CSV file.
//
// The page only sets the filters of a TransactionFilterProxy over the wallet
// model's TransactionTableModel and acts on the selected rows; before setModel
// every filter, focus and action does nothing. Outside links are made once per
// setModel, and only from http and https templates. GUI thread only.

#include <uint256.h>

#include <QModelIndex>
#include <QWidget>

class PlatformStyle;
class QAction;
class QComboBox;
class QDateEdit;
class QEvent;
class QFrame;
class QLineEdit;
class QMenu;
class QPoint;
class QTableView;
class QTimer;
class TransactionFilterProxy;
class WalletModel;

class TransactionView : public QWidget
{
    Q_OBJECT

public:
    /** The style and the parent are not owned. */
    explicit TransactionView(const PlatformStyle* platformStyle, QWidget* parent = nullptr);
    /** Saves the table's header state, once it had a model. */
    ~TransactionView() override;

    /** Not owned; null leaves the page empty. */
    void setModel(WalletModel* model);

    /** The date combo box's items' data. */
    enum DateEnum { All, Today, ThisWeek, ThisMonth, LastMonth, ThisYear, Range };

    /** The narrowest a column gets when no stored header state restores. */
    enum ColumnWidths {
        MINIMUM_COLUMN_WIDTH = 23,
    };

protected:
    /** Ctrl+C on the table copies the first selected row's details line. */
    bool eventFilter(QObject* obj, QEvent* event) override;
    /** A palette change recolours the eye icons. */
    void changeEvent(QEvent* e) override;

Q_SIGNALS:
    void doubleClicked(const QModelIndex&);
    void message(const QString& title, const QString& message, unsigned int style);
    /** A fee bump replaced a transaction by txid. */
    void bumpedFee(const uint256& txid);

public Q_SLOTS:
    void chooseDate(int idx);
    void chooseType(int idx);
    void chooseWatchonly(int idx);
    void changedAmount();
    void changedSearch();
    void exportClicked();
    /** idx is an index of the TransactionTableModel. */
    void focusTransaction(const QModelIndex& idx);
    /** Selects every row of the transaction. */
    void focusTransaction(const uint256& txid);

private Q_SLOTS:
    void contextualMenu(const QPoint& point);
    void dateRangeChanged();
    void showDetails();
    void copyAddress();
    void editLabel();
    void copyLabel();
    void copyAmount();
    void copyTxID();
    void copyTxHex();
    void copyTxPlainText();
    void openThirdPartyTxUrl(const QString& url);
    void updateWatchOnlyColumn(bool fHaveWatchOnly);
    void abandonTx();
    void bumpFee(bool checked);

private:
    QWidget* createDateRangeWidget();
    void buildContextMenu();
    /** Appends an action per http or https template of the setting. */
    void addThirdPartyLinks(const QString& setting);
    /** The first selected row's transaction id; false without a selection. */
    bool selectedTxid(uint256& txid) const;

    WalletModel* model{nullptr};
    TransactionFilterProxy* transactionProxyModel{nullptr};
    QTableView* transactionView{nullptr};
    /** Whether the stored header state restored; else setModel sizes the columns. */
    bool m_header_state_restored{false};

    QComboBox* watchOnlyWidget{nullptr};
    QComboBox* dateWidget{nullptr};
    QComboBox* typeWidget{nullptr};
    QLineEdit* search_widget{nullptr};
    QLineEdit* amountWidget{nullptr};
    QTimer* m_search_timer{nullptr};
    QTimer* m_amount_timer{nullptr};

    QFrame* dateRangeWidget{nullptr};
    QDateEdit* dateFrom{nullptr};
    QDateEdit* dateTo{nullptr};

    QMenu* contextMenu{nullptr};
    QAction* abandonAction{nullptr};
    QAction* bumpFeeAction{nullptr};
    QAction* copyAddressAction{nullptr};
    QAction* copyLabelAction{nullptr};

    const PlatformStyle* m_platform_style;
};

#endif // ZELNO_QT_TRANSACTIONVIEW_H
