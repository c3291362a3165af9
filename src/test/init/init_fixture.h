#ifndef ZELNO_TEST_INIT_INIT_FIXTURE_H
#define ZELNO_TEST_INIT_INIT_FIXTURE_H

#include <chainparamsbase.h>
#include <init/common.h>
#include <logging.h>
#include <node/ui_interface.h>
#include <util/args.h>
#include <util/translation.h>

#include <test/lib/paths.h>
#include <test/util/args_helpers.h>

#include <boost/signals2/connection.hpp>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace test {

/** Records every message box shown while it lives, answering each with `answer`. */
class MessageBoxRecorder
{
public:
    struct Box {
        bilingual_str message;
        std::string caption;
        unsigned int style;
    };

    explicit MessageBoxRecorder(bool answer = true)
        : m_connection(uiInterface.ThreadSafeMessageBox_connect(
              [this, answer](const bilingual_str& message, const std::string& caption, unsigned int style) {
                  boxes.push_back({message, caption, style});
                  return answer;
              })) {}

    std::vector<Box> boxes;

private:
    boost::signals2::scoped_connection m_connection;
};

/** Marks a translated text, so a test can tell translated from untranslated messages. */
inline std::string MarkTranslation(const char* source) { return std::string("T:") + source; }

/** The start-up steps against gArgs (as start-up runs them) with a fresh data
 *  directory. gArgs learns the options once per process; each test starts from
 *  empty values, no enabled category, the logger buffering, and a translation
 *  function installed. */
class InitStepsTest : public ::testing::Test
{
protected:
    TempDir m_datadir;
    MessageBoxRecorder m_boxes;

    void SetUp() override
    {
        static std::once_flag registered;
        std::call_once(registered, [] {
            init::AddLoggingArgs(gArgs);
            SetupChainParamsBaseOptions(gArgs);
            gArgs.AddArg("-datadir=<dir>", "", ArgsManager::ALLOW_ANY, OptionsCategory::OPTIONS);
            gArgs.AddArg("-conf=<file>", "", ArgsManager::ALLOW_ANY, OptionsCategory::OPTIONS);
            gArgs.AddArg("-daemon", "", ArgsManager::ALLOW_ANY, OptionsCategory::OPTIONS);
        });
        G_TRANSLATION_FUN = MarkTranslation;
        LogInstance().DisableCategory(BCLog::ALL);
    }

    void TearDown() override
    {
        BCLog::Logger& logger = LogInstance();
        logger.DisconnectTestLogger();
        logger.m_to_file = false;
        logger.m_to_console = false;
        logger.m_timestamps = DEFAULT_LOGTIMESTAMPS;
        logger.m_timestamp_micros = DEFAULT_LOGTIMEMICROS;
        logger.m_source_locations = DEFAULT_LOGSOURCELOCATIONS;
        logger.DisableCategory(BCLog::ALL);
        fLogIPs = DEFAULT_LOGIPS;
        G_TRANSLATION_FUN = nullptr;
        std::string error;
        EXPECT_TRUE(ParseArgs(gArgs, {}, error)) << error;
        gArgs.LockSettings([](util::Settings& s) { s = util::Settings{}; });
        gArgs.ClearPathCache();
    }

    /** gArgs gets -datadir=<the fresh directory> and words; the chain they name is selected. */
    void Parse(std::vector<std::string> words)
    {
        words.insert(words.begin(), "-datadir=" + m_datadir.path().string());
        std::string error;
        ASSERT_TRUE(ParseArgs(gArgs, words, error)) << error;
        gArgs.ClearPathCache();
        SelectBaseParams(gArgs.GetChainName());
    }
};

} // namespace test

#endif // ZELNO_TEST_INIT_INIT_FIXTURE_H
