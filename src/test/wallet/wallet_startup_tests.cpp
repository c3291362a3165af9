// The wallets through the node's life, on the chain fixture: the start-up checks
// of -walletdir and -wallet, loading, and unloading at shutdown; and the wallet
// client that the node and the GUI reach them through.

#include <test/lib/log_capture.h>
#include <test/wallet/wallet_rpc_setup.h>

#include <interfaces/handler.h>
#include <interfaces/wallet.h>
#include <node/ui_interface.h>
#include <rpc/server.h>
#include <wallet/load.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace wallet;

namespace test {
namespace {

// Runs each test with its own settings and with the messages meant for the user collected in two
// lists. SetUp copies the settings and connects a slot to the message box signal; TearDown takes
// both back, so the -wallet and -walletdir values of one test do not reach the next.
class WalletStartup : public WalletRpcTest
{
protected:
    void SetUp() override
    {
        WalletRpcTest::SetUp();
        gArgs.LockSettings([&](util::Settings& s) { m_saved = s; });
        // A message counts as an error when its style carries the error icon bit, and as a warning
        // otherwise. The text kept is the untranslated one, so the comparisons do not depend on a
        // language.
        m_box = uiInterface.ThreadSafeMessageBox_connect(
            [this](const bilingual_str& message, const std::string&, unsigned int style) {
                (style & CClientUIInterface::STYLE_ICON_ERROR ? m_errors : m_warnings).push_back(message.original);
                return false;
            });
    }
    void TearDown() override
    {
        // The slot holds this fixture, so it goes first; whatever unloading then reports no longer
        // reaches the lists.
        m_box.disconnect();
        UnloadAll();
        gArgs.LockSettings([&](util::Settings& s) { s = m_saved; });
        WalletRpcTest::TearDown();
    }
    /** -wallet values as the command line gives them. */
    static void Wallets(const std::vector<std::string>& names)
    {
        // The names replace earlier ones and keep their order and duplicates. The settings are
        // keyed without the leading dash.
        gArgs.LockSettings([&](util::Settings& s) {
            auto& values = s.command_line_options["wallet"];
            values.clear();
            for (const std::string& n : names) values.emplace_back(n);
        });
    }
    /** A wallet file made by name and closed again. */
    void MakeWalletFile(const std::string& name)
    {
        // The name is put into the JSON unescaped, so it must hold no quote or backslash. A failed
        // assertion returns from this helper and not from the test that called it.
        ASSERT_EQ(Call("createwallet", "[\"" + name + "\", true, true]").code, 0);
        UnloadAll();
    }
    std::vector<std::string> Loaded()
    {
        std::vector<std::string> names;
        for (const auto& w : GetWallets()) names.push_back(w->GetName());
        return names;
    }

