// A wallet loaded while the node reconnects the blocks its chain state had not
// written before an unclean stop: whatever the chain does during the load (the
// replay moving on before the records are read, before the wallet hears the
// chain, or while it attaches), every block connected before or after is in the
// wallet once the load returns, or once that block's notice arrives.

#include <test/wallet/chain_wallet_setup.h>

#include <wallet/sqlite.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace test {
namespace {

using namespace wallet;

/** Replayed branch: six blocks on the fork point, each paying the wallet. */
constexpr int REPLAYED = 6;
/** Branch the replay leaves (when the chain state stands on one): two blocks. */
constexpr int LEFT = 2;

struct ReplayCase {
    const char* name;
    /** The chain state stands on the branch the replay leaves, not at the fork. */
    bool on_left_branch;
    /** The file stopped at the top of the replayed branch (the chain state had
     *  not written what the wallet took in); else at the top of the branch left. */
    bool file_on_replayed;
    int before_load;   //!< replay steps before the records are read
    int before_attach; //!< after the read, before the wallet hears the chain
    int in_attach;     //!< once it hears the chain, before it reads where its file stopped
};

class WalletLoadDuringReplay : public ChainWalletTest, public ::testing::WithParamInterface<ReplayCase>
{
protected:
    // The stored blocks of the replay are no candidate tips until it reaches them,
    // which the block index check does not allow for.
    WalletLoadDuringReplay() { m_check_block_index = false; }

    struct Payment {
        CMutableTransaction tx;
        CAmount value;
        uint256 block;
    };

    /** Builds the branch on the tip and connects it; payments pay the wallet. */
    void Branch(const std::vector<Spendable>& coins, size_t first, int count, std::vector<CBlock>& blocks)
    {
        for (int i = 0; i < count; ++i) {
            const CAmount value = coins[first + i].txout.nValue * static_cast<CAmount>(first + i + 1) / 20;
            CMutableTransaction tx = Pay(coins[first + i], Mine(), value);
            blocks.push_back(BuildBlock({tx}));
            ConnectOrFail(blocks.back());
            m_payments.push_back({std::move(tx), value, blocks.back().GetHash()});
        }
    }
    /** Takes the branch's blocks off the chain state, as a stop before they were
     *  written leaves them: stored, no longer a tip to activate. */
    void Unwrite(const std::vector<CBlock>& blocks)
    {
        for (size_t i = 0; i < blocks.size(); ++i) ASSERT_EQ(DisconnectTip(), DISCONNECT_OK);
        LOCK(cs_main);
        for (const CBlock& block : blocks) {
            Chainstate().setBlockIndexCandidates.erase(m_chainman->m_blockman.LookupBlockIndex(block.GetHash()));
        }
    }
    /** Every payment whose block is in the active chain is confirmed there (the
     *  heights of those that are not are listed), the others are not confirmed
     *  (listed by their block's height), the wallet stands at the tip, and its
     *  trusted balance is the sum of the first. */
    void ExpectInStep(const CWallet& wallet, const std::string& when)
    {
        SCOPED_TRACE(when);
        LOCK(wallet.m_wallet_lock);
        EXPECT_EQ(wallet.GetLastBlockHash(), Tip()->GetBlockHash());
        CAmount trusted = 0;
        std::vector<int> missed;
        std::vector<int> kept;
        for (const Payment& payment : m_payments) {
            const CBlockIndex* block = WITH_LOCK(cs_main, return m_chainman->m_blockman.LookupBlockIndex(payment.block));
            const CWalletTx* wtx = wallet.GetWalletTx(payment.tx.GetHash());
            if (At(block->nHeight) != block) {
                if (wtx && wtx->isConfirmed()) kept.push_back(block->nHeight);
                continue;
            }
            trusted += payment.value;
            if (!wtx || !wtx->isConfirmed() || wtx->m_confirm.hashBlock != payment.block ||
                wtx->GetDepthInMainChain() != Tip()->nHeight - block->nHeight + 1) {
                missed.push_back(block->nHeight);
            }
        }
        EXPECT_EQ(missed, std::vector<int>{}) << "payments of the active chain not confirmed in their block";
        EXPECT_EQ(kept, std::vector<int>{}) << "payments confirmed in blocks off the active chain";
        EXPECT_EQ(wallet.GetBalance().m_mine_trusted, trusted);
    }

