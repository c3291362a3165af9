#ifndef ZELNO_QT_GUIUTIL_WINDOWS_H
#define ZELNO_QT_GUIUTIL_WINDOWS_H

// Window placement tests, shortcuts, menus and small widget queries.

#include <QByteArray>
#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QString>

#include <Qt>

class QAbstractButton;
class QAction;
class QDialog;
class QKeySequence;
class QLabel;
class QMenu;
class QProgressDialog;
class QWidget;

namespace GUIUtil {

/** The program's dialogs: title bar, system menu and close button, no help button. */
constexpr auto dialog_flags = Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

/** DirectConnection on the GUI thread, BlockingQueuedConnection elsewhere: for
 *  invoking a GUI method from any thread and waiting for it without deadlocking
 *  when the caller already is the GUI thread. */
Qt::ConnectionType blockingGUIThreadConnection();

/** Whether the top-level window under the point (widget coordinates) is w. */
bool checkPoint(const QPoint& p, const QWidget* w);
/** True unless the corners and the centre of w are all its own on the screen. */
bool isObscured(QWidget* w);

/** Shows w (normal size when minimised), activates and raises it; null does nothing. */
void bringToFront(QWidget* w);
/** Ctrl+W closes w. */
void handleCloseWindowShortcut(QWidget* w);
/** The key sequence clicks the button (animated, within its window). */
void AddButtonShortcut(QAbstractButton* button, const QKeySequence& shortcut);
/** Pops the menu up at point, except on the "minimal" platform, which shows nothing. */
void PopupMenu(QMenu* menu, const QPoint& point, QAction* at_action = nullptr);
/** The main window's title without a wallet: "Zelno Core", then " - [<network>]"
 *  off the main network. Needs the chain selected. */
QString ProgramTitle();
/** Shows the dialog at once, titled (ProgramTitle() where it has no title) and
 *  wide enough for a window manager's frame to show the title whole. */
void PolishProgressDialog(QProgressDialog* dialog);

/** What the frame of the top-level window w adds around its inner rectangle on
 *  each side. While w has no frame yet (before the window manager has framed it,
 *  or on a platform without frames), the frame of the window it opens over where
 *  that has one, else a title bar of the style's height on top and nothing
 *  elsewhere; nothing at all for a frameless window. */
QMargins FrameMargins(const QWidget* w);

/** What a top-level window stores of its geometry (QWidget::saveGeometry) when
 *  it goes: the geometry it had when it last hid, while the window manager still
 *  framed it, if it is hidden then (letting go of a window placed by its frame
 *  may move it by the frame's size, which is not where the user saw it); its own
 *  geometry while it is shown or before it ever hid. */
class ShownGeometry
{
public:
    /** Call from w's hideEvent. */
    void Hidden(const QWidget& w);
    QByteArray ToStore(const QWidget& w) const;

private:
    QByteArray m_hidden;
};

/** Shrinks the top-level window w (never below its minimum size) and moves it
 *  so that its frame (FrameMargins) lies inside area; a window that fits stays
 *  where it is, and one without a position of its own (that Qt places, as a
 *  dialog over its parent) is only shrunk until Qt has placed it (while it is
 *  hidden and in its Show event, before Qt centres it). */
void FitToArea(QWidget* w, const QRect& area);
/** FitToArea with the available area of the screen w's centre is on (w's own
 *  screen when the centre is on none). */
void FitToScreen(QWidget* w);

/** Gives the top-level window w the size its content asks for (wrapped texts
 *  at their full height for the width), never less than it has, within area
 *  less its frame (FrameMargins); then FitToArea. */
void SizeToContent(QWidget* w, const QRect& area);
/** SizeToContent with the available area of w's screen, as FitToScreen. */
void SizeToContentOnScreen(QWidget* w);
/** Makes the dialog fit its screen whenever it is shown: SizeToContentOnScreen
 *  just before it is placed, and its content scrolls inside it where the screen
 *  is too small. The content is the dialog's layout, moved into a frameless
 *  scroll area that asks for the content's whole size; the layout's last item
 *  stays below that area when it holds buttons, so that they are always shown.
 *  Call once, after the form is set up. */
void FitDialog(QDialog* dialog);
/** For a shown dialog FitDialog was called for whose content changed (a longer
 *  line): sizes it to its content again as when it was shown, so that it grows
 *  within its screen rather than scrolls. Does nothing to a hidden dialog. */
void RefitDialog(QDialog* dialog);

/** Lets the label wrap its text at blanks without ever cutting a word (a txid
 *  or an address stays whole: the label is kept as wide as its longest word) and
 *  lets the user select and copy it. Call after each change of the text. */
void WrapLabel(QLabel* label);

/** The text with a break opportunity (a zero-width space) between every two
 *  characters: a label wraps a text without blanks (a URI) anywhere. */
QString BreakAnywhere(const QString& text);
/** Whatever copies a selection of the label's text (keys, its menu, the
 *  selection clipboard) puts it on the clipboard without the breaks that
 *  BreakAnywhere added. Call once per label. */
void CopyWithoutBreaks(QLabel* label);

/** Whether the label holds a pixmap that is not null. */
bool HasPixmap(const QLabel* label);
/** The label's pixmap as an image; empty when it holds none. */
QImage GetImage(const QLabel* label);

} // namespace GUIUtil

#endif // ZELNO_QT_GUIUTIL_WINDOWS_H
