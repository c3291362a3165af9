/*
 * Builds the wallet's main window and routes its actions. The constructor makes the node window,
 * the wallet frame if wallets are enabled, the overlay, the actions, the menus, the toolbar and
 * the status bar, in an order in which later steps use earlier ones. An action then leads to a
 * page of the wallet frame, to the node window or to a dialog. The wallet frame exists only with
 * wallets enabled, and the client model and wallet controller are not set here, so methods that
 * use them test for null first.
 */
#include <qt/zelnogui.h>

#include <qt/guiutil/windows.h>
#include <qt/modaloverlay.h>
#include <qt/clientmodel.h>
#include <qt/networkstyle.h>
#include <qt/notificator.h>
#include <qt/openuridialog.h>
#include <qt/packagename.h>
#include <qt/platformstyle.h>
#include <qt/rpcconsole.h>
#include <qt/themedlabel.h>
#include <qt/unitdisplaystatusbarcontrol.h>
#include <qt/utilitydialog.h>
#include <qt/walletcontroller.h>
#include <qt/walletframe.h>
#include <qt/walletmodel.h>

#include <interfaces/handler.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QWindow>

const std::string ZelnoGUI::DEFAULT_UIPLATFORM = "windows";

// The order of the steps matters. createActions connects to the overlay and asks whether a wallet
// frame exists; createMenuBar reads tab titles from the node window and adds the finished actions;
// the notificator takes the tray icon. Moving one of these calls ahead of what it uses would work
// on unset pointers.
ZelnoGUI::ZelnoGUI(interfaces::Node& node, const PlatformStyle* _platformStyle, const NetworkStyle* networkStyle,
                   QWidget* parent)
    : QMainWindow(parent), m_node(node), m_tray_menu(new QMenu()), m_platform_style(_platformStyle),
      m_network_style(networkStyle)
{
    // Makes bool* known to Qt's meta-type system, which a queued signal or call needs to carry
    // such an argument.
    qRegisterMetaType<bool*>();
    m_network_context_menu = new QMenu(this);

    QSettings settings;
    // On a first start the key is missing, the byte array is empty and restoreGeometry returns
    // false, as it also does for data it cannot read.
    if (!restoreGeometry(settings.value("MainWindowGeometry").toByteArray())) {
        // First start: the default size (the pages' columns show their texts whole
        // on a common screen), the frame centred on the primary screen's available
        // area; showing fits both to a smaller screen.
        resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect frame = frameGeometry();
        // QRect's right and bottom are left + width - 1 and top + height - 1. For an available
        // area of 1920 x 1040 at the origin the centre is (1919 / 2, 1039 / 2) = (959, 519) in
        // whole numbers; a frame of 1000 x 600 at the origin has its centre at (499, 299).
        const QPoint area_centre((area.left() + area.right()) / 2, (area.top() + area.bottom()) / 2);
        const QPoint frame_centre((frame.left() + frame.right()) / 2, (frame.top() + frame.bottom()) / 2);
        // move() sets the top-left corner of the frame, not of the area inside it, which is why
        // frameGeometry() is measured above. With the numbers above the corner goes to (460, 220),
        // leaving 460 pixels free on either side.
        move(area_centre - frame_centre);
    }

    // Otherwise a right click on the toolbar would bring up QMainWindow's own menu, in which the
    // user can hide toolbars.
    setContextMenuPolicy(Qt::PreventContextMenu);
    m_enable_wallet = WalletModel::isWalletEnabled();

    QApplication::setWindowIcon(m_network_style->getTrayAndWindowIcon());
    setWindowIcon(m_network_style->getTrayAndWindowIcon());
    // There is no wallet frame yet, so this title holds only the package name and the network's
    // text, if it has one.
    updateWindowTitle();

    // Made without a parent, so it is a top-level window of its own and no parent deletes it; the
    // destructor does, unless it becomes the central widget below.
    m_debug_window = new RPCConsole(node, _platformStyle, nullptr);
    m_help_message_dialog = new HelpMessageDialog(this, false);

    if (m_enable_wallet) {
        m_wallet_frame = new WalletFrame(_platformStyle, this);
        // The placeholder's button creates a wallet without switching to it.
        connect(m_wallet_frame, &WalletFrame::createWalletButtonClicked, [this] { createWallet(false); });
        setCentralWidget(m_wallet_frame);
    } else {
        // setCentralWidget takes ownership, so from here on the node window is a child of this
        // window and goes with it.
        setCentralWidget(m_debug_window);
        Q_EMIT consoleShown(m_debug_window);
    }

    // Takes the central widget, which must therefore be set before this line.
    m_modal_overlay = new ModalOverlay(m_enable_wallet, centralWidget());
    setAcceptDrops(true);

    createActions();
    createMenuBar();
    createToolBars();
    // Without a system tray createTrayIcon is not called; the destructor therefore tests
    // m_tray_icon before using it.
    if (QSystemTrayIcon::isSystemTrayAvailable()) createTrayIcon();

    m_notificator = new Notificator(QApplication::applicationName(), m_tray_icon, this);

    statusBar()->setSizeGripEnabled(false);
    auto* frameBlocks = new QFrame();
    frameBlocks->setContentsMargins(0, 0, 0, 0);
    frameBlocks->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* frameBlocksLayout = new QHBoxLayout(frameBlocks);
    frameBlocksLayout->setContentsMargins(3, 0, 3, 0);
    frameBlocksLayout->setSpacing(3);
    // Without wallets these three widgets are never made, so code that updates them has to allow
    // for that. The icons after this block exist in both modes.
    if (m_enable_wallet) {
        m_unit_display_control = new UnitDisplayStatusBarControl(m_platform_style);
        m_unit_display_control->setObjectName("unitDisplayControl");
        m_encryption_icon = new GUIUtil::ThemedLabel(m_platform_style);
        m_encryption_icon->setObjectName("encryptionIcon");
        m_hd_status_icon = new GUIUtil::ThemedLabel(m_platform_style);
        m_hd_status_icon->setObjectName("hdStatusIcon");
        frameBlocksLayout->addStretch();
        frameBlocksLayout->addWidget(m_unit_display_control);
        frameBlocksLayout->addStretch();
        frameBlocksLayout->addWidget(m_encryption_icon);
        frameBlocksLayout->addWidget(m_hd_status_icon);
    }
    m_proxy_icon = new GUIUtil::ClickableLabel(m_platform_style);
    m_connections_icon = new GUIUtil::ClickableLabel(m_platform_style);
    m_blocks_icon = new GUIUtil::ClickableLabel(m_platform_style);
    m_proxy_icon->setObjectName("proxyIcon");
    m_connections_icon->setObjectName("connectionsIcon");
    m_blocks_icon->setObjectName("blocksIcon");
    frameBlocksLayout->addWidget(m_proxy_icon);
    frameBlocksLayout->addStretch();
    frameBlocksLayout->addWidget(m_connections_icon);
    frameBlocksLayout->addStretch();
    frameBlocksLayout->addWidget(m_blocks_icon);
    frameBlocksLayout->addStretch();

    m_progress_label = new QLabel();
    m_progress_label->setObjectName("progressLabel");
    m_progress_label->setVisible(false);
    m_progress_bar = new GUIUtil::ClickableProgressBar();
    m_progress_bar->setObjectName("progressBar");
    m_progress_bar->setAlignment(Qt::AlignCenter);
    m_progress_bar->setVisible(false);

    // The Windows styles draw a plain bar; give it the look of the others there.
    const QString curStyle = QApplication::style()->metaObject()->className();
    // The class name must match exactly, so a derived style such as QWindowsVistaStyle keeps its
    // own bar.
    if (curStyle == "QWindowsStyle" || curStyle == "QWindowsXPStyle") {
        m_progress_bar->setStyleSheet(
            "QProgressBar { background-color: #e8e8e8; border: 1px solid grey; border-radius: 7px; padding: 1px; "
            "text-align: center; } QProgressBar::chunk { background: QLinearGradient(x1: 0, y1: 0, x2: 1, y2: 0, "
            "stop: 0 #FF8000, stop: 1 orange); border-radius: 7px; margin: 0px; }");
    }

    // Widgets added with addWidget sit at the left and are covered while a temporary status
    // message shows; the icon frame, added as a permanent widget, sits at the right and stays
    // visible.
    statusBar()->addWidget(m_progress_label);
    statusBar()->addWidget(m_progress_bar);
    statusBar()->addPermanentWidget(frameBlocks);

    // Status tips must not replace the sync progress in the status bar.
    installEventFilter(this);

    // No wallet is loaded at this point. The call dereferences the actions, so it can only follow
    // createActions.
    setWalletActionsEnabled(false);
    subscribeToCoreSignals();

    // Does nothing until a client model is set, because openOptionsDialogWithTab returns when
    // there are no options to edit.
    connect(m_proxy_icon, &GUIUtil::ClickableLabel::clicked, [this] { openOptionsDialogWithTab(OptionsDialog::TAB_NETWORK); });
    connect(m_blocks_icon, &GUIUtil::ClickableLabel::clicked, this, &ZelnoGUI::showModalOverlay);
    connect(m_progress_bar, &GUIUtil::ClickableProgressBar::clicked, this, &ZelnoGUI::showModalOverlay);

    GUIUtil::handleCloseWindowShortcut(this);
}

