#ifndef ZELNO_QT_SPLASHSCREEN_H
#define ZELNO_QT_SPLASHSCREEN_H

// The window shown while the node starts: a picture drawn once (name, version,
// copyright, the product icon and the network's name) with a line of progress at
// its bottom fed by the node's init messages. Q, the close button and the close
// shortcut ask the node to shut down; the window itself stays until finish().

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class NetworkStyle;
class QCloseEvent;
class QEvent;
class QPaintEvent;

namespace interfaces {
class Handler;
class Node;
class Wallet;
} // namespace interfaces

class SplashScreen : public QWidget
{
    Q_OBJECT

public:
    explicit SplashScreen(const NetworkStyle* networkStyle);
    ~SplashScreen() override;

    /** Once: subscribes to the node's init messages and progress; passes on a
     *  shutdown the user asked for before. */
    void setNode(interfaces::Node& node);

    /** The picture, for tests. */
    const QPixmap& pixmap() const { return m_pixmap; }
    /** The progress line as last shown. */
    const QString& message() const { return m_message; }

    /** Posts message to the splash from any thread (queued), bottom-centred in
     *  the init messages' colour. */
    static void InitMessage(SplashScreen* splash, const std::string& message);
    /** title, the q hint (resumable or not) and progress%, from any thread. */
    static void ShowProgress(SplashScreen* splash, const std::string& title, int progress, bool resume_possible);

public Q_SLOTS:
    /** Restores, hides and deletes the window (later). */
    void finish();
    void showMessage(const QString& message, int alignment, const QColor& color);
    /** From now on shows the progress of every wallet the node loads; nothing
     *  while the GUI runs without wallets or before the node is known. */
    void handleLoadWallet();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    void requestShutdown();
    void unsubscribeFromCoreSignals();

    QPixmap m_pixmap;
    QString m_message;
    QColor m_color;
    int m_alignment{0};
    interfaces::Node* m_node{nullptr};
    bool m_shutdown{false};
    std::unique_ptr<interfaces::Handler> m_handler_init_message;
    std::unique_ptr<interfaces::Handler> m_handler_show_progress;
    std::unique_ptr<interfaces::Handler> m_handler_load_wallet;
    // Filled on the threads that load wallets, emptied on the GUI thread.
    std::mutex m_wallets_mutex;
    std::vector<std::unique_ptr<interfaces::Wallet>> m_connected_wallets;
    std::vector<std::unique_ptr<interfaces::Handler>> m_connected_wallet_handlers;
};

#endif // ZELNO_QT_SPLASHSCREEN_H
