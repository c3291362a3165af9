#ifndef ZELNO_TEST_WALLET_CHAIN_WALLET_SETUP_H
#define ZELNO_TEST_WALLET_CHAIN_WALLET_SETUP_H

// Wallets attached to the chain-state fixture through the real chain interface:
// blocks connected and disconnected by validation, a real mempool, and the
// notifications delivered on the scheduler's queue. Each wallet owns the fixture
// key (so P2WPKH outputs of the fixture pay it) in a SQLite file of its own.

#include <consensus/validation.h>
#include <test/interfaces/chain_fixture.h>
#include <test/lib/log_capture.h>
#include <test/lib/paths.h>
#include <validation.h>
#include <util/strencodings.h>
#include <validationinterface.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace test {

class ChainWalletTest : public ChainInterfaceTest
{
protected:
    void TearDown() override
    {
        // An event still queued would reach a dropped wallet's registration while
        // the chain it calls into goes.
        Sync();
        for (auto& wallet : m_wallets) Drop(wallet);
        m_wallets.clear();
        ChainInterfaceTest::TearDown();
    }

    /** A new wallet named name holding the fixture key (with_key), not attached,
     *  on the fixture's chain unless another is given. */
    std::shared_ptr<wallet::CWallet> MakeWallet(const std::string& name = "w", bool with_key = true,
                                                interfaces::Chain* chain = nullptr)
    {
        const std::filesystem::path dir = m_wallet_dir.path() / ("wallet" + std::to_string(m_wallets.size()));
        std::filesystem::create_directories(dir);
        wallet::DatabaseStatus status;
        bilingual_str error;
        auto db = wallet::MakeSQLiteDatabase(fs::path(dir.string()), wallet::DatabaseOptions{}, status, error);
        EXPECT_TRUE(db) << error.original;
        auto wallet = std::make_shared<wallet::CWallet>(chain ? chain : m_chain.get(), name, std::move(db));
        if (with_key) {
            LOCK(wallet->m_wallet_lock);
            wallet::LegacyScriptPubKeyMan* legacy = wallet->GetOrCreateLegacyScriptPubKeyMan();
            EXPECT_TRUE(legacy->AddKeyPubKey(m_keys.Key(), m_keys.Key().GetPubKey()));
        }
        wallet->NotifyTransactionChanged.connect([this, w = wallet.get()](const uint256& txid, wallet::ChangeType type) {
            std::lock_guard<std::mutex> lock(m_changes_mutex);
            m_changes[w].emplace_back(txid, type);
        });
        m_wallets.push_back(wallet);
        return wallet;
    }
    /** AttachChain that must succeed. */
    void Attach(const std::shared_ptr<wallet::CWallet>& wallet)
    {
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        ASSERT_TRUE(wallet::CWallet::AttachChain(wallet, *m_chain, error, warnings)) << error.original;
    }
    /** Ends the wallet's registration (which holds a share of it) and drops it. */
    static void Drop(std::shared_ptr<wallet::CWallet>& wallet)
    {
        if (!wallet) return;
        wallet->m_chain_notifications_handler.reset();
        wallet.reset();
    }
    /** Waits until every queued validation event has reached the wallets. */
    static void Sync() { SyncWithValidationInterfaceQueue(); }

    /** The change notifications a wallet raised so far (and forgets them). */
    std::vector<std::pair<uint256, wallet::ChangeType>> TakeChanges(const wallet::CWallet& wallet)
    {
        std::lock_guard<std::mutex> lock(m_changes_mutex);
        return std::exchange(m_changes[&wallet], {});
    }

