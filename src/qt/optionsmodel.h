#ifndef ZELNO_QT_OPTIONSMODEL_H
#define ZELNO_QT_OPTIONSMODEL_H

// The GUI's persistent settings: a one-column list model whose rows are the
// options, kept in the application's default QSettings store (so each network,
// having its own application name, keeps its own settings). At start-up the
// stored node-facing values are soft-set into gArgs, where they lose against the
// command line and the configuration files; the options that lost are collected
// in the overridden-options text. Everything runs on the GUI thread.

#include <QAbstractListModel>
#include <QString>
#include <QVariant>

#include <cstdint>

namespace interfaces {
class Node;
}

class QSettings;

extern const char* DEFAULT_GUI_PROXY_HOST; // "127.0.0.1"
static constexpr uint16_t DEFAULT_GUI_PROXY_PORT = 9050;
/** The database cache sizes (MiB) the options dialog offers. */
static constexpr int MIN_GUI_DB_CACHE = 4;
static constexpr int MAX_GUI_DB_CACHE = 16384;

/** A stored proxy address split into its parts; is_set is false when the store
 *  held no address of the right form (the parts then are the default's). */
struct ProxySetting {
    bool is_set;
    QString ip;
    QString port;
};

/** A stored proxy text: "host:port", or "[host]:port" for an IPv6 host, whose
 *  brackets are dropped from ip. Anything else (an empty part, more than one
 *  colon outside brackets, a host starting with "[" outside the bracket form)
 *  is the default with is_set false. */
ProxySetting ParseProxySetting(const QString& text);
/** The text that parses back to ip and port: an IPv6 host (or one starting with
 *  "[") in brackets, the form the node's host-port parser takes. */
QString ProxySettingText(const ProxySetting& proxy);
/** The proxy stored under name; the default with is_set false without the key. */
ProxySetting GetProxySetting(QSettings& settings, const QString& name);
/** Stores ProxySettingText of proxy under name (is_set is not stored). */
void SetProxySetting(QSettings& settings, const QString& name, const ProxySetting& proxy);
/** "127.0.0.1:9050". */
QString GetDefaultProxyAddress();

class OptionsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    /** Loads the store, writing the default of every missing key and soft-setting
     *  the node options; with resetSettings the store is reset first. */
    explicit OptionsModel(QObject* parent = nullptr, bool resetSettings = false);

    /** The rows; each is also the option's id. */
    enum OptionId {
        StartOnSystemStartup,      // bool
        ShowTrayIcon,              // bool
        MinimizeToTray,            // bool
        UseUPnP,                   // bool
        UseNatpmp,                 // bool
        MinimizeOnClose,           // bool
        UseProxy,                  // bool
        ProxyIP,                   // QString
        ProxyPort,                 // QString (digits)
        UseSeparateProxyTor,       // bool
        SeparateProxyTorIP,        // QString
        SeparateProxyTorPort,      // QString (digits)
        DisplayUnit,               // int, a ZelnoUnits::Unit
        ThirdPartyTxUrls,          // QString, "|"-separated
        Theme,                     // QString
        Language,                  // QString
        UseEmbeddedMonospacedFont, // bool
        CoinControlFeatures,       // bool
        ThreadsScriptVerif,        // int
        Prune,                     // bool
        PruneSize,                 // int, GB
        DatabaseCache,             // qint64, MiB
        ExternalSignerPath,        // QString
        SpendZeroConfChange,       // bool
        Listen,                    // bool
        OptionIdCount,
    };

    void Init(bool resetSettings = false);
    /** Backs the store up to "guisettings.ini.bak" in the network's data
     *  directory, then clears it, keeping only "strDataDir" and "fReset" = true;
     *  removes the start-up shortcut. In-memory values stay until the next start. */
    void Reset();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    /** The option in the edit role; a null QVariant in any other role. */
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    /** Writes the option (edit role only) and always emits dataChanged. Options
     *  that need a restart set the stored restart flag when their value changed.
     *  False only when the start-up shortcut could not be made. */
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    /** Sets, stores and announces the unit; a null value, or a number that names
     *  no unit, does nothing. */
    void setDisplayUnit(const QVariant& value);

    /** Stores "bPrune" and sets -prune to the stored size in MiB (or "0"):
     *  forced, or soft-set with a refusal recorded as overridden. */
    void SetPruneEnabled(bool prune, bool force = false);
    /** Stores a positive target, then SetPruneEnabled(target > 0, force). */
    void SetPruneTargetGB(int prune_target_gb, bool force = false);

    bool getShowTrayIcon() const { return m_show_tray_icon; }
    bool getMinimizeToTray() const { return m_minimize_to_tray; }
    bool getMinimizeOnClose() const { return m_minimize_on_close; }
    int getDisplayUnit() const { return m_display_unit; }
    QString getThirdPartyTxUrls() const { return m_third_party_tx_urls; }
    bool getUseEmbeddedMonospacedFont() const { return m_use_embedded_monospaced_font; }
    bool getCoinControlFeatures() const { return m_coin_control_features; }
    /** Each option whose stored value lost: "-name=current value " in turn. */
    const QString& getOverriddenByCommandLine() const { return m_overridden_by_command_line; }

    /** The restart flag, kept in the store so that every reader sees it. */
    void setRestartRequired(bool fRequired);
    bool isRestartRequired() const;

    /** Once only (asserted). */
    void setNode(interfaces::Node& node);
    /** Asserts that setNode was called. */
    interfaces::Node& node() const;

Q_SIGNALS:
    void displayUnitChanged(int unit);
    void coinControlFeaturesChanged(bool);
    void showTrayIconChanged(bool);
    void useEmbeddedMonospacedFontChanged(bool);

private:
    /** Brings stores written by older versions up to date. */
    void checkAndMigrate();
    /** Appends "option=<value in gArgs> " to the overridden text. */
    void addOverriddenOption(const std::string& option);

    interfaces::Node* m_node{nullptr};
    bool m_show_tray_icon{false};
    bool m_minimize_to_tray{false};
    bool m_minimize_on_close{false};
    QString m_language;
    int m_display_unit{0};
    QString m_third_party_tx_urls;
    bool m_use_embedded_monospaced_font{false};
    bool m_coin_control_features{false};
    QString m_overridden_by_command_line;
};

#endif // ZELNO_QT_OPTIONSMODEL_H
