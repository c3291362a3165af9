#ifndef ZELNO_TEST_WALLET_RPC_SEND_SETUP_H
#define ZELNO_TEST_WALLET_RPC_SEND_SETUP_H

// A descriptor wallet "w" on the chain fixture's regtest chain, attached to it and
// listed for the wallet command table, that coins reach as from the node: mature
// coinbases of the fixture key paid to the wallet's own addresses in mined blocks.
// The node has a fee estimator, so confirmation targets have a real maximum.

#include <consensus/validation.h>
#include <key_io.h>
#include <outputtype.h>
#include <policy/fees.h>
#include <test/wallet/wallet_rpc_setup.h>
#include <validation.h>
#include <validationinterface.h>
#include <wallet/coincontrol.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace test {

class WalletSendTest : public WalletRpcTest
{
protected:
    explicit WalletSendTest(std::vector<std::pair<std::string, std::string>> extra_args = {})
        : WalletRpcTest(std::move(extra_args))
    {
        m_with_fee_estimator = true;
    }
    static void SetUpTestSuite() { InitValidationOnce(); }

    void SetUp() override
    {
        WalletRpcTest::SetUp();
        // Borrowed like the fixture's pools; released in TearDown.
        m_node.fee_estimator.reset(m_fee_estimator.get());
        m_wallet = AddTestWallet("w", m_legacy ? uint64_t{0} : uint64_t{wallet::WALLET_FLAG_DESCRIPTORS});
        if (m_legacy) {
            LOCK(m_wallet->m_wallet_lock);
            ASSERT_TRUE(m_wallet->GetOrCreateLegacyScriptPubKeyMan()->SetupGeneration(true));
        }
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        ASSERT_TRUE(wallet::CWallet::AttachChain(m_wallet, *m_chain, error, warnings)) << error.original;
    }
    void TearDown() override
    {
        m_wallet.reset();
        WalletRpcTest::TearDown();
        (void)m_node.fee_estimator.release();
    }

    /** A new receiving destination of the wallet. */
    CTxDestination NewDest(OutputType type = OutputType::BECH32)
    {
        LOCK(m_wallet->m_wallet_lock);
        CTxDestination dest;
        std::string error;
        EXPECT_TRUE(m_wallet->GetNewDestination(type, "", dest, error)) << error;
        return dest;
    }
    std::string NewAddress(OutputType type = OutputType::BECH32) { return EncodeDestination(NewDest(type)); }

    /** Mined payments of values to new addresses of the wallet (one block), from
     *  a mature coinbase of the fixture key; the wallet has seen the block when
     *  this returns. The addresses, in the order of values. */
    std::vector<CTxDestination> FundWallet(const std::vector<CAmount>& values, OutputType type = OutputType::BECH32)
    {
        std::vector<CTxDestination> dests;
        if (m_coinbases.empty()) {
            m_coinbases = Mine(10, SpendKind::P2WPKH);
        }
        const Spendable coin = m_coinbases.front();
        m_coinbases.erase(m_coinbases.begin());
        std::vector<CTxOut> outputs;
        CAmount total = 0;
        for (CAmount v : values) {
            dests.push_back(NewDest(type));
            outputs.emplace_back(v, GetScriptForDestination(dests.back()));
            total += v;
        }
        outputs.emplace_back(coin.txout.nValue - total - 100000, m_keys.ScriptFor(SpendKind::P2WPKH));
        CMutableTransaction mtx = MakeSpend({coin}, outputs);
        m_keys.Sign(mtx, {coin});
        ConnectOrFail(BuildBlock({mtx}));
        SyncWithValidationInterfaceQueue();
        return dests;
    }

    /** Someone else's address on this network. */
    static std::string ForeignAddress(unsigned char fill = 0x42)
    {
        return EncodeDestination(WitnessV0KeyHash(uint160(std::vector<unsigned char>(20, fill))));
    }

    /** A command of the table on "w", params as JSON array text. */
    WalletRpcOutcome Rpc(const std::string& method, const std::string& params) { return Call(method, params, WalletUri("w")); }
    UniValue RpcOk(const std::string& method, const std::string& params) { return CallOk(method, params, WalletUri("w")); }

    /** Set before SetUp: "w" is a seeded legacy wallet instead of a descriptor one. */
    bool m_legacy{false};
    std::shared_ptr<wallet::CWallet> m_wallet;
    std::vector<Spendable> m_coinbases;
};

} // namespace test

#endif // ZELNO_TEST_WALLET_RPC_SEND_SETUP_H
