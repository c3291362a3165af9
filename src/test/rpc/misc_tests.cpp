/*
 * Runs the utility RPC commands through a command table and checks their replies, error codes and
 * messages with regtest selected. The fixture registers the commands anew for each test, turns
 * JSON text into a request and executes it; a second helper converts a thrown error object into a
 * code and message pair. Address texts, descriptor checksums and message signatures are compared
 * with Python scripts that read one case per input line and print one answer for it. The selected
 * network, the mock clock and the log categories outlive a test, so they have to be restored:
 * tear-down handles the first two, the logging test the third.
 */
#include <rpc/misc.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <extkey.h>
#include <key.h>
#include <key_io.h>
#include <logging.h>
#include <node/context.h>
#include <pubkey.h>
#include <rpc/server.h>
#include <scheduler.h>
#include <span.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <util/time.h>

#include <test/lib/secret_texts.h>
#include <test/lib_node/validation_fixture.h>
#include <test/rpc/rpc_test_util.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Reference encoders of the address formats and of the descriptor checksum, to
// check the node's texts against an independent model.
const std::string PY_MODELS = R"(
import hashlib, sys
CHARSET = "qpzry9x8gf2tvdw0s3jn54khce6mua7l"
def polymod(values):
    gen = [0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3]
    chk = 1
    for v in values:
        b = chk >> 25
        chk = (chk & 0x1ffffff) << 5 ^ v
        for i in range(5):
            chk ^= gen[i] if ((b >> i) & 1) else 0
    return chk
def convertbits(data, frm, to):
    acc = bits = 0; ret = []; maxv = (1 << to) - 1
    for v in data:
        acc = (acc << frm) | v; bits += frm
        while bits >= to:
            bits -= to; ret.append((acc >> bits) & maxv)
    if bits: ret.append((acc << (to - bits)) & maxv)
    return ret
def segwit(hrp, ver, prog, const):
    data = [ver] + convertbits(prog, 8, 5)
    values = [ord(x) >> 5 for x in hrp] + [0] + [ord(x) & 31 for x in hrp] + data
    pm = polymod(values + [0] * 6) ^ const
    return hrp + '1' + ''.join(CHARSET[d] for d in data + [(pm >> 5 * (5 - i)) & 31 for i in range(6)])
B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
def base58check(payload):
    payload += hashlib.sha256(hashlib.sha256(payload).digest()).digest()[:4]
    n = int.from_bytes(payload, 'big'); out = ''
    while n: n, r = divmod(n, 58); out = B58[r] + out
    return '1' * (len(payload) - len(payload.lstrip(b'\0'))) + out
INPUT = "0123456789()[],'/*abcdefgh@:$%{}IJKLMNOPQRSTUVWXYZ&+-.;<=>?!^_|~ijklmnopqrstuvwxyzABCDEFGH`#\"\\ "
def descsum(s):
    gen = [0xf5dee51989, 0xa9fdca3312, 0x1bab10e32d, 0x3706b1677a, 0x644d626ffd]
    sym = []; groups = []
    for c in s:
        v = INPUT.find(c); sym.append(v & 31); groups.append(v >> 5)
        if len(groups) == 3: sym.append(groups[0] * 9 + groups[1] * 3 + groups[2]); groups = []
    if len(groups) == 1: sym.append(groups[0])
    elif len(groups) == 2: sym.append(groups[0] * 3 + groups[1])
    chk = 1
    for v in sym + [0] * 8:
        top = chk >> 35; chk = (chk & 0x7ffffffff) << 5 ^ v
        for i in range(5): chk ^= gen[i] if ((top >> i) & 1) else 0
    chk ^= 1
    return ''.join(CHARSET[(chk >> (5 * (7 - i))) & 31] for i in range(8))
for line in sys.stdin:
    f = line.rstrip('\n').split(' ')
    if f[0] == 'b58': print(base58check(bytes.fromhex(f[1]) + bytes.fromhex(f[2])))
    elif f[0] == 'bech32': print(segwit(f[1], int(f[2]), bytes.fromhex(f[3]), 1))
    elif f[0] == 'bech32m': print(segwit(f[1], int(f[2]), bytes.fromhex(f[3]), 0x2bc830a3))
    elif f[0] == 'desc': print(descsum(line[5:].rstrip('\n')))
)";

// GoogleTest builds a new fixture object for each test, so registered commands and node context
// never carry over from one test to the next. The context starts without a scheduler; a test that
// needs one adds it.
class MiscRpcTest : public ::testing::Test
{
protected:
    // The signing context is shared with the chain-state suites of this binary.
    static void SetUpTestSuite() { test::InitValidationOnce(); }
    void SetUp() override
    {
        SelectParams(CBaseChainParams::REGTEST);
        // The table refuses to execute commands while the server is warming up, so this must
        // happen before the first call.
        test::EndWarmup();
        RegisterMiscRPCCommands(m_table);
    }
    // Runs after a failed test too. Some tests end with the main network selected or may stop
    // while the clock is mocked; mock time 0 returns to the real clock.
    void TearDown() override
    {
        SetMockTime(0);
        SelectParams(CBaseChainParams::REGTEST);
    }

