#include <chainparamsbase.h>
#include <httprpc.h>
#include <httpserver.h>
#include <interfaces/wallet.h>
#include <rpc/auth.h>
#include <rpc/server.h>
#include <util/args.h>
#include <util/strencodings.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include <benchmark/benchmark.h>

#include "header_chain_node.h"
#include "http_client.h"
#include "http_servers.h"

#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/thread.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// "uptime" over one kept-alive connection to the JSON-RPC server with 4 workers,
// beside a bare libevent server that answers the same request with the same bytes
// on its own thread: the difference is the cost of the work queue, the hand-over
// to the event thread, authentication and dispatch. "listwallets" the same way,
// through the wallet client's registration and its context-injecting wrapper,
// with one wallet loaded: its difference to "uptime" is the wallet side's.

namespace {

using bench::FreePort;
using bench::KeepAliveClient;
using bench::BareServer;
using bench::NodeServer;
using bench::UptimeRequest;


/** Sends requests until the benchmark ends; reports requests/s and the latency
 *  percentiles. */
void Drive(benchmark::State& state, uint16_t port, const std::string& request = UptimeRequest())
{
    KeepAliveClient client(port, request);
    std::vector<double> latencies_us;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string reply = client.RoundTrip();
        latencies_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (reply.find("\"error\":null") == std::string::npos) {
            state.SkipWithError("no reply");
            break;
        }
    }
    if (latencies_us.empty()) return;
    std::sort(latencies_us.begin(), latencies_us.end());
    state.counters["requests/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["p50_us"] = latencies_us[latencies_us.size() / 2];
    state.counters["p99_us"] = latencies_us[latencies_us.size() * 99 / 100];
}

void HttpRpcUptime(benchmark::State& state)
{
    NodeServer server;
    if (!server.ok()) return state.SkipWithError("server did not start");
    Drive(state, server.port());
}

void HttpRpcListWallets(benchmark::State& state)
{
    bench::HeaderChainNode node(1);
    const std::unique_ptr<interfaces::WalletClient> client = interfaces::MakeWalletClient(*node.chain, gArgs);
    client->registerRpcs();
    std::shared_ptr<wallet::CWallet> w(new wallet::CWallet(node.chain.get(), "bench", wallet::CreateMockWalletDatabase()),
                                       wallet::ReleaseWallet);
    wallet::AddWallet(w);
    {
        NodeServer server;
        if (server.ok()) {
            Drive(state, server.port(), bench::RpcRequest("listwallets"));
        } else {
            state.SkipWithError("server did not start");
        }
    }
    wallet::RemoveWallet(w, std::nullopt);
}

void HttpBareLibevent(benchmark::State& state)
{
    BareServer server(R"({"result":0,"error":null,"id":1})" "\n");
    if (!server.ok()) return state.SkipWithError("bare server did not bind");
    Drive(state, server.port());
}

} // namespace

BENCHMARK(HttpRpcUptime)->UseRealTime();
BENCHMARK(HttpRpcListWallets)->UseRealTime();
BENCHMARK(HttpBareLibevent)->UseRealTime();
