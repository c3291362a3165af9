#ifndef ZELNO_TEST_QT_STUB_WALLET_FIXTURE_H
#define ZELNO_TEST_QT_STUB_WALLET_FIXTURE_H

// Wallet models over a StubWallet, without a node: a node interface over an
// empty node context whose tip never moves (uint256::ONE), and the node status
// and settings models over it. For the tests of the wallet pages whose input is
// the wallet interface alone.

#include <test/qt/forwarding_node.h>
#include <test/qt/options_fixture.h>
#include <test/qt/stub_wallet.h>

#include <interfaces/node.h>
#include <node/context.h>
#include <qt/clientmodel.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/walletmodel.h>

#include <memory>

namespace qt_tests {

class StubWalletTest : public OptionsTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** A wallet model owning wallet. */
    std::unique_ptr<WalletModel> Model(std::unique_ptr<StubWallet> wallet);

    node::NodeContext m_context;
    std::unique_ptr<interfaces::Node> m_inner;
    std::unique_ptr<FixedTipNode> m_node;
    std::unique_ptr<OptionsModel> m_options;
    std::unique_ptr<ClientModel> m_client;
    std::unique_ptr<const PlatformStyle> m_style;
};

} // namespace qt_tests

#endif // ZELNO_TEST_QT_STUB_WALLET_FIXTURE_H
