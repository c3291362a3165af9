// The node interface: neutral figures without node components, and the chain's
// figures once start-up has loaded it.
#include <chainparams.h>
#include <interfaces/node.h>
#include <node/context.h>
#include <policy/settings.h>

#include <test/init/app_init_fixture.h>

#include <gtest/gtest.h>

#include <memory>

namespace test {
namespace {

TEST(NodeInterfaceTest, EmptyContextReadsNeutralValues)
{
    SelectParams(CBaseChainParams::REGTEST);
    node::NodeContext context;
    const std::unique_ptr<interfaces::Node> node = interfaces::MakeNode(&context);
    EXPECT_EQ(node->context(), &context);
    EXPECT_EQ(node->getNodeCount(ConnectionDirection::Both), 0U);
    EXPECT_EQ(node->getTotalBytesRecv(), 0);
    EXPECT_EQ(node->getTotalBytesSent(), 0);
    EXPECT_EQ(node->getMempoolSize(), 0U);
    EXPECT_EQ(node->getMempoolDynamicUsage(), 0U);
    EXPECT_EQ(node->getNumBlocks(), -1);
    EXPECT_EQ(node->getBestBlockHash(), Params().GenesisBlock().GetHash());
    EXPECT_EQ(node->getLastBlockTime(), Params().GenesisBlock().GetBlockTime());
    EXPECT_FALSE(node->isInitialBlockDownload());
    EXPECT_FALSE(node->getNetworkActive());
    node->setNetworkActive(true); // nothing to switch
    EXPECT_EQ(node->getDustRelayFee(), dustRelayFee);
    node->setContext(nullptr);
    EXPECT_EQ(node->context(), nullptr);
    SelectParams(CBaseChainParams::MAIN);
}

TEST(NodeInterfaceTest, ChainFiguresAfterTheChainLoadAndNoneAfterShutdown)
{
    StartupRun run;
    ASSERT_TRUE(run.Start({}));
    ASSERT_TRUE(AppInitLoadChain(run.m_node));
    ASSERT_TRUE(AppInitImport(run.m_node, nullptr));
    const std::unique_ptr<interfaces::Node> node = interfaces::MakeNode(&run.m_node);
    EXPECT_EQ(node->getNumBlocks(), 0);
    EXPECT_EQ(node->getBestBlockHash(), Params().GenesisBlock().GetHash());
    int height = -7;
    int64_t time = -7;
    ASSERT_TRUE(node->getHeaderTip(height, time));
    EXPECT_EQ(height, 0);
    EXPECT_EQ(time, Params().GenesisBlock().GetBlockTime());
    EXPECT_EQ(node->getMempoolSize(), 0U);
    EXPECT_TRUE(node->getNetworkActive());

    node->appShutdown();
    EXPECT_FALSE(run.m_node.args);
    EXPECT_EQ(node->getNumBlocks(), -1);
    EXPECT_FALSE(node->getHeaderTip(height, time));
    EXPECT_FALSE(node->getNetworkActive());
    SelectParams(CBaseChainParams::MAIN);
}

} // namespace
} // namespace test
