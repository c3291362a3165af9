// The node window's frame and its console tab: construction and the saved
// window state, the output, the input line with history, fonts and the wallet
// selector, and the path of an entered line to the executor and back.

#include <qt/rpcconsole.h>

#include <interfaces/node.h>
#include <qt/guiutil.h>
#include <qt/guiutil/stored.h>
#include <qt/guiutil/windows.h>
#include <qt/platformstyle.h>
#include <qt/rpcconsole/executor.h>
#include <qt/trafficgraphwidget.h>
#include <qt/walletmodel.h>
#include <util/threadnames.h>

#include "ui_rpcconsole.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QTextDocument>
#include <QTime>
#include <QUrl>
#include <QVariant>

#include <univalue.h>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace {

const int CONSOLE_HISTORY = 50;
// Limits in points, kept both when a stored size is read and when the buttons change it.
const int CONSOLE_FONT_MIN = 4;
const int CONSOLE_FONT_MAX = 40;
const char fontSizeSettingsKey[] = "consoleFontSize";

// Pairs the image names that message() writes into its img tags with the icons drawn for them. The
// names must match what categoryClass returns.
const struct {
    const char* url;
    const char* source;
} ICON_MAPPING[] = {
    {"cmd-request", ":/icons/tx_input"},
    {"cmd-reply", ":/icons/tx_output"},
    {"cmd-error", ":/icons/tx_output"},
    {"misc", ":/icons/tx_inout"},
};

// The returned name serves message() twice, as the image source and as the style class of the text
// cell. A category without a case of its own becomes "misc".
QString categoryClass(int category)
{
    switch (category) {
    case RPCConsole::CommandRequest: return "cmd-request";
    case RPCConsole::CommandReply: return "cmd-reply";
    case RPCConsole::CommandError: return "cmd-error";
    default: return "misc";
    }
}

} // namespace

