// A payment, fundrawtransaction and listunspent from wallets that differ only in
// their history: 10,000 and 100,000 past transactions against 200 (the floor),
// with the same unspent coins, side by side in one run at the defaults a user
// has (the default key pool, synced SQLite writes, a payment with change into a
// mempool that tells the wallet of it). Then listtransactions on a wallet while
// it pays, against the same calls on it idle (99th percentiles). Then a block
// connected with 100,000 past transactions against 200.

#include <core_io.h>
#include <key.h>
#include <key_io.h>
#include <script/standard.h>
#include <wallet/wallet.h>

#include "ecc_setup.h"
#include "smoke.h"
#include "past_wallet.h"
#include "spend_wallet.h"
#include "wallet_rpc_call.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::HistoryWallet;
using bench::Clock;
using bench::Since;
using bench::ThreadCpu;
using bench::Quantile;
using bench::Outside;

/** Per wallet, the wall and processor seconds of each call. */
struct Timings {
    std::vector<std::vector<double>> wall, cpu;
};

/** Seconds of call for each wallet, interleaved round by round, the order
 *  turning each round so that none is always first. */
Timings SideBySide(std::vector<std::unique_ptr<HistoryWallet>>& wallets, int rounds,
                   const std::function<void(HistoryWallet&)>& before, const std::function<void(HistoryWallet&)>& call,
                   const std::function<void(HistoryWallet&)>& after)
{
    Timings t;
    t.wall.resize(wallets.size());
    t.cpu.resize(wallets.size());
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < wallets.size(); ++k) {
            const size_t i = (k + static_cast<size_t>(r)) % wallets.size();
            before(*wallets[i]);
            const auto start = Clock::now();
            const double cpu = ThreadCpu();
            call(*wallets[i]);
            t.cpu[i].push_back(ThreadCpu() - cpu);
            t.wall[i].push_back(Since(start));
            after(*wallets[i]);
        }
    }
    return t;
}

/** "<what>_x_<size>": the median wall time over the floor's (the first
 *  wallet's), "<what>_cpu_x_<size>" the same for processor time. */
void Report(benchmark::State& state, const std::string& what, const Timings& t, const std::vector<int>& sizes)
{
    for (const auto& [name, seconds] : {std::pair{std::string("_x_"), &t.wall}, std::pair{std::string("_cpu_x_"), &t.cpu}}) {
        const double floor = Quantile((*seconds)[0], 0.5);
        state.counters[what + name.substr(0, name.size() - 3) + "_floor_ms"] = floor * 1e3;
        for (size_t i = 1; i < seconds->size(); ++i) {
            state.counters[what + name + std::to_string(sizes[i])] = floor > 0 ? Quantile((*seconds)[i], 0.5) / floor : 0;
        }
    }
}

} // namespace

/** The three calls from wallets of 200, 10,000 and 100,000 past transactions and
 *  20 unspent coins; "<call>_x_<size>" is the median call on that wallet over the
 *  median on the 200-transaction one (goal: at most 1.2), "<call>_cpu_x_<size>"
 *  the same in processor time. */