ZelnoGUI::~ZelnoGUI()
{
    // Comes first so that no core signal calls into the window while its parts are being taken
    // down.
    unsubscribeFromCoreSignals();

    QSettings settings;
    // The constructor reads the same key at the next start and hands the value to restoreGeometry,
    // so it has to stay in the format that function understands.
    settings.setValue("MainWindowGeometry", m_shown_geometry.ToStore(*this));
    if (m_tray_icon) m_tray_icon->hide();
    // Without wallets the node window is the central widget: the window deletes it with itself.
    if (centralWidget() != m_debug_window) delete m_debug_window;
}

// Creates every action, even without wallets, since setWalletActionsEnabled uses the wallet ones
// without a null check. What depends on the mode is the connecting: the wallet actions get their
// slots only if there is a wallet frame, and the menus and toolbar leave them out otherwise.
void ZelnoGUI::createActions()
{
    // A QActionGroup is exclusive by default: checking one tab unchecks the one before, and the
    // goto methods rely on this.
    auto* tabGroup = new QActionGroup(this);
    // The signal's bool enables or disables all four tabs at once. An action that was itself
    // disabled by setEnabled(false) stays disabled when the group is enabled again.
    connect(m_modal_overlay, &ModalOverlay::triggered, tabGroup, &QActionGroup::setEnabled);

    const QString name = PACKAGE_NAME;
    auto tab = [&](const QString& text, const char* icon, int digit, const QString& tip) {
        auto* action = new QAction(m_platform_style->SingleColorIcon(icon), text, this);
        action->setStatusTip(tip);
        action->setToolTip(tip);
        // Digit 1 gives "Alt+1", so each tab needs a digit of its own; two enabled actions with
        // the same shortcut would make it ambiguous and neither would trigger.
        action->setShortcut(QKeySequence(QString("Alt+%1").arg(digit)));
        action->setCheckable(true);
        tabGroup->addAction(action);
        return action;
    };
    // These actions have neither icon nor shortcut, and their tool tip falls back to the text
    // unless it is set separately.
    auto plain = [&](const QString& text, const QString& tip) {
        auto* action = new QAction(text, this);
        action->setStatusTip(tip);
        return action;
    };

    m_overview_action = tab(tr("&Overview"), ":/icons/overview", 1, tr("Show general overview of wallet"));
    m_send_coins_action = tab(tr("&Send"), ":/icons/send", 2, tr("Send coins to a Zelno address"));
    // A twin of the tab action for use in menus. It copies text and tip but is not checkable, has
    // no shortcut and is outside the group, so it shows no check mark and does not compete for
    // Alt+2.
    m_send_coins_menu_action = plain(m_send_coins_action->text(), m_send_coins_action->statusTip());
    m_send_coins_menu_action->setToolTip(m_send_coins_menu_action->statusTip());
    m_receive_coins_action = tab(tr("&Receive"), ":/icons/receiving_addresses", 3,
                                 tr("Request payments (generates QR codes and zelno: URIs)"));
    m_receive_coins_menu_action = plain(m_receive_coins_action->text(), m_receive_coins_action->statusTip());
    m_receive_coins_menu_action->setToolTip(m_receive_coins_menu_action->statusTip());
    m_history_action = tab(tr("&Transactions"), ":/icons/history", 4, tr("Browse transaction history"));

    // Page switches bring a minimised or hidden window to the front first.
    connect(m_overview_action, &QAction::triggered, [this] { showNormalIfMinimized(); });
    // Qt calls slots in the order in which they were connected, so the window is already showing
    // when the page changes. Swapping such a pair would reverse that.
    connect(m_overview_action, &QAction::triggered, this, &ZelnoGUI::gotoOverviewPage);
    connect(m_send_coins_action, &QAction::triggered, [this] { showNormalIfMinimized(); });
    // The lambda drops the bool that triggered carries; gotoSendCoinsPage takes an address
    // instead, and here it gets its default.
    connect(m_send_coins_action, &QAction::triggered, [this] { gotoSendCoinsPage(); });
    connect(m_send_coins_menu_action, &QAction::triggered, [this] { showNormalIfMinimized(); });
    connect(m_send_coins_menu_action, &QAction::triggered, [this] { gotoSendCoinsPage(); });
    connect(m_receive_coins_action, &QAction::triggered, [this] { showNormalIfMinimized(); });
    connect(m_receive_coins_action, &QAction::triggered, this, &ZelnoGUI::gotoReceiveCoinsPage);
    connect(m_receive_coins_menu_action, &QAction::triggered, [this] { showNormalIfMinimized(); });
    connect(m_receive_coins_menu_action, &QAction::triggered, this, &ZelnoGUI::gotoReceiveCoinsPage);
    connect(m_history_action, &QAction::triggered, [this] { showNormalIfMinimized(); });
    connect(m_history_action, &QAction::triggered, this, &ZelnoGUI::gotoHistoryPage);

    m_quit_action = plain(tr("E&xit"), tr("Quit application"));
    m_quit_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    // Menu roles matter on macOS, where Qt moves actions with such a role into the application
    // menu; on other platforms they stay where they were added.
    m_quit_action->setMenuRole(QAction::QuitRole);
    m_about_action = plain(tr("&About %1").arg(name), tr("Show information about %1").arg(name));
    m_about_action->setMenuRole(QAction::AboutRole);
    // Starts disabled, as aboutClicked has nothing to show for it before a client model is set.
    // The options action below starts disabled for the same reason.
    m_about_action->setEnabled(false);
    m_about_qt_action = plain(tr("About &Qt"), tr("Show information about Qt"));
    m_about_qt_action->setMenuRole(QAction::AboutQtRole);
    m_options_action = plain(tr("&Options…"), tr("Modify configuration options for %1").arg(name));
    m_options_action->setMenuRole(QAction::PreferencesRole);
    m_options_action->setEnabled(false);
    m_toggle_hide_action = plain(tr("&Show / Hide"), tr("Show or hide the main Window"));

    m_encrypt_wallet_action = plain(tr("&Encrypt Wallet…"), tr("Encrypt the private keys that belong to your wallet"));
    // Being checkable, the action flips its check mark on a click before triggered is emitted,
    // thus before encryptWallet has done anything.
    m_encrypt_wallet_action->setCheckable(true);
    m_backup_wallet_action = plain(tr("&Backup Wallet…"), tr("Backup wallet to another location"));
    m_change_passphrase_action =
        plain(tr("&Change Passphrase…"), tr("Change the passphrase used for wallet encryption"));
    m_sign_message_action =
        plain(tr("Sign &message…"), tr("Sign messages with your Zelno addresses to prove you own them"));
    m_verify_message_action = plain(tr("&Verify message…"),
                                    tr("Verify messages to ensure they were signed with specified Zelno addresses"));
    m_load_psbt_action = plain(tr("&Load PSBT from file…"), tr("Load Partially Signed Zelno Transaction"));
    m_load_psbt_clipboard_action =
        plain(tr("Load PSBT from clipboard…"), tr("Load Partially Signed Zelno Transaction from clipboard"));

    m_open_rpc_console_action = plain(tr("Node window"), tr("Open node debugging and diagnostic console"));
    m_open_rpc_console_action->setObjectName("openRPCConsoleAction");
    m_open_rpc_console_action->setEnabled(false);

    m_used_sending_addresses_action =
        plain(tr("&Sending addresses"), tr("Show the list of used sending addresses and labels"));
    m_used_receiving_addresses_action =
        plain(tr("&Receiving addresses"), tr("Show the list of used receiving addresses and labels"));
    m_open_uri_action = plain(tr("Open &URI…"), tr("Open a zelno: URI"));

    m_open_wallet_action = plain(tr("Open Wallet"), tr("Open a wallet"));
    m_open_wallet_action->setEnabled(false);
    m_open_wallet_menu = new QMenu(this);
    m_close_wallet_action = plain(tr("Close Wallet…"), tr("Close wallet"));
    m_create_wallet_action = plain(tr("Create Wallet…"), tr("Create a new wallet"));
    m_create_wallet_action->setEnabled(false);
    m_close_all_wallets_action = plain(tr("Close All Wallets…"), tr("Close all wallets"));

    m_show_help_message_action =
        plain(tr("&Command-line options"),
              tr("Show the %1 help message to get a list with possible Zelno command-line options").arg(name));
    // By default Qt guesses a role from the action's text on macOS; NoRole keeps this entry in the
    // Help menu.
    m_show_help_message_action->setMenuRole(QAction::NoRole);

    m_mask_values_action = plain(tr("&Mask values"), tr("Mask the values in the Overview tab"));
    m_mask_values_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+M")));
    m_mask_values_action->setCheckable(true);

    connect(m_quit_action, &QAction::triggered, [this] {
        // quit() returns to its caller, so the next line still runs. With wallets the node window
        // has no parent, so it is hidden here explicitly.
        QCoreApplication::quit();
        m_debug_window->hide();
    });
    connect(m_about_action, &QAction::triggered, this, &ZelnoGUI::aboutClicked);
    connect(m_about_qt_action, &QAction::triggered, qApp, QApplication::aboutQt);
    connect(m_options_action, &QAction::triggered, this, &ZelnoGUI::optionsClicked);
    connect(m_toggle_hide_action, &QAction::triggered, this, &ZelnoGUI::toggleHidden);
    connect(m_show_help_message_action, &QAction::triggered, this, &ZelnoGUI::showHelpMessageClicked);
    connect(m_open_rpc_console_action, &QAction::triggered, this, &ZelnoGUI::showDebugWindow);

    if (m_wallet_frame) {
        connect(m_encrypt_wallet_action, &QAction::triggered, m_wallet_frame, &WalletFrame::encryptWallet);
        connect(m_backup_wallet_action, &QAction::triggered, m_wallet_frame, &WalletFrame::backupWallet);
        connect(m_change_passphrase_action, &QAction::triggered, m_wallet_frame, &WalletFrame::changePassphrase);
        connect(m_sign_message_action, &QAction::triggered, [this] { showNormalIfMinimized(); });
        connect(m_sign_message_action, &QAction::triggered, [this] { gotoSignMessageTab(); });
        connect(m_verify_message_action, &QAction::triggered, [this] { showNormalIfMinimized(); });
        connect(m_verify_message_action, &QAction::triggered, [this] { gotoVerifyMessageTab(); });
        // The flag picks the source: false reads from a file, true from the clipboard.
        connect(m_load_psbt_action, &QAction::triggered, [this] { gotoLoadPSBT(false); });
        connect(m_load_psbt_clipboard_action, &QAction::triggered, [this] { gotoLoadPSBT(true); });
        connect(m_used_sending_addresses_action, &QAction::triggered, m_wallet_frame,
                &WalletFrame::usedSendingAddresses);
        connect(m_used_receiving_addresses_action, &QAction::triggered, m_wallet_frame,
                &WalletFrame::usedReceivingAddresses);
        connect(m_open_uri_action, &QAction::triggered, this, &ZelnoGUI::openClicked);
        // Refilled each time the menu is about to open, so that it need not be kept up to date in
        // between.
        connect(m_open_wallet_menu, &QMenu::aboutToShow, this, &ZelnoGUI::fillOpenWalletMenu);
        connect(m_create_wallet_action, &QAction::triggered, [this] { createWallet(true); });
        // The controller asks the user itself.
        connect(m_close_wallet_action, &QAction::triggered, [this] {
            // Looked up at the click rather than when connecting, so it is the wallet selected at
            // that moment; null means there is none and nothing is closed.
            WalletModel* current = m_wallet_frame->currentWalletModel();
            if (m_wallet_controller && current) m_wallet_controller->closeWallet(current, this);
        });
        connect(m_close_all_wallets_action, &QAction::triggered, [this] {
            if (m_wallet_controller) m_wallet_controller->closeAllWallets(this);
        });
        // Uses toggled instead of triggered, so setPrivacy also runs when code changes the check
        // mark through setChecked, not only on a click.
        connect(m_mask_values_action, &QAction::toggled, this, &ZelnoGUI::setPrivacy);
    }

    // These two shortcuts belong to the window and not to a menu action. They work with or without
    // wallets, but by Qt's default only while this window is the active one.
    connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+C")), this), &QShortcut::activated, this,
            &ZelnoGUI::showDebugWindowActivateConsole);
    connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+D")), this), &QShortcut::activated, this,
            &ZelnoGUI::showDebugWindow);
}

