#include <qt/coincontroldialog/form.h>

#include <qt/coincontroltreewidget.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("CoinControlDialog", text); }

QFormLayout* FigureColumn(QHBoxLayout* top, const char* name)
{
    auto* form = new QFormLayout;
    form->setObjectName(name);
    form->setHorizontalSpacing(10);
    form->setVerticalSpacing(10);
    const QMargins def = form->contentsMargins();
    form->setContentsMargins(6, def.top(), 6, def.bottom());
    top->addLayout(form);
    return form;
}

QLabel* Caption(QDialog* dialog, const char* name)
{
    auto* label = new QLabel(dialog);
    label->setObjectName(name);
    QFont font = label->font();
    font.setWeight(75);
    label->setFont(font);
    return label;
}

QLabel* Value(QDialog* dialog, const char* name, const char* text)
{
    auto* label = new QLabel(QString::fromUtf8(text), dialog);
    label->setObjectName(name);
    label->setCursor(QCursor(Qt::IBeamCursor));
    label->setContextMenuPolicy(Qt::ActionsContextMenu);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::TextSelectableByKeyboard |
                                   Qt::TextSelectableByMouse);
    return label;
}

} // namespace

void Ui_CoinControlDialog::setupUi(QDialog* CoinControlDialog)
{
    if (CoinControlDialog->objectName().isEmpty()) CoinControlDialog->setObjectName("CoinControlDialog");
    CoinControlDialog->resize(1200, 500);
    verticalLayout = new QVBoxLayout(CoinControlDialog);
    verticalLayout->setObjectName("verticalLayout");

    horizontalLayoutTop = new QHBoxLayout;
    horizontalLayoutTop->setObjectName("horizontalLayoutTop");
    const QMargins def = horizontalLayoutTop->contentsMargins();
    horizontalLayoutTop->setContentsMargins(def.left(), 0, def.right(), 10);

    formLayoutCoinControl1 = FigureColumn(horizontalLayoutTop, "formLayoutCoinControl1");
    labelCoinControlQuantityText = Caption(CoinControlDialog, "labelCoinControlQuantityText");
    labelCoinControlQuantity = Value(CoinControlDialog, "labelCoinControlQuantity", "0");
    formLayoutCoinControl1->addRow(labelCoinControlQuantityText, labelCoinControlQuantity);
    labelCoinControlBytesText = Caption(CoinControlDialog, "labelCoinControlBytesText");
    labelCoinControlBytes = Value(CoinControlDialog, "labelCoinControlBytes", "0");
    formLayoutCoinControl1->addRow(labelCoinControlBytesText, labelCoinControlBytes);

    formLayoutCoinControl2 = FigureColumn(horizontalLayoutTop, "formLayoutCoinControl2");
    labelCoinControlAmountText = Caption(CoinControlDialog, "labelCoinControlAmountText");
    labelCoinControlAmount = Value(CoinControlDialog, "labelCoinControlAmount", "0.00 ZLN");
    formLayoutCoinControl2->addRow(labelCoinControlAmountText, labelCoinControlAmount);
    labelCoinControlLowOutputText = Caption(CoinControlDialog, "labelCoinControlLowOutputText");
    labelCoinControlLowOutputText->setEnabled(false);
    labelCoinControlLowOutput = Value(CoinControlDialog, "labelCoinControlLowOutput", "no");
    labelCoinControlLowOutput->setEnabled(false);
    formLayoutCoinControl2->addRow(labelCoinControlLowOutputText, labelCoinControlLowOutput);

    formLayoutCoinControl3 = FigureColumn(horizontalLayoutTop, "formLayoutCoinControl3");
    labelCoinControlFeeText = Caption(CoinControlDialog, "labelCoinControlFeeText");
    labelCoinControlFee = Value(CoinControlDialog, "labelCoinControlFee", "0.00 ZLN");
    formLayoutCoinControl3->addRow(labelCoinControlFeeText, labelCoinControlFee);

    formLayoutCoinControl4 = FigureColumn(horizontalLayoutTop, "formLayoutCoinControl4");
    labelCoinControlAfterFeeText = Caption(CoinControlDialog, "labelCoinControlAfterFeeText");
    labelCoinControlAfterFee = Value(CoinControlDialog, "labelCoinControlAfterFee", "0.00 ZLN");
    formLayoutCoinControl4->addRow(labelCoinControlAfterFeeText, labelCoinControlAfterFee);
    labelCoinControlChangeText = Caption(CoinControlDialog, "labelCoinControlChangeText");
    labelCoinControlChangeText->setEnabled(false);
    labelCoinControlChange = Value(CoinControlDialog, "labelCoinControlChange", "0.00 ZLN");
    labelCoinControlChange->setEnabled(false);
    formLayoutCoinControl4->addRow(labelCoinControlChangeText, labelCoinControlChange);
    verticalLayout->addLayout(horizontalLayoutTop);

    frame = new QFrame(CoinControlDialog);
    frame->setObjectName("frame");
    frame->setMinimumHeight(40);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    horizontalLayout = new QHBoxLayout(frame);
    horizontalLayout->setObjectName("horizontalLayout");
    horizontalLayoutPanel = new QHBoxLayout;
    horizontalLayoutPanel->setObjectName("horizontalLayoutPanel");
    horizontalLayoutPanel->setSpacing(14);
    const QSizePolicy panel_policy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    pushButtonSelectAll = new QPushButton(frame);
    pushButtonSelectAll->setObjectName("pushButtonSelectAll");
    pushButtonSelectAll->setSizePolicy(panel_policy);
    pushButtonSelectAll->setAutoDefault(false);
    horizontalLayoutPanel->addWidget(pushButtonSelectAll);
    radioTreeMode = new QRadioButton(frame);
    radioTreeMode->setObjectName("radioTreeMode");
    radioTreeMode->setSizePolicy(panel_policy);
    horizontalLayoutPanel->addWidget(radioTreeMode);
    radioListMode = new QRadioButton(frame);
    radioListMode->setObjectName("radioListMode");
    radioListMode->setSizePolicy(panel_policy);
    radioListMode->setChecked(true);
    horizontalLayoutPanel->addWidget(radioListMode);
    labelLocked = new QLabel(frame);
    labelLocked->setObjectName("labelLocked");
    horizontalLayoutPanel->addWidget(labelLocked);
    horizontalLayoutPanel->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    horizontalLayout->addLayout(horizontalLayoutPanel);
    verticalLayout->addWidget(frame);

    treeWidget = new CoinControlTreeWidget(CoinControlDialog);
    treeWidget->setObjectName("treeWidget");
    treeWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    treeWidget->setSortingEnabled(false);
    treeWidget->setColumnCount(6);
    treeWidget->header()->setSortIndicatorShown(true);
    treeWidget->header()->setStretchLastSection(false);
    verticalLayout->addWidget(treeWidget);

    buttonBox = new QDialogButtonBox(CoinControlDialog);
    buttonBox->setObjectName("buttonBox");
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Ok);
    verticalLayout->addWidget(buttonBox);

    retranslateUi(CoinControlDialog);
    QMetaObject::connectSlotsByName(CoinControlDialog);
}

