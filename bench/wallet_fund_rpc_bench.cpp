// The funding and fee-bumping commands as a client calls them, on a wallet of
// confirmed coins: walletcreatefundedpsbt of a 100-input transaction, send of a
// two-output payment handed back unstored, and bumpfee of a 10-input transaction
// (each round replaces the previous round's replacement). Then fundrawtransaction
// of a 50 ZLN payment on a descriptor wallet of 10,000 coins, as a ratio to the
// node's own listing of those coins (x_scan; goal: at most 2).

#include <core_io.h>
#include <key.h>
#include <key_io.h>
#include <outputtype.h>
#include <script/standard.h>
#include <wallet/wallet.h>

#include "descriptor_coins_node.h"
#include "legacy_bench_wallet.h"
#include "smoke.h"
#include "wallet_rpc_call.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

namespace {

/** The shared wallet; its every transaction's second output (half a coin) is
 *  unspent. */
struct FundWallet : bench::LegacyBenchWallet {
    explicit FundWallet(int count) : LegacyBenchWallet("fund", count) {}

    /** n unspent outputs as a JSON inputs array. */
    std::string Inputs(size_t first, size_t n)
    {
        LOCK(w->m_wallet_lock);
        std::vector<uint256> txids;
        for (const auto& [txid, wtx] : w->mapWallet) txids.push_back(txid);
        std::string out = "[";
        for (size_t i = first; i < first + n; ++i) {
            out += (i > first ? "," : "") + std::string("{\"txid\":\"") + txids.at(i).GetHex() + "\",\"vout\":1}";
        }
        return out + "]";
    }
    /** An address of no key of the wallet's (the fee bumper keeps only outputs that
     *  are not the wallet's own). */
    static std::string Outside()
    {
        CKey key;
        key.MakeNewKey(true);
        return EncodeDestination(WitnessV0KeyHash(key.GetPubKey()));
    }
    std::string Address()
    {
        LOCK(w->m_wallet_lock);
        CTxDestination dest;
        std::string error;
        w->GetScriptPubKeyMan(OutputType::BECH32, false)->GetNewDestination(OutputType::BECH32, dest, error);
        return EncodeDestination(dest);
    }
};

FundWallet& Shared()
{
    static FundWallet wallet(bench::SmokeOr(1000, 200));
    return wallet;
}

/** The shared wallet registered for the commands while one benchmark runs: left
 *  registered, it would be unloaded, and its release waited for without end, by
 *  the wallet client of a later benchmark. */
class Registered
{
public:
    Registered() : m_wallet(Shared()) { wallet::AddWallet(m_wallet.w); }
    ~Registered() { wallet::RemoveWallet(m_wallet.w, std::nullopt); }
    FundWallet& wallet() { return m_wallet; }

private:
    FundWallet& m_wallet;
};

} // namespace

static void WalletCreateFundedPsbt100Inputs(benchmark::State& state)
{
    Registered registered;
    FundWallet& f = registered.wallet();
    const std::string params = "[" + f.Inputs(0, 100) + ", [{\"" + f.Address() + "\": 49}], 0, {\"add_inputs\": false}]";
    for (auto _ : state) benchmark::DoNotOptimize(bench::CallWalletCommand(*f.w, "walletcreatefundedpsbt", params));
}
BENCHMARK(WalletCreateFundedPsbt100Inputs)->Unit(benchmark::kMillisecond);

static void WalletSendTwoOutputs(benchmark::State& state)
{
    Registered registered;
    FundWallet& f = registered.wallet();
    const std::string params = "[{\"" + f.Address() + "\": 0.3, \"" + f.Address() +
                               "\": 0.4}, null, null, 150, {\"add_to_wallet\": false}]";
    for (auto _ : state) benchmark::DoNotOptimize(bench::CallWalletCommand(*f.w, "send", params));
}
BENCHMARK(WalletSendTwoOutputs)->Unit(benchmark::kMillisecond);

static void WalletBumpFee10Inputs(benchmark::State& state)
{
    Registered registered;
    FundWallet& f = registered.wallet();
    // Committed, not broadcast (the benchmark node has no peers): a replaceable
    // wallet transaction of ten inputs, unconfirmed.
    const std::string params = "[{\"" + FundWallet::Outside() + "\": 4}, null, null, 150, {\"inputs\": " +
                               f.Inputs(100, 10) + ", \"replaceable\": true}]";
    UniValue sent;
    try {
        sent = bench::CallWalletCommand(*f.w, "send", params);
    } catch (const UniValue& error) {
        state.SkipWithError(error.write().c_str());
        return;
    }
    std::string txid = sent["txid"].get_str();
    for (auto _ : state) {
        try {
            txid = bench::CallWalletCommand(*f.w, "bumpfee", "[\"" + txid + "\"]")["txid"].get_str();
        } catch (const UniValue& error) {
            state.SkipWithError(error.write().c_str());
            break;
        }
    }
}
// Each bump pays more; a fixed count keeps the change from running out.
BENCHMARK(WalletBumpFee10Inputs)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(50, 3));

static void WalletFundRawTransactionDescriptors(benchmark::State& state)
{
    const int count = bench::SmokeOr(10000, 300);
    bench::DescriptorCoinsNode n(count);
    if (!n.ok()) return state.SkipWithError("cannot create a temporary directory");
    CMutableTransaction payment;
    CKey outside;
    outside.MakeNewKey(true);
    payment.vout.emplace_back(bench::SmokeOr(50, 5) * COIN, GetScriptForDestination(WitnessV0KeyHash(outside.GetPubKey())));
    const std::string params = "[\"" + EncodeHexTx(CTransaction(payment)) + "\", {\"fee_rate\": 10}]";
    const bench::Took floor = n.ScanFloor();
    bench::Took spent;
    for (auto _ : state) {
        try {
            spent += bench::Took::Of(
                [&] { benchmark::DoNotOptimize(bench::CallWalletCommand(*n.wallet, "fundrawtransaction", params)); });
        } catch (const UniValue& error) {
            state.SkipWithError(error.write().c_str());
            break;
        }
    }
    bench::ReportAgainstFloor(state, spent, floor);
}
BENCHMARK(WalletFundRawTransactionDescriptors)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(5, 1));
