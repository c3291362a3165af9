#include <checkqueue.h>
#include <consensus/amount.h>
#include <qt/guiutil/paths.h>
#include <qt/guiutil/stored.h>
#include <qt/optionsmodel.h>
#include <qt/rpcconsole.h>
#include <qt/sendcoinsdialog.h>
#include <qt/transactionview/thirdpartylinks.h>
#include <qt/zelnounits.h>
#include <util/args.h>
#include <util/system.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>
#include <test/fuzz/scratch_dir.h>

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <cassert>
#include <limits>
#include <map>
#include <string>

// The GUI's stored option values, as an older version, another program or a
// damaged file may have left them. Needs no application object, so no display.

namespace {

constexpr int SETTINGS_VERSION = 301;

/** The settings store in the scratch directory, under the names the GUI uses. */
void UseScratchStore()
{
    QCoreApplication::setOrganizationName("Zelno");
    QCoreApplication::setApplicationName("Zelno-Qt-fuzz");
    const QString dir = QString::fromStdString((fuzz_files::ScratchDir() / "settings").string());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir);
}

/** An empty option manager whose data directory is the scratch directory. */
void FreshArgs()
{
    gArgs.LockSettings([](util::Settings& settings) {
        settings = {};
        settings.command_line_options["datadir"] = {fuzz_files::ScratchDir().string()};
    });
    gArgs.ClearPathCache();
}

std::map<QString, QString> Snapshot()
{
    QSettings settings;
    std::map<QString, QString> all;
    for (const QString& key : settings.allKeys()) all[key] = settings.value(key).toString();
    return all;
}

QString Text(FuzzedDataProvider& provider, size_t max_length)
{
    const std::string bytes = provider.ConsumeRandomLengthString(max_length);
    return QString::fromUtf8(bytes.data(), int(bytes.size()));
}

/** A value of the kind a store may hold under any key: a number, a flag, a text
 *  (sometimes one that looks like a number) or a list. */
QVariant StoredValue(FuzzedDataProvider& provider)
{
    switch (provider.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return provider.ConsumeIntegral<int>();
    case 1: return provider.ConsumeIntegralInRange<int>(-2, 400);
    case 2: return provider.ConsumeBool();
    case 3: return QString::number(provider.ConsumeIntegral<qint64>());
    case 4: return QStringList{Text(provider, 16), Text(provider, 16)};
    case 5: return provider.ConsumeIntegral<qint64>();
    case 6: return QString::fromStdString((fuzz_files::ScratchDir() / provider.ConsumeRandomLengthString(12)).string());
    default: return Text(provider, 200);
    }
}

} // namespace

