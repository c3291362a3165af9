#ifndef ZELNO_LOGGING_H
#define ZELNO_LOGGING_H

#include <fs.h>
#include <util/strprintf.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

static const bool DEFAULT_LOGTIMEMICROS = false;
static const bool DEFAULT_LOGIPS = false;
static const bool DEFAULT_LOGTIMESTAMPS = true;
static const bool DEFAULT_LOGSOURCELOCATIONS = false;
extern const char* const DEFAULT_DEBUGLOGFILE;

/** Whether peer IP addresses may appear in log texts (-logips). The logger itself
 *  ignores it; the code that builds those texts asks. */
extern bool fLogIPs;

/** A debug category and whether it is enabled right now. */
struct LogCategory {
    std::string category;
    bool active;
};

namespace BCLog {

/** Debug categories, one bit each. */
enum LogFlags : uint32_t {
    NONE = 0,
    NET = (1 << 0),
    TOR = (1 << 1),
    MEMPOOL = (1 << 2),
    HTTP = (1 << 3),
    BENCH = (1 << 4),
    ZMQ = (1 << 5),
    WALLETDB = (1 << 6),
    RPC = (1 << 7),
    ESTIMATEFEE = (1 << 8),
    ADDRMAN = (1 << 9),
    SELECTCOINS = (1 << 10),
    REINDEX = (1 << 11),
    CMPCTBLOCK = (1 << 12),
    RAND = (1 << 13),
    PRUNE = (1 << 14),
    PROXY = (1 << 15),
    MEMPOOLREJ = (1 << 16),
    LIBEVENT = (1 << 17),
    COINDB = (1 << 18),
    QT = (1 << 19),
    LEVELDB = (1 << 20),
    VALIDATION = (1 << 21),
    I2P = (1 << 22),
    IPC = (1 << 23),
    DANDELION = (1 << 24),
    ALL = ~uint32_t{0},
};

/** The debug log. Until StartLogging, every line is kept in memory (stamped with the
 *  time it was logged) and then written out in order. Each line is escaped and, at
 *  the start of a line, prefixed with its UTC time and optionally its source
 *  location. All members may be called from any thread, except that the public
 *  option fields below are set once at start-up, before other threads log. */
class Logger
{
public:
    Logger() = default;
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    bool m_to_console{false};
    bool m_to_file{false};
    bool m_timestamps{DEFAULT_LOGTIMESTAMPS};
    bool m_timestamp_micros{DEFAULT_LOGTIMEMICROS};
    bool m_source_locations{DEFAULT_LOGSOURCELOCATIONS};
    fs::path m_file_path;
    /** Set to have the file at m_file_path opened afresh before the next line goes
     *  to it, so that a moved-away log (rotation) is followed by a new one. Safe to
     *  set from a signal handler (a lock-free store); if the new open fails, lines
     *  keep going to the old file. */
    std::atomic<bool> m_reopen_file{false};

    /** Writes one message (buffered before the start). A message that does not end
     *  in a newline leaves the line open: the next message, from any thread, is
     *  appended without prefixes. */
    void LogPrintStr(const std::string& str, std::string_view logging_function, std::string_view source_file, int source_line);

    /** True when a message would be written anywhere (or is still being buffered). */
    bool Enabled() const;

    /** Opens m_file_path for appending when m_to_file, writes five newlines as a
     *  separator from the last run, then the buffered lines. False, still buffering,
     *  when the file cannot be opened. */
    bool StartLogging();

    /** Closes the file and returns to buffering, until the next StartLogging. */
    void DisconnectTestLogger();

    /** Writes line to standard error and, once StartLogging has opened it, to the
     *  log file, after the UTC timestamp when timestamps are on (and a newline
     *  when a line is open), with no lock, no allocation and no escaping: for a
     *  handler that runs when allocation fails, even while another thread holds
     *  the logger. The file is reached through a descriptor of its own that a
     *  reopen points at the new file in one step, so the write never lands in
     *  another file (but for a DisconnectTestLogger at the same time). Write
     *  failures are ignored. */
    void WriteWithoutAllocating(std::string_view line) const noexcept;

    /** Cuts m_file_path to its last 10,000,000 bytes when it is larger than
     *  11,000,000. A missing or unreadable file is left alone. Call before
     *  StartLogging; takes no lock. */
    void ShrinkDebugFile();