    // Takes the parameters as JSON text and lets errors of the command propagate as exceptions.
    // With with_context false the request's context stays unset, which lets a test reach the path
    // of a command that finds no node.
    UniValue Call(const std::string& method, const std::string& params, bool with_context = true)
    {
        JSONRPCRequest req;
        req.method = method;
        req.params = test::Json(params);
        if (with_context) req.context = &m_node;
        return m_table.execute(req);
    }
    // Returns code 0 and an empty message when no error object was thrown. A command that wrongly
    // succeeds thus fails the comparison, since the tests expect nonzero codes.
    std::pair<int, std::string> Error(const std::string& method, const std::string& params, bool with_context = true)
    {
        const UniValue e = test::ThrownError([&] { Call(method, params, with_context); });
        if (!e.isObject()) return {0, ""};
        return {find_value(e, "code").get_int(), find_value(e, "message").get_str()};
    }
    // Adds the quotes without escaping anything, so the text must not contain a quote or a
    // backslash.
    static std::string Q(const std::string& s) { return "\"" + s + "\""; }

    CRPCTable m_table;
    node::NodeContext m_node;
};

TEST_F(MiscRpcTest, TableHoldsTheUtilityCommands)
{
    // Names beyond those a fresh table already holds.
    std::vector<std::string> names = m_table.listCommands();
    // A fresh table has built-in commands of its own. Subtracting them leaves what the
    // registration added, whatever the built-in set is.
    std::vector<std::string> base = CRPCTable{}.listCommands();
    // set_difference needs both inputs sorted. Its output is sorted as well, which is why the
    // expected names stand in alphabetical order.
    std::sort(names.begin(), names.end());
    std::sort(base.begin(), base.end());
    std::vector<std::string> added;
    std::set_difference(names.begin(), names.end(), base.begin(), base.end(), std::back_inserter(added));
    names = added;
    const std::vector<std::string> expected{"createmultisig", "deriveaddresses", "echo", "echoipc", "echojson",
                                            "getdescriptorinfo", "getmemoryinfo", "logging", "mockscheduler",
                                            "setmocktime", "signmessagewithprivkey", "validateaddress",
                                            "verifymessage"};
    EXPECT_EQ(names, expected);
    // Too many arguments are refused by the declaration.
    EXPECT_EQ(Error("getmemoryinfo", "[\"stats\", 1]").first, -1);
}

TEST_F(MiscRpcTest, GetMemoryInfoModes)
{
    // Leaving the mode out must mean the same as asking for stats.
    for (const std::string params : {"[]", "[\"stats\"]"}) {
        const UniValue locked = find_value(Call("getmemoryinfo", params), "locked");
        ASSERT_TRUE(locked.isObject());
        std::vector<std::string> keys = locked.getKeys();
        EXPECT_EQ(keys, (std::vector<std::string>{"used", "free", "total", "locked", "chunks_used", "chunks_free"}));
        // Used and free memory must account for the whole of the locked pool.
        EXPECT_EQ(locked["total"].get_int64(), locked["used"].get_int64() + locked["free"].get_int64());
    }
    // This mode name is known but refused in a build without the glibc feature, with another
    // message than an unknown name. Mode names are case-sensitive, so Stats counts as unknown.
    EXPECT_EQ(Error("getmemoryinfo", "[\"mallocinfo\"]"),
              std::make_pair(-8, std::string("mallocinfo is only available when compiled with glibc 2.10+")));
    EXPECT_EQ(Error("getmemoryinfo", "[\"Stats\"]"), std::make_pair(-8, std::string("unknown mode Stats")));
    EXPECT_EQ(Error("getmemoryinfo", "[5]").first, -1);
}

