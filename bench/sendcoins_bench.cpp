// The send page preparing a payment to 50 recipients: from the click on Send
// (every row checked, the transaction created and signed by a real descriptor
// wallet, the confirmation text built) to the confirmation box on the screen.
// The box is then cancelled, which keeps the rows for the next round.

#include <qt/clientmodel.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/sendcoinsdialog.h>
#include <qt/sendcoinsentry.h>
#include <qt/sendconfirmationdialog.h>
#include <qt/walletmodel.h>

#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <key_io.h>
#include <node/context.h>
#include <policy/feerate.h>
#include <util/args.h>

#include "ecc_setup.h"
#include "qt_application.h"
#include "smoke.h"
#include "spend_wallet.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace {

/** Notes when a confirmation box is shown and cancels it once its loop runs. */
class ConfirmationWatch : public QObject
{
public:
    std::optional<std::chrono::steady_clock::time_point> shown;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !shown) {
            if (auto* box = qobject_cast<SendConfirmationDialog*>(object)) {
                shown = std::chrono::steady_clock::now();
                QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Cancel)->click(); });
            }
        }
        return false;
    }
};

/** A foreign destination of each witness kind in turn, the n-th of its kind. */
CTxDestination NthPayee(int n)
{
    uint256 program;
    *program.begin() = static_cast<unsigned char>(n + 1);
    switch (n % 3) {
    case 0: {
        uint160 hash;
        *hash.begin() = static_cast<unsigned char>(n + 1);
        return WitnessV0KeyHash(hash);
    }
    case 1: return WitnessV2MLDSA(program);
    default: return WitnessV3SLHDSA(program);
    }
}

void SendPage50RecipientsToConfirmation(benchmark::State& state)
{
    EnsureECC();
    bench::EnsureQtApplication();
    const int recipients = bench::SmokeOr(50, 3);
    bench::BenchWallet bw;
    bw.wallet->m_fallback_fee = CFeeRate(10'000);
    bw.Fund(bw.NewScript(OutputType::BECH32), 5, 1); // five coins of 1 ZLN
    {
        // The page asks the node's wallet client how many wallets are loaded.
        test::FeeChainStub client_chain;
        const std::unique_ptr<interfaces::WalletClient> wallets = interfaces::MakeWalletClient(client_chain, gArgs);
        node::NodeContext context;
        context.wallet_client = wallets.get();
        const std::unique_ptr<interfaces::Node> node = interfaces::MakeNode(&context);
        OptionsModel options;
        ClientModel client(*node, &options);
        const std::unique_ptr<const PlatformStyle> style(PlatformStyle::instantiate("other"));
        WalletModel model(interfaces::MakeWallet(bw.wallet), client, style.get());

        SendCoinsDialog page(style.get());
        page.setClientModel(&client);
        page.setModel(&model);
        auto* entries = page.findChild<QVBoxLayout*>("entries");
        for (int i = 1; i < recipients; ++i) page.addEntry();
        for (int i = 0; i < entries->count(); ++i) {
            auto* row = qobject_cast<SendCoinsEntry*>(entries->itemAt(i)->widget());
            SendCoinsRecipient value;
            value.address = QString::fromStdString(EncodeDestination(NthPayee(i)));
            value.amount = COIN / 100 + i;
            value.label = QString("payee %1").arg(i);
            row->setValue(value);
        }

        ConfirmationWatch watch;
        qApp->installEventFilter(&watch);
        auto* send = page.findChild<QPushButton*>("sendButton");
        for (auto _ : state) {
            watch.shown.reset();
            const auto start = std::chrono::steady_clock::now();
            send->click(); // returns once the box is cancelled
            if (!watch.shown) {
                state.SkipWithError("no confirmation was shown");
                break;
            }
            state.SetIterationTime(std::chrono::duration<double>(*watch.shown - start).count());
        }
        qApp->removeEventFilter(&watch);
    }
    state.counters["recipients"] = recipients;
}
BENCHMARK(SendPage50RecipientsToConfirmation)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
