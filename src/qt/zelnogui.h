#ifndef ZELNO_QT_ZELNOGUI_H
#define ZELNO_QT_ZELNOGUI_H

// The main window: actions, menus, the status bar with the node's indicators and
// the sync progress, node messages and notifications, the tray icon and the
// window-state handling. It is made before the node has initialised; the node
// status model (setClientModel) and the wallet controller (setWalletController)
// are attached later. With wallets the wallet frame is its central widget, the
// tab tool bar carries the wallet selector from the second wallet on, and the
// status bar the unit selector and the current wallet's lock and HD icons; the
// node window is a window of its own. Without wallets the node window is the
// central widget and there is no tool bar.

#include <consensus/amount.h>
#include <interfaces/node.h> // also the node's message styles and SynchronizationState
#include <qt/guiutil/windows.h>
#include <qt/optionsdialog.h>

#include <QDateTime>
#include <QMainWindow>
#include <QMetaType>
#include <QPoint>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>
#include <string>

class ClientModel;
class HelpMessageDialog;
class UnitDisplayStatusBarControl;
class WalletController;
class WalletFrame;
class WalletModel;
class QComboBox;
class SendCoinsRecipient;
class ModalOverlay;
class NetworkStyle;
class Notificator;
class OptionsModel;
class PlatformStyle;
class RPCConsole;
class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressDialog;
class QToolBar;
struct bilingual_str;

namespace GUIUtil {
class ClickableLabel;
class ClickableProgressBar;
class ThemedLabel;
} // namespace GUIUtil

namespace interfaces {
class Handler;
} // namespace interfaces

Q_DECLARE_METATYPE(bool*)

class ZelnoGUI : public QMainWindow
{
    Q_OBJECT

public:
    /** The default of -uiplatform. */
    static const std::string DEFAULT_UIPLATFORM;
    /** The window's size on its first start (no stored geometry), fitted to a
     *  smaller screen when it shows. */
    static constexpr int DEFAULT_WIDTH = 1100;
    static constexpr int DEFAULT_HEIGHT = 680;
    /** How often the GUI looks whether the node was asked to shut down (a
     *  signal handler can only raise a flag). */
    static constexpr int SHUTDOWN_POLL_MS = 200;

    /** The styles must outlive the window. */
    explicit ZelnoGUI(interfaces::Node& node, const PlatformStyle* platformStyle, const NetworkStyle* networkStyle,
                      QWidget* parent = nullptr);
    ~ZelnoGUI() override;

    /** Attaches the node status model with the start-up tip (model and tip
     *  together), or detaches it (null) when shutdown starts. */
    void setClientModel(ClientModel* clientModel = nullptr, interfaces::BlockAndHeaderTipInfo* tip_info = nullptr);
    /** Stops showing the node's messages and questions (shutdown). */
    void unsubscribeFromCoreSignals();

    /** Once, after the node has initialised, only with wallets: lists the
     *  controller's open wallets and follows its additions and removals. */
    void setWalletController(WalletController* wallet_controller);
    WalletController* getWalletController() const { return m_wallet_controller; }
    /** A view for the model in the wallet frame and an entry in both wallet
     *  selectors; nothing without a wallet frame, or when the frame refuses
     *  (no node status model yet, or the model is there already). */
    void addWallet(WalletModel* wallet_model);
    void removeWallet(WalletModel* wallet_model);
    void removeAllWallets();
    /** Whether "Mask values" is on. */
    bool isPrivacyModeActivated() const;