// The calls build on each other: each expectation depends on the categories left on by the calls
// before it, so the steps cannot be reordered freely.
TEST_F(MiscRpcTest, LoggingAppliesListsInOrderAndKeepsPartialChanges)
{
    const uint32_t saved = LogInstance().GetCategoryMask();
    LogInstance().DisableCategory(BCLog::ALL);
    // The destructor restores the saved categories however the test ends, including the early
    // return of a failed ASSERT.
    struct Restore {
        uint32_t mask;
        ~Restore()
        {
            // Enabling can only add bits, so everything is cleared first; otherwise categories
            // switched on by the test would remain.
            LogInstance().DisableCategory(BCLog::ALL);
            LogInstance().EnableCategory(static_cast<BCLog::LogFlags>(mask));
        }
    } restore{saved};

    // Called without lists, the command changes nothing and reports the state of each category,
    // all of which were just switched off.
    UniValue r = Call("logging", "[]");
    ASSERT_EQ(r.size(), 25u);
    EXPECT_EQ(r.getKeys().front(), "net");
    EXPECT_EQ(r.getKeys().back(), "ipc");
    EXPECT_FALSE(r["net"].get_bool());

    // The include list is applied before the exclude list, so net, named in both, ends up off
    // while http stays on.
    r = Call("logging", "[[\"net\", \"http\"], [\"net\"]]");
    EXPECT_FALSE(r["net"].get_bool());
    EXPECT_TRUE(r["http"].get_bool());

    EXPECT_EQ(Error("logging", "[[\"net\", \"nosuch\"]]"),
              std::make_pair(-8, std::string("unknown logging category nosuch")));
    // The names are applied one at a time: net was switched on before nosuch raised the error, and
    // it is not rolled back.
    EXPECT_TRUE(LogInstance().WillLogCategory(BCLog::NET));
    EXPECT_EQ(Error("logging", "[[\"NET\"]]").first, -8);
    EXPECT_EQ(Error("logging", "[[5]]").first, -1);

    // Not an array: ignored.
    r = Call("logging", "[\"mempool\", \"net\"]");
    // Both arguments were plain strings. The include of mempool had no effect, and neither had the
    // exclude of net, which is still on from the failed call.
    EXPECT_FALSE(r["mempool"].get_bool());
    EXPECT_TRUE(r["net"].get_bool());

    // In the include list, none and 0 are accepted names that add no category and clear none, so
    // http keeps its earlier state.
    r = Call("logging", "[[\"none\", \"0\"]]");
    EXPECT_TRUE(r["http"].get_bool());
    EXPECT_FALSE(r["mempool"].get_bool());

    r = Call("logging", "[[\"libevent\"]]");
    EXPECT_TRUE(r["libevent"].get_bool());

    r = Call("logging", "[[\"all\"]]");
    for (const std::string& k : r.getKeys()) EXPECT_TRUE(r[k].get_bool()) << k;
    // An empty include list adds nothing, and all in the exclude list then clears each category.
    r = Call("logging", "[[], [\"all\"]]");
    for (const std::string& k : r.getKeys()) EXPECT_FALSE(r[k].get_bool()) << k;
}

TEST_F(MiscRpcTest, ClockCommandsAreGatedAndBounded)
{
    // mockscheduler works on the scheduler of the node context, which the fixture leaves empty.
    m_node.scheduler = std::make_unique<CScheduler>();
    EXPECT_TRUE(Call("setmocktime", "[1600000000]").isNull());
    EXPECT_EQ(GetTime(), 1600000000);
    EXPECT_EQ(Error("setmocktime", "[-1]"), std::make_pair(-8, std::string("Mocktime can not be negative: -1.")));
    // A refused time must leave the mocked clock where it was.
    EXPECT_EQ(GetTime(), 1600000000);
    EXPECT_EQ(Error("setmocktime", "[\"5\"]"), std::make_pair(-3, std::string("Expected type number, got string")));
    // Zero ends the mocking, so the clock reads real time again.
    EXPECT_TRUE(Call("setmocktime", "[0]").isNull());
    EXPECT_NE(GetTime(), 1600000000);

    // Both limits are allowed values: 1 and 3600 pass here, while 0 and 3601 are refused in the
    // loop below.
    EXPECT_TRUE(Call("mockscheduler", "[1]").isNull());
    EXPECT_TRUE(Call("mockscheduler", "[3600]").isNull());
    for (const char* bad : {"[0]", "[3601]", "[-5]"}) {
        EXPECT_EQ(Error("mockscheduler", bad),
                  std::make_pair(-1, std::string("delta_time must be between 1 and 3600 seconds (1 hr)")));
    }
    EXPECT_EQ(Error("mockscheduler", "[true]").first, -3);
    // A missing context and a missing scheduler are reported as internal bugs, not as bad
    // arguments. For the scheduler, the message quotes the expression that was null.
    const auto no_context = Error("mockscheduler", "[1]", /*with_context=*/false);
    EXPECT_EQ(no_context.first, -1);
    EXPECT_NE(no_context.second.find("Internal bug detected"), std::string::npos);
    m_node.scheduler.reset();
    EXPECT_NE(Error("mockscheduler", "[1]").second.find("node_context->scheduler"), std::string::npos);

    // The network is checked before anything else. The text x would otherwise give a type error,
    // and mockscheduler would complain about the scheduler that was removed above.
    SelectParams(CBaseChainParams::MAIN);
    EXPECT_EQ(Error("setmocktime", "[\"x\"]"),
              std::make_pair(-1, std::string("setmocktime is for regression testing (-regtest mode) only")));
    EXPECT_EQ(Error("mockscheduler", "[1]"),
              std::make_pair(-1, std::string("mockscheduler is for regression testing (-regtest mode) only")));
}

TEST_F(MiscRpcTest, EchoCommands)
{
    EXPECT_EQ(Call("echo", "[]").write(), "[]");
    EXPECT_EQ(Call("echo", "[\"a\", \"b\"]").write(), "[\"a\",\"b\"]");
    EXPECT_EQ(Call("echojson", "[1, [2]]").write(), "[1,[2]]");
    // The trigger text is just echoed in first place. It raises the internal error as the tenth
    // argument, which is why nine fillers precede it below.
    EXPECT_EQ(Call("echo", "[\"trigger_internal_bug\"]").write(), "[\"trigger_internal_bug\"]");
    const auto bug = Error("echo", "[0,1,2,3,4,5,6,7,8,\"trigger_internal_bug\"]");
    EXPECT_EQ(bug.first, -1);
    EXPECT_NE(bug.second.find("Internal bug detected"), std::string::npos);
    EXPECT_EQ(Call("echoipc", "[\"Hello world\"]").get_str(), "Hello world");
    // echoipc needs the node context and reports its absence with a code of its own, not as an
    // internal bug.
    EXPECT_EQ(Error("echoipc", "[\"x\"]", /*with_context=*/false),
              std::make_pair(-32603, std::string("Node context not found")));
}

