/*
 * Drives the RPC server's credential and whitelist code through its options, from loading to the
 * answers it gives on users and methods. A test sets options with scoped arguments, calls
 * InitRPCAuthentication to turn them into loaded entries, and then queries those entries. What is
 * loaded belongs to the process and not to an object, so a test that loads it holds a ScopedAuth.
 * Options have to be set before the load, and a second load in the same test needs a reset first.
 * Expected HMACs come from Python, which keeps them independent of the C++ code being checked.
 */
#include <rpc/auth.h>

#include <node/ui_interface.h>
#include <rpc/cookie.h>
#include <util/strencodings.h>
#include <util/translation.h>

#include <test/lib/python_oracle.h>
#include <test/lib/scoped_arg.h>
#include <test/rpc/rpc_test_util.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

/** The credentials and whitelists of the given options, loaded afresh. */
class ScopedAuth
{
public:
    // Resetting at both ends keeps entries loaded by an earlier test out of this one, and this
    // one's out of the next.
    ScopedAuth() { ResetRPCAuthentication(); }
    ~ScopedAuth() { ResetRPCAuthentication(); }
};

// The pair is encoded as given, so a test can pass one without a colon, such as "p", or one with
// several.
std::string Basic(const std::string& pair) { return "Basic " + EncodeBase64(pair); }

/** An -rpcauth entry for user and password, its HMAC made by Python's hmac module. */
std::vector<std::string> PythonRpcAuth(const std::vector<std::pair<std::string, std::string>>& salt_password)
{
    // Salt and password travel as one tab-separated line, so neither may hold a tab or a line
    // break. Python prints one digest per input line, in order, which lets callers match hashes[i]
    // to the i-th pair. The salt's text itself is the HMAC key; it is not decoded from hex.
    std::vector<std::string> lines;
    for (const auto& [salt, password] : salt_password) lines.push_back(salt + "\t" + password);
    return test::RunPython("import hashlib, hmac, sys\n"
                           "for line in sys.stdin:\n"
                           "    salt, pw = line.rstrip('\\n').split('\\t')\n"
                           "    print(hmac.new(salt.encode(), pw.encode(), hashlib.sha256).hexdigest())\n",
                           lines);
}

