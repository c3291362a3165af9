#include <qt/optionsmodel.h>
#include <qt/transactionview/thirdpartylinks.h>
#include <qt/zelnounits.h>
#include <util/args.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>
#include <test/fuzz/scratch_dir.h>

#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <cassert>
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
    switch (provider.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return provider.ConsumeIntegral<int>();
    case 1: return provider.ConsumeIntegralInRange<int>(-2, 400);
    case 2: return provider.ConsumeBool();
    case 3: return QString::number(provider.ConsumeIntegral<qint64>());
    case 4: return QStringList{Text(provider, 16), Text(provider, 16)};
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
    static const char* const KEYS[] = {"nSettingsVersion", "nDatabaseCache", "nDisplayUnit", "strThirdPartyTxUrls",
                                       "language", "addrProxy", "addrSeparateProxyTor", "fUseProxy", "nPruneSize",
                                       "bPrune", "fHideTrayIcon", "fRestartRequired"};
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

    const int unit = model.getDisplayUnit();
    bool stored_ok = false;
    const int stored_unit = QSettings().value("nDisplayUnit").toInt(&stored_ok);
    // A stored number that names no unit loads as ZLN, so amounts always show.
    assert(unit == (stored_ok && ZelnoUnits::valid(stored_unit) ? stored_unit : int{ZelnoUnits::ZLN}));
    assert(model.data(model.index(OptionsModel::DisplayUnit, 0), Qt::EditRole).toInt() == unit);
    assert(!ZelnoUnits::format(unit, 123456789, false, ZelnoUnits::SeparatorStyle::ALWAYS).isEmpty());
    assert(model.getThirdPartyTxUrls() == now("strThirdPartyTxUrls"));
    assert(model.data(model.index(OptionsModel::Language, 0), Qt::EditRole).toString() == now("language"));
    assert(gArgs.GetArg("-lang", "<unset>") == now("language").toStdString());

    // The migrated store is a fixed point.
    {
        FreshArgs();
        const OptionsModel again;
        assert(Snapshot() == after);
        assert(again.getDisplayUnit() == unit && again.getThirdPartyTxUrls() == model.getThirdPartyTxUrls());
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
