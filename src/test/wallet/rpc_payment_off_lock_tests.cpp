// A payment picks its coins and signs with the wallet lock let go: the wallet's
// other calls answer meanwhile; payments from several threads, with blocks and
// abandons arriving, never spend a coin twice and leave the listings as a walk of
// every record gives them; a coin taken away between the pick and the end
// (spent by another payment, locked, spent by a block) makes the payment pick
// again from the coins left, or refuse as it would have without that coin. A
// wallet locked (walletlock, an unlock's end, encryptwallet) while a payment
// runs either waits for its signature or has it answer the unlock error. Two
// sends at once never fund with the same coin.

#include <test/wallet/rpc_send_setup.h>

#include <test/lib/latch.h>
#include <test/wallet/manual_timers.h>
#include <sync.h>
#include <txmempool.h>
#include <wallet/spend.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace test {
namespace {

using namespace wallet;

/** What locks the wallet while a payment runs: walletlock, the relock job of a
 *  walletpassphrase unlock whose time is up, encryptwallet on a plain wallet. */
enum class LockedBy { WALLETLOCK, TIMEOUT, ENCRYPTWALLET };

struct LockCase {
    const char* name;
    /** The wallet's coins. */
    OutputType coins;
    /** Where the payment's first try, with the wallet lock let go, stands when
     *  the lock is asked for: "selection" or "signing". */
    const char* stage;
    /** The coin it picked is locked meanwhile and another freed: it tries again. */
    bool retry;
    LockedBy by;
    /** A seeded legacy wallet instead of a descriptor one. */
    bool legacy;
    /** The lock waits for the payment's signature, and the payment is sent. */
    bool pays;
};

constexpr const char* PASSPHRASE = "off-lock test";
constexpr const char* LOCKED_ERROR = "Error: Please enter the wallet passphrase with walletpassphrase first.";

class WalletPaymentOffLock : public WalletSendTest
{
protected:
    void SetUp() override
    {
        WalletSendTest::SetUp();
        m_wallet->SetBroadcastTransactions(true);
        RPCSetTimerInterface(&m_timers);
    }
    void TearDown() override
    {
        RPCUnsetTimerInterface(&m_timers);
        m_wallet->m_payment_stage_hook_for_test = nullptr;
        WalletSendTest::TearDown();
    }

    /** The outpoint of the wallet's output paying dest. */
    COutPoint OutputTo(const CTxDestination& dest)
    {
        LOCK(m_wallet->m_wallet_lock);
        const CScript script = GetScriptForDestination(dest);
        for (const auto& [txid, wtx] : m_wallet->mapWallet) {
            for (uint32_t i = 0; i < wtx.tx->vout.size(); ++i) {
                if (wtx.tx->vout[i].scriptPubKey == script) return COutPoint(txid, i);
            }
        }
        ADD_FAILURE() << "no output to " << EncodeDestination(dest);
        return {};
    }
    static std::string CoinJson(const COutPoint& coin)
    {
        return "[{\"txid\": \"" + coin.hash.GetHex() + "\", \"vout\": " + std::to_string(coin.n) + "}]";
    }
    CTransactionRef MempoolTx(const UniValue& txid) { return m_mempool->get(uint256S(txid.get_str())); }

