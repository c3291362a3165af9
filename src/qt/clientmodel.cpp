/*
 * Feeds the GUI from a running node along two paths. Callbacks registered in
 * subscribeToCoreSignals run on the thread the node notifies from; they store tips in the caches
 * right there and post the rest to the GUI thread as queued calls made by name. A timer on a
 * worker thread polls the memory pool and traffic totals. The height, time and hash getters answer
 * from the caches and ask the node only while a cache is still empty. Teardown cuts off the
 * callbacks first, then stops the worker thread.
 */
#include <qt/clientmodel.h>

#include <qt/bantablemodel.h>
#include <qt/guiutil/paths.h>
#include <qt/peertablemodel.h>
#include <qt/peertablesortproxy.h>

#include <clientversion.h>
#include <interfaces/handler.h>
#include <interfaces/node.h>
#include <net.h>
#include <netbase.h>
#include <util/args.h>
#include <util/system.h>
#include <util/threadnames.h>
#include <util/time.h>

#include <QDebug>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <cassert>

namespace {
constexpr int POLL_INTERVAL_MS = 250;
constexpr int64_t THROTTLE_MS = 250;
} // namespace

TipNotificationThrottle::TipNotificationThrottle(Clock clock) : m_clock(clock) {}

bool TipNotificationThrottle::Pass(SynchronizationState state, bool header)
{
    // A block tip goes unthrottled only in POST_INIT, a header tip in every state but
    // INIT_REINDEX.
    const bool throttled = !((state == SynchronizationState::POST_INIT || header) &&
                             state != SynchronizationState::INIT_REINDEX);
    std::atomic<int64_t>& last = header ? m_last_header : m_last_block;
    int64_t now = 0;
    if (throttled) {
        now = m_clock();
        // With the last one let through at 1000, a call at 1249 is refused (1249 <= 1249) and one
        // at 1250 passes. A refusal leaves the stored time alone, so a steady stream still gets
        // one through per interval.
        if (now <= last.load() + THROTTLE_MS - 1) return false;
    }
    // For an unthrottled notification now is still 0, so the next throttled one of its kind passes
    // at once on a wall clock.
    last = now;
    return true;
}

TipNotificationThrottle& TipNotificationThrottle::Process()
{
    // Built on first use; C++ guarantees a single initialization even if several threads arrive
    // together.
    static TipNotificationThrottle throttle(GetTimeMillis);
    return throttle;
}

ClientModel::ClientModel(interfaces::Node& node, OptionsModel* options_model, QObject* parent)
    : QObject(parent), m_node(node), m_link(std::make_shared<ModelLink<ClientModel>>(*this)),
      m_options_model(options_model)
{
    // The queued signals carry these; registering again is harmless.
    qRegisterMetaType<SynchronizationState>("SynchronizationState");
    qRegisterMetaType<size_t>("size_t");

    m_thread = new QThread(this);
    m_cached_header_height = -1;
    m_cached_header_time = -1;

    // The table models are children of this object, so ~QObject deletes them after the destructor
    // body has stopped the callbacks and the thread.
    m_peer_table_model = new PeerTableModel(m_node, this);
    m_peer_table_sort_proxy = new PeerTableSortProxy(this);
    m_peer_table_sort_proxy->setSourceModel(m_peer_table_model);
    m_ban_table_model = new BanTableModel(m_node, this);

    // Has no parent because Qt refuses to move an object with a parent to another thread; the
    // connection to finished deletes it instead.
    auto* timer = new QTimer;
    timer->setInterval(POLL_INTERVAL_MS);
    // Slow node calls must not stall the event loop: the poll runs on its own thread.
    connect(timer, &QTimer::timeout, [this] {
        // Emitted on the worker thread, so receivers living on the GUI thread get these through
        // their event queue under Qt's default connection type.
        Q_EMIT mempoolSizeChanged(static_cast<long>(m_node.getMempoolSize()), m_node.getMempoolDynamicUsage());
        Q_EMIT bytesChanged(static_cast<quint64>(m_node.getTotalBytesRecv()),
                            static_cast<quint64>(m_node.getTotalBytesSent()));
    });
    connect(m_thread, &QThread::finished, timer, &QObject::deleteLater);
    // A QTimer must be started from the thread it lives in. The started signal is emitted on the
    // new thread and this lambda has no receiver object, so it runs there.
    connect(m_thread, &QThread::started, [timer] { timer->start(); });
    timer->moveToThread(m_thread);
    m_thread->start(QThread::InheritPriority);
    // With the timer as context the lambda runs on the worker thread, so the name goes to that
    // thread and not to the GUI's.
    QTimer::singleShot(0, timer, [] { util::ThreadRename("qt-clientmodl"); });

    // Comes last because a notification may arrive on another thread at once, and cacheTip then
    // runs on this object directly.
    subscribeToCoreSignals();
}

