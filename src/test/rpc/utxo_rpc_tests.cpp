// gettxout, gettxoutsetinfo and scantxoutset on a regtest chain state.

#include <rpc/blockchain.h>

#include <chainparams.h>
#include <core_io.h>
#include <extkey.h>
#include <key_io.h>
#include <node/cs_main.h>
#include <primitives/transaction.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <script/descriptor.h>
#include <script/script.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <sync.h>
#include <univalue.h>
#include <util/strencodings.h>

#include <test/lib/python_oracle.h>
#include <test/rpc/chain_rpc_fixture.h>
#include <test/rpc/rpc_test_util.h>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using test::FEE;
using test::Spendable;
using test::SpendKind;

// Runs gettxout, gettxoutsetinfo and scantxoutset against a chain of 110 blocks whose coinbases
// pay one P2WPKH script, and compares their answers with the fixture's own coins. SetUp mines that
// chain for the tests below, which then add pool transactions or further blocks and pass
// parameters to the commands as JSON text. Expected counts and confirmations follow from the chain
// length, so a change to the 110 blocks shifts them throughout. A test can also install an
// interruption hook on the node, which pauses or ends a walk over the coins.
class UtxoRpcTest : public test::NodeRpcTest
{
protected:
    void SetUp() override
    {
        NodeRpcTest::SetUp();
        // Entry i is the coinbase of height i + 1, so it has 110 - i confirmations at this tip.
        // The depth also lets the tests spend the first two entries, since a coinbase needs 100
        // blocks on top before it is mature.
        m_coinbases = Mine(110, SpendKind::P2WPKH);
    }
    // GetHex gives the display byte order that the commands take and return. The quotes make the
    // hash a JSON string, ready to be joined into a parameter list.
    static std::string Quoted(const uint256& hash) { return "\"" + hash.GetHex() + "\""; }
    // Has to name the same script as ScriptFor(SpendKind::P2WPKH), since the tests use this
    // address to find the coinbase outputs.
    std::string Wpkh() const { return EncodeDestination(WitnessV0KeyHash(m_keys.Key().GetPubKey())); }

    std::vector<Spendable> m_coinbases;
};

// One pool transaction makes the two views differ: with the pool included its output exists and
// the coinbase it spends is gone, while without the pool it is the other way round. The third
// parameter picks the view, and null or leaving it out means the pool is included.
TEST_F(UtxoRpcTest, TxOutSeesThePoolUnlessToldNotTo)
{
    const CTransactionRef spend = Pay({m_coinbases[0]});
    const std::string pool_tx = Quoted(spend->GetHash());
    const std::string spent = Quoted(m_coinbases[0].outpoint.hash);
    const std::string confirmed = Quoted(m_coinbases[1].outpoint.hash);
    const std::string tip_coinbase = Quoted(m_coinbases.back().outpoint.hash);
    // params, found, confirmations, coinbase
    for (const auto& [params, found, confirmations, coinbase] : std::vector<std::tuple<std::string, bool, int, bool>>{
             {pool_tx + ", 0", true, 0, false},
             {pool_tx + ", 0, null", true, 0, false},
             {pool_tx + ", 0, false", false, 0, false},
             {pool_tx + ", 1", false, 0, false}, // past its outputs
             {spent + ", 0", false, 0, false},
             {spent + ", 0, false", true, 110, true},
             {confirmed + ", 0", true, 109, true},
             {confirmed + ", -1", false, 0, false}, // index 4294967295
             {tip_coinbase + ", 0, true", true, 1, true},
         }) {
        const UniValue out = Call("gettxout", "[" + params + "]");
        ASSERT_EQ(!out.isNull(), found) << params;
        // A missing output is a null result and not an error, so there are no fields to compare.
        if (!found) continue;
        EXPECT_EQ(out.getKeys(), (std::vector<std::string>{"bestblock", "confirmations", "value", "scriptPubKey", "coinbase"}));
        // The tip is reported for a pool output too, although that output has 0 confirmations.
        EXPECT_EQ(out["bestblock"].get_str(), Tip()->GetBlockHash().GetHex()) << params;
        EXPECT_EQ(out["confirmations"].get_int(), confirmations) << params;
        EXPECT_EQ(out["coinbase"].get_bool(), coinbase) << params;
        EXPECT_EQ(out["scriptPubKey"]["hex"].get_str(), HexStr(m_keys.ScriptFor(SpendKind::P2WPKH))) << params;
        EXPECT_EQ(out["scriptPubKey"]["address"].get_str(), Wpkh()) << params;
    }
    EXPECT_EQ(Call("gettxout", "[" + pool_tx + ", 0]")["value"].getValStr(),
              ValueFromAmount(m_coinbases[0].txout.nValue - FEE).getValStr());

    // Dropping two digits leaves 62 and fails the length check. Adding "zz" below brings the
    // length back to 64, so that call gets past the length check and fails on the digits instead.
    const std::string short_id = spend->GetHash().GetHex().substr(2);
    EXPECT_EQ(Error("gettxout", "[\"" + short_id + "\", 0]"),
              std::make_pair(-8, "txid must be of length 64 (not 62, for '" + short_id + "')"));
    EXPECT_EQ(Error("gettxout", "[\"" + short_id + "zz\", 0]"),
              std::make_pair(-8, "txid must be hexadecimal string (not '" + short_id + "zz')"));
    // The output number must be a JSON number that fits the integer type: a string is refused, and
    // so is 4294967296, which is 2^32. Only the code is compared here. The -1 in the table above
    // does fit, and merely finds nothing.
    EXPECT_EQ(Error("gettxout", "[" + confirmed + ", \"0\"]").first, -1);
    EXPECT_EQ(Error("gettxout", "[" + confirmed + ", 4294967296]").first, -1);
}

