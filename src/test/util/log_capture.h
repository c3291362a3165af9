#ifndef ZELNO_TEST_UTIL_LOG_CAPTURE_H
#define ZELNO_TEST_UTIL_LOG_CAPTURE_H

#include <logging.h>

#include <test/lib/paths.h>

#include <gtest/gtest.h>

#include <string>

namespace test {

/** Points the process's logger at a fresh file, without timestamps, source
 *  locations or console output, for the life of the object; then returns it to
 *  buffering. Lines buffered before (left by earlier tests) are not part of what
 *  it captured. */
class LogInstanceCapture
{
public:
    LogInstanceCapture()
    {
        BCLog::Logger& logger = LogInstance();
        logger.m_to_file = true;
        logger.m_to_console = false;
        logger.m_timestamps = false;
        logger.m_source_locations = false;
        logger.m_file_path = m_path;
        EXPECT_TRUE(logger.StartLogging());
        m_skip = test::ReadFileToString(m_path.string()).size();
    }
    ~LogInstanceCapture()
    {
        BCLog::Logger& logger = LogInstance();
        logger.DisconnectTestLogger();
        logger.m_to_file = false;
        logger.m_file_path.clear();
    }
    LogInstanceCapture(const LogInstanceCapture&) = delete;
    LogInstanceCapture& operator=(const LogInstanceCapture&) = delete;

    /** What was logged since the capture began. */
    std::string Written() const { return test::ReadFileToString(m_path.string()).substr(m_skip); }

private:
    test::TempDir m_dir;
    fs::path m_path{(m_dir.path() / "debug.log").string()};
    /** The start's five separator newlines and the lines buffered before. */
    size_t m_skip{0};
};

} // namespace test

#endif // ZELNO_TEST_UTIL_LOG_CAPTURE_H