// The order at the end matters: clear() needs the font size for its images and style sheet, and
// the button shortcuts for the welcome text, so both are set before it runs.
RPCConsole::RPCConsole(interfaces::Node& node, const PlatformStyle* platformStyle, QWidget* parent)
    : QWidget(parent), m_node(node), ui(new Ui_RPCConsole), m_platform_style(platformStyle)
{
    ui->setupUi(this);

    QSettings settings;
    if (WalletModel::isWalletEnabled()) {
        if (!restoreGeometry(settings.value("RPCConsoleWindowGeometry").toByteArray())) {
            // No usable saved place: the centre of the primary screen's free area.
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                // move takes the top left corner, so the frame's centre is subtracted: with a
                // screen centre of (960, 540) and a frame at the origin centred on (400, 300), the
                // window goes to (560, 240).
                move(screen->availableGeometry().center() - frameGeometry().center());
            }
        }
        // A place saved on another screen (size or scale) may not fit this one.
        GUIUtil::FitToScreen(this);
        ui->splitter->restoreState(settings.value("RPCConsoleWindowPeersTabSplitterSizes").toByteArray());
    } else {
        // The embedded form has its own key, so its splitter sizes and those of the separate
        // window do not overwrite each other.
        ui->splitter->restoreState(settings.value("RPCConsoleWidgetPeersTabSplitterSizes").toByteArray());
    }
    // The destructor writes these two members back, so while nothing replaces them the stored
    // layouts stay as they were.
    m_peer_header_state = settings.value("PeersTabPeerHeaderState").toByteArray();
    m_ban_header_state = settings.value("PeersTabBanlistHeaderState").toByteArray();

    // Keeps an option name such as "-addnode" from being split at its hyphen when the tooltip
    // wraps.
    constexpr QChar nonbreaking_hyphen(0x2011);
    const QStringList connection_types{
        tr("Inbound: initiated by peer"),
        tr("Outbound Full Relay: default"),
        tr("Outbound Block Relay: does not relay transactions or addresses"),
        tr("Outbound Manual: added using RPC %1 or %2/%3 configuration options")
            .arg("addnode")
            .arg(QString(nonbreaking_hyphen) + "addnode")
            .arg(QString(nonbreaking_hyphen) + "connect"),
        tr("Outbound Feeler: short-lived, for testing addresses"),
        tr("Outbound Address Fetch: short-lived, for soliciting addresses"),
    };
    // arg fills a placeholder in the tooltip that setupUi has set, so the form's text must contain
    // one. The same holds for the tooltips below.
    ui->peerConnectionTypeLabel->setToolTip(
        ui->peerConnectionTypeLabel->toolTip().arg("<ul><li>" + connection_types.join("</li><li>") + "</li></ul>"));
    const QString dash = QString(" ") + QChar(0x2013) + " ";
    ui->peerHighBandwidthLabel->setToolTip(ui->peerHighBandwidthLabel->toolTip().arg(
        "<ul><li>\"" + m_translated.to_text + "\"" + dash + tr("we selected the peer for high bandwidth relay") +
        "</li><li>\"" + m_translated.from_text + "\"" + dash + tr("the peer selected us for high bandwidth relay") +
        "</li><li>\"" + m_translated.no_text + "\"" + dash + tr("no high bandwidth relay selected") + "</li></ul>"));
    ui->dataDir->setToolTip(ui->dataDir->toolTip().arg(QString(nonbreaking_hyphen) + "datadir"));
    ui->blocksDir->setToolTip(ui->blocksDir->toolTip().arg(QString(nonbreaking_hyphen) + "blocksdir"));
    ui->openDebugLogfileButton->setToolTip(ui->openDebugLogfileButton->toolTip().arg("Zelno Core"));

    if (m_platform_style->buttonImages()) {
        ui->openDebugLogfileButton->setIcon(m_platform_style->SingleColorIcon(":/icons/export"));
    }
    ui->clearButton->setIcon(m_platform_style->SingleColorIcon(":/icons/remove"));
    ui->fontBiggerButton->setIcon(m_platform_style->SingleColorIcon(":/icons/fontbigger"));
    ui->fontBiggerButton->setShortcut(tr("Ctrl++"));
    // Where plus is a shifted key, this lets the same key work without Shift; "Ctrl+_" below does
    // the same for minus with Shift held.
    GUIUtil::AddButtonShortcut(ui->fontBiggerButton, tr("Ctrl+="));
    ui->fontSmallerButton->setIcon(m_platform_style->SingleColorIcon(":/icons/fontsmaller"));
    ui->fontSmallerButton->setShortcut(tr("Ctrl+-"));
    GUIUtil::AddButtonShortcut(ui->fontSmallerButton, tr("Ctrl+_"));
    ui->promptIcon->setIcon(m_platform_style->SingleColorIcon(":/icons/prompticon"));

    ui->lineEdit->installEventFilter(this);
    ui->lineEdit->setMaxLength(16 * 1024 * 1024);
    ui->messagesWidget->installEventFilter(this);

    // The lambda drops the signal's checked flag, which would otherwise be passed as keep_prompt.
    connect(ui->clearButton, &QAbstractButton::clicked, [this] { clear(); });
    connect(ui->fontBiggerButton, &QAbstractButton::clicked, this, &RPCConsole::fontBigger);
    connect(ui->fontSmallerButton, &QAbstractButton::clicked, this, &RPCConsole::fontSmaller);
    connect(ui->btnClearTrafficGraph, &QAbstractButton::clicked, ui->trafficGraph, &TrafficGraphWidget::clear);

    ui->WalletSelector->setVisible(false);
    ui->WalletSelectorLabel->setVisible(false);

    m_timer_interface = std::make_unique<QtRPCTimerInterface>();
    m_node.rpcSetTimerInterfaceIfUnset(m_timer_interface.get());

    setTrafficGraphRange(30);
    updateDetailWidget();

    // The icons are scaled to twice this size: a stored size no button reaches is not used.
    m_console_font_size = StoredFontSize(settings, QFont().pointSize());
    clear();

    GUIUtil::handleCloseWindowShortcut(this);
}

