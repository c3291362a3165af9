#ifndef ZELNO_TEST_NODE_PRUNE_CHAIN_H
#define ZELNO_TEST_NODE_PRUNE_CHAIN_H

#include <consensus/block_check.h>
#include <node/blockstorage.h>
#include <script/script.h>
#include <util/args.h>
#include <validation.h>

#include <test/lib_node/validation_fixture.h>

#include <string>
#include <utility>
#include <vector>

namespace test {

/** A node whose block files hold a few dozen blocks each (-fastprune, blocks of
 *  about 2 kB), so a few hundred blocks spread over many files and pruning has
 *  something to choose from. Pruning itself stays off until a test turns it on. */
class PruneChainTest : public ValidationTest
{
protected:
    PruneChainTest() : ValidationTest({{"-fastprune", "1"}}) {}

    void SetUp() override
    {
        ValidationTest::SetUp();
        gArgs.ForceSetArg("-fastprune", "1");
    }
    void TearDown() override
    {
        ValidationTest::TearDown();
        gArgs.ForceSetArg("-fastprune", "0");
        node::nPruneTarget = 0;
    }

    /** Connects n blocks whose coinbase carries an unspendable 2,000-byte output
     *  beside the spendable one; returns the coinbase txids. */
    std::vector<uint256> MinePadded(int n)
    {
        std::vector<uint256> txids;
        const CScript pad = CScript() << OP_RETURN << std::vector<unsigned char>(2000, 0x5a);
        for (int i = 0; i < n; ++i) {
            CBlock block = BuildBlock({});
            CMutableTransaction coinbase(*block.vTransactions[0]);
            coinbase.vout.emplace_back(0, pad);
            block.vTransactions[0] = MakeTransactionRef(std::move(coinbase));
            test::FinishBlock(block, Tip(), ConsensusParams());
            txids.push_back(block.vTransactions[0]->GetHash());
            ConnectOrFail(block);
        }
        return txids;
    }

    static void PruneTo(uint64_t target)
    {
        LOCK(cs_main);
        node::fPruneMode = true;
        node::nPruneTarget = target;
    }
};

} // namespace test

#endif // ZELNO_TEST_NODE_PRUNE_CHAIN_H
