#include <util/strencodings.h>

#include <benchmark/benchmark.h>

#include "http_client.h"
#include "http_servers.h"
#include "smoke.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// JSON-RPC requests/s over kept-alive connections: 1 and 8 clients against the
// node's server and against a bare libevent server answering the same bytes (also
// as their ratio, measured in turns within one run), and one client while 500
// connections that never authenticate trickle their headers.
// Everything on 127.0.0.1; each run ends with its benchmark.

namespace {

using bench::BareServer;
using bench::FreePort;
using bench::KeepAliveClient;
using bench::NodeServer;
using bench::UptimeRequest;

/** The benchmark's loop for one client thread on port; every thread counts its
 *  requests, which the rate adds up. */
void RoundTrips(benchmark::State& state, const std::atomic<uint16_t>& port)
{
    std::unique_ptr<KeepAliveClient> client;
    int reconnects = 0;
    for (auto _ : state) {
        // Connected after the start barrier, when thread 0 has its server up; a
        // connection the server refused or closed is opened again, a few times.
        bool answered = false;
        for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
            if (!client) client = std::make_unique<KeepAliveClient>(port.load(), UptimeRequest());
            answered = client->RoundTrip().find("\"error\":null") != std::string::npos;
            if (!answered) {
                client.reset();
                ++reconnects;
                std::this_thread::sleep_for(std::chrono::milliseconds{20});
            }
        }
        if (!answered) {
            state.SkipWithError("no reply");
            break;
        }
    }
    state.counters["requests/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["reconnects"] = reconnects;
}

std::unique_ptr<NodeServer> g_node_server;
std::unique_ptr<BareServer> g_bare_server;
std::atomic<uint16_t> g_port{0};

void HttpRpcClients(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        g_node_server = std::make_unique<NodeServer>();
        g_port = g_node_server->port();
    }
    RoundTrips(state, g_port);
    if (state.thread_index() == 0) g_node_server.reset();
}

void HttpBareClients(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        g_bare_server = std::make_unique<BareServer>(R"({"result":0,"error":null,"id":1})" "\n");
        g_port = g_bare_server->port();
    }
    RoundTrips(state, g_port);
    if (state.thread_index() == 0) g_bare_server.reset();
}

/** Connections that send a request line and then a byte to each every 100 ms,
 *  never finishing their headers; a closed one is opened again. */
class Tricklers
{
public:
    Tricklers(uint16_t port, size_t count) : m_fds(count, -1)
    {
        m_thread = std::thread([this, port] {
            while (!m_stop) {
                for (int& fd : m_fds) {
                    if (fd < 0) fd = Open(port);
                    if (fd >= 0 && ::send(fd, "X", 1, MSG_NOSIGNAL) != 1) {
                        close(fd);
                        fd = -1;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds{100});
            }
            for (int fd : m_fds) {
                if (fd >= 0) close(fd);
            }
        });
    }
    ~Tricklers()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    static int Open(uint16_t port)
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            close(fd);
            return -1;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        const char line[] = "POST / HTTP/1.1\r\n";
        ::send(fd, line, sizeof(line) - 1, MSG_NOSIGNAL);
        return fd;
    }

    std::vector<int> m_fds;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void HttpRpcWhileTrickled(benchmark::State& state)
{
    NodeServer server;
    if (!server.ok()) return state.SkipWithError("server did not start");
    const std::atomic<uint16_t> port{server.port()};
    Tricklers tricklers(server.port(), 500);
    std::this_thread::sleep_for(std::chrono::milliseconds{300});
    RoundTrips(state, port);
}

/** Seconds for each of the clients to make per_client round trips at once. */
double Round(std::vector<std::unique_ptr<KeepAliveClient>>& clients, int per_client, std::atomic<bool>& failed)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (auto& client : clients) {
        threads.emplace_back([&client, per_client, &failed] {
            for (int i = 0; i < per_client && !failed; ++i) {
                if (client->RoundTrip().find("\"error\":null") == std::string::npos) failed = true;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const std::string BARE_REPLY = R"({"result":0,"error":null,"id":1})" "\n";

/** The node's JSON-RPC requests/s as a share of the bare server's, both with
 *  range(0) kept-alive clients: each iteration runs a round on each server in
 *  turn, the first one alternating, so that both see the same load of the machine
 *  and the ratio is the figure; the goal is 0.8 or more. With range(1) the node
 *  answers through a handler that replies the bare server's bytes instead of
 *  JSON-RPC: the HTTP server's own share of the difference. */
void HttpRpcToBare(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool plain = state.range(1) != 0;
    const int per_client = bench::SmokeOr(4000, 20) / count;
    NodeServer node;
    BareServer bare(BARE_REPLY);
    if (!node.ok() || !bare.ok()) return state.SkipWithError("server did not start");
    std::string node_request = UptimeRequest();
    if (plain) {
        RegisterHTTPHandler("/plain", true, [](HTTPRequest* req, const std::string&) {
            req->WriteHeader("Content-Type", "application/json");
            req->WriteReply(HTTP_OK, BARE_REPLY);
            return true;
        });
        node_request.replace(node_request.find(" / "), 3, " /plain ");
    }
    std::vector<std::unique_ptr<KeepAliveClient>> node_clients;
    std::vector<std::unique_ptr<KeepAliveClient>> bare_clients;
    for (int i = 0; i < count; ++i) {
        node_clients.push_back(std::make_unique<KeepAliveClient>(node.port(), node_request));
        bare_clients.push_back(std::make_unique<KeepAliveClient>(bare.port(), UptimeRequest()));
    }
    std::atomic<bool> failed{false};
    double node_seconds = 0;
    double bare_seconds = 0;
    bool node_first = false;
    for (auto _ : state) {
        node_first = !node_first;
        if (node_first) node_seconds += Round(node_clients, per_client, failed);
        bare_seconds += Round(bare_clients, per_client, failed);
        if (!node_first) node_seconds += Round(node_clients, per_client, failed);
        if (failed) break;
    }
    if (plain) UnregisterHTTPHandler("/plain", true);
    if (failed) return state.SkipWithError("no reply");
    const double requests = double(state.iterations()) * per_client * count;
    state.counters["node_req/s"] = requests / node_seconds;
    state.counters["bare_req/s"] = requests / bare_seconds;
    state.counters["ratio_to_bare"] = bare_seconds / node_seconds;
}

} // namespace

BENCHMARK(HttpRpcToBare)
    ->ArgNames({"clients", "plain"})
    ->ArgsProduct({{1, 8}, {0, 1}})
    ->UseRealTime()
    ->Iterations(bench::SmokeOr(10, 1));
BENCHMARK(HttpRpcClients)->UseRealTime()->Threads(1)->Threads(8);
BENCHMARK(HttpBareClients)->UseRealTime()->Threads(1)->Threads(8);
BENCHMARK(HttpRpcWhileTrickled)->UseRealTime();
