#include <qt/clientmodel.h>
#include <qt/networkstyle.h>
#include <qt/transactiontablemodel.h>
#include <qt/walletmodel.h>
#include <qt/zelnogui.h>

#include <chainparamsbase.h>
#include <interfaces/handler.h>
#include <interfaces/node.h>
#include <node/context.h>
#include <validation.h>

#include <test/qt/forwarding_node.h>
#include <test/qt/stub_wallet.h>

#include "smoke.h"
#include "synthetic_history.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <ctime>
#include <memory>
#include <vector>

// The main window's thread over a long history: its CPU time in the seconds
// after a wallet of 10,000 settled transactions is added to the shown window,
// against the same for a wallet of 100 (the floor), and the CPU time of a new
// block with the long wallet loaded (its newest three transactions confirming,
// one confirmation deeper at each block) against a block with no wallet (the floor),
// all in one run. The window runs over a node interface whose tip the benchmark
// moves, and stub wallets that answer from memory, so only the window's work is
// measured.
namespace {

/** The calling thread's CPU time in seconds. */
double ThreadCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

/** Runs the event loop for ms milliseconds, idle waits costing nothing. */
void RunFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

/** The node's tip as the benchmark sets it, announced as the node announces one. */
class MovingTipNode : public qt_tests::ForwardingNode
{
public:
    using ForwardingNode::ForwardingNode;
    uint256 tip{uint256::ONE};
    int height{1000};
    NotifyBlockTipFn on_tip;

    uint256 getBestBlockHash() override { return tip; }
    int getNumBlocks() override { return height; }
    std::unique_ptr<interfaces::Handler> handleNotifyBlockTip(NotifyBlockTipFn fn) override
    {
        on_tip = std::move(fn);
        return interfaces::MakeHandler(std::function<void()>{});
    }
    void Block()
    {
        ++height;
        tip = uint256::ONE;
        tip.begin()[1] = static_cast<unsigned char>(height);
        tip.begin()[2] = static_cast<unsigned char>(height >> 8);
        interfaces::BlockTip block{height, QDateTime::currentSecsSinceEpoch(), tip};
        if (on_tip) on_tip(SynchronizationState::POST_INIT, block, 1.0);
    }
};

/** A stub whose balances come with the node's tip, so that a block reaches the
 *  history, and whose mined transactions are a confirmation deeper at each
 *  block since it was made, so that a block changes the confirming rows. */
class TipWallet : public qt_tests::StubWallet
{
public:
    explicit TipWallet(MovingTipNode& node) : m_node(node), m_made_at(node.height) {}
    bool tryGetBalances(interfaces::WalletBalances& out, uint256& block_hash) override
    {
        out = balances;
        block_hash = m_node.tip;
        return true;
    }
    bool tryGetTxStatus(const uint256& txid, interfaces::WalletTxStatus& status, int& blocks,
                        int64_t& block_time) override
    {
        if (!StubWallet::tryGetTxStatus(txid, status, blocks, block_time)) return false;
        if (status.depth_in_main_chain > 0) status.depth_in_main_chain += m_node.height - m_made_at;
        return true;
    }

private:
    MovingTipNode& m_node;
    const int m_made_at;
};

void WindowThreadWithALongHistory(benchmark::State& state)
{
    bench::History history;
    MovingTipNode node(*history.inner);
    ClientModel client(node, history.options.get());
    const std::unique_ptr<const NetworkStyle> network(NetworkStyle::instantiate(CBaseChainParams::REGTEST));
    ZelnoGUI window(node, history.style.get(), network.get());
    interfaces::BlockAndHeaderTipInfo tip{};
    tip.block_height = node.height;
    tip.header_height = node.height;
    tip.block_time = tip.header_time = QDateTime::currentSecsSinceEpoch();
    tip.verification_progress = 1.0;
    window.setClientModel(&client, &tip);
    window.resize(1024, 700);
    window.show();
    RunFor(200);

    const int large = bench::SmokeOr(10'000, 200);
    const int after_ms = bench::SmokeOr(10'000, 300);
    // A block's work is what it starts within this time (the balance poll runs every 250 ms).
    const int block_ms = bench::SmokeOr(1'500, 300);
    const auto make = [&](int n) {
        auto wallet = std::make_unique<TipWallet>(node);
        for (int i = 0; i < n; ++i) wallet->add(bench::Receipt(i), qt_tests::StubStatus(i >= n - 3 ? 1 : 100 + n - i));
        auto model = std::make_unique<WalletModel>(std::move(wallet), client, history.style.get());
        model->startPollBalance();
        return model;
    };
    /** Window-thread CPU from making the wallet's model to after_ms later. */
    const auto load = [&](std::unique_ptr<WalletModel>& model, int n) {
        const double start = ThreadCpu();
        model = make(n);
        window.addWallet(model.get());
        window.setCurrentWallet(model.get());
        window.gotoHistoryPage();
        RunFor(after_ms);
        return ThreadCpu() - start;
    };
    const auto block = [&] {
        const double start = ThreadCpu();
        node.Block();
        RunFor(block_ms);
        return ThreadCpu() - start;
    };
    for (auto _ : state) {
        // Blocks with no wallet: the floor of a block.
        double block_none = 0;
        for (int i = 0; i < 3; ++i) block_none += block();
        std::unique_ptr<WalletModel> small;
        const double load_small = load(small, 100);
        double block_small = 0;
        for (int i = 0; i < 3; ++i) block_small += block();
        window.removeWallet(small.get());
        small.reset();
        RunFor(200);
        std::unique_ptr<WalletModel> big;
        const double load_big = load(big, large);
        double block_big = 0;
        for (int i = 0; i < 3; ++i) block_big += block();
        window.removeWallet(big.get());
        big.reset();
        RunFor(200);

        state.counters["load_100_cpu_s"] = load_small;
        state.counters["load_10k_cpu_s"] = load_big;
        state.counters["load_ratio"] = load_big / std::max(load_small, 1e-6);
        state.counters["block_none_cpu_s"] = block_none / 3;
        state.counters["block_100_cpu_s"] = block_small / 3;
        state.counters["block_10k_cpu_s"] = block_big / 3;
        state.counters["block_ratio_to_100"] = block_big / std::max(block_small, 1e-6);
        state.counters["block_ratio"] = block_big / std::max(block_none, 1e-6);
    }
}

} // namespace

BENCHMARK(WindowThreadWithALongHistory)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