// The Python model encodes each program into an address, and the node must decode that text back
// to the expected script and description. An encoder and decoder in the node that shared one
// mistake would still disagree with the model.
TEST_F(MiscRpcTest, ValidateAddressDescribesEveryKindAsTheModelEncodesIt)
{
    const CChainParams& params = Params();
    const std::string hrp = params.Bech32HRP();
    const std::string p2pkh = HexStr(params.Base58Prefix(CChainParams::PREFIX_KEY_HASH));
    const std::string p2sh = HexStr(params.Base58Prefix(CChainParams::PREFIX_SCRIPT_HASH));
    // Hex texts of the two program lengths: 40 digits for 20 bytes, and 32 + 32 = 64 digits for 32
    // bytes.
    const std::string h20(40, 'a');
    const std::string h32 = std::string(32, '1') + std::string(32, 'f');
    // Ties together one input line for the model, the hex of the script the address must decode
    // to, and the description expected beside the common members.
    struct Case {
        std::string model;
        std::string script;
        std::string described; // DescribeAddress members, compact JSON
    };
    // In the scripts, 14 and 20 are the hex lengths of the pushes, 20 and 32 bytes. The witness
    // version comes first, as 00 for version 0 and 50 plus the version otherwise, so version 2
    // begins with 52. Version 4 is described without an isscript member.
    const std::vector<Case> cases{
        {"b58 " + p2pkh + " " + h20, "76a914" + h20 + "88ac", R"({"isscript":false,"iswitness":false})"},
        {"b58 " + p2sh + " " + h20, "a914" + h20 + "87", R"({"isscript":true,"iswitness":false})"},
        {"bech32 " + hrp + " 0 " + h20, "0014" + h20,
         R"({"isscript":false,"iswitness":true,"witness_version":0,"witness_program":")" + h20 + "\"}"},
        {"bech32 " + hrp + " 0 " + h32, "0020" + h32,
         R"({"isscript":true,"iswitness":true,"witness_version":0,"witness_program":")" + h32 + "\"}"},
        {"bech32m " + hrp + " 1 " + h32, "5120" + h32,
         R"({"isscript":true,"iswitness":true,"witness_version":1,"witness_program":")" + h32 + "\"}"},
        {"bech32m " + hrp + " 2 " + h32, "5220" + h32,
         R"({"isscript":false,"iswitness":true,"witness_version":2,"witness_program":")" + h32 + "\"}"},
        {"bech32m " + hrp + " 3 " + h32, "5320" + h32,
         R"({"isscript":false,"iswitness":true,"witness_version":3,"witness_program":")" + h32 + "\"}"},
        {"bech32m " + hrp + " 4 " + h20, "5414" + h20,
         R"({"iswitness":true,"witness_version":4,"witness_program":")" + h20 + "\"}"},
    };
    // The eight cases take indexes 0 to 7, so an address can be matched with its case by position.
    // The invalid ones follow at 8, 9 and 10, and the checks further down rely on that order.
    std::vector<std::string> lines;
    for (const Case& c : cases) lines.push_back(c.model);
    // Versions 2 and 3 at a length other than 32 bytes could never be spent.
    lines.push_back("bech32m " + hrp + " 2 " + h20);
    lines.push_back("bech32m " + hrp + " 3 " + h20);
    // The length is right for version 2, but the text is encoded with the older Bech32 checksum,
    // which is valid for version 0 alone.
    lines.push_back("bech32 " + hrp + " 2 " + h32);
    const std::vector<std::string> addresses = test::RunPython(PY_MODELS, lines);
    // The loops below index addresses by position, so a short answer from the script has to stop
    // the test here.
    ASSERT_EQ(addresses.size(), lines.size());

    for (size_t i = 0; i < cases.size(); ++i) {
        UniValue r = Call("validateaddress", "[" + Q(addresses[i]) + "]");
        UniValue described(UniValue::VOBJ);
        // Removes the three members tested on their own and compares the rest as one text. This
        // catches a wrong value, an extra or missing member, and a changed order.
        for (const std::string& k : r.getKeys()) {
            if (k != "isvalid" && k != "address" && k != "scriptPubKey") described.pushKV(k, r[k]);
        }
        EXPECT_TRUE(r["isvalid"].get_bool()) << cases[i].model;
        EXPECT_EQ(r.getKeys()[0], "isvalid");
        EXPECT_EQ(r["address"].get_str(), addresses[i]);
        EXPECT_EQ(r["scriptPubKey"].get_str(), cases[i].script);
        EXPECT_EQ(described.write(), cases[i].described) << cases[i].model;
    }
    // Upper case comes back in the canonical lower case.
    std::string upper = addresses[5];
    // Bech32 allows a text wholly in upper case but not a mixed one, so each character is
    // converted. The cast is needed because toupper is undefined for negative char values.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(Call("validateaddress", "[" + Q(upper) + "]")["address"].get_str(), addresses[5]);

    // Index 8 + v - 2 finds the two addresses of wrong length: 8 for version 2 and 9 for version
    // 3.
    for (const int v : {2, 3}) {
        EXPECT_EQ(Call("validateaddress", "[" + Q(addresses[cases.size() + v - 2]) + "]").write(),
                  strprintf(R"({"isvalid":false,"error":"Invalid Bech32 v%d address data size"})", v));
    }
    const UniValue wrong_checksum = Call("validateaddress", "[" + Q(addresses.back()) + "]");
    EXPECT_EQ(wrong_checksum.write(),
              R"({"isvalid":false,"error":"Version 1+ witness address must use Bech32m checksum"})");
    // The version 0 address that was valid on regtest carries the regtest prefix, so it must fail
    // on the main network. That is reported in the reply, whereas an argument that is not a string
    // raises an error.
    SelectParams(CBaseChainParams::MAIN);
    const UniValue other_net = Call("validateaddress", "[" + Q(addresses[2]) + "]");
    EXPECT_FALSE(other_net["isvalid"].get_bool());
    EXPECT_EQ(other_net["error"].get_str(), "Invalid prefix for Bech32 address");
    EXPECT_EQ(Error("validateaddress", "[5]").first, -1);
}

