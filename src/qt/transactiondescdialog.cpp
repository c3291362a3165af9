#include <qt/transactiondescdialog.h>

#include <qt/guiutil/windows.h>
#include <qt/transactiontablemodel.h>

#include "ui_transactiondescdialog.h"

#include <QLayout>
#include <QModelIndex>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>

TransactionDescDialog::TransactionDescDialog(const QModelIndex& idx, QWidget* parent)
    : QDialog(parent, GUIUtil::dialog_flags), ui(new Ui::TransactionDescDialog)
{
    ui->setupUi(this);
    setWindowTitle(tr("Details for %1").arg(idx.data(TransactionTableModel::TxHashRole).toString()));
    ui->detailText->setHtml(idx.data(TransactionTableModel::LongDescriptionRole).toString());
    fitToText();
    GUIUtil::handleCloseWindowShortcut(this);
}

void TransactionDescDialog::fitToText()
{
    // As wide as a common screen allows a reading width, as tall as the text;
    // FitToScreen caps both to the screen, where a longer text scrolls.
    constexpr int WIDTH = 720;
    QTextEdit* text = ui->detailText;
    const QMargins margins = layout()->contentsMargins();
    const int frame = 2 * text->frameWidth();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, text);
    // Measured on a copy laid out at the text's width: the view's own document
    // takes its page size from the view only once that is laid out.
    QTextDocument doc;
    doc.setDefaultFont(text->document()->defaultFont());
    doc.setDocumentMargin(text->document()->documentMargin());
    doc.setHtml(text->toHtml());
    doc.setTextWidth(WIDTH - margins.left() - margins.right() - frame - bar);
    const int height = margins.top() + static_cast<int>(std::ceil(doc.size().height())) + frame +
                       layout()->spacing() + ui->buttonBox->sizeHint().height() + margins.bottom();
    resize(WIDTH, height);
    GUIUtil::FitToScreen(this);
}

TransactionDescDialog::~TransactionDescDialog()
{
    delete ui;
}