    /** Until the thread whose id locker comes to hold holds the wallet lock
     *  (another holder, a mempool notice, or its mere wait in line would let the
     *  payment take the lock back first); false when the patience ran out. */
    bool AwaitWalletLockHeldBy(const std::atomic<std::thread::id>& locker)
    {
        const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
        for (;;) {
            const std::thread::id id = locker.load();
            if (id != std::thread::id{} && m_wallet->m_wallet_lock.Holder() == id) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
    }

    /** A payment of 0.3 from two coins of c.coins, held by the stage hook where c
     *  says while the lock c names is asked for on another thread, until that
     *  thread holds the wallet lock; its answer. The wallet is locked on return. */
    WalletRpcOutcome PayWhileLocking(const LockCase& c)
    {
        const std::string passphrase = std::string("[\"") + PASSPHRASE + "\"";
        if (c.by != LockedBy::ENCRYPTWALLET) {
            RpcOk("encryptwallet", passphrase + "]");
            // The relock job waits in the timers until the test runs it.
            RpcOk("walletpassphrase", passphrase + ", 60]");
        }
        const std::vector<CTxDestination> dests = FundWallet({100000000, 100000000}, c.coins);
        const COutPoint taken = OutputTo(dests[0]);
        const COutPoint other = OutputTo(dests[1]);
        if (c.retry) RpcOk("lockunspent", "[false, " + CoinJson(other) + "]");
        const auto lock_wallet = [&] {
            switch (c.by) {
            case LockedBy::WALLETLOCK: RpcOk("walletlock", "[]"); break;
            case LockedBy::TIMEOUT: EXPECT_TRUE(m_timers.Run(0)); break;
            case LockedBy::ENCRYPTWALLET: RpcOk("encryptwallet", passphrase + "]"); break;
            }
        };
        std::thread locker;
        std::atomic<bool> lock_done{false};
        std::atomic<std::thread::id> locker_id{};
        bool fired = false, signing_seen = false;
        m_wallet->m_payment_stage_hook_for_test = [&](const std::string& at) {
            if (fired) {
                if (at == "signing" && std::string(c.stage) == "selection" && !signing_seen) {
                    signing_seen = true;
                    // The lock asked for while the payment selected waits for it to sign.
                    EXPECT_FALSE(lock_done);
                    EXPECT_FALSE(m_wallet->IsLocked());
                }
                return;
            }
            if (at != c.stage) return;
            fired = true;
            if (c.retry) {
                RpcOk("lockunspent", "[false, " + CoinJson(taken) + "]");
                RpcOk("lockunspent", "[true, " + CoinJson(other) + "]");
            }
            locker = std::thread([&] {
                locker_id = std::this_thread::get_id();
                lock_wallet();
                lock_done = true;
            });
            EXPECT_TRUE(AwaitWalletLockHeldBy(locker_id)) << "the lock never took the wallet lock";
        };
        {
            LOCK(m_wallet->m_wallet_lock);
            m_records_before = m_wallet->mapWallet.size();
        }
        m_mempool_before = m_mempool->size();
        const WalletRpcOutcome paid = Rpc("sendtoaddress", "[\"" + ForeignAddress(0x0f) + "\", 0.3]");
        if (locker.joinable()) locker.join();
        m_wallet->m_payment_stage_hook_for_test = nullptr;
        EXPECT_TRUE(fired);
        EXPECT_TRUE(lock_done);
        EXPECT_TRUE(m_wallet->IsLocked());
        return paid;
    }

    /** A block with the mempool's transactions; the wallet has seen it on return. */
    void MineMempool()
    {
        std::vector<CMutableTransaction> txs;
        for (const TxMempoolInfo& info : m_mempool->infoAll()) txs.emplace_back(*info.txRef);
        ConnectOrFail(BuildBlock(txs));
        SyncWithValidationInterfaceQueue();
    }

    /** Every listed coin (outpoint, depth, spendable) and the balances, from the
     *  kept unspent set or from a walk of every record. */
    std::pair<std::vector<std::tuple<COutPoint, int, bool>>, std::vector<CAmount>> Listings(bool full_walk)
    {
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->m_full_walk_for_test = full_walk;
        std::vector<COutput> coins;
        m_wallet->AvailableCoins(coins);
        const BalanceSummary b = m_wallet->GetBalance();
        m_wallet->m_full_walk_for_test = false;
        std::vector<std::tuple<COutPoint, int, bool>> listed;
        for (const COutput& c : coins) {
            listed.emplace_back(COutPoint(c.m_wallet_tx->GetHash(), c.m_index), c.m_depth, c.m_spendable);
        }
        return {listed, {b.m_mine_trusted, b.m_mine_untrusted_pending, b.m_mine_immature}};
    }

    /** The wallet's records and the mempool's transactions as PayWhileLocking's payment began. */
    size_t m_records_before{0};
    size_t m_mempool_before{0};
    /** The relock jobs of walletpassphrase, run when a test says. */
    ManualTimers m_timers;
};

// While a payment is held inside its coin selection, and again inside its
// signing, listtransactions and getbalances answer, with the state before it.
TEST_F(WalletPaymentOffLock, ReadersAnswerWhileAPaymentSelectsAndSigns)
{
    FundWallet({100000000, 100000000});
    std::string before = RpcOk("listtransactions", "[]").write();
    std::string balances = RpcOk("getbalances", "[]").write();
    for (const std::string stage : {"selection", "signing"}) {
        SCOPED_TRACE(stage);
        Latch reached, release;
        std::atomic<bool> held{false};
        m_wallet->m_payment_stage_hook_for_test = [&](const std::string& at) {
            if (at != stage || held.exchange(true)) return;
            reached.Open();
            release.Wait();
        };
        WalletRpcOutcome paid;
        std::thread payer([&] { paid = Rpc("sendtoaddress", "[\"" + ForeignAddress(0x0b) + "\", 0.3]"); });
        ASSERT_TRUE(reached.Wait());
        Latch answered;
        std::string history, balance;
        std::thread reader([&] {
            history = RpcOk("listtransactions", "[]").write();
            balance = RpcOk("getbalances", "[]").write();
            answered.Open();
        });
        EXPECT_TRUE(answered.Wait()) << "the readers waited for the payment";
        release.Open();
        reader.join();
        payer.join();
        EXPECT_EQ(history, before);
        EXPECT_EQ(balance, balances);
        ASSERT_EQ(paid.code, 0) << paid.message;
        EXPECT_TRUE(MempoolTx(paid.result));
        m_wallet->m_payment_stage_hook_for_test = nullptr;
        // The next round starts from the state after this payment.
        MineMempool();
        FundWallet({100000000});
        before = RpcOk("listtransactions", "[]").write();
        balances = RpcOk("getbalances", "[]").write();
    }
}

// An encrypted wallet locked (walletlock) while a payment selects: the lock
// waits until the payment has signed, the payment is sent, and the next one
// refuses as a locked wallet does.
TEST_F(WalletPaymentOffLock, WalletLockedWhileAPaymentSelectsWaitsForItsSignature)
{
    const WalletRpcOutcome paid =
        PayWhileLocking({"", OutputType::BECH32, "selection", false, LockedBy::WALLETLOCK, false, true});
    ASSERT_EQ(paid.code, 0) << paid.message;
    EXPECT_TRUE(MempoolTx(paid.result));
    const WalletRpcOutcome refused = Rpc("sendtoaddress", "[\"" + ForeignAddress(0x0f) + "\", 0.3]");
    EXPECT_EQ(refused.code, -13);
    EXPECT_EQ(refused.message, LOCKED_ERROR);
}

class WalletLockedDuringAPayment : public WalletPaymentOffLock, public ::testing::WithParamInterface<LockCase>
{
protected:
    void SetUp() override
    {
        m_legacy = GetParam().legacy;
        WalletPaymentOffLock::SetUp();
        // Without the grouped attempt, whose change address a legacy wallet
        // knows only by reserving it, its payment tries with the lock let go
        // before it goes the locked way.
        if (m_legacy) m_wallet->m_max_aps_fee = -1;
    }
};

// A wallet locked (walletlock, the end of an unlock, encryptwallet) while a
// payment has the wallet lock let go: when the lock
// comes before the payment's last signature (a try again on other coins, the
// locked way that post-quantum coins and legacy wallets take) the payment
// answers the unlock error, having sent and kept nothing, and goes once the
// wallet is unlocked again; otherwise the lock waits for the signature.
TEST_P(WalletLockedDuringAPayment, AnswersTheUnlockErrorOrWaitsForTheSignature)
{
    const LockCase& c = GetParam();
    const WalletRpcOutcome paid = PayWhileLocking(c);
    if (c.pays) {
        ASSERT_EQ(paid.code, 0) << paid.message;
        EXPECT_TRUE(MempoolTx(paid.result));
        return;
    }
    EXPECT_EQ(paid.code, -13) << paid.message;
    EXPECT_EQ(paid.message, LOCKED_ERROR);
    EXPECT_EQ(m_mempool->size(), m_mempool_before);
    {
        LOCK(m_wallet->m_wallet_lock);
        EXPECT_EQ(m_wallet->mapWallet.size(), m_records_before);
    }
    ASSERT_TRUE(m_wallet->Unlock(SecureString(PASSPHRASE)));
    const WalletRpcOutcome again = Rpc("sendtoaddress", "[\"" + ForeignAddress(0x0f) + "\", 0.3]");
    ASSERT_EQ(again.code, 0) << again.message;
    EXPECT_TRUE(MempoolTx(again.result));
}

std::string LockCaseName(const ::testing::TestParamInfo<LockCase>& info) { return info.param.name; }
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Cases, WalletLockedDuringAPayment,
    ::testing::Values(
        LockCase{"WhileSigning", OutputType::BECH32, "signing", false, LockedBy::WALLETLOCK, false, true},
        LockCase{"BeforeATryAgain", OutputType::BECH32, "signing", true, LockedBy::WALLETLOCK, false, false},
        LockCase{"TimeUpBeforeATryAgain", OutputType::BECH32, "signing", true, LockedBy::TIMEOUT, false, false},
        LockCase{"MLDSAWhileSelecting", OutputType::MLDSA, "selection", false, LockedBy::WALLETLOCK, false, false},
        LockCase{"MLDSABeforeTheLockedWay", OutputType::MLDSA, "signing", false, LockedBy::WALLETLOCK, false, false},
        LockCase{"MLDSATimeUpWhileSelecting", OutputType::MLDSA, "selection", false, LockedBy::TIMEOUT, false, false},
        LockCase{"SLHDSAWhileSelecting", OutputType::SLHDSA, "selection", false, LockedBy::WALLETLOCK, false, false},
        LockCase{"SLHDSABeforeTheLockedWay", OutputType::SLHDSA, "signing", false, LockedBy::WALLETLOCK, false, false},
        LockCase{"LegacyBeforeTheLockedWay", OutputType::BECH32, "signing", false, LockedBy::WALLETLOCK, true, false},
        LockCase{"EncryptedWhileSelecting", OutputType::BECH32, "selection", false, LockedBy::ENCRYPTWALLET, false, false},
        LockCase{"EncryptedWhileSigning", OutputType::BECH32, "signing", false, LockedBy::ENCRYPTWALLET, false, false}),
    LockCaseName);

// Payments from four threads on one wallet while blocks with the mempool's
// transactions arrive and held-back payments are abandoned, their coins coming
// free: every accepted payment is in the mempool or a block, no coin is spent by
// two of them, and the listings and balances are what a walk of every record
// gives.
TEST_F(WalletPaymentOffLock, ConcurrentPaymentsWithBlocksAndAbandonsSpendEachCoinOnce)
{
    std::vector<CAmount> values;
    for (int i = 0; i < 24; ++i) values.push_back(20000000 + 1000000 * i);
    FundWallet(values);
    // Recorded but never sent: abandoned below, while the payers run.
    m_wallet->SetBroadcastTransactions(false);
    std::vector<std::string> unsent;
    for (int i = 0; i < 3; ++i) unsent.push_back(RpcOk("sendtoaddress", "[\"" + ForeignAddress(0x20) + "\", 0.5]").get_str());
    m_wallet->SetBroadcastTransactions(true);

    constexpr int THREADS = 4, EACH = 5;
    std::vector<std::vector<WalletRpcOutcome>> outcomes(THREADS);
    std::atomic<int> finished{0};
    std::vector<std::thread> payers;
    for (int t = 0; t < THREADS; ++t) {
        payers.emplace_back([&, t] {
            for (int i = 0; i < EACH; ++i) {
                outcomes[t].push_back(Rpc("sendtoaddress", "[\"" + ForeignAddress(static_cast<unsigned char>(0x30 + t)) +
                                                              "\", 0.07]"));
            }
            ++finished;
        });
    }
    for (int round = 0; finished < THREADS; ++round) {
        if (round < static_cast<int>(unsent.size())) {
            EXPECT_EQ(RpcOk("abandontransaction", "[\"" + unsent[round] + "\"]").write(), "null");
        }
        MineMempool();
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
    for (std::thread& payer : payers) payer.join();
    for (size_t round = 0; round < unsent.size(); ++round) Rpc("abandontransaction", "[\"" + unsent[round] + "\"]");

    std::map<COutPoint, std::string> spent_by;
    int paid = 0;
    for (const auto& thread_outcomes : outcomes) {
        for (const WalletRpcOutcome& outcome : thread_outcomes) {
            ASSERT_EQ(outcome.code, 0) << outcome.message;
            ++paid;
            const uint256 txid = uint256S(outcome.result.get_str());
            CTransactionRef tx = m_mempool->get(txid);
            if (!tx) {
                LOCK(m_wallet->m_wallet_lock);
                const CWalletTx* wtx = m_wallet->GetWalletTx(txid);
                ASSERT_TRUE(wtx);
                EXPECT_TRUE(wtx->isConfirmed()) << txid.GetHex() << " is neither in the mempool nor in a block";
                tx = wtx->tx;
            }
            for (const CTxIn& in : tx->vin) {
                const auto [it, fresh] = spent_by.emplace(in.prevout, txid.GetHex());
                EXPECT_TRUE(fresh) << in.prevout.ToString() << " spent by " << it->second << " and " << txid.GetHex();
            }
        }
    }
    EXPECT_EQ(paid, THREADS * EACH);
    MineMempool();
    EXPECT_EQ(Listings(false), Listings(true));
}

enum class TakenBy { PAYMENT, LOCK, BLOCK };

struct TakenCase {
    TakenBy how;
    bool other_coin;
};

class WalletPaymentCoinTaken : public WalletPaymentOffLock, public ::testing::WithParamInterface<TakenCase>
{
};

// The only coin the payment may pick (another one is locked) is taken away while
// it selects: with the other coin unlocked meanwhile the payment pays from it,
// without it the payment refuses as one made without the coin does.
TEST_P(WalletPaymentCoinTaken, PaysFromTheCoinsLeftOrRefusesAsWithout)
{
    const std::vector<CTxDestination> dests = FundWallet({100000000, 90000000});
    const COutPoint taken = OutputTo(dests[0]);
    const COutPoint other = OutputTo(dests[1]);
    RpcOk("lockunspent", "[false, " + CoinJson(other) + "]");
    const std::string to = ForeignAddress(0x0c);
    bool fired = false;
    CBlockIndex* tip_before = Tip();
    std::thread connector;
    m_wallet->m_payment_stage_hook_for_test = [&](const std::string& at) {
        if (at != "selection" || fired) return;
        fired = true;
        switch (GetParam().how) {
        case TakenBy::PAYMENT:
            // All of it, without change.
            RpcOk("sendtoaddress", "[\"" + ForeignAddress(0x0d) + "\", 1.0, \"\", \"\", true]");
            break;
        case TakenBy::LOCK:
            RpcOk("lockunspent", "[false, " + CoinJson(taken) + "]");
            break;
        case TakenBy::BLOCK: {
            CMutableTransaction spend;
            spend.vin.emplace_back(taken);
            spend.vout.emplace_back(99000000, GetScriptForDestination(DecodeDestination(ForeignAddress(0x0e))));
            {
                LOCK(m_wallet->m_wallet_lock);
                ASSERT_TRUE(m_wallet->SignTransaction(spend));
            }
            // Connected on another thread and waited for with a deadline: a
            // payment that holds the wallet lock here keeps the wallet (and so
            // the connection) from going on.
            const CBlock block = BuildBlock({spend});
            connector = std::thread([this, block] { ConnectOrFail(block); });
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
            for (;;) {
                {
                    LOCK(m_wallet->m_wallet_lock);
                    if (m_wallet->GetLastBlockHeight() > tip_before->nHeight) break;
                }
                if (std::chrono::steady_clock::now() > deadline) {
                    ADD_FAILURE() << "the wallet did not see the block";
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds{10});
            }
            break;
        }
        }
        if (GetParam().other_coin) RpcOk("lockunspent", "[true, " + CoinJson(other) + "]");
    };
    const WalletRpcOutcome paid = Rpc("sendtoaddress", "[\"" + to + "\", 0.4]");
    if (connector.joinable()) connector.join();
    m_wallet->m_payment_stage_hook_for_test = nullptr;
    ASSERT_TRUE(fired);
    if (!GetParam().other_coin) {
        // As a payment made now, with no coin left, answers.
        const WalletRpcOutcome without = Rpc("sendtoaddress", "[\"" + to + "\", 0.4]");
        EXPECT_NE(without.code, 0);
        EXPECT_EQ(paid.code, without.code);
        EXPECT_EQ(paid.message, without.message);
        EXPECT_EQ(paid.message, "Insufficient funds");
        return;
    }
    ASSERT_EQ(paid.code, 0) << paid.message;
    const CTransactionRef tx = MempoolTx(paid.result);
    ASSERT_TRUE(tx) << "the payment is not in the mempool";
    ASSERT_EQ(tx->vin.size(), 1u);
    EXPECT_EQ(tx->vin[0].prevout, other);
}

std::string Name(const TakenCase& c)
{
    const char* const how[] = {"Payment", "Lock", "Block"};
    return std::string(how[static_cast<int>(c.how)]) + (c.other_coin ? "OtherCoin" : "NothingLeft");
}
std::string CaseName(const ::testing::TestParamInfo<TakenCase>& info) { return Name(info.param); }
void PrintTo(const TakenCase& c, std::ostream* os) { *os << Name(c); }

INSTANTIATE_TEST_SUITE_P(Cases, WalletPaymentCoinTaken,
                         ::testing::Values(TakenCase{TakenBy::PAYMENT, true}, TakenCase{TakenBy::PAYMENT, false},
                                           TakenCase{TakenBy::LOCK, true}, TakenCase{TakenBy::LOCK, false},
                                           TakenCase{TakenBy::BLOCK, true}, TakenCase{TakenBy::BLOCK, false}),
                         CaseName);

struct InterleavedCase {
    const char* name;
    int payments;
    /** sendtoaddress, or send (funded, its coins held to its commit, signed by the call). */
    bool send;
    /** Change addresses filled for all, as at the default -keypool; without, the
     *  look-ahead runs short and payments go the locked way (a write first). */
    bool look_ahead;
};

class WalletPaymentsInterleaved : public WalletPaymentOffLock, public ::testing::WithParamInterface<InterleavedCase>
{
};

// Payments on one wallet at once, as many coins as payments. With the look-ahead
// filled, all stand at their signing together, with the wallet lock let go, and
// each goes through on its first try, signed once, instead of all but one finding
// their change address (the same next one for all) or their coin taken at the
// check and signing again. Every way, no change address goes to two payments and
// no coin to two, and every payment is sent.
TEST_P(WalletPaymentsInterleaved, EachPaysOnItsFirstTryWithAChangeAddressOfItsOwn)
{
    const InterleavedCase& c = GetParam();
    std::vector<CAmount> values;
    for (int i = 0; i < c.payments; ++i) values.push_back(100000000 + 1000000 * i);
    FundWallet(values);
    // Past the filled positions a payment writes first, under the lock.
    if (c.look_ahead) {
        ASSERT_TRUE(WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->TopUpKeyPool(24)));
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::thread::id, int> signed_by; // mutex
    int signing = 0;                          // mutex
    bool all_there = false;
    // The locked way signs under the lock: none of them waits for the others there.
    if (c.look_ahead) {
        m_wallet->m_payment_stage_hook_for_test = [&](const std::string& at) {
            if (at != "signing") return;
            std::unique_lock<std::mutex> lock(mutex);
            if (++signed_by[std::this_thread::get_id()] > 1) return;
            ++signing;
            changed.notify_all();
            // Each first signing waits for the others': the payments interleave.
            if (!changed.wait_for(lock, PATIENCE, [&] { return signing == c.payments; })) return;
            all_there = true;
        };
    }
    std::vector<WalletRpcOutcome> paid(static_cast<size_t>(c.payments));
    std::vector<std::thread> payers;
    for (int i = 0; i < c.payments; ++i) {
        payers.emplace_back([&, i] {
            const std::string to = ForeignAddress(static_cast<unsigned char>(0x50 + i));
            paid[static_cast<size_t>(i)] = c.send ? Rpc("send", "[{\"" + to + "\": 0.4}]")
                                                  : Rpc("sendtoaddress", "[\"" + to + "\", 0.4]");
        });
    }
    for (std::thread& t : payers) t.join();
    m_wallet->m_payment_stage_hook_for_test = nullptr;
    if (c.look_ahead) {
        EXPECT_TRUE(all_there) << "the payments did not all sign at once";
        ASSERT_EQ(signed_by.size(), static_cast<size_t>(c.payments));
        for (const auto& [thread, signatures] : signed_by) EXPECT_EQ(signatures, 1) << "a payment signed again";
    }
    std::set<COutPoint> spent;
    std::set<CScript> change;
    for (const WalletRpcOutcome& outcome : paid) {
        ASSERT_EQ(outcome.code, 0) << outcome.message;
        const CTransactionRef tx = MempoolTx(c.send ? find_value(outcome.result, "txid") : outcome.result);
        ASSERT_TRUE(tx) << "answered sent, but not in the mempool";
        for (const CTxIn& in : tx->vin) EXPECT_TRUE(spent.insert(in.prevout).second) << in.prevout.ToString();
        LOCK(m_wallet->m_wallet_lock);
        for (const CTxOut& out : tx->vout) {
            if (m_wallet->IsMine(out) == ISMINE_NO) continue;
            EXPECT_TRUE(change.insert(out.scriptPubKey).second) << "a change address went to two payments";
        }
    }
    EXPECT_EQ(change.size(), static_cast<size_t>(c.payments));
}

std::string InterleavedName(const ::testing::TestParamInfo<InterleavedCase>& info) { return info.param.name; }
void PrintTo(const InterleavedCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Cases, WalletPaymentsInterleaved,
    ::testing::Values(InterleavedCase{"Two", 2, false, true}, InterleavedCase{"Four", 4, false, true},
                      InterleavedCase{"Eight", 8, false, true}, InterleavedCase{"EightSends", 8, true, true},
                      InterleavedCase{"EightWithAShortLookAhead", 8, false, false}),
    InterleavedName);

// Two sends from a one-coin wallet at once, replaceable: the second, at a lower
// fee rate, funds while the first signs its funded coin with the wallet lock let
// go. It waits for the first's commit and pays from its change, so both are
// answered sent and both are in the mempool, spending no coin twice, instead of
// the second funding the same coin and the first replacing it in the mempool.
TEST_F(WalletPaymentOffLock, TwoSendsAtOnceEachEndInTheMempool)
{
    FundWallet({100000000});
    const auto send = [&](unsigned char to, int fee_rate) {
        return Rpc("send", "[{\"" + ForeignAddress(to) + "\": 0.1}, null, \"unset\", " + std::to_string(fee_rate) +
                               ", {\"replaceable\": true}]");
    };
    std::atomic<bool> fired{false};
    Latch second_stands;
    WalletRpcOutcome second;
    std::thread other;
    m_wallet->m_payment_stage_hook_for_test = [&](const std::string& at) {
        // The second send waits for the first's coin, or has answered.
        if (at == "waiting") second_stands.Open();
        if (at != "signing" || fired.exchange(true)) return;
        other = std::thread([&] {
            second = send(0x11, 200);
            second_stands.Open();
        });
        EXPECT_TRUE(second_stands.Wait()) << "the second send neither waited nor answered";
    };
    const WalletRpcOutcome first = send(0x10, 2000);
    if (other.joinable()) other.join();
    m_wallet->m_payment_stage_hook_for_test = nullptr;
    ASSERT_TRUE(fired);
    std::set<COutPoint> spent;
    const WalletRpcOutcome* const answers[] = {&first, &second};
    for (const WalletRpcOutcome* paid : answers) {
        ASSERT_EQ(paid->code, 0) << paid->message;
        const CTransactionRef tx = MempoolTx(find_value(paid->result, "txid"));
        ASSERT_TRUE(tx) << "answered sent, but not in the mempool: " << paid->result.write();
        for (const CTxIn& in : tx->vin) EXPECT_TRUE(spent.insert(in.prevout).second) << in.prevout.ToString();
    }
}

} // namespace
} // namespace test
