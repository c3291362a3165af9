// listtransactions and getbalances as a client sees them over the node's
// JSON-RPC server while other clients pay from the same wallet without pause,
// against the same calls on it idle, in alternating stretches of one run: the
// figure beside the in-process one of wallet_history_spend_bench.cpp, with the
// HTTP accept, the work queue and the hand-over to a worker in it.

#include <httprpc.h>
#include <interfaces/wallet.h>
#include <key_io.h>
#include <util/strencodings.h>
#include <wallet/rpcwallet.h>
#include <wallet/wallet.h>

#include "ecc_setup.h"
#include "header_chain_node.h"
#include "http_client.h"
#include "http_servers.h"
#include "past_wallet.h"
#include "smoke.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::Clock;
using bench::Quantile;
using bench::Since;

/** A JSON-RPC call of method with params (a JSON array) on the wallet called
 *  name, with the password NodeServer sets. */
std::string WalletRequest(const std::string& name, const std::string& method, const std::string& params)
{
    const std::string body = R"({"method":")" + method + R"(","params":)" + params + R"(,"id":1})";
    return "POST " + wallet::WALLET_ENDPOINT_BASE + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " +
           EncodeBase64(":p") + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

/** One call, over the kept connection when there is one, else over a new one. */
bool Call(std::optional<bench::KeepAliveClient>& kept, uint16_t port, const std::string& request)
{
    std::string reply;
    if (kept) {
        reply = kept->RoundTrip();
    } else {
        bench::KeepAliveClient once(port, request);
        reply = once.RoundTrip();
    }
    const bool ok = reply.find("\"error\":null") != std::string::npos;
    return ok;
}

} // namespace

/** The arguments: the paying clients (each paying again as soon as it is
 *  answered), whether the reader keeps its connection (1) or opens a new one per
 *  call (0), and whether the payers call over their own kept connections (1) or
 *  in the process (0: the wallet lock's share of the wait without the work
 *  queue's). The reader calls listtransactions and getbalances in turn, one at a
 *  time. "<call>_x_idle_p99" is the 99th percentile while paying over the idle
 *  one (goal: at most 2 with one payer, 4 with eight); the node's defaults (4
 *  RPC threads, a queue of 16). */
namespace {
/** The wallets other benchmarks of the run keep registered (their shared
 *  wallets live as long as the process), taken off the registry while this
 *  benchmark's wallet client lives and put back after: the client unloads every
 *  registered wallet when it goes and waits for each one's release, which a
 *  wallet another benchmark keeps never gives. Those wallets sit on stub chains
 *  without notifications, so taking them off (which drops a wallet's chain
 *  notifications) loses them nothing. */
class OtherWalletsAside
{
public:
    OtherWalletsAside() : m_others(wallet::GetWallets())
    {
        for (const auto& w : m_others) wallet::RemoveWallet(w, std::nullopt);
    }
    ~OtherWalletsAside()
    {
        for (const auto& w : m_others) wallet::AddWallet(w);
    }

private:
    const std::vector<std::shared_ptr<wallet::CWallet>> m_others;
};
} // namespace

