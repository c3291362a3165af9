// The GUI's wallet interface on the chain-state fixture: value records compared
// with the wallet's own state, polls that give up while another thread holds the
// wallet lock, handlers that stop with their handle, and payments made in the
// window and committed later.

#include <interfaces/handler.h>
#include <interfaces/wallet.h>
#include <test/wallet/chain_wallet_setup.h>
#include <test/wallet/fee_chain_stub.h>
#include <wallet/coincontrol.h>
#include <wallet/fees.h>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <limits>
#include <string>
#include <thread>

using namespace wallet;

namespace test {
namespace {

// The fixture wraps one wallet in the GUI interface, and the tests change the chain or the wallet
// underneath and read the effect back through that interface. Blocks are connected and payments
// submitted first, then Sync runs before the wallet is read, so that the wallet has caught up.
// Expected values come from the wallet itself, read under its lock, or from the transactions the
// test built. Calls that may fail get output variables preset to odd values, which shows whether a
// failed call wrote to them. The fixture and the interface share ownership of the wallet, so both
// let go of it before the base fixture is torn down.
class WalletInterface : public ChainWalletTest
{
protected:
    void SetUp() override
    {
        // The base comes first because MakeWallet builds on the chain state it sets up.
        ChainWalletTest::SetUp();
        m_wallet = MakeWallet("gui");
        Attach(m_wallet);
        m_iface = interfaces::MakeWallet(m_wallet);
        ASSERT_TRUE(m_iface);
    }
    void TearDown() override
    {
        // The interface holds a share of the wallet, so resetting m_wallet alone would keep the
        // wallet alive into the base tear-down.
        m_iface.reset();
        m_wallet.reset();
        ChainWalletTest::TearDown();
    }

    std::shared_ptr<CWallet> m_wallet;
    std::unique_ptr<interfaces::Wallet> m_iface;
};

TEST_F(WalletInterface, RecordsMatchTheWallet)
{
    const std::vector<Spendable> coins = Fund(3);
    // A confirmed payment with an output of no destination, a mempool one, and a
    // coinbase of the wallet's key.
    CMutableTransaction confirmed = Pay(coins[0], Mine(), COIN);
    // Appended last, this becomes output 2, after the payment to the wallet at 0 and the one to a
    // foreign script at 1.
    confirmed.vout.emplace_back(0, CScript() << OP_RETURN << std::vector<unsigned char>{1, 2, 3});
    const CBlockIndex* block = ConnectOrFail(BuildBlock({confirmed}));
    const CTransactionRef pending = MakeTransactionRef(Pay(coins[1], Mine(), COIN));
    Submit(pending);
    // With a count, Mine adds blocks; without arguments, as in the Pay calls, it gives the script
    // of the wallet's key. The extra block lifts the tip one above the confirmed payment, whose
    // depth is then 2.
    const std::vector<Spendable> mined = Mine(1, SpendKind::P2WPKH);
    Sync();

    const interfaces::WalletTx record = m_iface->getWalletTx(confirmed.GetHash());
    {
        LOCK(m_wallet->m_wallet_lock);
        const CWalletTx* wtx = m_wallet->GetWalletTx(confirmed.GetHash());
        ASSERT_TRUE(wtx);
        EXPECT_EQ(record.tx, wtx->tx); // shared, not copied
        EXPECT_EQ(record.credit, wtx->GetCredit(ISMINE_ALL));
        EXPECT_EQ(record.time, wtx->GetTxTime());
    }
    // Output 0 alone belongs to the wallet, which makes the credit one COIN. The input came from a
    // coin outside the wallet, so nothing is debited.
    EXPECT_EQ(record.credit, COIN);
    EXPECT_EQ(record.debit, 0);
    EXPECT_FALSE(record.is_coinbase);
    ASSERT_EQ(record.output_ownership.size(), 3u);
    EXPECT_EQ(record.output_ownership[0], ISMINE_SPENDABLE);
    EXPECT_EQ(record.output_ownership[1], ISMINE_NO);
    EXPECT_EQ(record.output_destinations[0], CTxDestination(WitnessV0KeyHash(m_keys.Key().GetPubKey())));
    EXPECT_EQ(record.output_destination_ownership[0], ISMINE_SPENDABLE);
    // An output without a destination keeps its place in the list, so index i of the ownership and
    // destination lists still matches output i of the transaction.
    EXPECT_EQ(record.output_destinations[2], CTxDestination(CNoDestination()));
    EXPECT_EQ(record.output_destination_ownership[2], ISMINE_NO);
    ASSERT_EQ(record.input_ownership.size(), 1u);
    EXPECT_EQ(record.input_ownership[0], ISMINE_NO);
    EXPECT_TRUE(m_iface->getWalletTx(mined[0].outpoint.hash).is_coinbase);

    // A hash the wallet does not hold yields an empty record and no error, so callers have to test
    // its tx pointer.
    const interfaces::WalletTx unknown = m_iface->getWalletTx(uint256S("99"));
    EXPECT_FALSE(unknown.tx);
    EXPECT_TRUE(unknown.output_ownership.empty() && unknown.input_ownership.empty() && unknown.value_map.empty());
    EXPECT_EQ(unknown.credit + unknown.debit + unknown.change + unknown.time, 0);
    EXPECT_FALSE(m_iface->getTx(uint256S("99")));
    // The pointer is copied under the lock and compared afterwards; sharing ownership keeps the
    // transaction alive once the lock is gone.
    const CTransactionRef held = WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->GetWalletTx(pending->GetHash())->tx);
    EXPECT_EQ(m_iface->getTx(pending->GetHash()), held); // the wallet's own object
    EXPECT_EQ(m_iface->getWalletTxs().size(), WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->mapWallet.size()));

