// The wallet's spending basics: listing 10,000 spendable outputs, dummy-signing
// a 100-input transaction for its size, signing one post-quantum input through
// the wallet under its lock, creating a signed transaction, and paying over RPC
// with sendtoaddress (building, signing and storing the payment, its synced
// commits counted; also as a user pays, with change and a mempool, beside a
// payment arriving from the mempool).

#include <chainparams.h>
#include <crypto/pq/randombytes.h>
#include <script/standard.h>
#include <test/wallet/fee_chain_stub.h>
#include <util/args.h>
#include <util/settings.h>
#include <key_io.h>
#include <policy/fees.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <univalue.h>
#include <util/translation.h>
#include <wallet/coincontrol.h>
#include <wallet/rpcwallet.h>
#include <wallet/spend.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include "ecc_setup.h"
#include "smoke.h"
#include "spend_wallet.h"
#include "sqlite_commits.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::BenchWallet;

void SpendRandomSource(Span<unsigned char> out)
{
    static uint64_t state = 72;
    for (auto& b : out) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        b = (unsigned char)(state >> 56);
    }
}

} // namespace

static void AvailableCoins10000Outputs(benchmark::State& state)
{
    EnsureECC();
    BenchWallet bw;
    const CScript script = bw.NewScript(OutputType::BECH32);
    const int txs = bench::SmokeOr(100, 2);
    for (int i = 0; i < txs; ++i) bw.Fund(script, 100, static_cast<unsigned char>(i + 1));
    std::vector<wallet::COutput> coins;
    for (auto _ : state) {
        LOCK(bw.wallet->m_wallet_lock);
        bw.wallet->AvailableCoins(coins);
        benchmark::DoNotOptimize(coins.data());
    }
    state.counters["outputs"] = static_cast<double>(coins.size());
}
BENCHMARK(AvailableCoins10000Outputs)->Unit(benchmark::kMillisecond);

static void DummySignTx100Inputs(benchmark::State& state)
{
    EnsureECC();
    BenchWallet bw;
    // Mostly ordinary inputs, with post-quantum ones among them.
    const CScript ordinary = bw.NewScript(OutputType::BECH32);
    const CScript mldsa = bw.NewScript(OutputType::MLDSA);
    CMutableTransaction tx;
    std::vector<CTxOut> spent;
    for (int i = 0; i < 100; ++i) {
        tx.vin.emplace_back(COutPoint(uint256::ONE, i));
        spent.emplace_back(COIN, i % 10 == 0 ? mldsa : ordinary);
    }
    for (auto _ : state) {
        LOCK(bw.wallet->m_wallet_lock);
        CMutableTransaction copy = tx;
        benchmark::DoNotOptimize(bw.wallet->DummySignTx(copy, spent));
    }
}
BENCHMARK(DummySignTx100Inputs)->Unit(benchmark::kMillisecond);

static void SignThroughWallet(benchmark::State& state, OutputType type)
{
    EnsureECC();
    const pq::RandomSource previous = pq::SetRandomSource(SpendRandomSource);
    {
        BenchWallet bw;
        const CTransactionRef from = bw.Fund(bw.NewScript(type), 1, 1);
        CMutableTransaction spend;
        spend.vin.emplace_back(COutPoint(from->GetHash(), 0));
        spend.vout.emplace_back(COIN / 2, from->vout[0].scriptPubKey);
        for (auto _ : state) {
            CMutableTransaction copy = spend;
            LOCK(bw.wallet->m_wallet_lock);
            if (!bw.wallet->SignTransaction(copy)) state.SkipWithError("not signed");
        }
    }
    pq::SetRandomSource(previous);
}
static void PQSignInputWalletMLDSA(benchmark::State& state) { SignThroughWallet(state, OutputType::MLDSA); }
BENCHMARK(PQSignInputWalletMLDSA)->Unit(benchmark::kMillisecond);
static void PQSignInputWalletSLHDSA(benchmark::State& state) { SignThroughWallet(state, OutputType::SLHDSA); }
BENCHMARK(PQSignInputWalletSLHDSA)->Unit(benchmark::kMillisecond);

