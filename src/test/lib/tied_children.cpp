#include <test/lib/tied_children.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The sanitizers' hook for a function to run before they end the process; weak,
// so that builds without a sanitizer link (it is null there).
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace test {

namespace {

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZELNO_TIED_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ZELNO_TIED_UNDER_TSAN 1
#endif
#ifdef ZELNO_TIED_UNDER_TSAN
/** ThreadSanitizer may end the process from inside a lock operation while it
 *  holds its allocator's locks: freeing memory then (removing a directory
 *  does) waits for ever. Its death leaves the directories instead. */
constexpr bool DEATH_MAY_NOT_FREE{true};
#else
constexpr bool DEATH_MAY_NOT_FREE{false};
#endif

struct TiedState {
    std::mutex mutex;
    std::set<pid_t> children;
    /** By the process that made each: a forked child inherits the lists, and
     *  its end must not take its parent's directories. */
    std::map<std::filesystem::path, pid_t> dirs;
    /** The socket to the remover of remover_owner's directories: a forked child
     *  starts its own, so that its directories go when it ends. */
    int remover{-1};
    pid_t remover_owner{-1};
};

/** Never destroyed: the death callback may run after static destructors (a leak
 *  found at exit). */
TiedState& Tied()
{
    static TiedState* const state = new TiedState;
    return *state;
}

void CleanUpAtSanitizerDeath()
{
    TiedState& state = Tied();
    // Another thread may hold the lock while the process ends: waited for a
    // little, then the lists are read anyway, as nothing else will run after.
    std::unique_lock<std::mutex> lock(state.mutex, std::defer_lock);
    for (int i = 0; i < 200 && !lock.try_lock(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds{5});
    for (const pid_t pid : state.children) {
        // Only a child not reaped yet: a reaped one's pid may belong to anyone by now.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) continue;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (DEATH_MAY_NOT_FREE) return;
    for (const auto& [dir, owner] : state.dirs) {
        if (owner != ::getpid()) continue;
        // A grandchild killed with its parent just now may still be creating a file.
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
            if (!std::filesystem::exists(dir, ec)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds{50});
        }
    }
}

/** This process's end of a socket to a new remover, or -1. The remover is a
 *  shell outside this process's tree (its parent shell exits at once) that reads
 *  the directories' paths, one a line, and when its input ends (this process has
 *  ended, however: an abort, a signal, an alarm that halts a case) removes those
 *  that are left. */
int StartRemover()
{
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
    static const char* const script =
        "( trap '' HUP INT TERM PIPE; set --;"
        "  while IFS= read -r dir; do set -- \"$@\" \"$dir\"; done;"
        "  i=0; while [ $i -lt 20 ]; do"
        "    /bin/rm -rf -- \"$@\"; left=0; for d; do [ -e \"$d\" ] && left=1; done;"
        "    [ $left = 0 ] && break; /bin/sleep 0.1; i=$((i + 1));"
        "  done ) <&3 3<&- &";
    char* const argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(script), nullptr};
    char* const envp[] = {nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, sv[1], 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    pid_t shell = -1;
    const int spawned = ::posix_spawn(&shell, argv[0], &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(sv[1]);
    if (spawned != 0) {
        ::close(sv[0]);
        return -1;
    }
    while (::waitpid(shell, nullptr, 0) < 0 && errno == EINTR) {
    }
    return sv[0];
}

void InstallDeathCallback()
{
    static const bool installed = [] {
        if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(CleanUpAtSanitizerDeath);
        return true;
    }();
    (void)installed;
}

} // namespace

void KillWhenSanitizerEnds(pid_t pid)
{
    if (pid <= 0) return;
    InstallDeathCallback();
    std::lock_guard<std::mutex> lock(Tied().mutex);
    Tied().children.insert(pid);
}

void ForgetChild(pid_t pid)
{
    std::lock_guard<std::mutex> lock(Tied().mutex);
    Tied().children.erase(pid);
}

void RemoveWhenProcessEnds(const std::filesystem::path& dir)
{
    InstallDeathCallback();
    TiedState& state = Tied();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.dirs[dir] = ::getpid();
    if (state.remover_owner != ::getpid()) {
        // A fork's copy of its parent's socket would only keep the parent's remover waiting.
        if (state.remover >= 0) ::close(state.remover);
        state.remover = StartRemover();
        state.remover_owner = ::getpid();
    }
    // One write a line, so that threads' lines do not mix; a path with a line
    // break in it is left to the sanitizers' end alone.
    const std::string line = dir.string() + "\n";
    if (state.remover >= 0 && line.find('\n') == line.size() - 1) {
        (void)::send(state.remover, line.data(), line.size(), MSG_NOSIGNAL);
    }
}

void ForgetDirectory(const std::filesystem::path& dir)
{
    std::lock_guard<std::mutex> lock(Tied().mutex);
    Tied().dirs.erase(dir);
}

pid_t SpawnTiedChild(const std::vector<std::string>& argv, const ChildSetup& setup)
{
    if (argv.empty()) return -1;
    // Everything the child uses is made before the fork: between fork and exec
    // a child of a threaded process may only make system calls.
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const char* out_path = setup.out_path.empty() ? nullptr : setup.out_path.c_str();

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent ended before the line above: nobody is left to reap us.
        if (::getppid() != parent) ::_exit(127);
        int out = setup.out_fd;
        if (out < 0 && out_path && (out = ::open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0600)) < 0) ::_exit(127);
        if (out >= 0 && ::dup2(out, STDOUT_FILENO) < 0) ::_exit(127);
        if (setup.err_to_out && ::dup2(STDOUT_FILENO, STDERR_FILENO) < 0) ::_exit(127);
        ::close_range(3, ~0U, 0);
        ::execve(args[0], args.data(), environ);
        ::_exit(127);
    }
    if (pid < 0) return -1;
    KillWhenSanitizerEnds(pid);
    return pid;
}

} // namespace test
