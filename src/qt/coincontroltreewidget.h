#ifndef ZELNO_QT_COINCONTROLTREEWIDGET_H
#define ZELNO_QT_COINCONTROLTREEWIDGET_H

// The coin control dialog's tree. Space toggles the current row's tick (a
// partly ticked address row becomes ticked); Escape closes the dialog that is
// its parent as accepted. Both keys travel on to the dialog as well.

#include <QTreeWidget>

class QKeyEvent;

class CoinControlTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    explicit CoinControlTreeWidget(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

#endif // ZELNO_QT_COINCONTROLTREEWIDGET_H
