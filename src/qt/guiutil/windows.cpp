#include <qt/guiutil/windows.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QProgressDialog>
#include <QShortcut>
#include <QThread>
#include <QWidget>

namespace GUIUtil {

Qt::ConnectionType blockingGUIThreadConnection()
{
    if (QThread::currentThread() != qApp->thread()) return Qt::BlockingQueuedConnection;
    return Qt::DirectConnection;
}

bool checkPoint(const QPoint& p, const QWidget* w)
{
    const QWidget* atW = QApplication::widgetAt(w->mapToGlobal(p));
    if (!atW) return false;
    return atW->window() == w;
}

bool isObscured(QWidget* w)
{
    return !(checkPoint(QPoint(0, 0), w) && checkPoint(QPoint(w->width() - 1, 0), w) &&
             checkPoint(QPoint(0, w->height() - 1), w) && checkPoint(QPoint(w->width() - 1, w->height() - 1), w) &&
             checkPoint(QPoint(w->width() / 2, w->height() / 2), w));
}

void bringToFront(QWidget* w)
{
    if (!w) return;
    if (w->isMinimized()) {
        w->showNormal();
    } else {
        w->show();
    }
    w->activateWindow();
    w->raise();
}

void handleCloseWindowShortcut(QWidget* w)
{
    QObject::connect(new QShortcut(QKeySequence(QObject::tr("Ctrl+W")), w), &QShortcut::activated, w, &QWidget::close);
}

void AddButtonShortcut(QAbstractButton* button, const QKeySequence& shortcut)
{
    QObject::connect(new QShortcut(shortcut, button), &QShortcut::activated, button, [button] { button->animateClick(100); });
}

void PopupMenu(QMenu* menu, const QPoint& point, QAction* at_action)
{
    // The "minimal" platform cannot show pop-ups.
    if (QGuiApplication::platformName() == "minimal") return;
    menu->popup(point, at_action);
}

void PolishProgressDialog(QProgressDialog* dialog) { dialog->setMinimumDuration(0); }

bool HasPixmap(const QLabel* label)
{
    return !label->pixmap(Qt::ReturnByValue).isNull();
}

QImage GetImage(const QLabel* label)
{
    if (!HasPixmap(label)) return QImage();
    return label->pixmap(Qt::ReturnByValue).toImage();
}

} // namespace GUIUtil
