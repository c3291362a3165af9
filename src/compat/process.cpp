#include <compat/process.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace compat {
namespace {

[[noreturn]] void ThrowErrno(int err, const std::string& what)
{
    throw std::system_error(err, std::generic_category(), what);
}

/** A file descriptor, closed when the object goes. */
class Fd
{
public:
    Fd() = default;
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return m_fd; }
    bool is_open() const { return m_fd >= 0; }
    void set(int fd)
    {
        reset();
        m_fd = fd;
    }
    void reset()
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd{-1};
};

// Close-on-exec, so that only the ends handed over explicitly reach a child.
void MakePipe(Fd& read_end, Fd& write_end)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) ThrowErrno(errno, "cannot create a pipe");
    read_end.set(fds[0]);
    write_end.set(fds[1]);
}

void SetNonBlocking(const Fd& fd)
{
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) ThrowErrno(errno, "cannot set up a pipe");
}

int DecodeWaitStatus(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

/** Starts path with args; with child_stdio, those three descriptors become the
 *  child's standard input, output and error. */
pid_t Spawn(const std::vector<std::string>& args, const std::array<int, 3>* child_stdio, bool search_path)
{
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (int err = posix_spawn_file_actions_init(&actions)) ThrowErrno(err, "cannot start " + args[0]);
    if (int err = posix_spawnattr_init(&attr)) {
        posix_spawn_file_actions_destroy(&actions);
        ThrowErrno(err, "cannot start " + args[0]);
    }

    int err = 0;
    if (child_stdio) {
        for (int target = 0; target < 3 && !err; ++target) {
            err = posix_spawn_file_actions_adddup2(&actions, (*child_stdio)[target], target);
        }
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors opened without close-on-exec elsewhere (the log file, sockets)
    // must not outlive us in a child.
    if (!err) err = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    // A thread's blocked signals and this process's ignored ones would otherwise
    // carry over into the child.
    sigset_t mask, defaults;
    sigemptyset(&mask);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
    if (!err) err = posix_spawnattr_setsigmask(&attr, &mask);
    if (!err) err = posix_spawnattr_setsigdefault(&attr, &defaults);
    if (!err) err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    if (!err) {
        err = search_path ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ)
                          : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (err) ThrowErrno(err, "cannot start " + args[0]);
    return pid;
}

/** Owns a started child: kills and reaps it unless it was reaped already, so no
 *  exit path leaves a running child or a zombie behind. */
class Child
{
public:
    explicit Child(pid_t pid) : m_pid(pid) {}
    ~Child()
    {
        if (!m_status) Kill();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    /** True once the child has ended and been reaped. */
    bool TryReap()
    {
        if (m_status) return true;
        int status;
        pid_t r;
        do {
            r = ::waitpid(m_pid, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == m_pid) m_status = status;
        // Reaped elsewhere (SIGCHLD ignored): ended, with no status to tell.
        if (r < 0 && errno == ECHILD) m_status = UNKNOWN_STATUS;
        return m_status.has_value();
    }

    void Kill()
    {
        ::kill(m_pid, SIGKILL);
        int status;
        pid_t r;
        do {
            r = ::waitpid(m_pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        m_status = r == m_pid ? status : UNKNOWN_STATUS;
    }

    int status() const { return *m_status; }

private:
    // Decodes as neither an exit nor a signal, hence exit code -1.
    static constexpr int UNKNOWN_STATUS = -1;
    pid_t m_pid;
    std::optional<int> m_status;
};

/** Keeps the first line of a stream; later bytes are dropped. */
class FirstLine
{
public:
    explicit FirstLine(std::string& line) : m_line(line) {}
    void Add(const char* data, size_t len)
    {
        if (m_complete) return;
        if (const void* nl = std::memchr(data, '\n', len)) {
            m_line.append(data, static_cast<const char*>(nl) - data);
            m_complete = true;
        } else {
            m_line.append(data, len);
        }
    }

private:
    std::string& m_line;
    bool m_complete{false};
};

/** Reads what fd holds right now into sink; closes fd at its end or on an error.
 *  With drain, reads until nothing is left instead of once. */
void ReadAvailable(Fd& fd, FirstLine& sink, bool drain)
{
    std::array<char, 65536> buf;
    while (fd.is_open()) {
        const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
        if (n > 0) {
            sink.Add(buf.data(), static_cast<size_t>(n));
            if (!drain) return;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            fd.reset();
        }
    }
}

/** Blocks SIGPIPE on this thread while it lives, and swallows one that our own
 *  writes to a vanished reader raised, so a child closing its input early shows
 *  only as EPIPE and never ends this process. */
class SigpipeGuard
{
public:
    SigpipeGuard()
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_was_pending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
    }
    ~SigpipeGuard()
    {
        if (!m_was_pending) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const struct timespec zero{0, 0};
                while (sigtimedwait(&m_set, nullptr, &zero) < 0 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t m_set;
    sigset_t m_old;
    bool m_was_pending;
};

} // namespace

ChildResult RunProcess(const std::vector<std::string>& argv, const std::string& input, std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // A limit past the clock's range means none.
    const Clock::time_point deadline = timeout >= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - start)
                                           ? Clock::time_point::max()
                                           : start + timeout;

    if (argv.empty()) ThrowErrno(EINVAL, "cannot start a child: no program named");
    for (const std::string& arg : argv) {
        if (arg.find('\0') != std::string::npos) ThrowErrno(EINVAL, "cannot start " + argv[0] + ": NUL byte in an argument");
    }

    Fd in_r, in_w, out_r, out_w, err_r, err_w;
    MakePipe(in_r, in_w);
    MakePipe(out_r, out_w);
    MakePipe(err_r, err_w);
    const std::array<int, 3> child_stdio{in_r.get(), out_w.get(), err_w.get()};
    Child child(Spawn(argv, &child_stdio, /*search_path=*/true));
    in_r.reset();
    out_w.reset();
    err_w.reset();
    SetNonBlocking(in_w);
    SetNonBlocking(out_r);
    SetNonBlocking(err_r);

    ChildResult result;
    FirstLine out_sink(result.out_line);
    FirstLine err_sink(result.err_line);
    SigpipeGuard sigpipe_guard;
    size_t written = 0;
    if (input.empty()) in_w.reset();

    while (in_w.is_open() || out_r.is_open() || err_r.is_open()) {
        if (child.TryReap()) {
            // Everything the child wrote is in the pipes now; a descendant that
            // still holds them open is not waited for.
            ReadAvailable(out_r, out_sink, true);
            ReadAvailable(err_r, err_sink, true);
            break;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            result.timed_out = true;
            break;
        }
        std::array<pollfd, 3> fds;
        nfds_t nfds = 0;
        if (in_w.is_open()) fds[nfds++] = {in_w.get(), POLLOUT, 0};
        if (out_r.is_open()) fds[nfds++] = {out_r.get(), POLLIN, 0};
        if (err_r.is_open()) fds[nfds++] = {err_r.get(), POLLIN, 0};
        // Wake now and then to notice a child that ended while a descendant keeps
        // its streams open.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        const int wait_ms = static_cast<int>(std::min<int64_t>(left.count(), 100));
        const int ready = ::poll(fds.data(), nfds, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno, "cannot wait for " + argv[0]);
        }
        for (nfds_t i = 0; i < nfds; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in_w.get()) {
                if (fds[i].revents & (POLLERR | POLLHUP)) {
                    in_w.reset();
                    continue;
                }
                const size_t chunk = std::min<size_t>(input.size() - written, 65536);
                const ssize_t n = ::write(in_w.get(), input.data() + written, chunk);
                if (n > 0) {
                    written += static_cast<size_t>(n);
                    if (written == input.size()) in_w.reset();
                } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    in_w.reset(); // EPIPE: the child does not want the rest
                }
            } else if (fds[i].fd == out_r.get()) {
                ReadAvailable(out_r, out_sink, false);
            } else if (fds[i].fd == err_r.get()) {
                ReadAvailable(err_r, err_sink, false);
            }
        }
    }

    // The streams are closed; the child may still be on its way out.
    auto pause = std::chrono::milliseconds{1};
    while (!result.timed_out && !child.TryReap()) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            result.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds{50});
    }
    if (result.timed_out) {
        child.Kill();
        return result;
    }
    result.exit_code = DecodeWaitStatus(child.status());
    return result;
}

int RunShellCommand(const std::string& command)
{
    if (command.find('\0') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    pid_t pid;
    try {
        // "--" so that a command starting with "-" is not read as shell options.
        pid = Spawn({"/bin/sh", "-c", "--", command}, nullptr, /*search_path=*/false);
    } catch (const std::system_error& e) {
        errno = e.code().value();
        return -1;
    }
    int status;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r != pid) return -1;
    return DecodeWaitStatus(status);
}

} // namespace compat