    /** Into the mempool; must be accepted. */
    void Submit(const CTransactionRef& tx)
    {
        LOCK(cs_main);
        const MempoolAcceptResult result = AcceptToMemoryPool(Chainstate(), *m_mempool, tx, false);
        ASSERT_EQ(result.m_outcome, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
    }
    /** Mines 101 blocks and a block splitting a mature coinbase into n coins
     *  that anyone may spend in a standard way (a witness script of OP_1). */
    std::vector<Spendable> Fund(int n)
    {
        const std::vector<Spendable> coinbases = Mine(101);
        CMutableTransaction split;
        split.vin.emplace_back(coinbases[0].outpoint);
        const CAmount each = (coinbases[0].txout.nValue - 1000000) / n;
        for (int i = 0; i < n; ++i) split.vout.emplace_back(each, GetScriptForDestination(WitnessV0ScriptHash(m_true)));
        ConnectOrFail(BuildBlock({split}));
        std::vector<Spendable> coins;
        for (uint32_t i = 0; i < split.vout.size(); ++i) {
            coins.push_back(Spendable{COutPoint(split.GetHash(), i), split.vout[i], SpendKind::ANYONE_CAN_SPEND});
        }
        return coins;
    }
    /** One output of value to script from a coin of Fund, the rest less a fee to
     *  someone else. */
    CMutableTransaction Pay(const Spendable& from, const CScript& script, CAmount value) const
    {
        CMutableTransaction mtx;
        mtx.vin.emplace_back(from.outpoint);
        mtx.vin[0].scriptWitness.stack.emplace_back(m_true.begin(), m_true.end());
        mtx.vout.emplace_back(value, script);
        mtx.vout.emplace_back(from.txout.nValue - value - 100000, m_elsewhere);
        return mtx;
    }
    CScript Mine() const { return m_keys.ScriptFor(SpendKind::P2WPKH); }
    using ValidationTest::Mine;

    /** The stored "tx" record's size in the wallet's file, read with the sqlite3
     *  tool while the wallet's own connection (which locks the file) is closed;
     *  0 without one. */
    static size_t StoredSize(wallet::CWallet& wallet, const uint256& txid)
    {
        LOCK(wallet.m_wallet_lock);
        wallet.GetDatabase().Close();
        int status = -1;
        const std::string sql = "SELECT ifnull(sum(length(value)), 0) FROM main WHERE lower(hex(key)) = '027478" +
                                HexStr(txid) + "';";
        const std::string out =
            RunCommand("sqlite3 '" + wallet.GetDatabase().Filename() + "' \"" + sql + "\" 2>&1", &status);
        wallet.GetDatabase().Open();
        EXPECT_EQ(status, 0) << out;
        return status == 0 ? std::stoul(out) : 0;
    }
    /** A signed spend of output n of tx (paying the fixture key) into one output
     *  of its value less fee to script. */
    CMutableTransaction SpendMine(const CTransaction& tx, uint32_t n, const CScript& script, CAmount fee = 100000) const
    {
        const Spendable coin{COutPoint(tx.GetHash(), n), tx.vout[n], SpendKind::P2WPKH};
        CMutableTransaction mtx = MakeSpend({coin}, {CTxOut(coin.txout.nValue - fee, script)});
        m_keys.Sign(mtx, {coin});
        return mtx;
    }

    wallet::CWalletTx::Confirmation Record(const wallet::CWallet& wallet, const uint256& txid) const
    {
        LOCK(wallet.m_wallet_lock);
        const wallet::CWalletTx* wtx = wallet.GetWalletTx(txid);
        EXPECT_TRUE(wtx);
        return wtx ? wtx->m_confirm : wallet::CWalletTx::Confirmation{};
    }

    const CScript m_true{CScript() << OP_1};
    /** A standard script nobody here owns. */
    const CScript m_elsewhere{GetScriptForDestination(PKHash(uint160(std::vector<unsigned char>(20, 0x55))))};
    TempDir m_wallet_dir;
    LogCapture m_log{m_wallet_dir.path()};
    std::vector<std::shared_ptr<wallet::CWallet>> m_wallets;
    std::mutex m_changes_mutex;
    std::map<const wallet::CWallet*, std::vector<std::pair<uint256, wallet::ChangeType>>> m_changes;
};

} // namespace test

#endif // ZELNO_TEST_WALLET_CHAIN_WALLET_SETUP_H
