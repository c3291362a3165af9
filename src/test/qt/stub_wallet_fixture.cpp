/*
 * Builds a chain in which the node wrapper, the client model and the wallet models refer to
 * objects made before them, so teardown runs in reverse.
 */
#include <test/qt/stub_wallet_fixture.h>

#include <qt/clientmodel.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/walletmodel.h>

namespace qt_tests {

void StubWalletTest::SetUp()
{
    OptionsTest::SetUp();
    m_inner = interfaces::MakeNode(&m_context);
    m_node = std::make_unique<FixedTipNode>(*m_inner);
    m_options = std::make_unique<OptionsModel>();
    m_client = std::make_unique<ClientModel>(*m_node, m_options.get());
    m_style.reset(PlatformStyle::instantiate("other"));
}

void StubWalletTest::TearDown()
{
    m_client.reset();
    m_options.reset();
    m_node.reset();
    m_inner.reset();
    OptionsTest::TearDown();
}

std::unique_ptr<WalletModel> StubWalletTest::Model(std::unique_ptr<StubWallet> wallet)
{
    // The model borrows m_client, which TearDown destroys, so a test must let go of it first.
    return std::make_unique<WalletModel>(std::move(wallet), *m_client, m_style.get());
}

} // namespace qt_tests
