#include <qt/guiutil/windows.h>

#include <chainparams.h>
#include <qt/guiutil.h>
#include <qt/networkstyle.h>
#include <qt/packagename.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QHBoxLayout>
#include <QLayout>
#include <QMenu>
#include <QPixmap>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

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

QString ProgramTitle()
{
    const QString network = NetworkStyle::TitleAddText(Params().NetworkIDString());
    return network.isEmpty() ? QString(PACKAGE_NAME) : QString(PACKAGE_NAME) + " - " + network;
}

void PolishProgressDialog(QProgressDialog* dialog)
{
    dialog->setMinimumDuration(0);
    // Named as the main window is, and wide enough for the frame to show the
    // name whole beside its icon and buttons, each about a title bar wide; the
    // frame's font is not known here, the dialog's in bold is taken for it.
    if (dialog->windowTitle().isEmpty()) dialog->setWindowTitle(ProgramTitle());
    QFont bold = dialog->font();
    bold.setBold(true);
    const int bar = dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, dialog);
    const int title = TextWidth(QFontMetrics(bold), dialog->windowTitle()) + 5 * bar;
    if (dialog->minimumWidth() < title) dialog->setMinimumWidth(title);
}

QMargins FrameMargins(const QWidget* w)
{
    if (w->windowFlags() & Qt::FramelessWindowHint) return {};
    // Asked of the platform window: frameGeometry() of a window Qt has not set
    // up yet is a pixel short of its inner rectangle, a frame of -1.
    const QWindow* window = w->windowHandle();
    const QMargins frame = window ? window->frameMargins() : QMargins();
    if (!frame.isNull()) return frame;
    // Not framed yet: the window manager frames a dialog as it framed the window it opens over.
    if (const QWidget* parent = w->parentWidget()) {
        const QWindow* over = parent->window()->windowHandle();
        const QMargins parent_frame = over && !(parent->window()->windowFlags() & Qt::FramelessWindowHint) ? over->frameMargins() : QMargins();
        if (!parent_frame.isNull()) return parent_frame;
    }
    return {0, w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w), 0, 0};
}

void FitToArea(QWidget* w, const QRect& area)
{
    // The minimum size the layout sets is only known once it has run.
    if (QLayout* layout = w->layout()) layout->activate();
    const QRect inner = w->geometry();
    const QMargins decoration = FrameMargins(w);
    const QSize size = w->size().boundedTo(area.size().shrunkBy(decoration)).expandedTo(w->minimumSize());
    // A window without a place of its own (a dialog Qt centres on its parent) is only sized
    // until Qt has placed it; once placed, where Qt put it is its place. A dialog is centred in
    // its own Show event, after an event filter's (where it already counts as visible) and
    // before its platform window shows: a move before that keeps Qt from centring it.
    const QWindow* window = w->windowHandle();
    const bool placed_by_qt = window && window->isVisible();
    if (!w->testAttribute(Qt::WA_Moved) && !placed_by_qt) {
        if (size != w->size()) w->resize(size);
        return;
    }
    QRect placed(inner.topLeft() - QPoint(decoration.left(), decoration.top()), size.grownBy(decoration));
    if (placed.right() > area.right()) placed.moveRight(area.right());
    if (placed.bottom() > area.bottom()) placed.moveBottom(area.bottom());
    if (placed.left() < area.left()) placed.moveLeft(area.left());
    if (placed.top() < area.top()) placed.moveTop(area.top());
    // Placed by its inner rectangle, which means the same before and after the
    // window manager frames it (a move may mean either).
    const QRect target(placed.topLeft() + QPoint(decoration.left(), decoration.top()), size);
    if (target != inner) w->setGeometry(target);
}

