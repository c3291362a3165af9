/*
 * Builds SQLite wallets on the test chain, funds payments to them and reads back what each wallet
 * saw or stored. Coins from Fund go through Pay into a transaction, which reaches an attached
 * wallet by Submit or in a block. Events arrive through a queue, so Sync has to run before
 * TakeChanges or Record shows their effect. TearDown uses m_wallets to release the wallets before
 * the chain goes.
 */
#include <test/wallet/chain_wallet_setup.h>

namespace test {

void ChainWalletTest::TearDown()
{
    // An event still queued would reach a dropped wallet's registration while
    // the chain it calls into goes.
    Sync();
    for (auto& wallet : m_wallets) Drop(wallet);
    m_wallets.clear();
    ChainInterfaceTest::TearDown();
}

std::shared_ptr<wallet::CWallet> ChainWalletTest::MakeWallet(const std::string& name, bool with_key, interfaces::Chain* chain)
{
    // Dropping a wallet nulls a pointer but keeps its slot in m_wallets, so a directory number is
    // not reused within a test: after wallet0 and wallet1 comes wallet2, even if wallet0 was
    // dropped.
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
    // The wallet's own signal stores this callback, so it captures a raw pointer; a shared one
    // would keep the wallet alive for good.
    wallet->NotifyTransactionChanged.connect([this, w = wallet.get()](const uint256& txid, wallet::ChangeType type) {
        std::lock_guard<std::mutex> lock(m_changes_mutex);
        m_changes[w].emplace_back(txid, type);
    });
    m_wallets.push_back(wallet);
    return wallet;
}

// Only the directory of file is passed on to open the database. No change listener is connected
// here, unlike in MakeWallet.
std::shared_ptr<wallet::CWallet> ChainWalletTest::LoadFile(const std::string& file, const std::string& name)
{
    wallet::DatabaseStatus status;
    bilingual_str error;
    auto db = wallet::MakeSQLiteDatabase(fs::path(file).parent_path(), wallet::DatabaseOptions{}, status, error);
    EXPECT_TRUE(db) << error.original;
    if (!db) return nullptr;
    auto wallet = std::make_shared<wallet::CWallet>(m_chain.get(), name, std::move(db));
    EXPECT_EQ(wallet->LoadWallet(error), wallet::DBLoadResult::LOADED) << error.original;
    m_wallets.push_back(wallet);
    return wallet;
}

void ChainWalletTest::Attach(const std::shared_ptr<wallet::CWallet>& wallet)
{
    bilingual_str error;
    std::vector<bilingual_str> warnings;
    // A failed assertion leaves only this function; the calling test runs on.
    ASSERT_TRUE(wallet::CWallet::AttachChain(wallet, *m_chain, error, warnings)) << error.original;
}

// Clears only the pointer it is given; other copies still keep the wallet object alive.
void ChainWalletTest::Drop(std::shared_ptr<wallet::CWallet>& wallet)
{
    if (!wallet) return;
    wallet->m_chain_notifications_handler.reset();
    wallet.reset();
}

std::vector<std::pair<uint256, wallet::ChangeType>> ChainWalletTest::TakeChanges(const wallet::CWallet& wallet)
{
    std::lock_guard<std::mutex> lock(m_changes_mutex);
    return std::exchange(m_changes[&wallet], {});
}

void ChainWalletTest::Submit(const CTransactionRef& tx)
{
    LOCK(cs_main);
    const MempoolAcceptResult result = AcceptToMemoryPool(Chainstate(), *m_mempool, tx, false);
    ASSERT_EQ(result.m_outcome, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
}

std::vector<Spendable> ChainWalletTest::Fund(int n)
{
    const std::vector<Spendable> coinbases = Mine(101);
    CMutableTransaction split;
    split.vin.emplace_back(coinbases[0].outpoint);
    // The division's remainder joins the fee: 5,000,000,000 split in 3 gives 1,666,333,333 each
    // and a fee of 1,000,001. n must not be zero.
    const CAmount each = (coinbases[0].txout.nValue - 1000000) / n;
    for (int i = 0; i < n; ++i) split.vout.emplace_back(each, GetScriptForDestination(WitnessV0ScriptHash(m_true)));
    ConnectOrFail(BuildBlock({split}));
    std::vector<Spendable> coins;
    for (uint32_t i = 0; i < split.vout.size(); ++i) {
        coins.push_back(Spendable{COutPoint(split.GetHash(), i), split.vout[i], SpendKind::ANYONE_CAN_SPEND});
    }
    return coins;
}

CMutableTransaction ChainWalletTest::Pay(const Spendable& from, const CScript& script, CAmount value) const
{
    CMutableTransaction mtx;
    mtx.vin.emplace_back(from.outpoint);
    // The output holds only the script's hash, so the witness reveals the script itself; OP_1
    // needs no signature.
    mtx.vin[0].scriptWitness.stack.emplace_back(m_true.begin(), m_true.end());
    mtx.vout.emplace_back(value, script);
    // A coin of 1,000,000 paying 300,000 returns 600,000 here and leaves 100,000 as fee.
    mtx.vout.emplace_back(from.txout.nValue - value - 100000, m_elsewhere);
    return mtx;
}

size_t ChainWalletTest::StoredSize(wallet::CWallet& wallet, const uint256& txid)
{
    LOCK(wallet.m_wallet_lock);
    wallet.GetDatabase().Close();
    int status = -1;
    // SQLite's hex() prints capitals, hence lower(). The sum over no rows is NULL, which ifnull
    // turns into a 0 that stoul can parse.
    const std::string sql = "SELECT ifnull(sum(length(value)), 0) FROM main WHERE lower(hex(key)) = '027478" +
                            HexStr(txid) + "';";
    const std::string out =
        RunCommand("sqlite3 '" + wallet.GetDatabase().Filename() + "' \"" + sql + "\" 2>&1", &status);
    wallet.GetDatabase().Open();
    EXPECT_EQ(status, 0) << out;
    // On failure out may hold the tool's error text, on which stoul would throw.
    return status == 0 ? std::stoul(out) : 0;
}

CMutableTransaction ChainWalletTest::SpendMine(const CTransaction& tx, uint32_t n, const CScript& script, CAmount fee) const
{
    // A P2WPKH signature commits to the amount spent, so the coin carries the full output.
    const Spendable coin{COutPoint(tx.GetHash(), n), tx.vout[n], SpendKind::P2WPKH};
    CMutableTransaction mtx = MakeSpend({coin}, {CTxOut(coin.txout.nValue - fee, script)});
    m_keys.Sign(mtx, {coin});
    return mtx;
}

wallet::CWalletTx::Confirmation ChainWalletTest::Record(const wallet::CWallet& wallet, const uint256& txid) const
{
    LOCK(wallet.m_wallet_lock);
    const wallet::CWalletTx* wtx = wallet.GetWalletTx(txid);
    EXPECT_TRUE(wtx);
    return wtx ? wtx->m_confirm : wallet::CWalletTx::Confirmation{};
}

} // namespace test
