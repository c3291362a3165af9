#ifndef ZELNO_TEST_QT_OPTIONS_FIXTURE_H
#define ZELNO_TEST_QT_OPTIONS_FIXTURE_H

// The settings tests' set-up: the GUI settings store of a network (organisation
// "Zelno", the network's application name) in the test's own XDG_CONFIG_HOME,
// and the process-wide gArgs emptied, pointed at a fresh data directory and on
// regtest. Everything goes back afterwards.

#include <test/lib/paths.h>
#include <test/qt/qt_fixture.h>

#include <QString>
#include <QVariant>

#include <map>
#include <string>
#include <vector>

class OptionsTest : public QtTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** A fresh option manager, as the next process has; the store stays. */
    void FreshArgs();
    /** Values as if given on the command line ("-listen", "0"). */
    static void CommandLine(const std::vector<std::pair<std::string, std::string>>& options);
    /** Values as if read from zelno.conf's default section. */
    static void ConfigFile(const std::vector<std::pair<std::string, std::string>>& options);
    /** The store's file as Python's configparser reads it: key → text. */
    static std::map<std::string, std::string> ReadIni(const QString& path);
    /** Writes the values into the default store. */
    static void Store(const std::map<QString, QVariant>& values);
    /** Every key of the default store with its value as text. */
    static std::map<QString, QString> Snapshot();
    /** The path of the default store's file. */
    static QString StorePath();

    test::TempDir m_datadir;
};

#endif // ZELNO_TEST_QT_OPTIONS_FIXTURE_H
