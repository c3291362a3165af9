// The GUI program's start-up, in its fixed order: options, data directory,
// configuration and settings files, chain, translations, the GUI's models and
// windows, the node's basic initialisation on this thread, then two event loops:
// one while running, one while the node shuts down on "qt-init".

#include <qt/zelno.h>

#include <chainparams.h>
#include <init.h>
#include <interfaces/node.h>
#include <noui.h>
#include <node/context.h>
#include <qt/guisetup.h>
#include <qt/guiutil/filters.h>
#include <qt/guiutil/system.h>
#include <qt/intro.h>
#include <qt/networkstyle.h>
#include <qt/packagename.h>
#include <qt/paymentserver.h>
#include <qt/resources.h>
#include <qt/sessionendmonitor.h>
#include <qt/utilitydialog.h>
#include <qt/walletmodel.h>
#include <qt/zelnogui.h>
#include <util/args.h>
#include <util/system.h>
#include <util/threadnames.h>
#include <util/translation.h>

#include <QFontDatabase>
#include <QMessageBox>
#include <QTranslator>

#include <boost/signals2/connection.hpp>

#include <cassert>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

namespace {

/** The project's web domain, for Qt's organisation domain. */
constexpr const char* ORGANIZATION_DOMAIN = "zelno.org";

/** A start-up failure: to the console through InitError, then its box. */
int StartupFailure(const bilingual_str& console_text, const QString& box_text)
{
    InitError(console_text);
    QMessageBox::critical(nullptr, PACKAGE_NAME, box_text);
    return EXIT_FAILURE;
}

/** A chain-option error: reported as the chain selection reports it. */
int ChainFailure(const std::exception& e)
{
    return StartupFailure(Untranslated(strprintf("%s\n", e.what())),
                          QObject::tr("Error: %1").arg(QString::fromStdString(e.what())));
}

} // namespace

int GuiMain(int argc, char* argv[])
{
    // Arguments are UTF-8 on this platform and used as they are.
    SetupEnvironment();
    util::ThreadSetInternalName("main");

    node::NodeContext node_context;
    std::unique_ptr<interfaces::Node> node = interfaces::MakeNode(&node_context);

    // The console stays a reporter for the whole run; the window adds its own.
    boost::signals2::scoped_connection handler_message_box =
        ::uiInterface.ThreadSafeMessageBox_connect(noui_ThreadSafeMessageBox);
    boost::signals2::scoped_connection handler_question =
        ::uiInterface.ThreadSafeQuestion_connect(noui_ThreadSafeQuestion);
    boost::signals2::scoped_connection handler_init_message = ::uiInterface.InitMessage_connect(noui_InitMessage);

    InitZelnoResources();
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

    ZelnoApplication app;
    QFontDatabase::addApplicationFont(":/fonts/monospace");

    node_context.args = &gArgs;
    SetupServerArgs(gArgs);
    SetupUIArgs(gArgs);
    std::string error;
    if (!gArgs.ParseParameters(argc, argv, error)) {
        InitError(strprintf(Untranslated("Error parsing command line arguments: %s\n"), error));
        // Translations are not loaded yet.
        QMessageBox::critical(nullptr, PACKAGE_NAME,
                              QString::fromStdString("Error parsing command line arguments: %1.")
                                  .arg(QString::fromStdString(error)));
        return EXIT_FAILURE;
    }

    app.setupPlatformStyle();

    // Settings are found by these names, so they come before any settings object.
    QApplication::setOrganizationName("Zelno");
    QApplication::setOrganizationDomain(ORGANIZATION_DOMAIN);
    QApplication::setApplicationName("Zelno-Qt");

    QTranslator qtTranslatorBase, qtTranslator, translatorBase, translator;
    initTranslations(qtTranslatorBase, qtTranslator, translatorBase, translator);

    if (HelpRequested(gArgs) || gArgs.IsArgSet("-version")) {
        HelpMessageDialog help(nullptr, gArgs.IsArgSet("-version"));
        help.showOrPrint();
        return EXIT_SUCCESS;
    }

    app.installEventFilter(new GUIUtil::ToolTipToRichTextFilter(80, &app));

    bool did_show_intro = false;
    int64_t prune_MiB = 0;
    try {
        if (!Intro::showIfNeeded(did_show_intro, prune_MiB)) return EXIT_SUCCESS;
    } catch (const std::exception& e) {
        return ChainFailure(e);
    }

    if (!CheckDataDirOption()) {
        const std::string datadir = gArgs.GetArg("-datadir", "");
        return StartupFailure(
            strprintf(Untranslated("Specified data directory \"%s\" does not exist.\n"), datadir),
            QObject::tr("Error: Specified data directory \"%1\" does not exist.").arg(QString::fromStdString(datadir)));
    }
    try {
        if (!gArgs.ReadConfigFiles(error, true)) {
            return StartupFailure(
                strprintf(Untranslated("Error reading configuration file: %s\n"), error),
                QObject::tr("Error: Cannot parse configuration file: %1.").arg(QString::fromStdString(error)));
        }
        SelectParams(gArgs.GetChainName());
    } catch (const std::exception& e) {
        return ChainFailure(e);
    }
    // A URI's address may choose the network.
    PaymentServer::ipcParseCommandLine(argc, argv);

    if (!gArgs.InitSettings(error)) {
        return StartupFailure(Untranslated(error),
                              QObject::tr("Error initializing settings: %1").arg(QString::fromStdString(error)));
    }

    // Each network keeps its own GUI settings, its language among them.
    const std::unique_ptr<const NetworkStyle> networkStyle(NetworkStyle::instantiate(Params().NetworkIDString()));
    assert(networkStyle);
    QApplication::setApplicationName(networkStyle->getAppName());
    initTranslations(qtTranslatorBase, qtTranslator, translatorBase, translator);

    // An instance already running on this data directory takes the URIs: done.
    if (PaymentServer::ipcSendCommandLine()) exit(EXIT_SUCCESS);
    // From here URIs of later instances reach this one, even while it starts.
    if (WalletModel::isWalletEnabled()) app.createPaymentServer();

    app.installEventFilter(new GUIUtil::LabelOutOfFocusEventFilter(&app));
    new SessionEndMonitor(&app);

    qInstallMessageHandler(DebugMessageHandler);
    app.parameterSetup();
    GUIUtil::LogQtInfo();

    app.createOptionsModel(gArgs.GetBoolArg("-resetguisettings", false));
    if (did_show_intro) app.InitPruneSetting(prune_MiB);

    if (gArgs.GetBoolArg("-splash", DEFAULT_SPLASHSCREEN) && !gArgs.GetBoolArg("-min", false)) {
        app.createSplashScreen(networkStyle.get());
    }
    app.setNode(*node);

    int rv = EXIT_SUCCESS;
    try {
        app.createWindow(networkStyle.get());
        if (app.baseInitialize()) {
            app.requestInitialize();
            SessionEndMonitor::registerShutdownBlockReason(
                QObject::tr("%1 didn't yet exit safely\xe2\x80\xa6").arg(PACKAGE_NAME), app.getMainWinId());
            app.exec();
            app.requestShutdown();
            app.exec();
            rv = app.getReturnValue();
        } else {
            // The node has shown why.
            rv = EXIT_FAILURE;
        }
    } catch (const std::exception& e) {
        PrintExceptionContinue(&e, "Runaway exception");
        app.handleRunawayException(QString::fromStdString(app.node().getWarnings().translated));
    } catch (...) {
        PrintExceptionContinue(nullptr, "Runaway exception");
        app.handleRunawayException(QString::fromStdString(app.node().getWarnings().translated));
    }
    return rv;
}