/** MuHash of the coins given as "txid(stored hex) n height coinbase value script",
 *  in display order, by the big-integer model. */
const std::string PYTHON_SET_MUHASH = std::string(test::PYTHON_MUHASH_MODEL) + R"(
import sys
def compact(n):
    if n < 253: return bytes([n])
    if n <= 0xffff: return b'\xfd' + n.to_bytes(2, 'little')
    return b'\xfe' + n.to_bytes(4, 'little')
value = 1
for line in sys.stdin:
    txid, n, height, coinbase, amount, script = line.split()
    script = bytes.fromhex(script)
    element = (bytes.fromhex(txid) + int(n).to_bytes(4, 'little') +
               (int(height) * 2 + int(coinbase)).to_bytes(4, 'little') +
               int(amount).to_bytes(8, 'little', signed=True) + compact(len(script)) + script)
    value = value * muhash_num(element) % MUHASH_P
print(bytes.fromhex(muhash_digest(value))[::-1].hex())
)";

// Totals are checked against a direct listing of the coins, and the MuHash against a separate
// Python model fed with the same coins, so the command is not compared with itself.
TEST_F(UtxoRpcTest, SetStatisticsKeysTotalsAndMuHash)
{
    // A pool transaction is not in the set; the figures are the chain's.
    Pay({m_coinbases[0]});
    const std::map<COutPoint, Coin> coins = AllCoins();
    CAmount total = 0;
    std::vector<std::string> lines;
    for (const auto& [outpoint, coin] : coins) {
        total += coin.out.nValue;
        // HexStr writes the hash in stored byte order, unlike GetHex, because the model hashes
        // those bytes as they come. The model splits a line into exactly six fields, so an empty
        // script would break the unpacking.
        lines.push_back(HexStr(outpoint.hash) + " " + std::to_string(outpoint.n) + " " + std::to_string(coin.nHeight) +
                        " " + std::to_string(coin.fCoinBase) + " " + std::to_string(coin.out.nValue) + " " +
                        HexStr(coin.out.scriptPubKey));
    }
    const std::vector<std::string> walk{"height", "bestblock", "txouts", "bogosize"};
    // Builds the expected key list in answer order, as getKeys is compared as a sequence. The
    // digest key sits between bogosize and total_amount, and "none" passes an empty middle part.
    const auto keys = [&](std::vector<std::string> middle) {
        std::vector<std::string> k = walk;
        k.insert(k.end(), middle.begin(), middle.end());
        for (const char* tail : {"total_amount", "transactions", "disk_size"}) k.push_back(tail);
        return k;
    };
    // The first two rows show that hash_serialized_2 is the default type, and the muhash rows that
    // use_index false changes no key when the answer comes from a walk.
    for (const auto& [params, expected] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"[]", keys({"hash_serialized_2"})},
             {"[\"hash_serialized_2\", null, false]", keys({"hash_serialized_2"})},
             {"[\"muhash\"]", keys({"muhash"})},
             {"[\"muhash\", null, false]", keys({"muhash"})},
             {"[\"none\"]", keys({})},
         }) {
        const UniValue info = Call("gettxoutsetinfo", params);
        EXPECT_EQ(info.getKeys(), expected) << params;
        EXPECT_EQ(info["height"].get_int(), 110);
        EXPECT_EQ(info["bestblock"].get_str(), Tip()->GetBlockHash().GetHex());
        EXPECT_EQ(info["txouts"].get_int64(), static_cast<int64_t>(coins.size()));
        EXPECT_EQ(info["transactions"].get_int64(), static_cast<int64_t>(coins.size())); // one output each
        EXPECT_EQ(info["total_amount"].getValStr(), ValueFromAmount(total).getValStr());
    }
    const std::vector<std::string> model = test::RunPython(PYTHON_SET_MUHASH, lines);
    // Has to stop the test on failure, since model[0] is read next.
    ASSERT_EQ(model.size(), 1u);
    EXPECT_EQ(Call("gettxoutsetinfo", "[\"muhash\"]")["muhash"].get_str(), model[0]);

    // Hash type names are case-sensitive. The last row asks for the index explicitly and is still
    // refused, because this test has no coinstatsindex running.
    for (const auto& [params, code, message] : std::vector<std::tuple<std::string, int, std::string>>{
             {"[\"MuHash\"]", -8, "MuHash is not a valid hash_type"},
             {"[\"none\", 1]", -8, "Querying specific block heights requires coinstatsindex"},
             {"[\"muhash\", " + Quoted(Tip()->GetBlockHash()) + ", false]", -8, "Querying specific block heights requires coinstatsindex"},
             {"[\"none\", 1, true]", -8, "Querying specific block heights requires coinstatsindex"},
         }) {
        EXPECT_EQ(Error("gettxoutsetinfo", params), std::make_pair(code, message)) << params;
    }
    // The walk calls this hook, and the error thrown there becomes the command's error. It comes
    // last because the hook would end later walks as well.
    m_node.rpc_interruption_point = [] { throw JSONRPCError(RPC_CLIENT_NOT_CONNECTED, "Shutting down"); };
    EXPECT_EQ(Error("gettxoutsetinfo", "[\"muhash\"]"), std::make_pair(-9, std::string("Shutting down")));
}