// Needs the actions and the node window to exist. Without a wallet frame the File menu holds just
// the exit action and Settings just the options.
void ZelnoGUI::createMenuBar()
{
    m_menu_bar = menuBar();

    QMenu* file = m_menu_bar->addMenu(tr("&File"));
    if (m_wallet_frame) {
        file->addAction(m_create_wallet_action);
        file->addAction(m_open_wallet_action);
        file->addAction(m_close_wallet_action);
        file->addAction(m_close_all_wallets_action);
        file->addSeparator();
        file->addAction(m_open_uri_action);
        file->addAction(m_backup_wallet_action);
        file->addAction(m_sign_message_action);
        file->addAction(m_verify_message_action);
        file->addAction(m_load_psbt_action);
        file->addAction(m_load_psbt_clipboard_action);
        file->addSeparator();
    }
    file->addAction(m_quit_action);

    QMenu* settings = m_menu_bar->addMenu(tr("&Settings"));
    if (m_wallet_frame) {
        settings->addAction(m_encrypt_wallet_action);
        settings->addAction(m_change_passphrase_action);
        settings->addSeparator();
        settings->addAction(m_mask_values_action);
        settings->addSeparator();
    }
    settings->addAction(m_options_action);

    QMenu* window_menu = m_menu_bar->addMenu(tr("&Window"));
    QAction* minimize_action = window_menu->addAction(tr("Minimize"));
    minimize_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+M")));
    connect(minimize_action, &QAction::triggered, [] {
        // Minimises whichever of the application's windows is active, which may be the node
        // window; activeWindow() is null when none has the focus.
        if (QWidget* window = QApplication::activeWindow()) window->showMinimized();
    });
    // Minimising is for the application's windows, not for a dialog in front of them.
    connect(qApp, &QGuiApplication::focusWindowChanged, minimize_action, [minimize_action](QWindow* window) {
        // Qt::Dialog is a mask of two bits, 0x3, that includes the bit of Qt::Window, 0x1. A plain
        // window gives 0x1 & 0x3 = 0x1, which is not zero, so only the comparison with the whole
        // mask tells a dialog from a window. A null window means that the application has lost the
        // focus. Passing minimize_action as context ends the connection when the action is
        // deleted, as qApp may outlive it.
        minimize_action->setEnabled(window != nullptr && (window->flags() & Qt::Dialog) != Qt::Dialog &&
                                    window->windowState() != Qt::WindowMinimized);
    });

    if (m_wallet_frame) {
        window_menu->addSeparator();
        window_menu->addAction(m_used_sending_addresses_action);
        window_menu->addAction(m_used_receiving_addresses_action);
    }

    window_menu->addSeparator();
    // Titles and shortcuts come from the node window itself, so the menu agrees with its tabs. The
    // lambda copies tab_type because the loop variable is gone by the time the entry is clicked.
    for (const RPCConsole::TabTypes tab_type : {RPCConsole::TabTypes::Information, RPCConsole::TabTypes::Console,
                                                RPCConsole::TabTypes::NetworkTraffic, RPCConsole::TabTypes::Peers}) {
        QAction* tab_action = window_menu->addAction(m_debug_window->tabTitle(tab_type));
        tab_action->setShortcut(m_debug_window->tabShortcut(tab_type));
        connect(tab_action, &QAction::triggered, [this, tab_type] { showDebugWindowTab(static_cast<int>(tab_type)); });
    }

    QMenu* help = m_menu_bar->addMenu(tr("&Help"));
    help->addAction(m_show_help_message_action);
    help->addSeparator();
    help->addAction(m_about_action);
    help->addAction(m_about_qt_action);
}