// Makes a new random key on each call and keeps just its public half, in hex: 66 digits when
// compressed, 130 when not. Expected texts must therefore be built from the returned value.
std::string PubHex(bool compressed)
{
    CKey key;
    key.MakeNewKey(compressed);
    return HexStr(key.GetPubKey());
}

TEST_F(MiscRpcTest, CreateMultisigTable)
{
    const std::string k1 = PubHex(true), k2 = PubHex(true), u = PubHex(false);
    const std::string two = "[" + Q(k1) + "," + Q(k2) + "]";

    const UniValue legacy = Call("createmultisig", "[2, " + two + "]");
    EXPECT_EQ(legacy.getKeys(), (std::vector<std::string>{"address", "redeemScript", "descriptor"}));
    // Read byte by byte: 52 demands two signatures, each 21 announces a 33-byte key, the second 52
    // says there are two keys, and ae is the multisignature check. Keys stay in the order given.
    EXPECT_EQ(legacy["redeemScript"].get_str(), "5221" + k1 + "21" + k2 + "52ae");
    // The text sh(multi(2, has 11 characters, so 13 takes in the first two digits of the first key
    // as well.
    EXPECT_EQ(legacy["descriptor"].get_str().substr(0, 13), "sh(multi(2," + k1.substr(0, 2));
    EXPECT_EQ(Call("createmultisig", "[2, " + two + ", \"bech32\"]")["descriptor"].get_str().substr(0, 10), "wsh(multi(");
    EXPECT_EQ(Call("createmultisig", "[2, " + two + ", \"p2sh-segwit\"]")["descriptor"].get_str().substr(0, 13),
              "sh(wsh(multi(");

    // An uncompressed key turns every type, the post-quantum ones included, into legacy.
    const std::string mixed = "[" + Q(k1) + "," + Q(u) + "]";
    const std::string legacy_mixed = Call("createmultisig", "[1, " + mixed + "]")["address"].get_str();
    // With compressed keys, mldsa and slhdsa are refused in the table below. Here the fallback to
    // legacy decides first, so the same types succeed and give the legacy address.
    for (const std::string type : {"bech32", "p2sh-segwit", "mldsa", "slhdsa"}) {
        EXPECT_EQ(Call("createmultisig", "[1, " + mixed + ", " + Q(type) + "]")["address"].get_str(), legacy_mixed) << type;
    }

    // Sixteen keys are too many for a legacy redeem script but not for the two witness forms, so
    // the same list serves for a success and for an error.
    std::string sixteen = "[";
    for (int i = 0; i < 16; ++i) sixteen += (i ? "," : "") + Q(PubHex(true));
    sixteen += "]";
    // Cuts off the closing bracket and appends k1 five times, which makes 21 keys, one more than
    // the limit of 20. The repeats do not matter, as the number of keys is what gets refused.
    std::string twentyone = sixteen.substr(0, sixteen.size() - 1);
    for (int i = 0; i < 5; ++i) twentyone += "," + Q(k1);
    twentyone += "]";
    EXPECT_NO_THROW(Call("createmultisig", "[1, " + sixteen + ", \"bech32\"]"));
    EXPECT_NO_THROW(Call("createmultisig", "[1, " + sixteen + ", \"p2sh-segwit\"]"));

    const std::string bad64(64, 'a');
    // Replaces the two prefix digits by 05, which keeps the length of a compressed key but is no
    // valid prefix. This text does not have a private key's length, so the error may quote it.
    const std::string bad05 = "05" + k1.substr(2);
    // 64 hex digits have a raw private key's length: never repeated.
    const std::string withheld64 = "the text given is not a public key and has the length of a raw private key (64 hex "
                                   "digits); it is not repeated here";
    // The size of 547 comes from 16 keys of 34 bytes each with their length byte, 544, plus three
    // opcodes. With 21 keys the script would be too large as well, but the number of keys is
    // reported, so that check comes first. Type names are case-sensitive, as Bech32 shows.
    const std::vector<std::pair<std::string, std::pair<int, std::string>>> errors{
        {"[0, " + two + "]", {-8, "a multisignature address must require at least one key to redeem"}},
        {"[3, " + two + "]", {-8, "not enough keys supplied (got 2 keys, but need at least 3 to redeem)"}},
        {"[1, " + twentyone + "]", {-8, "Number of keys involved in the multisignature address creation > 20\nReduce the number"}},
        {"[1, " + sixteen + "]", {-8, "redeemScript exceeds size limit: 547 > 520"}},
        {"[1, [" + Q(bad64) + "]]", {-5, "Invalid public key: " + withheld64 + "\n."}},
        {"[1, [" + Q(bad05) + "]]", {-5, "Invalid public key: " + bad05}},
        {"[1, " + two + ", \"Bech32\"]", {-5, "Unknown address type 'Bech32'"}},
        {"[1, " + two + ", \"bech32m\"]", {-5, "createmultisig cannot create bech32m multisig addresses"}},
        {"[1, " + two + ", \"mldsa\"]", {-5, "createmultisig cannot create mldsa multisig addresses"}},
        {"[1, " + two + ", \"slhdsa\"]", {-5, "createmultisig cannot create slhdsa multisig addresses"}},
        // Key texts are checked before the type.
        {"[1, [" + Q(bad64) + "], \"bech32m\"]", {-5, "Invalid public key: " + withheld64 + "\n."}},
    };
    for (const auto& [params, expected] : errors) EXPECT_EQ(Error("createmultisig", params), expected) << params;
    EXPECT_EQ(Error("createmultisig", "[1, [5]]").first, -1);
}

