// The main window's tray icon and window-state handling: show and hide, the
// first show, drag and drop of payment URIs, palette changes and the status-tip
// filter.

#include <qt/zelnogui.h>

#include <qt/guiutil/windows.h>
#include <qt/clientmodel.h>
#include <qt/networkstyle.h>
#include <qt/optionsmodel.h>
#include <qt/packagename.h>
#include <qt/platformstyle.h>
#include <qt/rpcconsole.h>
#include <qt/themedlabel.h>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QTimer>
#include <QUrl>
#include <QWindowStateChangeEvent>

#include <cassert>

// The caller has to check for a system tray beforehand. The icon is a child of the window and
// stays invisible until setClientModel applies the user's setting.
void ZelnoGUI::createTrayIcon()
{
    assert(QSystemTrayIcon::isSystemTrayAvailable());
    m_tray_icon = new QSystemTrayIcon(m_network_style->getTrayAndWindowIcon(), this);
    const QString toolTip = tr("%1 client").arg(PACKAGE_NAME) + " " + m_network_style->getTitleAddText();
    m_tray_icon->setToolTip(toolTip);
}

// Runs when the client model is attached. It must run once per icon: a second run would connect
// activated again, and one click would then toggle the window twice.
void ZelnoGUI::createTrayIconMenu()
{
    if (!m_tray_icon) return;
    m_tray_icon->setContextMenu(m_tray_menu.get());
    connect(m_tray_icon, &QSystemTrayIcon::activated, this, &ZelnoGUI::trayIconActivated);

    m_tray_menu->addAction(m_toggle_hide_action);
    m_tray_menu->addSeparator();
    // The same action objects serve the menu and the tray, so enabling or disabling one shows in
    // both places.
    if (m_enable_wallet) {
        m_tray_menu->addAction(m_send_coins_menu_action);
        m_tray_menu->addAction(m_receive_coins_menu_action);
        m_tray_menu->addSeparator();
        m_tray_menu->addAction(m_sign_message_action);
        m_tray_menu->addAction(m_verify_message_action);
        m_tray_menu->addSeparator();
    }
    m_tray_menu->addAction(m_options_action);
    m_tray_menu->addAction(m_open_rpc_console_action);
    m_tray_menu->addSeparator();
    m_tray_menu->addAction(m_quit_action);
}

void ZelnoGUI::trayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // A single click toggles; the context menu is the tray's own business.
    if (reason == QSystemTrayIcon::Trigger) showNormalIfMinimized(true);
}

// Does nothing until a client model is attached and again after it is detached, so a message box
// at start-up does not bring the window up.
void ZelnoGUI::showNormalIfMinimized(bool fToggleHidden)
{
    if (!m_client_model) return;
    // Hiding needs all four conditions. A window that is visible but covered by another is
    // therefore raised by a toggle, and only the next toggle hides it.
    if (!isHidden() && !isMinimized() && !GUIUtil::isObscured(this) && fToggleHidden) {
        hide();
    } else {
        GUIUtil::bringToFront(this);
    }
}

void ZelnoGUI::toggleHidden() { showNormalIfMinimized(true); }

void ZelnoGUI::showEvent(QShowEvent* event)
{
    m_open_rpc_console_action->setEnabled(true);
    m_about_action->setEnabled(true);
    m_options_action->setEnabled(true);
    // A stored or default geometry may not fit this screen (another size or scale).
    if (!event->spontaneous() && !isMaximized() && !isFullScreen()) GUIUtil::FitToScreen(this);
    QMainWindow::showEvent(event);
}

// Hands the window to m_shown_geometry before the base class handles the event.
void ZelnoGUI::hideEvent(QHideEvent* event)
{
    m_shown_geometry.Hidden(*this);
    QMainWindow::hideEvent(event);
}

void ZelnoGUI::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers a drop only if the drag was accepted on entry, so without this dropEvent would
    // not run for URLs.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ZelnoGUI::dropEvent(QDropEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        // Emits one signal per URL, in the order of the drop: three dropped links give three
        // signals.
        for (const QUrl& uri : event->mimeData()->urls()) Q_EMIT receivedURI(uri.toString());
    }
    event->acceptProposedAction();
}

bool ZelnoGUI::eventFilter(QObject* object, QEvent* event)
{
    // Hovering a menu must not hide the sync progress behind a status tip.
    if (event->type() == QEvent::StatusTip) {
        // Returning true consumes the event, so the status tip never reaches the status bar. With
        // label and bar both hidden, tips show as usual.
        if (m_progress_label->isVisible() || m_progress_bar->isVisible()) return true;
    }
    return QMainWindow::eventFilter(object, event);
}

void ZelnoGUI::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::PaletteChange) {
        // The tab icons are tinted with the palette's colours.
        m_overview_action->setIcon(m_platform_style->SingleColorIcon(QStringLiteral(":/icons/overview")));
        m_send_coins_action->setIcon(m_platform_style->SingleColorIcon(QStringLiteral(":/icons/send")));
        m_receive_coins_action->setIcon(
            m_platform_style->SingleColorIcon(QStringLiteral(":/icons/receiving_addresses")));
        m_history_action->setIcon(m_platform_style->SingleColorIcon(QStringLiteral(":/icons/history")));
    }
    // The base class handles the event before the minimise-to-tray part, which may then mark it as
    // ignored.
    QMainWindow::changeEvent(e);

    if (e->type() == QEvent::WindowStateChange) {
        // Null until a client model is attached; minimising then behaves as for an ordinary
        // window.
        OptionsModel* options = optionsModel();
        if (options && options->getMinimizeToTray()) {
            // Hidden and shown from the event loop, outside the state change itself.
            const auto* state = static_cast<QWindowStateChangeEvent*>(e);
            const bool was_minimized = state->oldState() & Qt::WindowMinimized;
            // Only a real change of the minimised state counts. Going from normal to maximised
            // leaves both values false and matches neither branch.
            if (!was_minimized && isMinimized()) {
                QTimer::singleShot(0, this, &ZelnoGUI::hide);
                e->ignore();
            } else if (was_minimized && !isMinimized()) {
                QTimer::singleShot(0, this, &ZelnoGUI::show);
                e->ignore();
            }
        }
    }
}

// There are three outcomes: a plain close while no options are available, a close that ends the
// program, or a minimise that keeps it running.
void ZelnoGUI::closeEvent(QCloseEvent* event)
{
    OptionsModel* options = optionsModel();
    if (!options) {
        QMainWindow::closeEvent(event);
        return;
    }
    if (!options->getMinimizeOnClose()) {
        // Closing ends the program; the close itself stays accepted.
        m_debug_window->close();
        QCoreApplication::quit();
        QMainWindow::closeEvent(event);
    } else {
        // This causes a window state change, so with minimise-to-tray on, changeEvent goes on to
        // hide the window.
        showMinimized();
        // An event left accepted would make Qt close the window after all.
        event->ignore();
    }
}
