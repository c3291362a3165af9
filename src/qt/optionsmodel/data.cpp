// Reading and writing single options, pruning and the display unit.

#include <qt/optionsmodel.h>

#include <qt/guiutil/stored.h>
#include <qt/guiutil/system.h>
#include <qt/zelnounits.h>
#include <util/args.h>

#include <QSettings>

#include <limits>

namespace {

/** The settings key of a row that stores its value as it comes; null for others. */
const char* PlainKey(int row)
{
    // Rows named here are read raw by data and written through store_for_restart by setData, so
    // adding one gives it both behaviours; a row with neither an entry here nor a case of its own
    // reads as a null QVariant and ignores writes.
    switch (row) {
    case OptionsModel::Theme: return "theme";
    case OptionsModel::Language: return "language";
    case OptionsModel::ThreadsScriptVerif: return "nThreadsScriptVerif";
    case OptionsModel::Prune: return "bPrune";
    case OptionsModel::PruneSize: return "nPruneSize";
    case OptionsModel::DatabaseCache: return "nDatabaseCache";
    case OptionsModel::SpendZeroConfChange: return "bSpendZeroConfChange";
    case OptionsModel::Listen: return "fListen";
    default: return nullptr;
    }
}

/** Whether value differs from what the store holds under key. The store gives
 *  its values back as text, so the stored one is compared in value's type: an
 *  unchanged number read back as "450" is no change. A missing key is null, and
 *  a null value (a choice list without a current item) equals an empty text. */
bool StoredDiffers(const QSettings& settings, const QString& key, const QVariant& value)
{
    QVariant stored = settings.value(key);
    if (value.isNull()) return !stored.isNull() && !stored.toString().isEmpty();
    if (stored.isNull()) return true;
    // convert changes the local copy only. Stored text that cannot become value's type, such as
    // "abc" against an int, counts as different, so the next write replaces it.
    if (!stored.convert(value.userType())) return true;
    return stored != value;
}

} // namespace

// The rows backed by members give the running value, which can differ from the store: Init clears
// MinimizeToTray while the tray icon is hidden and replaces an unknown display unit, writing
// neither back. StartOnSystemStartup has no settings key at all.
QVariant OptionsModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::EditRole) return {};
    QSettings settings;
    switch (index.row()) {
    case StartOnSystemStartup: return GUIUtil::GetStartOnSystemStartup();
    case ShowTrayIcon: return m_show_tray_icon;
    case MinimizeToTray: return m_minimize_to_tray;
    case MinimizeOnClose: return m_minimize_on_close;
    case DisplayUnit: return m_display_unit;
    case ThirdPartyTxUrls: return m_third_party_tx_urls;
    case UseEmbeddedMonospacedFont: return m_use_embedded_monospaced_font;
    case CoinControlFeatures: return m_coin_control_features;
    case UseProxy: return settings.value("fUseProxy", false);
    // Host and port share one stored text: "[::1]:9050" gives "::1" here and "9050" in the next
    // row.
    case ProxyIP: return GetProxySetting(settings, "addrProxy").ip;
    case ProxyPort: return GetProxySetting(settings, "addrProxy").port;
    case UseSeparateProxyTor: return settings.value("fUseSeparateProxyTor", false);
    case SeparateProxyTorIP: return GetProxySetting(settings, "addrSeparateProxyTor").ip;
    case SeparateProxyTorPort: return GetProxySetting(settings, "addrSeparateProxyTor").port;
    case UseUPnP: return settings.value("fUseUPnP");
    case UseNatpmp: return settings.value("fUseNatpmp");
    case ExternalSignerPath: return settings.value("external_signer_path");
    default:
        if (const char* key = PlainKey(index.row())) return settings.value(key);
        return {};
    }
}

