/*
 * Sends a notification to the tray's balloon or, for critical ones without a usable tray, to a
 * message box, by a mode fixed at construction.
 */
#include <qt/notificator.h>

#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QWidget>

Notificator::Notificator(const QString& programName, QSystemTrayIcon* trayIcon, QWidget* parent)
    : QObject(parent), m_parent(parent), m_program_name(programName), m_tray_icon(trayIcon)
{
    // Both conditions are needed, as notifySystray calls through the icon. The icon is not owned
    // and has to outlive this object.
    if (trayIcon && QSystemTrayIcon::supportsMessages()) m_mode = QSystemTray;
}

void Notificator::notifySystray(Class cls, const QString& title, const QString& text, int millisTimeout)
{
    QSystemTrayIcon::MessageIcon sicon = QSystemTrayIcon::NoIcon;
    switch (cls) {
    case Information: sicon = QSystemTrayIcon::Information; break;
    case Warning: sicon = QSystemTrayIcon::Warning; break;
    case Critical: sicon = QSystemTrayIcon::Critical; break;
    }
    m_tray_icon->showMessage(title, text, sicon, millisTimeout);
}

// For a message box millisTimeout plays no part: the call returns when the user closes the box.
void Notificator::notify(Class cls, const QString& title, const QString& text, const QIcon& icon, int millisTimeout)
{
    Q_UNUSED(icon);
    switch (m_mode) {
    case QSystemTray:
        notifySystray(cls, title, text, millisTimeout);
        break;
    case None:
        // Without a tray only what must not be missed is shown.
        if (cls == Critical) QMessageBox::critical(m_parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
        break;
    }
}
