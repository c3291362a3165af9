/*
 * Creates and funds wallets on the test's node and builds the Qt models over them. The models are
 * made on demand and lean on each other in one direction: a wallet model takes the node status
 * model, which takes the settings model if there is one. MakeWalletModel calls clientModel()
 * itself, so a test that wants settings calls optionsModel() before either.
 */
#include <test/qt/wallet_fixture.h>

#include <util/translation.h>
#include <wallet/walletutil.h>

#include <QMetaObject>

#include <gtest/gtest.h>

#include <utility>

namespace qt_tests {

// Models go in reverse order of dependence: the node status model holds a pointer to the settings
// model and uses the node that the base class handles last.
void WalletTest::TearDown()
{
    m_client_model.reset();
    m_options_model.reset();
    NodeTest::TearDown();
}

std::unique_ptr<interfaces::Wallet> WalletTest::CreateWallet(const std::string& name, const SecureString& passphrase,
                                                             uint64_t flags)
{
    bilingual_str error;
    std::vector<bilingual_str> warnings;
    auto wallet = walletClient().createWallet(name, passphrase, flags | wallet::WALLET_FLAG_DESCRIPTORS, error, warnings);
    EXPECT_TRUE(wallet) << "createWallet " << name << ": " << error.original;
    return wallet;
}

UniValue WalletTest::WalletRpc(const std::string& wallet, const std::string& method,
                               const std::vector<std::string>& params)
{
    UniValue array(UniValue::VARR);
    for (const std::string& param : params) {
        UniValue value;
        // A string parameter needs its own quotes: abc throws here, "abc" with the quotes passes.
        if (!value.read(param)) throw std::runtime_error("not JSON: " + param);
        array.push_back(value);
    }
    return m_node->node().executeRpc(method, array, "/wallet/" + wallet);
}

std::string WalletTest::Fund(const std::string& wallet, int blocks, const std::string& address_type)
{
    const std::string address = WalletRpc(wallet, "getnewaddress", {"\"\"", "\"" + address_type + "\""}).get_str();
    m_node->Rpc("generatetoaddress", {std::to_string(blocks), "\"" + address + "\""});
    return address;
}

ClientModel& WalletTest::clientModel()
{
    // The settings pointer is taken once, here; it is null when optionsModel() has not run yet.
    if (!m_client_model) m_client_model = std::make_unique<ClientModel>(m_node->node(), m_options_model.get());
    return *m_client_model;
}

OptionsModel& WalletTest::optionsModel()
{
    EXPECT_FALSE(m_client_model) << "the settings model comes before the node status model";
    if (!m_options_model) m_options_model = std::make_unique<OptionsModel>();
    return *m_options_model;
}

std::unique_ptr<WalletModel> WalletTest::MakeWalletModel(std::unique_ptr<interfaces::Wallet> wallet)
{
    auto model = std::make_unique<WalletModel>(std::move(wallet), clientModel(), platformStyle());
    // The slot is looked up by name at run time, so renaming it still compiles and shows up only
    // as false here.
    const bool invoked = QMetaObject::invokeMethod(model.get(), "startPollBalance");
    EXPECT_TRUE(invoked);
    return model;
}

} // namespace qt_tests
