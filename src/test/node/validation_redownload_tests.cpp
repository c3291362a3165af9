// Whether a chain state holds blocks from the witness height up whose witness
// data was never validated, which start-up answers by asking for a reindex.
#include <validation.h>

#include <chain.h>

#include <test/lib_node/validation_fixture.h>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int WITNESS_HEIGHT = 5;

/** Eight blocks, witness rules from height 5: the blocks below it are stored
 *  without the witness flag, the ones from it with. */
class NeedsRedownloadTest : public test::ValidationTest
{
protected:
    NeedsRedownloadTest() : ValidationTest({{"-testactivationheight", "segwit@" + std::to_string(WITNESS_HEIGHT)}}) {}

    void SetUp() override
    {
        ValidationTest::SetUp();
        Mine(8);
    }
};

TEST_F(NeedsRedownloadTest, AnyBlockFromTheWitnessHeightWithoutTheFlag)
{
    LOCK(cs_main);
    const CChain& chain = Chainstate().m_chain;
    ASSERT_EQ(chain.Height(), 8);
    ASSERT_FALSE(chain[WITNESS_HEIGHT - 1]->nStatus & BLOCK_OPT_WITNESS);
    ASSERT_TRUE(chain[WITNESS_HEIGHT]->nStatus & BLOCK_OPT_WITNESS);

    struct Case {
        int unflagged_height; // -1: every block keeps what it was stored with
        bool expected;
    };
    for (const Case& c : {Case{-1, false}, Case{WITNESS_HEIGHT, true}, Case{8, true}}) {
        CBlockIndex* unflagged = c.unflagged_height >= 0 ? chain[c.unflagged_height] : nullptr;
        if (unflagged) unflagged->nStatus &= ~BLOCK_OPT_WITNESS;
        EXPECT_EQ(Chainstate().NeedsRedownload(), c.expected) << "unflagged at " << c.unflagged_height;
        if (unflagged) unflagged->nStatus |= BLOCK_OPT_WITNESS;
    }

    // A chain state without a chain has nothing to download again.
    const CChainState empty(/*mempool=*/nullptr, /*stempool=*/nullptr, m_chainman->m_blockman);
    EXPECT_FALSE(empty.NeedsRedownload());
}

} // namespace
