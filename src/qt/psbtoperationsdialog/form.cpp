/*
 * Builds the dialog's widgets and stores pointers to them for the dialog to use. setupUi() nests a
 * column of status line, description and button row in the dialog's own layout, names the parts
 * and calls retranslateUi() for the texts. It has to run before any of the pointers is read.
 */
#include <qt/psbtoperationsdialog/form.h>

#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// The context must equal the class name that tr() uses in the dialog, or these texts would be
// looked up apart from the dialog's other translations.
QString Tr(const char* text) { return QCoreApplication::translate("PSBTOperationsDialog", text); }

// Buttons appear in the row in the order of the calls. The dialog is their parent and so their
// owner; captions are left to retranslateUi().
QPushButton* Button(QDialog* dialog, QHBoxLayout* row, const char* name)
{
    auto* button = new QPushButton(dialog);
    button->setObjectName(name);
    row->addWidget(button);
    return button;
}

} // namespace

void Ui_PSBTOperationsDialog::setupUi(QDialog* PSBTOperationsDialog)
{
    if (PSBTOperationsDialog->objectName().isEmpty()) PSBTOperationsDialog->setObjectName("PSBTOperationsDialog");
    PSBTOperationsDialog->resize(585, 327);

    verticalLayout = new QVBoxLayout(PSBTOperationsDialog);
    verticalLayout->setObjectName("verticalLayout");
    verticalLayout->setSpacing(12);
    // Only the bottom margin is fixed; the other three keep the style's values.
    QMargins margins = verticalLayout->contentsMargins();
    margins.setBottom(12);
    verticalLayout->setContentsMargins(margins);

    mainDialogLayout = new QVBoxLayout;
    mainDialogLayout->setObjectName("mainDialogLayout");
    mainDialogLayout->setSpacing(5);
    margins = mainDialogLayout->contentsMargins();
    mainDialogLayout->setContentsMargins(margins.left(), 0, margins.right(), 0);

    statusBar = new QLabel(PSBTOperationsDialog);
    statusBar->setObjectName("statusBar");
    QFont bold = statusBar->font();
    // On QFont's weight scale 75 is bold, and the 50 used for the sign button is normal.
    bold.setWeight(75);
    statusBar->setFont(bold);
    statusBar->setAutoFillBackground(false);
    statusBar->setStyleSheet(QString());
    mainDialogLayout->addWidget(statusBar);

    transactionDescription = new QTextEdit(PSBTOperationsDialog);
    transactionDescription->setObjectName("transactionDescription");
    transactionDescription->setReadOnly(true);
    transactionDescription->setUndoRedoEnabled(false);
    mainDialogLayout->addWidget(transactionDescription);

    buttonRowLayout = new QHBoxLayout;
    buttonRowLayout->setObjectName("buttonRowLayout");
    buttonRowLayout->setSpacing(5);
    signTransactionButton = Button(PSBTOperationsDialog, buttonRowLayout, "signTransactionButton");
    signTransactionButton->setSizePolicy(QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed));
    QFont normal = signTransactionButton->font();
    normal.setWeight(50);
    signTransactionButton->setFont(normal);
    signTransactionButton->setAutoDefault(true);
    signTransactionButton->setFlat(false);
    signTransactionButton->setDefault(false);
    broadcastTransactionButton = Button(PSBTOperationsDialog, buttonRowLayout, "broadcastTransactionButton");
    // The stretching spacer keeps signing and broadcasting at the left and pushes the other three
    // buttons to the right.
    buttonRowLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    copyToClipboardButton = Button(PSBTOperationsDialog, buttonRowLayout, "copyToClipboardButton");
    saveButton = Button(PSBTOperationsDialog, buttonRowLayout, "saveButton");
    closeButton = Button(PSBTOperationsDialog, buttonRowLayout, "closeButton");
    mainDialogLayout->addLayout(buttonRowLayout);
    verticalLayout->addLayout(mainDialogLayout);

    // Needs all five buttons to exist, as it sets a text on each.
    retranslateUi(PSBTOperationsDialog);
    // Binds slots named in the on_object_signal pattern by the object names set above; the dialog
    // declares none of that form and connects its buttons itself.
    QMetaObject::connectSlotsByName(PSBTOperationsDialog);
}

void Ui_PSBTOperationsDialog::retranslateUi(QDialog* PSBTOperationsDialog)
{
    // Calling this again would bring the placeholder title back, since the dialog sets its real
    // one after setupUi().
    PSBTOperationsDialog->setWindowTitle(Tr("Dialog"));
    signTransactionButton->setText(Tr("Sign Tx"));
    broadcastTransactionButton->setText(Tr("Broadcast Tx"));
    copyToClipboardButton->setText(Tr("Copy to Clipboard"));
    saveButton->setText(Tr("Save\u2026"));
    closeButton->setText(Tr("Close"));
}