    TempDir m_log_dir;
    LogCapture m_log{m_log_dir.path()};
    util::Settings m_saved;
    std::vector<std::string> m_errors, m_warnings;
    boost::signals2::connection m_box;
};

TEST_F(WalletStartup, WalletDirIsCheckedAndMadeCanonical)
{
    // Relative paths are taken against the working directory: one of the test's own.
    TempDir cwd;
    const auto old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(cwd.path());
    // Both directories exist, so the relative cases fail for being relative and not for being
    // absent.
    std::filesystem::create_directories(cwd.path() / "wallets");
    std::filesystem::create_directories(cwd.path() / "w");
    std::ofstream(cwd.path() / "file") << "x";
    const std::string abs = cwd.path().string();
    struct Case {
        std::string value;
        std::string error;
    };
    // The value "missing" is both relative and absent and must be reported as absent, so existence
    // is checked first. The last value resolves step by step: w/.. drops out, the final ./ too,
    // and abs/wallets is left.
    const std::vector<Case> cases{
        {abs + "/file", "Specified -walletdir \"" + abs + "/file\" is not a directory"},
        {abs + "/missing", "Specified -walletdir \"" + abs + "/missing\" does not exist"},
        {"missing", "Specified -walletdir \"missing\" does not exist"},
        {"wallets", "Specified -walletdir \"wallets\" is a relative path"},
        {"./w", "Specified -walletdir \"./w\" is a relative path"},
        {".", "Specified -walletdir \".\" is a relative path"},
        {abs + "/w/../wallets/./", ""},
    };
    for (const Case& c : cases) {
        m_errors.clear();
        ScopedArg dir("-walletdir", c.value);
        EXPECT_EQ(VerifyWallets(*m_chain), c.error.empty()) << c.value;
        if (c.error.empty()) {
            EXPECT_TRUE(m_errors.empty());
            // The newline fixes the end of the path: a trailing slash or dot left on it would not
            // match.
            EXPECT_TRUE(m_log.Has("Using wallet directory " + abs + "/wallets\n")) << m_log.Text();
            EXPECT_EQ(gArgs.GetArg("-walletdir", ""), abs + "/wallets");
        } else {
            ASSERT_EQ(m_errors.size(), 1U) << c.value;
            EXPECT_EQ(m_errors[0], c.error);
        }
    }
    std::filesystem::current_path(old_cwd);
}

TEST_F(WalletStartup, TheUnnamedWalletLoadsWithoutRewritingSettings)
{
    MakeWalletFile("");
    fs::path settings;
    ASSERT_TRUE(gArgs.GetSettingsPath(&settings));
    const bool had_file = fs::exists(settings);
    const std::string before = had_file ? ReadFileToString(settings.string()) : "";
    ASSERT_TRUE(VerifyWallets(*m_chain));
    // The test passes no -wallet itself, and after verification the list holds one value, the
    // empty name, which is what LoadWallets then loads.
    EXPECT_EQ(gArgs.GetArgs("-wallet"), std::vector<std::string>{""});
    ASSERT_TRUE(LoadWallets(*m_chain));
    EXPECT_EQ(Loaded(), std::vector<std::string>{""});
    EXPECT_EQ(fs::exists(settings), had_file);
    if (had_file) { EXPECT_EQ(ReadFileToString(settings.string()), before); }
}

// Duplicates are told by the path they resolve to. Of the four values the first w1 is taken,
// missing is skipped, and the absolute path and the last w1 both lead to the file already taken.
// That gives three warnings in the order of the values, the duplicates quoted as given, and no
// error, so start-up goes on.
TEST_F(WalletStartup, DuplicatesOnceMissingOnesSkipped)
{
    MakeWalletFile("w1");
    Wallets({"w1", "missing", (WalletDir() / "w1").string(), "w1"});
    ASSERT_TRUE(VerifyWallets(*m_chain));
    EXPECT_TRUE(m_errors.empty());
    const std::vector<std::string> expected{
        "Skipping -wallet path that doesn't exist. Failed to load database path '" + (WalletDir() / "missing").string() +
            "'. Path does not exist.",
        "Ignoring duplicate -wallet " + (WalletDir() / "w1").string() + ".",
        "Ignoring duplicate -wallet w1.",
    };
    EXPECT_EQ(m_warnings, expected);
    ASSERT_TRUE(LoadWallets(*m_chain));
    EXPECT_EQ(Loaded(), std::vector<std::string>{"w1"}) << "a duplicate is ignored when loading too";
}

TEST_F(WalletStartup, StartUpNamesWithANulAreRefused)
{
    // The length is given because a string made from the bare literal would end at the NUL and be
    // the plain name a.
    Wallets({std::string("a\0b", 3)});
    EXPECT_FALSE(VerifyWallets(*m_chain));
    ASSERT_EQ(m_errors.size(), 1U);
}

// LoadWallets is called without VerifyWallets, so that the bad record is met while loading. It
// goes through the names in order and stops at the first failure: w1 stays loaded, bad is
// reported, and w3 is not reached.
TEST_F(WalletStartup, ACorruptWalletStopsStartUpAfterTheOnesBefore)
{
    MakeWalletFile("w1");
    MakeWalletFile("bad");
    MakeWalletFile("w3");
    // A key record whose public key does not parse.
    int status = -1;
    RunCommand("sqlite3 '" + (WalletDir() / "bad" / "wallet.dat").string() +
                   "' \"INSERT INTO main VALUES(x'036B657921' || zeroblob(33), x'00')\"",
               &status);
    ASSERT_EQ(status, 0);
    Wallets({"w1", "bad", "w3"});
    EXPECT_FALSE(LoadWallets(*m_chain));
    ASSERT_EQ(m_errors.size(), 1U);
    EXPECT_TRUE(m_errors[0].ends_with("\nTo start without the wallet \"bad\": start with -nowallet (no wallet is loaded "
                                      "at start-up; loadwallet loads one later), or without its option -wallet=bad."))
        << m_errors[0];
    EXPECT_EQ(Loaded(), std::vector<std::string>{"w1"});
}

// Each case spoils a wallet file and names it to start-up in a different way, since the advice
// depends on where the name came from: the settings list, an option, or neither for the unnamed
// wallet.
TEST_F(WalletStartup, AStartUpWalletThatFailsVerificationSaysHowToStartWithoutIt)
{
    fs::path settings;
    ASSERT_TRUE(gArgs.GetSettingsPath(&settings));
    const std::string nowallet = "start with -nowallet (no wallet is loaded at start-up; loadwallet loads one later)";
    const struct {
        std::string name;
        bool listed; // on the start-up list of settings.json, else given as -wallet (but the unnamed one)
        std::string advice;
    } cases[] = {
        {"friend-restored", true, "To start without the wallet \"friend-restored\": " + nowallet +
             ", or take it off the list of wallets loaded at start-up (the \"wallet\" entry of " + settings.string() + ")."},
        {"given", false, "To start without the wallet \"given\": " + nowallet + ", or without its option -wallet=given."},
        {"", false, "To start without the unnamed wallet: " + nowallet + "."},
    };
    for (const auto& c : cases) {
        MakeWalletFile(c.name);
        int status = -1;
        RunCommand("sqlite3 '" + (WalletDir() / c.name / "wallet.dat").string() + "' 'PRAGMA user_version = 1'", &status);
        ASSERT_EQ(status, 0);
        gArgs.LockSettings([&](util::Settings& s) {
            s.command_line_options.erase("wallet");
            s.rw_settings.erase("wallet");
            if (c.name.empty()) return; // it loads by itself
            if (c.listed) {
                UniValue names(UniValue::VARR);
                names.push_back(c.name);
                s.rw_settings["wallet"] = names;
            } else {
                s.command_line_options["wallet"] = {UniValue(c.name)};
            }
        });
        m_errors.clear();
        EXPECT_FALSE(VerifyWallets(*m_chain)) << c.name;
        ASSERT_EQ(m_errors.size(), 1U) << c.name;
        // Searching backwards from position 0 finds the text only at the very start. With the
        // check of the ending below, just the middle of the message is left open.
        EXPECT_EQ(m_errors[0].rfind("SQLiteDatabase: Unknown sqlite wallet schema version 1.", 0), 0U) << m_errors[0];
        EXPECT_TRUE(m_errors[0].ends_with("supported\n" + c.advice)) << m_errors[0];
        fs::remove(WalletDir() / c.name / "wallet.dat");
    }
}

TEST_F(WalletStartup, UnloadingGoesLastLoadedFirst)
{
    for (const char* name : {"u1", "u2", "u3"}) MakeWalletFile(name);
    Wallets({"u1", "u2", "u3"});
    ASSERT_TRUE(LoadWallets(*m_chain));
    // MakeWalletFile has already unloaded each of these wallets once, so the search must begin at
    // what UnloadWallets logs.
    const size_t before = m_log.Text().size();
    UnloadWallets();
    EXPECT_TRUE(GetWallets().empty());
    const std::string log = m_log.Text().substr(before);
    const size_t p3 = log.find("[u3] Releasing wallet"), p2 = log.find("[u2] Releasing wallet"),
                 p1 = log.find("[u1] Releasing wallet");
    // Checking p1 is enough: npos is the largest size_t, so if the line of u2 or u3 were missing,
    // one of the comparisons below would fail.
    ASSERT_NE(p1, std::string::npos);
    EXPECT_LT(p3, p2);
    EXPECT_LT(p2, p1);
}

TEST_F(WalletStartup, FlushAndStopLeaveTheWalletsListed)
{
    MakeWalletFile("f1");
    Wallets({"f1"});
    ASSERT_TRUE(LoadWallets(*m_chain));
    FlushWallets();
    StopWallets();
    EXPECT_EQ(Loaded(), std::vector<std::string>{"f1"});
}

class WalletClient : public WalletRpcTest
{
protected:
    std::unique_ptr<interfaces::WalletClient> MakeClient()
    {
        return interfaces::MakeWalletClient(*m_chain, gArgs);
    }
};

TEST_F(WalletClient, CommandsAreReachableWhileTheClientLives)
{
    // Warm-up is state of the whole process, which an earlier test may have ended already. While
    // it lasts, a request would get the warm-up error instead of the codes expected below.
    if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();
    auto client = MakeClient();
    client->registerRpcs();
    for (const CRPCCommand& c : GetWalletRPCCommands()) {
        const auto names = tableRPC.listCommands();
        EXPECT_NE(std::find(names.begin(), names.end(), c.name), names.end()) << c.name;
    }
    // The wrapper puts the client's context in, whatever the request carried.
    node::NodeContext node_context;
    JSONRPCRequest request;
    request.method = "loadwallet";
    request.params = UniValue(UniValue::VARR);
    request.params.push_back("nowhere");
    request.context = &node_context;
    try {
        tableRPC.execute(request);
        ADD_FAILURE() << "loaded a wallet that does not exist";
    } catch (const UniValue& error) {
        // The code shows that the command itself ran and looked for the wallet, although the
        // request carried a node context.
        EXPECT_EQ(find_value(error, "code").get_int(), RPC_WALLET_NOT_FOUND) << error.write();
    }
    client.reset();
    request.method = "listwallets";
    request.params = UniValue(UniValue::VARR);
    try {
        tableRPC.execute(request);
        ADD_FAILURE() << "a wallet command outlived the client";
    } catch (const UniValue& error) {
        EXPECT_EQ(find_value(error, "code").get_int(), RPC_METHOD_NOT_FOUND);
    }
}

TEST_F(WalletClient, CreateLoadAndListByName)
{
    auto client = MakeClient();
    EXPECT_EQ(client->getWalletDir(), WalletDir().string());
    EXPECT_TRUE(client->listWalletDir().empty());
    EXPECT_TRUE(client->getWallets().empty());
    EXPECT_EQ(interfaces::MakeWallet(nullptr), nullptr);

    std::vector<std::string> heard;
    // The callback has to run before createWallet returns, as the check of heard right after that
    // call requires. It writes to a local, so the handler is kept in a variable and released while
    // that local still exists.
    auto handler = client->handleLoadWallet(
        [&](std::unique_ptr<interfaces::Wallet> w) { heard.push_back(w->getWalletName()); });
    bilingual_str error;
    std::vector<bilingual_str> warnings;
    auto created = client->createWallet("c1", "", WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET, error, warnings);
    ASSERT_TRUE(created) << error.original;
    EXPECT_EQ(created->getWalletName(), "c1");
    EXPECT_EQ(heard, std::vector<std::string>{"c1"});
    EXPECT_EQ(client->listWalletDir(), std::vector<std::string>{"c1"});
    ASSERT_EQ(client->getWallets().size(), 1U);
    EXPECT_EQ(gArgs.GetArgs("-wallet"), std::vector<std::string>{"c1"}) << "joins the start-up list";

    EXPECT_FALSE(client->createWallet("c1", "", WALLET_FLAG_DESCRIPTORS, error, warnings));
    EXPECT_NE(error.original.find("Database already exists."), std::string::npos) << error.original;
    EXPECT_FALSE(client->loadWallet("none", error, warnings));
    EXPECT_NE(error.original.find("Path does not exist."), std::string::npos) << error.original;
    // The third name lies inside the wallet directory and is still refused for being absolute,
    // whereas -wallet takes such a path at start-up.
    for (const std::string& bad : {std::string("../out"), std::string("/abs"), WalletDir().string() + "/y"}) {
        EXPECT_FALSE(client->createWallet(bad, "", WALLET_FLAG_DESCRIPTORS, error, warnings)) << bad;
        EXPECT_EQ(error.original, RunTimeWalletNameError(bad));
        EXPECT_FALSE(client->loadWallet(bad, error, warnings)) << bad;
        EXPECT_EQ(error.original, RunTimeWalletNameError(bad));
    }
    // The test gives up its own wallet handle and callback before the client, so that neither
    // refers to a wallet being unloaded.
    created.reset();
    handler.reset();
    client.reset(); // unloads
    EXPECT_TRUE(GetWallets().empty());
}

} // namespace
} // namespace test
