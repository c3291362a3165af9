#ifndef ZELNO_QT_RPCCONSOLE_H
#define ZELNO_QT_RPCCONSOLE_H

// The node window: information, console, network traffic and peers tabs over the
// node interface and, once the node runs, the node status model. A separate
// window when the GUI shows wallets, the main window's centre otherwise. Lives
// on the GUI thread; console commands run one at a time on "qt-rpcconsole".

#include <qt/guiutil/windows.h>

#include <QByteArray>
#include <QCompleter>
#include <QKeySequence>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

class ClientModel;
class PlatformStyle;
class QDateTime;
class QMenu;
class QSettings;
class RPCTimerInterface;
class WalletModel;
class Ui_RPCConsole;

namespace interfaces {
class Node;
}

/** The "/wallet/<name>" request path of a wallet: the name's UTF-8 bytes with
 *  every byte but letters, digits, "-", ".", "_" and "~" as "%XX". */
std::string WalletRequestPath(const QString& wallet_name);

class RPCConsole : public QWidget
{
    Q_OBJECT

public:
    explicit RPCConsole(interfaces::Node& node, const PlatformStyle* platformStyle, QWidget* parent);
    ~RPCConsole() override;

    /** Reads one console line. Plain ("getblockhash 0") and bracketed
     *  ("getblock(getblockhash(0),1)[tx][0]") forms; each command runs when its
     *  level closes and its result becomes an argument of the enclosing one.
     *  With execute false nothing runs (node may be null) and inner results read
     *  "null". filtered (when given) gets the line with the arguments of
     *  sensitive commands replaced by "(…)". False when the line ends inside
     *  quotes or a result query; throws std::runtime_error "Invalid Syntax" /
     *  "Invalid result query", and passes on conversion and command errors. */
    static bool RPCParseCommandLine(interfaces::Node* node, std::string& result, const std::string& command,
                                    bool execute, std::string* filtered = nullptr,
                                    const WalletModel* wallet_model = nullptr);
    /** The console's font size in points as stored under "consoleFontSize":
     *  what the font buttons can reach (4 to 40), else fallback brought into that
     *  range. */
    static int StoredFontSize(const QSettings& settings, int fallback);
    /** Attaches the node status model (null before shutdown: stops the executor). */
    void setClientModel(ClientModel* model = nullptr, int bestblock_height = 0, int64_t bestblock_date = 0,
                        double verification_progress = 0.0);
    void addWallet(WalletModel* walletModel);
    void removeWallet(WalletModel* walletModel);

    /** The category of an output block (an int on the signals). */
    enum MessageCategory { CommandRequest = 2, CommandReply = 3, CommandError = 4 };

    /** The tabs; each value is the tab's index. */
    enum class TabTypes { Information = 0, Console = 1, NetworkTraffic = 2, Peers = 3 };

    QString tabTitle(TabTypes tab_type) const;
    QKeySequence tabShortcut(TabTypes tab_type) const;

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
    void keyPressEvent(QKeyEvent*) override;
    void changeEvent(QEvent* e) override;

private Q_SLOTS:
    void on_lineEdit_returnPressed();
    void on_tabWidget_currentChanged(int index);
    void on_openDebugLogfileButton_clicked();
    void on_sldGraphRange_valueChanged(int value);
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showPeersTableContextMenu(const QPoint& point);
    void showBanTableContextMenu(const QPoint& point);
    void showOrHideBanTableIfRequired();
    void clearSelectedNode();
    void updateDetailWidget();

public Q_SLOTS:
    void clear(bool keep_prompt = false);
    void fontBigger();
    void fontSmaller();
    void setFontSize(int newSize);
    /** One block of output; text is escaped unless html. */
    void message(int category, const QString& msg, bool html = false);
    void setNumConnections(int count);
    void setNetworkActive(bool networkActive);
    void setNumBlocks(int count, const QDateTime& blockDate, double nVerificationProgress, bool headers);
    void setMempoolSize(long numberOfTxs, size_t dynUsage);
    void updateTrafficStats(quint64 totalBytesIn, quint64 totalBytesOut);
    void updateAlerts(const QString& warnings);
    void browseHistory(int offset);
    void scrollToEnd();
    void disconnectSelectedNode();
    void banSelectedNode(int bantime);
    void unbanSelectedNode();
    void setTabFocus(enum TabTypes tabType);

Q_SIGNALS:
    void cmdRequest(const QString& command, const WalletModel* wallet_model);

private:
    struct TranslatedStrings {
        const QString yes_text{tr("Yes")}, no_text{tr("No")}, to_text{tr("To")}, from_text{tr("From")},
            ban_for_text{tr("Ban for")}, not_available_text{tr("N/A")}, unknown_text{tr("Unknown")};
    } const m_translated;

    void startExecutor();
    void setTrafficGraphRange(int mins);
    void updateNetworkState();
    /** Registers the output's category images at the current font size. */
    void registerIconImages();

    interfaces::Node& m_node;
    Ui_RPCConsole* const ui;
    const PlatformStyle* const m_platform_style;
    ClientModel* m_client_model{nullptr};
    /** Past lines in filtered form, oldest first, at most 50. */
    QStringList m_command_history;
    /** 0 .. history size; the size stands for the place after the newest. */
    int m_history_position{0};
    QString m_text_before_browsing;
    std::unique_ptr<RPCTimerInterface> m_timer_interface;
    QMenu* m_peers_menu{nullptr};
    QMenu* m_ban_menu{nullptr};
    int m_console_font_size{0};
    QCompleter* m_completer{nullptr};
    QThread m_executor_thread;
    WalletModel* m_last_used_wallet{nullptr};
    /** A command was sent and has not replied yet. */
    bool m_command_running{false};
    QByteArray m_peer_header_state;
    QByteArray m_ban_header_state;
    /** What the window stores of its place (a window of its own only). */
    GUIUtil::ShownGeometry m_shown_geometry;
    /** The node id whose state rows the peer panel shows; -1 for none. */
    int64_t m_detail_node_id{-1};
};

#endif // ZELNO_QT_RPCCONSOLE_H
