// What each wallet event costs a descriptor wallet's file at the user's synced
// writes, counted by SQLite itself through the node's real mempool and its
// notifications: a transaction arriving from the mempool is one commit, whether
// or not it moves the look-ahead; a payment with change is at most two, all made
// before it answers, and its own mempool notification adds none.

#include <test/lib/scoped_arg.h>
#include <test/wallet/chain_wallet_setup.h>

#include <policy/feerate.h>
#include <wallet/coincontrol.h>
#include <wallet/rpcwallet/sending.h>
#include <wallet/scriptpubkeyman/descriptor.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>

namespace test {
namespace {

using namespace wallet;

class WalletEventCommits : public ChainWalletTest
{
protected:
    void SetUp() override
    {
        ChainWalletTest::SetUp();
        m_coins = Fund(4);
        m_wallet = MakeWallet("d", /*with_key=*/false);
        {
            LOCK(m_wallet->m_wallet_lock);
            m_wallet->AddWalletFlags(WALLET_FLAG_DESCRIPTORS);
            m_wallet->SetupDescriptorScriptPubKeyMans();
        }
        // As -walletbroadcast has it by default: payments go to the mempool.
        m_wallet->SetBroadcastTransactions(true);
        Attach(m_wallet);
        auto& db = dynamic_cast<SQLiteDatabase&>(m_wallet->GetDatabase());
        sqlite3_commit_hook(db.m_db, [](void* n) { ++*static_cast<std::atomic<int>*>(n); return 0; }, &m_commits);
    }
    void TearDown() override
    {
        sqlite3_commit_hook(dynamic_cast<SQLiteDatabase&>(m_wallet->GetDatabase()).m_db, nullptr, nullptr);
        ChainWalletTest::TearDown();
    }
    CScript NewReceiving()
    {
        CTxDestination dest;
        std::string error;
        EXPECT_TRUE(m_wallet->GetNewDestination(OutputType::BECH32, "", dest, error)) << error;
        return GetScriptForDestination(dest);
    }
    /** The receiving script ahead positions past the next one to hand out, as
     *  another copy of the wallet would have handed it out. */
    CScript Ahead(int ahead)
    {
        LOCK(m_wallet->m_wallet_lock);
        auto* man = dynamic_cast<DescriptorScriptPubKeyMan*>(m_wallet->GetScriptPubKeyMan(OutputType::BECH32, false));
        const WalletDescriptor desc = man->GetWalletDescriptor();
        std::vector<CScript> scripts;
        FlatSigningProvider out;
        EXPECT_TRUE(desc.descriptor->ExpandFromCache(desc.next_index + ahead, desc.cache, scripts, out));
        return scripts.at(0);
    }
    int32_t NextIndex()
    {
        LOCK(m_wallet->m_wallet_lock);
        return dynamic_cast<DescriptorScriptPubKeyMan*>(m_wallet->GetScriptPubKeyMan(OutputType::BECH32, false))
            ->GetWalletDescriptor()
            .next_index;
    }

    ScopedArg m_keypool{"-keypool", "4"};
    std::vector<Spendable> m_coins;
    std::shared_ptr<CWallet> m_wallet;
    std::atomic<int> m_commits{0};
};

TEST_F(WalletEventCommits, AnArrivingTransactionIsOneCommit)
{
    const CScript handed_out = NewReceiving();
    struct Case {
        const char* what;
        CScript script;
        int32_t next_index_after;
    };
    const int32_t next = NextIndex();
    const std::vector<Case> cases{
        {"to an address handed out", handed_out, next},
        {"to an address another copy handed out (the look-ahead moves)", Ahead(2), next + 3},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        m_commits = 0;
        const CTransactionRef tx = MakeTransactionRef(Pay(m_coins[i], cases[i].script, COIN));
        Submit(tx);
        Sync();
        EXPECT_EQ(m_commits.load(), 1);
        EXPECT_EQ(NextIndex(), cases[i].next_index_after);
        LOCK(m_wallet->m_wallet_lock);
        EXPECT_NE(m_wallet->GetWalletTx(tx->GetHash()), nullptr);
    }
}

TEST_F(WalletEventCommits, APaymentWithChangeCommitsAtMostTwiceAllBeforeItAnswers)
{
    const CScript mine = NewReceiving();
    std::vector<CMutableTransaction> funding{Pay(m_coins[0], mine, 5 * COIN), Pay(m_coins[1], mine, 5 * COIN)};
    ConnectOrFail(BuildBlock(funding));
    Sync();

    CCoinControl coin_control;
    coin_control.m_fee_rate = CFeeRate(200000);
    for (int payment = 0; payment < 2; ++payment) {
        SCOPED_TRACE(payment);
        m_commits = 0;
        std::vector<CRecipient> recipients{{m_elsewhere, COIN, false}};
        UniValue txid;
        {
            LOCK(m_wallet->m_wallet_lock);
            try {
                txid = SendMoney(*m_wallet, coin_control, recipients, {}, /*verbose=*/false);
            } catch (const UniValue& error) {
                FAIL() << error.write();
            }
        }
        const int before_answer = m_commits.load();
        EXPECT_GE(before_answer, 1);
        EXPECT_LE(before_answer, 2);
        Sync();
        EXPECT_EQ(m_commits.load(), before_answer) << "commits after the answer";
        LOCK(m_wallet->m_wallet_lock);
        const CWalletTx* wtx = m_wallet->GetWalletTx(uint256S(txid.get_str()));
        ASSERT_NE(wtx, nullptr);
        EXPECT_TRUE(wtx->InMempool());
        EXPECT_EQ(wtx->tx->vout.size(), 2u) << "a payment with change";
    }
}

} // namespace
} // namespace test