RPCConsole::~RPCConsole()
{
    QSettings settings;
    if (WalletModel::isWalletEnabled()) {
        settings.setValue("RPCConsoleWindowGeometry", m_shown_geometry.ToStore(*this));
        settings.setValue("RPCConsoleWindowPeersTabSplitterSizes", ui->splitter->saveState());
    } else {
        settings.setValue("RPCConsoleWidgetPeersTabSplitterSizes", ui->splitter->saveState());
    }
    settings.setValue("PeersTabPeerHeaderState", m_peer_header_state);
    settings.setValue("PeersTabBanlistHeaderState", m_ban_header_state);
    // The node has to let go of the interface before the object is destroyed, or it would keep a
    // dangling pointer.
    m_node.rpcUnsetTimerInterface(m_timer_interface.get());
    m_timer_interface.reset();
    // A window destroyed without the null model (a failed start) still has its
    // executor running: stop it before the thread object goes.
    if (m_executor_thread.isRunning()) {
        // quit only asks the event loop to end, and a command in progress finishes first; wait
        // blocks until then. Destroying a QThread that still runs would abort the program.
        m_executor_thread.quit();
        m_executor_thread.wait();
    }
    // This frees only the struct of pointers; the widgets are children of this window and go with
    // the QWidget base. The splitter state above therefore has to be read before this point.
    delete ui;
}

// A block goes in with a single append, so that the undo in startExecutor can take back a whole
// "Executing…" block.
void RPCConsole::message(int category, const QString& msg, bool html)
{
    const QString time = QTime::currentTime().toString();
    const QString cls = categoryClass(category);
    QString out = "<table><tr><td class=\"time\" width=\"65\">" + time + "</td>";
    out += "<td class=\"icon\" width=\"32\"><img src=\"" + cls + "\"></td>";
    out += "<td class=\"message " + cls + "\" valign=\"middle\">";
    // Command lines and replies are escaped, so a "<" in them is shown as a character. A caller
    // that passes html, as clear() does for the welcome text, must escape any foreign text itself.
    out += html ? msg : GUIUtil::HtmlEscape(msg, false);
    out += "</td></tr></table>";
    ui->messagesWidget->append(out);
}