// Without a wallet frame it returns at once, leaving the toolbar and the wallet selector unmade;
// code that uses them must allow for that.
void ZelnoGUI::createToolBars()
{
    if (!m_wallet_frame) return;
    m_tab_tool_bar = addToolBar(tr("Tabs toolbar"));
    m_tab_tool_bar->setMovable(false);
    m_tab_tool_bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_tab_tool_bar->addAction(m_overview_action);
    m_tab_tool_bar->addAction(m_send_coins_action);
    m_tab_tool_bar->addAction(m_receive_coins_action);
    m_tab_tool_bar->addAction(m_history_action);
    // setChecked does not emit triggered, so this only marks the tab and switches no page.
    m_overview_action->setChecked(true);

    // Pushes the wallet selector to the right end.
    auto* spacer = new QWidget();
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_tab_tool_bar->addWidget(spacer);

    m_wallet_selector = new QComboBox();
    m_wallet_selector->setObjectName("walletSelector");
    m_wallet_selector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // qOverload picks the int version, since Qt 5 also has one with the text. Adding the first
    // entry to the empty box moves the index from -1 to 0 and so already calls the slot.
    connect(m_wallet_selector, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ZelnoGUI::setCurrentWalletBySelectorIndex);

    m_wallet_selector_label = new QLabel();
    m_wallet_selector_label->setObjectName("walletSelectorLabel");
    m_wallet_selector_label->setText(tr("Wallet:") + " ");
    m_wallet_selector_label->setBuddy(m_wallet_selector);

    // Once a widget is in a toolbar, its visibility is governed by the action that addWidget
    // returns; calling setVisible on the widget itself would not work reliably. Hence both actions
    // are kept as members.
    m_wallet_selector_label_action = m_tab_tool_bar->addWidget(m_wallet_selector_label);
    m_wallet_selector_action = m_tab_tool_bar->addWidget(m_wallet_selector);
    // Shown from the second wallet on.
    m_wallet_selector_label_action->setVisible(false);
    m_wallet_selector_action->setVisible(false);
}

