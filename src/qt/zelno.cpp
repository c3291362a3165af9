#include <qt/zelno.h>

#include <consensus/amount.h>
#include <init.h>
#include <interfaces/node.h>
#include <qt/clientmodel.h>
#include <qt/guiutil.h>
#include <qt/optionsmodel.h>
#include <qt/paymentserver.h>
#include <qt/packagename.h>
#include <qt/platformstyle.h>
#include <qt/splashscreen.h>
#include <qt/utilitydialog.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <qt/zelnogui.h>
#include <util/args.h>

#include <QDebug>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

#include <cassert>
#include <cstdlib>
#include <functional>

const char* const PACKAGE_BUGREPORT = "https://github.com/zelno/zelno/issues";

namespace {

int g_qt_argc = 1;
char g_qt_program_name[] = "zelno-qt";
char* g_qt_argv[] = {g_qt_program_name, nullptr};

/** The exception text as shown: escaped, with the issue tracker's address linked. */
QString ExceptionBoxText(const QString& intro, const QString& message)
{
    return intro + "<br><br>" + GUIUtil::MakeHtmlLink(GUIUtil::HtmlEscape(message), PACKAGE_BUGREPORT);
}

} // namespace

ZelnoApplication::ZelnoApplication() : QApplication(g_qt_argc, g_qt_argv)
{
    // What travels through queued connections and invokeMethod.
    qRegisterMetaType<bool*>();
    qRegisterMetaType<SynchronizationState>();
    qRegisterMetaType<WalletModel*>();
    qRegisterMetaType<CAmount>("CAmount");
    qRegisterMetaType<size_t>("size_t");
    qRegisterMetaType<std::function<void()>>("std::function<void()>");
    qRegisterMetaType<QMessageBox::Icon>("QMessageBox::Icon");
    qRegisterMetaType<interfaces::BlockAndHeaderTipInfo>("interfaces::BlockAndHeaderTipInfo");
    // The program decides itself when to quit.
    setQuitOnLastWindowClosed(false);
}

ZelnoApplication::~ZelnoApplication()
{
    delete m_splash;
    m_executor.reset();
    delete window;
    window = nullptr;
    delete platformStyle;
    platformStyle = nullptr;
    shutdownWindow.reset();
}

void ZelnoApplication::setupPlatformStyle()
{
    const std::string platform_name = gArgs.GetArg("-uiplatform", ZelnoGUI::DEFAULT_UIPLATFORM);
    platformStyle = PlatformStyle::instantiate(QString::fromStdString(platform_name));
    if (!platformStyle) platformStyle = PlatformStyle::instantiate("other");
    assert(platformStyle);
}

void ZelnoApplication::parameterSetup()
{
    // The log goes to the console only when the user asks for it.
    gArgs.SoftSetBoolArg("-printtoconsole", false);
    InitLogging(gArgs);
    InitParameterInteraction(gArgs);
}

void ZelnoApplication::createPaymentServer() { m_payment_server = new PaymentServer(this, true); }

void ZelnoApplication::createOptionsModel(bool resetSettings) { optionsModel = new OptionsModel(this, resetSettings); }

void ZelnoApplication::InitPruneSetting(int64_t prune_MiB)
{
    const int64_t prune_GB = (prune_MiB * 1024 * 1024 + 999999999) / 1000000000;
    optionsModel->SetPruneTargetGB(int(prune_GB), true);
}

void ZelnoApplication::createSplashScreen(const NetworkStyle* networkStyle)
{
    assert(!m_splash);
    m_splash = new SplashScreen(networkStyle);
    m_splash->show();
    connect(this, &ZelnoApplication::requestedInitialize, m_splash, &SplashScreen::handleLoadWallet);
    connect(this, &ZelnoApplication::splashFinished, m_splash, &SplashScreen::finish);
    connect(this, &ZelnoApplication::requestedShutdown, m_splash, &QWidget::close);
}

SplashScreen* ZelnoApplication::splashScreen() const { return m_splash; }

void ZelnoApplication::setNode(interfaces::Node& node)
{
    assert(!m_node);
    m_node = &node;
    if (optionsModel) optionsModel->setNode(*m_node);
    if (m_splash) m_splash->setNode(*m_node);
}

interfaces::Node& ZelnoApplication::node() const
{
    assert(m_node);
    return *m_node;
}