// A scan on a second thread is held at a gate inside its walk while this thread asks for its
// status, tries a second start and aborts it. The later calls show that an aborted or failed scan
// leaves the slot free.
TEST_F(UtxoRpcTest, ScanStatusAndAbortFromASecondThread)
{
    // Enough coins for the walk to reach its first stop check at 8192.
    CMutableTransaction fan = test::MakeSpend({m_coinbases[0]}, {});
    for (int i = 0; i < 8300; ++i) fan.vout.emplace_back(1000, CScript() << OP_1);
    m_keys.Sign(fan, {m_coinbases[0]});
    ConnectOrFail(BuildBlock({fan}));
    const size_t coins = AllCoins().size();

    EXPECT_TRUE(Call("scantxoutset", "[\"status\"]").isNull());
    EXPECT_FALSE(Call("scantxoutset", "[\"abort\"]").get_bool()); // nothing to stop, and nothing stays stopped
    const std::string start = "[\"start\", [\"addr(" + Wpkh() + ")\"]]";

    // Declared before the future, so it is destroyed after it: the destructor of a std::async
    // future waits for its thread, which may still be using the gate. The checks up to Release are
    // EXPECT and not ASSERT, as an early return would wait on a scan still held there.
    test::WalkGate gate;
    Lend();
    m_node.rpc_interruption_point = gate.Hook();
    std::future<UniValue> scan = std::async(std::launch::async, [&] { return Execute("scantxoutset", start); });
    // From here the scan is known to be inside its walk, so the answers below do not depend on
    // thread timing.
    gate.WaitReached();
    const UniValue status = Execute("scantxoutset", "[\"status\"]");
    EXPECT_EQ(status.getKeys(), std::vector<std::string>{"progress"});
    EXPECT_GE(status["progress"].get_int(), 0);
    EXPECT_LE(status["progress"].get_int(), 100);
    const UniValue again = test::ThrownError([&] { Execute("scantxoutset", start); });
    EXPECT_EQ(find_value(again, "message").get_str(), "Scan already in progress, use action \"abort\" or \"status\"");
    // Must come before Release. Otherwise the walk could run to its end and report success.
    EXPECT_TRUE(Execute("scantxoutset", "[\"abort\"]").get_bool());
    gate.Release();
    // Waits for the scanning thread, and would rethrow here an exception thrown by the command.
    const UniValue stopped = scan.get();
    TakeBack();
    EXPECT_FALSE(stopped["success"].get_bool());
    // An aborted scan returns a normal result with success false and the count reached at the stop
    // check, not an error.
    EXPECT_EQ(stopped["txouts"].get_int(), 8192);

    EXPECT_TRUE(Call("scantxoutset", "[\"status\"]").isNull());
    // The earlier abort must not carry over: this scan has to visit the whole set.
    const UniValue full = Call("scantxoutset", start);
    EXPECT_EQ(full.getKeys(), (std::vector<std::string>{"success", "txouts", "height", "bestblock", "unspents", "total_amount"}));
    EXPECT_TRUE(full["success"].get_bool());
    EXPECT_EQ(full["txouts"].get_int64(), static_cast<int64_t>(coins));
    EXPECT_EQ(full["height"].get_int(), 111);
    EXPECT_EQ(full["bestblock"].get_str(), Tip()->GetBlockHash().GetHex());
    EXPECT_EQ(full["unspents"].size(), 109u); // every coinbase but the one spent

    // A shutdown ends the walk with an error and frees the slot.
    m_node.rpc_interruption_point = [] { throw JSONRPCError(RPC_CLIENT_NOT_CONNECTED, "Shutting down"); };
    EXPECT_EQ(Error("scantxoutset", start), std::make_pair(-9, std::string("Shutting down")));
    EXPECT_TRUE(Call("scantxoutset", "[\"status\"]").isNull());
}

