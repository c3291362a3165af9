/*
 * Gives the list a preferred width taken from its content and, whenever it is shown, makes that
 * width its minimum.
 */
#include <qt/transactionoverviewwidget.h>

#include <qt/transactiontablemodel.h>

#include <QShowEvent>
#include <QSizePolicy>

QSize TransactionOverviewWidget::sizeHint() const
{
    return {sizeHintForColumn(TransactionTableModel::ToAddress), QListView::sizeHint().height()};
}

void TransactionOverviewWidget::showEvent(QShowEvent* event)
{
    Q_UNUSED(event);
    QSizePolicy policy = sizePolicy();
    // Minimum makes the hinted width a lower bound: a layout may widen the list, not squeeze it.
    policy.setHorizontalPolicy(QSizePolicy::Minimum);
    setSizePolicy(policy);
}
