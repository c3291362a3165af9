/*
 * Turns the outcome of either slot into a signal, a caught exception included, since Qt does not
 * support exceptions that leave a slot.
 */
#include <qt/initexecutor.h>

#include <util/system.h>
#include <util/threadnames.h>

#include <QDebug>

InitExecutor::InitExecutor(interfaces::Node& node) : QObject(), m_node(node)
{
    // Queued slots run in the thread the object belongs to. Only an object without a parent can be
    // moved, hence the bare QObject().
    this->moveToThread(&m_thread);
    m_thread.start();
}

InitExecutor::~InitExecutor()
{
    qDebug() << __func__ << ": Stopping thread";
    // quit() takes effect once a running slot has returned. Without wait(), m_thread could be
    // destroyed while still running, which Qt treats as fatal.
    m_thread.quit();
    m_thread.wait();
    qDebug() << __func__ << ": Stopped thread";
}

void InitExecutor::handleRunawayException(const std::exception* e)
{
    PrintExceptionContinue(e, "Runaway exception");
    Q_EMIT runawayException(QString::fromStdString(m_node.getWarnings().translated));
}

void InitExecutor::initialize()
{
    try {
        util::ThreadRename("qt-init");
        qDebug() << __func__ << ": Running initialization in thread";
        interfaces::BlockAndHeaderTipInfo tip_info{};
        const bool rv = m_node.appInitMain(&tip_info);
        Q_EMIT initializeResult(rv, tip_info);
    } catch (const std::exception& e) {
        handleRunawayException(&e);
    } catch (...) {
        handleRunawayException(nullptr);
    }
}

void InitExecutor::shutdown()
{
    try {
        qDebug() << __func__ << ": Running Shutdown in thread";
        m_node.appShutdown();
        qDebug() << __func__ << ": Shutdown finished";
        Q_EMIT shutdownResult();
    } catch (const std::exception& e) {
        handleRunawayException(&e);
    } catch (...) {
        handleRunawayException(nullptr);
    }
}
