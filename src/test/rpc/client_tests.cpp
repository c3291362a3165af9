// The console's conversion of textual arguments: which parameters are read as
// JSON, positionally and by name, and the two error texts.

#include <rpc/client.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Every converted parameter, as the command declarations name them: method,
// then position and name pairs.
const char* const CONVERTED = R"(
setmocktime 0 timestamp
mockscheduler 0 delta_time
utxoupdatepsbt 1 descriptors
generatetoaddress 0 nblocks 2 maxtries
generatetodescriptor 0 num_blocks 2 maxtries
generateblock 1 transactions
getnetworkhashps 0 nblocks 1 height
sendtoaddress 1 amount 4 subtractfeefromamount 5 replaceable 6 conf_target 8 avoid_reuse 9 fee_rate 10 verbose
settxfee 0 amount
sethdseed 0 newkeypool
getreceivedbyaddress 1 minconf
getreceivedbylabel 1 minconf
listreceivedbyaddress 0 minconf 1 include_empty 2 include_watchonly
listreceivedbylabel 0 minconf 1 include_empty 2 include_watchonly
getbalance 1 minconf 2 include_watchonly 3 avoid_reuse
getblockhash 0 height
waitforblockheight 0 height 1 timeout
waitforblock 1 timeout
waitfornewblock 0 timeout
listtransactions 1 count 2 skip 3 include_watchonly
walletpassphrase 1 timeout
getblocktemplate 0 template_request
listsinceblock 1 target_confirmations 2 include_watchonly 3 include_removed
sendmany 1 amounts 2 minconf 4 subtractfeefrom 5 replaceable 6 conf_target 8 fee_rate 9 verbose
deriveaddresses 1 range
scantxoutset 1 scanobjects
addmultisigaddress 0 nrequired 1 keys
createmultisig 0 nrequired 1 keys
listunspent 0 minconf 1 maxconf 2 addresses 3 include_unsafe 4 query_options
getblock 1 verbosity 1 verbose
getblockheader 1 verbose
getchaintxstats 0 nblocks
gettransaction 1 include_watchonly 2 verbose
getrawtransaction 1 verbose
createrawtransaction 0 inputs 1 outputs 2 locktime 3 replaceable
decoderawtransaction 1 iswitness
signrawtransactionwithkey 1 privkeys 2 prevtxs
signrawtransactionwithwallet 1 prevtxs
sendrawtransaction 1 maxfeerate
testmempoolaccept 0 rawtxs 1 maxfeerate
combinerawtransaction 0 txs
fundrawtransaction 1 options 2 iswitness
walletcreatefundedpsbt 0 inputs 1 outputs 2 locktime 3 options 4 zlp32derivs
walletprocesspsbt 1 sign 3 zlp32derivs
createpsbt 0 inputs 1 outputs 2 locktime 3 replaceable
combinepsbt 0 txs
joinpsbts 0 txs
finalizepsbt 1 extract
converttopsbt 1 permitsigdata 2 iswitness
gettxout 1 n 2 include_mempool
gettxoutproof 0 txids
gettxoutsetinfo 1 hash_or_height 2 use_index
lockunspent 0 unlock 1 transactions
send 0 outputs 1 conf_target 3 fee_rate 4 options
importprivkey 2 rescan
importaddress 2 rescan 3 p2sh
importpubkey 2 rescan
importmulti 0 requests 1 options
importdescriptors 0 requests
verifychain 0 checklevel 1 nblocks
getblockstats 0 hash_or_height 1 stats
pruneblockchain 0 height
keypoolrefill 0 newsize
getrawmempool 0 verbose 1 mempool_sequence
estimatesmartfee 0 conf_target
estimaterawfee 0 conf_target 1 threshold
prioritisetransaction 1 dummy 2 fee_delta
setban 2 bantime 3 absolute
setnetworkactive 0 state
setwalletflag 1 value
getmempoolancestors 1 verbose
getmempooldescendants 1 verbose
bumpfee 1 options
psbtbumpfee 1 options
logging 0 include 1 exclude
disconnectnode 1 nodeid
upgradewallet 0 version
echojson 0 arg0 1 arg1 2 arg2 3 arg3 4 arg4 5 arg5 6 arg6 7 arg7 8 arg8 9 arg9
rescanblockchain 0 start_height 1 stop_height
createwallet 1 disable_private_keys 2 blank 4 avoid_reuse 5 descriptors 6 load_on_startup 7 external_signer
loadwallet 1 load_on_startup
unloadwallet 1 load_on_startup
getnodeaddresses 0 count
addpeeraddress 1 port
stop 0 wait
)";

using Rows = std::map<std::string, std::multimap<int, std::string>>;

// Turns the text table into a map from method to its position and name pairs. The inner map is a
// multimap because one position can carry two names: getblock has both "verbosity" and "verbose"
// at 1, and a plain map would drop the second.
Rows ParseRows()
{
    Rows rows;
    std::istringstream lines(CONVERTED);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string method, name;
        int pos;
        // The raw string opens with a line break, so its first line is blank and must be skipped
        // instead of becoming a method with an empty name.
        if (!(words >> method)) continue;
        while (words >> pos >> name) rows[method].emplace(pos, name);
    }
    return rows;
}