    // Status: confirmed, unconfirmed, unknown (outputs untouched).
    interfaces::WalletTxStatus status;
    // No successful call reports -5 for a height or a time, so a value left unwritten would stand
    // out.
    int num_blocks = -5;
    int64_t block_time = -5;
    ASSERT_TRUE(m_iface->tryGetTxStatus(confirmed.GetHash(), status, num_blocks, block_time));
    EXPECT_EQ(status.block_height, block->nHeight);
    EXPECT_TRUE(status.is_in_main_chain);
    // The block itself counts as one: with the tip one block above it, the depth is 1 + 1 = 2.
    EXPECT_EQ(status.depth_in_main_chain, Tip()->nHeight - block->nHeight + 1);
    // This is the height of the tip, not the number of confirmations of the transaction.
    EXPECT_EQ(num_blocks, Tip()->nHeight);
    EXPECT_EQ(block_time, Tip()->GetBlockTime());
    ASSERT_TRUE(m_iface->tryGetTxStatus(pending->GetHash(), status, num_blocks, block_time));
    // An unconfirmed transaction reports the largest int as its height, so it sorts after those in
    // blocks.
    EXPECT_EQ(status.block_height, std::numeric_limits<int>::max());
    EXPECT_FALSE(status.is_in_main_chain);
    EXPECT_EQ(status.depth_in_main_chain, 0);
    interfaces::WalletTxStatus untouched;
    untouched.block_height = 7;
    num_blocks = -5;
    EXPECT_FALSE(m_iface->tryGetTxStatus(uint256S("99"), untouched, num_blocks, block_time));
    EXPECT_EQ(untouched.block_height, 7);
    EXPECT_EQ(num_blocks, -5);
    bool in_mempool = false;
    interfaces::WalletOrderForm order_form;
    EXPECT_EQ(m_iface->getWalletTxDetails(pending->GetHash(), status, order_form, in_mempool, num_blocks).tx, held);
    EXPECT_TRUE(in_mempool);