static void CreateTransactionPQAnd100P2WPKHInputs(benchmark::State& state)
{
    EnsureECC();
    const pq::RandomSource previous = pq::SetRandomSource(SpendRandomSource);
    {
        BenchWallet bw;
        const CTransactionRef ordinary = bw.Fund(bw.NewScript(OutputType::BECH32), 100, 1);
        const CTransactionRef mldsa = bw.Fund(bw.NewScript(OutputType::MLDSA), 1, 2);
        const CTransactionRef slhdsa = bw.Fund(bw.NewScript(OutputType::SLHDSA), 1, 3);
        // Exactly these coins, in one attempt.
        wallet::CCoinControl cc;
        cc.m_avoid_partial_spends = true;
        for (uint32_t n = 0; n < 100; ++n) cc.SelectInput(COutPoint(ordinary->GetHash(), n));
        cc.SelectInput(COutPoint(mldsa->GetHash(), 0));
        cc.SelectInput(COutPoint(slhdsa->GetHash(), 0));
        const std::vector<wallet::CRecipient> pay{{slhdsa->vout[0].scriptPubKey, 50 * COIN, false}};
        for (auto _ : state) {
            CTransactionRef tx;
            CAmount fee = 0;
            int change_pos = -1;
            bilingual_str error;
            FeeCalculation calc;
            if (!wallet::CreateTransaction(*bw.wallet, pay, tx, fee, change_pos, error, cc, calc, /*sign=*/true)) {
                state.SkipWithError(error.original.c_str());
                break;
            }
        }
    }
    pq::SetRandomSource(previous);
}
BENCHMARK(CreateTransactionPQAnd100P2WPKHInputs)->Unit(benchmark::kMillisecond);

/** sendtoaddress over the wallet command table, each payment spending exactly
 *  inputs fresh coins of type (the whole balance, the fee subtracted, so no change
 *  is left for the next round). */
