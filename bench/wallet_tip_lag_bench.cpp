// How far a wallet falls behind the chain while its clients keep it busy: one
// thread stands for the node's notification queue (blocks and the mempool's
// notices, in order, one at a time), a miner adds a block at a steady pace, and
// ten client threads call the wallet's commands without pause (payments,
// fundings, address hand-outs, balances, listings, coin listings).

#include <core_io.h>
#include <key_io.h>
#include <wallet/wallet.h>

#include "ecc_setup.h"
#include "past_wallet.h"
#include "smoke.h"
#include "wallet_rpc_call.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace {

using bench::Clock;
using bench::Since;

/** The notification queue: what is pushed is handed to the wallet in order on
 *  one thread. */
class NoticeQueue
{
public:
    using Notice = std::variant<CTransactionRef, std::pair<CBlock, int>>;

    explicit NoticeQueue(wallet::CWallet& wallet) : m_wallet(wallet), m_thread([this] { Run(); }) {}
    ~NoticeQueue()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    void Push(Notice notice)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.emplace_back(std::move(notice), Clock::now());
        }
        m_changed.notify_all();
    }
    /** The blocks handed over so far. */
    int Processed() const { return m_processed.load(); }
    /** The longest a notice waited from its push to its end, seconds. */
    double LongestWait()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_longest;
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty()) return;
            auto [notice, pushed] = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            if (const auto* tx = std::get_if<CTransactionRef>(&notice)) {
                m_wallet.transactionAddedToMempool(*tx, 0);
            } else {
                const auto& [block, height] = std::get<std::pair<CBlock, int>>(notice);
                m_wallet.blockConnected(block, height);
                ++m_processed;
            }
            lock.lock();
            m_longest = std::max(m_longest, Since(pushed));
        }
    }

    wallet::CWallet& m_wallet;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<Notice, Clock::time_point>> m_queue; // m_mutex
    bool m_stop{false};                                      // m_mutex
    double m_longest{0};                                     // m_mutex
    std::atomic<int> m_processed{0};
    std::thread m_thread;
};

} // namespace

/** A block every 20 ms on a 10,000-transaction wallet that ten clients keep
 *  busy; "max_lag_blocks" is the most blocks the wallet was behind the miner
 *  when a block was mined (goal: at most 2), "max_notice_ms" the longest a
 *  notice waited to be handled and "max_call_ms" the longest client call. */
static void WalletTipLagUnderClients(benchmark::State& state)
{
    EnsureECC();
    bench::HistoryWallet h("tiplag", bench::SmokeOr(10000, 400), 20);
    wallet::CWallet& w = *h.bw.wallet;
    const std::string to = EncodeDestination(WitnessV0KeyHash(uint160(std::vector<unsigned char>(20, 0x46))));
    CMutableTransaction unfunded;
    unfunded.vout.emplace_back(COIN / 2, bench::Outside(0x66666666));
    const std::string fund_params = "[\"" + EncodeHexTx(CTransaction(unfunded)) + "\"]";
    const int blocks = bench::SmokeOr(150, 4);
    const auto pace = std::chrono::milliseconds{20};

    std::mutex fund_mutex; // the bench wallet's coin salt and its chain's accepted list
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> calls{0};
    std::vector<double> longest_call(10, 0);
    int max_lag = 0;
    double longest_notice = 0;
    for (auto _ : state) {
        NoticeQueue queue(w);
        const std::vector<std::function<void()>> mix{
            [&] {
                {
                    std::lock_guard<std::mutex> lock(fund_mutex);
                    h.Coin();
                }
                bench::CallWalletCommand(w, "sendtoaddress", "[\"" + to + "\", 0.1]");
                std::lock_guard<std::mutex> lock(fund_mutex);
                LOCK(w.m_wallet_lock);
                for (const CTransactionRef& tx : h.bw.Chain().accepted) queue.Push(tx);
                h.bw.Chain().accepted.clear();
            },
            [&] { bench::CallWalletCommand(w, "fundrawtransaction", fund_params); },
            [&] { bench::CallWalletCommand(w, "getnewaddress", "[]"); },
            [&] { bench::CallWalletCommand(w, "getrawchangeaddress", "[]"); },
            [&] { bench::CallWalletCommand(w, "getbalances", "[]"); },
            [&] { bench::CallWalletCommand(w, "listtransactions", "[]"); },
            [&] { bench::CallWalletCommand(w, "listunspent", "[]"); },
            [&] { bench::CallWalletCommand(w, "getwalletinfo", "[]"); },
        };
        std::vector<std::thread> clients;
        for (size_t c = 0; c < longest_call.size(); ++c) {
            clients.emplace_back([&, c] {
                for (size_t i = c; !stop.load(); ++i) {
                    const auto start = Clock::now();
                    try {
                        mix[i % mix.size()]();
                    } catch (const UniValue&) {
                        // A payment short of coins: the others go on.
                    }
                    longest_call[c] = std::max(longest_call[c], Since(start));
                    ++calls;
                }
            });
        }
        int height = 100;
        auto next = Clock::now();
        for (int b = 0; b < blocks; ++b) {
            std::this_thread::sleep_until(next += pace);
            CMutableTransaction coin;
            coin.vin.emplace_back(COutPoint(uint256(std::vector<unsigned char>(32, 0x67)), static_cast<uint32_t>(b)));
            // Nobody's here: the listings find no block they cannot show.
            coin.vout.emplace_back(COIN, bench::Outside(static_cast<uint32_t>(b)));
            CBlock block;
            block.vTransactions.push_back(MakeTransactionRef(std::move(coin)));
            max_lag = std::max(max_lag, b - queue.Processed());
            queue.Push(std::pair<CBlock, int>{std::move(block), ++height});
        }
        stop = true;
        for (std::thread& t : clients) t.join();
        longest_notice = queue.LongestWait();
    }
    state.counters["max_lag_blocks"] = max_lag;
    state.counters["max_notice_ms"] = longest_notice * 1e3;
    state.counters["max_call_ms"] = *std::max_element(longest_call.begin(), longest_call.end()) * 1e3;
    state.counters["calls"] = static_cast<double>(calls.load());
}
BENCHMARK(WalletTipLagUnderClients)->Unit(benchmark::kMillisecond)->Iterations(1);
