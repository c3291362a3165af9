#include <qt/clientmodel.h>
#include <qt/transactiontablemodel.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>

#include <interfaces/handler.h>
#include <interfaces/wallet.h>

#include <test/qt/forwarding_node.h>
#include <test/qt/stub_wallet.h>

#include "smoke.h"
#include "synthetic_history.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <memory>
#include <string>
#include <vector>

// Opening a wallet of 10,000 transactions through the open-wallet activity:
// from open() to the model handed on by opened(), the wallet's file access
// left out (a wallet client that hands out a synthetic wallet made beforehand),
// so the figure is the activity's round trip over the controller's thread plus
// building the wallet model with its tables.
namespace {

/** A wallet client with no wallets loaded that opens the one wallet it holds. */
class SyntheticWalletClient : public interfaces::WalletClient
{
public:
    void registerRpcs() override {}
    bool verify() override { return true; }
    bool load() override { return true; }
    void start(CScheduler&) override {}
    void flush() override {}
    void stop() override {}
    void setMockTime(int64_t) override {}
    std::unique_ptr<interfaces::Wallet> createWallet(const std::string&, const SecureString&, uint64_t,
                                                     bilingual_str& error, std::vector<bilingual_str>&) override
    {
        error = Untranslated("not here");
        return nullptr;
    }
    std::unique_ptr<interfaces::Wallet> loadWallet(const std::string&, bilingual_str&,
                                                   std::vector<bilingual_str>&) override
    {
        return std::move(next);
    }
    std::string getWalletDir() override { return {}; }
    std::vector<std::string> listWalletDir() override { return {}; }
    std::vector<std::unique_ptr<interfaces::Wallet>> getWallets() override { return {}; }
    std::unique_ptr<interfaces::Handler> handleLoadWallet(LoadWalletFn) override
    {
        return interfaces::MakeHandler(std::function<void()>{});
    }

    std::unique_ptr<interfaces::Wallet> next;
};

class SyntheticWalletNode : public qt_tests::FixedTipNode
{
public:
    using FixedTipNode::FixedTipNode;
    interfaces::WalletClient& walletClient() override { return client; }
    SyntheticWalletClient client;
};

void OpenWallet10kTransactions(benchmark::State& state)
{
    bench::History history;
    SyntheticWalletNode node(*history.inner);
    ClientModel client(node, history.options.get());
    for (auto _ : state) {
        state.PauseTiming();
        auto wallet = std::make_unique<qt_tests::StubWallet>();
        for (int i = 0; i < bench::SmokeOr(10'000, 200); ++i) wallet->add(bench::Receipt(i));
        node.client.next = std::move(wallet);
        auto controller = std::make_unique<WalletController>(client, history.style.get(), nullptr);
        auto* activity = new OpenWalletActivity(controller.get(), nullptr); // the controller's child
        WalletModel* opened = nullptr;
        QObject::connect(activity, &OpenWalletActivity::opened, [&](WalletModel* model) { opened = model; });
        state.ResumeTiming();

        activity->open("synthetic");
        while (!opened) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

        state.PauseTiming();
        benchmark::DoNotOptimize(opened->getTransactionTableModel()->rowCount());
        controller.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(OpenWallet10kTransactions)->Unit(benchmark::kMillisecond);