    // Coins: an unknown outpoint keeps the default record, a wallet output is filled.
    const std::vector<interfaces::WalletTxOut> outs =
        m_iface->getCoins({COutPoint(uint256S("99"), 0), COutPoint(confirmed.GetHash(), 0)});
    // The answer has one entry per requested outpoint in the order asked, so an unknown one must
    // be filled with a default and not left out.
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_EQ(outs[0].txout.nValue, -1);
    EXPECT_TRUE(outs[0].txout.scriptPubKey.empty());
    EXPECT_EQ(outs[0].time, 0);
    EXPECT_EQ(outs[0].depth_in_main_chain, -1);
    EXPECT_FALSE(outs[0].is_spent);
    EXPECT_EQ(outs[1].txout, confirmed.vout[0]);
    EXPECT_EQ(outs[1].depth_in_main_chain, Tip()->nHeight - block->nHeight + 1);

    // Balances: a legacy manager without watch-only scripts reports none.
    const interfaces::WalletBalances balances = m_iface->getBalances();
    EXPECT_EQ(balances.balance, m_wallet->GetBalance(0, true).m_mine_trusted);
    // This is the pooled payment. It spends a foreign coin, so it is not trusted before it is
    // mined, and the new coinbase is immature and not counted here.
    EXPECT_EQ(balances.unconfirmed_balance, COIN);
    EXPECT_FALSE(balances.have_watch_only);
    EXPECT_EQ(balances.watch_only_balance + balances.unconfirmed_watch_only_balance, 0);
    EXPECT_EQ(m_iface->isPostQuantumActive(), m_chain->isDeploymentActive(Consensus::DEPLOYMENT_PQR));
}

TEST_F(WalletInterface, ConflictedCoinsAndAChainWithoutTip)
{
    // A pooled payment loses its coin to a mined one: its outputs read as unknown.
    const std::vector<Spendable> coins = Fund(1);
    const CTransactionRef loser = MakeTransactionRef(Pay(coins[0], Mine(), COIN));
    Submit(loser);
    // The amount differs from the first payment's, so the two transactions have different ids
    // although they spend the same coin.
    const CMutableTransaction winner = Pay(coins[0], Mine(), 2 * COIN);
    ConnectOrFail(BuildBlock({winner}));
    Sync();
    // A negative depth means that a block holds a conflicting transaction. The checks below rest
    // on this state, so the test stops here if it was not reached.
    ASSERT_LT(WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->GetWalletTx(loser->GetHash())->GetDepthInMainChain()),
              0);
    const std::vector<interfaces::WalletTxOut> outs =
        m_iface->getCoins({COutPoint(loser->GetHash(), 0), COutPoint(winner.GetHash(), 0)});
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_EQ(outs[0].txout.nValue, -1);
    EXPECT_EQ(outs[0].depth_in_main_chain, -1);
    EXPECT_EQ(outs[1].txout, winner.vout[0]);
    EXPECT_EQ(outs[1].depth_in_main_chain, 1);

    // Regtest activates post-quantum outputs from the start; a chain without a tip
    // has nothing active.
    EXPECT_TRUE(m_iface->isPostQuantumActive());
    static FeeChainStub no_tip; // outlives the wallets, which go at tear-down
    // The interface holds the last reference to this wallet, since the shared pointer passed in is
    // a temporary.
    const std::unique_ptr<interfaces::Wallet> detached = interfaces::MakeWallet(MakeWallet("no tip", true, &no_tip));
    EXPECT_FALSE(detached->isPostQuantumActive());
}

