#include <qt/guiutil/windows.h>

#include <qt/guiutil.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPixmap>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QThread>
#include <QWidget>

#include <algorithm>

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

void FitToArea(QWidget* w, const QRect& area)
{
    // The minimum size the layout sets is only known once it has run.
    if (QLayout* layout = w->layout()) layout->activate();
    const QRect inner = w->geometry();
    QRect frame = w->frameGeometry();
    if (frame == inner && !(w->windowFlags() & Qt::FramelessWindowHint)) {
        frame.setTop(inner.top() - w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w));
    }
    const QMargins decoration(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                              frame.bottom() - inner.bottom());
    const QSize size = w->size().boundedTo(area.size().shrunkBy(decoration)).expandedTo(w->minimumSize());
    // A window without a place of its own (a dialog Qt centres on its parent) is only sized.
    if (!w->testAttribute(Qt::WA_Moved)) {
        if (size != w->size()) w->resize(size);
        return;
    }
    QRect placed(frame.topLeft(), size.grownBy(decoration));
    if (placed.right() > area.right()) placed.moveRight(area.right());
    if (placed.bottom() > area.bottom()) placed.moveBottom(area.bottom());
    if (placed.left() < area.left()) placed.moveLeft(area.left());
    if (placed.top() < area.top()) placed.moveTop(area.top());
    // Placed by its inner rectangle, which means the same before and after the
    // window manager frames it (a move may mean either).
    const QRect target(placed.topLeft() + QPoint(decoration.left(), decoration.top()), size);
    if (target != inner) w->setGeometry(target);
}

void FitToScreen(QWidget* w)
{
    QScreen* screen = QGuiApplication::screenAt(w->frameGeometry().center());
    if (!screen) screen = w->screen();
    if (screen) FitToArea(w, screen->availableGeometry());
}

void WrapLabel(QLabel* label)
{
    label->setWordWrap(true);
    label->setTextInteractionFlags(label->textInteractionFlags() | Qt::TextSelectableByMouse);
    const QFontMetrics fm(label->font());
    int widest = 0;
    for (const QString& word : label->text().split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)) {
        widest = std::max(widest, TextWidth(fm, word));
    }
    const QMargins m = label->contentsMargins();
    // A pixel of slack: text widths round, the layout's do not.
    label->setMinimumWidth(widest + 2 * label->margin() + m.left() + m.right() + 2 * label->frameWidth() + 1);
}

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
