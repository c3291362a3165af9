#ifndef ZELNO_TEST_LIB_LOG_CAPTURE_H
#define ZELNO_TEST_LIB_LOG_CAPTURE_H

#include <logging.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test {

/** For its life, the process's log goes to a file in dir (with the given category
 *  on), so a test can read what was logged since the capture began. */
class LogCapture
{
public:
    explicit LogCapture(const std::filesystem::path& dir, BCLog::LogFlags category = BCLog::NONE)
        : m_path(dir / "debug.log"), m_category(category)
    {
        BCLog::Logger& logger = LogInstance();
        logger.DisconnectTestLogger();
        logger.m_file_path = fs::path(m_path.string());
        logger.m_to_file = true;
        if (m_category != BCLog::NONE) logger.EnableCategory(m_category);
        EXPECT_TRUE(logger.StartLogging());
        m_start = Read().size();
    }
    ~LogCapture()
    {
        BCLog::Logger& logger = LogInstance();
        if (m_category != BCLog::NONE) logger.DisableCategory(m_category);
        logger.DisconnectTestLogger();
        logger.m_to_file = false;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /** Everything logged since the capture began. */
    std::string Text() const
    {
        const std::string all = Read();
        return all.substr(std::min(m_start, all.size()));
    }
    bool Has(const std::string& part) const { return Text().find(part) != std::string::npos; }
    size_t Count(const std::string& part) const
    {
        const std::string text = Text();
        size_t n = 0;
        for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
        return n;
    }

private:
    std::string Read() const
    {
        std::ifstream in(m_path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::filesystem::path m_path;
    BCLog::LogFlags m_category;
    size_t m_start{0};
};

} // namespace test

#endif // ZELNO_TEST_LIB_LOG_CAPTURE_H
