/*
 * Checks the settings model against the three places its values live in: the settings store, the
 * process-wide options and the model's own memory. Constructing a model fills in and migrates the
 * store and hands the stored values to the options wherever none is given yet, so each test
 * prepares store and options first and builds the model last. Changes made through setData are
 * then followed into the store, the signals and the restart flag. A restart is imitated with
 * FreshArgs and a second model on the same store. The proxy text helpers and the separate stores
 * of the networks are covered as well.
 */
#include <qt/guiutil/paths.h>
#include <qt/guiutil/system.h>
#include <qt/optionsmodel.h>

#include <interfaces/node.h>
#include <netbase.h>
#include <node/context.h>
#include <test/lib/paths.h>
#include <test/qt/options_fixture.h>
#include <util/args.h>

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qt_tests {

// Within this namespace the fixture hides the model class of the same name, so the tests write
// ::OptionsModel for the model.
class OptionsModel : public OptionsTest
{
};

namespace {

// The marker tells an option that was never set from one set to an empty text, such as -signer on
// a fresh store.
std::string Arg(const std::string& name) { return gArgs.GetArg(name, "<unset>"); }

// A new QSettings is opened for each call, so the current application name decides which store is
// read. The marker tells a missing key from an empty value.
QString Stored(const char* key)
{
    QSettings settings;
    return settings.contains(key) ? settings.value(key).toString() : "<absent>";
}

// Starting from nothing, the constructor alone must write the defaults and set the node's options.
TEST_F(OptionsModel, FreshStoreGetsDefaultsAndSoftSetsNodeOptions)
{
    const ::OptionsModel model;

    // Read back from the file by Python, so this is what the next process sees.
    const std::map<std::string, std::string> expected = {
        {"fHideTrayIcon", "false"},
        {"fMinimizeToTray", "false"},
        {"fMinimizeOnClose", "false"},
        {"nDisplayUnit", "0"},
        {"strThirdPartyTxUrls", ""},
        {"fCoinControlFeatures", "false"},
        {"theme", ""},
        {"bPrune", "false"},
        {"nPruneSize", "2"},
        {"nDatabaseCache", "450"},
        {"nThreadsScriptVerif", "0"},
        {"strDataDir", ::GUIUtil::getDefaultDataDirectory().toStdString()},
        {"bSpendZeroConfChange", "true"},
        {"external_signer_path", ""},
        {"fUseUPnP", "false"},
        {"fUseNatpmp", "false"},
        {"fListen", "true"},
        {"fUseProxy", "false"},
        {"addrProxy", "127.0.0.1:9050"},
        {"fUseSeparateProxyTor", "false"},
        {"addrSeparateProxyTor", "127.0.0.1:9050"},
        {"language", ""},
        {"UseEmbeddedMonospacedFont", "true"},
        {"fRestartRequired", "false"},
        {"nSettingsVersion", "301"},
    };
    // Compares the whole map, so an extra key fails as much as a missing or a wrong one. A new
    // setting that is written at start has to be added to the list.
    EXPECT_EQ(ReadIni(StorePath()), expected);
    EXPECT_TRUE(StorePath().endsWith("/Zelno/Zelno-Qt-regtest.conf")) << StorePath().toStdString();

    // Defaults are passed on too, except for the proxies: with their boxes clear, -proxy and
    // -onion are not set at all, although the store holds an address for each.
    const std::vector<std::pair<std::string, std::string>> args = {
        {"-dbcache", "450"}, {"-par", "0"}, {"-spendzeroconfchange", "1"}, {"-signer", ""}, {"-upnp", "0"},
        {"-natpmp", "0"}, {"-listen", "1"}, {"-lang", ""}, {"-prune", "0"}, {"-proxy", "<unset>"},
        {"-onion", "<unset>"},
    };
    for (const auto& [name, value] : args) EXPECT_EQ(Arg(name), value) << name;
    EXPECT_EQ(model.getOverriddenByCommandLine(), "");
    EXPECT_TRUE(model.getShowTrayIcon());
    EXPECT_TRUE(model.getUseEmbeddedMonospacedFont());
    EXPECT_FALSE(model.isRestartRequired());
    EXPECT_EQ(model.rowCount(), 25);
}

// An option given on the command line or in the configuration file keeps its value, and the model
// lists it as overridden instead of applying the stored one.
TEST_F(OptionsModel, StoredOptionsLoseAgainstCommandLineAndConfigFile)
{
    // The field overridden is compared as exact text, with a space after each option, and args
    // lists only the options worth checking in that case.
    struct Case {
        const char* name;
        std::map<QString, QVariant> store;
        std::vector<std::pair<std::string, std::string>> command_line, config;
        QString overridden;
        std::vector<std::pair<std::string, std::string>> args; // afterwards
    };
    // The overridden options come in the model's own order, not in the order given: -lang precedes
    // -dbcache on the command line, yet -prune, -dbcache, -lang is expected. The stored prune size
    // counts in units of 10^9 bytes and the option in MiB, rounded down: 3 gives 3000000000 /
    // 1048576 = 2861.
    const std::vector<Case> cases = {
        {"listen on the command line", {}, {{"-listen", "0"}}, {}, "-listen=0 ", {{"-listen", "0"}}},
        {"proxy in the file, box clear", {}, {}, {{"-proxy", "127.0.0.1:9999"}}, "-proxy=127.0.0.1:9999 ",
         {{"-proxy", "127.0.0.1:9999"}}},
        {"proxy ticked, none elsewhere", {{"fUseProxy", true}, {"addrProxy", "[::1]:9150"}}, {}, {}, "",
         {{"-proxy", "[::1]:9150"}, {"-onion", "<unset>"}}},
        {"both proxies ticked, both refused",
         {{"fUseProxy", true}, {"fUseSeparateProxyTor", true}, {"addrSeparateProxyTor", "127.0.0.1:9150"}},
         {{"-onion", "127.0.0.2:1"}}, {{"-proxy", "127.0.0.3:2"}}, "-proxy=127.0.0.3:2 -onion=127.0.0.2:1 ",
         {{"-proxy", "127.0.0.3:2"}, {"-onion", "127.0.0.2:1"}}},
        {"prune, cache and language refused in order",
         {{"bPrune", true}, {"nDatabaseCache", 1000}, {"language", "de"}},
         {{"-lang", "fr"}, {"-dbcache", "300"}}, {{"-prune", "550"}}, "-prune=550 -dbcache=300 -lang=fr ",
         {{"-prune", "550"}, {"-dbcache", "300"}, {"-lang", "fr"}}},
        {"stored values reach the node", {{"bPrune", true}, {"nPruneSize", 3}, {"nThreadsScriptVerif", -2},
                                          {"external_signer_path", "/bin/signer"}, {"fUseUPnP", true}},
         {}, {}, "",
         {{"-prune", "2861"}, {"-par", "-2"}, {"-signer", "/bin/signer"}, {"-upnp", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework sets up only once for a test, so each case repeats it by hand to start
        // with an empty store and empty options.
        TearDown();
        SetUp();
        // Store, command line and file are all filled before the model is built, because the
        // constructor is where they are weighed against each other.
        Store(c.store);
        CommandLine(c.command_line);
        ConfigFile(c.config);
        const ::OptionsModel model;
        EXPECT_EQ(model.getOverriddenByCommandLine(), c.overridden);
        for (const auto& [name, value] : c.args) EXPECT_EQ(Arg(name), value) << name;
    }
}

TEST_F(OptionsModel, MigrationOfOldStores)
{
    // A null version or dbcache means that the key is left out of the store, which is not the same
    // as storing an empty value.
    struct Case {
        QVariant version; // null: absent
        QVariant dbcache;
        QString after;
    };
    // A cache of 100 is raised to 450 when the store's version is 200, 300 or absent, but kept
    // under 301. A cache of 300 is kept under 200 and 301 alike. The "100" given as text stands
    // for a value that comes back from a file as a string.
    const std::vector<Case> cases = {
        {200, 100, "450"}, {200, 300, "300"}, {301, 100, "100"}, {301, 300, "300"}, {{}, 100, "450"},
        {300, "100", "450"}, {200, {}, "450"}, // absent: the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version.toString().toStdString() + " / " + c.dbcache.toString().toStdString());
        TearDown();
        SetUp();
        // Both addresses hold a placeholder where the port belongs. The whole text gives way to
        // the default, so the host [::1] is not kept either.
        Store({{"addrProxy", "127.0.0.1:%2"}, {"addrSeparateProxyTor", "[::1]:%2"}});
        if (!c.version.isNull()) Store({{"nSettingsVersion", c.version}});
        if (!c.dbcache.isNull()) Store({{"nDatabaseCache", c.dbcache}});
        const ::OptionsModel model;
        EXPECT_EQ(Stored("nDatabaseCache"), c.after);
        EXPECT_EQ(Stored("nSettingsVersion"), "301");
        // The node has to receive the migrated value, not the one found in the store.
        EXPECT_EQ(Arg("-dbcache"), c.after.toStdString());
        // The unfilled template is repaired whatever the version.
        EXPECT_EQ(Stored("addrProxy"), "127.0.0.1:9050");
        EXPECT_EQ(Stored("addrSeparateProxyTor"), "127.0.0.1:9050");
    }
}

// A window cannot be minimised to an icon that is hidden, so the model reports the second setting
// as off.
TEST_F(OptionsModel, HiddenTrayIconTurnsMinimizeToTrayOff)
{
    Store({{"fHideTrayIcon", true}, {"fMinimizeToTray", true}});
    const ::OptionsModel model;
    EXPECT_FALSE(model.getShowTrayIcon());
    EXPECT_FALSE(model.getMinimizeToTray());
    // Only the value in memory is turned off. The stored choice stays, ready for when the icon is
    // shown again.
    EXPECT_EQ(Stored("fMinimizeToTray"), "true");
    EXPECT_EQ(model.data(model.index(::OptionsModel::MinimizeToTray), Qt::EditRole), false);
}

TEST_F(OptionsModel, ResetBacksUpEveryKeyAndKeepsOnlyTheDataDirectory)
{
    // A space, "%s", "|" and brackets are among the values, so the comparison with the backup also
    // covers characters that an ini file might treat specially.
    Store({{"strDataDir", "/srv/zelno data"}, {"nDatabaseCache", 1234}, {"strThirdPartyTxUrls", "https://x/tx/%s|y"},
           {"addrProxy", "[::1]:9150"}});
    ::OptionsModel model;
    // The start-up entry lives outside the store, so it is switched on here to show that Reset
    // removes it too.
    ASSERT_TRUE(model.setData(model.index(::OptionsModel::StartOnSystemStartup), true));
    ASSERT_TRUE(::GUIUtil::GetStartOnSystemStartup());

    // Copied before the reset, as the store is emptied by it. This is what the backup has to match
    // key by key.
    std::map<std::string, std::string> before;
    {
        QSettings settings;
        for (const QString& key : settings.allKeys()) before[key.toStdString()] = settings.value(key).toString().toStdString();
    }
    // Makes sure that a full store is backed up, so that the comparison below cannot pass on a few
    // keys.
    ASSERT_EQ(before.size(), 25U);

    model.Reset();

    // The backup goes to the network's own directory under the data directory, hence "regtest".
    const QString backup = QString::fromStdString((m_datadir.path() / "regtest" / "guisettings.ini.bak").string());
    EXPECT_EQ(ReadIni(backup), before);
    QSettings settings;
    EXPECT_EQ(settings.allKeys(), (QStringList{"fReset", "strDataDir"}));
    EXPECT_EQ(settings.value("strDataDir").toString(), "/srv/zelno data");
    EXPECT_TRUE(settings.value("fReset").toBool());
    EXPECT_FALSE(::GUIUtil::GetStartOnSystemStartup());
    // Memory keeps the old values until the next start.
    EXPECT_EQ(model.data(model.index(::OptionsModel::ThirdPartyTxUrls), Qt::EditRole), "https://x/tx/%s|y");

    // A second reset overwrites the backup; the reset flag of the constructor
    // resets before loading, so the defaults are back at once.
    const ::OptionsModel reset_model(nullptr, true);
    // The backup now holds the two keys that the first reset left, which proves that it was
    // overwritten and not added to.
    EXPECT_EQ(ReadIni(backup), (std::map<std::string, std::string>{{"fReset", "true"}, {"strDataDir", "/srv/zelno data"}}));
    EXPECT_EQ(Stored("nDatabaseCache"), "450");
    EXPECT_EQ(Stored("strDataDir"), "/srv/zelno data");
}

// Each case makes one write on a new model and checks everything it may touch: the one key, the
// other keys, the announcement, the model's own signal and the restart flag.
TEST_F(OptionsModel, SetDataStoresAnnouncesAndFlagsRestart)
{
    using M = ::OptionsModel;
    // Where signal is set, its argument must equal the value written. The removal takes place
    // after the model is built, because the constructor would put the key back.
    struct Case {
        int row;
        QVariant value;
        const char* key; // null: nothing stored
        QString stored;  // afterwards; "<absent>" when the key must stay absent
        bool restart;
        const char* signal; // the model's own change signal, or null
        const char* remove = nullptr; // key removed before the write
    };
    // Writing the value already held flags no restart: a cache of 450 does not, 451 does.
    // ShowTrayIcon is stored inverted, so false becomes "true" under fHideTrayIcon. Address and
    // port share a key, so a new IP keeps the port 9050. With addrProxy removed, even the default
    // port 9050 counts as a change. Row 25 lies one past the last row.
    const std::vector<Case> cases = {
        {M::ShowTrayIcon, false, "fHideTrayIcon", "true", false, "showTrayIconChanged"},
        {M::MinimizeToTray, true, "fMinimizeToTray", "true", false, nullptr},
        {M::UseUPnP, true, "fUseUPnP", "true", false, nullptr},
        {M::UseNatpmp, true, "fUseNatpmp", "true", false, nullptr},
        {M::MinimizeOnClose, true, "fMinimizeOnClose", "true", false, nullptr},
        {M::UseProxy, false, "fUseProxy", "false", false, nullptr},
        {M::UseProxy, true, "fUseProxy", "true", true, nullptr},
        {M::ProxyIP, "127.0.0.1", "addrProxy", "127.0.0.1:9050", false, nullptr},
        {M::ProxyIP, "::1", "addrProxy", "[::1]:9050", true, nullptr},
        {M::ProxyPort, "9150", "addrProxy", "127.0.0.1:9150", true, nullptr, "addrProxy"},
        {M::ProxyPort, "9050", "addrProxy", "127.0.0.1:9050", true, nullptr, "addrProxy"},
        {M::UseSeparateProxyTor, true, "fUseSeparateProxyTor", "true", true, nullptr},
        {M::SeparateProxyTorIP, "2001:db8::5", "addrSeparateProxyTor", "[2001:db8::5]:9050", true, nullptr},
        {M::SeparateProxyTorPort, "9050", "addrSeparateProxyTor", "127.0.0.1:9050", false, nullptr},
        {M::DisplayUnit, 3, "nDisplayUnit", "3", false, "displayUnitChanged"},
        {M::ThirdPartyTxUrls, "", "strThirdPartyTxUrls", "", false, nullptr},
        {M::ThirdPartyTxUrls, "https://e/tx/%s", "strThirdPartyTxUrls", "https://e/tx/%s", true, nullptr},
        {M::Theme, "", "theme", "", false, nullptr},
        {M::Theme, "blue", "theme", "blue", true, nullptr},
        {M::Language, "de", "language", "de", true, nullptr},
        {M::UseEmbeddedMonospacedFont, false, "UseEmbeddedMonospacedFont", "false", false,
         "useEmbeddedMonospacedFontChanged"},
        {M::CoinControlFeatures, true, "fCoinControlFeatures", "true", false, "coinControlFeaturesChanged"},
        {M::ThreadsScriptVerif, 0, "nThreadsScriptVerif", "0", false, nullptr},
        {M::ThreadsScriptVerif, -3, "nThreadsScriptVerif", "-3", true, nullptr},
        {M::Prune, false, "bPrune", "false", false, nullptr},
        {M::Prune, true, "bPrune", "true", true, nullptr},
        {M::PruneSize, 2, "nPruneSize", "2", false, nullptr},
        {M::PruneSize, 7, "nPruneSize", "7", true, nullptr},
        {M::DatabaseCache, 450, "nDatabaseCache", "450", false, nullptr},
        {M::DatabaseCache, qlonglong{451}, "nDatabaseCache", "451", true, nullptr},
        {M::ExternalSignerPath, "", "external_signer_path", "", false, nullptr},
        {M::ExternalSignerPath, "/usr/bin/signer", "external_signer_path", "/usr/bin/signer", true, nullptr},
        {M::SpendZeroConfChange, true, "bSpendZeroConfChange", "true", false, nullptr},
        {M::SpendZeroConfChange, false, "bSpendZeroConfChange", "false", true, nullptr},
        {M::Listen, true, "fListen", "true", false, nullptr},
        {M::Listen, false, "fListen", "false", true, nullptr},
        {M::Listen, {}, "fListen", "<absent>", false, nullptr, "fListen"}, // null against absent: unchanged
        {M::StartOnSystemStartup, true, nullptr, "", false, nullptr},
        {M::StartOnSystemStartup, false, nullptr, "", false, nullptr},
        {25, true, nullptr, "", false, nullptr},
    };
    std::set<int> rows_seen;
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " value " + c.value.toString().toStdString());
        // A fresh store and fresh options for each case, so neither a stored value nor a restart
        // flag carries over.
        TearDown();
        SetUp();
        M model;
        if (c.remove) QSettings().remove(c.remove);
        // Taken after the removal, so it shows the store exactly as the write finds it.
        const std::map<QString, QString> keys_before = Snapshot();
        QSignalSpy data_changed(&model, &M::dataChanged);
        std::unique_ptr<QSignalSpy> own;
        // The leading "2" is what Qt's SIGNAL macro puts before a signature, so the spy gets
        // "2showTrayIconChanged(bool)". Only the display unit's signal carries an int.
        if (c.signal) own = std::make_unique<QSignalSpy>(&model, (QByteArray("2") + c.signal + "(" +
                                                                    (c.row == M::DisplayUnit ? "int" : "bool") + ")").constData());

        // The write reports success and announces the row in every case, including an unchanged
        // value and the row past the end.
        EXPECT_TRUE(model.setData(model.index(c.row), c.value, Qt::EditRole));
        rows_seen.insert(c.row);

        ASSERT_EQ(data_changed.count(), 1);
        EXPECT_EQ(data_changed.at(0).at(0).toModelIndex(), model.index(c.row));
        EXPECT_EQ(model.isRestartRequired(), c.restart);
        if (own) {
            // Asserted, since reading the first entry below needs one to exist.
            ASSERT_EQ(own->count(), 1);
            EXPECT_EQ(own->at(0).at(0), c.value);
        }
        QSettings settings;
        // Only the case's key may change (and the restart flag).
        for (const QString& key : settings.allKeys()) {
            if (key == c.key || key == "fRestartRequired") continue;
            // A key that was not there before makes at() throw, so an unexpected new key fails as
            // well.
            EXPECT_EQ(settings.value(key).toString(), keys_before.at(key)) << key.toStdString();
        }
        if (c.key) {
            EXPECT_EQ(Stored(c.key), c.stored);
        }
        if (c.row < M::OptionIdCount && c.row != M::Listen && c.row != M::StartOnSystemStartup) {
            EXPECT_EQ(model.data(model.index(c.row), Qt::EditRole).toString(), c.value.toString());
        }
        if (c.row == M::StartOnSystemStartup) {
            // This value is not read from the store, so it is checked through the model, which has
            // to reflect the entry just made or removed.
            EXPECT_EQ(model.data(model.index(c.row), Qt::EditRole).toBool(), c.value.toBool());
        }
        // Values are given out for the edit role only.
        EXPECT_FALSE(model.data(model.index(c.row), Qt::DisplayRole).isValid());
    }
    EXPECT_EQ(rows_seen.size(), 26U); // all 25 rows and one beyond

    // Other roles write nothing but still announce the row.
    M model;
    QSignalSpy data_changed(&model, &M::dataChanged);
    // The cache would change from 450 to 999 if the role were ignored.
    EXPECT_TRUE(model.setData(model.index(M::DatabaseCache), 999, Qt::DisplayRole));
    EXPECT_EQ(Stored("nDatabaseCache"), "450");
    EXPECT_EQ(data_changed.count(), 1);
}

TEST_F(OptionsModel, RestartBoundChangesReachTheNodeOnlyAtTheNextStart)
{
    {
        ::OptionsModel model;
        ASSERT_TRUE(model.setData(model.index(::OptionsModel::DatabaseCache), 1000));
        ASSERT_TRUE(model.setData(model.index(::OptionsModel::Listen), false));
        EXPECT_TRUE(model.isRestartRequired());
        // The store already holds the new values, while the options of the running process stay as
        // the constructor set them.
        EXPECT_EQ(Arg("-dbcache"), "450");
        EXPECT_EQ(Arg("-listen"), "1");
        // The tray icon is not bound to a restart, so the getter follows at once.
        ASSERT_TRUE(model.setData(model.index(::OptionsModel::ShowTrayIcon), false));
        EXPECT_FALSE(model.getShowTrayIcon());
    }
    // The next process: a fresh option manager, the same store.
    FreshArgs();
    const ::OptionsModel model;
    // The changes above left the flag set in the store. A new model clears it, as the restart it
    // asked for has now taken place.
    EXPECT_FALSE(model.isRestartRequired());
    EXPECT_EQ(Arg("-dbcache"), "1000");
    EXPECT_EQ(Arg("-listen"), "0");
    EXPECT_FALSE(model.getShowTrayIcon());
}

TEST_F(OptionsModel, PruneTargetsAndTheirOptionText)
{
    {
        ::OptionsModel model;
        // A target of 0 switches pruning off and leaves the stored size at its default of 2, so a
        // size of 0 is never stored.
        model.SetPruneTargetGB(0, false);
        EXPECT_EQ(Stored("nPruneSize"), "2");
        EXPECT_EQ(Stored("bPrune"), "false");
        EXPECT_EQ(Arg("-prune"), "0");
    }
    FreshArgs();
    // Given before the next model is built, so that the unforced change below meets an option that
    // is already set.
    CommandLine({{"-prune", "550"}});
    {
        ::OptionsModel model;
        EXPECT_EQ(model.getOverriddenByCommandLine(), "-prune=550 ");
        model.SetPruneEnabled(true, false);
        // The refused change is noted once more, after the entry made by the constructor, so the
        // same option appears twice.
        EXPECT_EQ(model.getOverriddenByCommandLine(), "-prune=550 -prune=550 ");
        // Forced (the first-run chooser) wins over the command line.
        model.SetPruneTargetGB(2, true);
        EXPECT_EQ(Stored("nPruneSize"), "2");
        EXPECT_EQ(Stored("bPrune"), "true");
        // 2 * 10^9 bytes / 1048576 = 1907.3, cut to 1907. The next target, 100, gives 95367.4 and
        // so 95367.
        EXPECT_EQ(Arg("-prune"), "1907");
        model.SetPruneTargetGB(100, true);
        EXPECT_EQ(Arg("-prune"), "95367");
    }
}

TEST_F(OptionsModel, DisplayUnitIgnoresNull)
{
    ::OptionsModel model;
    QSignalSpy spy(&model, &::OptionsModel::displayUnitChanged);
    // A null value is dropped before anything happens: no signal, and the store keeps its "0".
    model.setDisplayUnit(QVariant());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(Stored("nDisplayUnit"), "0");
    model.setDisplayUnit(2);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(model.getDisplayUnit(), 2);
    EXPECT_EQ(Stored("nDisplayUnit"), "2");
    // Numbers that name no unit are not taken: amounts in them would be blank.
    for (const QVariant& bad : {QVariant(-1), QVariant(4), QVariant(QStringLiteral("mZLN"))}) {
        model.setDisplayUnit(bad);
    }
    // Still only the signal for the change to 2.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(model.getDisplayUnit(), 2);
    EXPECT_EQ(Stored("nDisplayUnit"), "2");
}

// A store holding a number that names no unit loads as ZLN, and the store is left as found.
TEST_F(OptionsModel, StoredDisplayUnitThatNamesNoUnitLoadsAsZln)
{
    // 3 is the highest number that names a unit and 4 the first that does not; the others are far
    // off or no number at all.
    for (const QVariant& stored : {QVariant(3), QVariant(4), QVariant(-1), QVariant(1000000), QVariant("x")}) {
        SCOPED_TRACE(stored.toString().toStdString());
        // The temporary QSettings is gone at the end of the statement, so the value is in the
        // store before the model reads it.
        QSettings().setValue("nDisplayUnit", stored);
        const ::OptionsModel model;
        const int expected = stored.toString() == "3" ? 3 : 0;
        EXPECT_EQ(model.getDisplayUnit(), expected);
        EXPECT_EQ(model.data(model.index(::OptionsModel::DisplayUnit), Qt::EditRole).toInt(), expected);
        EXPECT_EQ(Stored("nDisplayUnit"), stored.toString());
        // Drops the options this model set, so that the next one does not take them for options
        // given by the user.
        FreshArgs();
    }
}

TEST_F(OptionsModel, ProxyAddressesRoundTripInANodeReadableForm)
{
    struct Case {
        QString ip, port;
        QString stored;
        uint16_t node_port;
    };
    // An IPv6 address is stored in brackets, since its own colons would hide where the port
    // begins. One that is typed with brackets does not get a second pair.
    const std::vector<Case> cases = {
        {"127.0.0.1", "9050", "127.0.0.1:9050", 9050},
        {"::1", "9150", "[::1]:9150", 9150},
        {"2a01:4f8:1c1c:42b1:1:2:3:4", "1080", "[2a01:4f8:1c1c:42b1:1:2:3:4]:1080", 1080},
        {"[::1]", "9050", "[::1]:9050", 9050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        QSettings settings;
        SetProxySetting(settings, "addrProxy", {true, c.ip, c.port});
        EXPECT_EQ(settings.value("addrProxy").toString(), c.stored);
        const ProxySetting back = GetProxySetting(settings, "addrProxy");
        EXPECT_TRUE(back.is_set);
        // remove() changes the string it is called on, so it works on a copy of the constant case.
        EXPECT_EQ(back.ip, QString(c.ip).remove('[').remove(']'));
        EXPECT_EQ(back.port, c.port);
        // What -proxy receives is what the node's parser takes.
        const CService service = LookupNumeric(c.stored.toStdString(), 1);
        // The parser was given 1 as its default port, so a port lost from the text would show up
        // as 1 in the comparison below.
        ASSERT_TRUE(service.IsValid());
        EXPECT_EQ(service.ToStringIP(), back.ip.toStdString());
        EXPECT_EQ(service.GetPort(), c.node_port);
    }

    // Texts that do not give one host and one port read as the default, unset.
    for (const QString& text : {QString("a:b:c"), QString(":9050"), QString("127.0.0.1:"), QString("[::1]"),
                                QString("[]:9050"), QString("[::1]9050"), QString("[::1]:"), QString("[::1]:1:2"),
                                QString("2001:db8::1:9050"), QString(":[x]:9050"),
                                QString("")}) {
        SCOPED_TRACE(text.toStdString());
        QSettings settings;
        // Each text leaves host or port missing or in doubt. In "2001:db8::1:9050", without
        // brackets, the last group could be part of the address or the port, so it is not guessed
        // at.
        settings.setValue("addrSeparateProxyTor", text);
        const ProxySetting read = GetProxySetting(settings, "addrSeparateProxyTor");
        EXPECT_FALSE(read.is_set);
        // Although is_set is false, the fields hold a usable default that a dialog can show.
        EXPECT_EQ(read.ip, "127.0.0.1");
        EXPECT_EQ(read.port, "9050");
    }
    QSettings settings;
    // A missing key reads as unset, just like a malformed text.
    settings.remove("addrProxy");
    EXPECT_FALSE(GetProxySetting(settings, "addrProxy").is_set);
    EXPECT_EQ(GetDefaultProxyAddress(), "127.0.0.1:9050");
}

TEST_F(OptionsModel, EachNetworkKeepsItsOwnSettingsOnDisk)
{
    // Each network gets a unit of its own, so a value that ended up in the wrong file would be
    // noticed.
    const std::vector<std::pair<QString, int>> networks = {
        {"Zelno-Qt", 1}, {"Zelno-Qt-testnet", 2}, {"Zelno-Qt-signet", 3}, {"Zelno-Qt-regtest", 0}};
    for (const auto& [name, unit] : networks) {
        // The name picks the file, so it is set before the model is built.
        QCoreApplication::setApplicationName(name);
        ::OptionsModel model;
        model.setDisplayUnit(unit);
        ASSERT_TRUE(model.setData(model.index(::OptionsModel::Language), name));
        // The model set options such as -lang for its own network. Left in place, they would look
        // like the user's to the next model and keep its stored values out.
        FreshArgs();
    }
    // Reads back only after all four stores are written, so a later network overwriting an earlier
    // one would be caught.
    for (const auto& [name, unit] : networks) {
        SCOPED_TRACE(name.toStdString());
        // Read before a model is built on this store, because building one clears the restart flag
        // that is checked below.
        const auto ini = ReadIni(m_settings_dir->filePath("Zelno/" + name + ".conf"));
        EXPECT_EQ(ini.at("nDisplayUnit"), std::to_string(unit));
        EXPECT_EQ(ini.at("language"), name.toStdString());
        EXPECT_EQ(ini.at("fRestartRequired"), "true");
        QCoreApplication::setApplicationName(name);
        const ::OptionsModel model;
        EXPECT_EQ(model.getDisplayUnit(), unit);
        EXPECT_EQ(Arg("-lang"), name.toStdString());
        FreshArgs();
    }
}

TEST_F(OptionsModel, NodeHandleIsSetOnce)
{
    // In this style the child process runs the test program afresh up to the statement that should
    // die, instead of continuing from a fork of a process that may have several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const test::ChildTempDir child_tmp; // a killed child's scratch goes with it
    node::NodeContext context;
    const std::unique_ptr<interfaces::Node> node = interfaces::MakeNode(&context);
    ::OptionsModel model;
    // Has to come before setNode: the model must refuse to hand out a node it was not given. The
    // text is looked for in the message of the failed check.
    EXPECT_DEATH(model.node(), "m_node");
    model.setNode(*node);
    EXPECT_EQ(&model.node(), node.get());
    // A second node is refused even when it is the same one. The death happens in the child
    // process, so the model here keeps its node.
    EXPECT_DEATH(model.setNode(*node), "!m_node");
}

} // namespace
} // namespace qt_tests
