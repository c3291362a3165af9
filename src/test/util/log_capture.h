#ifndef ZELNO_TEST_UTIL_LOG_CAPTURE_H
#define ZELNO_TEST_UTIL_LOG_CAPTURE_H

#include <logging.h>

#include <test/lib/paths.h>

#include <gtest/gtest.h>

#include <string>

namespace test {

/** Drops what the process's logger holds from earlier tests: an open file, and
 *  the lines buffered while nothing was started. The logger is left buffering. */
inline void ResetLogInstance()
{
    BCLog::Logger& logger = LogInstance();
    logger.DisconnectTestLogger();
    logger.m_to_file = false;
    logger.m_to_console = false;
    logger.StartLogging(); // writes the buffered lines nowhere
    logger.DisconnectTestLogger();
}

/** Points the process's logger at a fresh file, without timestamps, source
 *  locations or console output, for the life of the object; then returns it to
 *  buffering. What earlier tests left buffered is dropped first. */
class LogInstanceCapture
{
public:
    LogInstanceCapture()
    {
        ResetLogInstance();
        BCLog::Logger& logger = LogInstance();
        logger.m_to_file = true;
        logger.m_timestamps = false;
        logger.m_source_locations = false;
        logger.m_file_path = m_path;
        EXPECT_TRUE(logger.StartLogging());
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

    /** What was logged since the capture began, after the start's five separator
     *  newlines. */
    std::string Written() const { return test::ReadFileToString(m_path.string()).substr(5); }

private:
    test::TempDir m_dir;
    fs::path m_path{(m_dir.path() / "debug.log").string()};
};

} // namespace test

#endif // ZELNO_TEST_UTIL_LOG_CAPTURE_H