    std::vector<Payment> m_payments;
};

TEST_P(WalletLoadDuringReplay, EveryConnectedBlockIsInTheWallet)
{
    const ReplayCase& row = GetParam();
    const std::vector<Spendable> coins = Fund(REPLAYED + LEFT);
    Sync();
    const std::filesystem::path dir = m_wallet_dir.path() / "wallet0";
    // The wallet of the earlier run, open over the blocks its file ends with.
    std::shared_ptr<CWallet> before;
    const auto open_before = [&] {
        before = MakeWallet();
        Attach(before);
    };
    const auto close_before = [&] {
        Sync();
        before.reset();
        Drop(m_wallets.back());
        m_wallets.pop_back();
    };

    std::vector<CBlock> replayed;
    if (row.file_on_replayed) open_before();
    Branch(coins, 0, REPLAYED, replayed);
    if (row.file_on_replayed) close_before();
    Unwrite(replayed);
    if (row.on_left_branch) {
        std::vector<CBlock> left;
        if (!row.file_on_replayed) open_before();
        Branch(coins, REPLAYED, LEFT, left);
        if (!row.file_on_replayed) close_before();
    }
    ASSERT_TRUE(std::filesystem::exists(dir));

    // The replay, one step at a time; from the branch left, its first step is the
    // reorganisation to the first replayed block with more work.
    size_t next = row.on_left_branch ? LEFT : 0;
    const auto replay = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            ASSERT_LT(next, replayed.size());
            ConnectOrFail(replayed[next++]);
        }
    };

    replay(row.before_load);
    DatabaseStatus status;
    bilingual_str error;
    auto db = MakeSQLiteDatabase(fs::path(dir.string()), DatabaseOptions{}, status, error);
    ASSERT_TRUE(db) << error.original;
    auto wallet = std::make_shared<CWallet>(m_chain.get(), "w", std::move(db));
    m_wallets.push_back(wallet);
    ASSERT_EQ(wallet->LoadWallet(error), DBLoadResult::LOADED) << error.original;
    replay(row.before_attach);
    wallet->m_attach_hook_for_test = [&] { replay(row.in_attach); };
    Attach(wallet);
    wallet->m_attach_hook_for_test = nullptr;
    ExpectInStep(*wallet, "when the load returns");

    while (next < replayed.size()) {
        replay(1);
        Sync();
        ExpectInStep(*wallet, "after the notice of replayed block " + std::to_string(next));
    }
}

const ReplayCase REPLAY_CASES[] = {
    // The file ahead of the chain state on the same chain.
    {"AheadNothingMovesDuringTheLoad", false, true, 2, 0, 0},
    {"AheadBlocksBeforeTheWalletHearsTheChain", false, true, 2, 2, 0},
    {"AheadBlocksWhileItAttaches", false, true, 0, 0, 3},
    {"AheadWholeReplayBeforeTheAttach", false, true, 0, REPLAYED, 0},
    {"AheadEveryStage", false, true, 1, 1, 1},
    // The chain state on a branch the replay leaves.
    {"ForkFileOnTheBranchLeftReorganisedBeforeTheWalletHearsTheChain", true, false, 0, 1, 0},
    {"ForkFileOnTheBranchLeftReorganisedWhileItAttaches", true, false, 0, 0, 2},
    {"ForkFileOnTheReplayedBranch", true, true, 0, 1, 1},
    {"ForkReorganisedBeforeTheRecordsAreRead", true, false, 1, 1, 0},
};

void PrintTo(const ReplayCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Replay, WalletLoadDuringReplay, ::testing::ValuesIn(REPLAY_CASES),
                         [](const ::testing::TestParamInfo<ReplayCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace test
