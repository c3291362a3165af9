/*
 * Times the node's own publishing path by starting a real publisher from forced global arguments
 * and calling its mempool hook in a loop. A second thread owns the subscribing socket while the
 * loop runs. The two threads share just two atomics, one to stop the drain and one to count
 * arrivals. Setup must finish before timing starts, and teardown waits for the drain thread before
 * it touches the socket.
 */
#include <primitives/transaction.h>
#include <script/script.h>
#include <util/args.h>
#include <validationinterface.h>
#include <zmq/zmqnotificationinterface.h>

#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <zmq.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

// Publishing "rawtx" of a 250-byte transaction to one subscriber on an ipc://
// endpoint (messages/s); a thread drains the subscriber meanwhile.

namespace {

CTransactionRef SmallTransaction()
{
    CMutableTransaction tx;
    tx.vin.emplace_back(COutPoint(uint256::ONE, 0), CScript() << std::vector<unsigned char>(107, 0x30));
    tx.vout.emplace_back(1000, CScript() << OP_0 << std::vector<unsigned char>(20, 0x14));
    tx.vout.emplace_back(2000, CScript() << OP_0 << std::vector<unsigned char>(20, 0x15));
    return MakeTransactionRef(tx);
}

void ZmqPublishRawTx(benchmark::State& state)
{
    const std::string dir = bench::MakeTempDir("zelno_bench_zmq_");
    if (dir.empty()) return state.SkipWithError("no temporary directory");
    const std::string endpoint = "ipc://" + dir + "/rawtx.sock";
    gArgs.ForceSetArg("-zmqpubrawtx", endpoint);
    // Zero means no high-water mark in ZeroMQ, so messages wait in memory when the drain falls
    // behind instead of being dropped.
    gArgs.ForceSetArg("-zmqpubrawtxhwm", "0");
    std::unique_ptr<CZMQNotificationInterface> publisher = CZMQNotificationInterface::Create();
    // Create has read the arguments by now. Erasing them before the null check keeps them from
    // later benchmarks on both paths; the keys are stored without the dash.
    gArgs.LockSettings([](util::Settings& s) {
        s.forced_settings.erase("zmqpubrawtx");
        s.forced_settings.erase("zmqpubrawtxhwm");
    });
    if (!publisher) {
        fs::remove_all(dir);
        return state.SkipWithError("the publisher did not start");
    }

    void* context = zmq_ctx_new();
    void* sub = zmq_socket(context, ZMQ_SUB);
    // A filter of length zero matches every topic. A SUB socket with no filter receives nothing.
    zmq_setsockopt(sub, ZMQ_SUBSCRIBE, "", 0);
    const int timeout_ms = 200;
    // The timeout lets the drain loop look at done again; a receive that blocked for good would
    // hang the join.
    zmq_setsockopt(sub, ZMQ_RCVTIMEO, &timeout_ms, sizeof(timeout_ms));
    zmq_connect(sub, endpoint.c_str());
    // Connecting and subscribing finish in the background, and a publisher discards messages that
    // have no subscriber yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::atomic<bool> done{false};
    std::atomic<uint64_t> received{0};
    std::thread drain([&] {
        char buf[512];
        while (!done) {
            // Counts message parts, not notifications, so it shows only that something arrived.
            if (zmq_recv(sub, buf, sizeof(buf), 0) >= 0) ++received;
        }
    });

    const CTransactionRef tx = SmallTransaction();
    CValidationInterface& hooks = *publisher;
    uint64_t sequence = 0;
    for (auto _ : state) hooks.TransactionAddedToMempool(tx, ++sequence);
    // The rate is of messages published: 1,000 iterations in 0.5 s give 2,000 messages/s.
    state.counters["messages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);

    // A short run may end before its first message has arrived.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (received == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
    drain.join();
    publisher.reset();
    const int linger = 0;
    zmq_setsockopt(sub, ZMQ_LINGER, &linger, sizeof(linger));
    // The context can end only once its sockets are closed, so this comes before zmq_ctx_term,
    // which would otherwise block.
    zmq_close(sub);
    zmq_ctx_term(context);
    fs::remove_all(dir);
    if (received == 0) state.SkipWithError("the subscriber received nothing");
}
BENCHMARK(ZmqPublishRawTx)->UseRealTime();

} // namespace