bool OptionsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    bool successful = true;
    if (role == Qt::EditRole) {
        QSettings settings;
        const int row = index.row();
        // Options the node reads only at start-up.
        const auto store_for_restart = [&](const char* key, const QVariant& stored) {
            // Returning early keeps an unchanged value from raising the restart flag. Nothing here
            // lowers the flag again; Init does that.
            if (!StoredDiffers(settings, key, stored)) return;
            settings.setValue(key, stored);
            setRestartRequired(true);
        };
        const auto proxy_part = [&](const char* key, bool host) {
            ProxySetting proxy = GetProxySetting(settings, key);
            QString& part = host ? proxy.ip : proxy.port;
            if (proxy.is_set && part == value.toString()) return;
            part = value.toString();
            SetProxySetting(settings, key, proxy);
            setRestartRequired(true);
        };
        switch (row) {
        case StartOnSystemStartup:
            successful = GUIUtil::SetStartOnSystemStartup(value.toBool());
            break;
        case ShowTrayIcon:
            m_show_tray_icon = value.toBool();
            // The key has the opposite sense of the option: showing the icon stores false.
            settings.setValue("fHideTrayIcon", !m_show_tray_icon);
            Q_EMIT showTrayIconChanged(m_show_tray_icon);
            break;
        case MinimizeToTray:
            m_minimize_to_tray = value.toBool();
            settings.setValue("fMinimizeToTray", m_minimize_to_tray);
            break;
        case MinimizeOnClose:
            m_minimize_on_close = value.toBool();
            settings.setValue("fMinimizeOnClose", m_minimize_on_close);
            break;
        case UseUPnP:
            settings.setValue("fUseUPnP", value.toBool());
            break;
        case UseNatpmp:
            settings.setValue("fUseNatpmp", value.toBool());
            break;
        case UseProxy:
            store_for_restart("fUseProxy", value.toBool());
            break;
        case UseSeparateProxyTor:
            store_for_restart("fUseSeparateProxyTor", value.toBool());
            break;
        case ProxyIP: proxy_part("addrProxy", true); break;
        case ProxyPort: proxy_part("addrProxy", false); break;
        case SeparateProxyTorIP: proxy_part("addrSeparateProxyTor", true); break;
        case SeparateProxyTorPort: proxy_part("addrSeparateProxyTor", false); break;
        case DisplayUnit:
            // A refused value leaves member and store as they were, yet dataChanged is still
            // emitted below.
            setDisplayUnit(value);
            break;
        case ThirdPartyTxUrls:
            if (m_third_party_tx_urls != value.toString()) {
                m_third_party_tx_urls = value.toString();
                settings.setValue("strThirdPartyTxUrls", m_third_party_tx_urls);
                setRestartRequired(true);
            }
            break;
        case ExternalSignerPath:
            store_for_restart("external_signer_path", value.toString());
            break;
        case UseEmbeddedMonospacedFont:
            m_use_embedded_monospaced_font = value.toBool();
            settings.setValue("UseEmbeddedMonospacedFont", m_use_embedded_monospaced_font);
            Q_EMIT useEmbeddedMonospacedFontChanged(m_use_embedded_monospaced_font);
            break;
        case CoinControlFeatures:
            m_coin_control_features = value.toBool();
            settings.setValue("fCoinControlFeatures", m_coin_control_features);
            Q_EMIT coinControlFeaturesChanged(m_coin_control_features);
            break;
        default:
            // Only the store changes, for Prune and PruneSize too: the -prune argument is set in
            // SetPruneEnabled, not here.
            if (const char* key = PlainKey(row)) store_for_restart(key, value);
            break;
        }
    }
    Q_EMIT dataChanged(index, index);
    return successful;
}

void OptionsModel::setDisplayUnit(const QVariant& value)
{
    bool unit_ok = false;
    const int unit = value.toInt(&unit_ok);
    // The null test is separate because a null variant of integer type converts to 0 without an
    // error, and 0 is the unit Init stores by default.
    if (value.isNull() || !unit_ok || !ZelnoUnits::valid(unit)) return;
    QSettings settings;
    m_display_unit = unit;
    settings.setValue("nDisplayUnit", m_display_unit);
    // Emitted last, because a slot such as OverviewPage::updateDisplayUnit ignores the argument
    // and reads getDisplayUnit, which must already give the new unit.
    Q_EMIT displayUnitChanged(m_display_unit);
}

void OptionsModel::SetPruneEnabled(bool prune, bool force)
{
    QSettings settings;
    settings.setValue("bPrune", prune);
    // Decimal GB become binary MiB, rounded down: 2 GB is 2000000000 / 1048576 = 1907 MiB.
    // Multiplying first keeps the precision, as 1000000000 / 1048576 alone would be cut to 953 and
    // give 1906. The upper bound keeps the product near 2.1e18, within the range of int64_t.
    const int64_t prune_target_mib =
        GUIUtil::StoredNumber(settings, "nPruneSize", 1, std::numeric_limits<int>::max(), 2) * 1000000000 / 1048576;
    const std::string prune_val = prune ? std::to_string(prune_target_mib) : "0";
    if (force) {
        // A forced value returns before the soft-set below, so it never adds to the overridden
        // text.
        gArgs.ForceSetArg("-prune", prune_val);
        return;
    }
    if (!gArgs.SoftSetArg("-prune", prune_val)) addOverriddenOption("-prune");
}

void OptionsModel::SetPruneTargetGB(int prune_target_gb, bool force)
{
    const bool prune = prune_target_gb > 0;
    if (prune) {
        QSettings settings;
        // The size must be stored before the call below, which reads it back through its own
        // QSettings object. A target of 0 or less skips this, so the last size is still there when
        // pruning is turned on again.
        settings.setValue("nPruneSize", prune_target_gb);
    }
    SetPruneEnabled(prune, force);
}
