#ifndef ZELNO_TEST_QT_WALLET_FIXTURE_H
#define ZELNO_TEST_QT_WALLET_FIXTURE_H

// The GUI tests' wallets: descriptor wallets on the in-process regtest node of
// NodeTest, made through the node's wallet client as the GUI makes them, with
// RPC on their "/wallet/<name>" path, funding by mining to them, and the node
// status model and wallet models the pages read. Wallet names in tests are
// plain (no characters a path must escape).

#include <test/qt/node_fixture.h>

#include <interfaces/wallet.h>
#include <qt/clientmodel.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/walletmodel.h>
#include <support/allocators/secure.h>

#include <univalue.h>

#include <memory>
#include <string>
#include <vector>

namespace qt_tests {

class WalletTest : public NodeTest
{
protected:
    void TearDown() override;

    interfaces::WalletClient& walletClient() { return m_node->node().walletClient(); }

    /** A new descriptor wallet (encrypted when a passphrase is given), loaded on
     *  the node; a failure fails the test and gives null. */
    std::unique_ptr<interfaces::Wallet> CreateWallet(const std::string& name, const SecureString& passphrase = {},
                                                     uint64_t flags = 0);
    /** An RPC call on the wallet's path; params are JSON texts. Errors are thrown. */
    UniValue WalletRpc(const std::string& wallet, const std::string& method,
                       const std::vector<std::string>& params = {});
    /** Mines blocks to a new address of the wallet (of the given address type)
     *  and returns that address; 101 blocks make the first coinbase spendable. */
    std::string Fund(const std::string& wallet, int blocks = 101, const std::string& address_type = "bech32");

    /** The node status model, made on first use over the test's node (and over
     *  the settings model when optionsModel() came first). */
    ClientModel& clientModel();
    /** A settings model over the test's own store, as the GUI gives its pages;
     *  call it before the node status model is first used. */
    OptionsModel& optionsModel();
    const PlatformStyle* platformStyle() const { return m_style.get(); }
    /** A wallet model over the wallet, as the wallet controller makes it (its
     *  balance poll started). */
    std::unique_ptr<WalletModel> MakeWalletModel(std::unique_ptr<interfaces::Wallet> wallet);

private:
    std::unique_ptr<const PlatformStyle> m_style{PlatformStyle::instantiate("other")};
    std::unique_ptr<OptionsModel> m_options_model;
    std::unique_ptr<ClientModel> m_client_model;
};

} // namespace qt_tests

#endif // ZELNO_TEST_QT_WALLET_FIXTURE_H