// Switches the actions that need an open wallet. Creating and opening wallets, loading a PSBT and
// masking values are not in the list and keep their state. Every action listed must already exist.
void ZelnoGUI::setWalletActionsEnabled(bool enabled)
{
    for (QAction* action : {m_overview_action, m_send_coins_action, m_send_coins_menu_action, m_receive_coins_action,
                            m_receive_coins_menu_action, m_history_action, m_encrypt_wallet_action,
                            m_backup_wallet_action, m_change_passphrase_action, m_sign_message_action,
                            m_verify_message_action, m_used_sending_addresses_action,
                            m_used_receiving_addresses_action, m_open_uri_action, m_close_wallet_action,
                            m_close_all_wallets_action}) {
        action->setEnabled(enabled);
    }
}

// Joins up to three parts with " - ". With package name P, a wallet shown as W and network text T
// the title is "P - W - T"; with an unnamed wallet it is "P - T". The test uses the wallet's name
// while the title uses its display name, so an unnamed wallet adds nothing. It has to be called
// again whenever one of the parts changes.
void ZelnoGUI::updateWindowTitle()
{
    QString window_title = PACKAGE_NAME;
    if (WalletModel* wallet_model = m_wallet_frame ? m_wallet_frame->currentWalletModel() : nullptr;
        wallet_model && !wallet_model->getWalletName().isEmpty()) {
        window_title += " - " + wallet_model->getDisplayName();
    }
    if (!m_network_style->getTitleAddText().isEmpty()) window_title += " - " + m_network_style->getTitleAddText();
    setWindowTitle(window_title);
}

