// The daemon clients of the network phase: the Tor control client started by
// -listenonion, and stopped again by the node's shutdown.
#include <init.h>
#include <node/context.h>

#include <test/init/app_init_fixture.h>
#include <test/lib/child_process.h>
#include <test/init/param_checks.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test {
namespace {

/** A loopback port nothing listens on: bound by the kernel's choice, then closed. */
uint16_t ClosedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ::close(fd);
    return ntohs(addr.sin_port);
}

TEST(AppInitNetworkTest, ListenOnionWithoutTorDaemonLogsAndCarriesOn)
{
    const std::string control = "127.0.0.1:" + std::to_string(ClosedLoopbackPort());
    // The network phase ends the RPC warm-up, which happens once per process.
    const std::string outcome = InChild([&]() -> std::string {
        SavedSettings saved;
        // The client reads -torcontrol from the process-wide options.
        ScopedArg torcontrol("-torcontrol", control);
        StartupRun run;
        run.m_check_parameters = true;
        if (!run.Start({"-listenonion", "-torcontrol=" + control, "-debug=tor", "-connect=0", "-dnsseed=0"}) ||
            !AppInitLoadChain(run.m_node) || !AppInitImport(run.m_node, nullptr) || !AppInitNetwork(run.m_node)) {
            return "start-up failed";
        }
        const std::string refused = "tor: Not connected to Tor control port " + control + ", trying to reconnect\n";
        for (int i = 0; i < 500 && !Contains(run.Log(), refused); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string result;
        if (!Contains(run.Log(), refused)) result += "no reconnect line;";
        if (!run.Messages().empty()) result += "message shown;";
        Interrupt(run.m_node);
        Shutdown(run.m_node);
        const std::string log = run.Log();
        if (!Contains(log, "tor: Thread interrupt\n")) result += "not interrupted;";
        if (!Contains(log, "Shutdown: done\n")) result += "no shutdown;";
        return result.empty() ? "ok" : result + "\n" + log;
    });
    EXPECT_EQ(outcome, "ok");
}

} // namespace
} // namespace test
