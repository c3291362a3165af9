// Block templates, proposals, block and header submission, the submission's
// state catcher and the block reward at the halvings, through the command table
// on a regtest chain state.

#include <rpc/mining/commands.h>

#include <addrman.h>
#include <chain.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <consensus/params.h>
#include <consensus/validation.h>
#include <core_io.h>
#include <net.h>
#include <node/blockstorage.h>
#include <node/cs_main.h>
#include <primitives/block.h>
#include <rpc/server.h>
#include <serialize.h>
#include <streams.h>
#include <sync.h>
#include <util/args.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <validation.h>
#include <version.h>

#include <test/lib_node/manual_connman.h>
#include <test/rpc/chain_rpc_fixture.h>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>
#include <set>
#include <string>
#include <vector>

namespace {

// The smallest request object that gets past the segwit rule check; most tests pass it as the
// first parameter.
const std::string RULES = "{\"rules\": [\"segwit\"]}";
const std::string SEGWIT_RULE_ERROR =
    "getblocktemplate must be called with the segwit rule set (call with {\"rules\": [\"segwit\"]})";

// The serialized block as hex, which is the form submitblock and the proposal mode decode. The
// overload is chosen by the argument's static type: a CBlock brings its transactions along, so
// tests that want a bare header have to call GetBlockHeader first.
std::string HexOf(const CBlock& block)
{
    CDataStream stream(SER_NETWORK, PROTOCOL_VERSION);
    stream << block;
    return HexStr(MakeUCharSpan(stream));
}

std::string HexOf(const CBlockHeader& header)
{
    CDataStream stream(SER_NETWORK, PROTOCOL_VERSION);
    stream << header;
    return HexStr(MakeUCharSpan(stream));
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Adds short calls for the three ways a block meets the RPC layer: fetched as a template,
// submitted, or proposed. They return the raw answer, so a null result, which means acceptance,
// can be told from a reason string.
class TemplateRpcTest : public test::ChainRpcTest
{
protected:
    using ChainRpcTest::ChainRpcTest;

    UniValue Template(const std::string& algo = "sha256d") { return Call("getblocktemplate", "[" + RULES + ", " + Quoted(algo) + "]"); }
    UniValue Submit(const CBlock& block) { return Call("submitblock", "[" + Quoted(HexOf(block)) + "]"); }
    // No rules are sent: a proposal is answered before the segwit rule check, so only the mode and
    // the data matter.
    UniValue Propose(const CBlock& block)
    {
        return Call("getblocktemplate", "[{\"mode\": \"proposal\", \"data\": " + Quoted(HexOf(block)) + "}]");
    }
    /** A transaction in the mempool spending a mature coinbase. */
    void AddToPool(const test::Spendable& coin)
    {
        // The 50000 is the fee, which the cache test reads back from the template and from the
        // coinbase value.
        const CMutableTransaction tx = Spend({coin}, 50000, test::SpendKind::P2WPKH);
        // cs_main has to be held while the transaction is taken into the mempool.
        LOCK(cs_main);
        const MempoolAcceptResult result =
            AcceptToMemoryPool(Chainstate(), *m_mempool, MakeTransactionRef(tx), /*bypass_limits=*/false);
        // A fatal assertion returns only from this helper, not from the calling test.
        ASSERT_EQ(result.m_outcome, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
    }
};

constexpr int RANDOMX_HEIGHT = 50;

// Moves the RandomX activation to a low height, so that both sides of the boundary can be reached
// by mining a few dozen blocks.
class RandomXTemplateRpcTest : public TemplateRpcTest
{
protected:
    RandomXTemplateRpcTest() : TemplateRpcTest({{"-testactivationheight", "randomx@" + std::to_string(RANDOMX_HEIGHT)}}) {}
};

TEST_F(TemplateRpcTest, TemplateFieldsRulesAndErrors)
{
    // The tip is at height 2, so the template below is for height 3.
    Mine(2);
    // No request, a null one, and rules that are a string instead of an array all count as not
    // naming segwit.
    EXPECT_EQ(Error("getblocktemplate"), std::make_pair(-8, SEGWIT_RULE_ERROR));
    EXPECT_EQ(Error("getblocktemplate", "[null]"), std::make_pair(-8, SEGWIT_RULE_ERROR));
    EXPECT_EQ(Error("getblocktemplate", "[{\"rules\": \"segwit\"}]"), std::make_pair(-8, SEGWIT_RULE_ERROR));
    EXPECT_EQ(Error("getblocktemplate", "[" + RULES + ", \"SHA256D\"]"),
              std::make_pair(-8, std::string("Unknown mining algorithm: SHA256D")));
    // The algorithm is checked first, proposals included.
    EXPECT_EQ(Error("getblocktemplate", "[{\"mode\": \"proposal\"}, \"randomx\"]"),
              std::make_pair(-8, std::string("RandomX is not active yet")));
    // A mode of the wrong type gets the same answer as an unknown word.
    EXPECT_EQ(Error("getblocktemplate", "[{\"mode\": \"mine\"}]"), std::make_pair(-8, std::string("Invalid mode")));
    EXPECT_EQ(Error("getblocktemplate", "[{\"mode\": 1}]"), std::make_pair(-8, std::string("Invalid mode")));
    EXPECT_EQ(Error("getblocktemplate", "[{\"mode\": \"proposal\"}]"),
              std::make_pair(-3, std::string("Missing data String key for proposal")));
    EXPECT_EQ(Error("getblocktemplate", "[{\"mode\": \"proposal\", \"data\": \"00\"}]"),
              std::make_pair(-22, std::string("Block decode failed")));
    // The id must begin with a 64-digit block hash, so 63 characters fail in the hash parser,
    // whose message names the parameter and the length.
    EXPECT_EQ(Error("getblocktemplate", "[{\"rules\": [\"segwit\"], \"longpollid\": \"" + std::string(63, 'a') + "\"}]"),
              std::make_pair(-8, "longpollid must be of length 64 (not 63, for '" + std::string(63, 'a') + "')"));

    const UniValue tmpl = Template();
    // The comparison covers the order of the keys as well as their presence, so a field added or
    // moved in the template has to be changed here too.
    EXPECT_EQ(tmpl.getKeys(), (std::vector<std::string>{
                                  "capabilities", "version", "rules", "vbavailable", "vbrequired", "previousblockhash",
                                  "transactions", "coinbaseaux", "coinbasevalue", "longpollid", "target", "mintime",
                                  "mutable", "noncerange", "sigoplimit", "sizelimit", "weightlimit", "curtime", "bits",
                                  "height", "pow_algo_id", "pow_algo", "default_witness_commitment"}));
    EXPECT_EQ(tmpl["rules"].write(), "[\"csv\",\"!segwit\",\"taproot\",\"pqr\"]");
    EXPECT_EQ(tmpl["vbavailable"].write(), "{}");
    EXPECT_EQ(tmpl["previousblockhash"].get_str(), Tip()->GetBlockHash().GetHex());
    EXPECT_EQ(tmpl["height"].get_int(), 3);
    // A block's time must be greater than the median time of the blocks before it, so the earliest
    // allowed value is one second more.
    EXPECT_EQ(tmpl["mintime"].get_int64(), Tip()->GetMedianTimePast() + 1);
    // The mask singles out the version bits that carry the mining algorithm: 0x200 here for
    // sha256d, 0x400 in the RandomX test.
    EXPECT_EQ(tmpl["version"].get_int() & 0xF00, 0x200);
    EXPECT_EQ(tmpl["pow_algo"].get_str(), "sha256d");
    // The mempool is empty, so the value is the bare subsidy without fees.
    EXPECT_EQ(tmpl["coinbasevalue"].get_int64(), 50 * COIN);
    EXPECT_EQ(tmpl["sigoplimit"].get_int(), 80000);
    // The long-poll id: the tip's hash and the mempool's update count in decimal.
    const std::string id = tmpl["longpollid"].get_str();
    // The two parts are joined without a separator; the fixed length of the hash is what makes
    // them separable.
    EXPECT_EQ(id.substr(0, 64), Tip()->GetBlockHash().GetHex());
    EXPECT_EQ(id.substr(64), std::to_string(WITH_LOCK(cs_main, return m_mempool->GetTransactionsUpdated())));

    // Outside the server a long poll has nothing to wait for: RPC is not running.
    EXPECT_FALSE(IsRPCRunning());
    // The id still matches the tip and the mempool count, so this request would have to wait for a
    // change. Instead the call ends at once with the shutdown error.
    EXPECT_EQ(Error("getblocktemplate", "[{\"rules\": [\"segwit\"], \"longpollid\": " + Quoted(id) + "}]"),
              std::make_pair(-9, std::string("Shutting down")));
}

TEST_F(TemplateRpcTest, CacheIsReusedForFiveSecondsAndRebuiltForTheTip)
{
    // A coinbase can be spent only after 100 more blocks, so 101 blocks make the first coin usable
    // in the next one.
    const std::vector<test::Spendable> coins = Mine(101, test::SpendKind::P2WPKH);
    const UniValue first = Template();
    AddToPool(coins[0]);
    // Within 5 s a changed mempool keeps the template; the clock still moves.
    SetMockTime(Now() + 5);
    const UniValue second = Template();
    EXPECT_EQ(second["transactions"].size(), 0u);
    // The id describes the state the cached template was built from, so it stays the same although
    // the mempool has moved on. A client that waits with it is therefore still told about the new
    // transaction.
    EXPECT_EQ(second["longpollid"].get_str(), first["longpollid"].get_str());
    // The current time is filled in on each request, outside the cached part.
    EXPECT_GT(second["curtime"].get_int64(), first["curtime"].get_int64());
    SetMockTime(Now() + 6);
    // The reuse window has now passed, and the changed mempool leads to a new template that holds
    // the pool transaction.
    const UniValue third = Template();
    ASSERT_EQ(third["transactions"].size(), 1u);
    EXPECT_NE(third["longpollid"].get_str(), first["longpollid"].get_str());
    EXPECT_EQ(third["transactions"][0]["fee"].get_int64(), 50000);
    // The input comes from a coinbase already in the chain; depends refers only to other
    // transactions of the same template.
    EXPECT_EQ(third["transactions"][0]["depends"].size(), 0u);
    // Subsidy plus fee in the smallest unit: 5,000,000,000 + 50,000 = 5,000,050,000.
    EXPECT_EQ(third["coinbasevalue"].get_int64(), 50 * COIN + 50000);
    const std::string data = third["transactions"][0]["data"].get_str();
    CMutableTransaction tx;
    // The weight can be recomputed only if the data includes the witness, so the transaction is
    // decoded in its witness form.
    ASSERT_TRUE(DecodeHexTx(tx, data, false, true));
    EXPECT_EQ(third["transactions"][0]["weight"].get_int64(), GetTransactionWeight(CTransaction(tx)));
    SetMockTime(Now());

    // A new tip rebuilds at once.
    Mine(1);
    const UniValue fourth = Template();
    EXPECT_EQ(fourth["previousblockhash"].get_str(), Tip()->GetBlockHash().GetHex());
}

TEST_F(RandomXTemplateRpcTest, SeedHeightsAndAlgorithmSwitch)
{
    // Activation is judged by the height of the next block. With the tip at 48 the next block is
    // 49, one too early; one more block makes it 50.
    Mine(RANDOMX_HEIGHT - 2);
    EXPECT_EQ(Error("getblocktemplate", "[" + RULES + ", \"randomx\"]"),
              std::make_pair(-8, std::string("RandomX is not active yet")));
    Mine(1);
    struct SeedCase {
        int next_height;
        int seed_height;
    };
    // The cases show that the seed block stays the same over a range of heights: 50 and 60 both
    // use the genesis block, 70 and 100 both use block 56.
    for (const SeedCase& c : std::vector<SeedCase>{{50, 0}, {60, 0}, {70, 56}, {100, 56}}) {
        // A template for height h needs the tip at h - 1. From tip 49 the cases mine 0, 10, 10 and
        // 30 blocks. The heights have to ascend, because the loop only ever adds blocks.
        const int missing = c.next_height - 1 - WITH_LOCK(cs_main, return Chainstate().m_chain.Height());
        if (missing > 0) Mine(missing);
        const UniValue sha = Template();
        EXPECT_FALSE(sha.exists("randomx_seed"));
        const UniValue rx = Template("randomx");
        EXPECT_EQ(rx["height"].get_int(), c.next_height);
        EXPECT_EQ(rx["pow_algo_id"].get_int(), 1);
        EXPECT_EQ(rx["pow_algo"].get_str(), "randomx");
        EXPECT_EQ(rx["version"].get_int() & 0xF00, 0x400);
        EXPECT_EQ(rx["randomx_seed_height"].get_int(), c.seed_height) << c.next_height;
        // Stored byte order: the reverse of the hash as shown.
        const uint256 seed = At(c.seed_height)->GetBlockHash();
        EXPECT_EQ(rx["randomx_seed"].get_str(), HexStr(seed));
        EXPECT_NE(rx["randomx_seed"].get_str(), seed.GetHex());
        // Asked again at the same tip right after the RandomX request, sha256d must not get the
        // template cached for the other algorithm.
        EXPECT_EQ(Template()["version"].get_int() & 0xF00, 0x200);
    }
}

// Gives both deployments a start time of 0 and an end far in the future, so that they go through
// signalling. For taproot this replaces the regtest default, under which the plain fixture lists
// it as an active rule.
class SignallingTemplateRpcTest : public TemplateRpcTest
{
protected:
    SignallingTemplateRpcTest()
        : TemplateRpcTest({{"-vbparams", "testdummy:0:9999999999"}, {"-vbparams", "taproot:0:9999999999"}}) {}
};

TEST_F(SignallingTemplateRpcTest, StartedDeploymentsAreOfferedAndReported)
{
    // Signalling starts with the second period.
    Mine(ConsensusParams().nVersionBitsPeriod - 1);
    const UniValue tmpl = Template();
    // Taproot has only started here, so it is missing from the rules and appears among the
    // available deployments instead.
    EXPECT_EQ(tmpl["rules"].write(), "[\"csv\",\"!segwit\",\"pqr\"]");
    const UniValue available = tmpl["vbavailable"];
    EXPECT_EQ(available.getKeys(), (std::vector<std::string>{"testdummy", "taproot"}));
    for (const auto pos : {Consensus::DEPLOYMENT_TESTDUMMY, Consensus::DEPLOYMENT_TAPROOT}) {
        const int bit = ConsensusParams().deployments[pos].bit;
        EXPECT_EQ(available[gbt_vb_name(pos)].get_int(), bit);
        // Clients need not name them: the bits stay set.
        EXPECT_NE(tmpl["version"].get_int() & (1 << bit), 0);
    }

    const UniValue taproot = Call("getblockchaininfo")["softforks"]["taproot"];
    EXPECT_FALSE(taproot["active"].get_bool());
    // An activation height is reported only once it is known, so the key is absent while
    // signalling is still going on.
    EXPECT_FALSE(taproot.exists("height"));
    const UniValue zlp9 = taproot["zlp9"];
    EXPECT_EQ(zlp9.getKeys(), (std::vector<std::string>{"status", "bit", "start_time", "timeout", "since", "statistics",
                                                        "min_activation_height"}));
    EXPECT_EQ(zlp9["status"].get_str(), "started");
    // The state counts from the first block of the second period, whose height equals the period
    // length.
    EXPECT_EQ(zlp9["since"].get_int(), ConsensusParams().nVersionBitsPeriod);
    EXPECT_EQ(zlp9["statistics"].getKeys(),
              (std::vector<std::string>{"period", "threshold", "elapsed", "count", "possible"}));
    EXPECT_EQ(zlp9["statistics"]["period"].get_int(), ConsensusParams().nVersionBitsPeriod);
}

// The checks run in a fixed order, and the test removes one obstacle at a time: no connection
// manager (-31), no peer (-9), still downloading blocks (-10), and then a template.
TEST_F(TemplateRpcTest, MainNetworkChecksPeersAndDownloadAndListsItsRules)
{
    // The call installs the new parameters and hands back the previous ones. They must be kept,
    // because the fixture's chain still needs them afterwards.
    std::unique_ptr<const CChainParams> regtest = ReplaceParamsForTesting(CreateChainParams(gArgs, CBaseChainParams::MAIN));
    // Puts the regtest parameters back on any way out of the test, including a failed assertion.
    // It is declared after the pointer it refers to, so it is destroyed first, while that pointer
    // still exists.
    struct Restore {
        std::unique_ptr<const CChainParams>& params;
        ~Restore() { ReplaceParamsForTesting(std::move(params)); }
    } restore{regtest};

    EXPECT_EQ(Error("getblocktemplate", "[" + RULES + "]"),
              std::make_pair(-31, std::string("Error: Peer-to-peer functionality missing or disabled")));
    CAddrMan addrman{/*deterministic=*/true};
    auto connman = std::make_unique<test::TestConnman>(1, 2, addrman);
    // Ownership moves to the node on the next line, so a plain pointer is kept for adding and
    // removing the peer.
    test::TestConnman* peers = connman.get();
    m_node.connman = std::move(connman);
    EXPECT_EQ(Error("getblocktemplate", "[" + RULES + "]"), std::make_pair(-9, std::string("Zelno Core is not connected!")));

    // An event handler that does nothing: the peer only has to count as a connection, and no
    // messages are exchanged.
    struct NoEvents final : NetEventsInterface {
        void InitializeNode(CNode*) override {}
        void FinalizeNode(const CNode&) override {}
        bool ProcessMessages(CNode*, std::atomic<bool>&) override { return false; }
        bool SendMessages(CNode*) override { return true; }
    } events;
    // The other end of the peer's socket, filled in by AddPairedNode. The test owns it and closes
    // it at the end.
    int far = -1;
    CNode* peer = peers->AddPairedNode(events, ConnectionType::OUTBOUND_FULL_RELAY, CAddress{}, &far);
    ASSERT_NE(peer, nullptr);
    // The fixture's chain has far less work than the main network asks for.
    EXPECT_EQ(Error("getblocktemplate", "[" + RULES + "]"),
              std::make_pair(-10, std::string("Zelno Core is in initial sync and waiting for blocks...")));

    // Once the download is over (latched while the regtest parameters were in
    // force), the main network's rules: taproot always active, pqr never.
    ReplaceParamsForTesting(std::move(regtest)).swap(regtest);
    // Regtest is in force at this point, and the variable named regtest holds the main network's
    // parameters until the exchange is made again.
    SetMockTime(Tip()->GetBlockTime()); // a recent tip
    // Called mainly for its lasting effect: once the download counts as finished, the answer stays
    // that way under the main network's parameters too.
    const bool in_download = WITH_LOCK(cs_main, return Chainstate().IsInitialBlockDownload());
    SetMockTime(Now());
    // The same exchange a second time. It leaves the regtest parameters in the variable again,
    // which is what Restore hands back at the end.
    ReplaceParamsForTesting(std::move(regtest)).swap(regtest);
    // Checked only now, so that an early return finds the clock and the parameters already in the
    // state Restore expects.
    ASSERT_FALSE(in_download);
    const UniValue tmpl = Template();
    EXPECT_EQ(tmpl["rules"].write(), "[\"csv\",\"!segwit\",\"taproot\"]");
    EXPECT_EQ(tmpl["vbavailable"].write(), "{}");

    peers->RemoveNode(events, peer);
    close(far);
    // The connection manager was built with addrman, a local of this test, so it has to go before
    // that local does.
    m_node.connman.reset();
}

TEST_F(TemplateRpcTest, ProposalsAnsweredWithoutStoringAnything)
{
    Mine(3);
    CBlock tip_block;
    ASSERT_TRUE(node::ReadBlockFromDisk(tip_block, Tip(), ConsensusParams()));
    // The block is known and fully validated, which gives the plain answer without a suffix.
    EXPECT_EQ(Propose(tip_block).get_str(), "duplicate");

    const CBlock next = BuildBlock({});
    // Null means that the proposal would be accepted.
    EXPECT_TRUE(Propose(next).isNull());
    // Not stored: the same block is still new to the node.
    EXPECT_EQ(WITH_LOCK(cs_main, return m_chainman->m_blockman.LookupBlockIndex(next.GetHash())), nullptr);

    // Changing the root also changes the block's hash, so the proposal is not taken for a known
    // block and reaches the Merkle check.
    CBlock bad_root = next;
    bad_root.hashMerkleRoot = uint256::ONE;
    EXPECT_EQ(Propose(bad_root).get_str(), "bad-txnmrklroot");
    // The proof of work is not checked.
    CBlock unsolved = next;
    ++unsolved.nNonce;
    EXPECT_TRUE(Propose(unsolved).isNull());

    // Block 3 is the tip, so a block on block 2 has the wrong parent for a test against the
    // current state. It is neither accepted nor refused.
    EXPECT_EQ(Propose(BlockOn(At(2), 0, 90)).get_str(), "inconclusive-not-best-prevblk");
    // Storing puts the side block in the index without full validation, which is the state between
    // the plain duplicate and the invalid one.
    const CBlockIndex* side = Store(BlockOn(At(1), 0, 90));
    CBlock side_block;
    ASSERT_TRUE(node::ReadBlockFromDisk(side_block, side, ConsensusParams()));
    EXPECT_EQ(Propose(side_block).get_str(), "duplicate-inconclusive");

    BlockValidationState state;
    // The tip's index entry is now marked as failed. The block was read from disk at the start, so
    // the same bytes can be proposed again.
    ASSERT_TRUE(Chainstate().InvalidateBlock(state, Tip()));
    EXPECT_EQ(Propose(tip_block).get_str(), "duplicate-invalid");
}

TEST_F(TemplateRpcTest, EverySubmitBlockAnswer)
{
    Mine(2);
    EXPECT_EQ(Error("submitblock", "[\"\"]"), std::make_pair(-22, std::string("Block decode failed")));
    EXPECT_EQ(Error("submitblock", "[\"zz\"]"), std::make_pair(-22, std::string("Block decode failed")));
    // This block decodes without trouble; it is refused because there is no first transaction to
    // look at.
    CBlock empty = BlockOn(Tip());
    empty.vTransactions.clear();
    EXPECT_EQ(Error("submitblock", "[" + Quoted(HexOf(empty)) + "]"),
              std::make_pair(-22, std::string("Block does not start with a coinbase")));
    CBlock no_coinbase = BlockOn(Tip());
    CMutableTransaction not_coinbase(*no_coinbase.vTransactions[0]);
    // A coinbase is recognised by the null outpoint of its only input. Giving the index a real
    // value makes this an ordinary transaction, though the hash part stays zero.
    not_coinbase.vin[0].prevout.n = 0;
    no_coinbase.vTransactions[0] = MakeTransactionRef(not_coinbase);
    EXPECT_EQ(Error("submitblock", "[" + Quoted(HexOf(no_coinbase)) + "]"),
              std::make_pair(-22, std::string("Block does not start with a coinbase")));
    // A number in place of the hex string fails the argument check. Only the code is compared, not
    // the message.
    EXPECT_EQ(Error("submitblock", "[1]").first, -1);

    CBlock good = BuildBlock({});
    EXPECT_TRUE(Submit(good).isNull());
    EXPECT_EQ(Tip()->GetBlockHash(), good.GetHash());
    EXPECT_EQ(Submit(good).get_str(), "duplicate");

    CBlock high = BuildBlock({});
    // Finishes the block with a proof of work that deliberately misses the target, while the rest
    // stays valid.
    test::FinishBlock(high, Tip(), ConsensusParams(), /*meets=*/false);
    EXPECT_EQ(Submit(high).get_str(), "high-hash");

    // Its coinbase lacks the witness nonce: the node adds it before checking.
    CBlock bare = BuildBlock({});
    CMutableTransaction coinbase(*bare.vTransactions[0]);
    coinbase.vin[0].scriptWitness.SetNull();
    // The transaction id does not cover the witness, so the Merkle root and the block hash stay as
    // they were. That is why the tip can be compared with the hash of this stripped block after
    // the node has filled in the nonce.
    bare.vTransactions[0] = MakeTransactionRef(coinbase);
    EXPECT_TRUE(Submit(bare).isNull());
    EXPECT_EQ(Tip()->GetBlockHash(), bare.GetHash());

    // A valid block on a shorter branch is stored but never checked in full.
    const CBlock side = BlockOn(At(1), 0, 90);
    EXPECT_EQ(Submit(side).get_str(), "inconclusive");
    // A block that failed before.
    CBlock bad_root = BuildBlock({});
    bad_root.hashMerkleRoot = uint256::ONE;
    // The root is part of the header, so the earlier work no longer counts. Without solving the
    // block again the answer could be high-hash instead of the Merkle error.
    test::SolveBlock(bad_root, Tip(), ConsensusParams());
    EXPECT_EQ(Submit(bad_root).get_str(), "bad-txnmrklroot");
    // Taken before the invalidation, which moves the chain's tip to the parent; Tip() would then
    // name a different block.
    const CBlockIndex* tip = Tip();
    BlockValidationState state;
    CBlock tip_block;
    ASSERT_TRUE(node::ReadBlockFromDisk(tip_block, tip, ConsensusParams()));
    ASSERT_TRUE(Chainstate().InvalidateBlock(state, const_cast<CBlockIndex*>(tip)));
    EXPECT_EQ(Submit(tip_block).get_str(), "duplicate-invalid");
}

TEST_F(TemplateRpcTest, SubmitHeaderErrors)
{
    Mine(2);
    EXPECT_EQ(Error("submitheader", "[\"\"]"), std::make_pair(-22, std::string("Block header decode failed")));
    // Three bytes are far fewer than the 80 of a header.
    EXPECT_EQ(Error("submitheader", "[\"aabbcc\"]"), std::make_pair(-22, std::string("Block header decode failed")));
    CBlockHeader orphan = BlockOn(Tip()).GetBlockHeader();
    // The changed header has no matching proof of work either, but the missing parent is reported
    // first.
    orphan.hashPrevBlock = uint256::ONE;
    EXPECT_EQ(Error("submitheader", "[" + Quoted(HexOf(orphan)) + "]"),
              std::make_pair(-25, "Must submit previous header (" + uint256::ONE.GetHex() + ") first"));

    CBlock unsolved = BlockOn(Tip());
    test::SolveBlock(unsolved, Tip(), ConsensusParams(), /*meets=*/false);
    EXPECT_EQ(Error("submitheader", "[" + Quoted(HexOf(unsolved.GetBlockHeader())) + "]"),
              std::make_pair(-25, std::string("high-hash")));

    // Only the header is sent, so the command accepts it without having the transactions.
    const CBlock next = BlockOn(Tip());
    EXPECT_TRUE(Call("submitheader", "[" + Quoted(HexOf(next.GetBlockHeader())) + "]").isNull());
    // Known and valid: accepted again.
    EXPECT_TRUE(Call("submitheader", "[" + Quoted(HexOf(next.GetBlockHeader())) + "]").isNull());

    const CBlockIndex* tip = Tip();
    // Copied before the invalidation so that the same header can be sent again.
    const CBlockHeader tip_header = tip->GetBlockHeader();
    BlockValidationState state;
    ASSERT_TRUE(Chainstate().InvalidateBlock(state, const_cast<CBlockIndex*>(tip)));
    // For a header known to have failed, the reason arrives as an error with code -25, unlike
    // submitblock, which returns duplicate-invalid as a result.
    EXPECT_EQ(Error("submitheader", "[" + Quoted(HexOf(tip_header)) + "]"), std::make_pair(-25, std::string("duplicate")));
}

TEST_F(TemplateRpcTest, HelpOfTheBlockCommandsRenders)
{
    // Rendering builds the full declaration, so a mistake in one of these help texts shows up here
    // without a call to the command. The text has to begin with the command's name.
    for (const std::string name : {"getblock", "getblockheader", "getblockchaininfo", "getchaintips", "getblocktemplate",
                                   "submitblock", "submitheader"}) {
        const std::string help = m_table.help(name, JSONRPCRequest{});
        EXPECT_EQ(help.rfind(name, 0), 0u) << help;
        EXPECT_NE(help.find("Examples:"), std::string::npos) << name;
    }
    const std::string gbt = m_table.help("getblocktemplate", JSONRPCRequest{});
    // The parentheses in the usage line mark both arguments as optional.
    EXPECT_NE(gbt.find("getblocktemplate ( \"template_request\" \"algo\" )"), std::string::npos) << gbt;
}

TEST(SubmitStateCatcherTest, KeepsTheLastVerdictOnItsBlockOnly)
{
    CBlock mine;
    // Different nonces give the two otherwise empty blocks different hashes, and the hash is all
    // the catcher compares.
    mine.nNonce = 1;
    CBlock other;
    other.nNonce = 2;
    submitblock_StateCatcher catcher(mine.GetHash());
    EXPECT_FALSE(catcher.found);

    BlockValidationState invalid;
    invalid.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-other", "detail");
    catcher.BlockChecked(other, invalid);
    EXPECT_FALSE(catcher.found);
    // A fresh state already counts as valid, so only found tells "no verdict yet" from "checked
    // and valid".
    EXPECT_TRUE(catcher.state.IsValid());

    BlockValidationState first;
    first.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, "high-hash", "proof of work failed");
    catcher.BlockChecked(mine, first);
    EXPECT_TRUE(catcher.found);
    EXPECT_EQ(catcher.state.GetRejectReason(), "high-hash");
    EXPECT_EQ(catcher.state.GetDebugMessage(), "proof of work failed");

    // A later verdict replaces the earlier one completely: the rejection is gone and the state is
    // valid again.
    catcher.BlockChecked(mine, BlockValidationState{});
    EXPECT_TRUE(catcher.found);
    EXPECT_TRUE(catcher.state.IsValid());
    EXPECT_TRUE(ZLP22ValidationResult(catcher.state).isNull());

    BlockValidationState unnamed;
    // An invalid state without a reason still needs a non-empty answer, because null would read as
    // acceptance.
    unnamed.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "");
    EXPECT_EQ(ZLP22ValidationResult(unnamed).get_str(), "rejected");
    BlockValidationState error;
    // An error of the node itself is not a verdict on the block, so it is thrown with code -25
    // instead of being returned as a reason.
    error.Error("disk failure");
    const UniValue thrown = test::ThrownError([&] { ZLP22ValidationResult(error); });
    EXPECT_EQ(find_value(thrown, "code").get_int(), -25);
    EXPECT_EQ(find_value(thrown, "message").get_str(), error.ToString());
    EXPECT_EQ(gbt_vb_name(Consensus::DEPLOYMENT_TAPROOT), "taproot");
}

TEST_F(TemplateRpcTest, BlockRewardHalvesAtTheBoundaries)
{
    // The interval is changed in the shared parameters themselves, so the chain mines and checks
    // its blocks with the short interval as well.
    Consensus::Params& params = const_cast<Consensus::Params&>(ConsensusParams());
    const int interval = params.nHalvingInterval;
    params.nHalvingInterval = 5;
    // Writes the saved interval back when the test ends, also after a failed assertion, so that
    // later tests see the usual parameters.
    struct Restore {
        Consensus::Params& params;
        int interval;
        ~Restore() { params.nHalvingInterval = interval; }
    } restore{params, interval};
    // The tip's own subsidy, in ZLN: 50 until the first halving, then halved.
    const std::vector<std::pair<int, std::string>> table{
        {0, "50.00000000"}, {4, "50.00000000"}, {5, "25.00000000"}, {9, "25.00000000"}, {10, "12.50000000"}, {15, "6.25000000"}};
    // The number of halvings is the height divided by 5, rounded down: height 9 gives 1 and 25
    // coins, height 15 gives 3 and 50 / 8 = 6.25. The heights ascend because the chain only grows;
    // at height 0 nothing is mined.
    for (const auto& [height, reward] : table) {
        const int missing = height - WITH_LOCK(cs_main, return Chainstate().m_chain.Height());
        if (missing > 0) Mine(missing);
        // Compares the number as written in the JSON, so all eight decimals count and no rounding
        // of a floating-point value can hide a difference.
        EXPECT_EQ(find_value(Call("getblockreward"), "blockreward").getValStr(), reward) << height;
    }
}

} // namespace
