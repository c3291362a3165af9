// The GUI's own options in the help, the translators' lookup order (program
// specific, program base, then Qt's files), the language per network and from
// -lang, the node's texts through the translation hook, and Qt's messages in the
// node's log.

#include <test/qt/qt_fixture.h>

#include <qt/guisetup.h>
#include <test/lib/log_capture.h>
#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <util/args.h>
#include <util/translation.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QResource>
#include <QSettings>
#include <QTranslator>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace qt_tests {
namespace {

/** A translation source: one context, source text to translation. */
std::string TsFile(const std::string& language, const std::vector<std::pair<std::string, std::string>>& messages)
{
    std::string ts = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"" +
                     language + "\">\n";
    for (const char* context : {"Test", "zelno-core"}) {
        ts += std::string("<context><name>") + context + "</name>\n";
        for (const auto& [source, translation] : messages) {
            ts += "<message><source>" + source + "</source><translation>" + translation +
                  "</translation></message>\n";
        }
        ts += "</context>\n";
    }
    return ts + "</TS>\n";
}

class GuiSetup : public QtTest
{
protected:
    /** Builds de.qm and de_DE.qm with the Debian tools and maps them at
     *  ":/translations/", where the program's own files live. */
    void SetUp() override
    {
        QtTest::SetUp();
        const std::filesystem::path dir = m_dir.path();
        std::ofstream(dir / "de.ts") << TsFile("de", {{"Hello", "Hallo (base)"}, {"Only base", "nur Basis"}});
        std::ofstream(dir / "de_DE.ts") << TsFile("de_DE", {{"Hello", "Hallo (specific)"}});
        std::ofstream(dir / "test.qrc") << "<RCC><qresource prefix=\"/translations\">"
                                           "<file>de.qm</file><file>de_DE.qm</file></qresource></RCC>\n";
        const std::string bin = QLibraryInfo::location(QLibraryInfo::BinariesPath).toStdString();
        int status = -1;
        test::RunCommand("cd '" + dir.string() + "' && '" + bin + "/lrelease' -silent de.ts de_DE.ts && '" + bin +
                             "/rcc' -binary test.qrc -o test.rcc",
                         &status);
        ASSERT_EQ(status, 0) << "lrelease or rcc failed";
        m_rcc = QString::fromStdString((dir / "test.rcc").string());
        ASSERT_TRUE(QResource::registerResource(m_rcc));
        m_app_name = QCoreApplication::applicationName();
    }
    void TearDown() override
    {
        QResource::unregisterResource(m_rcc);
        QCoreApplication::setApplicationName(m_app_name);
        QtTest::TearDown();
    }

    static QString Tr(const char* text) { return QCoreApplication::translate("Test", text); }

    test::TempDir m_dir;
    QString m_rcc;
    QString m_app_name;
    QTranslator m_qt_base, m_qt, m_base, m_specific;
};

TEST_F(GuiSetup, UiOptionsAreListedAndUiplatformOnlyWithHelpDebug)
{
    ArgsManager args;
    // The node registers the help options.
    args.AddArg("-help-debug", "", ArgsManager::ALLOW_ANY, OptionsCategory::DEBUG_TEST);
    SetupUIArgs(args);
    const std::string help = args.GetHelpMessage();
    EXPECT_NE(help.find("UI Options:"), std::string::npos);
    for (const char* option : {"-choosedatadir", "-lang=<lang>", "-min", "-resetguisettings", "-splash"}) {
        EXPECT_NE(help.find(std::string("  ") + option), std::string::npos) << option;
    }
    EXPECT_NE(help.find("Choose data directory on startup (default: 0)"), std::string::npos);
    EXPECT_NE(help.find("Show splash screen on startup (default: 1)"), std::string::npos);
    EXPECT_EQ(help.find("-uiplatform"), std::string::npos);

    const char* argv[] = {"zelno-qt", "-help-debug"};
    std::string error;
    ASSERT_TRUE(args.ParseParameters(2, argv, error)) << error;
    EXPECT_NE(args.GetHelpMessage().find("  -uiplatform"), std::string::npos);
}

TEST_F(GuiSetup, ProgramSpecificBeforeProgramBase)
{
    test::ScopedArg lang("-lang", "de_DE");
    initTranslations(m_qt_base, m_qt, m_base, m_specific);
    EXPECT_EQ(Tr("Hello"), "Hallo (specific)");
    EXPECT_EQ(Tr("Only base"), "nur Basis");
    EXPECT_EQ(Tr("Untranslated"), "Untranslated");
    // The node's texts take the same translators, in their own context.
    EXPECT_EQ(_("Hello").translated, "Hallo (specific)");
    EXPECT_EQ(_("Hello").original, "Hello");
    // Qt's own files come from Qt's directory, when Debian has them installed.
    const QString qt_dir = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    EXPECT_EQ(!m_qt.isEmpty(), QFile::exists(qt_dir + "/qt_de_DE.qm"));
    EXPECT_EQ(!m_qt_base.isEmpty(), QFile::exists(qt_dir + "/qt_de.qm"));

    // A second call replaces the first one's choice.
    test::ScopedArg english("-lang", "en_US");
    initTranslations(m_qt_base, m_qt, m_base, m_specific);
    EXPECT_EQ(Tr("Hello"), "Hello");
}

TEST_F(GuiSetup, BareLanguageCodeIsTheSpecificFile)
{
    // No territory: no base file is looked for, "de" is the specific one.
    test::ScopedArg lang("-lang", "de");
    EXPECT_EQ(SelectedLanguage(), "de");
    initTranslations(m_qt_base, m_qt, m_base, m_specific);
    EXPECT_TRUE(m_base.isEmpty());
    EXPECT_EQ(Tr("Hello"), "Hallo (base)");
}

TEST_F(GuiSetup, LanguageIsStoredPerNetworkAndLangWins)
{
    QCoreApplication::setApplicationName("Zelno-Qt");
    QSettings().setValue("language", "de_DE");
    EXPECT_EQ(SelectedLanguage(), "de_DE");
    initTranslations(m_qt_base, m_qt, m_base, m_specific);
    EXPECT_EQ(Tr("Hello"), "Hallo (specific)");

    // The test network has settings of its own.
    QCoreApplication::setApplicationName("Zelno-Qt-testnet");
    EXPECT_EQ(SelectedLanguage(), QLocale::system().name());

    QCoreApplication::setApplicationName("Zelno-Qt");
    test::ScopedArg lang("-lang", "de");
    EXPECT_EQ(SelectedLanguage(), "de");
    initTranslations(m_qt_base, m_qt, m_base, m_specific);
    EXPECT_EQ(Tr("Hello"), "Hallo (base)");
}

TEST_F(GuiSetup, QtMessagesGoToTheLogDebugOnlyWithTheQtCategory)
{
    const QtMessageHandler previous = qInstallMessageHandler(DebugMessageHandler);
    {
        test::LogCapture log(m_dir.path());
        qWarning("a warning from Qt");
        qInfo("some information");
        qDebug("a debug line");
        EXPECT_TRUE(log.Has("GUI: a warning from Qt\n"));
        EXPECT_TRUE(log.Has("GUI: some information\n"));
        EXPECT_FALSE(log.Has("a debug line"));
    }
    {
        test::LogCapture log(m_dir.path(), BCLog::QT);
        qDebug("a debug line");
        EXPECT_TRUE(log.Has("GUI: a debug line\n"));
    }
    qInstallMessageHandler(previous);
}

} // namespace
} // namespace qt_tests