// Runs a call and returns the text of the runtime_error it throws. A call that does not throw
// yields a marker text, so comparing it with an expected message fails instead of passing
// unnoticed; exceptions of other types pass through to the test framework.
std::string Message(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(RPCClientTest, EveryRowConvertsAndNothingElseDoes)
{
    const Rows rows = ParseRows();
    size_t count = 0;
    // This counts names, not positions, so getblock adds two. The fixed totals below guard the
    // test itself: a row lost in parsing would otherwise just go unchecked. Both totals must be
    // updated together with the table.
    for (const auto& [method, params] : rows) count += params.size();
    ASSERT_EQ(rows.size(), 85u);
    ASSERT_EQ(count, 164u);

    // Twelve arguments cover positions 0 to 11, beyond the highest one in the table (10, for
    // sendtoaddress), so each row is also checked past its end. The text "1" works both as JSON
    // and as a plain string, so the resulting type alone tells whether it was converted.
    const std::vector<std::string> args(12, "1");
    for (const auto& [method, params] : rows) {
        const UniValue converted = RPCConvertValues(method, args);
        ASSERT_EQ(converted.size(), args.size());
        for (int pos = 0; pos < static_cast<int>(args.size()); ++pos) {
            // This compares in both directions: a listed position must become a number and an
            // unlisted one must stay a string. The count is tested against zero because a position
            // with two names counts 2.
            EXPECT_EQ(converted[pos].isNum(), params.count(pos) > 0) << method << " " << pos;
        }
        for (const auto& [pos, name] : params) {
            // No row lists "label", so it must remain a string next to a converted name, showing
            // that conversion is decided for each argument and not for the whole call.
            const UniValue named = RPCConvertNamedValues(method, {name + "=1", "label=1"});
            EXPECT_TRUE(named["label"].isStr());
            EXPECT_TRUE(named[name].isNum()) << method << " " << name;
        }
    }
    // An unknown method converts nothing.
    EXPECT_TRUE(RPCConvertValues("getpqaddress", {"1"})[0].isStr());
    // "height" is converted for getblockhash, yet it stays text here, so the lookup depends on the
    // method and the name together.
    EXPECT_TRUE(RPCConvertNamedValues("nosuchmethod", {"height=1"})["height"].isStr());
}

TEST(RPCClientTest, ConvertedValues)
{
    UniValue v = RPCConvertValues("getblockhash", {"1000"});
    EXPECT_EQ(v[0].get_int(), 1000);
    v = RPCConvertValues("getblockheader", {"00ab", "false"});
    EXPECT_EQ(v[0].get_str(), "00ab");
    EXPECT_TRUE(v[1].isBool() && !v[1].get_bool());
    // Position 2 is not in the sendtoaddress row, so "123" stays a string even though it looks
    // like a number. Otherwise a numeric comment would reach the command with the wrong type.
    v = RPCConvertValues("sendtoaddress", {"zln1q", "0.1", "123"});
    EXPECT_TRUE(v[1].isNum());
    EXPECT_EQ(v[2].get_str(), "123");
    // A converted argument is read as whatever JSON it holds, not forced into a number: the quoted
    // text loses its quotes and becomes a string.
    v = RPCConvertValues("getblock", {"00ab", "\"text\"", "2"});
    EXPECT_EQ(v[1].get_str(), "text");
    EXPECT_EQ(v[2].get_str(), "2") << "beyond the table's positions";
    // The word null becomes a JSON null, which lets a console user skip a converted parameter.
    EXPECT_TRUE(RPCConvertValues("createpsbt", {"null"})[0].isNull());
    EXPECT_EQ(RPCConvertValues("createpsbt", {"[{\"a\":1}]", "{\"b\":[2]}"}).write(), "[[{\"a\":1}],{\"b\":[2]}]");

    // The three texts fail in different ways: not JSON at all, a valid number followed by more
    // text, and nothing. The message repeats the argument exactly, so the empty one ends right
    // after the space.
    for (const std::string bad : {"yes", "1,2", ""}) {
        EXPECT_EQ(Message([&] { RPCConvertValues("getblockhash", {bad}); }), "Error parsing JSON: " + bad);
    }
    EXPECT_EQ(Message([] { ParseNonRFCJSONValue("[1"); }), "Error parsing JSON: [1");
    // Blanks around a value are accepted, unlike the extra text after a number above.
    EXPECT_EQ(ParseNonRFCJSONValue(" true ").get_bool(), true);

    // Each argument is split at its first '=', so "a=b=c" gives the value "b=c" and "=5" gives an
    // empty name. The later "a=d" replaces that value but keeps the member's first place, and both
    // names of getblock's position 1 are converted.
    v = RPCConvertNamedValues("getblock", {"a=b=c", "=5", "verbose=1", "a=d", "verbosity=2"});
    EXPECT_EQ(v.write(), "{\"a\":\"d\",\"\":\"5\",\"verbose\":1,\"verbosity\":2}");
    EXPECT_EQ(RPCConvertNamedValues("getblock", {"a=b=c"})["a"].get_str(), "b=c");
    EXPECT_EQ(Message([] { RPCConvertNamedValues("getblock", {"verbose"}); }),
              "No '=' in named argument 'verbose', this needs to be present for every argument (even if it is empty)");
    // The '=' is present, so the previous error does not apply, but "verbose" is a converted name
    // and an empty text is not JSON.
    EXPECT_EQ(Message([] { RPCConvertNamedValues("getblock", {"verbose="}); }), "Error parsing JSON: ");
}

} // namespace
