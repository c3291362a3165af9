#ifndef ZELNO_QT_INITEXECUTOR_H
#define ZELNO_QT_INITEXECUTOR_H

// Runs the node's main initialisation and its shutdown on a thread of their own,
// "qt-init", so that the GUI thread keeps its event loop turning meanwhile. The
// application talks to it only through queued signals.

#include <interfaces/node.h>

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QThread>

#include <exception>

Q_DECLARE_METATYPE(interfaces::BlockAndHeaderTipInfo)

class InitExecutor : public QObject
{
    Q_OBJECT

public:
    /** Moves itself to its own thread and starts it. */
    explicit InitExecutor(interfaces::Node& node);
    /** Ends the thread's event loop and waits for it. */
    ~InitExecutor() override;

public Q_SLOTS:
    void initialize();
    void shutdown();

Q_SIGNALS:
    void initializeResult(bool success, interfaces::BlockAndHeaderTipInfo tip_info);
    void shutdownResult();
    void runawayException(const QString& message);

private:
    /** Logs the exception (null: not a standard one) and reports the node's warnings. */
    void handleRunawayException(const std::exception* e);

    interfaces::Node& m_node;
    QThread m_thread;
};

#endif // ZELNO_QT_INITEXECUTOR_H
