// The main window's node status: the connections, proxy and blocks indicators,
// the sync progress label and bar, the sync overlay's feed and the shutdown check.

#include <qt/zelnogui.h>

#include <chainparams.h>
#include <qt/clientmodel.h>
#include <qt/guiutil.h>
#include <qt/guiutil/windows.h>
#include <qt/modaloverlay.h>
#include <qt/optionsmodel.h>
#include <qt/rpcconsole.h>
#include <qt/themedlabel.h>
#include <qt/unitdisplaystatusbarcontrol.h>
#include <qt/walletframe.h>

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>

#include <cassert>

namespace {

// A chain whose last block is this old is behind.
constexpr int64_t MAX_BLOCK_TIME_GAP = 90 * 60;
// Header progress is shown only when more headers than this are missing.
constexpr int HEADER_HEIGHT_DELTA_SYNC = 24;
// Frames are numbered 0 to 35; setNumBlocks wraps back to 0 after the last one.
constexpr int SPINNER_FRAMES = 36;
// A fine scale, so that small steps of a progress between 0 and 1 still move the bar. It fits a
// 32-bit int, whose largest value is 2147483647.
constexpr int PROGRESS_BAR_MAXIMUM = 1000000000;
constexpr int STATUSBAR_ICONSIZE = 16;

} // namespace

// Attaching stores the model first, because the calls that follow read from it, then shows the
// current state by hand and connects the signals for later changes. Detaching passes null on to
// the node window and the wallet frame.
void ZelnoGUI::setClientModel(ClientModel* _clientModel, interfaces::BlockAndHeaderTipInfo* tip_info)
{
    m_client_model = _clientModel;
    if (m_client_model) {
        assert(tip_info);
        createTrayIconMenu();

        // Also fills the context menu, so it has its entries before the click that opens it is
        // connected.
        setNetworkActive(m_node.getNetworkActive());
        connect(m_connections_icon, &GUIUtil::ClickableLabel::clicked, [this] {
            GUIUtil::PopupMenu(m_network_context_menu, QCursor::pos());
        });
        connect(m_client_model, &ClientModel::numConnectionsChanged, this, &ZelnoGUI::setNumConnections);
        connect(m_client_model, &ClientModel::networkActiveChanged, this, &ZelnoGUI::setNetworkActive);

        // The overlay gets the best header height before setNumBlocks hands it the block tip.
        m_modal_overlay->setKnownBestHeight(tip_info->header_height,
                                            QDateTime::fromSecsSinceEpoch(tip_info->header_time));
        // The model's signals report changes only, so the state at start-up is put in directly.
        // The tip is a block and not a header, hence false.
        setNumBlocks(tip_info->block_height, QDateTime::fromSecsSinceEpoch(tip_info->block_time),
                     tip_info->verification_progress, false, SynchronizationState::INIT_DOWNLOAD);
        connect(m_client_model, &ClientModel::numBlocksChanged, this, &ZelnoGUI::setNumBlocks);

        // The signal carries three arguments, and the lambda leaves the slot's ret and
        // detailed_message at their defaults.
        connect(m_client_model, &ClientModel::message,
                [this](const QString& title, const QString& message, unsigned int style) {
                    this->message(title, message, style);
                });
        connect(m_client_model, &ClientModel::showProgress, this, &ZelnoGUI::showProgress);

        m_debug_window->setClientModel(m_client_model, tip_info->block_height, tip_info->block_time,
                                       tip_info->verification_progress);
        updateProxyIcon();
        // The frame exists only with wallets.
        if (m_wallet_frame) m_wallet_frame->setClientModel(m_client_model);

        if (OptionsModel* options = m_client_model->getOptionsModel()) {
            if (m_unit_display_control) m_unit_display_control->setOptionsModel(options);
            if (m_tray_icon) {
                // The tray icon shows from now on as the user chose.
                connect(options, &OptionsModel::showTrayIconChanged, m_tray_icon, &QSystemTrayIcon::setVisible);
                // The signal connected above reports later changes; this applies the setting as it
                // stands now.
                m_tray_icon->setVisible(options->getShowTrayIcon());
            }
        }
    } else {
        // Shutdown: nothing may reach the node through the window any more.
        m_toggle_hide_action->setEnabled(false);
        // clear() deletes only the actions the menu itself owns, such as its separators; actions
        // owned by another object are just removed from it.
        m_tray_menu->clear();
        m_debug_window->setClientModel(nullptr);
        if (m_wallet_frame) m_wallet_frame->setClientModel(nullptr);
    }
}