TEST_F(WalletInterface, PollsGiveUpWhileTheWalletIsBusy)
{
    const std::vector<Spendable> coins = Fund(1);
    const CMutableTransaction paid = Pay(coins[0], Mine(), COIN);
    ConnectOrFail(BuildBlock({paid}));
    Sync();

    // The first promise tells the test that the lock is taken, the second tells the thread to give
    // it back. Without the first, a poll could run before the thread had the lock and succeed.
    std::promise<void> held, release;
    // The lock has to be held by another thread, because trying a mutex the calling thread already
    // owns would not show how a poll behaves when it is contended.
    std::thread holder([&] {
        LOCK(m_wallet->m_wallet_lock);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    interfaces::WalletBalances balances;
    balances.balance = 42;
    uint256 hash = uint256S("42");
    interfaces::WalletTxStatus status;
    status.block_height = 42;
    int num_blocks = 42;
    int64_t block_time = 42;
    // Returning at all is the point: waiting would block until release.
    const bool got_balances = m_iface->tryGetBalances(balances, hash);
    // The results are kept and checked after the join: leaving the test early with the thread
    // still joinable would end the whole process.
    const bool got_status = m_iface->tryGetTxStatus(paid.GetHash(), status, num_blocks, block_time);
    release.set_value();
    holder.join();
    EXPECT_FALSE(got_balances);
    EXPECT_FALSE(got_status);
    EXPECT_EQ(balances.balance, 42);
    EXPECT_EQ(hash, uint256S("42"));
    // All three outputs must still hold their preset 42, which adds up to 126.
    EXPECT_EQ(status.block_height + num_blocks + block_time, 3 * 42);

    ASSERT_TRUE(m_iface->tryGetBalances(balances, hash));
    // The hash handed back is that of the last block the wallet has processed, which ties the
    // balances to a point in the chain.
    EXPECT_EQ(hash, WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->GetLastBlockHash()));
    EXPECT_EQ(balances.balance, COIN);
    EXPECT_FALSE(balances.balanceChanged(m_iface->getBalances()));
    ASSERT_TRUE(m_iface->tryGetTxStatus(paid.GetHash(), status, num_blocks, block_time));
}

TEST_F(WalletInterface, HandlersFireUntilDestroyed)
{
    int calls = 0;
    // A row pairs the call that registers a callback and returns its handle with the wallet signal
    // that should reach it.
    struct Row {
        std::string name;
        std::function<std::unique_ptr<interfaces::Handler>()> connect;
        std::function<void()> fire;
    };
    CWallet& w = *m_wallet;
    const std::vector<Row> rows = {
        {"unload", [&] { return m_iface->handleUnload([&] { ++calls; }); }, [&] { w.NotifyUnload(); }},
        {"progress", [&] { return m_iface->handleShowProgress([&](const std::string& t, int p) { calls += t == "t" && p == 5; }); },
         [&] { w.ShowProgress("t", 5); }},
        {"status", [&] { return m_iface->handleStatusChanged([&] { ++calls; }); }, [&] { w.NotifyStatusChanged(&w); }},
        {"address book",
         [&] {
             return m_iface->handleAddressBookChanged([&](const CTxDestination&, const std::string& label, bool mine,
                                                          const std::string& purpose, ChangeType type) {
                 calls += label == "l" && mine && purpose == "receive" && type == CT_UPDATED;
             });
         },
         [&] { w.NotifyAddressBookChanged(CNoDestination(), "l", true, "receive", CT_UPDATED); }},
        {"transaction",
         [&] {
             return m_iface->handleTransactionChanged([&](const uint256& txid, ChangeType type) {
                 calls += txid == uint256S("5") && type == CT_NEW;
             });
         },
         [&] { w.NotifyTransactionChanged(uint256S("5"), CT_NEW); }},
        {"watch-only", [&] { return m_iface->handleWatchOnlyChanged([&](bool have) { calls += have; }); },
         [&] { w.NotifyWatchonlyChanged(true); }},
        {"can get addresses", [&] { return m_iface->handleCanGetAddressesChanged([&] { ++calls; }); },
         [&] { w.NotifyCanGetAddressesChanged(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        calls = 0;
        auto handler = row.connect();
        row.fire();
        row.fire();
        EXPECT_EQ(calls, 2);
        // Destroying the handle is what disconnects the callback, so the third signal must leave
        // the count at 2.
        handler.reset();
        row.fire();
        EXPECT_EQ(calls, 2);
    }
}

TEST_F(WalletInterface, AddressesAndCoinLocks)
{
    const CTxDestination labelled = WitnessV0KeyHash(m_keys.Key().GetPubKey());
    ASSERT_TRUE(m_iface->setAddressBook(labelled, "mine", "receive"));
    CTxDestination unlabelled;
    unlabelled = PKHash(uint160(std::vector<unsigned char>(20, 0x77)));
    {
        LOCK(m_wallet->m_wallet_lock);
        // Writing the purpose directly creates an entry that has no label. The interface treats it
        // as absent: getAddress returns false for it and getAddresses leaves it out.
        m_wallet->m_address_book[unlabelled].purpose = "send";
    }
    std::string label, purpose = "untouched";
    isminetype mine = ISMINE_NO;
    EXPECT_FALSE(m_iface->getAddress(unlabelled, &label, &mine, &purpose));
    EXPECT_EQ(purpose, "untouched");
    ASSERT_TRUE(m_iface->getAddress(labelled, &label, &mine, &purpose));
    EXPECT_EQ(label, "mine");
    EXPECT_EQ(mine, ISMINE_SPENDABLE);
    EXPECT_EQ(purpose, "receive");
    // The output pointers are optional, so a null one just means that the caller does not want
    // that value.
    EXPECT_TRUE(m_iface->getAddress(labelled, nullptr, nullptr, nullptr));
    const std::vector<interfaces::WalletAddress> all = m_iface->getAddresses();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].dest, labelled);
    EXPECT_EQ(all[0].label, "mine");

    // The wallet holds no such coin; locking works on the outpoint alone and does not look for a
    // transaction behind it.
    const COutPoint coin(uint256S("3"), 1);
    m_iface->lockCoin(coin);
    EXPECT_TRUE(m_iface->isLockedCoin(coin));
    std::vector<COutPoint> locked;
    m_iface->listLockedCoins(locked);
    EXPECT_EQ(locked, std::vector<COutPoint>{coin});
    m_iface->unlockCoin(coin);
    EXPECT_FALSE(m_iface->isLockedCoin(coin));

    EXPECT_EQ(m_iface->getWalletName(), "gui");
    EXPECT_EQ(m_iface->wallet(), m_wallet.get());
    EXPECT_FALSE(m_iface->privateKeysDisabled());
    EXPECT_TRUE(m_iface->isLegacy());
    int target = -1;
    // Asking for the target as well must not change the fee, with or without a place to store it.
    EXPECT_EQ(m_iface->getMinimumFee(1000, CCoinControl{}, nullptr, nullptr),
              m_iface->getMinimumFee(1000, CCoinControl{}, &target, nullptr));
    EXPECT_EQ(m_iface->getRequiredFee(1000), GetRequiredFee(*m_wallet, 1000));
}

TEST_F(WalletInterface, CreateThenCommitPays)
{
    const std::vector<Spendable> coins = Fund(1);
    ConnectOrFail(BuildBlock({Pay(coins[0], Mine(), COIN)}));
    Sync();
    // Commit hands the transaction to the mempool when broadcasting is on, which the mempool check
    // below depends on.
    m_wallet->SetBroadcastTransactions(true);
    int change_pos = -1;
    CAmount fee = 0;
    bilingual_str error;
    CCoinControl cc;
    // Change goes back to the wallet's own key, so it still counts in the balance that is checked
    // at the end.
    cc.m_change_destination = WitnessV0KeyHash(m_keys.Key().GetPubKey());
    // The false keeps the fee out of the recipient's amount: the payee gets the full half COIN and
    // the fee comes out of the change.
    const CTransactionRef tx =
        m_iface->createTransaction({{m_elsewhere, COIN / 2, false}}, cc, true, change_pos, fee, error);
    ASSERT_TRUE(tx) << error.original;
    m_iface->commitTransaction(tx, {{"comment", "gui"}}, {});
    EXPECT_TRUE(m_mempool->exists(tx->GetHash()));
    bool seen = false;
    for (const interfaces::WalletTx& record : m_iface->getWalletTxs()) {
        if (record.tx->GetHash() != tx->GetHash()) continue;
        seen = true;
        EXPECT_EQ(record.value_map.at("comment"), "gui");
        // The debit is the whole coin spent, not the amount paid, because the change shows up as
        // credit.
        EXPECT_EQ(record.debit, COIN);
    }
    EXPECT_TRUE(seen);
    // The change is 100000000 - 50000000 - fee satoshis. Adding both balances makes the check hold
    // whether that change counts as trusted or as pending.
    EXPECT_EQ(m_iface->getBalances().unconfirmed_balance + m_iface->getBalances().balance, COIN - COIN / 2 - fee);
}

// Two payments made in the window from the wallet's one coin before either is
// confirmed by the user, both replaceable, the first at the higher fee rate:
// the one confirmed second is refused for the coin the other spends, and
// nothing of it is kept, instead of replacing in the mempool the other, which
// was answered sent.
TEST_F(WalletInterface, ACommitWhoseCoinAnotherPaymentSpentSinceIsRefused)
{
    const std::vector<Spendable> coins = Fund(1);
    ConnectOrFail(BuildBlock({Pay(coins[0], Mine(), COIN)}));
    Sync();
    m_wallet->SetBroadcastTransactions(true);
    // The helper only builds a transaction and does not commit it, so a second call still finds
    // the same coin free. It returns a value, which rules out a fatal assertion inside; the test
    // checks both results itself.
    const auto create = [&](CAmount per_kvb) {
        int change_pos = -1;
        CAmount fee = 0;
        bilingual_str error;
        CCoinControl cc;
        cc.m_change_destination = WitnessV0KeyHash(m_keys.Key().GetPubKey());
        cc.m_replaceable = true;
        cc.m_fee_rate = CFeeRate(per_kvb);
        const CTransactionRef tx =
            m_iface->createTransaction({{m_elsewhere, COIN / 2, false}}, cc, true, change_pos, fee, error);
        EXPECT_TRUE(tx) << error.original;
        return tx;
    };
    // At 2000000 against 200000 satoshis per 1000 virtual bytes, this one pays ten times the rate
    // of the other, enough to make a mempool replacement plausible.
    const CTransactionRef high = create(2000000);
    const CTransactionRef low = create(200000);
    ASSERT_TRUE(high && low);
    ASSERT_EQ(high->vin.size(), 1u);
    ASSERT_EQ(low->vin.size(), 1u);
    // Both must spend the same coin, or the second commit would have no conflict to be refused
    // for.
    ASSERT_EQ(high->vin[0].prevout, low->vin[0].prevout);
    std::string error;
    // The cheaper payment goes first, so the later one is a replacement candidate and its refusal
    // cannot be put down to a fee that is too low.
    EXPECT_EQ(m_iface->commitAndBroadcast(low, {}, {}, error), CommitResult::SENT) << error;
    EXPECT_EQ(m_iface->commitAndBroadcast(high, {}, {}, error), CommitResult::REFUSED);
    const COutPoint& coin = high->vin[0].prevout;
    EXPECT_EQ(error, "its input " + coin.hash.GetHex() + ":" + std::to_string(coin.n) +
                         " is spent already by another payment of the wallet, " + low->GetHash().GetHex() +
                         ", which it would replace");
    EXPECT_TRUE(m_mempool->exists(low->GetHash()));
    EXPECT_FALSE(m_mempool->exists(high->GetHash()));
    LOCK(m_wallet->m_wallet_lock);
    // A refused commit must leave no record, or the wallet would count the coin as spent by a
    // payment that was not sent.
    EXPECT_FALSE(m_wallet->GetWalletTx(high->GetHash()));
}

} // namespace
} // namespace test