// A key pasted as a multisignature key is named, never repeated; other refused
// texts are quoted as before.
TEST_F(MiscRpcTest, CreateMultisigNamesKeyTexts)
{
    // A sample with an empty kind is not taken for a key, and its text must appear in the error
    // unchanged. For the others, words naming the kind must stand in its place.
    for (const test::SampleText& s : test::SampleTexts()) {
        // The request is built as values and then written out, so sample texts with characters
        // that need escaping still arrive intact.
        UniValue keys(UniValue::VARR);
        keys.push_back(s.text);
        UniValue params(UniValue::VARR);
        params.push_back(1);
        params.push_back(keys);
        const auto error = Error("createmultisig", params.write());
        EXPECT_EQ(error, std::make_pair(-5, "Invalid public key: " +
                                                (s.kind.empty() ? s.text : test::WithheldWords(s.kind, "a public key")) +
                                                "\n."))
            << s.label;
        if (!s.kind.empty()) {
            // Goes beyond the exact comparison above: not even a fragment of the key text may show
            // up in the message.
            EXPECT_FALSE(test::QuotesPartOf(error.second, s.text)) << s.label;
        }
    }
}

// The checksums come from the Python model, so both the ones the node prints and the ones it
// demands are tested against a separate computation.
TEST_F(MiscRpcTest, DescriptorInfoAndDerivationRanges)
{
    CKey key;
    key.MakeNewKey(true);
    CExtKey master;
    // A fixed seed gives the same extended key on each run, unlike the random single key above.
    const std::vector<unsigned char> seed(32, 7);
    master.SetSeed(seed.data(), seed.size());
    const std::string xpub = EncodeExtPubKey(master.Neuter());
    const std::string ranged = "wpkh(" + xpub + "/0/*)";
    const std::string single = "wpkh(" + HexStr(key.GetPubKey()) + ")";
    const std::string with_priv = "wpkh(" + EncodeSecret(key) + ")";

    const std::vector<std::string> sums = test::RunPython(PY_MODELS, {"desc " + ranged, "desc " + single, "desc " + with_priv});
    ASSERT_EQ(sums.size(), 3u);

    const UniValue info = Call("getdescriptorinfo", "[" + Q(ranged) + "]");
    EXPECT_EQ(info["descriptor"].get_str(), ranged + "#" + sums[0]);
    EXPECT_EQ(info["checksum"].get_str(), sums[0]);
    EXPECT_TRUE(info["isrange"].get_bool());
    EXPECT_TRUE(info["issolvable"].get_bool());
    EXPECT_FALSE(info["hasprivatekeys"].get_bool());
    const UniValue priv = Call("getdescriptorinfo", "[" + Q(with_priv) + "]");
    EXPECT_TRUE(priv["hasprivatekeys"].get_bool());
    // The checksum member belongs to the text as it was passed in, private key included. The
    // descriptor member is the public form and ends in its own, different checksum.
    EXPECT_EQ(priv["checksum"].get_str(), sums[2]);
    EXPECT_EQ(priv["descriptor"].get_str(), single + "#" + sums[1]);
    // The private key must not occur anywhere in the reply, whichever member it might slip into.
    EXPECT_EQ(priv.write().find(EncodeSecret(key)), std::string::npos);
    EXPECT_EQ(Error("getdescriptorinfo", "[5]").first, -3);
    EXPECT_EQ(Error("getdescriptorinfo", "[\"wpkh(nokey)\"]").first, -5);

    const std::string r = Q(ranged + "#" + sums[0]);
    const std::string s = Q(single + "#" + sums[1]);
    // A lone number is the inclusive end of a range that starts at 0, so 2 gives the indexes 0, 1
    // and 2.
    EXPECT_EQ(Call("deriveaddresses", "[" + r + ", 2]").size(), 3u);
    const UniValue one = Call("deriveaddresses", "[" + r + ", [5, 5]]");
    ASSERT_EQ(one.size(), 1u);
    // The range from 3 to 5 has index 5 in third place, so both calls must derive the same
    // address.
    EXPECT_EQ(one[0].get_str(), Call("deriveaddresses", "[" + r + ", [3, 5]]")[2].get_str());
    // An explicit null counts as a given range: here it yields one address, while leaving the
    // argument out is an error. For the same reason null is refused for a descriptor without a
    // range.
    EXPECT_EQ(Call("deriveaddresses", "[" + r + ", null]").size(), 1u);
    EXPECT_EQ(Call("deriveaddresses", "[" + s + "]").size(), 1u);
    // The first range is inclusive and so holds 1000001 indexes. The ends -1 and 2147483648, which
    // is 2 to the power 31, fall on either side of the allowed indexes and share one message. The
    // raw script gets a correct checksum from the model, so it passes parsing and fails for having
    // no address.
    const std::vector<std::pair<std::string, std::pair<int, std::string>>> errors{
        {"[" + r + ", [0, 1000000]]", {-8, "Range is too large"}},
        {"[" + r + ", -1]", {-8, "End of range is too high"}},
        {"[" + r + ", 2147483648]", {-8, "End of range is too high"}},
        {"[" + r + ", [3, 2]]", {-8, "Range specified as [begin,end] must not have begin after end"}},
        {"[" + r + ", \"x\"]", {-8, "Range must be specified as end or as [begin,end]"}},
        {"[" + r + "]", {-8, "Range must be specified for a ranged descriptor"}},
        {"[" + s + ", 2]", {-8, "Range should not be specified for an un-ranged descriptor"}},
        {"[" + s + ", null]", {-8, "Range should not be specified for an un-ranged descriptor"}},
        {"[" + Q(single) + "]", {-5, "Missing checksum"}},
        // A wrong checksum: the computed one is shown for a public text only.
        {"[" + Q(single + "#" + sums[2]) + "]",
         {-5, "Provided checksum '" + sums[2] + "' does not match computed checksum '" + sums[1] + "'"}},
        {"[" + Q(with_priv + "#" + sums[1]) + "]",
         {-5, "Provided checksum '" + sums[1] + "' does not match computed checksum (not shown for a descriptor "
              "that holds a private key)"}},
        {"[5]", {-3, "Expected type string, got number"}},
        {"[" + Q("raw(51)#" + test::RunPython(PY_MODELS, {"desc raw(51)"})[0]) + "]",
         {-5, "Descriptor does not have a corresponding address"}},
    };
    for (const auto& [params, expected] : errors) EXPECT_EQ(Error("deriveaddresses", params), expected) << params;
}

