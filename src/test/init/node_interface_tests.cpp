// The node interface: neutral figures without node components, and the chain's
// figures once start-up has loaded it.
#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <interfaces/handler.h>
#include <interfaces/node.h>
#include <node/context.h>
#include <node/cs_main.h>
#include <node/ui_interface.h>
#include <policy/settings.h>
#include <rpc/protocol.h>
#include <script/script.h>
#include <validation.h>

#include <test/init/app_init_fixture.h>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace test {
namespace {

// Builds the interface over a context with no component set, so that each reading has to come from
// a fallback instead of a node part. Counts and totals fall back to zero, the block hash and time
// to the selected chain's genesis block, and the calls on bans and peers report failure.
TEST(NodeInterfaceTest, EmptyContextReadsNeutralValues)
{
    // Has to come before the genesis comparisons below, because Params() returns whatever chain
    // was selected last.
    SelectParams(CBaseChainParams::REGTEST);
    node::NodeContext context;
    const std::unique_ptr<interfaces::Node> node = interfaces::MakeNode(&context);
    EXPECT_EQ(node->context(), &context);
    EXPECT_EQ(node->getNodeCount(ConnectionDirection::Both), 0U);
    EXPECT_EQ(node->getTotalBytesRecv(), 0);
    EXPECT_EQ(node->getTotalBytesSent(), 0);
    EXPECT_EQ(node->getMempoolSize(), 0U);
    EXPECT_EQ(node->getMempoolDynamicUsage(), 0U);
    // -1 means that there is no chain at all. It differs from 0, the height of a loaded chain that
    // holds only its genesis block.
    EXPECT_EQ(node->getNumBlocks(), -1);
    EXPECT_EQ(node->getBestBlockHash(), Params().GenesisBlock().GetHash());
    EXPECT_EQ(node->getLastBlockTime(), Params().GenesisBlock().GetBlockTime());
    EXPECT_FALSE(node->isInitialBlockDownload());
    EXPECT_FALSE(node->getNetworkActive());
    node->setNetworkActive(true); // nothing to switch
    EXPECT_EQ(node->getDustRelayFee(), dustRelayFee);
    // Starts with one entry, so the emptiness check below proves that the failing call cleared the
    // list and did not just leave it alone.
    interfaces::Node::NodesStats stats(1);
    EXPECT_FALSE(node->getNodesStats(stats));
    EXPECT_TRUE(stats.empty());
    banmap_t bans;
    EXPECT_FALSE(node->getBanned(bans));
    EXPECT_FALSE(node->ban(CNetAddr(), 60));
    EXPECT_FALSE(node->unban(CSubNet()));
    EXPECT_FALSE(node->disconnectById(0));
    EXPECT_FALSE(node->disconnectByAddress(CNetAddr()));
    EXPECT_TRUE(node->externalSigners().empty()); // no -signer
    std::string broadcast_error;
    // The transaction has neither inputs nor outputs, yet the expected error is about the absent
    // peer-to-peer part: that condition is reported ahead of any complaint about the transaction.
    EXPECT_EQ(node->broadcastTransaction(MakeTransactionRef(CMutableTransaction{}), 0, broadcast_error),
              TransactionError::PEER_TO_PEER_DISABLED);
    node->setContext(nullptr);
    EXPECT_EQ(node->context(), nullptr);
    // The selected chain is process-wide state, so it is set back to main for whatever test runs
    // next in this process.
    SelectParams(CBaseChainParams::MAIN);
}

// Reads the same figures on both sides of a shutdown through one interface object. After
// appShutdown the object stays usable and gives the neutral values of an empty context again.
TEST(NodeInterfaceTest, ChainFiguresAfterTheChainLoadAndNoneAfterShutdown)
{
    StartupRun run;
    ASSERT_TRUE(run.Start({}));
    ASSERT_TRUE(AppInitLoadChain(run.m_node));
    ASSERT_TRUE(AppInitImport(run.m_node, nullptr));
    const std::unique_ptr<interfaces::Node> node = interfaces::MakeNode(&run.m_node);
    EXPECT_EQ(node->getNumBlocks(), 0);
    EXPECT_EQ(node->getBestBlockHash(), Params().GenesisBlock().GetHash());
    // Neither -7 can be a real result, so the checks below show that getHeaderTip wrote both
    // outputs, even though the expected height is 0.
    int height = -7;
    int64_t time = -7;
    ASSERT_TRUE(node->getHeaderTip(height, time));
    EXPECT_EQ(height, 0);
    EXPECT_EQ(time, Params().GenesisBlock().GetBlockTime());
    EXPECT_EQ(node->getMempoolSize(), 0U);
    EXPECT_TRUE(node->getNetworkActive());

    node->appShutdown();
    // Shutdown clears the context's own members, and the interface reads through its pointer to
    // that context, which is why the calls below see the change.
    EXPECT_FALSE(run.m_node.args);
    EXPECT_EQ(node->getNumBlocks(), -1);
    EXPECT_FALSE(node->getHeaderTip(height, time));
    EXPECT_FALSE(node->getNetworkActive());
    SelectParams(CBaseChainParams::MAIN);
}

TEST(NodeInterfaceTest, BansPeerStatsCoinsAndRpcOnAStartedNode)
{
    StartupRun run;
    ASSERT_TRUE(run.Start({}));
    ASSERT_TRUE(AppInitLoadChain(run.m_node));
    ASSERT_TRUE(AppInitImport(run.m_node, nullptr));
    const std::unique_ptr<interfaces::Node> node = interfaces::MakeNode(&run.m_node);

    int ban_signals = 0;
    // The handler object keeps the subscription alive, so it is held in a variable; a discarded
    // return value would end it at once. The callback writes to ban_signals by reference, so the
    // counter is declared first.
    const std::unique_ptr<interfaces::Handler> banned = node->handleBannedListChanged([&] { ++ban_signals; });
    CNetAddr addr;
    ASSERT_TRUE(LookupHost("127.0.0.9", addr, false));
    EXPECT_TRUE(node->ban(addr, 3600));
    banmap_t bans;
    ASSERT_TRUE(node->getBanned(bans));
    ASSERT_EQ(bans.size(), 1U);
    // A ban on a single address is stored under the subnet that covers just that address, so the
    // unban below has to name CSubNet(addr).
    EXPECT_EQ(bans.begin()->first, CSubNet(addr));
    EXPECT_TRUE(node->unban(CSubNet(addr)));
    ASSERT_TRUE(node->getBanned(bans));
    EXPECT_TRUE(bans.empty());
    // One ban and one unban make at least two notifications. The lower bound allows for further
    // ones.
    EXPECT_GE(ban_signals, 2);

    // No peers: an empty list, also while another thread holds cs_main.
    interfaces::Node::NodesStats stats;
    EXPECT_TRUE(node->getNodesStats(stats));
    EXPECT_TRUE(stats.empty());
    {
        // Two promises fix the order between the threads: held tells the test that cs_main is
        // taken, and release tells the holder to let go. Without the wait on held, the call could
        // run before the lock was taken and prove nothing.
        std::promise<void> held, release;
        std::thread holder([&] {
            LOCK(cs_main);
            held.set_value();
            release.get_future().wait();
        });
        held.get_future().wait();
        // If this call waited for cs_main, the test would hang here, since the holder gives up the
        // lock only after release is set on the next line.
        EXPECT_TRUE(node->getNodesStats(stats)); // returns without waiting for the lock
        release.set_value();
        holder.join();
    }
    EXPECT_FALSE(node->disconnectById(12345));

    // A coin the chain state holds, and one it does not.
    const COutPoint outpoint(uint256::ONE, 3);
    {
        LOCK(cs_main);
        // Puts the coin straight into the in-memory view, so no block or transaction is needed:
        // value 42, created at height 1, not from a coinbase.
        run.m_node.chainman->ActiveChainstate().CoinsTip().AddCoin(
            outpoint, Coin(CTxOut(42, CScript() << OP_1), 1, false), false);
    }
    Coin coin;
    ASSERT_TRUE(node->getUnspentOutput(outpoint, coin));
    EXPECT_EQ(coin.out.nValue, 42);
    // Same transaction id, but output 4 instead of 3: the lookup has to match the whole outpoint.
    EXPECT_FALSE(node->getUnspentOutput(COutPoint(uint256::ONE, 4), coin));

    // Console commands run on the node's table.
    const std::vector<std::string> commands = node->listRpcCommands();
    // The call is tried only when the command is in the table. Both a result of 0, the height of a
    // chain with just its genesis block, and the warm-up error are accepted.
    if (std::find(commands.begin(), commands.end(), "getblockcount") != commands.end()) {
        // Errors come back as the command's JSON-RPC error object; this one
        // while the process is still warming up.
        try {
            EXPECT_EQ(node->executeRpc("getblockcount", UniValue(UniValue::VARR), "").get_int(), 0);
        } catch (const UniValue& error) {
            EXPECT_EQ(find_value(error, "code").get_int(), RPC_IN_WARMUP) << error.write();
        }
    }
    node->appShutdown();
    SelectParams(CBaseChainParams::MAIN);
}

// Fires the signals by hand through uiInterface, with no node running, and checks what arrives at
// callbacks registered through the interface.
TEST(NodeInterfaceTest, SubscriptionsReceiveUntilTheirHandlerGoes)
{
    SelectParams(CBaseChainParams::REGTEST);
    node::NodeContext context;
    const std::unique_ptr<interfaces::Node> node = interfaces::MakeNode(&context);
    std::vector<std::string> messages;
    std::unique_ptr<interfaces::Handler> init = node->handleInitMessage([&](const std::string& m) { messages.push_back(m); });
    std::vector<std::pair<interfaces::BlockTip, double>> headers;
    const std::unique_ptr<interfaces::Handler> header_tip =
        node->handleNotifyHeaderTip([&](SynchronizationState, interfaces::BlockTip tip, double progress) {
            headers.emplace_back(tip, progress);
        });
    int progress_calls = 0;
    const std::unique_ptr<interfaces::Handler> progress =
        node->handleShowProgress([&](const std::string&, int percent, bool) { progress_calls += percent; });

    uiInterface.InitMessage("one");
    // Destroying the handler disconnects its callback, so "two" is not recorded. The other two
    // handlers live on to the end of the test.
    init.reset();
    uiInterface.InitMessage("two");
    EXPECT_EQ(messages, std::vector<std::string>{"one"});

    CBlockIndex index(Params().GenesisBlock());
    const uint256 hash = Params().GenesisBlock().GetHash();
    // The index keeps only a pointer to its hash, so the hash needs a variable of its own that is
    // still there when the signal fires.
    index.phashBlock = &hash;
    // A height that the genesis block does not have shows that the tip's height is taken from the
    // index entry, while time and hash still match genesis.
    index.nHeight = 7;
    uiInterface.NotifyHeaderTip(SynchronizationState::POST_INIT, &index);
    ASSERT_EQ(headers.size(), 1U);
    EXPECT_EQ(headers[0].first.block_height, 7);
    EXPECT_EQ(headers[0].first.block_time, Params().GenesisBlock().GetBlockTime());
    EXPECT_EQ(headers[0].first.block_hash, hash);
    EXPECT_EQ(headers[0].second, 0.0);

    uiInterface.ShowProgress("x", 40, false);
    // The callback adds up percentages, so 40 stands for one delivery of 40; a second delivery
    // would give 80.
    EXPECT_EQ(progress_calls, 40);
    SelectParams(CBaseChainParams::MAIN);
}

} // namespace
} // namespace test