static void SendToAddressRpc(benchmark::State& state, OutputType type, int inputs)
{
    EnsureECC();
    const pq::RandomSource previous = pq::SetRandomSource(SpendRandomSource);
    {
        BenchWallet bw;
        // Listed for the request path; the bench wallet keeps owning it.
        const std::shared_ptr<wallet::CWallet> listed(bw.wallet.get(), [](wallet::CWallet*) {});
        wallet::AddWallet(listed);
        const CRPCCommand* command = nullptr;
        for (const CRPCCommand& c : wallet::GetWalletRPCCommands()) {
            if (c.name == "sendtoaddress") command = &c;
        }
        const CScript script = bw.NewScript(type);
        JSONRPCRequest request;
        request.method = "sendtoaddress";
        request.uri = wallet::WALLET_ENDPOINT_BASE + "bench";
        request.params = UniValue(UniValue::VARR);
        request.params.push_back(EncodeDestination(WitnessV0KeyHash(uint160(std::vector<unsigned char>(20, 0x42)))));
        request.params.push_back(inputs);
        request.params.push_back("");
        request.params.push_back("");
        request.params.push_back(true);
        uint32_t salt = 1000;
        const double commit = bench::OneCommitSeconds(bw.Dir() + "/floor");
        const bench::SqliteCommits commits(bw.wallet->GetDatabase());
        double seconds = 0;
        for (auto _ : state) {
            state.PauseTiming();
            bw.Fund(script, inputs, salt++);
            state.ResumeTiming();
            const auto start = std::chrono::steady_clock::now();
            UniValue result;
            try {
                command->handler(request, result, /*last_handler=*/true);
            } catch (const UniValue& error) {
                state.SkipWithError(error["message"].get_str().c_str());
                break;
            }
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        // The goal: at most two commits a payment; "ratio" is a payment's time
        // to one synced commit.
        const double payments = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
        state.counters["commits/payment"] = static_cast<double>(commits.count()) / payments;
        if (commit > 0) state.counters["ratio"] = seconds / payments / commit;
        state.counters["commit_floor_ms"] = commit * 1000;
        wallet::RemoveWallet(listed, std::nullopt);
    }
    pq::SetRandomSource(previous);
}
static void SendToAddressRpcOneMLDSAInput(benchmark::State& state) { SendToAddressRpc(state, OutputType::MLDSA, 1); }
BENCHMARK(SendToAddressRpcOneMLDSAInput)->Unit(benchmark::kMillisecond);
static void SendToAddressRpcOneSLHDSAInput(benchmark::State& state) { SendToAddressRpc(state, OutputType::SLHDSA, 1); }
BENCHMARK(SendToAddressRpcOneSLHDSAInput)->Unit(benchmark::kMillisecond);
static void SendToAddressRpc100P2WPKHInputs(benchmark::State& state)
{
    SendToAddressRpc(state, OutputType::BECH32, 100);
}
BENCHMARK(SendToAddressRpc100P2WPKHInputs)->Unit(benchmark::kMillisecond);

/** sendtoaddress as a user pays: at the default key pool, part of a coin (so with
 *  change), into a mempool whose notification of the payment reaches the wallet
 *  after the answer, as the node's does; and then a payment to the wallet arriving
 *  from the mempool. The synced commits (each one fdatasync) are counted apart:
 *  "commits/payment" until the answer, "commits_after_answer" from the payment's
 *  notification, "commits/arriving" for the arriving one. */
static void SendToAddressRpcWithChangeAndMempool(benchmark::State& state)
{
    EnsureECC();
    BenchWallet bw(/*keypool=*/"");
    bw.Chain().accept = true;
    const std::shared_ptr<wallet::CWallet> listed(bw.wallet.get(), [](wallet::CWallet*) {});
    wallet::AddWallet(listed);
    const CRPCCommand* command = nullptr;
    for (const CRPCCommand& c : wallet::GetWalletRPCCommands()) {
        if (c.name == "sendtoaddress") command = &c;
    }
    const CScript script = bw.NewScript(OutputType::BECH32);
    JSONRPCRequest request;
    request.method = "sendtoaddress";
    request.uri = wallet::WALLET_ENDPOINT_BASE + "bench";
    request.params = UniValue(UniValue::VARR);
    request.params.push_back(EncodeDestination(WitnessV0KeyHash(uint160(std::vector<unsigned char>(20, 0x42)))));
    request.params.push_back(0.25);
    const double commit = bench::OneCommitSeconds(bw.Dir() + "/floor");
    const bench::SqliteCommits commits(bw.wallet->GetDatabase());
    uint64_t paying = 0, after = 0, arriving = 0;
    double seconds = 0;
    uint32_t salt = 2000;
    for (auto _ : state) {
        state.PauseTiming();
        bw.Fund(script, 1, salt++);
        const uint64_t at_start = commits.count();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        UniValue result;
        try {
            command->handler(request, result, /*last_handler=*/true);
        } catch (const UniValue& error) {
            state.SkipWithError(error["message"].get_str().c_str());
            break;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        const uint64_t answered = commits.count();
        paying += answered - at_start;
        for (const CTransactionRef& tx : bw.Chain().accepted) bw.wallet->transactionAddedToMempool(tx, 0);
        bw.Chain().accepted.clear();
        const uint64_t notified = commits.count();
        after += notified - answered;

        // Paid by someone else to an address handed out before.
        CMutableTransaction in;
        in.vin.emplace_back(COutPoint(uint256(std::vector<unsigned char>(32, 0x77)), salt++));
        in.vout.emplace_back(COIN, bw.NewScript(OutputType::BECH32));
        const uint64_t before_arrival = commits.count();
        bw.wallet->transactionAddedToMempool(MakeTransactionRef(std::move(in)), 0);
        arriving += commits.count() - before_arrival;
        state.ResumeTiming();
    }
    const double payments = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["commits/payment"] = static_cast<double>(paying) / payments;
    state.counters["commits_after_answer"] = static_cast<double>(after) / payments;
    state.counters["commits/arriving"] = static_cast<double>(arriving) / payments;
    if (commit > 0) state.counters["ratio"] = seconds / payments / commit;
    state.counters["commit_floor_ms"] = commit * 1000;
    wallet::RemoveWallet(listed, std::nullopt);
}
BENCHMARK(SendToAddressRpcWithChangeAndMempool)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(20, 2));
