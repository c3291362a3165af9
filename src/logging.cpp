/*
 * Turns log messages into escaped, prefixed lines and sends them to memory, the console or the
 * debug file. LogPrintStr does this under m_mutex and queues lines until StartLogging opens the
 * file and drains the queue. The category mask is atomic and apart from that path: callers test it
 * before they build a message. WriteWithoutAllocating avoids the mutex and the FILE object by
 * using a duplicate descriptor, which ShareFileDescriptor must refresh whenever m_fileout is
 * replaced.
 */
#include <logging.h>

#include <util/time.h>

#include <cassert>
#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

const char* const DEFAULT_DEBUGLOGFILE = "debug.log";

bool fLogIPs = DEFAULT_LOGIPS;

BCLog::Logger& LogInstance()
{
    // Heap-allocated and never freed: code running during static destruction
    // may still log, after any static logger would be gone.
    static BCLog::Logger* g_logger{new BCLog::Logger()};
    return *g_logger;
}

namespace {

// Several names may map to one flag, as "1" and "all" do, so a search by flag would not be unique.
struct CLogCategoryDesc {
    BCLog::LogFlags flag;
    const char* category;
};

// Lookup and the category list follow this order.
const CLogCategoryDesc LogCategories[] = {
    {BCLog::NONE, "0"},
    {BCLog::NONE, "none"},
    {BCLog::NET, "net"},
    {BCLog::TOR, "tor"},
    {BCLog::MEMPOOL, "mempool"},
    {BCLog::HTTP, "http"},
    {BCLog::BENCH, "bench"},
    {BCLog::ZMQ, "zmq"},
    {BCLog::WALLETDB, "walletdb"},
    {BCLog::RPC, "rpc"},
    {BCLog::ESTIMATEFEE, "estimatefee"},
    {BCLog::ADDRMAN, "addrman"},
    {BCLog::SELECTCOINS, "selectcoins"},
    {BCLog::REINDEX, "reindex"},
    {BCLog::CMPCTBLOCK, "cmpctblock"},
    {BCLog::RAND, "rand"},
    {BCLog::PRUNE, "prune"},
    {BCLog::PROXY, "proxy"},
    {BCLog::MEMPOOLREJ, "mempoolrej"},
    {BCLog::LIBEVENT, "libevent"},
    {BCLog::COINDB, "coindb"},
    {BCLog::QT, "qt"},
    {BCLog::LEVELDB, "leveldb"},
    {BCLog::VALIDATION, "validation"},
    {BCLog::DANDELION, "dandelion"},
    {BCLog::I2P, "i2p"},
    {BCLog::IPC, "ipc"},
    {BCLog::ALL, "1"},
    {BCLog::ALL, "all"},
};

} // namespace

// The names "0" and "none" succeed with an empty mask, so enabling or disabling them returns true
// and changes nothing.
bool GetLogCategory(BCLog::LogFlags& flag, const std::string& str)
{
    if (str.empty()) {
        flag = BCLog::ALL;
        return true;
    }
    for (const CLogCategoryDesc& desc : LogCategories) {
        if (str == desc.category) {
            flag = desc.flag;
            return true;
        }
    }
    return false;
}

namespace BCLog {

Logger::~Logger()
{
    // Only loggers other than LogInstance() are ever destroyed.
    if (m_fileout) std::fclose(m_fileout);
    if (const int fd = m_unlocked_fd.exchange(-1); fd >= 0) ::close(fd);
}

// The caller holds m_mutex and has set m_fileout. If the duplication fails, the stored -1 makes
// WriteWithoutAllocating skip the file, and the next call here tries again.
void Logger::ShareFileDescriptor()
{
    const int file_fd = ::fileno(m_fileout);
    const int fd = m_unlocked_fd.load();
    if (fd < 0) {
        m_unlocked_fd.store(::fcntl(file_fd, F_DUPFD_CLOEXEC, 0));
    } else {
        // The same number, now for the new file: a writer never sees it closed.
        ::dup3(file_fd, fd, O_CLOEXEC);
    }
}

void Logger::WriteWithoutAllocating(std::string_view line) const noexcept
{
    // A stamp such as "2024-01-02T03:04:05Z " takes 21 characters, so 32 leave room; a truncated
    // result is dropped rather than written.
    char stamp[32];
    size_t stamp_size = 0;
    if (m_timestamps) {
        // Calendar arithmetic only: gmtime may read the time zone files first.
        using namespace std::chrono;
        const auto secs = floor<seconds>(system_clock::now());
        const auto days = floor<std::chrono::days>(secs);
        const year_month_day date{days};
        const hh_mm_ss time{secs - days};
        const int n = std::snprintf(stamp, sizeof(stamp), "%04i-%02u-%02uT%02i:%02i:%02iZ ", int{date.year()},
                                    unsigned{date.month()}, unsigned{date.day()}, static_cast<int>(time.hours().count()),
                                    static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
        if (n > 0 && static_cast<size_t>(n) < sizeof(stamp)) stamp_size = static_cast<size_t>(n);
    }
    // write may accept only part of the data, so the rest is retried from where it stopped; an
    // error or a zero result ends the attempt.
    const auto write_all = [](int fd, const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n <= 0) return;
            data += n;
            size -= static_cast<size_t>(n);
        }
    };
    write_all(STDERR_FILENO, line.data(), line.size());
    if (const int fd = m_unlocked_fd.load(); fd >= 0) {
        if (!m_at_line_start.load()) write_all(fd, "\n", 1);
        write_all(fd, stamp, stamp_size);
        write_all(fd, line.data(), line.size());
    }
}

