// Creating an I2P SAM session (version exchange and SESSION CREATE with a stored
// key) and its first accept stream against the tests' scripted bridge on
// 127.0.0.1, and ending it.
#include <i2p.h>

#include <logging.h>
#include <netbase.h>
#include <threadinterrupt.h>

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace {

/** The stub bridge as a child process; its first output line names its port. */
struct StubBridge {
    pid_t pid{-1};
    uint16_t port{0};
    StubBridge()
    {
        int out[2];
        if (pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            const std::string script = std::string(ZELNO_SOURCE_DIR) + "/src/test/net/sam_stub.py";
            execl(ZELNO_PYTHON3, ZELNO_PYTHON3, script.c_str(), "ok", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        m_out = fdopen(out[0], "r");
        unsigned p = 0;
        if (m_out && fscanf(m_out, "port %u", &p) == 1) port = static_cast<uint16_t>(p);
        // The stub reports every request; drain them so that it never blocks.
        if (m_out) m_drain = std::thread([f = m_out] { char buf[4096]; while (fgets(buf, sizeof(buf), f)) {} });
    }
    ~StubBridge()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (m_drain.joinable()) m_drain.join();
        if (m_out) fclose(m_out);
    }

private:
    FILE* m_out{nullptr};
    std::thread m_drain;
};

void I2PSessionCreate(benchmark::State& state)
{
    StubBridge stub;
    if (stub.port == 0) {
        state.SkipWithError("the stub bridge did not start");
        return;
    }
    const auto dir = std::filesystem::temp_directory_path() / ("zelno-i2p-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const fs::path key_file((dir / "i2p_private_key").string());
    const CService bridge = LookupNumeric("127.0.0.1", stub.port);
    CThreadInterrupt interrupt;
    for (auto _ : state) {
        i2p::sam::Session session(key_file, bridge, &interrupt);
        i2p::Connection conn;
        if (!session.Listen(conn)) {
            state.SkipWithError("Listen failed");
            break;
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace

BENCHMARK(I2PSessionCreate)->Unit(benchmark::kMillisecond);
