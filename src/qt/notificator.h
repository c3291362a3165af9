#ifndef ZELNO_QT_NOTIFICATOR_H
#define ZELNO_QT_NOTIFICATOR_H

// Passing notifications to the user: the system tray's balloon where there is a
// tray that shows messages; without one only critical notifications are shown,
// as a message box.

#include <QIcon>
#include <QObject>
#include <QString>

class QSystemTrayIcon;
class QWidget;

class Notificator : public QObject
{
    Q_OBJECT

public:
    /** trayIcon may be null; parent is the message boxes' parent. */
    Notificator(const QString& programName, QSystemTrayIcon* trayIcon, QWidget* parent);

    enum Class {
        Information,
        Warning,
        Critical,
    };

    enum Mode {
        None = 0,
        QSystemTray = 2,
    };

    Mode mode() const { return m_mode; }

public Q_SLOTS:
    /** Shows the notification as the mode allows; icon is not used. */
    void notify(Class cls, const QString& title, const QString& text, const QIcon& icon = QIcon(),
                int millisTimeout = 10000);

private:
    void notifySystray(Class cls, const QString& title, const QString& text, int millisTimeout);

    QWidget* m_parent;
    QString m_program_name;
    Mode m_mode{None};
    QSystemTrayIcon* m_tray_icon;
};

#endif // ZELNO_QT_NOTIFICATOR_H