bool Logger::Enabled() const
{
    // m_buffering is a plain bool that StartLogging changes, so it is read under the lock.
    // LogPrintStr takes the same non-recursive mutex, so it must not be held when calling here.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_buffering || m_to_console || m_to_file;
}

void Logger::EnableCategory(LogFlags flag)
{
    m_category_mask.fetch_or(flag);
}

bool Logger::EnableCategory(const std::string& str)
{
    LogFlags flag;
    if (!GetLogCategory(flag, str)) return false;
    EnableCategory(flag);
    return true;
}

void Logger::DisableCategory(LogFlags flag)
{
    m_category_mask.fetch_and(~flag);
}

// The empty name means ALL here too, so it clears the whole mask.
bool Logger::DisableCategory(const std::string& str)
{
    LogFlags flag;
    if (!GetLogCategory(flag, str)) return false;
    DisableCategory(flag);
    return true;
}

bool Logger::WillLogCategory(LogFlags category) const
{
    // Relaxed order is enough because the mask guards no other data. With NET and TOR enabled the
    // mask is 1 | 2 = 3, and testing TOR gives 3 & 2 = 2, hence true; NONE is always false.
    return (m_category_mask.load(std::memory_order_relaxed) & category) != 0;
}

bool Logger::DefaultShrinkDebugFile() const
{
    return m_category_mask == NONE;
}

std::vector<LogCategory> Logger::LogCategoriesList() const
{
    std::vector<LogCategory> ret;
    for (const CLogCategoryDesc& desc : LogCategories) {
        if (desc.flag == NONE || desc.flag == ALL) continue;
        ret.push_back(LogCategory{desc.category, WillLogCategory(desc.flag)});
    }
    return ret;
}

std::string LogEscapeMessage(const std::string& str)
{
    std::string ret;
    ret.reserve(str.size());
    for (const char c : str) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the 0x20 test; the
        // cast keeps UTF-8 text intact. A tab becomes the four characters \x09.
        const unsigned char ch = static_cast<unsigned char>(c);
        if ((ch >= 0x20 || ch == '\n') && ch != 0x7f) {
            ret += c;
        } else {
            ret += strprintf("\\x%02x", ch);
        }
    }
    return ret;
}

std::string Logger::LogTimestampStr(const std::string& str)
{
    // Relies on m_at_line_start still describing the previous message, so LogPrintStr calls this
    // before updating it.
    if (!m_timestamps || !m_at_line_start) return str;

    const int64_t now_micros = GetTimeMicros();
    std::string stamp = FormatISO8601DateTime(now_micros / 1'000'000);
    if (m_timestamp_micros && !stamp.empty()) {
        // The final Z is removed so the fraction can go before it: 1'700'000'000'000'042
        // microseconds give 2023-11-14T22:13:20.000042Z.
        stamp.pop_back();
        stamp += strprintf(".%06dZ", now_micros % 1'000'000);
    }
    // The stamp itself shows GetTimeMicros; a mock time in force is added beside it, not in its
    // place.
    const int64_t mocktime = GetMockTime();
    if (mocktime > 0) {
        stamp += " (mocktime: " + FormatISO8601DateTime(mocktime) + ")";
    }
    return stamp + ' ' + str;
}