TEST_F(UtxoRpcTest, ScanObjectsRangesAndNeedles)
{
    const std::string pubkey = HexStr(m_keys.Key().GetPubKey());
    // Two objects for one script: one needle, the first object's descriptor text.
    for (const auto& [objects, desc_prefix] : std::vector<std::pair<std::string, std::string>>{
             {"[\"combo(" + pubkey + ")\", \"addr(" + Wpkh() + ")\"]", "wpkh("},
             {"[\"addr(" + Wpkh() + ")\", {\"desc\": \"wpkh(" + pubkey + ")\"}]", "addr(" + Wpkh() + ")#"},
         }) {
        const UniValue found = Call("scantxoutset", "[\"start\", " + objects + "]");
        ASSERT_EQ(found["unspents"].size(), 110u) << objects;
        CAmount total = 0;
        for (const UniValue& u : found["unspents"].getValues()) {
            EXPECT_EQ(u.getKeys(), (std::vector<std::string>{"txid", "vout", "scriptPubKey", "desc", "amount", "height"}));
            // rfind with position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(u["desc"].get_str().rfind(desc_prefix, 0), 0u) << u["desc"].get_str();
            total += AmountFromValue(u["amount"]);
        }
        EXPECT_EQ(found["total_amount"].getValStr(), ValueFromAmount(total).getValStr());
        EXPECT_EQ(found["unspents"][0]["scriptPubKey"].get_str(), HexStr(m_keys.ScriptFor(SpendKind::P2WPKH)));
    }

    // A witness version 2 address.
    const CBlock block = BuildBlock({}, ALGO_SHA256D, 0, SpendKind::MLDSA65);
    ConnectOrFail(block);
    CTxDestination dest;
    ASSERT_TRUE(ExtractDestination(m_keys.ScriptFor(SpendKind::MLDSA65), dest));
    const std::string v2 = EncodeDestination(dest);
    // In Bech32 the 1 is the separator and the z after it encodes the value 2, the witness
    // version.
    EXPECT_EQ(v2.rfind("zlnrt1z", 0), 0u) << v2;
    const UniValue pq = Call("scantxoutset", "[\"start\", [\"addr(" + v2 + ")\"]]");
    ASSERT_EQ(pq["unspents"].size(), 1u);
    EXPECT_EQ(pq["unspents"][0]["txid"].get_str(), block.vTransactions[0]->GetHash().GetHex());
    EXPECT_EQ(pq["unspents"][0]["height"].get_int(), 111);

    // Outputs to a ranged key at chosen indexes; each range finds those inside it.
    CExtKey master;
    const std::vector<unsigned char> seed(32, 7);
    master.SetSeed(seed.data(), seed.size());
    const std::string ranged = "wpkh(" + EncodeExtPubKey(master.Neuter()) + "/*)";
    FlatSigningProvider keys;
    std::string error;
    const std::unique_ptr<Descriptor> parsed = Parse(ranged, keys, error);
    ASSERT_TRUE(parsed) << error;
    CMutableTransaction pay = test::MakeSpend({m_coinbases[1]}, {});
    // The indexes sit on and just beyond the range ends tried below: 5 and 6 around an end of 5,
    // 1000 and 1001 around the default end.
    for (const int index : {0, 2, 5, 6, 1000, 1001}) {
        std::vector<CScript> scripts;
        FlatSigningProvider out;
        ASSERT_TRUE(parsed->Expand(index, keys, scripts, out));
        pay.vout.emplace_back(COIN + index, scripts[0]);
    }
    // Signed only after the outputs are added, because the signature covers them.
    m_keys.Sign(pay, {m_coinbases[1]});
    ConnectOrFail(BuildBlock({pay}));
    // Both range ends are inclusive. Range 5 finds indexes 0, 2 and 5, while [6, 1001] finds 6,
    // 1000 and 1001. The last row gives 109 because the payment above spent one of the 110
    // coinbases.
    for (const auto& [object, count] : std::vector<std::pair<std::string, size_t>>{
             {"\"" + ranged + "\"", 5},                            // 0 to 1000
             {"{\"desc\": \"" + ranged + "\", \"range\": 5}", 3},     // 0 to 5
             {"{\"desc\": \"" + ranged + "\", \"range\": [2, 2]}", 1},
             {"{\"desc\": \"" + ranged + "\", \"range\": [6, 1001]}", 3},
             {"{\"desc\": \"addr(" + Wpkh() + ")\", \"range\": [0, 999999]}", 109}, // not ranged: index 0 only
         }) {
        const UniValue found = Call("scantxoutset", "[\"start\", [" + object + "]]");
        EXPECT_EQ(found["unspents"].size(), count) << object;
    }

    // [0, 999999] passed above and [0, 1000000] is too large, so a range may cover a million
    // indexes at most. A lone -1 is taken as the range's end and reported as too high. Leaving out
    // the objects gives -1, but an explicit null is a type error, -3.
    for (const auto& [params, code, message] : std::vector<std::tuple<std::string, int, std::string>>{
             {"[\"start\", [{\"desc\": \"" + ranged + "\", \"range\": [5, 3]}]]", -8, "Range specified as [begin,end] must not have begin after end"},
             {"[\"start\", [{\"desc\": \"" + ranged + "\", \"range\": -1}]]", -8, "End of range is too high"},
             {"[\"start\", [{\"desc\": \"" + ranged + "\", \"range\": [0, 1000000]}]]", -8, "Range is too large"},
             {"[\"start\", [{\"range\": 5}]]", -8, "Descriptor needs to be provided in scan object"},
             {"[\"start\", [5]]", -8, "Scan object needs to be either a string or an object"},
             {"[\"start\"]", -1, "scanobjects argument is required for the start action"},
             {"[\"start\", null]", -3, "Expected type array, got null"},
             {"[\"begin\", []]", -8, "Invalid command"},
             {"[5]", -3, "Expected type string, got number"},
         }) {
        EXPECT_EQ(Error("scantxoutset", params), std::make_pair(code, message)) << params;
        // A start refused while its objects are parsed must give the slot back, or later scans
        // would be told that one is in progress.
        EXPECT_TRUE(Call("scantxoutset", "[\"status\"]").isNull()) << "slot left taken by " << params;
    }
    EXPECT_EQ(Error("scantxoutset", "[\"start\", [\"pkh(nokey)\"]]").first, -5);
}

} // namespace