TEST(RpcAuth, TimingSafeEqual)
{
    struct Case {
        std::string a, b;
        bool equal;
    };
    // Pairs of unequal length appear in both orders, so a loop bounded by just one argument's
    // length would be caught. The last row passes its length explicitly, because a plain literal
    // would end at the zero byte and leave only "a".
    for (const Case& c : std::vector<Case>{
             {"", "", true},
             {"", "a", false},
             {"a", "", false},
             {"abc", "abc", true},
             {"abc", "abd", false},
             {"abc", "abcabc", false}, // b repeats a: only the lengths differ
             {"abcabc", "abc", false},
             {std::string("a\0b", 3), std::string("a\0b", 3), true},
         }) {
        EXPECT_EQ(TimingSafeEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
}

TEST(RpcAuth, CredentialsTable)
{
    const std::vector<std::string> hashes =
        PythonRpcAuth({{"c0ffee", "pw:with:colon"}, {"5a17", "second"}, {"abc", "c"}, {"e5a1", "e"}});
    ASSERT_EQ(hashes.size(), 4U);
    // The same digest as erin's valid one with its letters in upper case, so a refusal shows that
    // the hash is compared as text. The cast to unsigned char is needed because toupper is
    // undefined for negative char values.
    std::string upper_hash = hashes[3];
    for (char& ch : upper_hash) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

    test::ScopedDataDir datadir;
    // With the directory in place, the missing cookie file at the end means that none was written,
    // not that there was nowhere to write it.
    std::filesystem::create_directories(datadir.NetDir());
    ScopedAuth auth;
    test::ScopedArg password("-rpcpassword", "p");
    test::ScopedArgs rpcauth("-rpcauth", {"bob:c0ffee$" + hashes[0], "bob:5a17$" + hashes[1], "carol:abc:" + hashes[2],
                                          "erin:e5a1$" + upper_hash});
    ASSERT_TRUE(InitRPCAuthentication());

    struct Case {
        std::string header;
        bool ok;
        std::string user; // the user name the check reports
    };
    const std::string plain = EncodeBase64(":p");
    for (const Case& c : std::vector<Case>{
             {Basic(":p"), true, ""},
             {"basic " + plain, false, "unset"},
             {"BASIC " + plain, false, "unset"},
             {"Basic  \t" + plain + " \r\n", true, ""}, // surplus blanks are stripped
             {"Basic", false, "unset"},
             {"", false, "unset"},
             {"Basic" + plain, false, "unset"},
             {Basic(":q"), false, ""},
             {Basic("p"), false, "unset"},
             {Basic("bob:pw:with:colon"), true, "bob"}, // the split is at the first colon
             {Basic("bob:second"), true, "bob"},        // a later entry of the same user
             {Basic("bob:wrong"), false, "bob"},
             {Basic("carol:c"), true, "carol"},         // the entry written with colons
             {Basic("dave:c"), false, "dave"},
             {Basic("erin:e"), false, "erin"},          // upper-case digits never match
             {Basic("__cookie__:x"), false, "__cookie__"},
             {"Basic !!!", false, "unset"},
         }) {
        // This marker survives when no name can be read from the header: wrong scheme, undecodable
        // text or no colon. Once the pair splits, the name is reported even if the password is
        // refused, so "bob:wrong" gives false and "bob".
        std::string user = "unset";
        EXPECT_EQ(CheckRPCCredentials(c.header, user), c.ok) << c.header;
        EXPECT_EQ(user, c.user) << c.header;
    }
    EXPECT_FALSE(std::filesystem::exists(GetAuthCookieFile().string())) << "no cookie with -rpcpassword";
}

TEST(RpcAuth, PairWithColonAndTheRfc7617Example)
{
    ScopedAuth auth;
    test::ScopedArg user("-rpcuser", "Aladdin");
    test::ScopedArg password("-rpcpassword", "open sesame");
    ASSERT_TRUE(InitRPCAuthentication());
    std::string name;
    // The header is a literal so that this check does not depend on Basic() and its encoder.
    EXPECT_TRUE(CheckRPCCredentials("Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", name)); // RFC 7617, section 2
    EXPECT_EQ(name, "Aladdin");

    // Only the password changes for the second load; -rpcuser stays set because its guard lives to
    // the end of the test.
    ResetRPCAuthentication();
    test::ScopedArg colon_password("-rpcpassword", "a:b");
    ASSERT_TRUE(InitRPCAuthentication());
    // Splitting at the first colon gives the user "Aladdin" and the password "a:b"; a split at the
    // last one would look for a user "Aladdin:a".
    EXPECT_TRUE(CheckRPCCredentials(Basic("Aladdin:a:b"), name));
    EXPECT_FALSE(CheckRPCCredentials(Basic("Aladdin:a"), name));
}

TEST(RpcAuth, CookieAndInvalidEntries)
{
    test::ScopedDataDir datadir;
    std::filesystem::create_directories(datadir.NetDir());
    {
        ScopedAuth auth;
        test::LogInstanceCapture log;
        // No -rpcpassword is set here, so loading falls back to a random cookie and writes it to
        // the data directory.
        ASSERT_TRUE(InitRPCAuthentication());
        std::string cookie;
        ASSERT_TRUE(GetAuthCookie(&cookie));
        struct stat st {};
        ASSERT_EQ(stat(GetAuthCookieFile().c_str(), &st), 0);
        // The mask drops the file type bits from st_mode; what remains must be read and write for
        // the owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600U);
        std::string user;
        EXPECT_TRUE(CheckRPCCredentials(Basic(cookie), user));
        EXPECT_EQ(user, "__cookie__");
        EXPECT_FALSE(CheckRPCCredentials(Basic(cookie + "0"), user));
        EXPECT_FALSE(CheckRPCCredentials(Basic(":"), user));
        const std::string written = log.Written();
        EXPECT_NE(written.find("Using random cookie authentication.\n"), std::string::npos);
        // "__cookie__:" is 11 characters long, so substr(11) is the password alone. The user name
        // may appear in the log.
        EXPECT_EQ(written.find(cookie.substr(11)), std::string::npos) << "the cookie's password is never logged";
        DeleteAuthCookie();
    }
    // The three shapes are one field too many, no salt at all, and a salt without a hash. With
    // -rpcpassword set, no cookie is involved, so the failure comes from the entry.
    for (const std::string bad : {"alice:s$a$h", "alice", "alice:s"}) {
        ScopedAuth auth;
        test::ScopedArg password("-rpcpassword", "p");
        test::ScopedArg rpcauth("-rpcauth", bad);
        // A start-up error the user sees, not only a log line.
        std::vector<std::string> errors;
        // The connection is declared after errors and so is destroyed first; the lambda cannot be
        // called once the vector it refers to is gone.
        boost::signals2::scoped_connection connection = uiInterface.ThreadSafeMessageBox_connect(
            [&](const bilingual_str& message, const std::string&, unsigned int style) {
                if (style == CClientUIInterface::STYLE_ERROR) errors.push_back(message.original);
                return false;
            });
        EXPECT_FALSE(InitRPCAuthentication()) << bad;
        EXPECT_EQ(errors, std::vector<std::string>{"Invalid -rpcauth argument."}) << bad;
    }
    // Not set up at all: everyone is refused, even an empty pair.
    ScopedAuth none;
    std::string user;
    EXPECT_FALSE(CheckRPCCredentials(Basic(":"), user));
}

TEST(RpcAuth, KnownNamesAndTheCookieNoGuessFinds)
{
    // The names the server has credentials for take turns of their own; the
    // cookie's is judged outside the verdicts' budget only while it is the
    // cookie's alone.
    test::ScopedDataDir datadir;
    std::filesystem::create_directories(datadir.NetDir());
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, std::string>> args;
        std::vector<std::string> known;
        std::vector<std::string> unknown;
        // Empty when no name qualifies. An -rpcauth entry for "__cookie__" keeps that name known
        // but makes it share its credentials, so the expected value becomes "".
        std::string unguessable;
    } rows[] = {
        {"the cookie", {}, {"__cookie__"}, {"u", "", "__cookie"}, "__cookie__"},
        {"the cookie and -rpcauth", {{"-rpcauth", "alice:s$00"}}, {"__cookie__", "alice"}, {"u", "bob"}, "__cookie__"},
        {"-rpcauth naming the cookie's user", {{"-rpcauth", "__cookie__:s$00"}}, {"__cookie__"}, {"alice"}, ""},
        {"-rpcpassword", {{"-rpcuser", "u"}, {"-rpcpassword", "p"}}, {"u"}, {"__cookie__", "", "uu"}, ""},
        {"-rpcpassword named __cookie__", {{"-rpcuser", "__cookie__"}, {"-rpcpassword", "p"}}, {"__cookie__"}, {"u"}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScopedAuth auth;
        // The guards are held by pointer so the vector can grow without moving one, and they last
        // until the row is done.
        std::vector<std::unique_ptr<test::ScopedArg>> args;
        for (const auto& [name, value] : row.args) args.push_back(std::make_unique<test::ScopedArg>(name, value));
        ASSERT_TRUE(InitRPCAuthentication());
        for (const std::string& user : row.known) EXPECT_TRUE(RPCUserKnown(user)) << user;
        for (const std::string& user : row.unknown) EXPECT_FALSE(RPCUserKnown(user)) << user;
        EXPECT_EQ(RPCUnguessableUser(), row.unguessable);
        // The rows share one data directory, so a cookie file is removed before the next row
        // loads.
        DeleteAuthCookie();
    }
}

TEST(RpcAuth, WhitelistIntersections)
{
    struct Case {
        std::vector<std::string> whitelist;
        std::string whitelist_default; // "" leaves the option unset
        std::string user;
        std::vector<std::string> allowed;
        std::vector<std::string> refused;
    };
    // Several entries for one user intersect: {getblockcount, getbestblockhash} with
    // {getbestblockhash} leaves the latter. A bare "alice" beside a list does not narrow it, yet a
    // bare "bob" alone allows nothing. With a whitelist present and the default unset, unlisted
    // users are refused; default "0" admits them but still binds listed ones.
    const std::vector<Case> cases{
        {{"alice:getblockcount,getbestblockhash"}, "", "alice", {"getblockcount", "getbestblockhash"}, {"help", "GetBlockCount"}},
        {{"alice:getblockcount,getbestblockhash"}, "", "__cookie__", {}, {"getblockcount", "help"}},
        {{"alice:getblockcount,getbestblockhash", "alice:getbestblockhash"}, "", "alice", {"getbestblockhash"}, {"getblockcount"}},
        {{"alice:getblockcount,getbestblockhash", "alice"}, "", "alice", {"getblockcount", "getbestblockhash"}, {"help"}},
        {{"alice:a", "alice:b"}, "", "alice", {}, {"a", "b"}},
        {{"bob"}, "", "bob", {}, {"help", ""}},
        {{"alice:a, b"}, "", "alice", {"a", "b", ""}, {" b"}},  // ", " also yields the empty name
        {{"alice:help"}, "0", "carol", {"help", "stop"}, {}},
        {{"alice:help"}, "0", "alice", {"help"}, {"stop"}},
        {{}, "1", "carol", {}, {"help"}},
        {{}, "", "carol", {"help", "stop"}, {}},
    };
    for (const Case& c : cases) {
        ScopedAuth auth;
        test::ScopedArg password("-rpcpassword", "p");
        test::ScopedArgs whitelist("-rpcwhitelist", c.whitelist);
        test::ScopedArg whitelist_default("-rpcwhitelistdefault", c.whitelist_default);
        ASSERT_TRUE(InitRPCAuthentication());
        const std::string label = c.user + " with " + std::to_string(c.whitelist.size()) + " entries, default '" +
                                  c.whitelist_default + "'";
        for (const std::string& m : c.allowed) EXPECT_TRUE(RPCMethodAllowed(c.user, m)) << label << ": " << m;
        // Allowed nothing: not even one method with a name.
        const bool named = std::any_of(c.allowed.begin(), c.allowed.end(), [](const std::string& m) { return !m.empty(); });
        // The allowed list is only a sample for unrestricted users, so a new row for such a user
        // must name at least one method, or this expectation turns round.
        EXPECT_EQ(RPCUserAllowedNothing(c.user), !named) << label;
        for (const std::string& m : c.refused) EXPECT_FALSE(RPCMethodAllowed(c.user, m)) << label << ": " << m;
    }
}

} // namespace
