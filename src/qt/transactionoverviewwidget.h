#ifndef ZELNO_QT_TRANSACTIONOVERVIEWWIDGET_H
#define ZELNO_QT_TRANSACTIONOVERVIEWWIDGET_H

// The overview page's list of recent transactions: as wide as its widest painted
// row, as high as a plain list view.

#include <QListView>
#include <QSize>

class QShowEvent;
class QWidget;

class TransactionOverviewWidget : public QListView
{
    Q_OBJECT

public:
    explicit TransactionOverviewWidget(QWidget* parent = nullptr) : QListView(parent) {}

    /** The widest delegate size hint of the address column, and the list view's height. */
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
};

#endif // ZELNO_QT_TRANSACTIONOVERVIEWWIDGET_H