// exec() blocks until the dialog is closed, so the dialog can live on the stack. The flag true
// selects the about text, whereas the constructor's help dialog is made with false.
void ZelnoGUI::aboutClicked()
{
    if (!m_client_model) return;
    HelpMessageDialog dlg(this, true);
    dlg.exec();
}

// Reuses the one dialog made in the constructor; it does not block, and a second call just raises
// it again.
void ZelnoGUI::showHelpMessageClicked() { GUIUtil::bringToFront(m_help_message_dialog); }

void ZelnoGUI::optionsClicked() { openOptionsDialogWithTab(OptionsDialog::TAB_MAIN); }

// Null as long as no client model is set, which callers must check.
OptionsModel* ZelnoGUI::optionsModel() const { return m_client_model ? m_client_model->getOptionsModel() : nullptr; }

// Serves both the menu entry and the proxy icon, which differ only in the tab they start on. The
// dialog is modal and is gone when the method returns.
void ZelnoGUI::openOptionsDialogWithTab(OptionsDialog::Tab tab)
{
    OptionsModel* options = optionsModel();
    if (!options) return;
    OptionsDialog dlg(this, m_enable_wallet);
    dlg.setCurrentTab(tab);
    dlg.setModel(options);
    dlg.exec();
}

// The signal goes out on every call, even if the window was already open.
void ZelnoGUI::showDebugWindow()
{
    GUIUtil::bringToFront(m_debug_window);
    Q_EMIT consoleShown(m_debug_window);
}

