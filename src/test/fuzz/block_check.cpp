// Runs the block rules over decoded blocks: whatever the block holds, the checks
// must decide without an exception or assertion, agree with their own state,
// remember only a full success, and pass only blocks whose coinbase comes first
// and whose merkle root matches.
#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <chainparamsbase.h>
#include <consensus/block_check.h>
#include <consensus/contextual_check.h>
#include <consensus/merkle.h>
#include <consensus/params.h>
#include <consensus/validation.h>
#include <primitives/block.h>
#include <streams.h>
#include <version.h>

#include <test/lib/block_tree.h>
#include <test/lib/network_params.h>

#include <cassert>
#include <ios>
#include <vector>

namespace {

/** Regtest with every rule of the block check in force from height 1. */
const Consensus::Params& RuleParams()
{
    static const Consensus::Params params = [] {
        Consensus::Params p = test::NetworkConsensus(CBaseChainParams::REGTEST);
        p.nZLP34Height = 1;
        p.nCSVHeight = 1;
        p.nSegwitHeight = 1;
        return p;
    }();
    return params;
}

} // namespace

FUZZ_TARGET(check_block)
{
    FuzzedDataProvider provider(buffer);
    const bool fix_merkle_root = provider.ConsumeBool();
    const int parent_height = provider.ConsumeIntegralInRange<int>(-1, 3);
    const std::vector<uint8_t> bytes = provider.ConsumeRemainingBytes();
    CDataStream ss(std::span<const unsigned char>(bytes.data(), bytes.size()), SER_NETWORK, PROTOCOL_VERSION);
    CBlock block;
    try {
        ss >> block;
    } catch (const std::ios_base::failure&) {
        return;
    }
    // Lets random data reach the rules behind the merkle root.
    if (fix_merkle_root) block.hashMerkleRoot = BlockMerkleRoot(block);

    const Consensus::Params& params = RuleParams();
    bool passed_full = false;
    for (const bool check_pow : {false, true}) {
        for (const bool check_merkle : {false, true}) {
            BlockValidationState state;
            const bool ok = CheckBlock(block, state, params, check_pow, check_merkle);
            assert(ok == state.IsValid());
            assert(!state.IsError());
            assert(block.fChecked == (ok && check_pow && check_merkle));
            if (ok) {
                assert(!block.vTransactions.empty() && block.vTransactions[0]->IsCoinBase());
                if (check_merkle) assert(BlockMerkleRoot(block) == block.hashMerkleRoot);
            } else {
                assert(!state.GetRejectReason().empty());
            }
            passed_full = ok && check_pow && check_merkle;
        }
    }
    if (passed_full) {
        // Remembered: a repeat passes without looking.
        BlockValidationState state;
        assert(CheckBlock(block, state, params));
    }

    block.fChecked = false;
    BlockValidationState state;
    if (!CheckBlock(block, state, params, false, false)) return;
    test::BlockTree tree;
    const CBlockIndex* prev = parent_height < 0 ? nullptr : tree.Extend(nullptr, parent_height + 1);
    const bool ok = ContextualCheckBlock(block, state, params, prev);
    assert(ok == state.IsValid());
    (void)GetWitnessCommitmentIndex(block);
    CBlock copy = block;
    UpdateUncommittedBlockStructures(copy, prev, params);
    assert(copy.vTransactions.size() == block.vTransactions.size());
    assert(copy.vTransactions[0]->GetHash() == block.vTransactions[0]->GetHash());
}