static void WalletCallsAgainstHistory(benchmark::State& state)
{
    EnsureECC();
    const std::vector<int> sizes{200, bench::SmokeOr(10000, 400), bench::SmokeOr(100000, 800)};
    const int coins = 20;
    std::vector<std::unique_ptr<HistoryWallet>> wallets;
    for (size_t i = 0; i < sizes.size(); ++i) {
        wallets.push_back(std::make_unique<HistoryWallet>("history" + std::to_string(i), sizes[i], coins));
    }
    const std::string to = EncodeDestination(WitnessV0KeyHash(uint160(std::vector<unsigned char>(20, 0x42))));
    CMutableTransaction unfunded;
    unfunded.vout.emplace_back(COIN / 2, Outside(0x77777777));
    const std::string fund_params = "[\"" + EncodeHexTx(CTransaction(unfunded)) + "\"]";
    const auto nothing = [](HistoryWallet&) {};
    const int rounds = bench::SmokeOr(60, 2);
    for (auto _ : state) {
        // Listing and funding first, while every wallet holds the same coins;
        // then payments, each with change, a new coin keeping the count.
        const auto fund = SideBySide(
            wallets, rounds, nothing,
            [&](HistoryWallet& h) { bench::CallWalletCommand(*h.bw.wallet, "fundrawtransaction", fund_params); },
            nothing);
        const auto list = SideBySide(
            wallets, rounds, nothing,
            [&](HistoryWallet& h) { bench::CallWalletCommand(*h.bw.wallet, "listunspent", "[]"); }, nothing);
        const auto pay = SideBySide(
            wallets, rounds, [](HistoryWallet& h) { h.Coin(); },
            [&](HistoryWallet& h) { bench::CallWalletCommand(*h.bw.wallet, "sendtoaddress", "[\"" + to + "\", 0.25]"); },
            [](HistoryWallet& h) { h.Deliver(); });
        Report(state, "pay", pay, sizes);
        Report(state, "fund", fund, sizes);
        Report(state, "listunspent", list, sizes);
    }
}
BENCHMARK(WalletCallsAgainstHistory)->Unit(benchmark::kMillisecond)->Iterations(1);

/** listtransactions (the default ten newest) on a 10,000-transaction wallet
 *  while another thread pays from it, against calls on it idle, in alternating
 *  stretches so that both meet the same load of a shared machine; a paying
 *  stretch lasts until two payments begun in it are done. "x_idle_p99" is the
 *  paying 99th percentile over the idle one (goal: at most 2). The argument is
 *  the payments' pace: 0 pays without pause, N starts a payment every N ms (200:
 *  five a second, a busy shop's pace). */
static void WalletListTransactionsWhilePaying(benchmark::State& state)
{
    EnsureECC();
    HistoryWallet h("paying", bench::SmokeOr(10000, 400), 20);
    const std::string to = EncodeDestination(WitnessV0KeyHash(uint160(std::vector<unsigned char>(20, 0x43))));
    const auto pace = std::chrono::milliseconds{state.range(0)};
    const int stretches = bench::SmokeOr(pace.count() > 0 ? 12 : 40, 2);
    const int calls = bench::SmokeOr(pace.count() > 0 ? 60000 : 8000, 50) / stretches;
    std::atomic<int> payments{0};
    // A paying stretch goes on until two payments begun in it are done, so that
    // it spans whole payments, each of their holds of the wallet lock included.
    const auto list = [&](std::vector<double>& out, int until_payments) {
        for (int i = 0; i < calls || payments.load() < until_payments; ++i) {
            const auto start = Clock::now();
            bench::CallWalletCommand(*h.bw.wallet, "listtransactions", "[]");
            out.push_back(Since(start));
        }
    };
    for (auto _ : state) {
        std::vector<double> idle, paying;
        std::mutex mutex;
        std::condition_variable changed;
        bool pay = false, done = false, between = true;
        std::vector<double> pay_seconds; // guarded by mutex
        std::thread payer([&] {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                between = true;
                changed.notify_all();
                changed.wait(lock, [&] { return pay || done; });
                if (done) return;
                between = false;
                const auto next = Clock::now() + pace;
                lock.unlock();
                h.Coin();
                const auto paid = Clock::now();
                bench::CallWalletCommand(*h.bw.wallet, "sendtoaddress", "[\"" + to + "\", 0.25]");
                const double took = Since(paid);
                h.Deliver();
                lock.lock();
                pay_seconds.push_back(took);
                ++payments;
                // The next payment at its time, unless the stretch ends first.
                if (pace.count() > 0) changed.wait_until(lock, next, [&] { return !pay || done; });
            }
        });
        const auto set_paying = [&](bool on) {
            std::unique_lock<std::mutex> lock(mutex);
            pay = on;
            changed.notify_all();
            // Idle only once no payment is under way.
            if (!on) changed.wait(lock, [&] { return between; });
        };
        for (int s = 0; s < stretches; ++s) {
            list(idle, 0);
            const int before = payments.load();
            set_paying(true);
            list(paying, before + 2);
            set_paying(false);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            changed.notify_all();
        }
        payer.join();
        state.counters["idle_p99_ms"] = Quantile(idle, 0.99) * 1e3;
        state.counters["paying_p99_ms"] = Quantile(paying, 0.99) * 1e3;
        state.counters["x_idle_p99"] = Quantile(idle, 0.99) > 0 ? Quantile(paying, 0.99) / Quantile(idle, 0.99) : 0;
        state.counters["payments"] = payments.load();
        // What the listing costs the payments: their median while it goes on.
        state.counters["payment_p50_ms"] = Quantile(pay_seconds, 0.5) * 1e3;
    }
}
BENCHMARK(WalletListTransactionsWhilePaying)->Arg(0)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);

