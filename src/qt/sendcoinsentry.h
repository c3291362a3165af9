#ifndef ZELNO_QT_SENDCOINSENTRY_H
#define ZELNO_QT_SENDCOINSENTRY_H

// One recipient row of the send page: the address to pay, the label it is kept
// under in the address book, the amount, and whether the fee comes out of that
// amount. The row checks itself when asked (validate) and marks the faulty fields
// in place; it keeps no wallet state beyond the recipient it was last given.

#include <consensus/amount.h>
#include <qt/sendcoinsrecipient.h>

#include <QStackedWidget>

class PlatformStyle;
class QEvent;
class WalletModel;
class Ui_SendCoinsEntry;

namespace interfaces {
class Node;
} // namespace interfaces

class SendCoinsEntry : public QStackedWidget
{
    Q_OBJECT

public:
    explicit SendCoinsEntry(const PlatformStyle* platformStyle, QWidget* parent = nullptr);
    ~SendCoinsEntry() override;

    /** Clears the row. */
    void setModel(WalletModel* model);
    /** Whether the row may be sent: a valid address, an amount above 0 that is not
     *  dust at the node's dust relay fee. Marks each faulty field; false without a model. */
    bool validate(interfaces::Node& node);
    /** The row's texts unchanged, the amount 0 when the field holds none. */
    SendCoinsRecipient getValue();

    /** Only the address counts: a row with just a label or an amount is clear. */
    bool isClear();

    /** The recipient's own label wins over the address book's. */
    void setValue(const SendCoinsRecipient& value);
    void setAddress(const QString& address);
    void setAmount(const CAmount& amount);

    /** Chains the row's fields after prev; returns the last one. */
    QWidget* setupTabChain(QWidget* prev);

    void setFocus();

public Q_SLOTS:
    void clear();
    void checkSubtractFeeFromAmount();

Q_SIGNALS:
    void removeEntry(SendCoinsEntry* entry);
    void useAvailableBalance(SendCoinsEntry* entry);
    void payAmountChanged();
    void subtractFeeFromAmountChanged();

private Q_SLOTS:
    void deleteClicked();
    void useAvailableBalanceClicked();
    void on_payTo_textChanged(const QString& address);
    void on_addressBookButton_clicked();
    void on_pasteButton_clicked();
    void updateDisplayUnit();

protected:
    void changeEvent(QEvent* e) override;

private:
    /** Puts the address book's label of address into the label field, when it has one. */
    bool updateLabel(const QString& address);
    void setIcons();

    SendCoinsRecipient recipient;
    Ui_SendCoinsEntry* ui;
    WalletModel* model{nullptr};
    const PlatformStyle* platformStyle;
};

#endif // ZELNO_QT_SENDCOINSENTRY_H
