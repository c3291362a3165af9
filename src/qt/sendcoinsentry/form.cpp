#include <qt/sendcoinsentry/form.h>

#include <qt/qvalidatedlineedit.h>
#include <qt/zelnoamountfield.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPalette>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <string>

namespace {

template <typename W>
W* Make(QWidget* parent, const std::string& name)
{
    W* widget = new W(parent);
    widget->setObjectName(QString::fromStdString(name));
    return widget;
}

QLabel* RightLabel(QWidget* parent, const std::string& name)
{
    QLabel* label = Make<QLabel>(parent, name);
    label->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    return label;
}

QToolButton* IconButton(QWidget* parent, const std::string& name, const char* icon)
{
    QToolButton* button = Make<QToolButton>(parent, name);
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(22, 22));
    return button;
}

QString tr(const char* text) { return QCoreApplication::translate("SendCoinsEntry", text); }

} // namespace

QFrame* Ui_SendCoinsEntry::setupRequestPage(QStackedWidget* stack, const char* name, const char* suffix,
                                            QLabel*& pay_to, QToolButton*& delete_button, QLabel*& memo,
                                            ZelnoAmountField*& amount)
{
    QFrame* page = Make<QFrame>(stack, name);
    page->setAutoFillBackground(true);
    auto* grid = new QGridLayout(page);
    grid->setSpacing(12);
    const std::string s = suffix;

    QLabel* pay_to_label = RightLabel(page, "payToLabel" + s);
    pay_to_label->setText(tr("Pay To:"));
    grid->addWidget(pay_to_label, 0, 0);
    auto* row = new QHBoxLayout;
    pay_to = Make<QLabel>(page, "payTo" + s);
    pay_to->setTextFormat(Qt::PlainText);
    delete_button = IconButton(page, "deleteButton" + s, ":/icons/remove");
    row->addWidget(pay_to);
    row->addWidget(delete_button);
    grid->addLayout(row, 0, 1);

    QLabel* memo_label = RightLabel(page, "memoLabel" + s);
    memo_label->setText(tr("Memo:"));
    grid->addWidget(memo_label, 1, 0);
    memo = Make<QLabel>(page, "memoTextLabel" + s);
    memo->setTextFormat(Qt::PlainText);
    grid->addWidget(memo, 1, 1);

    QLabel* amount_label = RightLabel(page, "amountLabel" + s);
    amount_label->setText(tr("A&mount:"));
    grid->addWidget(amount_label, 2, 0);
    amount = Make<ZelnoAmountField>(page, "payAmount" + s);
    amount->setAcceptDrops(false);
    grid->addWidget(amount, 2, 1);
    stack->addWidget(page);
    return page;
}