    /** The window's parts, for the tests and the application. */
    WalletFrame* walletFrame() const { return m_wallet_frame; }
    UnitDisplayStatusBarControl* unitDisplayControl() const { return m_unit_display_control; }
    RPCConsole* debugWindow() const { return m_debug_window; }
    ModalOverlay* modalOverlay() const { return m_modal_overlay; }
    Notificator* notificator() const { return m_notificator; }

protected:
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

Q_SIGNALS:
    /** A payment URI was dropped on the window or entered. */
    void receivedURI(const QString& uri);
    /** The node window was shown. */
    void consoleShown(RPCConsole* console);
    /** "Mask values" was switched; every wallet view follows. */
    void setPrivacy(bool privacy);

public Q_SLOTS:
    void setNumConnections(int count);
    void setNetworkActive(bool network_active);
    void setNumBlocks(int count, const QDateTime& blockDate, double nVerificationProgress, bool headers,
                      SynchronizationState sync_state);
    /** Shows a box (modal styles; ret, when given, gets whether Ok was pressed) or
     *  a notification. An empty title takes its type from the style. A box is
     *  closed unanswered (ret false) once the node is asked to shut down. */
    void message(const QString& title, QString message, unsigned int style, bool* ret = nullptr,
                 const QString& detailed_message = QString());
    /** A notification of a new wallet transaction. */
    void incomingTransaction(const QString& date, int unit, const CAmount& amount, const QString& type,
                             const QString& address, const QString& label, const QString& walletName);
    /** The node's progress dialog: 0 opens it, 100 closes it. */
    void showProgress(const QString& title, int nProgress);

    /** Raises the wallet's view and selects it in the tool bar. */
    void setCurrentWallet(WalletModel* wallet_model);
    void setCurrentWalletBySelectorIndex(int index);
    /** The lock and HD icons from the current wallet. */
    void updateWalletStatus();
    /** Hands a payment request to the current wallet's send page; true when taken. */
    bool handlePaymentRequest(const SendCoinsRecipient& recipient);

    void gotoOverviewPage();
    void gotoHistoryPage();
    void gotoReceiveCoinsPage();
    void gotoSendCoinsPage(QString addr = "");
    void gotoSignMessageTab(QString addr = "");
    void gotoVerifyMessageTab(QString addr = "");
    void gotoLoadPSBT(bool from_clipboard = false);
    /** The open-URI dialog; an accepted URI is emitted as receivedURI. */
    void openClicked();
    void optionsClicked();
    void aboutClicked();
    void showDebugWindow();
    void showDebugWindowActivateConsole();
    void showHelpMessageClicked();
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);
    /** Brings the window to the front; with fToggleHidden hides it instead when it is visible and uncovered. */
    void showNormalIfMinimized(bool fToggleHidden = false);
    void toggleHidden();
    /** Quits the event loop once the node has been asked to shut down. */
    void detectShutdown();
    void showModalOverlay();

