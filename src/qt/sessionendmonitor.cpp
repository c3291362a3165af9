#include <qt/sessionendmonitor.h>

#include <shutdown.h>

#include <QDebug>
#include <QGuiApplication>
#include <QSessionManager>

#include <atomic>

SessionEndMonitor::SessionEndMonitor(QGuiApplication* app) : QObject(app)
{
    connect(app, &QGuiApplication::commitDataRequest, this, &SessionEndMonitor::commitDataRequest,
            Qt::DirectConnection);
}

void SessionEndMonitor::commitDataRequest(QSessionManager& manager)
{
    Q_UNUSED(manager);
    StartShutdown();
}

void SessionEndMonitor::registerShutdownBlockReason(const QString& reason, WId window)
{
    Q_UNUSED(reason);
    Q_UNUSED(window);
    static std::atomic<bool> logged{false};
    if (logged.exchange(true)) return;
    qInfo() << "registerShutdownBlockReason: this platform has no shutdown block reason";
}
