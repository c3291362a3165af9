#ifndef ZELNO_TEST_NET_CHILD_PROCESS_H
#define ZELNO_TEST_NET_CHILD_PROCESS_H

#include <test/lib/tied_children.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace test {

/** A helper program (a proxy server, a scripted stub) run for one test: its
 *  standard output is readable line by line, its standard error discarded. It is
 *  killed when the object goes, and also when the test process dies first (and
 *  reaped first when a sanitizer ends it, see tied_children.h). */
class ChildProcess
{
public:
    explicit ChildProcess(const std::vector<std::string>& argv)
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDERR_FILENO);
            dup2(out[1], STDOUT_FILENO);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(out[1]);
        m_out = out[0];
        if (m_pid < 0) ADD_FAILURE() << "fork";
        KillWhenSanitizerEnds(m_pid);
    }
    ~ChildProcess()
    {
        Kill();
        if (m_out >= 0) close(m_out);
    }
    /** Kills the program now and waits for it. */
    void Kill()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            ForgetChild(m_pid);
        }
        m_pid = -1;
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /** The next line of its output, without the newline; none when it did not
     *  come within the timeout or the output ended. */
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds{10})
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const size_t nl = m_buffer.find('\n');
            if (nl != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd fd{m_out, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[512];
            const ssize_t n = read(m_out, buf, sizeof(buf));
            if (n <= 0) return std::nullopt;
            m_buffer.append(buf, n);
        }
    }

private:
    pid_t m_pid{-1};
    int m_out{-1};
    std::string m_buffer;
};

} // namespace test

#endif // ZELNO_TEST_NET_CHILD_PROCESS_H