// The count from the signal is not used; updateNetworkState asks the model again, so the icon and
// the tooltip are built from one reading.
void ZelnoGUI::setNumConnections(int count)
{
    Q_UNUSED(count);
    updateNetworkState();
}

// The steps are 0, 1 to 3, 4 to 6, 7 to 9, and 10 or more: 6 connections give connect_2 and 7 give
// connect_3.
void ZelnoGUI::updateNetworkState()
{
    const int count = m_client_model->getNumConnections(CONN_ALL);
    QString icon;
    if (count == 0) {
        icon = ":/icons/connect_0";
    } else if (count <= 3) {
        icon = ":/icons/connect_1";
    } else if (count <= 6) {
        icon = ":/icons/connect_2";
    } else if (count <= 9) {
        icon = ":/icons/connect_3";
    } else {
        icon = ":/icons/connect_4";
    }

    QString tooltip;
    if (m_node.getNetworkActive()) {
        tooltip = tr("%n active connection(s) to Zelno network.", "", count);
    } else {
        tooltip = tr("Network activity disabled.");
        // Replaces the icon chosen from the count, so a disabled network shows as such even while
        // connections are still being closed.
        icon = ":/icons/network_disabled";
    }
    tooltip = QString("<nobr>") + tooltip + QString("<br>") + tr("Click for more actions.") + QString("</nobr>");
    m_connections_icon->setToolTip(tooltip);
    m_connections_icon->setThemedPixmap(icon, STATUSBAR_ICONSIZE, STATUSBAR_ICONSIZE);
}

// The menu is rebuilt on each change, because its second entry holds both a text and a target
// state that depend on the current one.
void ZelnoGUI::setNetworkActive(bool network_active)
{
    updateNetworkState();
    m_network_context_menu->clear();
    m_network_context_menu->addAction(tr("Show Peers tab"), [this] {
        showDebugWindowTab(static_cast<int>(RPCConsole::TabTypes::Peers));
    });
    // The target state is fixed when the entry is made. With the network active the entry reads
    // "Disable network activity" and passes false.
    m_network_context_menu->addAction(network_active ? tr("Disable network activity") : tr("Enable network activity"),
                                      [this, new_state = !network_active] { m_node.setNetworkActive(new_state); });
}

void ZelnoGUI::updateProxyIcon()
{
    std::string ip_port;
    const bool proxy_enabled = m_client_model->getProxyInfo(ip_port);
    if (!proxy_enabled) {
        m_proxy_icon->hide();
        return;
    }
    if (!GUIUtil::HasPixmap(m_proxy_icon)) {
        const QString ip_port_q = QString::fromStdString(ip_port);
        m_proxy_icon->setThemedPixmap(":/icons/proxy", STATUSBAR_ICONSIZE, STATUSBAR_ICONSIZE);
        m_proxy_icon->setToolTip(tr("Proxy is <b>enabled</b>: %1").arg(ip_port_q));
    } else {
        m_proxy_icon->show();
    }
}

// Estimates the missing headers from the age of the header tip. If the target spacing were 600
// seconds, a tip 60000 seconds old would mean 100 headers left; at height 900 the label reads
// 100.0 / (900 + 100) * 900 = 90.0%. With 24 or fewer left the label keeps its text.
void ZelnoGUI::updateHeadersSyncProgressLabel()
{
    const int64_t headersTipTime = m_client_model->getHeaderTipTime();
    const int headersTipHeight = m_client_model->getHeaderTipHeight();
    const int estHeadersLeft = static_cast<int>((QDateTime::currentDateTime().toSecsSinceEpoch() - headersTipTime) /
                                                Params().GetConsensus().nTargetSpacing);
    if (estHeadersLeft > HEADER_HEIGHT_DELTA_SYNC) {
        m_progress_label->setText(
            tr("Syncing Headers (%1%)…")
                .arg(QString::number(100.0 / (headersTipHeight + estHeadersLeft) * headersTipHeight, 'f', 1)));
    }
}