ClientModel::~ClientModel()
{
    // Callbacks go first, so none posts to a model being torn down. The wait is needed because the
    // poll uses this object, and because the QThread is a child that must have finished before
    // ~QObject deletes it.
    unsubscribeFromCoreSignals();
    m_thread->quit();
    m_thread->wait();
}

int ClientModel::getNumConnections(unsigned int flags) const
{
    // The whole value is compared, not single bits: 3 means both directions, while 0 or 5 leaves
    // None.
    ConnectionDirection direction = ConnectionDirection::None;
    if (flags == CONN_IN) {
        direction = ConnectionDirection::In;
    } else if (flags == CONN_OUT) {
        direction = ConnectionDirection::Out;
    } else if (flags == CONN_ALL) {
        direction = ConnectionDirection::Both;
    }
    return static_cast<int>(m_node.getNodeCount(direction));
}

int ClientModel::getHeaderTipHeight() const
{
    // One node call yields height and time, so both caches are filled whichever getter comes
    // first. If the node has no header yet, -1 stays and the next call asks again.
    if (m_cached_header_height == -1) {
        int height;
        int64_t block_time;
        if (m_node.getHeaderTip(height, block_time)) {
            m_cached_header_height = height;
            m_cached_header_time = block_time;
        }
    }
    return m_cached_header_height;
}

int64_t ClientModel::getHeaderTipTime() const
{
    if (m_cached_header_time == -1) {
        int height;
        int64_t block_time;
        if (m_node.getHeaderTip(height, block_time)) {
            m_cached_header_height = height;
            m_cached_header_time = block_time;
        }
    }
    return m_cached_header_time;
}

int ClientModel::getNumBlocks() const
{
    if (m_cached_block_height == -1) m_cached_block_height = m_node.getNumBlocks();
    return m_cached_block_height;
}

uint256 ClientModel::getBestBlockHash()
{
    // The hash is too wide for a plain atomic like the heights, so it is copied under the mutex. A
    // null hash means that no tip has been cached yet.
    uint256 tip;
    {
        std::lock_guard<std::mutex> lock(m_tip_mutex);
        tip = m_cached_tip_hash;
    }
    if (!tip.IsNull()) return tip;
    // The node takes its chain lock inside: never call it holding ours.
    const uint256 answer = m_node.getBestBlockHash();
    std::lock_guard<std::mutex> lock(m_tip_mutex);
    // A tip notified meanwhile is newer than the node's answer.
    if (m_cached_tip_hash.IsNull()) m_cached_tip_hash = answer;
    return m_cached_tip_hash;
}

BlockSource ClientModel::getBlockSource() const
{
    // The order sets the priority: a node that is reindexing with eight peers connected reports
    // Reindex, not Network.
    if (m_node.getReindex()) return BlockSource::Reindex;
    if (m_node.getImporting()) return BlockSource::Disk;
    if (getNumConnections(CONN_ALL) > 0) return BlockSource::Network;
    return BlockSource::None;
}

QString ClientModel::getStatusBarWarnings() const
{
    return QString::fromStdString(m_node.getWarnings().translated);
}

QString ClientModel::formatFullVersion() const { return QString::fromStdString(FormatFullVersion()); }

QString ClientModel::formatSubVersion() const { return QString::fromStdString(strSubVersion); }

bool ClientModel::isReleaseVersion() const { return true; }

QString ClientModel::formatClientStartupTime() const
{
    return QDateTime::fromSecsSinceEpoch(GetStartupTime()).toString(Qt::TextDate);
}

QString ClientModel::dataDir() const { return GUIUtil::boostPathToQString(gArgs.GetDataDir(true)); }

QString ClientModel::blocksDir() const { return GUIUtil::boostPathToQString(gArgs.GetBlocksDirPath()); }

bool ClientModel::getProxyInfo(std::string& ip_port) const
{
    proxyType ipv4, ipv6;
    // The IPv6 proxy is looked up only as a condition; its address is not reported.
    if (m_node.getProxy(NET_IPV4, ipv4) && m_node.getProxy(NET_IPV6, ipv6)) {
        ip_port = ipv4.m_address.ToStringIPPort();
        return true;
    }
    return false;
}

