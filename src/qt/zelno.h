#ifndef ZELNO_QT_ZELNO_H
#define ZELNO_QT_ZELNO_H

// The GUI program's application object and its start-up function. The
// application owns the long-lived windows, starts the node's main initialisation
// and later its shutdown on the "qt-init" thread, reacts to the initialisation's
// result, polls the node's shutdown flag every 200 ms once running, and turns
// exceptions escaping slots into message boxes.

#include <qt/initexecutor.h>

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class ClientModel;
class NetworkStyle;
class OptionsModel;
class PaymentServer;
class PlatformStyle;
class SplashScreen;
class QTimer;
class WalletController;
class ZelnoGUI;

namespace interfaces {
class Node;
} // namespace interfaces

/** The project's issue tracker, linked from the exception boxes. */
extern const char* const PACKAGE_BUGREPORT;

class ZelnoApplication : public QApplication
{
    Q_OBJECT

public:
    /** Qt sees only the program's name, never the command line. */
    ZelnoApplication();
    ~ZelnoApplication() override;

    /** From -uiplatform; "other" when that names no style. */
    void setupPlatformStyle();
    /** -printtoconsole off unless asked for, the logging options, then the
     *  options' soft-set rules. */
    void parameterSetup();
    /** The payment server, with its local server, as a child of the application. */
    void createPaymentServer();
    void createOptionsModel(bool resetSettings);
    /** Stores the chooser's prune size (MiB, rounded up to decimal GB) as the
     *  settings' forced prune target. */
    void InitPruneSetting(int64_t prune_MiB);
    void createSplashScreen(const NetworkStyle* networkStyle);
    /** Once, before the window; hands it to the settings model and the splash. */
    void setNode(interfaces::Node& node);
    interfaces::Node& node() const;
    /** The main window and the shutdown poll (not started). */
    void createWindow(const NetworkStyle* networkStyle);
    bool baseInitialize();
    /** Starts "qt-init" and asks it for the node's main initialisation. */
    void requestInitialize();
    /** Shows the shutdown window, detaches the window from the node, raises the
     *  node's shutdown flag and hands the ordered shutdown to "qt-init". */
    void requestShutdown();

    /** 0 after a successful initialisation, 1 after a failed one. */
    int getReturnValue() const { return returnValue; }
    WId getMainWinId() const;

    ZelnoGUI* mainWindow() const { return window; }
    OptionsModel* getOptionsModel() const { return optionsModel; }
    SplashScreen* splashScreen() const;
    PaymentServer* paymentServer() const { return m_payment_server; }
    /** Null until the node has initialised, and without wallets. */
    WalletController* walletController() const { return m_wallet_controller; }

public Q_SLOTS:
    void initializeResult(bool success, interfaces::BlockAndHeaderTipInfo tip_info);
    /** Ends the second event loop. */
    void shutdownResult();
    /** The fatal-error box, then the process ends with 1. */
    void handleRunawayException(const QString& message);
    /** The internal-error box; the program goes on. GUI thread only. */
    void handleNonFatalException(const QString& message);

Q_SIGNALS:
    void requestedInitialize();
    void requestedShutdown();
    void splashFinished();

private:
    void startThread();

    std::optional<InitExecutor> m_executor;
    OptionsModel* optionsModel{nullptr};
    ClientModel* clientModel{nullptr};
    ZelnoGUI* window{nullptr};
    WalletController* m_wallet_controller{nullptr};
    QTimer* pollShutdownTimer{nullptr};
    PaymentServer* m_payment_server{nullptr};
    int returnValue{0};
    const PlatformStyle* platformStyle{nullptr};
    std::unique_ptr<QWidget> shutdownWindow;
    /** Deletes itself when start-up finishes; a start that fails before that
     *  leaves it to the destructor. */
    QPointer<SplashScreen> m_splash;
    interfaces::Node* m_node{nullptr};
};

/** The whole life of the GUI program; its exit code. */
int GuiMain(int argc, char* argv[]);

#endif // ZELNO_QT_ZELNO_H