void ZelnoGUI::showDebugWindowActivateConsole() { showDebugWindowTab(static_cast<int>(RPCConsole::TabTypes::Console)); }

// The tab travels as an int and is cast back here, so it must be the value of a TabTypes entry.
// The tab is selected before the window is raised, so that it comes up on the right one.
void ZelnoGUI::showDebugWindowTab(int tab)
{
    m_debug_window->setTabFocus(static_cast<RPCConsole::TabTypes>(tab));
    showDebugWindow();
}

// Checking the action keeps the toolbar in step when the call does not come from the tab itself.
// As setChecked does not emit triggered, the method is not called a second time. The next three
// methods work the same way.
void ZelnoGUI::gotoOverviewPage()
{
    m_overview_action->setChecked(true);
    if (m_wallet_frame) m_wallet_frame->gotoOverviewPage();
}

void ZelnoGUI::gotoHistoryPage()
{
    m_history_action->setChecked(true);
    if (m_wallet_frame) m_wallet_frame->gotoHistoryPage();
}

void ZelnoGUI::gotoReceiveCoinsPage()
{
    m_receive_coins_action->setChecked(true);
    if (m_wallet_frame) m_wallet_frame->gotoReceiveCoinsPage();
}

// The check matters most for the menu twin of this action: it is outside the tab group, so a click
// on it would leave the toolbar marking the former page. The address is handed on to the wallet
// frame.
void ZelnoGUI::gotoSendCoinsPage(QString addr)
{
    m_send_coins_action->setChecked(true);
    if (m_wallet_frame) m_wallet_frame->gotoSendCoinsPage(addr);
}

// Unlike the page methods, this and the next two check no tab, as signing, verifying and loading a
// PSBT have none in the toolbar.
void ZelnoGUI::gotoSignMessageTab(QString addr)
{
    if (m_wallet_frame) m_wallet_frame->gotoSignMessageTab(addr);
}

void ZelnoGUI::gotoVerifyMessageTab(QString addr)
{
    if (m_wallet_frame) m_wallet_frame->gotoVerifyMessageTab(addr);
}

void ZelnoGUI::gotoLoadPSBT(bool from_clipboard)
{
    if (m_wallet_frame) m_wallet_frame->gotoLoadPSBT(from_clipboard);
}

// Only passes the entered URI on through receivedURI; this method does not parse it, and
// cancelling the dialog emits nothing.
void ZelnoGUI::openClicked()
{
    OpenURIDialog dlg(this);
    if (dlg.exec() == QDialog::Accepted) Q_EMIT receivedURI(dlg.getURI());
}
