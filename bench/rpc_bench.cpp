/*
 * Times tableRPC.execute on one registered command, called with an array of parameters and then
 * with an object, and JSONRPCExecBatch on an array of 1,000 calls to it. The handler only hands
 * back its first parameter, so nearly all the time goes to the path around it. Setup has to run
 * before a request is sent: it puts the command in the table and ends warmup.
 */
#include <rpc/server.h>
#include <rpc/util.h>

#include <benchmark/benchmark.h>

#include <mutex>

// Dispatch cost of the command table: a declared command rebuilds its help model
// on every call, so these measure that plus the name lookup and argument mapping.

namespace {

RPCHelpMan TrivialHelp()
{
    return RPCHelpMan{"bench_trivial", "\nReturns its count.\n",
                      {{"count", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED, "A number"},
                       {"label", RPCArg::Type::STR, RPCArg::DefaultHint{"none"}, "A label"},
                       {"verbose", RPCArg::Type::BOOL, RPCArg::Default{false}, "More output"}},
                      RPCResult{RPCResult::Type::NUM, "", "The count"},
                      RPCExamples{HelpExampleCli("bench_trivial", "1") + HelpExampleRpc("bench_trivial", "1")},
                      [](const RPCHelpMan&, const JSONRPCRequest& req) -> UniValue { return req.params[0]; }};
}

const CRPCCommand g_trivial{"hidden", &TrivialHelp, RPCCost::Short()};

void Setup()
{
    // The library may enter a benchmark function several times while it settles the iteration
    // count, so the command is added once per process.
    static std::once_flag once;
    std::call_once(once, [] {
        tableRPC.appendCommand("bench_trivial", &g_trivial);
        if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();
    });
}

JSONRPCRequest TrivialRequest(bool named)
{
    JSONRPCRequest req;
    req.method = "bench_trivial";
    req.params = UniValue(named ? UniValue::VOBJ : UniValue::VARR);
    if (named) {
        // Pushed in the reverse of the declared order: the handler reads params[0], so the mapping
        // has to turn this object into [1, "x"].
        req.params.pushKV("label", "x");
        req.params.pushKV("count", 1);
    } else {
        req.params.push_back(1);
        req.params.push_back("x");
    }
    return req;
}

void RunExecute(benchmark::State& state, bool named)
{
    Setup();
    const JSONRPCRequest req = TrivialRequest(named);
    for (auto _ : state) {
        UniValue result = tableRPC.execute(req);
        benchmark::DoNotOptimize(result);
    }
}

void RpcExecutePositional(benchmark::State& state) { RunExecute(state, false); }
void RpcExecuteNamed(benchmark::State& state) { RunExecute(state, true); }

void RpcBatch1000(benchmark::State& state)
{
    Setup();
    UniValue batch(UniValue::VARR);
    for (int i = 0; i < 1000; ++i) {
        UniValue params(UniValue::VARR);
        params.push_back(i);
        // The id equals the parameter, so call 7 asks for 7 under id 7.
        batch.push_back(JSONRPCRequestObj("bench_trivial", params, UniValue(i)));
    }
    const JSONRPCRequest base;
    for (auto _ : state) {
        std::string reply = JSONRPCExecBatch(base, batch);
        benchmark::DoNotOptimize(reply);
    }
}

} // namespace

BENCHMARK(RpcExecutePositional)->Unit(benchmark::kMicrosecond);
BENCHMARK(RpcExecuteNamed)->Unit(benchmark::kMicrosecond);
BENCHMARK(RpcBatch1000)->Unit(benchmark::kMillisecond);