TEST_F(MiscRpcTest, MessageSigningOutcomes)
{
    test::RpcLogging rpc_logging;
    CKey key;
    key.MakeNewKey(true);
    const std::string wif = EncodeSecret(key);
    const std::string address = EncodeDestination(PKHash(key.GetPubKey()));
    const std::string sig = Call("signmessagewithprivkey", "[" + Q(wif) + ", \"hello\"]").get_str();
    const std::vector<unsigned char> raw = DecodeBase64(sig.c_str());
    // A compact signature is one header byte followed by 64 signature bytes.
    ASSERT_EQ(raw.size(), 65u);
    // The header is 27 plus a recovery number from 0 to 3, plus 4 for a compressed key. That gives
    // 31 to 34 here, and 27 to 30 for the uncompressed key further down.
    EXPECT_GE(raw[0], 31);
    EXPECT_LE(raw[0], 34);

    EXPECT_TRUE(Call("verifymessage", "[" + Q(address) + ", " + Q(sig) + ", \"hello\"]").get_bool());
    // A changed message is an ordinary false result, not an error.
    EXPECT_FALSE(Call("verifymessage", "[" + Q(address) + ", " + Q(sig) + ", \"hellp\"]").get_bool());
    const std::string empty_sig = Call("signmessagewithprivkey", "[" + Q(wif) + ", \"\"]").get_str();
    EXPECT_TRUE(Call("verifymessage", "[" + Q(address) + ", " + Q(empty_sig) + ", \"\"]").get_bool());
    // Without its last byte the signature is still proper base64, so it is judged and found false.
    // Text that is not base64 at all raises an error in the table below.
    const std::string short_sig = EncodeBase64(Span{raw.data(), 64});
    EXPECT_FALSE(Call("verifymessage", "[" + Q(address) + ", " + Q(short_sig) + ", \"hello\"]").get_bool());

    CKey uncompressed;
    uncompressed.MakeNewKey(false);
    const std::string usig = Call("signmessagewithprivkey", "[" + Q(EncodeSecret(uncompressed)) + ", \"m\"]").get_str();
    const unsigned char uheader = DecodeBase64(usig.c_str())[0];
    EXPECT_GE(uheader, 27);
    EXPECT_LE(uheader, 30);
    EXPECT_TRUE(Call("verifymessage", "[" + Q(EncodeDestination(PKHash(uncompressed.GetPubKey()))) + ", " + Q(usig) +
                     ", \"m\"]").get_bool());

    // This address comes from the very key that signed, yet it is refused: the command wants the
    // plain key-hash form, not a witness address.
    const std::string wpkh = EncodeDestination(WitnessV0KeyHash(key.GetPubKey()));
    const std::string v2 = EncodeDestination(WitnessV2MLDSA(uint256::ONE));
    const std::vector<std::pair<std::string, std::pair<int, std::string>>> errors{
        {"[\"notanaddress\", " + Q(sig) + ", \"hello\"]", {-5, "Invalid address"}},
        {"[" + Q(wpkh) + ", " + Q(sig) + ", \"hello\"]", {-3, "Address does not refer to key"}},
        {"[" + Q(v2) + ", " + Q(sig) + ", \"hello\"]", {-3, "Address does not refer to key"}},
        {"[" + Q(address) + ", \"***\", \"hello\"]", {-3, "Malformed base64 encoding"}},
    };
    for (const auto& [params, expected] : errors) EXPECT_EQ(Error("verifymessage", params), expected) << params;
    EXPECT_EQ(Error("verifymessage", "[5, \"a\", \"b\"]").first, -1);

    EXPECT_EQ(Error("signmessagewithprivkey", "[\"notakey\", \"m\"]"), std::make_pair(-5, std::string("Invalid private key")));
    // The same private key text signed successfully on regtest. Its prefix belongs to that
    // network, so the main network does not accept it as a key.
    SelectParams(CBaseChainParams::MAIN);
    EXPECT_EQ(Error("signmessagewithprivkey", "[" + Q(wif) + ", \"m\"]"),
              std::make_pair(-5, std::string("Invalid private key")));
}

