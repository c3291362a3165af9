/*
 * Drives the network RPC commands through a command table of the fixture's own and a node context
 * that starts without managers, and compares results, error codes and messages with fixed
 * expectations. Requests run through Call, which treats an error as a test failure, or through
 * Error, which turns the thrown object into a comparable pair; both point the request at the same
 * m_node. A test that needs a connection manager or ban manager puts it there first. The ban tests
 * freeze the clock and also read the stored file with Python, so that the listing and the contents
 * on disk are checked against each other.
 */
#include <rpc/net.h>

#include <addrman.h>
#include <banman.h>
#include <chainparams.h>
#include <net.h>
#include <node/context.h>
#include <node/ui_interface.h>
#include <rpc/server.h>
#include <util/time.h>

#include <test/lib/paths.h>
#include <test/lib/python_oracle.h>
#include <test/rpc/rpc_test_util.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Compared in full together with the code -31, so a changed wording fails the tests as well.
const std::string P2P_MISSING = "Error: Peer-to-peer functionality missing or disabled";

// gtest builds a new fixture for each test, so managers put in m_node by one test are gone in the
// next. The selected chain and the mocked clock are global to the process, which is why SetUp
// selects the chain again and TearDown resets the time.
class NetRpcTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SelectParams(CBaseChainParams::REGTEST);
        // The table refuses to execute commands while the server is warming up, so this has to
        // come before the first request.
        test::EndWarmup();
        RegisterNetRPCCommands(m_table);
    }
    // Zero switches the mock off, so that a time set by one test does not reach the next.
    void TearDown() override { SetMockTime(0); }

    // Runs one command with its arguments given as the text of a JSON array. An error is recorded
    // as a failure with the method, the arguments and the error text, then thrown on, so that the
    // test body stops instead of working with a result it does not have.
    UniValue Call(const std::string& method, const std::string& params = "[]")
    {
        JSONRPCRequest req;
        req.method = method;
        req.params = test::Json(params);
        // The context is passed as a pointer, so a manager created after the commands were
        // registered is seen by the next request.
        req.context = &m_node;
        try {
            return m_table.execute(req);
        } catch (const UniValue& e) {
            ADD_FAILURE_AT(__FILE__, __LINE__) << method << " " << params << ": " << e.write();
            throw;
        }
    }
    // Gives code and message as one pair, so that a single comparison covers both. A result that
    // is not an object becomes {0, ""}, which matches none of the errors expected in these tests,
    // so a command that wrongly succeeds cannot slip through.
    std::pair<int, std::string> Error(const std::string& method, const std::string& params = "[]")
    {
        JSONRPCRequest req;
        req.method = method;
        req.params = test::Json(params);
        req.context = &m_node;
        const UniValue e = test::ThrownError([&] { m_table.execute(req); });
        if (!e.isObject()) return {0, ""};
        return {find_value(e, "code").get_int(), find_value(e, "message").get_str()};
    }
    // An empty name gives the grouped listing of commands. A command's name gives its usage text,
    // which is also the message of the errors for unknown words such as "Add".
    std::string Help(const std::string& method) { return m_table.help(method, JSONRPCRequest{}); }

    CRPCTable m_table;
    node::NodeContext m_node;
};