namespace {

/** The screen w's frame centre is on, else w's own. */
QScreen* ScreenOf(QWidget* w)
{
    QScreen* screen = QGuiApplication::screenAt(w->frameGeometry().center());
    return screen ? screen : w->screen();
}

/** A frameless scroll area that asks for its content's whole size (a plain one
 *  caps its hint at a few dozen lines) and its height for a width. */
class ContentScrollArea : public QScrollArea
{
public:
    explicit ContentScrollArea(QWidget* parent) : QScrollArea(parent)
    {
        setObjectName("dialogContentArea");
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override
    {
        return widget() ? widget()->sizeHint().expandedTo(widget()->minimumSizeHint()) : QScrollArea::sizeHint();
    }
    bool hasHeightForWidth() const override { return widget() && widget()->hasHeightForWidth(); }
    int heightForWidth(int width) const override
    {
        return std::max(widget()->heightForWidth(width), widget()->minimumSizeHint().height());
    }
};

bool HoldsButtons(QLayoutItem* item)
{
    if (QWidget* w = item->widget()) return qobject_cast<QAbstractButton*>(w) || qobject_cast<QDialogButtonBox*>(w);
    if (QLayout* l = item->layout()) {
        for (int i = 0; i < l->count(); ++i) {
            if (HoldsButtons(l->itemAt(i))) return true;
        }
    }
    return false;
}

/** Sizes the dialog to its content on its screen each time it is shown, before
 *  the dialog places itself (over its parent, inside that screen). */
class FitOnShow : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == parent()) Fit();
        return false;
    }

    void Fit()
    {
        auto* dialog = static_cast<QWidget*>(parent());
        const KeepUnmoved keep(dialog);
        SizeToContentOnScreen(dialog);
        // The size asked for beforehand can fall a few pixels short of what the
        // laid-out content takes: once laid out, what still scrolls is added.
        QMetaObject::invokeMethod(this, [dialog] { GrowByScrolledContent(dialog); }, Qt::QueuedConnection);
    }

private:
    /** Where Qt placed a dialog is no place of its own (as Qt leaves it after
     *  centring it), so that it is centred again when it next shows. */
    class KeepUnmoved
    {
    public:
        explicit KeepUnmoved(QWidget* w) : m_w(w), m_moved(w->testAttribute(Qt::WA_Moved)) {}
        ~KeepUnmoved()
        {
            if (!m_moved) m_w->setAttribute(Qt::WA_Moved, false);
        }

    private:
        QWidget* m_w;
        bool m_moved;
    };

    /** Once Qt has placed the dialog: what still scrolls is added, about its centre, and the
     *  dialog is kept inside the screen with its frame (Qt keeps only its guess of a frame inside). */
    static void GrowByScrolledContent(QWidget* dialog)
    {
        auto* area = dialog->findChild<QScrollArea*>("dialogContentArea", Qt::FindDirectChildrenOnly);
        QScreen* screen = ScreenOf(dialog);
        if (!area || !screen || !dialog->isVisible()) return;
        const QRect available = screen->availableGeometry();
        const QSize grown = (dialog->size() + QSize(area->horizontalScrollBar()->maximum(), area->verticalScrollBar()->maximum()))
                                .boundedTo(available.size().shrunkBy(FrameMargins(dialog)))
                                .boundedTo(dialog->maximumSize())
                                .expandedTo(dialog->size());
        const KeepUnmoved keep(dialog);
        if (grown != dialog->size()) {
            QRect target(QPoint(), grown);
            target.moveCenter(dialog->geometry().center());
            dialog->setGeometry(target);
        }
        FitToArea(dialog, available);
    }
};

} // namespace

void ShownGeometry::Hidden(const QWidget& w) { m_hidden = w.saveGeometry(); }

QByteArray ShownGeometry::ToStore(const QWidget& w) const
{
    return w.isVisible() || m_hidden.isEmpty() ? w.saveGeometry() : m_hidden;
}

void FitToScreen(QWidget* w)
{
    if (QScreen* screen = ScreenOf(w)) FitToArea(w, screen->availableGeometry());
}