TEST_F(MiscRpcTest, SignaturesVerifyAndRecoverTheirKeyUnderPythonEcdsa)
{
    // python3-ecdsa checks each signature over an independently built message
    // hash and recovers the signing key from it.
    const std::string script = R"(
import base64, hashlib, sys
from ecdsa import SECP256k1, VerifyingKey
from ecdsa.util import sigdecode_string
def ser(b): return bytes([len(b)]) + b
for line in sys.stdin:
    sig_b64, pub_hex, msg_hex = line.split()
    sig = base64.b64decode(sig_b64)
    msg = bytes.fromhex(msg_hex) if msg_hex != '-' else b''
    digest = hashlib.sha256(hashlib.sha256(ser(b'Zelno Signed Message:\n') + ser(msg)).digest()).digest()
    compressed = sig[0] >= 31
    recid = (sig[0] - 27) & 3
    keys = VerifyingKey.from_public_key_recovery_with_digest(sig[1:], digest, SECP256k1, sigdecode=sigdecode_string)
    enc = 'compressed' if compressed else 'uncompressed'
    found = [k.to_string(enc).hex() for k in keys]
    vk = VerifyingKey.from_string(bytes.fromhex(pub_hex), curve=SECP256k1)
    ok = vk.verify_digest(sig[1:], digest, sigdecode=sigdecode_string)
    print('ok' if ok and pub_hex in found and recid < 2 else 'bad ' + line)
)";
    std::vector<std::string> lines;
    // The compressed rounds sign a text and the uncompressed round signs the empty message, so
    // both header ranges and the empty case go through the script.
    for (const bool compressed : {true, false, true}) {
        CKey key;
        key.MakeNewKey(compressed);
        // The script writes the message length as a single byte, which matches the node's
        // serialization for messages shorter than 253 bytes.
        const std::string message = compressed ? "a message" : "";
        const std::string sig =
            Call("signmessagewithprivkey", "[" + Q(EncodeSecret(key)) + ", " + Q(message) + "]").get_str();
        // The script splits each line on blanks and expects three fields. An empty message would
        // leave two, so a dash stands for it.
        lines.push_back(sig + " " + HexStr(key.GetPubKey()) + " " + (message.empty() ? "-" : HexStr(MakeUCharSpan(message))));
    }
    const std::vector<std::string> out = test::RunPython(script, lines);
    // A line earns ok if the signature verifies, the public key is among the recovered ones and
    // the recovery number is 0 or 1. Otherwise the script echoes the input, so a mismatch shows
    // which case failed.
    EXPECT_EQ(out, std::vector<std::string>(lines.size(), "ok"));
}

} // namespace
