#include <mapport.h>

#include <chainparams.h>
#include <clientversion.h>
#include <logging.h>
#include <net/local.h>
#include <netbase.h>

#include <test/lib/paths.h>
#include <test/net/child_process.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

CService External(uint16_t port) { return LookupNumeric("11.22.33.44", port, WrappedGetAddrInfo); }

/** The loopback router of gateway_stub.py; the mapping thread is pointed at it
 *  and stopped again when the fixture goes. */
class MapPortTest : public ::testing::Test
{
protected:
    std::optional<test::ChildProcess> m_stub;
    std::vector<std::string> m_events;
    std::string m_http_port;
    std::string m_natpmp_addr;
    test::LogInstanceCapture m_log;
    MapPortSettings m_settings;

    void SetUp() override { SelectParams("regtest"); }
    void TearDown() override
    {
        InterruptMapPort();
        StopMapPort();
        SetMapPortSettings({});
        RemoveLocal(External(18444));
        fDiscover = true;
    }
    void StartStub(const std::string& scenario)
    {
        m_stub.emplace(std::vector<std::string>{test::Python3(), (test::SourceDir() / "src/test/net/gateway_stub.py").string(), scenario});
        m_http_port = m_stub->ReadLine().value_or("http 0").substr(5);
        m_natpmp_addr = m_stub->ReadLine().value_or("natpmp 127.0.0.1").substr(7);
        m_settings.upnp_igd_url = "http://127.0.0.1:" + m_http_port + "/rootDesc.xml";
        m_settings.natpmp_gateway = inet_addr(m_natpmp_addr.c_str());
        m_settings.reannounce_period = 200ms;
        m_settings.retry_period = 200ms;
    }
    /** Waits for the stub's event, collecting those before it. */
    bool WaitEvent(const std::string& event, std::chrono::milliseconds timeout = 10s)
    {
        if (std::find(m_events.begin(), m_events.end(), event) != m_events.end()) return true;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto line = m_stub->ReadLine(100ms);
            if (!line) continue;
            m_events.push_back(*line);
            if (*line == event) return true;
        }
        return false;
    }
    size_t Count(const std::string& event) const { return std::count(m_events.begin(), m_events.end(), event); }
    bool WaitLogged(const std::string& text, size_t times = 1)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string log = m_log.Written();
            size_t n = 0;
            for (size_t pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + 1)) ++n;
            if (n >= times) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    std::string Add() const { return "upnp add 18444 18444 127.0.0.1 0 Zelno Core " + FormatFullVersion(); }
};

TEST_F(MapPortTest, UpnpMapsRenewsAndRemoves)
{
    StartStub("ok");
    SetMapPortSettings(m_settings);
    StartMapPort(true, false);
    ASSERT_TRUE(WaitEvent("upnp external"));
    ASSERT_TRUE(WaitEvent(Add()));
    ASSERT_TRUE(WaitLogged("UPnP Port Mapping successful.\n", 2)); // renewed
    EXPECT_TRUE(WaitLogged("UPnP: ExternalIPAddress = 11.22.33.44\n"));
    EXPECT_TRUE(IsLocal(External(18444)));
    // Enabling NAT-PMP beside a working UPnP changes nothing.
    StartMapPort(true, true);
    std::this_thread::sleep_for(300ms);
    // Both off: the mapping is removed and the thread joined.
    StartMapPort(false, false);
    ASSERT_TRUE(WaitEvent("upnp delete 18444 TCP"));
    EXPECT_EQ(Count("natpmp public"), 0u);
    EXPECT_TRUE(WaitLogged("UPNP_DeletePortMapping() returned: 0\n"));
}

TEST_F(MapPortTest, SwitchFromUpnpToNatpmp)
{
    StartStub("ok");
    SetMapPortSettings(m_settings);
    fDiscover = false; // the mappings are made, the address is not taken
    StartMapPort(true, false);
    ASSERT_TRUE(WaitEvent(Add()));
    StartMapPort(false, true);
    ASSERT_TRUE(WaitEvent("upnp delete 18444 TCP"));
    ASSERT_TRUE(WaitEvent("natpmp map 18444 18444 3600"));
    EXPECT_TRUE(WaitLogged("natpmp: Port mapping successful. External address = 11.22.33.44:18444\n"));
    InterruptMapPort();
    StopMapPort();
    ASSERT_TRUE(WaitEvent("natpmp map 18444 18444 0"));
    EXPECT_TRUE(WaitLogged("natpmp: Port mapping removed successfully.\n"));
    EXPECT_EQ(Count("upnp external"), 0u);
    EXPECT_FALSE(IsLocal(External(18444)));
}

TEST_F(MapPortTest, NatpmpRenewalSuggestsGatewayPort)
{
    StartStub("natpmp_shift");
    SetMapPortSettings(m_settings);
    StartMapPort(false, true);
    ASSERT_TRUE(WaitEvent("natpmp map 18444 18444 3600"));
    ASSERT_TRUE(WaitEvent("natpmp map 18444 19444 3600"));
    EXPECT_TRUE(IsLocal(External(19444)));
    RemoveLocal(External(19444));
    StartMapPort(false, false);
    ASSERT_TRUE(WaitEvent("natpmp map 18444 19444 0"));
}

TEST_F(MapPortTest, FailuresFallBackAndRetry)
{
    struct Case {
        std::string scenario;
        bool upnp_reachable;
        std::vector<std::string> logged;
        std::string event;
    };
    const std::vector<Case> cases{
        {"natpmp_otherport", false, {"No valid UPnP IGDs found\n", "natpmp: Port mapping failed.\n"}, "natpmp map 18444 0 0"},
        {"upnp_refuse", true,
         {"AddPortMapping(18444, 18444, 127.0.0.1) failed with code 718 (ConflictInMappingEntry)\n",
          "UPNP_DeletePortMapping() returned: 0\n"},
         "upnp delete 18444 TCP"},
    };
    for (const auto& c : cases) {
        m_events.clear();
        StartStub(c.scenario);
        if (!c.upnp_reachable) m_settings.upnp_igd_url = "http://127.0.0.1:1/rootDesc.xml";
        SetMapPortSettings(m_settings);
        StartMapPort(true, c.scenario == "natpmp_otherport");
        for (const auto& l : c.logged) EXPECT_TRUE(WaitLogged(l)) << l << m_log.Written();
        EXPECT_TRUE(WaitEvent(c.event)) << c.scenario;
        // After the retry wait every enabled protocol is tried again.
        EXPECT_TRUE(WaitLogged(c.logged.front(), 2));
        InterruptMapPort();
        StopMapPort();
    }
}

// A thread that ended by itself must be joined before the next start.
TEST_F(MapPortTest, RestartAfterThreadEndedByItself)
{
    StartStub("ok");
    m_settings.upnp_igd_url = "http://127.0.0.1:1/rootDesc.xml";
    SetMapPortSettings(m_settings);
    StartMapPort(true, false);
    ASSERT_TRUE(WaitLogged("No valid UPnP IGDs found\n"));
    StartMapPort(false, false); // no protocol in use: the thread ends after its wait
    std::this_thread::sleep_for(500ms);
    StartMapPort(true, false);
    EXPECT_TRUE(WaitLogged("No valid UPnP IGDs found\n", 2));
}

TEST(MapPortOffTest, NothingEnabledStartsNothing)
{
    StartMapPort(false, false);
    InterruptMapPort();
    StopMapPort();
}

} // namespace