// Runs for new headers as well as new blocks. The overlay is fed first, then the block source
// picks the label, and the age of the given date decides between the synced and the catching-up
// display.
void ZelnoGUI::setNumBlocks(int count, const QDateTime& blockDate, double nVerificationProgress, bool header,
                            SynchronizationState sync_state)
{
    Q_UNUSED(sync_state);
    if (m_modal_overlay) {
        if (header) {
            m_modal_overlay->setKnownBestHeight(count, blockDate);
        } else {
            m_modal_overlay->tipUpdate(count, blockDate, nVerificationProgress);
        }
    }
    if (!m_client_model) return;

    // A temporary status message would cover the label and the bar, so it is removed first.
    statusBar()->clearMessage();

    switch (m_client_model->getBlockSource()) {
    case BlockSource::Network:
        // While blocks come from the network, a header alone says nothing about how far they have
        // got, so only the label changes and the bar, icon and tooltips stay.
        if (header) {
            updateHeadersSyncProgressLabel();
            return;
        }
        // The general text goes in first and is replaced by the header percentage only when enough
        // headers are missing.
        m_progress_label->setText(tr("Synchronizing with network…"));
        updateHeadersSyncProgressLabel();
        break;
    case BlockSource::Disk:
        m_progress_label->setText(header ? tr("Indexing blocks on disk…") : tr("Processing blocks on disk…"));
        break;
    case BlockSource::Reindex:
        m_progress_label->setText(tr("Reindexing blocks on disk…"));
        break;
    case BlockSource::None:
        // Without a block source a new header leaves the display as it was.
        if (header) return;
        m_progress_label->setText(tr("Connecting to peers…"));
        break;
    }

    const QDateTime currentDate = QDateTime::currentDateTime();
    const qint64 secs = blockDate.secsTo(currentDate);
    QString tooltip = tr("Processed %n block(s) of transaction history.", "", count);

    // The limit is 5400 seconds: a block 5399 seconds old counts as up to date, one of 5400 as
    // behind. A block dated slightly ahead of the local clock gives a negative age and counts as
    // up to date.
    if (secs < MAX_BLOCK_TIME_GAP) {
        tooltip = tr("Up to date") + QString(".<br>") + tooltip;
        m_blocks_icon->setThemedPixmap(":/icons/synced", STATUSBAR_ICONSIZE, STATUSBAR_ICONSIZE);
        if (m_wallet_frame) m_wallet_frame->showOutOfSyncWarning(false);
        m_modal_overlay->showHide(true, true);
        m_progress_label->setVisible(false);
        m_progress_bar->setVisible(false);
    } else {
        const QString timeBehindText = GUIUtil::formatNiceTimeOffset(secs);
        m_progress_label->setVisible(true);
        m_progress_bar->setFormat(tr("%1 behind").arg(timeBehindText));
        m_progress_bar->setMaximum(PROGRESS_BAR_MAXIMUM);
        // Adding 0.5 rounds to the nearest step: a progress of 0.25 gives 250000000. The maximum
        // is set before the value, since a value outside the bar's range would not be taken.
        m_progress_bar->setValue(static_cast<int>(nVerificationProgress * PROGRESS_BAR_MAXIMUM + 0.5));
        m_progress_bar->setVisible(true);

        tooltip = tr("Catching up…") + QString("<br>") + tooltip;
        // The spinner moves only when the height has changed, so repeated calls for the same block
        // leave it still.
        if (count != m_prev_blocks) {
            // The frame number is padded to three digits, so frame 7 loads spinner-007.
            m_blocks_icon->setThemedPixmap(QString(":/animation/spinner-%1").arg(m_spinner_frame, 3, 10, QChar('0')),
                                           STATUSBAR_ICONSIZE, STATUSBAR_ICONSIZE);
            m_spinner_frame = (m_spinner_frame + 1) % SPINNER_FRAMES;
        }
        m_prev_blocks = count;
        if (m_wallet_frame) m_wallet_frame->showOutOfSyncWarning(true);
        m_modal_overlay->showHide(false, false);

        tooltip += QString("<br>");
        tooltip += tr("Last received block was generated %1 ago.").arg(timeBehindText);
        tooltip += QString("<br>");
        tooltip += tr("Transactions after this will not yet be visible.");
    }

    tooltip = QString("<nobr>") + tooltip + QString("</nobr>");
    // The three widgets share one tooltip, so hovering any of them gives the same account.
    m_blocks_icon->setToolTip(tooltip);
    m_progress_label->setToolTip(tooltip);
    m_progress_bar->setToolTip(tooltip);
}

// Syncing is recognised by the visible progress bar. The second condition lets an overlay that is
// already open be closed after the bar has gone.
void ZelnoGUI::showModalOverlay()
{
    if (m_modal_overlay && (m_progress_bar->isVisible() || m_modal_overlay->isLayerVisible())) {
        m_modal_overlay->toggleVisibility();
    }
}

void ZelnoGUI::detectShutdown()
{
    if (m_node.shutdownRequested()) {
        // Hidden first, so the node window does not stay on screen while the event loop winds
        // down.
        if (m_debug_window) m_debug_window->hide();
        QCoreApplication::quit();
    }
}
