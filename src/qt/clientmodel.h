#ifndef ZELNO_QT_CLIENTMODEL_H
#define ZELNO_QT_CLIENTMODEL_H

// The GUI's picture of the running node. Heights, header time and tip hash are
// cached so views never take the chain lock on a repaint; memory pool and traffic
// totals are polled every 250 ms on a thread of the model's own; the node's
// notifications become signals on the GUI thread, block tips throttled while the
// node catches up. Built on the GUI thread after the node has started, destroyed
// before it shuts down.

#include <qt/modellink.h>
#include <uint256.h>

#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class BanTableModel;
class OptionsModel;
class PeerTableModel;
class PeerTableSortProxy;
class QThread;

// The node's enumeration (its header's name would look like a form to the
// build's form compiler).
enum class SynchronizationState;

namespace interfaces {
class Handler;
class Node;
struct BlockTip;
} // namespace interfaces

Q_DECLARE_METATYPE(SynchronizationState)

enum class BlockSource {
    None = 0,
    Reindex = 1,
    Disk = 2,
    Network = 3,
};

enum NumConnections : unsigned int {
    CONN_NONE = 0,
    CONN_IN = 1U << 0,
    CONN_OUT = 1U << 1,
    CONN_ALL = CONN_IN | CONN_OUT,
};

/** Which tip notifications reach the GUI: block tips at most once per 250 ms
 *  while reindexing or in initial download, header tips only while reindexing;
 *  each kind keeps its own time of the last one let through, and one let through
 *  without throttling resets that time to 0. */
class TipNotificationThrottle
{
public:
    using Clock = int64_t (*)();
    /** clock gives milliseconds; it is read only for a throttled notification. */
    explicit TipNotificationThrottle(Clock clock);

    /** Whether this notification is to be signalled; records it when it is. */
    bool Pass(SynchronizationState state, bool header);

    /** The process's throttle, on the wall clock: shared by every ClientModel. */
    static TipNotificationThrottle& Process();

private:
    Clock m_clock;
    std::atomic<int64_t> m_last_block{0};
    std::atomic<int64_t> m_last_header{0};
};

class ClientModel : public QObject
{
    Q_OBJECT

public:
    /** node and options_model (may be null) outlive the model. */
    explicit ClientModel(interfaces::Node& node, OptionsModel* options_model, QObject* parent = nullptr);
    ~ClientModel() override;

    interfaces::Node& node() const { return m_node; }
    OptionsModel* getOptionsModel() const { return m_options_model; }
    PeerTableModel* getPeerTableModel() const { return m_peer_table_model; }
    PeerTableSortProxy* peerTableSortProxy() const { return m_peer_table_sort_proxy; }
    BanTableModel* getBanTableModel() const { return m_ban_table_model; }

    /** Connections in the directions of flags (NumConnections); other bits ask for none. */
    int getNumConnections(unsigned int flags = CONN_ALL) const;
    /** The best header's height and time, -1 while the node has none. Any thread. */
    int getHeaderTipHeight() const;
    int64_t getHeaderTipTime() const;
    /** The active chain's height. Any thread. */
    int getNumBlocks() const;
    /** The active tip's hash. Any thread. */
    uint256 getBestBlockHash();
    BlockSource getBlockSource() const;
    QString getStatusBarWarnings() const;

    QString formatFullVersion() const;
    QString formatSubVersion() const;
    bool isReleaseVersion() const;
    QString formatClientStartupTime() const;
    QString dataDir() const;
    QString blocksDir() const;

    /** True, with the IPv4 proxy's "address:port" in ip_port, only when both an
     *  IPv4 and an IPv6 proxy are set; ip_port is left alone otherwise. */
    bool getProxyInfo(std::string& ip_port) const;

Q_SIGNALS:
    void numConnectionsChanged(int count);
    void numBlocksChanged(int count, const QDateTime& blockDate, double nVerificationProgress, bool header,
                          SynchronizationState sync_state);
    void mempoolSizeChanged(long count, size_t mempoolSizeInBytes);
    void networkActiveChanged(bool networkActive);
    void alertsChanged(const QString& warnings);
    void bytesChanged(quint64 totalBytesIn, quint64 totalBytesOut);
    void message(const QString& title, const QString& message, unsigned int style);
    void showProgress(const QString& title, int nProgress);

public Q_SLOTS:
    void updateNumConnections(int numConnections);
    void updateNetworkActive(bool networkActive);
    void updateAlert();
    void updateBanlist();

private:
    void subscribeToCoreSignals();
    void unsubscribeFromCoreSignals();
    /** A tip notification's stores into the caches, made whether or not it is signalled. */
    void cacheTip(const interfaces::BlockTip& tip, bool header);

    mutable std::atomic<int> m_cached_header_height{-1};
    mutable std::atomic<int64_t> m_cached_header_time{-1};
    mutable std::atomic<int> m_cached_block_height{-1};
    std::mutex m_tip_mutex;
    uint256 m_cached_tip_hash;

    interfaces::Node& m_node;

    /** What the node's callbacks reach the model through: cut when the model goes. */
    std::shared_ptr<ModelLink<ClientModel>> m_link;
    std::unique_ptr<interfaces::Handler> m_handler_show_progress;
    std::unique_ptr<interfaces::Handler> m_handler_notify_num_connections_changed;
    std::unique_ptr<interfaces::Handler> m_handler_notify_network_active_changed;
    std::unique_ptr<interfaces::Handler> m_handler_notify_alert_changed;
    std::unique_ptr<interfaces::Handler> m_handler_banned_list_changed;
    std::unique_ptr<interfaces::Handler> m_handler_notify_block_tip;
    std::unique_ptr<interfaces::Handler> m_handler_notify_header_tip;

    OptionsModel* const m_options_model;
    PeerTableModel* m_peer_table_model{nullptr};
    PeerTableSortProxy* m_peer_table_sort_proxy{nullptr};
    BanTableModel* m_ban_table_model{nullptr};
    QThread* m_thread{nullptr};
};

#endif // ZELNO_QT_CLIENTMODEL_H
