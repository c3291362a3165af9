#include <qt/optionsmodel.h>

#include <qt/guiutil/paths.h>
#include <qt/guiutil/stored.h>
#include <qt/guiutil/system.h>
#include <qt/zelnounits.h>
#include <checkqueue.h>
#include <util/args.h>
#include <util/system.h>

#include <QDebug>
#include <QSettings>
#include <QStringList>

#include <cassert>

const char* DEFAULT_GUI_PROXY_HOST = "127.0.0.1";

namespace {

constexpr qint64 nDefaultDbCache = 450; // MiB
// The version of the stored settings; stores below it are migrated.
constexpr int CLIENT_VERSION = 301;
const char* const strSettingsVersionKey = "nSettingsVersion";

/** Writes the default under key when the store has none. */
void Default(QSettings& settings, const char* key, const QVariant& value)
{
    if (!settings.contains(key)) settings.setValue(key, value);
}

} // namespace

QString GetDefaultProxyAddress()
{
    return QString("%1:%2").arg(DEFAULT_GUI_PROXY_HOST).arg(DEFAULT_GUI_PROXY_PORT);
}

namespace {
const ProxySetting& DefaultProxySetting()
{
    static const ProxySetting default_val{false, DEFAULT_GUI_PROXY_HOST, QString::number(DEFAULT_GUI_PROXY_PORT)};
    return default_val;
}
} // namespace

ProxySetting ParseProxySetting(const QString& text)
{
    QString host;
    QString port;
    if (text.startsWith('[')) {
        // An IPv6 host keeps its colons inside the brackets.
        const int close = text.indexOf(']');
        if (close < 0 || text.mid(close + 1, 1) != ":") return DefaultProxySetting();
        host = text.mid(1, close - 1);
        port = text.mid(close + 2);
        if (host.isEmpty() || port.isEmpty() || port.contains(':')) return DefaultProxySetting();
    } else {
        const QStringList parts = text.split(':', Qt::SkipEmptyParts);
        if (parts.size() != 2) return DefaultProxySetting();
        host = parts[0];
        port = parts[1];
        // A leading colon lets a "[" host through here: it has no written form
        // that reads back as itself (a bracketed host is read without them).
        if (host.startsWith('[')) return DefaultProxySetting();
    }
    return {true, host, port};
}

QString ProxySettingText(const ProxySetting& proxy)
{
    QString host = proxy.ip;
    if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
    if (host.contains(':') || host.startsWith('[')) host = "[" + host + "]";
    return host + ":" + proxy.port;
}

ProxySetting GetProxySetting(QSettings& settings, const QString& name)
{
    if (!settings.contains(name)) return DefaultProxySetting();
    return ParseProxySetting(settings.value(name).toString());
}

void SetProxySetting(QSettings& settings, const QString& name, const ProxySetting& proxy)
{
    settings.setValue(name, ProxySettingText(proxy));
}

OptionsModel::OptionsModel(QObject* parent, bool resetSettings) : QAbstractListModel(parent)
{
    Init(resetSettings);
}

void OptionsModel::addOverriddenOption(const std::string& option)
{
    m_overridden_by_command_line += QString::fromStdString(option) + "=" +
                                    QString::fromStdString(gArgs.GetArg(option, "")) + " ";
}

