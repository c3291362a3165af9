// The -walletnotify command: its placeholders for mempool and block changes, a
// wallet name that reaches the script as one literal word, and thousands of
// changes of one rescan that all run, in order, never two at once.

#include <test/wallet/chain_wallet_setup.h>

#include <test/lib/scoped_arg.h>
#include <util/run_command.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace test {
namespace {

using namespace wallet;

class WalletNotify : public ChainWalletTest
{
protected:
    void SetUp() override
    {
        ChainWalletTest::SetUp();
        m_dir = m_wallet_dir.path() / "notify";
        std::filesystem::create_directories(m_dir);
        // Read by the command's own shell (one process fewer per change). It
        // holds an exclusive lock while it writes; finding it taken means
        // another run overlaps this one.
        std::ofstream(m_dir / "notify.sh") << "exec 9>>lock\n"
                                              "if ! flock -n 9; then echo overlap >> overlaps; flock 9; fi\n"
                                              "line=\n"
                                              "for a in \"$@\"; do line=\"$line[$a]\"; done\n"
                                              "printf '%s\\n' \"$line\" >> out\n";
        m_arg.emplace("-walletnotify", "cd " + ShellEscape(m_dir.string()) + " && set -- %s %b %h %w && . ./notify.sh");
    }
    /** The lines written so far. */
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_dir / "out");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    /** The lines once there are n of them (bounded wait: the commands run on
     *  their own worker). */
    std::vector<std::string> WaitForLines(size_t n) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        std::vector<std::string> lines = Lines();
        while (lines.size() < n && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            lines = Lines();
        }
        // None beyond: give a stray extra command a moment to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return Lines();
    }
    static std::string Line(const uint256& txid, const std::string& block, const std::string& height,
                            const std::string& name)
    {
        return "[" + txid.GetHex() + "][" + block + "][" + height + "][" + name + "]";
    }

    std::filesystem::path m_dir;
    std::optional<ScopedArg> m_arg;
};

TEST_F(WalletNotify, PlaceholdersForMempoolAndBlock)
{
    const std::vector<Spendable> coins = Fund(2);
    const std::shared_ptr<CWallet> wallet = MakeWallet();
    Attach(wallet);
    const CTransactionRef tx = MakeTransactionRef(Pay(coins[0], Mine(), coins[0].txout.nValue / 2));
    Submit(tx);
    Sync();
    const CBlockIndex* block = ConnectOrFail(BuildBlock({CMutableTransaction(*tx)}));
    Sync();
    EXPECT_EQ(WaitForLines(2), (std::vector<std::string>{
                                   Line(tx->GetHash(), "unconfirmed", "-1", "w"),
                                   Line(tx->GetHash(), block->GetBlockHash().GetHex(), std::to_string(block->nHeight), "w"),
                               }));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "overlaps"));
}

TEST_F(WalletNotify, WalletNameIsOneLiteralWord)
{
    const std::vector<Spendable> coins = Fund(2);
    const std::string name = "a'b; touch x";
    const std::shared_ptr<CWallet> wallet = MakeWallet(name);
    Attach(wallet);
    const CTransactionRef tx = MakeTransactionRef(Pay(coins[0], Mine(), coins[0].txout.nValue / 2));
    Submit(tx);
    Sync();
    EXPECT_EQ(WaitForLines(1), (std::vector<std::string>{Line(tx->GetHash(), "unconfirmed", "-1", name)}));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "x"));
    EXPECT_FALSE(std::filesystem::exists("x"));
}

TEST_F(WalletNotify, ThousandsOfRescanChangesRunInOrderOneAtATime)
{
    constexpr int BLOCKS = 20;
    constexpr int PER_BLOCK = 100;
    const std::vector<Spendable> coins = Fund(BLOCKS * PER_BLOCK);
    std::vector<std::string> expected;
    for (int b = 0; b < BLOCKS; ++b) {
        std::vector<CMutableTransaction> txs;
        for (int i = 0; i < PER_BLOCK; ++i) {
            const Spendable& coin = coins[b * PER_BLOCK + i];
            txs.push_back(Pay(coin, Mine(), coin.txout.nValue / 2));
        }
        const CBlockIndex* block = ConnectOrFail(BuildBlock(txs));
        for (const CMutableTransaction& tx : txs) {
            expected.push_back(Line(tx.GetHash(), block->GetBlockHash().GetHex(), std::to_string(block->nHeight), "w"));
        }
    }
    // Thousands of records: without waiting for the disk at each.
    const ScopedArg unsafe("-unsafesqlitesync", "1");
    const std::shared_ptr<CWallet> wallet = MakeWallet();
    Attach(wallet);
    EXPECT_EQ(WaitForLines(expected.size()), expected);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "overlaps"));
}

} // namespace
} // namespace test