// Has to run again whenever the font size or the palette changes, since the images are scaled and
// coloured here and the img tag in message() gives no size. At 12 points each image is 24 by 24
// pixels.
void RPCConsole::registerIconImages()
{
    const int side = 2 * m_console_font_size;
    for (const auto& icon : ICON_MAPPING) {
        ui->messagesWidget->document()->addResource(
            QTextDocument::ImageResource, QUrl(icon.url),
            m_platform_style->SingleColorImage(icon.source)
                .scaled(QSize(side, side), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
}

// Empties the output and starts it again with the welcome text. The images and the style sheet
// come before that text, because a default style sheet affects only HTML inserted after it was
// set. keep_prompt lets setFontSize keep a half-typed line.
void RPCConsole::clear(bool keep_prompt)
{
    ui->messagesWidget->clear();
    if (!keep_prompt) ui->lineEdit->clear();
    ui->lineEdit->setFocus();

    registerIconImages();

    ui->messagesWidget->document()->setDefaultStyleSheet(
        QString("table { }"
                "td.time { color: #808080; font-size: %2; padding-top: 3px; } "
                "td.message { font-family: %1; font-size: %2; white-space:pre-wrap; } "
                "td.cmd-request { color: #006060; } "
                "td.cmd-error { color: red; } "
                ".secwarning { color: red; }"
                "b { color: #006060; } ")
            .arg(GUIUtil::fixedPitchFont(false).family(), QString("%1pt").arg(m_console_font_size)));

    // Built at the first call and kept for the life of the program, so the shortcuts must be set
    // by then. All values go into one arg call, so a percent sign in one value cannot be taken for
    // a placeholder of the next.
    static const QString welcome = [this] {
        const auto bold = [](const QKeySequence& keys) { return "<b>" + keys.toString(QKeySequence::NativeText) + "</b>"; };
        return tr("Welcome to the %1 RPC console.\n"
                  "Use up and down arrows to navigate history, and %2 to clear screen.\n"
                  "Use %3 and %4 to increase or decrease the font size.\n"
                  "Type %5 for an overview of available commands.\n"
                  "For more information on using this console, type %6.\n"
                  "\n"
                  "%7WARNING: Scammers have been active, telling users to type commands here, stealing their wallet contents. Do not use this console without fully understanding the ramifications of a command.%8")
            .arg("Zelno Core", bold(ui->clearButton->shortcut()), bold(ui->fontBiggerButton->shortcut()),
                 bold(ui->fontSmallerButton->shortcut()), "<b>help</b>", "<b>help-console</b>",
                 "<span class=\"secwarning\">", "</span>");
    }();
    message(CommandReply, welcome, true);
}

// The fallback is clamped as well: a default font of 60 points gives 40, and the -1 that
// pointSize() returns for a font sized in pixels gives 4.
int RPCConsole::StoredFontSize(const QSettings& settings, int fallback)
{
    return static_cast<int>(GUIUtil::StoredNumber(settings, fontSizeSettingsKey, CONSOLE_FONT_MIN, CONSOLE_FONT_MAX,
                                                  std::clamp(fallback, CONSOLE_FONT_MIN, CONSOLE_FONT_MAX)));
}

void RPCConsole::fontBigger() { setFontSize(m_console_font_size + 1); }

void RPCConsole::fontSmaller() { setFontSize(m_console_font_size - 1); }

// Resizes the text already shown by rewriting its HTML, in which Qt has put the size as
// "font-size:12pt". The replacement needs the old size, so the member changes only afterwards, but
// before clear() reads it. A size outside the limits is ignored.
void RPCConsole::setFontSize(int newSize)
{
    if (newSize < CONSOLE_FONT_MIN || newSize > CONSOLE_FONT_MAX) return;

    QString html = ui->messagesWidget->toHtml();
    html.replace(QString("font-size:%1pt").arg(m_console_font_size), QString("font-size:%1pt").arg(newSize));
    m_console_font_size = newSize;
    QSettings().setValue(fontSizeSettingsKey, m_console_font_size);

    QScrollBar* bar = ui->messagesWidget->verticalScrollBar();
    // The scroll position is kept as a share of the range, because the range changes with the
    // text: 300 of 600 is 0.5, which becomes 350 if the new maximum is 700. It is read before
    // clear() resets the bar, and a maximum of 0 must not be divided by.
    const float fraction = bar->maximum() > 0 ? float(bar->value()) / float(bar->maximum()) : 0.0f;
    // Renews the images and the style sheet for later messages. The welcome text it adds is
    // replaced by setHtml on the next line.
    clear(true);
    ui->messagesWidget->setHtml(html);
    bar->setValue(int(float(bar->maximum()) * fraction));
}

// Checks the line without running it, handles "stop" on the spot, and otherwise hands the line to
// the executor thread if no command is pending. The answer arrives later in the reply handler set
// up by startExecutor.
void RPCConsole::on_lineEdit_returnPressed()
{
    const QString cmd = ui->lineEdit->text().trimmed();
    if (cmd.isEmpty()) return;

    std::string filtered;
    try {
        std::string scratch;
        // A dry run with no node: it rejects a malformed line while the text is still in the input
        // for correction, and yields the filtered form used for display and history.
        if (!RPCParseCommandLine(nullptr, scratch, cmd.toStdString(), false, &filtered)) {
            throw std::runtime_error("Invalid command line");
        }
    } catch (const std::exception& e) {
        QMessageBox::critical(this, "Error", QString("Error: ") + QString::fromStdString(e.what()));
        return;
    }

    // Only the bare word takes this path; "stop" with an argument goes to the executor like other
    // commands.
    if (cmd == "stop") {
        // Runs here, also while another command runs: the user can always stop the node.
        try {
            std::string scratch;
            RPCParseCommandLine(&m_node, scratch, cmd.toStdString(), true);
        } catch (const UniValue& error) {
            message(CommandError, RPCErrorText(error));
        } catch (const std::exception& e) {
            message(CommandError, QString("Error: ") + QString::fromStdString(e.what()));
        }
        return;
    }

    // The text stays in the input line, so it can be sent once the running command has replied.
    if (m_command_running) return;

    ui->lineEdit->clear();
    WalletModel* wallet_model = ui->WalletSelector->currentData().value<WalletModel*>();
    // The notice appears only when the selection differs from the last one used. That starts as
    // null, so a first command without a wallet prints none.
    if (wallet_model != m_last_used_wallet) {
        if (wallet_model) {
            message(CommandRequest, tr("Executing command using \"%1\" wallet").arg(wallet_model->getWalletName()));
        } else {
            message(CommandRequest, tr("Executing command without any wallet"));
        }
        m_last_used_wallet = wallet_model;
    }

    const QString shown = QString::fromStdString(filtered);
    message(CommandRequest, shown);
    // The reply handler removes this block with undo, so a block appended between here and the
    // reply would be the one undone.
    message(CommandReply, tr("Executing…"));
    // Set before the signal, so that a further line is held back from the moment this one is sent.
    m_command_running = true;
    // The executor gets the full line, since the filtered one has lost the arguments of sensitive
    // commands. It lives in another thread, so the signal is queued and returns at once.
    Q_EMIT cmdRequest(cmd, m_last_used_wallet);

    // A repeated line moves to the end instead of appearing twice: a, b, c followed by b becomes
    // a, c, b.
    m_command_history.removeOne(shown);
    m_command_history.append(shown);
    while (m_command_history.size() > CONSOLE_HISTORY) m_command_history.removeFirst();
    // Back to the place after the newest line, so the next Up shows the line just sent.
    m_history_position = m_command_history.size();

    scrollToEnd();
}

// With three past lines the position starts at 3. Up goes to 2, the newest line, and stops at 0;
// Down past 2 returns to 3 and brings back the text typed before browsing. Edits to a recalled
// line are not kept.
void RPCConsole::browseHistory(int offset)
{
    // Saved only when leaving the place after the newest line, and before the position moves;
    // saving later would overwrite the typed text with a recalled line.
    if (m_history_position == m_command_history.size()) m_text_before_browsing = ui->lineEdit->text();
    m_history_position = std::clamp(m_history_position + offset, 0, int(m_command_history.size()));
    ui->lineEdit->setText(m_history_position < m_command_history.size() ? m_command_history.at(m_history_position)
                                                                        : m_text_before_browsing);
}

bool RPCConsole::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key_event = static_cast<QKeyEvent*>(event);
        const int key = key_event->key();
        const Qt::KeyboardModifiers mod = key_event->modifiers();
        if (obj == ui->lineEdit) {
            switch (key) {
            case Qt::Key_Up:
                browseHistory(-1);
                return true;
            case Qt::Key_Down:
                browseHistory(1);
                return true;
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                // The event queue deletes what is posted to it, so it gets a copy; the original
                // belongs to the caller. These keys carry no text, so the output's own branch
                // below does not send them back.
                QApplication::postEvent(ui->messagesWidget, new QKeyEvent(*key_event));
                return true;
            default:
                break;
            }
        }
        // Enter in the completion popup is passed on to the input line, so one key press both
        // closes the popup and submits the line.
        if (m_completer && obj == m_completer->popup() && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            QApplication::postEvent(ui->lineEdit, new QKeyEvent(*key_event));
            m_completer->popup()->hide();
            return true;
        }
        if (obj == ui->messagesWidget) {
            // Typing into the output goes to the input line.
            if ((mod == Qt::NoModifier && !key_event->text().isEmpty() && key != Qt::Key_Tab) ||
                ((mod & Qt::ControlModifier) && key == Qt::Key_V) ||
                ((mod & Qt::ShiftModifier) && key == Qt::Key_Insert)) {
                // Focus moves too, so the following keys reach the input directly. Keys without
                // text, such as the arrows, and Tab are left out and keep their usual effect in
                // the output.
                ui->lineEdit->setFocus();
                QApplication::postEvent(ui->lineEdit, new QKeyEvent(*key_event));
                return true;
            }
        }
    }
    return QWidget::eventFilter(obj, event);
}

void RPCConsole::keyPressEvent(QKeyEvent* event)
{
    // Embedded in the main window this is not a window, and Escape must not close it there.
    if (isWindow() && event->key() == Qt::Key_Escape) close();
}

void RPCConsole::changeEvent(QEvent* e)
{
    // The icons are made in a single colour, so a palette change needs them built again.
    if (e->type() == QEvent::PaletteChange) {
        ui->clearButton->setIcon(m_platform_style->SingleColorIcon(":/icons/remove"));
        ui->fontBiggerButton->setIcon(m_platform_style->SingleColorIcon(":/icons/fontbigger"));
        ui->fontSmallerButton->setIcon(m_platform_style->SingleColorIcon(":/icons/fontsmaller"));
        ui->promptIcon->setIcon(m_platform_style->SingleColorIcon(":/icons/prompticon"));
        registerIconImages();
    }
    QWidget::changeEvent(e);
}

void RPCConsole::scrollToEnd()
{
    QScrollBar* bar = ui->messagesWidget->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void RPCConsole::addWallet(WalletModel* walletModel)
{
    // The selector holds the bare pointer, so removeWallet has to be called before the model is
    // destroyed.
    ui->WalletSelector->addItem(walletModel->getDisplayName(), QVariant::fromValue(walletModel));
    if (ui->WalletSelector->count() == 2 && !isVisible()) {
        // A hidden window defaults to the first wallet; a visible one keeps the choice.
        ui->WalletSelector->setCurrentIndex(1);
    }
    // The first entry stands for no wallet, so a count of 3 means two wallets and there is
    // something to choose. removeWallet hides the selector again when the count falls to 2.
    if (ui->WalletSelector->count() > 2) {
        ui->WalletSelector->setVisible(true);
        ui->WalletSelectorLabel->setVisible(true);
    }
}

void RPCConsole::removeWallet(WalletModel* walletModel)
{
    for (int i = 0; i < ui->WalletSelector->count(); ++i) {
        if (ui->WalletSelector->itemData(i).value<WalletModel*>() == walletModel) {
            ui->WalletSelector->removeItem(i);
            // Removing an item shifts the indexes after it, so the loop ends here.
            break;
        }
    }
    if (ui->WalletSelector->count() == 2) {
        ui->WalletSelector->setVisible(false);
        ui->WalletSelectorLabel->setVisible(false);
    }
}

void RPCConsole::startExecutor()
{
    // Created without a parent, because moveToThread refuses an object that has one. The
    // connection to finished below deletes it instead.
    auto* executor = new RPCExecutor(m_node);
    executor->moveToThread(&m_executor_thread);

    // With this window as the context the lambda runs on the GUI thread, although the executor
    // emits from its own; it touches widgets and may not run elsewhere.
    connect(executor, &RPCExecutor::reply, this, [this](int category, const QString& command) {
        // The reply takes the place of the "Executing…" line.
        ui->messagesWidget->undo();
        message(category, command);
        scrollToEnd();
        // Cleared last, so the next command can be sent only after this reply has taken its place
        // in the output.
        m_command_running = false;
    });
    connect(this, &RPCConsole::cmdRequest, executor, &RPCExecutor::request);
    connect(&m_executor_thread, &QThread::finished, executor, &QObject::deleteLater);

    m_executor_thread.start();
    // The timer's context is the executor, so the lambda runs in the executor's thread and renames
    // that one, not the GUI thread.
    QTimer::singleShot(0, executor, [] { util::ThreadRename("qt-rpcconsole"); });
}
