/*
 * Times the coin control dialog on a fake wallet filled with generated coins. Setup builds the
 * chain of node, client model and wallet model that the dialog needs, and keeps a pointer to the
 * fake wallet so that a benchmark can read its coins. Each benchmark makes its own Setup and
 * dialog outside the timed loop, then repeats a single operation on them.
 */
#include <qt/coincontroldialog.h>

#include <chainparams.h>
#include <interfaces/node.h>
#include <node/context.h>
#include <policy/feerate.h>
#include <qt/clientmodel.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/walletmodel.h>
#include <script/standard.h>
#include <uint256.h>
#include <wallet/coincontrol.h>

#include <test/qt/fake_wallet.h>

#include "qt_application.h"
#include "smoke.h"

#include <benchmark/benchmark.h>

#include <QPushButton>

#include <map>
#include <memory>
#include <vector>

// The coin control dialog over a large wallet: filling the tree with every coin
// (it is rebuilt on every mode switch), ticking them all at once, and the figures
// of a large selection (recomputed after every tick).
namespace {

/** n coins spread over 100 addresses of the three witness kinds. */
class ManyCoins : public qt_tests::FakeWallet
{
public:
    explicit ManyCoins(int n)
    {
        for (int i = 0; i < n; ++i) {
            uint256 txid;
            // The decimal digits are read as hex, which still gives each coin a different txid.
            txid.SetHex(std::to_string(100000 + i));
            const COutPoint outpoint(txid, static_cast<uint32_t>(i % 3));
            uint256 program;
            program.SetHex(std::to_string(i % 100 + 1));
            CTxDestination dest;
            // The kind repeats every 3 coins and the program every 100, so a destination comes
            // back after 300 coins: 10,000 coins make 300 groups of 33 or 34, and coin 4 is an
            // ML-DSA output with program 5.
            switch (i % 3) {
            case 0: {
                uint160 hash;
                hash.SetHex(std::to_string(i % 100 + 1));
                dest = WitnessV0KeyHash(hash);
                break;
            }
            case 1: dest = WitnessV2MLDSA(program); break;
            default: dest = WitnessV3SLHDSA(program); break;
            }
            interfaces::WalletTxOut out;
            out.txout = CTxOut(1'000 + i, GetScriptForDestination(dest));
            out.time = 1'700'000'000 + i;
            // Depths run from 1 to 500 and start again (i = 499 gives 500, i = 500 gives 1), so no
            // coin is unconfirmed.
            out.depth_in_main_chain = 1 + i % 500;
            coins[outpoint] = out;
            groups[dest].emplace_back(outpoint, out);
        }
    }
    interfaces::WalletCoinsList listCoins() override { return groups; }
    std::vector<interfaces::WalletTxOut> getCoins(const std::vector<COutPoint>& outputs) override
    {
        std::vector<interfaces::WalletTxOut> result;
        result.reserve(outputs.size());
        // Results follow the order of the request; at() throws for an outpoint the wallet does not
        // hold.
        for (const COutPoint& output : outputs) result.push_back(coins.at(output));
        return result;
    }
    CAmount getMinimumFee(unsigned int tx_bytes, const wallet::CCoinControl&, int*, FeeReason*) override
    {
        // A flat rate of 1,000 per 1,000 bytes, whatever the coin control says: 250 bytes cost
        // 250.
        return CFeeRate(1000).GetFee(tx_bytes);
    }

    // The same coins twice: by outpoint for getCoins, by destination for listCoins.
    std::map<COutPoint, interfaces::WalletTxOut> coins;
    interfaces::WalletCoinsList groups;
};

// Members are destroyed in reverse order, so the wallet model goes before the style, client model
// and node it was built on. Keep that order when adding one.
struct Setup {
    explicit Setup(int n)
    {
        bench::EnsureQtApplication();
        SelectParams("regtest");
        node = interfaces::MakeNode(&context);
        client = std::make_unique<ClientModel>(*node, &options);
        auto wallet = std::make_unique<ManyCoins>(n);
        // Taken before the move below; the wallet object itself stays where it is, and the pointer
        // holds as long as model owns it.
        coins = wallet.get();
        style.reset(PlatformStyle::instantiate("other"));
        model = std::make_unique<WalletModel>(std::move(wallet), *client, style.get());
    }
    node::NodeContext context;
    std::unique_ptr<interfaces::Node> node;
    OptionsModel options;
    std::unique_ptr<ClientModel> client;
    std::unique_ptr<const PlatformStyle> style;
    ManyCoins* coins{nullptr};
    std::unique_ptr<WalletModel> model;
};

void CoinControlUpdateView10k(benchmark::State& state)
{
    Setup setup(bench::SmokeOr(10'000, 100));
    wallet::CCoinControl coin_control;
    CoinControlDialog dialog(coin_control, setup.model.get(), setup.style.get());
    for (auto _ : state) dialog.updateView();
}
BENCHMARK(CoinControlUpdateView10k)->Unit(benchmark::kMillisecond);

void CoinControlSelectAll10k(benchmark::State& state)
{
    Setup setup(bench::SmokeOr(10'000, 100));
    wallet::CCoinControl coin_control;
    CoinControlDialog dialog(coin_control, setup.model.get(), setup.style.get());
    // Found by object name, so renaming the button in the dialog would leave this null.
    auto* select_all = dialog.findChild<QPushButton*>("pushButtonSelectAll");
    for (auto _ : state) {
        select_all->click(); // everything ticked
        state.PauseTiming();
        select_all->click(); // and unticked again
        state.ResumeTiming();
    }
}
BENCHMARK(CoinControlSelectAll10k)->Unit(benchmark::kMillisecond);

void CoinControlUpdateLabels1k(benchmark::State& state)
{
    Setup setup(bench::SmokeOr(1'000, 100));
    wallet::CCoinControl coin_control;
    // Selected before the dialog exists. The 1,000 coins are worth 1,000 to 1,999 each, 1,499,500
    // in total, well above the payment of 50,000 set below.
    for (const auto& [outpoint, out] : setup.coins->coins) coin_control.SelectInput(outpoint);
    CoinControlDialog dialog(coin_control, setup.model.get(), setup.style.get());
    CoinControlDialog::payAmounts = {50'000};
    for (auto _ : state) CoinControlDialog::updateLabels(coin_control, setup.model.get(), &dialog);
    // payAmounts is static and would otherwise carry over into later dialogs.
    CoinControlDialog::payAmounts.clear();
}
BENCHMARK(CoinControlUpdateLabels1k)->Unit(benchmark::kMillisecond);

} // namespace
