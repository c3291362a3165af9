#ifndef ZELNO_QT_PSBTOPERATIONSDIALOG_FORM_H
#define ZELNO_QT_PSBTOPERATIONSDIALOG_FORM_H

// The PSBT operations dialog's widgets: the status line, the description and
// the row of action buttons.

class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

class Ui_PSBTOperationsDialog
{
public:
    QVBoxLayout* verticalLayout{nullptr};
    QVBoxLayout* mainDialogLayout{nullptr};
    QLabel* statusBar{nullptr};
    QTextEdit* transactionDescription{nullptr};
    QHBoxLayout* buttonRowLayout{nullptr};
    QPushButton* signTransactionButton{nullptr};
    QPushButton* broadcastTransactionButton{nullptr};
    QPushButton* copyToClipboardButton{nullptr};
    QPushButton* saveButton{nullptr};
    QPushButton* closeButton{nullptr};

    void setupUi(QDialog* PSBTOperationsDialog);
    void retranslateUi(QDialog* PSBTOperationsDialog);
};

#endif // ZELNO_QT_PSBTOPERATIONSDIALOG_FORM_H