void Logger::LogPrintStr(const std::string& str, std::string_view logging_function, std::string_view source_file, int source_line)
{
    std::lock_guard<std::mutex> lock(m_mutex);

    // Only the message is escaped, before the prefixes are added. The source location is inserted
    // first and the timestamp after it, so the timestamp ends up leading the line.
    std::string str_prefixed = LogEscapeMessage(str);
    if (m_source_locations && m_at_line_start) {
        if (source_file.starts_with("./")) source_file.remove_prefix(2);
        str_prefixed.insert(0, "[" + std::string(source_file) + ":" + std::to_string(source_line) + "] [" +
                                   std::string(logging_function) + "] ");
    }
    str_prefixed = LogTimestampStr(str_prefixed);
    // Judged from the message as given, and only after both prefixes used the old value. An empty
    // message leaves the line open.
    m_at_line_start = !str.empty() && str.back() == '\n';

    if (m_buffering) {
        m_pending_lines.push_back(std::move(str_prefixed));
        return;
    }
    // Write failures are ignored: there is nowhere left to report them.
    if (m_to_console) {
        std::fwrite(str_prefixed.data(), 1, str_prefixed.size(), stdout);
        std::fflush(stdout);
    }
    if (m_to_file && m_fileout) {
        // The exchange consumes the request, so a failed open is not retried until the flag is set
        // again. The old file is closed only once the new one is open.
        if (m_reopen_file.exchange(false)) {
            if (FILE* reopened = fsbridge::fopen(m_file_path, "a")) {
                std::setbuf(reopened, nullptr);
                std::fclose(m_fileout);
                m_fileout = reopened;
                ShareFileDescriptor();
            }
        }
        std::fwrite(str_prefixed.data(), 1, str_prefixed.size(), m_fileout);
    }
}

bool Logger::StartLogging()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Starting twice fails here unless DisconnectTestLogger ran in between. A start that returned
    // false may be repeated, since it changed neither field.
    assert(m_buffering);
    assert(m_fileout == nullptr);

    if (m_to_file) {
        assert(!m_file_path.empty());
        m_fileout = fsbridge::fopen(m_file_path, "a");
        if (!m_fileout) return false;
        // Unbuffered: every line reaches the system as it is logged.
        std::setbuf(m_fileout, nullptr);
        ShareFileDescriptor();
        std::fwrite("\n\n\n\n\n", 1, 5, m_fileout);
    }

    // The lock is held until the queue is empty, so no new line can get ahead of the buffered
    // ones.
    m_buffering = false;
    while (!m_pending_lines.empty()) {
        const std::string& s = m_pending_lines.front();
        if (m_to_file) std::fwrite(s.data(), 1, s.size(), m_fileout);
        if (m_to_console) std::fwrite(s.data(), 1, s.size(), stdout);
        m_pending_lines.pop_front();
    }
    if (m_to_console) std::fflush(stdout);
    return true;
}

// Restores what StartLogging asserts: buffering on and no open file.
void Logger::DisconnectTestLogger()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_buffering = true;
    if (const int fd = m_unlocked_fd.exchange(-1); fd >= 0) ::close(fd);
    if (m_fileout != nullptr) std::fclose(m_fileout);
    m_fileout = nullptr;
}

void Logger::ShrinkDebugFile()
{
    // Cut when the file exceeds MAX, down to its last KEEP bytes, so a log that
    // just crossed the limit is not cut again at every start.
    constexpr uint64_t MAX_DEBUG_FILE_SIZE = 11'000'000;
    constexpr size_t KEEP_DEBUG_FILE_SIZE = 10'000'000;

    assert(!m_file_path.empty());
    FILE* file = fsbridge::fopen(m_file_path, "r");
    boost::system::error_code ec;
    uint64_t log_size = fs::file_size(m_file_path, ec);
    // An unknown size counts as 0, which leaves the file uncut.
    if (ec) log_size = 0;
    if (file == nullptr) return;

    if (log_size > MAX_DEBUG_FILE_SIZE) {
        std::vector<char> tail(KEEP_DEBUG_FILE_SIZE, 0);
        // The file is over 11,000,000 bytes here, so going back 10,000,000 from its end stays
        // inside it.
        if (std::fseek(file, -static_cast<long>(tail.size()), SEEK_END) != 0) {
            if (Enabled()) LogPrintStr("Failed to shrink debug log file: fseek(...) failed\n", __func__, LogSourceFileName(__FILE__), __LINE__);
            std::fclose(file);
            return;
        }
        // The tail must be in memory before the open for writing below, which empties the file. Of
        // 12,000,000 bytes the first 2,000,000 go, and the cut may fall within a line. Only the
        // bytes actually read are written back.
        const size_t read = std::fread(tail.data(), 1, tail.size(), file);
        std::fclose(file);
        file = fsbridge::fopen(m_file_path, "w");
        if (file) {
            std::fwrite(tail.data(), 1, read, file);
            std::fclose(file);
        }
    } else {
        std::fclose(file);
    }
}

} // namespace BCLog
