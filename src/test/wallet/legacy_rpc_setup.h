#ifndef ZELNO_TEST_WALLET_LEGACY_RPC_SETUP_H
#define ZELNO_TEST_WALLET_LEGACY_RPC_SETUP_H

// Wallets for the wallet command tests over real SQLite files at the chain's tip:
// legacy ones, seeded or not, and wallets of any kind over a database that fails
// chosen writes.

#include <test/wallet/wallet_rpc_setup.h>
#include <test/wallet/walletbatch_test_util.h>
#include <wallet/scriptpubkeyman/legacy.h>

#include <memory>
#include <string>
#include <vector>

namespace test {

class LegacyRpcTest : public WalletRpcTest
{
protected:
    void TearDown() override
    {
        WalletRpcTest::TearDown();
        m_inner.clear();
    }

    /** A wallet with flags and no key manager listed under name, over a database
     *  that fails chosen writes (*faulty), at the chain's tip. */
    std::shared_ptr<wallet::CWallet> Faulty(const std::string& name, uint64_t flags, FaultyDatabase** faulty)
    {
        using namespace wallet;
        const fs::path dir = WalletDir() / name;
        fs::create_directories(dir);
        DatabaseStatus status;
        bilingual_str error;
        m_inner.push_back(MakeSQLiteDatabase(dir, DatabaseOptions{}, status, error));
        auto db = std::make_unique<FaultyDatabase>(*m_inner.back());
        *faulty = db.get();
        std::shared_ptr<CWallet> w(new CWallet(m_chain.get(), name, std::move(db)), ReleaseWallet);
        LOCK(w->m_wallet_lock);
        w->SetMinVersion(FEATURE_LATEST);
        EXPECT_TRUE(w->AddWalletFlags(flags));
        w->SetLastBlockProcessed(Tip()->nHeight, Tip()->GetBlockHash());
        AddWallet(w);
        return w;
    }

    /** A legacy wallet with flags listed under name, seeded when seeded, at the
     *  chain's tip; over a database that can fail chosen writes when faulty is
     *  given. */
    std::shared_ptr<wallet::CWallet> Legacy(const std::string& name, bool seeded, FaultyDatabase** faulty = nullptr,
                                            uint64_t flags = 0)
    {
        using namespace wallet;
        const std::shared_ptr<CWallet> w = faulty ? Faulty(name, flags, faulty) : AddTestWallet(name, flags);
        LOCK(w->m_wallet_lock);
        LegacyScriptPubKeyMan* legacy = w->GetOrCreateLegacyScriptPubKeyMan();
        if (seeded) {
            EXPECT_TRUE(legacy->SetupGeneration(true));
        }
        w->SetLastBlockProcessed(Tip()->nHeight, Tip()->GetBlockHash());
        return w;
    }

    /** The real databases under the faulty ones, dropped after the wallets. */
    std::vector<std::unique_ptr<wallet::WalletDatabase>> m_inner;
};

} // namespace test

#endif // ZELNO_TEST_WALLET_LEGACY_RPC_SETUP_H
