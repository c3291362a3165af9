// The wallet command table and the routing every wallet command shares: which
// wallet a request path selects, the wallet context check, the unlock and legacy
// manager checks, the label reader, and help requests that never run a handler.

#include <test/wallet/wallet_rpc_setup.h>

#include <node/context.h>
#include <rpc/check.h>
#include <wallet/scriptpubkeyman/legacy.h>

#include <gtest/gtest.h>

#include <any>
#include <set>
#include <string>
#include <vector>

using namespace wallet;

namespace test {
namespace {

// Every wallet command in its place.
const std::vector<std::string> TABLE_ORDER{
    "fundrawtransaction", "abandontransaction", "abortrescan", "addmultisigaddress", "backupwallet", "bumpfee",
    "psbtbumpfee", "createwallet", "dumpprivkey", "dumpwallet", "encryptwallet", "getaddressesbylabel",
    "getaddressinfo", "getbalance", "getnewaddress", "getrawchangeaddress", "getreceivedbyaddress",
    "getreceivedbylabel", "gettransaction", "getunconfirmedbalance", "getbalances", "getwalletinfo", "importaddress",
    "importdescriptors", "importmulti", "importprivkey", "importprunedfunds", "importpubkey", "importwallet",
    "keypoolrefill", "listaddressgroupings", "listdescriptors", "listlabels", "listlockunspent",
    "listreceivedbyaddress", "listreceivedbylabel", "listsinceblock", "listtransactions", "listunspent",
    "listwalletdir", "listwallets", "loadwallet", "lockunspent", "removeprunedfunds", "rescanblockchain", "send",
    "sendmany", "sendtoaddress", "sethdseed", "setlabel", "settxfee", "setwalletflag", "signmessage",
    "signrawtransactionwithwallet", "unloadwallet", "upgradewallet", "walletcreatefundedpsbt",
    "walletdisplayaddress", "walletlock", "walletpassphrase", "walletpassphrasechange", "walletprocesspsbt"};

// Three checks together tie the table to the list: each row's place must exceed the place of the
// row before, no name may repeat, and the counts must match. A new command therefore has to be
// added to TABLE_ORDER at its exact place and to the count of 62.
TEST(WalletCommandTable, RowsFollowTheTableOrderWithTheirCategories)
{
    ASSERT_EQ(TABLE_ORDER.size(), 62U);
    size_t last = 0;
    // The first row is fundrawtransaction at place 0, and 0 > 0 would fail the strict comparison,
    // so the flag exempts that one row.
    bool first = true;
    std::set<std::string> names;
    for (const CRPCCommand& c : GetWalletRPCCommands()) {
        const auto it = std::find(TABLE_ORDER.begin(), TABLE_ORDER.end(), c.name);
        // This has to stop the test: for an unknown name the place would be 62, the end of the
        // list, and the rows after it would then fail the order check for no reason of their own.
        ASSERT_NE(it, TABLE_ORDER.end()) << c.name << " is no wallet command";
        const size_t place = it - TABLE_ORDER.begin();
        if (!first) {
            // Being strict, this refuses a repeated row as well as a misplaced one. With
            // getnewaddress (place 14) ahead of getbalance (place 13), the getbalance row fails
            // because 13 is not above 14.
            EXPECT_GT(place, last) << c.name << " stands before a command that precedes it";
        }
        first = false;
        last = place;
        EXPECT_TRUE(names.insert(c.name).second) << c.name;
        EXPECT_EQ(c.category, c.name == "fundrawtransaction" ? "rawtransactions" : "wallet") << c.name;
    }
    // All of them, each once.
    EXPECT_EQ(names.size(), TABLE_ORDER.size());
    // The set counts distinct names and this counts rows, so a row listed twice cannot make up for
    // one that is absent.
    EXPECT_EQ(GetWalletRPCCommands().size(), TABLE_ORDER.size());
    // One table for the process: the same records at the same addresses.
    EXPECT_EQ(GetWalletRPCCommands().data(), GetWalletRPCCommands().data());
}

// Adds cheap wallets and a text form of the selection, so that a chosen wallet and a refusal can
// stand side by side in one table of expected strings.
class WalletRpcRouting : public WalletRpcTest
{
protected:
    std::shared_ptr<CWallet> Blank(const std::string& name)
    {
        // The blank flag makes AddTestWallet skip the key manager setup. Routing looks only at
        // names, so no keys need to be generated.
        return AddTestWallet(name, WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET);
    }
    /** The selected wallet's name, or the error code. */
    static std::string Select(const std::string& uri)
    {
        JSONRPCRequest request;
        request.uri = uri;
        try {
            // The returned pointer is a temporary that dies with this statement. Select thus
            // leaves no holder behind that could get in the way of the UnloadAll that follows it.
            return "wallet '" + GetWalletForJSONRPCRequest(request)->GetName() + "'";
        } catch (const UniValue& error) {
            return std::to_string(find_value(error, "code").get_int()) + " " + find_value(error, "message").get_str();
        }
    }
};

// The constants have the shape Select builds from an error object: the code, one space, then the
// message. A changed code or a changed wording both show up as a plain string difference.
const std::string NOT_LOADED = "-18 Requested wallet does not exist or is not loaded";
const std::string NONE_LOADED = "-18 No wallet is loaded. Load a wallet using loadwallet or create a new one with "
                                "createwallet. (Note: A default wallet is no longer automatically created)";
const std::string NOT_SPECIFIED =
    "-19 Wallet file not specified (must request wallet RPC through /wallet/<filename> uri-path).";

// A path beginning with "/wallet/" selects by the name after it and nothing else. Any other path
// takes the sole loaded wallet, answers -18 when there is none and -19 when there are several.
// "/Wallet/x" and "/walletx" count as other paths, since the prefix is case-sensitive and needs
// its closing slash.
TEST_F(WalletRpcRouting, RequestPathsSelectTheirWallet)
{
    struct Case {
        std::vector<std::string> loaded;
        std::string uri;
        std::string expected;
    };
    // Percent escapes are decoded but a plus sign stays a plus, which is why "a+b" and "a b" are
    // loaded together. Slashes in the name are kept, so "sub/w1" is not mistaken for "w1". The
    // last path needs its explicit length of 11 (8 for the prefix, 3 for the name), or the literal
    // would end at the NUL.
    const std::vector<Case> cases{
        {{}, "/", NONE_LOADED},
        {{}, "/Wallet/x", NONE_LOADED},
        {{}, "/walletx", NONE_LOADED},
        {{}, "/wallet/", NOT_LOADED},
        {{}, "/wallet/x", NOT_LOADED},
        {{"x"}, "/", "wallet 'x'"},
        {{"x"}, "/Wallet/x", "wallet 'x'"},
        {{"x"}, "/walletx", "wallet 'x'"},
        {{"x"}, "/wallet/x", "wallet 'x'"},
        {{"x"}, "/wallet/", NOT_LOADED}, // names the unnamed wallet, never falls back
        {{"x"}, "/wallet/X", NOT_LOADED},
        {{"x", "y"}, "/", NOT_SPECIFIED},
        {{"x", "y"}, "/walletx", NOT_SPECIFIED},
        {{"x", "y"}, "/wallet/y", "wallet 'y'"},
        {{"", "x"}, "/wallet/", "wallet ''"},
        {{"my wallet"}, "/wallet/my%20wallet", "wallet 'my wallet'"},
        {{"a+b", "a b"}, "/wallet/a+b", "wallet 'a+b'"},
        {{"sub/w1", "w1"}, "/wallet/sub/w1", "wallet 'sub/w1'"},
        {{"sub/w1"}, "/wallet/sub%2Fw1", "wallet 'sub/w1'"},
        // A decoded NUL names no wallet, not the one before it.
        {{"a"}, "/wallet/a%00b", NOT_LOADED},
        {{"a"}, "/wallet/a%00", NOT_LOADED},
        {{"a", "b"}, "/wallet/a%00b", NOT_LOADED},
        {{"a"}, std::string("/wallet/a\0b", 11), NOT_LOADED},
    };
    for (const Case& c : cases) {
        std::vector<std::shared_ptr<CWallet>> held;
        for (const std::string& name : c.loaded) held.push_back(Blank(name));
        EXPECT_EQ(Select(c.uri), c.expected) << "path " << c.uri << " with " << c.loaded.size() << " loaded";
        // UnloadAll requires that nobody else holds the wallets, so the local references go first.
        held.clear();
        UnloadAll();
    }
}

TEST_F(WalletRpcRouting, NameFromThePathIsDecodedWhole)
{
    struct Case {
        std::string uri;
        bool named;
        std::string name;
    };
    const std::vector<Case> cases{
        {"/", false, ""},
        {"/wallet", false, ""},
        {"/wallet/", true, ""},
        {"/wallet/%7e%41", true, "~A"},
        {"/wallet/a%00b", true, std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        JSONRPCRequest request;
        request.uri = c.uri;
        // The marker value shows that the output is written only when the path names a wallet.
        // "/wallet/" does name one, the empty name, and must overwrite the marker, while "/wallet"
        // must leave it alone.
        std::string name = "untouched";
        EXPECT_EQ(GetWalletNameFromJSONRPCRequest(request, name), c.named) << c.uri;
        EXPECT_EQ(name, c.named ? c.name : "untouched") << c.uri;
    }
}

TEST_F(WalletRpcRouting, SelectionKeepsAWalletUnloadedMeanwhile)
{
    Blank("x");
    JSONRPCRequest request;
    request.uri = "/wallet/x";
    std::shared_ptr<CWallet> selected = GetWalletForJSONRPCRequest(request);
    // Removal takes the wallet off the registry but does not destroy it, because the selected
    // pointer shares ownership. That is what lets a command finish on a wallet unloaded while it
    // runs.
    EXPECT_TRUE(RemoveWallet(selected, std::nullopt));
    EXPECT_EQ(selected->GetName(), "x") << "the running request keeps its wallet";
    EXPECT_EQ(Select("/wallet/x"), NOT_LOADED) << "the next request no longer finds it";
}

TEST_F(WalletRpcRouting, SelectionOnlyInExecuteMode)
{
    Blank("x");
    JSONRPCRequest request;
    request.mode = JSONRPCRequest::RENDER_HELP;
    try {
        GetWalletForJSONRPCRequest(request);
        ADD_FAILURE() << "no internal check";
    } catch (const NonFatalCheckError& e) {
        // The check's message quotes the failed condition as source text, so renaming the field or
        // the enumerator changes this string.
        EXPECT_NE(std::string(e.what()).find("Internal bug detected: 'request.mode == JSONRPCRequest::RUN_COMMAND'"),
                  std::string::npos)
            << e.what();
        // The path fragment shows that the selection's own check fired and not one deeper in. It
        // has no file extension, so the check may sit in the header or the source.
        EXPECT_NE(std::string(e.what()).find("wallet/rpcwallet"), std::string::npos) << e.what();
    }
}

TEST_F(WalletRpcRouting, WalletContextMustBeTheWalletClients)
{
    node::NodeContext node_context;
    WalletContext* null_context = nullptr;
    // In order: an empty any, a pointer to another context type, a null pointer of the right type,
    // and a value that is no pointer. The third passes a type test alone, so the pointer itself
    // must be tested too.
    const std::vector<std::any> refused{std::any{}, std::any{&node_context}, std::any{null_context}, std::any{42}};
    for (const std::any& context : refused) {
        try {
            EnsureWalletContext(context);
            ADD_FAILURE() << "accepted";
        } catch (const UniValue& error) {
            EXPECT_EQ(find_value(error, "code").get_int(), RPC_INTERNAL_ERROR);
            EXPECT_EQ(find_value(error, "message").get_str(), "Wallet context not found");
        }
    }
    // Comparing addresses proves that the caller gets the very context stored in the request and
    // not a copy.
    EXPECT_EQ(&EnsureWalletContext(std::any{&m_context}), &m_context);
}

TEST_F(WalletRpcRouting, LabelsAreAnyStringButTheAsterisk)
{
    struct Case {
        std::string json;
        int code;
        std::string text; // the label, or the error's text
    };
    const std::vector<Case> cases{
        {"\"\"", 0, ""},
        {"\"savings\"", 0, "savings"},
        {"\" * \"", 0, " * "},
        {"\"**\"", 0, "**"},
        {"\"*\"", RPC_WALLET_INVALID_LABEL_NAME, "Invalid label name"},
        {"5", -1, "JSON value is not a string as expected"},
        {"null", -1, "JSON value is not a string as expected"},
    };
    // A case can end in three ways: a returned label (code 0), an error object with its own code,
    // or a standard exception from the JSON type check, written as -1. The code comparison in each
    // branch catches a case that ends in the wrong one. Only the exact text "*" is refused; " * "
    // comes back with its spaces.
    for (const Case& c : cases) {
        UniValue value;
        ASSERT_TRUE(value.read(c.json)) << c.json;
        try {
            EXPECT_EQ(LabelFromValue(value), c.text) << c.json;
            EXPECT_EQ(c.code, 0) << c.json;
        } catch (const UniValue& error) {
            EXPECT_EQ(find_value(error, "code").get_int(), c.code) << c.json;
            EXPECT_EQ(find_value(error, "message").get_str(), c.text) << c.json;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(c.code, -1) << c.json;
            EXPECT_EQ(e.what(), c.text) << c.json;
        }
    }
}

TEST_F(WalletRpcRouting, UnlockAndLegacyManagerChecks)
{
    const auto w = Blank("d");
    EXPECT_NO_THROW(EnsureWalletIsUnlocked(*w)) << "an unencrypted wallet always passes";
    // The create flag must make no difference here: a descriptor wallet refuses with the same
    // error whether or not a manager may be made.
    for (const bool create : {false, true}) {
        try {
            EnsureLegacyScriptPubKeyMan(*w, create);
            ADD_FAILURE() << "a descriptor wallet has a legacy manager";
        } catch (const UniValue& error) {
            EXPECT_EQ(find_value(error, "code").get_int(), RPC_WALLET_ERROR);
            EXPECT_EQ(find_value(error, "message").get_str(), "This type of wallet does not support this command");
        }
    }
    const auto legacy = AddTestWallet("legacy", WALLET_FLAG_BLANK_WALLET);
    EXPECT_THROW(EnsureLegacyScriptPubKeyMan(*legacy, false), UniValue) << "none made without the create flag";
    LegacyScriptPubKeyMan& made = EnsureLegacyScriptPubKeyMan(*legacy, true);
    // The same address comes back without the create flag, so the manager made above was kept by
    // the wallet.
    EXPECT_EQ(&EnsureLegacyScriptPubKeyMan(*legacy, false), &made);
}

TEST_F(WalletRpcRouting, HelpRequestsNeverRunAHandler)
{
    Blank("x");
    for (const CRPCCommand& c : GetWalletRPCCommands()) {
        JSONRPCRequest request;
        request.method = c.name;
        request.mode = JSONRPCRequest::RENDER_HELP;
        request.params = UniValue(UniValue::VARR);
        // The argument and the path both name the loaded wallet, so a handler that did run would
        // have something real to act on.
        request.params.push_back("x");
        request.uri = "/wallet/x";
        request.context = &m_context;
        UniValue result;
        try {
            // The help text arrives as a std::runtime_error. An error object thrown by a handler
            // that ran is not caught here and fails the test as well.
            c.handler(request, result, true);
            ADD_FAILURE() << c.name << " answered a help request";
        } catch (const std::runtime_error& e) {
            // rfind with position 0 can match only at the start, so this tests that the text
            // begins with the command's name.
            EXPECT_EQ(std::string(e.what()).rfind(c.name, 0), 0U) << c.name << ": " << e.what();
        }
    }
    EXPECT_EQ(GetWallets().size(), 1U) << "unloadwallet's handler ran";
    // Argument names come from the model without running it either.
    for (const CRPCCommand& c : GetWalletRPCCommands()) {
        // This request carries no path, parameters or wallet context, so the names have to come
        // from the command's description alone.
        JSONRPCRequest request;
        request.mode = JSONRPCRequest::LIST_ARG_NAMES;
        UniValue result;
        EXPECT_TRUE(c.handler(request, result, true));
        EXPECT_TRUE(result.isArray()) << c.name;
    }
}

} // namespace
} // namespace test

namespace test {
namespace {

TEST_F(WalletRpcRouting, CommandsRunInProcessOnLoadedWallets)
{
    const auto keyed = AddTestWallet("keyed");
    EXPECT_FALSE(keyed->GetActiveScriptPubKeyMans().empty());
    Blank("other");
    EXPECT_EQ(CallOk("listwallets").write(), "[\"keyed\",\"other\"]");
    // Call uses the path "/" by default, and with two wallets loaded that path is ambiguous, so
    // the command is refused before any backup is written.
    const WalletRpcOutcome unnamed = Call("backupwallet", "[\"x.dat\"]");
    EXPECT_EQ(unnamed.code, RPC_WALLET_NOT_SPECIFIED) << unnamed.message;
    const WalletRpcOutcome arity = Call("listwallets", "[1]");
    EXPECT_EQ(arity.code, RPC_MISC_ERROR);
    EXPECT_EQ(arity.message.rfind("listwallets\n", 0), 0U) << "a wrong argument count answers the help text";
}

} // namespace
} // namespace test
