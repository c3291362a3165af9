/*
 * Puts Qt's default settings store and the process-wide options into a known state before a test
 * and back afterwards. The organisation and application names choose the file that every
 * default-constructed QSettings here opens, so they are set before a store is touched. Options go
 * straight into the settings held by gArgs, to be read by a model built afterwards.
 */
#include <test/qt/options_fixture.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <test/lib/python_oracle.h>
#include <util/args.h>
#include <util/settings.h>

#include <QCoreApplication>
#include <QSettings>

namespace {

// Paths cached from an earlier data directory go too, or they would outlive the options they came
// from.
void ClearArgs()
{
    gArgs.LockSettings([](util::Settings& settings) { settings = {}; });
    gArgs.ClearPathCache();
}

} // namespace

void OptionsTest::SetUp()
{
    QtTest::SetUp();
    QCoreApplication::setOrganizationName("Zelno");
    QCoreApplication::setApplicationName("Zelno-Qt-regtest");
    FreshArgs();
    SelectParams(CBaseChainParams::REGTEST);
}

void OptionsTest::FreshArgs()
{
    ClearArgs();
    gArgs.LockSettings([&](util::Settings& settings) {
        settings.command_line_options["datadir"] = {m_datadir.path().string()};
    });
}

void OptionsTest::TearDown()
{
    ClearArgs();
    SelectParams(CBaseChainParams::MAIN);
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName("test_qt");
    QtTest::TearDown();
}

void OptionsTest::CommandLine(const std::vector<std::pair<std::string, std::string>>& options)
{
    // Values are appended, so they join what FreshArgs left and a name given twice keeps both
    // values.
    gArgs.LockSettings([&](util::Settings& settings) {
        for (const auto& [name, value] : options) settings.command_line_options[SettingName(name)].push_back(value);
    });
}

void OptionsTest::ConfigFile(const std::vector<std::pair<std::string, std::string>>& options)
{
    gArgs.LockSettings([&](util::Settings& settings) {
        for (const auto& [name, value] : options) settings.ro_config[""][SettingName(name)].push_back(value);
    });
}

void OptionsTest::Store(const std::map<QString, QVariant>& values)
{
    QSettings settings;
    for (const auto& [key, value] : values) settings.setValue(key, value);
}

std::map<QString, QString> OptionsTest::Snapshot()
{
    std::map<QString, QString> out;
    QSettings settings;
    for (const QString& key : settings.allKeys()) out[key] = settings.value(key).toString();
    return out;
}

QString OptionsTest::StorePath()
{
    QSettings settings;
    // Pending changes must be on disk before another process reads the file.
    settings.sync();
    return settings.fileName();
}

// The path goes in as a line of standard input. A file that cannot be read trips the script's
// assert, and with interpolation off a "%s" in a value stays as it is.
std::map<std::string, std::string> OptionsTest::ReadIni(const QString& path)
{
    // Qt keeps keys without a group in [General]; values are raw text.
    const std::vector<std::string> lines = test::RunPython(
        "import configparser, sys\n"
        "p = configparser.ConfigParser(interpolation=None)\n"
        "p.optionxform = str\n"
        "assert p.read(sys.stdin.readline().rstrip('\\n'), encoding='utf-8')\n"
        "for section in p.sections():\n"
        "    for key, value in p.items(section):\n"
        "        print(key if section == 'General' else section + '/' + key, value, sep='\\t')\n",
        {path.toStdString()});
    std::map<std::string, std::string> out;
    for (const std::string& line : lines) {
        // Only the first tab separates: "theme" with an empty value arrives as "theme", tab,
        // nothing, and maps to "".
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return out;
}
