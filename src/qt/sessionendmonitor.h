#ifndef ZELNO_QT_SESSIONENDMONITOR_H
#define ZELNO_QT_SESSIONENDMONITOR_H

// The end of the desktop session (log-out, power-off) asks the node to shut down
// in order: the session manager's commit-data request raises the node's shutdown
// flag, and the application's 200 ms poll then ends the GUI as after "stop".
// SIGTERM and SIGINT raise the same flag (the node's signal handlers).

#include <QObject>
#include <QString>
#include <QWindow>

class QGuiApplication;
class QSessionManager;

class SessionEndMonitor : public QObject
{
    Q_OBJECT

public:
    /** Follows app's session manager; a child of app. */
    explicit SessionEndMonitor(QGuiApplication* app);

    /** Where the platform can keep the session open with a reason shown to the
     *  user while the node shuts down. This one cannot: it logs so, once. */
    static void registerShutdownBlockReason(const QString& reason, WId window);

public Q_SLOTS:
    void commitDataRequest(QSessionManager& manager);
};

#endif // ZELNO_QT_SESSIONENDMONITOR_H
