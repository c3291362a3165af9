/*
 * Times two utility RPC commands end to end, from argument parsing to the UniValue result. Each
 * benchmark builds its parameters once outside the loop, then calls Run, which executes the
 * command on a table that is filled on first use and shared by both. Curve setup and the choice of
 * main network come first, because keys and addresses are encoded with that network's prefixes.
 */
#include "ecc_setup.h"

#include <chainparams.h>
#include <key_io.h>
#include <rpc/misc.h>
#include <rpc/server.h>
#include <script/descriptor.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <util/message.h>

#include <benchmark/benchmark.h>

#include <string>

// The utility commands through their own table, as a caller reaches them.

namespace {

const std::string XPUB =
    "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD265TMg7usUDFdp6W1EGMcet8";

CRPCTable& MiscTable()
{
    // Built on the first call and kept for the life of the process. Warmup has to be over before
    // execute will dispatch a command.
    static CRPCTable* table = [] {
        auto* t = new CRPCTable;
        RegisterMiscRPCCommands(*t);
        if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();
        return t;
    }();
    return *table;
}

UniValue Run(const std::string& method, UniValue params)
{
    JSONRPCRequest req;
    req.method = method;
    req.params = std::move(params);
    return MiscTable().execute(req);
}

} // namespace

static void DeriveAddresses1000Wpkh(benchmark::State& state)
{
    EnsureECC();
    SelectParams("main");
    const std::string text = "wpkh(" + XPUB + "/0/*)";
    UniValue params(UniValue::VARR);
    // deriveaddresses refuses a descriptor without its checksum.
    params.push_back(text + "#" + GetDescriptorChecksum(text));
    // A single number is the inclusive end of the range, so 999 gives indexes 0 to 999, the 1000
    // addresses checked below.
    params.push_back(999);
    for (auto _ : state) {
        const UniValue addresses = Run("deriveaddresses", params);
        if (addresses.size() != 1000) return state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(addresses);
    }
    // Inverting the rate gives seconds per address: 20 ms per iteration comes out as 20 us.
    state.counters["us/address"] =
        benchmark::Counter(1000.0 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
}
BENCHMARK(DeriveAddresses1000Wpkh)->Unit(benchmark::kMillisecond);

static void VerifyMessageCall(benchmark::State& state)
{
    EnsureECC();
    SelectParams("main");
    const CKey key = FixedKey(7);
    std::string signature;
    if (!MessageSign(key, "benchmark message", signature)) return state.SkipWithError("sign failed");
    UniValue params(UniValue::VARR);
    params.push_back(EncodeDestination(PKHash(key.GetPubKey())));
    params.push_back(signature);
    params.push_back("benchmark message");
    for (auto _ : state) {
        if (!Run("verifymessage", params).get_bool()) return state.SkipWithError("not verified");
    }
}
BENCHMARK(VerifyMessageCall)->Unit(benchmark::kMicrosecond);