private:
    void createActions();
    void createMenuBar();
    void createToolBars();
    void createTrayIcon();
    void createTrayIconMenu();
    void setWalletActionsEnabled(bool enabled);
    void updateWindowTitle();
    /** The HD icon: the eye without private keys, else HD on or off. */
    void setHDStatus(bool privkeyDisabled, int hdEnabled);
    /** The lock icon and the encrypt and change-passphrase actions. */
    void setEncryptionStatus(int status);
    /** Fills "Open Wallet" from the wallet directory (before each show). */
    void fillOpenWalletMenu();
    /** File > Create Wallet…; the new wallet becomes current when asked. */
    void createWallet(bool switch_to_it);
    void openOptionsDialogWithTab(OptionsDialog::Tab tab);
    /** The client model's options model; null without either. */
    OptionsModel* optionsModel() const;
    void subscribeToCoreSignals();
    void updateNetworkState();
    void updateHeadersSyncProgressLabel();
    void updateProxyIcon();
    /** Focuses a node-window tab and shows the node window. */
    void showDebugWindowTab(int tab);
    /** The number of wallets loaded, for the incoming-transaction text. */
    size_t loadedWalletCount() const;

    bool m_enable_wallet{false};
    interfaces::Node& m_node;
    WalletController* m_wallet_controller{nullptr};
    std::unique_ptr<interfaces::Handler> m_message_box_handler;
    std::unique_ptr<interfaces::Handler> m_question_handler;
    ClientModel* m_client_model{nullptr};
    WalletFrame* m_wallet_frame{nullptr};
    /** Asked to be current before it was listed; compared, never dereferenced. */
    WalletModel* m_pending_current_wallet{nullptr};

    UnitDisplayStatusBarControl* m_unit_display_control{nullptr};
    GUIUtil::ThemedLabel* m_encryption_icon{nullptr};
    GUIUtil::ThemedLabel* m_hd_status_icon{nullptr};

    GUIUtil::ClickableLabel* m_proxy_icon{nullptr};
    GUIUtil::ClickableLabel* m_connections_icon{nullptr};
    GUIUtil::ClickableLabel* m_blocks_icon{nullptr};
    QLabel* m_progress_label{nullptr};
    GUIUtil::ClickableProgressBar* m_progress_bar{nullptr};
    QProgressDialog* m_progress_dialog{nullptr};
    GUIUtil::ShownGeometry m_shown_geometry;

    QMenuBar* m_menu_bar{nullptr};
    QToolBar* m_tab_tool_bar{nullptr};
    QAction* m_overview_action{nullptr};
    QAction* m_history_action{nullptr};
    QAction* m_quit_action{nullptr};
    QAction* m_send_coins_action{nullptr};
    QAction* m_send_coins_menu_action{nullptr};
    QAction* m_used_sending_addresses_action{nullptr};
    QAction* m_used_receiving_addresses_action{nullptr};
    QAction* m_sign_message_action{nullptr};
    QAction* m_verify_message_action{nullptr};
    QAction* m_load_psbt_action{nullptr};
    QAction* m_load_psbt_clipboard_action{nullptr};
    QAction* m_about_action{nullptr};
    QAction* m_receive_coins_action{nullptr};
    QAction* m_receive_coins_menu_action{nullptr};
    QAction* m_options_action{nullptr};
    QAction* m_toggle_hide_action{nullptr};
    QAction* m_encrypt_wallet_action{nullptr};
    QAction* m_backup_wallet_action{nullptr};
    QAction* m_change_passphrase_action{nullptr};
    QAction* m_about_qt_action{nullptr};
    QAction* m_open_rpc_console_action{nullptr};
    QAction* m_open_uri_action{nullptr};
    QAction* m_show_help_message_action{nullptr};
    QAction* m_create_wallet_action{nullptr};
    QAction* m_open_wallet_action{nullptr};
    QMenu* m_open_wallet_menu{nullptr};
    QAction* m_close_wallet_action{nullptr};
    QAction* m_close_all_wallets_action{nullptr};
    QAction* m_mask_values_action{nullptr};
    QAction* m_wallet_selector_label_action{nullptr};
    QAction* m_wallet_selector_action{nullptr};
    QLabel* m_wallet_selector_label{nullptr};
    QComboBox* m_wallet_selector{nullptr};

    QSystemTrayIcon* m_tray_icon{nullptr};
    const std::unique_ptr<QMenu> m_tray_menu;
    Notificator* m_notificator{nullptr};
    RPCConsole* m_debug_window{nullptr};
    HelpMessageDialog* m_help_message_dialog{nullptr};
    ModalOverlay* m_modal_overlay{nullptr};
    QMenu* m_network_context_menu{nullptr};

    int m_prev_blocks{0};
    int m_spinner_frame{0};

    const PlatformStyle* m_platform_style;
    const NetworkStyle* m_network_style;
};

/** The node's message-box and question callback: shows the message through the
 *  window's message slot, from any thread, waiting for the answer when the
 *  style is modal; returns whether Ok was pressed (false for a non-modal one). */
bool ThreadSafeMessageBox(ZelnoGUI* gui, const bilingual_str& message, const std::string& caption,
                          unsigned int style);

/** The text of an incoming- or sent-transaction notification, one line per item. */
QString IncomingTransactionText(const QString& date, int unit, const CAmount& amount, const QString& type,
                                const QString& address, const QString& label, const QString& walletName,
                                bool several_wallets);

#endif // ZELNO_QT_ZELNOGUI_H
