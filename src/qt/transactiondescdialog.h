#ifndef ZELNO_QT_TRANSACTIONDESCDIALOG_H
#define ZELNO_QT_TRANSACTIONDESCDIALOG_H

// The details of one transaction in a read-only text view, taken once from the
// row's long description when the dialog is made; it opens as large as the text
// needs, within the screen. Several can be open at once.

#include <QDialog>

class QModelIndex;

namespace Ui {
class TransactionDescDialog;
}

class TransactionDescDialog : public QDialog
{
    Q_OBJECT

public:
    /** idx is a row of the transaction table model (or a proxy over it). */
    explicit TransactionDescDialog(const QModelIndex& idx, QWidget* parent = nullptr);
    ~TransactionDescDialog() override;

private:
    /** Sizes the dialog to show the whole text where the screen allows it. */
    void fitToText();

    Ui::TransactionDescDialog* ui;
};

#endif // ZELNO_QT_TRANSACTIONDESCDIALOG_H
