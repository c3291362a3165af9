#ifndef ZELNO_BENCH_SYNTHETIC_HISTORY_H
#define ZELNO_BENCH_SYNTHETIC_HISTORY_H

// A wallet history of synthetic receipts for the GUI's transaction benchmarks:
// receipt i of COIN + i zelnits to key i, a minute after receipt i - 1, answered
// by a stub wallet behind a wallet model, on regtest, with a node interface
// without a node and a settings store of the run's own.

#include <qt/clientmodel.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/walletmodel.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <interfaces/node.h>
#include <node/context.h>
#include <wallet/wallet.h>

#include <test/qt/forwarding_node.h>
#include <test/qt/stub_wallet.h>

#include "qt_application.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace bench {

/** Receipt number i, with inputs inputs. */
inline interfaces::WalletTx Receipt(int i, int inputs = 1)
{
    interfaces::WalletTx wtx = qt_tests::StubTx(i, COIN + i, qt_tests::StubKey(i), 1'600'000'000 + 60 * i);
    CMutableTransaction mtx(*wtx.tx);
    for (int k = 1; k < inputs; ++k) mtx.vin.emplace_back(COutPoint(uint256::ONE, k));
    wtx.tx = MakeTransactionRef(std::move(mtx));
    wtx.input_ownership.assign(inputs, wallet::ISMINE_NO);
    return wtx;
}

/** The process state a wallet model needs: a settings store of its own, regtest,
 *  a node interface without a node, and the node status and settings models. */
struct History {
    QTemporaryDir settings{RunSubdirTemplate()};
    node::NodeContext context;
    std::unique_ptr<interfaces::Node> inner;
    std::unique_ptr<qt_tests::FixedTipNode> node;
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<ClientModel> client;
    std::unique_ptr<const PlatformStyle> style;

    History()
    {
        EnsureQtApplication();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
        SelectParams(CBaseChainParams::REGTEST);
        inner = interfaces::MakeNode(&context);
        node = std::make_unique<qt_tests::FixedTipNode>(*inner);
        options = std::make_unique<OptionsModel>();
        client = std::make_unique<ClientModel>(*node, options.get());
        style.reset(PlatformStyle::instantiate("other"));
    }

    /** A wallet model over a stub of n receipts; the stub stays the model's. */
    std::unique_ptr<WalletModel> Model(int n, qt_tests::StubWallet*& stub)
    {
        auto wallet = std::make_unique<qt_tests::StubWallet>();
        for (int i = 0; i < n; ++i) wallet->add(Receipt(i));
        stub = wallet.get();
        return std::make_unique<WalletModel>(std::move(wallet), *client, style.get());
    }
};

} // namespace bench

#endif // ZELNO_BENCH_SYNTHETIC_HISTORY_H