// A store with any values under the keys the model reads and migrates: loading
// it brings the version up to date, replaces only the old default cache and the
// unfilled proxy template, hands the language to the node and shows the unit
// and the URL list as stored; a second load of the migrated store changes
// nothing, and values written through the model read back.
FUZZ_TARGET_INIT(gui_options_store, UseScratchStore)
{
    FuzzedDataProvider provider(buffer);
    // Every key the GUI reads back as a value of its own; window geometries and
    // header states are bytes that Qt's restore functions check themselves.
    static const char* const KEYS[] = {
        "nSettingsVersion", "nDatabaseCache", "nDisplayUnit", "strThirdPartyTxUrls", "language", "addrProxy",
        "addrSeparateProxyTor", "fUseProxy", "fUseSeparateProxyTor", "nPruneSize", "bPrune", "fHideTrayIcon",
        "fRestartRequired", "fMinimizeToTray", "fMinimizeOnClose", "fCoinControlFeatures", "theme",
        "nThreadsScriptVerif", "strDataDir", "bSpendZeroConfChange", "external_signer_path", "fUseUPnP",
        "fUseNatpmp", "fListen", "UseEmbeddedMonospacedFont", "fReset", "consoleFontSize",
        "nSmartFeeSliderPosition", "nFeeRadio", "nTransactionFee", "nConfTarget", "fFeeSectionMinimized",
        "nCoinControlMode", "nCoinControlSortColumn", "nCoinControlSortOrder"};
    {
        QSettings settings;
        settings.clear();
        for (const char* key : KEYS) {
            if (provider.ConsumeBool()) settings.setValue(key, StoredValue(provider));
        }
        settings.sync();
    }
    const std::map<QString, QString> before = Snapshot();
    const auto was = [&](const char* key) -> const QString* {
        auto it = before.find(key);
        return it == before.end() ? nullptr : &it->second;
    };

    // Read as the model reads them, in their stored types.
    const bool old_version = QSettings().value("nSettingsVersion", 0).toInt() < SETTINGS_VERSION;
    const bool old_default_cache = QSettings().value("nDatabaseCache").toLongLong() == 100;

    FreshArgs();
    OptionsModel model;
    const std::map<QString, QString> after = Snapshot();
    const auto now = [&](const char* key) { return after.at(key); };

    if (old_version) {
        assert(now("nSettingsVersion") == QString::number(SETTINGS_VERSION));
    } else {
        assert(now("nSettingsVersion") == *was("nSettingsVersion"));
    }
    if (!was("nDatabaseCache") || (old_version && old_default_cache)) {
        assert(now("nDatabaseCache") == "450");
    } else {
        assert(now("nDatabaseCache") == *was("nDatabaseCache"));
    }
    for (const char* key : {"addrProxy", "addrSeparateProxyTor"}) {
        if (!was(key) || was(key)->endsWith("%2")) {
            assert(now(key) == "127.0.0.1:9050");
        } else {
            assert(now(key) == *was(key));
        }
    }
    // Every other value stays as it was; what was missing gets a default.
    for (const auto& [key, value] : before) {
        if (key == "nSettingsVersion" || key == "nDatabaseCache" || key == "addrProxy" ||
            key == "addrSeparateProxyTor" || key == "fRestartRequired" || key == "bPrune") {
            continue;
        }
        assert(after.at(key) == value);
    }
    assert(now("fRestartRequired") == "false");
    assert(now("bPrune") == "true" || now("bPrune") == "false");

    // The oracle reads the store's text, as the file gives it back at the next start.
    const auto stored_or = [&](const char* key, qint64 min, qint64 max, qint64 fallback) {
        const auto it = after.find(key);
        if (it == after.end()) return fallback;
        bool ok = false;
        const qint64 n = it->second.toLongLong(&ok);
        return ok && n >= min && n <= max ? n : fallback;
    };
    const int unit = model.getDisplayUnit();
    // A stored number that names no unit loads as ZLN, so amounts always show.
    assert(unit == stored_or("nDisplayUnit", ZelnoUnits::ZLN, ZelnoUnits::ZELNIT, ZelnoUnits::ZLN));
    assert(model.data(model.index(OptionsModel::DisplayUnit, 0), Qt::EditRole).toInt() == unit);
    assert(!ZelnoUnits::format(unit, 123456789, false, ZelnoUnits::SeparatorStyle::ALWAYS).isEmpty());
    assert(model.getThirdPartyTxUrls() == now("strThirdPartyTxUrls"));

    // The numbers handed to the node lie in the options dialog's ranges: the
    // stored one when it is a whole number there, else the default.
    assert(gArgs.GetArg("-dbcache", "") ==
           std::to_string(stored_or("nDatabaseCache", MIN_GUI_DB_CACHE, MAX_GUI_DB_CACHE, 450)));
    assert(gArgs.GetArg("-par", "") ==
           std::to_string(stored_or("nThreadsScriptVerif", -GetNumCores(), MAX_SCRIPTCHECK_THREADS, 0)));
    if (now("bPrune") == "true") {
        const qint64 gb = stored_or("nPruneSize", 1, std::numeric_limits<int>::max(), 2);
        assert(gArgs.GetArg("-prune", "") == std::to_string(gb * 1000000000 / 1048576));
    }
    assert(model.data(model.index(OptionsModel::Language, 0), Qt::EditRole).toString() == now("language"));
    assert(gArgs.GetArg("-lang", "<unset>") == now("language").toStdString());

    // The migrated store is a fixed point.
    {
        FreshArgs();
        const OptionsModel again;
        assert(Snapshot() == after);
        assert(again.getDisplayUnit() == unit && again.getThirdPartyTxUrls() == model.getThirdPartyTxUrls());
    }

    // The values the pages read back: within what each page stores itself.
    {
        QSettings settings;
        const int font = RPCConsole::StoredFontSize(settings, provider.ConsumeIntegral<int>());
        assert(font >= 4 && font <= 40);
        if (const qint64 n = stored_or("consoleFontSize", 4, 40, -1); n >= 0) assert(font == n);

        const QString data_dir = GUIUtil::StoredDataDir(settings, "/fallback");
        assert(data_dir == "/fallback" || (data_dir == now("strDataDir") && QDir::isAbsolutePath(data_dir)));

        const qint64 column = GUIUtil::StoredNumber(settings, "nCoinControlSortColumn", 0, 5, -1);
        assert(column == stored_or("nCoinControlSortColumn", 0, 5, -1));

        // Read twice: the first brings an older version's keys up to date.
        const StoredFeeChoice choice = ReadStoredFeeChoice(settings);
        assert(choice.fee_radio == 0 || choice.fee_radio == 1);
        assert(choice.custom_fee >= 0 && choice.custom_fee <= MAX_MONEY);
        assert(choice.conf_target >= 0 && choice.conf_target <= 1008);
        assert(!settings.contains("nSmartFeeSliderPosition") || settings.value("nSmartFeeSliderPosition").toString() == "0");
        const StoredFeeChoice again = ReadStoredFeeChoice(settings);
        assert(again.fee_radio == choice.fee_radio && again.custom_fee == choice.custom_fee &&
               again.conf_target == choice.conf_target && again.minimized == choice.minimized);
    }

    // What the options dialog writes reads back, in memory and from the store.
    const QString urls = Text(provider, 300);
    const QString language = Text(provider, 20);
    const int new_unit = provider.ConsumeIntegralInRange<int>(-1, 4);
    assert(model.setData(model.index(OptionsModel::ThirdPartyTxUrls, 0), urls));
    assert(model.setData(model.index(OptionsModel::Language, 0), language));
    model.setDisplayUnit(new_unit);
    assert(model.getThirdPartyTxUrls() == urls);
    assert(model.data(model.index(OptionsModel::Language, 0), Qt::EditRole).toString() == language);
    // A number that names no unit is not taken.
    const int kept_unit = ZelnoUnits::valid(new_unit) ? new_unit : unit;
    assert(model.getDisplayUnit() == kept_unit);
    QSettings settings;
    assert(settings.value("strThirdPartyTxUrls").toString() == urls);
    assert(settings.value("language").toString() == language);
    if (ZelnoUnits::valid(new_unit)) assert(settings.value("nDisplayUnit").toInt() == new_unit);
}