void OptionsModel::Init(bool resetSettings)
{
    if (resetSettings) Reset();
    checkAndMigrate();

    QSettings settings;
    setRestartRequired(false);

    const auto soft_set = [&](const std::string& option, const std::string& value) {
        if (!gArgs.SoftSetArg(option, value)) addOverriddenOption(option);
    };
    const auto soft_set_bool = [&](const std::string& option, bool value) {
        if (!gArgs.SoftSetBoolArg(option, value)) addOverriddenOption(option);
    };
    // The stored proxy goes to the node when its box is ticked; a proxy the node
    // has from elsewhere while the box is clear is shown as overriding it.
    const auto proxy = [&](const char* use_key, const char* addr_key, const std::string& option) {
        Default(settings, use_key, false);
        Default(settings, addr_key, GetDefaultProxyAddress());
        if (settings.value(use_key).toBool()) {
            soft_set(option, settings.value(addr_key).toString().toStdString());
        } else if (!gArgs.GetArg(option, "").empty()) {
            addOverriddenOption(option);
        }
    };

    Default(settings, "fHideTrayIcon", false);
    m_show_tray_icon = !settings.value("fHideTrayIcon").toBool();
    Q_EMIT showTrayIconChanged(m_show_tray_icon);

    Default(settings, "fMinimizeToTray", false);
    m_minimize_to_tray = settings.value("fMinimizeToTray").toBool() && m_show_tray_icon;

    Default(settings, "fMinimizeOnClose", false);
    m_minimize_on_close = settings.value("fMinimizeOnClose").toBool();

    Default(settings, "nDisplayUnit", 0);
    // A stored number that names no unit (a damaged or hand-edited store) would
    // leave every amount blank: show ZLN instead, and leave the store as it is.
    m_display_unit = static_cast<int>(
        GUIUtil::StoredNumber(settings, "nDisplayUnit", ZelnoUnits::ZLN, ZelnoUnits::ZELNIT, ZelnoUnits::ZLN));

    Default(settings, "strThirdPartyTxUrls", "");
    m_third_party_tx_urls = settings.value("strThirdPartyTxUrls").toString();

    Default(settings, "fCoinControlFeatures", false);
    m_coin_control_features = settings.value("fCoinControlFeatures").toBool();

    Default(settings, "theme", "");

    Default(settings, "bPrune", false);
    Default(settings, "nPruneSize", 2);
    SetPruneEnabled(settings.value("bPrune").toBool(), false);

    Default(settings, "nDatabaseCache", nDefaultDbCache);
    // Within the options dialog's ranges, as the values handed to the node.
    soft_set("-dbcache", QString::number(GUIUtil::StoredNumber(settings, "nDatabaseCache", MIN_GUI_DB_CACHE,
                                                               MAX_GUI_DB_CACHE, nDefaultDbCache))
                             .toStdString());

    Default(settings, "nThreadsScriptVerif", 0);
    soft_set("-par", QString::number(GUIUtil::StoredNumber(settings, "nThreadsScriptVerif", -GetNumCores(),
                                                           MAX_SCRIPTCHECK_THREADS, 0))
                         .toStdString());

    Default(settings, "strDataDir", GUIUtil::getDefaultDataDirectory());

    Default(settings, "bSpendZeroConfChange", true);
    soft_set_bool("-spendzeroconfchange", settings.value("bSpendZeroConfChange").toBool());

    Default(settings, "external_signer_path", "");
    soft_set("-signer", settings.value("external_signer_path").toString().toStdString());

    Default(settings, "fUseUPnP", false);
    soft_set_bool("-upnp", settings.value("fUseUPnP").toBool());

    Default(settings, "fUseNatpmp", false);
    soft_set_bool("-natpmp", settings.value("fUseNatpmp").toBool());

    Default(settings, "fListen", true);
    soft_set_bool("-listen", settings.value("fListen").toBool());

    proxy("fUseProxy", "addrProxy", "-proxy");
    proxy("fUseSeparateProxyTor", "addrSeparateProxyTor", "-onion");

    Default(settings, "language", "");
    soft_set("-lang", settings.value("language").toString().toStdString());
    m_language = settings.value("language").toString();

    Default(settings, "UseEmbeddedMonospacedFont", "true");
    m_use_embedded_monospaced_font = settings.value("UseEmbeddedMonospacedFont").toBool();
    Q_EMIT useEmbeddedMonospacedFontChanged(m_use_embedded_monospaced_font);
}

void OptionsModel::checkAndMigrate()
{
    QSettings settings;
    const int version = settings.value(strSettingsVersionKey, 0).toInt();
    if (version < CLIENT_VERSION) {
        // Old versions stored 100 MiB as the default cache; such a store gets
        // today's default, while a size the user chose stays.
        if (settings.contains("nDatabaseCache") && settings.value("nDatabaseCache").toLongLong() == 100) {
            settings.setValue("nDatabaseCache", nDefaultDbCache);
        }
        settings.setValue(strSettingsVersionKey, CLIENT_VERSION);
    }
    // Some stores hold the unfilled address template.
    for (const char* key : {"addrProxy", "addrSeparateProxyTor"}) {
        if (settings.contains(key) && settings.value(key).toString().endsWith("%2")) {
            settings.setValue(key, GetDefaultProxyAddress());
        }
    }
}

void OptionsModel::Reset()
{
    QSettings settings;

    const QString backup_path =
        GUIUtil::boostPathToQString(gArgs.GetDataDir(true) / "guisettings.ini.bak");
    qInfo() << "Backing up GUI settings to" << backup_path;
    QSettings backup(backup_path, QSettings::IniFormat);
    backup.clear();
    for (const QString& key : settings.allKeys()) backup.setValue(key, settings.value(key));
    backup.sync();

    // The data directory survives, and the chooser shows it at the next start.
    const QString data_dir = GUIUtil::StoredDataDir(settings, GUIUtil::getDefaultDataDirectory());
    settings.clear();
    settings.setValue("strDataDir", data_dir);
    settings.setValue("fReset", true);

    if (GUIUtil::GetStartOnSystemStartup()) GUIUtil::SetStartOnSystemStartup(false);
}

int OptionsModel::rowCount(const QModelIndex&) const { return OptionIdCount; }

void OptionsModel::setRestartRequired(bool fRequired)
{
    QSettings settings;
    settings.setValue("fRestartRequired", fRequired);
}

bool OptionsModel::isRestartRequired() const
{
    QSettings settings;
    return settings.value("fRestartRequired", false).toBool();
}

void OptionsModel::setNode(interfaces::Node& node)
{
    assert(!m_node);
    m_node = &node;
}

interfaces::Node& OptionsModel::node() const
{
    assert(m_node);
    return *m_node;
}