void ZelnoApplication::createWindow(const NetworkStyle* networkStyle)
{
    window = new ZelnoGUI(node(), platformStyle, networkStyle, nullptr);
    pollShutdownTimer = new QTimer(window);
    connect(pollShutdownTimer, &QTimer::timeout, window, &ZelnoGUI::detectShutdown);
}

bool ZelnoApplication::baseInitialize() { return node().baseInitialize(); }

void ZelnoApplication::startThread()
{
    assert(!m_executor);
    m_executor.emplace(node());
    connect(&m_executor.value(), &InitExecutor::initializeResult, this, &ZelnoApplication::initializeResult);
    connect(&m_executor.value(), &InitExecutor::shutdownResult, this, &ZelnoApplication::shutdownResult);
    connect(&m_executor.value(), &InitExecutor::runawayException, this, &ZelnoApplication::handleRunawayException);
    connect(this, &ZelnoApplication::requestedInitialize, &m_executor.value(), &InitExecutor::initialize);
    connect(this, &ZelnoApplication::requestedShutdown, &m_executor.value(), &InitExecutor::shutdown);
}

void ZelnoApplication::requestInitialize()
{
    qDebug() << __func__ << ": Requesting initialize";
    startThread();
    Q_EMIT requestedInitialize();
}

void ZelnoApplication::requestShutdown()
{
    // Shown first: the node's shutdown may take a while.
    shutdownWindow.reset(ShutdownWindow::showShutdownWindow(window));

    qDebug() << __func__ << ": Requesting shutdown";
    window->hide();
    // No node notification may reach the window once the node starts stopping.
    window->unsubscribeFromCoreSignals();
    node().startShutdown();
    window->setClientModel(nullptr);
    pollShutdownTimer->stop();
    delete clientModel;
    clientModel = nullptr;

    Q_EMIT requestedShutdown();
}

void ZelnoApplication::initializeResult(bool success, interfaces::BlockAndHeaderTipInfo tip_info)
{
    qDebug() << __func__ << (success ? ": Initialization result: true" : ": Initialization result: false");
    returnValue = success ? EXIT_SUCCESS : EXIT_FAILURE;
    if (!success) {
        Q_EMIT splashFinished();
        quit();
        return;
    }
    qInfo().noquote() << "Platform customization:" << platformStyle->styleId();
    clientModel = new ClientModel(node(), optionsModel);
    window->setClientModel(clientModel, &tip_info);

    if (WalletModel::isWalletEnabled()) {
        m_wallet_controller = new WalletController(*clientModel, platformStyle, this);
        window->setWalletController(m_wallet_controller);
        if (m_payment_server) m_payment_server->setOptionsModel(optionsModel);
    }

    if (!gArgs.GetBoolArg("-min", false)) {
        window->show();
    } else if (optionsModel->getMinimizeToTray() && window->findChild<QSystemTrayIcon*>()) {
        // The tray icon brings it up.
    } else {
        window->showMinimized();
    }
    Q_EMIT splashFinished();

    if (m_payment_server) {
        connect(m_payment_server, &PaymentServer::receivedPaymentRequest, window, &ZelnoGUI::handlePaymentRequest);
        connect(window, &ZelnoGUI::receivedURI, m_payment_server, &PaymentServer::handleURIOrFile);
        connect(m_payment_server, &PaymentServer::message, m_payment_server,
                [this](const QString& title, const QString& message, unsigned int style) {
                    window->message(title, message, style);
                });
        // URIs saved during start-up wait until the window is up.
        QTimer::singleShot(100, m_payment_server, &PaymentServer::uiReady);
    }
    pollShutdownTimer->start(ZelnoGUI::SHUTDOWN_POLL_MS);
}

void ZelnoApplication::shutdownResult() { quit(); }

void ZelnoApplication::handleRunawayException(const QString& message)
{
    QMessageBox::critical(
        nullptr, tr("Runaway exception"),
        ExceptionBoxText(tr("A fatal error occurred. %1 can no longer continue safely and will quit.").arg(PACKAGE_NAME),
                         message));
    ::exit(EXIT_FAILURE);
}

void ZelnoApplication::handleNonFatalException(const QString& message)
{
    assert(QThread::currentThread() == thread());
    QMessageBox::warning(nullptr, tr("Internal error"),
                         ExceptionBoxText(tr("An internal error occurred. %1 will attempt to continue safely. This is "
                                             "an unexpected bug which can be reported as described below.")
                                              .arg(PACKAGE_NAME),
                                          message));
}

WId ZelnoApplication::getMainWinId() const
{
    if (!window) return 0;
    return window->winId();
}