// The stored list of outside transaction links: every link kept is a trimmed
// web address with a host, in the order of its part; the list the links make
// reads back as the same links; a filled-in template is a web address or none.
FUZZ_TARGET(gui_third_party_links)
{
    FuzzedDataProvider provider(buffer);
    const QString txid = Text(provider, 80);
    const QString setting = Text(provider, 4096);
    const QList<ThirdPartyTxLink> links = ThirdPartyTxLinks(setting);
    const QStringList parts = setting.split("|", Qt::SkipEmptyParts);
    assert(links.size() <= parts.size());
    int last_piece = -1;
    QStringList kept;
    for (const ThirdPartyTxLink& link : links) {
        assert(link.piece > last_piece && link.piece < parts.size());
        last_piece = link.piece;
        assert(link.url == parts[link.piece].trimmed() && !link.url.contains('|'));
        assert(!link.host.isEmpty());
        const QUrl parsed(link.url, QUrl::StrictMode);
        assert(parsed.scheme() == "http" || parsed.scheme() == "https");
        assert(parsed.host(QUrl::FullyDecoded) == link.host);
        kept << link.url;

        const QUrl target = ThirdPartyTxTarget(link.url, txid);
        if (!target.isEmpty()) assert(target.scheme() == "http" || target.scheme() == "https");
    }
    const QList<ThirdPartyTxLink> again = ThirdPartyTxLinks(kept.join("|"));
    assert(again.size() == links.size());
    for (int i = 0; i < again.size(); ++i) {
        assert(again[i].url == links[i].url && again[i].host == links[i].host && again[i].piece == i);
    }
}