    uint32_t GetCategoryMask() const { return m_category_mask.load(); }

    void EnableCategory(LogFlags flag);
    /** False, changing nothing, for an unknown name; "" enables every category. */
    bool EnableCategory(const std::string& str);
    void DisableCategory(LogFlags flag);
    bool DisableCategory(const std::string& str);

    /** True when any bit of category is enabled. Lock-free. */
    bool WillLogCategory(LogFlags category) const;

    /** The real categories (no aliases), in table order, with their current state. */
    std::vector<LogCategory> LogCategoriesList() const;

    /** The default of -shrinkdebugfile: true while no category is enabled. */
    bool DefaultShrinkDebugFile() const;

private:
    /** str with the timestamp prefix when one is due. */
    std::string LogTimestampStr(const std::string& str);

    /** Points the descriptor of WriteWithoutAllocating at m_fileout's file; m_mutex. */
    void ShareFileDescriptor();

    mutable std::mutex m_mutex;
    FILE* m_fileout{nullptr};
    /** A duplicate of m_fileout's descriptor, or -1; changed under m_mutex only. */
    std::atomic<int> m_unlocked_fd{-1};
    std::list<std::string> m_pending_lines;
    bool m_buffering{true};
    std::atomic_bool m_at_line_start{true};
    std::atomic<uint32_t> m_category_mask{0};
};

/** Bytes below 0x20 other than the newline, and 0x7F, become "\x%02x". */
std::string LogEscapeMessage(const std::string& str);

} // namespace BCLog

/** The process's logger: made on first use, never destroyed, so code running at exit
 *  can still log. */
BCLog::Logger& LogInstance();

/** Whether lines of this category are written; call sites test it first, so the
 *  arguments of a disabled line are never evaluated. */
static inline bool LogAcceptCategory(BCLog::LogFlags category)
{
    return LogInstance().WillLogCategory(category);
}

/** Looks a category up by its exact (case-sensitive) name; "" means ALL. On false,
 *  flag is left unchanged. */
bool GetLogCategory(BCLog::LogFlags& flag, const std::string& str);

/** The printf-style text of a log message. A format that does not fit its arguments
 *  yields an error text naming the fault and the raw format string instead of
 *  throwing, so a broken log call can never break its caller. */
template <typename... Args>
std::string FormatLogMessage(std::string_view fmt, const Args&... args)
{
    const std::string format(fmt);
    try {
        return strprintf(format, args...);
    } catch (const fmt::format_error& e) {
        return "Error \"" + std::string(e.what()) + "\" while formatting log message: " + format;
    }
}

/** Formats and writes a message, unless nothing would be written (then the
 *  arguments are not formatted). Use the LogPrintf and LogPrint macros. */
template <typename... Args>
void LogPrintf_(std::string_view logging_function, std::string_view source_file, int source_line, std::string_view fmt, const Args&... args)
{
    BCLog::Logger& logger = LogInstance();
    if (!logger.Enabled()) return;
    logger.LogPrintStr(FormatLogMessage(fmt, args...), logging_function, source_file, source_line);
}

/** A source path as log lines name it: relative to the source root, without the
 *  extension ("/.../src/init/common.cpp" becomes "init/common"). */
consteval std::string_view LogSourceFileName(std::string_view path)
{
    if (const size_t root = path.rfind("/src/"); root != std::string_view::npos) {
        path.remove_prefix(root + 5);
    } else if (path.starts_with("src/")) {
        path.remove_prefix(4);
    }
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        path.remove_suffix(path.size() - dot);
    }
    return path;
}

/** Logs whatever categories are enabled. */
#define LogPrintf(...) LogPrintf_(__func__, LogSourceFileName(__FILE__), __LINE__, __VA_ARGS__)

/** Logs only when category is enabled; otherwise the arguments are not evaluated. */
#define LogPrint(category, ...)              \
    do {                                     \
        if (LogAcceptCategory((category))) { \
            LogPrintf(__VA_ARGS__);          \
        }                                    \
    } while (0)

/** Logs "ERROR: " and the formatted message whatever categories are enabled, and
 *  returns false, so a failing operation can log and fail in one statement. */
template <typename... Args>
bool error(std::string_view fmt, const Args&... args)
{
    if (LogInstance().Enabled()) LogPrintf("ERROR: %s\n", FormatLogMessage(fmt, args...));
    return false;
}

#endif // ZELNO_LOGGING_H