/** A block connected (one new coin of the wallet's in it, as the node delivers
 *  it at its tip, ready to broadcast) with 100,000 past transactions against 200
 *  and the same coins, and 20 payments the mempool keeps refusing, which every
 *  block offers again; "block_x_100000" is the median over the 200-transaction
 *  wallet's (goal: at most 1.2), "block_cpu_x_100000" the same in processor
 *  time. The smoke run uses 800 past transactions. */
static void WalletBlockConnectedAgainstHistory(benchmark::State& state)
{
    EnsureECC();
    const std::vector<int> sizes{200, bench::SmokeOr(100000, 800)};
    std::vector<std::unique_ptr<HistoryWallet>> wallets;
    std::vector<int> heights;
    for (size_t i = 0; i < sizes.size(); ++i) {
        wallets.push_back(std::make_unique<HistoryWallet>("blocks" + std::to_string(i), sizes[i], 20));
        heights.push_back(100);
    }
    const std::string to = EncodeDestination(WitnessV0KeyHash(uint160(std::vector<unsigned char>(20, 0x44))));
    for (auto& h : wallets) {
        h->bw.wallet->SetBroadcastTransactions(true);
        for (int i = 0; i < 20; ++i) {
            bench::CallWalletCommand(*h->bw.wallet, "sendtoaddress", "[\"" + to + "\", 0.25]");
            // Refused after the answer: it waits outside the mempool.
            for (const CTransactionRef& tx : h->bw.Chain().accepted) {
                h->bw.wallet->transactionRemovedFromMempool(tx, MemPoolRemovalReason::EXPIRY, 0);
            }
            h->bw.Chain().accepted.clear();
        }
        h->bw.Chain().accept = false;
        h->bw.Chain().ready = true;
    }
    // Each wallet's next block: one new coin of 1 ZLN, unique by the salt.
    std::vector<CBlock> next(wallets.size());
    const auto index_of = [&](const HistoryWallet& h) {
        size_t i = 0;
        while (wallets[i].get() != &h) ++i;
        return i;
    };
    const auto make_block = [&](HistoryWallet& h) {
        CMutableTransaction pay;
        pay.vin.emplace_back(COutPoint(uint256(std::vector<unsigned char>(32, 0x66)), h.salt++));
        pay.vout.emplace_back(COIN, h.coin_script);
        CBlock& block = next[index_of(h)];
        block = CBlock();
        block.vTransactions.push_back(MakeTransactionRef(std::move(pay)));
        h.bw.Chain().tip = block.GetHash();
    };
    const int rounds = bench::SmokeOr(60, 2);
    for (auto _ : state) {
        const uint64_t offered_before = wallets[0]->bw.Chain().offered;
        const auto connect = SideBySide(
            wallets, rounds, make_block,
            [&](HistoryWallet& h) {
                const size_t i = index_of(h);
                h.bw.wallet->blockConnected(next[i], ++heights[i]);
            },
            [](HistoryWallet&) {});
        Report(state, "block", connect, sizes);
        state.counters["waiting"] =
            static_cast<double>(WITH_LOCK(wallets[0]->bw.wallet->m_wallet_lock, return wallets[0]->bw.wallet->WaitingForMempool().size()));
        // The refused payments, offered again at every block.
        state.counters["offered_per_block"] =
            static_cast<double>(wallets[0]->bw.Chain().offered - offered_before) / rounds;
    }
}
BENCHMARK(WalletBlockConnectedAgainstHistory)->Unit(benchmark::kMillisecond)->Iterations(1);