static void WalletRpcReadsWhilePaying(benchmark::State& state)
{
    EnsureECC();
    const int payers = static_cast<int>(state.range(0));
    const bool keep = state.range(1) != 0;
    const bool payers_over_rpc = state.range(2) != 0;
    bench::HeaderChainNode node(1);
    const OtherWalletsAside aside;
    const std::unique_ptr<interfaces::WalletClient> client = interfaces::MakeWalletClient(*node.chain, gArgs);
    client->registerRpcs();
    // Made after the client, so that its registration ends before the client unloads what is left.
    bench::HistoryWallet h("rpcpaying", bench::SmokeOr(10000, 400), 20);
    SetHTTPRPCWalletSupport(true);
    std::optional<bench::NodeServer> server;
    server.emplace();
    if (!server->ok()) return state.SkipWithError("server did not start");
    const uint16_t port = server->port();
    const std::string to = EncodeDestination(WitnessV0KeyHash(uint160(std::vector<unsigned char>(20, 0x45))));
    const std::string pay_params = "[\"" + to + "\", 0.25]";
    const std::string pay_request = WalletRequest("rpcpaying", "sendtoaddress", pay_params);
    const std::vector<std::string> reads{WalletRequest("rpcpaying", "listtransactions", "[]"),
                                         WalletRequest("rpcpaying", "getbalances", "[]")};
    const int stretches = bench::SmokeOr(8, 2);
    const int calls = bench::SmokeOr(300, 5); // of each read, per stretch

    std::mutex mutex;
    std::condition_variable changed;
    bool pay = false, done = false, failed = false;
    int paying_now = 0;
    std::atomic<int> payments{0};
    // The coins and the mempool's notices, one payer at a time: the wallet's
    // bench chain keeps its accepted list under the wallet lock.
    std::mutex fund_mutex;
    const auto fund = [&] {
        std::lock_guard<std::mutex> lock(fund_mutex);
        h.Coin();
    };
    const auto deliver = [&] {
        std::vector<CTransactionRef> txs;
        {
            std::lock_guard<std::mutex> lock(fund_mutex);
            LOCK(h.bw.wallet->m_wallet_lock);
            txs.swap(h.bw.Chain().accepted);
        }
        for (const CTransactionRef& tx : txs) h.bw.wallet->transactionAddedToMempool(tx, 0);
    };
    std::vector<std::thread> threads;
    for (int p = 0; p < payers; ++p) {
        threads.emplace_back([&] {
            bench::KeepAliveClient conn(port, pay_request);
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                changed.wait(lock, [&] { return pay || done; });
                if (done) return;
                ++paying_now;
                lock.unlock();
                fund();
                bool ok = true;
                if (payers_over_rpc) {
                    ok = conn.RoundTrip().find("\"error\":null") != std::string::npos;
                } else {
                    try {
                        bench::CallWalletCommand(*h.bw.wallet, "sendtoaddress", pay_params);
                    } catch (const UniValue&) {
                        ok = false;
                    }
                }
                deliver();
                ++payments;
                lock.lock();
                if (!ok) failed = true;
                --paying_now;
                changed.notify_all();
            }
        });
    }
    const auto set_paying = [&](bool on) {
        std::unique_lock<std::mutex> lock(mutex);
        pay = on;
        changed.notify_all();
        // Idle only once no payment is under way.
        if (!on) changed.wait(lock, [&] { return paying_now == 0; });
    };
    std::vector<std::optional<bench::KeepAliveClient>> kept(reads.size());
    if (keep) {
        for (size_t r = 0; r < reads.size(); ++r) kept[r].emplace(port, reads[r]);
    }
    std::vector<std::vector<double>> idle(reads.size()), busy(reads.size());
    bool read_failed = false;
    // A paying stretch goes on until every payer has made a payment begun in it.
    const auto read = [&](std::vector<std::vector<double>>& out, int until_payments) {
        for (int i = 0; i < calls || payments.load() < until_payments; ++i) {
            for (size_t r = 0; r < reads.size(); ++r) {
                const auto start = Clock::now();
                if (!Call(kept[r], port, reads[r])) read_failed = true;
                out[r].push_back(Since(start));
            }
        }
    };
    for (auto _ : state) {
        for (int s = 0; s < stretches; ++s) {
            read(idle, 0);
            const int before = payments.load();
            set_paying(true);
            read(busy, before + 2 * payers);
            set_paying(false);
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        changed.notify_all();
    }
    for (std::thread& t : threads) t.join();
    kept.clear();
    server.reset();
    SetHTTPRPCWalletSupport(false);
    if (failed || read_failed) state.SkipWithError("a call failed");
    const char* names[] = {"listtransactions", "getbalances"};
    for (size_t r = 0; r < reads.size(); ++r) {
        const double idle_p99 = Quantile(idle[r], 0.99);
        state.counters[std::string(names[r]) + "_idle_p99_ms"] = idle_p99 * 1e3;
        state.counters[std::string(names[r]) + "_paying_p99_ms"] = Quantile(busy[r], 0.99) * 1e3;
        state.counters[std::string(names[r]) + "_x_idle_p99"] = idle_p99 > 0 ? Quantile(busy[r], 0.99) / idle_p99 : 0;
    }
    state.counters["payments"] = payments.load();
}
BENCHMARK(WalletRpcReadsWhilePaying)
    ->ArgNames({"payers", "kept", "rpc_payers"})
    ->Args({1, 0, 1})
    ->Args({8, 0, 1})
    ->Args({1, 1, 1})
    ->Args({8, 1, 1})
    ->Args({8, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
