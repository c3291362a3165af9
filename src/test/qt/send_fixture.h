#ifndef ZELNO_TEST_QT_SEND_FIXTURE_H
#define ZELNO_TEST_QT_SEND_FIXTURE_H

// The send tests' wallets: the wallet fixture's, with a settings model behind
// the node status model (the send page reads the display unit and the options
// through it), a wait for the wallets to have seen every block and
// transaction the node has, new addresses, a watch-only copy of a wallet, and
// the node's mempool asked for a transaction.

#include <test/qt/wallet_fixture.h>

#include <qt/clientmodel.h>
#include <qt/optionsmodel.h>
#include <qt/walletmodel.h>

#include <wallet/walletutil.h>

#include <univalue.h>

#include <QMetaObject>

#include <memory>
#include <string>

namespace qt_tests {

class SendTest : public WalletTest
{
protected:
    void TearDown() override
    {
        m_send_client.reset();
        m_options.reset();
        WalletTest::TearDown();
    }
    ClientModel& sendClientModel()
    {
        if (!m_send_client) {
            m_options = std::make_unique<OptionsModel>();
            m_options->setNode(m_node->node());
            m_send_client = std::make_unique<ClientModel>(m_node->node(), m_options.get());
        }
        return *m_send_client;
    }
    /** A wallet model over the settings model, its balance poll started. */
    std::unique_ptr<WalletModel> MakeModel(std::unique_ptr<interfaces::Wallet> wallet)
    {
        auto model = std::make_unique<WalletModel>(std::move(wallet), sendClientModel(), platformStyle());
        EXPECT_TRUE(QMetaObject::invokeMethod(model.get(), "startPollBalance"));
        return model;
    }
    /** Waits until every wallet has heard of what the node did so far. */
    void Sync() { m_node->Rpc("syncwithvalidationinterfacequeue"); }
    /** A new address of the wallet, of the given type. */
    std::string NewAddress(const std::string& wallet, const std::string& type = "bech32")
    {
        return WalletRpc(wallet, "getnewaddress", {"\"\"", "\"" + type + "\""}).get_str();
    }
    /** A watch-only descriptor wallet over another wallet's public descriptors. */
    std::unique_ptr<interfaces::Wallet> WatchOnly(const std::string& name, const std::string& of)
    {
        auto watch = CreateWallet(name, {}, wallet::WALLET_FLAG_DISABLE_PRIVATE_KEYS | wallet::WALLET_FLAG_BLANK_WALLET);
        const UniValue descriptors = WalletRpc(of, "listdescriptors")["descriptors"];
        UniValue requests(UniValue::VARR);
        for (size_t i = 0; i < descriptors.size(); ++i) {
            UniValue request(UniValue::VOBJ);
            for (const char* key : {"desc", "active", "internal", "range"}) {
                if (descriptors[i].exists(key)) request.pushKV(key, descriptors[i][key]);
            }
            request.pushKV("timestamp", 0);
            requests.push_back(request);
        }
        WalletRpc(name, "importdescriptors", {requests.write()});
        return watch;
    }
    /** Whether the node's mempool holds the transaction (getmempoolentry). */
    bool InMempool(const std::string& txid)
    {
        try {
            m_node->Rpc("getmempoolentry", {"\"" + txid + "\""});
            return true;
        } catch (const UniValue&) { // the node's RPC errors
            return false;
        }
    }

    std::unique_ptr<OptionsModel> m_options;
    std::unique_ptr<ClientModel> m_send_client;
};

} // namespace qt_tests

#endif // ZELNO_TEST_QT_SEND_FIXTURE_H