void Ui_SendCoinsEntry::setupUi(QStackedWidget* SendCoinsEntry)
{
    if (SendCoinsEntry->objectName().isEmpty()) SendCoinsEntry->setObjectName("SendCoinsEntry");
    SendCoinsEntry->resize(729, 150);
    SendCoinsEntry->setFocusPolicy(Qt::TabFocus);
    SendCoinsEntry->setAutoFillBackground(false);

    SendCoins = Make<QFrame>(SendCoinsEntry, "SendCoins");
    SendCoins->setFrameShape(QFrame::NoFrame);
    gridLayout = new QGridLayout(SendCoins);
    gridLayout->setObjectName("gridLayout");
    gridLayout->setHorizontalSpacing(12);
    gridLayout->setVerticalSpacing(8);
    const QMargins style = gridLayout->contentsMargins();
    gridLayout->setContentsMargins(style.left(), 8, style.right(), 4);

    payToLabel = RightLabel(SendCoins, "payToLabel");
    gridLayout->addWidget(payToLabel, 0, 0);
    payToLayout = new QHBoxLayout;
    payToLayout->setObjectName("payToLayout");
    payToLayout->setSpacing(0);
    payTo = Make<QValidatedLineEdit>(SendCoins, "payTo");
    addressBookButton = IconButton(SendCoins, "addressBookButton", ":/icons/address-book");
    pasteButton = IconButton(SendCoins, "pasteButton", ":/icons/editpaste");
    deleteButton = IconButton(SendCoins, "deleteButton", ":/icons/remove");
    payToLayout->addWidget(payTo);
    payToLayout->addWidget(addressBookButton);
    payToLayout->addWidget(pasteButton);
    payToLayout->addWidget(deleteButton);
    gridLayout->addLayout(payToLayout, 0, 1);

    labellLabel = RightLabel(SendCoins, "labellLabel");
    gridLayout->addWidget(labellLabel, 1, 0);
    addAsLabel = Make<QLineEdit>(SendCoins, "addAsLabel");
    gridLayout->addWidget(addAsLabel, 1, 1);

    amountLabel = RightLabel(SendCoins, "amountLabel");
    gridLayout->addWidget(amountLabel, 2, 0);
    horizontalLayoutAmount = new QHBoxLayout;
    horizontalLayoutAmount->setObjectName("horizontalLayoutAmount");
    payAmount = Make<ZelnoAmountField>(SendCoins, "payAmount");
    checkboxSubtractFeeFromAmount = Make<QCheckBox>(SendCoins, "checkboxSubtractFeeFromAmount");
    useAvailableBalanceButton = Make<QPushButton>(SendCoins, "useAvailableBalanceButton");
    horizontalLayoutAmount->addWidget(payAmount, 0);
    horizontalLayoutAmount->addWidget(checkboxSubtractFeeFromAmount, 1);
    horizontalLayoutAmount->addWidget(useAvailableBalanceButton, 0);
    gridLayout->addLayout(horizontalLayoutAmount, 2, 1);

    messageLabel = RightLabel(SendCoins, "messageLabel");
    gridLayout->addWidget(messageLabel, 3, 0);
    messageTextLabel = Make<QLabel>(SendCoins, "messageTextLabel");
    messageTextLabel->setTextFormat(Qt::PlainText);
    gridLayout->addWidget(messageTextLabel, 3, 1);

    line = Make<QFrame>(SendCoins, "line");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    gridLayout->addWidget(line, 4, 0, 1, 2);

    payToLabel->setBuddy(payTo);
    labellLabel->setBuddy(addAsLabel);
    amountLabel->setBuddy(payAmount);
    SendCoinsEntry->addWidget(SendCoins);

    SendCoins_UnauthenticatedPaymentRequest =
        setupRequestPage(SendCoinsEntry, "SendCoins_UnauthenticatedPaymentRequest", "_is", payTo_is,
                         deleteButton_is, memoTextLabel_is, payAmount_is);
    SendCoins_AuthenticatedPaymentRequest = setupRequestPage(SendCoinsEntry, "SendCoins_AuthenticatedPaymentRequest",
                                                             "_s", payTo_s, deleteButton_s, memoTextLabel_s, payAmount_s);
    for (const auto& [page, colour] : {std::pair{SendCoins_UnauthenticatedPaymentRequest, QColor(255, 255, 127)},
                                       std::pair{SendCoins_AuthenticatedPaymentRequest, QColor(140, 232, 119)}}) {
        QPalette palette = page->palette();
        palette.setColor(QPalette::Window, colour);
        palette.setColor(QPalette::Button, colour);
        page->setPalette(palette);
    }

    QWidget::setTabOrder(payTo, addressBookButton);
    QWidget::setTabOrder(addressBookButton, pasteButton);
    QWidget::setTabOrder(pasteButton, deleteButton);
    QWidget::setTabOrder(deleteButton, addAsLabel);
    QWidget::setTabOrder(addAsLabel, payAmount);

    retranslateUi(SendCoinsEntry);
    SendCoinsEntry->setCurrentIndex(0);
    QMetaObject::connectSlotsByName(SendCoinsEntry);
}

void Ui_SendCoinsEntry::retranslateUi(QStackedWidget*)
{
    payToLabel->setText(tr("Pay &To:"));
    payTo->setToolTip(tr("The Zelno address to send the payment to"));
    addressBookButton->setToolTip(tr("Choose previously used address"));
    addressBookButton->setText(QString());
    addressBookButton->setShortcut(QKeySequence(tr("Alt+A")));
    pasteButton->setToolTip(tr("Paste address from clipboard"));
    pasteButton->setText(QString());
    pasteButton->setShortcut(QKeySequence(tr("Alt+P")));
    deleteButton->setToolTip(tr("Remove this entry"));
    deleteButton->setText(QString());
    labellLabel->setText(tr("&Label:"));
    addAsLabel->setToolTip(tr("Enter a label for this address to add it to the list of used addresses"));
    addAsLabel->setPlaceholderText(tr("Enter a label for this address to add it to the list of used addresses"));
    amountLabel->setText(tr("A&mount:"));
    payAmount->setToolTip(tr("The amount to send in the selected unit"));
    checkboxSubtractFeeFromAmount->setToolTip(
        tr("The fee will be deducted from the amount being sent. The recipient will receive less ZLN than you enter "
           "in the amount field. If multiple recipients are selected, the fee is split equally."));
    checkboxSubtractFeeFromAmount->setText(tr("S&ubtract fee from amount"));
    useAvailableBalanceButton->setText(tr("Use available balance"));
    messageLabel->setText(tr("Message:"));
    messageTextLabel->setToolTip(tr("A message that was attached to the zelno: URI which will be stored with the "
                                    "transaction for your reference. Note: This message will not be sent over the "
                                    "Zelno network."));
    SendCoins_UnauthenticatedPaymentRequest->setToolTip(tr("This is an unauthenticated payment request."));
    SendCoins_AuthenticatedPaymentRequest->setToolTip(tr("This is an authenticated payment request."));
    deleteButton_is->setToolTip(tr("Remove this entry"));
    deleteButton_s->setToolTip(tr("Remove this entry"));
}