void SizeToContent(QWidget* w, const QRect& area)
{
    QLayout* layout = w->layout();
    if (layout) layout->activate();
    // The room inside the frame, as FitToArea leaves it.
    const QSize room = area.size().shrunkBy(FrameMargins(w));
    const QSize hint = w->sizeHint();
    const int width = std::min(std::max(w->width(), hint.width()), room.width());
    const int height = layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : hint.height();
    // Content cut short scrolls: its bar takes width beside it.
    const int bar = height > room.height() ? w->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, w) : 0;
    const QSize size =
        QSize(std::min(width + bar, room.width()), std::min(std::max(w->height(), height), room.height()))
            .expandedTo(w->minimumSize())
            .boundedTo(w->maximumSize());
    if (size != w->size()) w->resize(size);
    FitToArea(w, area);
}

void SizeToContentOnScreen(QWidget* w)
{
    if (QScreen* screen = ScreenOf(w)) SizeToContent(w, screen->availableGeometry());
}

void FitDialog(QDialog* dialog)
{
    QLayout* form = dialog->layout();
    if (!form) return;
    // The form's layout goes whole into the scrolled content, its buttons back out below it.
    auto* content = new QWidget;
    content->setObjectName("dialogContent");
    QLayoutItem* buttons = form->count() > 1 && HoldsButtons(form->itemAt(form->count() - 1))
                               ? form->takeAt(form->count() - 1)
                               : nullptr;
    const QMargins margins = form->contentsMargins();
    content->setLayout(form);
    auto* area = new ContentScrollArea(dialog);
    area->setWidget(content);
    auto* outer = new QVBoxLayout(dialog);
    outer->setObjectName("dialogLayout");
    outer->setContentsMargins(0, 0, 0, margins.bottom());
    outer->addWidget(area, 1);
    if (buttons) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(margins.left(), 0, margins.right(), 0);
        if (QWidget* w = buttons->widget()) {
            row->addWidget(w);
            delete buttons;
        } else {
            row->addLayout(buttons->layout());
        }
        outer->addLayout(row);
    }
    auto* fit = new FitOnShow(dialog);
    fit->setObjectName("fitOnShow");
    dialog->installEventFilter(fit);
}

void RefitDialog(QDialog* dialog)
{
    auto* fit = static_cast<FitOnShow*>(dialog->findChild<QObject*>("fitOnShow", Qt::FindDirectChildrenOnly));
    auto* area = dialog->findChild<QScrollArea*>("dialogContentArea", Qt::FindDirectChildrenOnly);
    if (!fit || !area || !dialog->isVisible()) return;
    // The dialog's layout keeps the area's last size hint; the content's own layout does not tell it of a change.
    if (QLayout* content = area->widget()->layout()) content->activate();
    area->updateGeometry();
    fit->Fit();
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

namespace {
constexpr QChar BREAK{0x200B};
} // namespace

QString BreakAnywhere(const QString& text)
{
    QString broken;
    broken.reserve(text.size() * 2);
    for (int i = 0; i < text.size(); ++i) {
        // Not inside a surrogate pair.
        if (i > 0 && !text.at(i).isLowSurrogate()) broken += BREAK;
        broken += text.at(i);
    }
    return broken;
}

void CopyWithoutBreaks(QLabel* label)
{
    QClipboard* clipboard = QApplication::clipboard();
    const auto clean = [label, clipboard](QClipboard::Mode mode) {
        const QString copied = clipboard->text(mode);
        if (!copied.contains(BREAK) || !label->hasSelectedText() ||
            QString(label->selectedText()).remove(BREAK) != QString(copied).remove(BREAK)) {
            return;
        }
        clipboard->setText(QString(copied).remove(BREAK), mode);
    };
    QObject::connect(clipboard, &QClipboard::dataChanged, label, [clean] { clean(QClipboard::Clipboard); });
    QObject::connect(clipboard, &QClipboard::selectionChanged, label, [clean] { clean(QClipboard::Selection); });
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