TEST_F(NetRpcTest, TableHasFifteenRowsTwoOfThemHidden)
{
    // A table starts with the framework's own control commands.
    const std::vector<std::string> own = CRPCTable{}.listCommands();
    // What remains after taking away the framework's commands is what the registration added.
    // Sorting makes the comparison independent of the order in the table.
    std::vector<std::string> names;
    for (const std::string& name : m_table.listCommands()) {
        if (std::find(own.begin(), own.end(), name) == own.end()) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected{"addconnection", "addnode", "addpeeraddress", "clearbanned",
                                            "disconnectnode", "getaddednodeinfo", "getconnectioncount",
                                            "getnettotals", "getnetworkinfo", "getnodeaddresses", "getpeerinfo",
                                            "listbanned", "ping", "setban", "setnetworkactive"};
    EXPECT_EQ(names, expected);
    const std::string listing = Help("");
    EXPECT_NE(listing.find("== Network =="), std::string::npos) << listing;
    for (const std::string& name : expected) {
        // A visible command begins a line of the listing, hence the newline in the search. The
        // comparison works both ways: a hidden name that appears fails, and so does a visible one
        // that is absent.
        const bool hidden = name == "addconnection" || name == "addpeeraddress";
        EXPECT_EQ(listing.find("\n" + name) == std::string::npos, hidden) << name;
    }
    // The hidden rows are still callable by name: they reach their own checks.
    EXPECT_EQ(Error("addpeeraddress", R"(["1.2.3.4", 1])").first, -31);
}

// With no managers in the context, the error shows which check a command reaches first, so the
// rows fix the order of the checks as well as the messages.
TEST_F(NetRpcTest, EveryCommandNeedingAMissingObjectNamesIt)
{
    const std::pair<int, std::string> p2p{-31, P2P_MISSING};
    const std::pair<int, std::string> bans{-20, "Error: Ban database not loaded"};
    // The fields own their strings because some of the expected messages are built at run time by
    // Help.
    const struct {
        std::string method, params;
        std::pair<int, std::string> error;
    } cases[]{
        {"getconnectioncount", "[]", p2p},
        {"ping", "[]", p2p},
        {"setnetworkactive", "[true]", p2p},
        {"setnetworkactive", R"(["not a boolean"])", p2p}, // the manager is looked for first
        {"getpeerinfo", "[]", p2p},
        {"getnettotals", "[]", p2p},
        {"addnode", R"(["1.2.3.4", "add"])", p2p},
        {"addnode", R"(["1.2.3.4", "onetry"])", p2p},
        {"disconnectnode", R"(["1.2.3.4"])", p2p},
        {"getaddednodeinfo", "[]", p2p},
        {"addconnection", R"(["1.2.3.4:1", "addr-fetch"])", p2p},
        {"getnodeaddresses", "[]", p2p},
        {"addpeeraddress", R"(["1.2.3.4", 1])", {-31, "Error: Address manager functionality missing or disabled"}},
        {"setban", R"(["1.2.3.4", "add"])", bans},
        {"listbanned", "[]", bans},
        {"clearbanned", "[]", bans},
        // Word checks come before any lookup of a node object.
        {"addnode", R"(["1.2.3.4", "Add"])", {-1, Help("addnode")}},
        {"setban", R"(["1.2.3.4", "Add"])", {-1, Help("setban")}},
        {"addconnection", R"(["1.2.3.4:1", "feeler"])", {-8, Help("addconnection")}},
    };
    for (const auto& c : cases) EXPECT_EQ(Error(c.method, c.params), c.error) << c.method << " " << c.params;
}

TEST_F(NetRpcTest, AddConnectionIsForRegtestOnly)
{
    // Refused before its arguments are even type-checked.
    SelectParams(CBaseChainParams::MAIN);
    EXPECT_EQ(Error("addconnection", "[1, 2]"),
              std::make_pair(-1, std::string("addconnection is for regression testing (-regtest mode) only.")));
    // Back on regtest, the same arguments get past the chain check and fail on their types, so the
    // code changes from -1 to -3.
    SelectParams(CBaseChainParams::REGTEST);
    EXPECT_EQ(Error("addconnection", "[1, 2]").first, -3);
}

TEST_F(NetRpcTest, NetworkInfoWithoutP2PObjectsHasTheReducedKeySet)
{
    const UniValue info = Call("getnetworkinfo");
    const std::vector<std::string> expected{"version", "subversion", "protocolversion", "timeoffset", "networks",
                                            "relayfee", "incrementalfee", "localaddresses", "warnings"};
    // getKeys follows the order in which keys were added, so a key that is new, absent or moved
    // fails here.
    EXPECT_EQ(info.getKeys(), expected);
    EXPECT_EQ(info["version"].get_int(), 301);
    EXPECT_EQ(info["protocolversion"].get_int(), 70018);
    // Comparing the written text also fixes the eight decimals, which a comparison as floating
    // point numbers would not notice.
    EXPECT_EQ(info["relayfee"].write(), "0.00100000");
    EXPECT_EQ(info["incrementalfee"].write(), "0.00010000");
    ASSERT_EQ(info["networks"].size(), 4u);
    const char* names[]{"ipv4", "ipv6", "onion", "i2p"};
    for (size_t i = 0; i < 4; ++i) {
        const UniValue& net = info["networks"][i];
        EXPECT_EQ(net["name"].get_str(), names[i]);
        // Only the relation between the two flags is checked, so the test does not depend on which
        // networks this process can reach.
        EXPECT_EQ(net["limited"].get_bool(), !net["reachable"].get_bool());
        EXPECT_EQ(net["proxy"].get_str(), "");
        EXPECT_FALSE(net["proxy_randomize_credentials"].get_bool());
    }
}

TEST_F(NetRpcTest, SetNetworkActiveNotifiesOncePerChange)
{
    // The connection manager is built with a reference to the address manager, so the address
    // manager has to exist first.
    m_node.addrman = std::make_unique<CAddrMan>(/*deterministic=*/true);
    m_node.connman = std::make_unique<CConnman>(1, 2, *m_node.addrman);
    // Collects the signalled states in order. The calls ask for true, false, false, true on a
    // network that starts active, so only the second and the fourth change anything, which leaves
    // {false, true}.
    std::vector<bool> seen;
    const auto connection = uiInterface.NotifyNetworkActiveChanged_connect([&](bool active) { seen.push_back(active); });
    EXPECT_TRUE(Call("setnetworkactive", "[true]").get_bool()); // already on: no signal
    EXPECT_FALSE(Call("setnetworkactive", "[false]").get_bool());
    EXPECT_FALSE(Call("setnetworkactive", "[false]").get_bool());
    EXPECT_TRUE(Call("setnetworkactive", "[true]").get_bool());
    // The handler holds a reference to the local vector, while uiInterface outlives the test, so
    // the connection must end before the vector does.
    connection.disconnect();
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    // With a manager present the type check is reached at last; without one, a text argument gave
    // the -31 error instead.
    EXPECT_EQ(Error("setnetworkactive", R"(["true"])"), std::make_pair(-1, std::string("JSON value is not a boolean as expected")));
    EXPECT_EQ(Call("getconnectioncount").get_int(), 0);
    // The connection manager alone is not enough for the peer report or ping.
    EXPECT_EQ(Error("getpeerinfo"), std::make_pair(-31, P2P_MISSING));
    EXPECT_EQ(Error("ping"), std::make_pair(-31, P2P_MISSING));

    // The whole object is compared as text, which covers key order, types and values at once. A
    // target of 0 is not counted as reached, and historical blocks are still served.
    const UniValue totals = Call("getnettotals");
    EXPECT_EQ(totals["uploadtarget"].write(),
              R"({"timeframe":86400,"target":0,"target_reached":false,"serve_historical_blocks":true,)"
              R"("bytes_left_in_cycle":0,"time_left_in_cycle":0})");
}

/** A ban manager over a file in a temporary directory, with the clock mocked. */
class BanRpcTest : public NetRpcTest
{
protected:
    void SetUp() override
    {
        NetRpcTest::SetUp();
        // Set before any ban is made, so that ban_created equals NOW in all the expected entries.
        SetMockTime(NOW);
        // The path has no extension; the entries are found in "banlist.json" beside it, the name
        // InFile opens. The last argument is the ban time used when a request gives none, 86400
        // seconds in the expectations below.
        m_node.banman = std::make_unique<BanMan>(fs::path((m_dir.path() / "banlist").string()), nullptr, DEFAULT_MISBEHAVING_BANTIME);
    }
    void TearDown() override
    {
        // m_dir belongs to this class and m_node to the base, so without the reset the directory
        // would be destroyed before the manager that uses it. It also has to go before the base
        // teardown brings back the real clock.
        m_node.banman.reset();
        NetRpcTest::TearDown();
    }

    /** "address ban_created banned_until" per listed ban. */
    std::vector<std::string> Listed()
    {
        std::vector<std::string> out;
        const UniValue list = Call("listbanned");
        for (size_t i = 0; i < list.size(); ++i) {
            const UniValue& e = list[i];
            // The two derived fields are checked for each entry. A ban of 3600 seconds made at NOW
            // keeps a duration of 3600, while 61 seconds later its remaining time is 3539.
            EXPECT_EQ(e["ban_duration"].get_int64(), e["banned_until"].get_int64() - e["ban_created"].get_int64());
            EXPECT_EQ(e["time_remaining"].get_int64(), e["banned_until"].get_int64() - GetTime());
            out.push_back(e["address"].get_str() + " " + std::to_string(e["ban_created"].get_int64()) + " " +
                          std::to_string(e["banned_until"].get_int64()));
        }
        return out;
    }
    /** The same read from "banlist.json" by Python's json module, in the file's order. */
    std::vector<std::string> InFile()
    {
        // The script gets the path on standard input, so the path needs no quoting inside the
        // Python source.
        std::vector<std::string> out = test::RunPython(
            "import json, sys\n"
            "with open(sys.stdin.readline().strip()) as f: doc = json.load(f)\n"
            "for e in doc['banned_nets']: print(e['address'], e['ban_created'], e['banned_until'])\n",
            {(m_dir.path() / "banlist.json").string()});
        // Sorted as text, to match the sorted copy of the listing in ExpectBans.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Checks the listing in its own order, then a sorted copy of it against the file. This holds
    // only while no stored ban has expired since the last write; once one has, a test must use
    // Listed alone.
    void ExpectBans(const std::vector<std::string>& expected)
    {
        std::vector<std::string> listed = Listed();
        EXPECT_EQ(listed, expected);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(InFile(), listed);
    }

    static constexpr int64_t NOW = 1'700'000'000;
    test::TempDir m_dir;
};

TEST_F(BanRpcTest, AddRemoveMatrixWithSubnetsAndTimes)
{
    const std::string now = std::to_string(NOW);
    const auto until = [](int64_t t) { return std::to_string(t); };
    ExpectBans({});

    // Without a time the default of 86400 seconds applies, and a single IPv4 address is stored as
    // a /32 subnet.
    EXPECT_TRUE(Call("setban", R"(["192.168.0.6", "add"])").isNull());
    ExpectBans({"192.168.0.6/32 " + now + " " + until(NOW + 86400)});

    // Containment: an address inside a banned subnet is banned, but has no entry of its own.
    Call("setban", R"(["192.168.0.0/24", "add", 3600])");
    EXPECT_EQ(Error("setban", R"(["192.168.0.7", "add"])"), std::make_pair(-23, std::string("Error: IP/Subnet already banned")));
    EXPECT_EQ(Error("setban", R"(["192.168.0.0/24", "add"])").first, -23);
    EXPECT_EQ(Error("setban", R"(["192.168.0.7", "remove"])"),
              std::make_pair(-30, std::string("Error: Unban failed. Requested address/subnet was not previously manually banned.")));
    // A wider subnet is its own entry, the netmask form names the same subnet.
    Call("setban", R"(["10.0.0.0/255.0.0.0", "add", -5])");
    ExpectBans({"10.0.0.0/8 " + now + " " + until(NOW + 86400), "192.168.0.0/24 " + now + " " + until(NOW + 3600),
                "192.168.0.6/32 " + now + " " + until(NOW + 86400)});

    // Absolute times: in the future as given; 0 means the default; "absolute" only as JSON true.
    Call("setban", R"(["2a00:1450::1", "add", )" + until(NOW + 7200) + ", true]");
    Call("setban", R"(["2a00:1450::2", "add", 0, true])");
    // Neither 1 nor the text "true" switches to absolute time, so 60 stays a duration and both
    // bans end at NOW + 60.
    Call("setban", R"(["2a00:1450::3", "add", 60, 1])");
    Call("setban", R"(["2a00:1450::4", "add", 60, "true"])");
    // Three IPv4 entries from above and four IPv6 ones.
    EXPECT_EQ(Listed().size(), 7u);
    // A ban in the past is stored, but never listed.
    Call("setban", R"(["2a00:1450::5", "add", )" + until(NOW - 10) + ", true]");
    const std::vector<std::string> listed = Listed();
    EXPECT_EQ(listed.size(), 7u);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "2a00:1450::1/128 " + now + " " + until(NOW + 7200)), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "2a00:1450::2/128 " + now + " " + until(NOW + 86400)), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "2a00:1450::3/128 " + now + " " + until(NOW + 60)), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "2a00:1450::4/128 " + now + " " + until(NOW + 60)), listed.end());

    // Time passes: the 60-second bans end, time_remaining counts down. The file
    // keeps them until the next write, which the next change makes.
    SetMockTime(NOW + 61);
    // Five of the seven are left one second after the short bans ended. The file is not compared
    // here, as it still holds the expired ones.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"10.0.0.0/8 " + now + " " + until(NOW + 86400), "192.168.0.0/24 " + now + " " + until(NOW + 3600),
                "192.168.0.6/32 " + now + " " + until(NOW + 86400), "2a00:1450::1/128 " + now + " " + until(NOW + 7200),
                "2a00:1450::2/128 " + now + " " + until(NOW + 86400)}));

    EXPECT_TRUE(Call("setban", R"(["192.168.0.0/24", "remove"])").isNull());
    EXPECT_EQ(Error("setban", R"(["192.168.0.0/24", "remove"])").first, -30);
    Call("setban", R"(["192.168.0.6", "remove"])");
    // The removals have written the file again, so the expired bans are gone from it and both
    // views agree.
    ExpectBans({"10.0.0.0/8 " + now + " " + until(NOW + 86400), "2a00:1450::1/128 " + now + " " + until(NOW + 7200),
                "2a00:1450::2/128 " + now + " " + until(NOW + 86400)});

    EXPECT_TRUE(Call("clearbanned").isNull());
    ExpectBans({});
}

TEST_F(BanRpcTest, BadSubnetsAreRefusedWithoutResolving)
{
    // Host names, a prefix longer than 32 bits and text with two slashes get the same message; a
    // name is not looked up.
    for (const char* bad : {"localhost", "example.invalid", "1.2.3.4/33", "not/an/ip", ""}) {
        EXPECT_EQ(Error("setban", std::string(R"([")") + bad + R"(", "add"])"),
                  std::make_pair(-30, std::string("Error: Invalid IP/Subnet")))
            << bad;
    }
    EXPECT_EQ(Call("listbanned").size(), 0u);
    // The refused requests may or may not have left a file. If there is one it must hold no
    // entries, and the order of the operands keeps InFile from opening a file that does not exist.
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "banlist.json") && InFile().size() != 0);
}

} // namespace
