#ifndef ZELNO_QT_SENDCOINSENTRY_FORM_H
#define ZELNO_QT_SENDCOINSENTRY_FORM_H

// The recipient row's form: the row proper ("SendCoins") and the two read-only
// payment-request pages of the stack, which nothing selects but which follow the
// row. Object names are part of the interface: the row's slots are connected by
// them, and the doubled letter of labellLabel is meant.

class QCheckBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QValidatedLineEdit;
class QWidget;
class ZelnoAmountField;

class Ui_SendCoinsEntry
{
public:
    QFrame* SendCoins;
    QGridLayout* gridLayout;
    QLabel* payToLabel;
    QHBoxLayout* payToLayout;
    QValidatedLineEdit* payTo;
    QToolButton* addressBookButton;
    QToolButton* pasteButton;
    QToolButton* deleteButton;
    QLabel* labellLabel;
    QLineEdit* addAsLabel;
    QLabel* amountLabel;
    QHBoxLayout* horizontalLayoutAmount;
    ZelnoAmountField* payAmount;
    QCheckBox* checkboxSubtractFeeFromAmount;
    QPushButton* useAvailableBalanceButton;
    QLabel* messageLabel;
    QLabel* messageTextLabel;
    QFrame* line;

    QFrame* SendCoins_UnauthenticatedPaymentRequest;
    QLabel* payTo_is;
    QToolButton* deleteButton_is;
    QLabel* memoTextLabel_is;
    ZelnoAmountField* payAmount_is;

    QFrame* SendCoins_AuthenticatedPaymentRequest;
    QLabel* payTo_s;
    QToolButton* deleteButton_s;
    QLabel* memoTextLabel_s;
    ZelnoAmountField* payAmount_s;

    void setupUi(QStackedWidget* SendCoinsEntry);
    void retranslateUi(QStackedWidget* SendCoinsEntry);

private:
    /** One read-only payment-request page; suffix "_is" or "_s". */
    QFrame* setupRequestPage(QStackedWidget* stack, const char* name, const char* suffix, QLabel*& pay_to,
                             QToolButton*& delete_button, QLabel*& memo, ZelnoAmountField*& amount);
};

#endif // ZELNO_QT_SENDCOINSENTRY_FORM_H
