#include <qt/transactiondescdialog.h>

#include <qt/guiutil/windows.h>
#include <qt/transactiontablemodel.h>

#include "ui_transactiondescdialog.h"

#include <QModelIndex>

TransactionDescDialog::TransactionDescDialog(const QModelIndex& idx, QWidget* parent)
    : QDialog(parent, GUIUtil::dialog_flags), ui(new Ui::TransactionDescDialog)
{
    ui->setupUi(this);
    setWindowTitle(tr("Details for %1").arg(idx.data(TransactionTableModel::TxHashRole).toString()));
    ui->detailText->setHtml(idx.data(TransactionTableModel::LongDescriptionRole).toString());
    GUIUtil::handleCloseWindowShortcut(this);
}

TransactionDescDialog::~TransactionDescDialog()
{
    delete ui;
}