void Ui_CoinControlDialog::retranslateUi(QDialog* CoinControlDialog)
{
    CoinControlDialog->setWindowTitle(Tr("Coin Selection"));
    labelCoinControlQuantityText->setText(Tr("Quantity:"));
    labelCoinControlBytesText->setText(Tr("Bytes:"));
    labelCoinControlAmountText->setText(Tr("Amount:"));
    labelCoinControlLowOutputText->setText(Tr("Dust:"));
    labelCoinControlFeeText->setText(Tr("Fee:"));
    labelCoinControlAfterFeeText->setText(Tr("After Fee:"));
    labelCoinControlChangeText->setText(Tr("Change:"));
    pushButtonSelectAll->setText(Tr("(un)select all"));
    radioTreeMode->setText(Tr("Tree mode"));
    radioListMode->setText(Tr("List mode"));
    labelLocked->setText(Tr("(1 locked)"));
    QTreeWidgetItem* header = treeWidget->headerItem();
    header->setText(0, QString());
    header->setText(1, Tr("Amount"));
    header->setText(2, Tr("Received with label"));
    header->setText(3, Tr("Received with address"));
    header->setText(4, Tr("Date"));
    header->setText(5, Tr("Confirmations"));
    header->setToolTip(5, Tr("Confirmed"));
}
