/*
 * Runs the HTTP server with its REST handlers inside the benchmark process and times fetching one
 * stored block from it. The block goes into the block files through a chain manager that the node
 * context owns, and the handlers reach it through a pointer to that context. Teardown runs the
 * other way: the server stops before the chain manager and the block file records go.
 */
#include <chain.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <httpserver.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <pow.h>
#include <rest.h>
#include <rpc/server.h>
#include <serialize.h>
#include <util/args.h>
#include <version.h>

#include <benchmark/benchmark.h>

#include "block_data.h"
#include "genesis_chainstate.h"
#include "http_client.h"
#include "storage_env.h"

#include <any>
#include <memory>
#include <string>

// A block of 2,000 transactions (about 0.8 MB) as /rest/block/<hash>.bin over one
// kept-alive connection: lookup under cs_main, the read from its block file with
// the proof-of-work check, serialization and the hand-over to the event thread.

namespace {

void RestBlockBin(benchmark::State& state)
{
    bench::StorageEnv env;
    if (!env.ok()) return state.SkipWithError("cannot create a temporary directory");
    const CBlock block = bench::MinedBenchBlock(2000);
    node::NodeContext node;
    {
        // Only the chain manager outlives this scope; the rest of the genesis chain state is
        // destroyed at its end.
        bench::GenesisChainstate chain(1 << 20);
        node.chainman = std::move(chain.chainman);
    }
    bench::StoreBlock(*node.chainman, block);

    const uint16_t port = bench::FreePort();
    gArgs.ForceSetArg("-rpcport", std::to_string(port));
    gArgs.ForceSetArg("-rpcthreads", "4");
    // The warm-up flag is shared by the whole process, so another benchmark may have cleared it
    // already.
    if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();
    if (!InitHTTPServer()) return state.SkipWithError("server did not start");
    StartREST(std::any{&node});
    StartHTTPServer();
    {
        // The inner scope closes the client's connection before the server is interrupted.
        bench::KeepAliveClient client(port, "GET /rest/block/" + block.GetHash().GetHex() +
                                                ".bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const size_t size = SerializedSize(block, PROTOCOL_VERSION);
        for (auto _ : state) {
            // The reply must match the serialized block's length exactly, so a short error text
            // ends the run instead of being timed.
            if (client.RoundTrip().size() != size) {
                state.SkipWithError("no block in the reply");
                break;
            }
        }
        state.SetBytesProcessed(state.iterations() * size);
        state.counters["requests/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    }
    InterruptHTTPServer();
    InterruptREST();
    StopREST();
    StopHTTPServer();
    // Waits until the server has stopped, since a request still being handled could use the chain
    // manager.
    node.chainman.reset();
    bench::ForgetBlockFiles();
}

} // namespace

BENCHMARK(RestBlockBin)->UseRealTime()->Unit(benchmark::kMicrosecond);