void ClientModel::cacheTip(const interfaces::BlockTip& tip, bool header)
{
    // Runs on the notifying thread, hence the atomics and the mutex that the getters share.
    if (header) {
        m_cached_header_height = tip.block_height;
        m_cached_header_time = tip.block_time;
    } else {
        m_cached_block_height = tip.block_height;
        std::lock_guard<std::mutex> lock(m_tip_mutex);
        m_cached_tip_hash = tip.block_hash;
    }
}

void ClientModel::updateNumConnections(int numConnections) { Q_EMIT numConnectionsChanged(numConnections); }

void ClientModel::updateNetworkActive(bool networkActive) { Q_EMIT networkActiveChanged(networkActive); }

// The notification carries no text; the warnings are read from the node when this slot runs.
void ClientModel::updateAlert() { Q_EMIT alertsChanged(getStatusBarWarnings()); }

void ClientModel::updateBanlist() { m_ban_table_model->refresh(); }

namespace {

// invokeMethod finds its target by name at run time and returns false when the name or the
// argument types do not match, so renaming a slot or signal without its string here stops at this
// assert instead of losing updates.
void Invoke(bool invoked) { assert(invoked && "invoked"); }

} // namespace

void ClientModel::subscribeToCoreSignals()
{
    // Each callback holds its own reference to the link, which therefore outlives the model for as
    // long as a callback can still run.
    const std::shared_ptr<ModelLink<ClientModel>> link = m_link;
    m_handler_show_progress = m_node.handleShowProgress([link](const std::string& title, int progress, bool) {
        link->Call([&](ClientModel& model) {
            Invoke(QMetaObject::invokeMethod(&model, "showProgress", Qt::QueuedConnection,
                                             Q_ARG(QString, QString::fromStdString(title)), Q_ARG(int, progress)));
        });
    });
    m_handler_notify_num_connections_changed = m_node.handleNotifyNumConnectionsChanged([link](int count) {
        link->Call([&](ClientModel& model) {
            Invoke(QMetaObject::invokeMethod(&model, "updateNumConnections", Qt::QueuedConnection, Q_ARG(int, count)));
        });
    });
    m_handler_notify_network_active_changed = m_node.handleNotifyNetworkActiveChanged([link](bool active) {
        link->Call([&](ClientModel& model) {
            Invoke(QMetaObject::invokeMethod(&model, "updateNetworkActive", Qt::QueuedConnection, Q_ARG(bool, active)));
        });
    });
    m_handler_notify_alert_changed = m_node.handleNotifyAlertChanged([link] {
        qDebug() << "NotifyAlertChanged";
        link->Call([&](ClientModel& model) {
            Invoke(QMetaObject::invokeMethod(&model, "updateAlert", Qt::QueuedConnection));
        });
    });
    m_handler_banned_list_changed = m_node.handleBannedListChanged([link] {
        qDebug() << QString("%1: Requesting update for peer banlist").arg("BannedListChanged");
        link->Call([&](ClientModel& model) {
            Invoke(QMetaObject::invokeMethod(&model, "updateBanlist", Qt::QueuedConnection));
        });
    });
    // Builds the callback for either kind of tip, so both share one path and differ only in the
    // header flag.
    const auto tip_changed = [link](bool header) {
        return [link, header](SynchronizationState state, interfaces::BlockTip tip, double progress) {
            link->Call([&](ClientModel& model) {
                // Cached before the throttle decides, so the getters stay current even when the
                // signal is dropped.
                model.cacheTip(tip, header);
                if (!TipNotificationThrottle::Process().Pass(state, header)) return;
                Invoke(QMetaObject::invokeMethod(
                    &model, "numBlocksChanged", Qt::QueuedConnection, Q_ARG(int, tip.block_height),
                    Q_ARG(QDateTime, QDateTime::fromSecsSinceEpoch(static_cast<uint32_t>(tip.block_time))),
                    Q_ARG(double, progress), Q_ARG(bool, header), Q_ARG(SynchronizationState, state)));
            });
        };
    };
    m_handler_notify_block_tip = m_node.handleNotifyBlockTip(tip_changed(false));
    m_handler_notify_header_tip = m_node.handleNotifyHeaderTip(tip_changed(true));
}

void ClientModel::unsubscribeFromCoreSignals()
{
    m_handler_show_progress->disconnect();
    m_handler_notify_num_connections_changed->disconnect();
    m_handler_notify_network_active_changed->disconnect();
    m_handler_notify_alert_changed->disconnect();
    m_handler_banned_list_changed->disconnect();
    m_handler_notify_block_tip->disconnect();
    m_handler_notify_header_tip->disconnect();
    // A callback that started before the disconnects may still run.
    m_link->Cut();
}
