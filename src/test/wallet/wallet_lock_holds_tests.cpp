// No call holds the wallet lock long: every path seen holding it for seconds
// (the passphrase change's derivations and calibration, an unlock's derivation,
// an encryption's calibration, a large keypool refill, a short listing of a
// wallet whose newest transaction has thousands of entries, coin listing and
// payments over thousands of coins, the mempool's and a block's notice of such
// a transaction) is called on a real SQLite wallet while a probe thread takes
// the lock again and again as an ordinary caller would, and counts the waits
// over a bound. A wait is the rest of the hold it met; the bound is a few
// times the hold the wallet aims at, so that two loaded cores stay under it.
// And the node's block connection waits for none of those holds: while each
// runs, blocks and mempool notices are connected and the notification queue is
// drained within the same bound.

#include <test/wallet/manual_timers.h>
#include <test/wallet/rpc_send_setup.h>

#include <key_io.h>
#include <script/script.h>
#include <test/lib/scoped_arg.h>
#include <test/lib/timeout_factor.h>
#include <wallet/rpcwallet/tx_json.h>
#include <util/strprintf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test {
namespace {

using namespace wallet;
using Clock = std::chrono::steady_clock;

constexpr const char* PASSPHRASE = "holds passphrase 7d2a";
constexpr const char* OTHER_PASSPHRASE = "holds passphrase 91bf";
/** A wait for the wallet lock past this counts: the aim is about 100 ms, and a
 *  synced write on two loaded cores may take a few times that (a sanitized
 *  build's more: Scaled). */
constexpr std::chrono::milliseconds HOLD_BOUND{500};
/** The outputs to the wallet in the large payment rows. */
constexpr int MANY_OUTPUTS = 3000;

/** Times a wait again and again while it lives, each after prepare and
 *  followed by pause; the longest wait and the waits over HOLD_BOUND. */
class WaitProbe
{
public:
    WaitProbe(std::function<void()> prepare, std::function<void()> wait, std::chrono::milliseconds pause)
        : m_prepare(std::move(prepare)), m_wait(std::move(wait)), m_pause(pause), m_thread([this] { Run(); }) {}
    ~WaitProbe() { Stop(); }
    WaitProbe(const WaitProbe&) = delete;
    WaitProbe& operator=(const WaitProbe&) = delete;
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    int OverBound() const { return m_over; }
    std::chrono::milliseconds Longest() const { return std::chrono::duration_cast<std::chrono::milliseconds>(m_longest); }
    int Rounds() const { return m_rounds; }

private:
    void Run()
    {
        while (!m_stop) {
            if (m_prepare) m_prepare();
            const auto asked = Clock::now();
            m_wait();
            const auto waited = Clock::now() - asked;
            ++m_rounds;
            m_longest = std::max<Clock::duration>(m_longest, waited);
            if (waited > m_bound) ++m_over;
            std::this_thread::sleep_for(m_pause);
        }
    }

    const std::function<void()> m_prepare;
    const std::function<void()> m_wait;
    const std::chrono::milliseconds m_pause;
    std::atomic<bool> m_stop{false};
    const Clock::duration m_bound{test::Scaled(HOLD_BOUND)};
    int m_over{0};
    int m_rounds{0};
    Clock::duration m_longest{0};
    std::thread m_thread;
};

/** Takes the wallet lock as an ordinary caller, again and again, while it
 *  lives. */
class HoldProbe : public WaitProbe
{
public:
    explicit HoldProbe(const CWallet& wallet)
        : WaitProbe({}, [&wallet] { LOCK(wallet.m_wallet_lock); }, std::chrono::milliseconds{2}) {}
    int Takes() const { return Rounds(); }
};

class WalletLockHolds : public WalletSendTest
{
protected:
    void SetUp() override
    {
        WalletSendTest::SetUp();
        RPCSetTimerInterface(&m_timers);
    }
    void TearDown() override
    {
        RPCUnsetTimerInterface(&m_timers);
        WalletSendTest::TearDown();
    }
    /** A mined payment from a fixture coinbase of count outputs of value to one
     *  new address of the wallet; the wallet has seen it when this returns. */
    CMutableTransaction PayMany(int count, CAmount value)
    {
        if (m_coinbases.empty()) m_coinbases = Mine(10, SpendKind::P2WPKH);
        const Spendable coin = m_coinbases.front();
        m_coinbases.erase(m_coinbases.begin());
        const CScript mine = GetScriptForDestination(NewDest());
        std::vector<CTxOut> outputs(count, CTxOut(value, mine));
        outputs.emplace_back(coin.txout.nValue - count * value - 1000000, m_keys.ScriptFor(SpendKind::P2WPKH));
        CMutableTransaction mtx = MakeSpend({coin}, outputs);
        m_keys.Sign(mtx, {coin});
        return mtx;
    }
    ManualTimers m_timers;
};

class WalletLockHoldsAtDefaults : public WalletLockHolds
{
protected:
    // The user's default pools: a refill's steps, an unlock's top-up and an
    // encryption's new seeds as they run for him.
    ScopedArg m_default_keypool{"-keypool", "1000"};
};

struct HoldRow {
    const char* name;
    /** Made before the probe starts. */
    std::function<void()> before;
    /** Run while it probes. */
    std::function<void()> call;
    /** Why the row's hold is not bounded (printed, not judged); null: bounded. */
    const char* unbounded{nullptr};
    /** The call's key derivations run without the lock: the longest wait is at
     *  most a quarter of the call (it was all of it), on any load. */
    bool derives_off_lock{false};
};

// Every path once seen holding the wallet lock long, each called while the probe
// takes the lock: no wait past the bound. Before the mends the passphrase change
// held it 0.4-1.7 s (derivations and calibration), encryptwallet its
// calibration, the unlock one derivation, the refill 1000 positions of each
// pool a step.
TEST_F(WalletLockHoldsAtDefaults, NoPathHoldsTheWalletLockPastTheBound)
{
    const std::string uri = WalletUri("w");
    CMutableTransaction many;
    const std::vector<HoldRow> rows = {
        // Its calibration runs without the lock; the keys' encryption and the
        // new seeds with their look-ahead are one transaction, so that a crash
        // never leaves the file encrypted beside the seeds a copy made before
        // holds, and the file's rewrite follows under the same hold.
        {"encryptwallet", {}, [&] { CallOk("encryptwallet", strprintf("[\"%s\"]", PASSPHRASE), uri); },
         "one transaction with the new seeds' look-ahead"},
        {"walletpassphrase", {}, [&] { CallOk("walletpassphrase", strprintf("[\"%s\", 600]", PASSPHRASE), uri); },
         nullptr, true},
        {"walletpassphrasechange", {},
         [&] { CallOk("walletpassphrasechange", strprintf("[\"%s\", \"%s\"]", PASSPHRASE, OTHER_PASSPHRASE), uri); },
         nullptr, true},
        {"walletpassphrasechange, wrong old passphrase", {},
         [&] { EXPECT_EQ(Call("walletpassphrasechange", strprintf("[\"%s\", \"x\"]", PASSPHRASE), uri).code, -14); },
         nullptr, true},
        {"walletpassphrase again", {},
         [&] { CallOk("walletpassphrase", strprintf("[\"%s\", 600]", OTHER_PASSPHRASE), uri); }, nullptr, true},
        {"keypoolrefill 20000", {}, [&] { CallOk("keypoolrefill", "[20000]", uri); }},
        {"mempool notice of a payment of many outputs", [&] { many = PayMany(MANY_OUTPUTS, 100000); },
         [&] { m_wallet->transactionAddedToMempool(MakeTransactionRef(many), 0); }},
        {"block of a payment of many outputs", {},
         [&] {
             ConnectOrFail(BuildBlock({many}));
             SyncWithValidationInterfaceQueue();
         }},
        {"listtransactions 10", {}, [&] { EXPECT_EQ(CallOk("listtransactions", "[\"*\", 10]", uri).size(), 10u); }},
        {"listtransactions 10 skip 2000", {},
         [&] { EXPECT_EQ(CallOk("listtransactions", "[\"*\", 10, 2000]", uri).size(), 10u); }},
        {"listunspent", {}, [&] { EXPECT_GE(CallOk("listunspent", "[]", uri).size(), size_t{MANY_OUTPUTS}); }},
        {"getbalances", {}, [&] { CallOk("getbalances", "[]", uri); }},
        {"sendtoaddress", {}, [&] { CallOk("sendtoaddress", strprintf("[\"%s\", 0.5]", ForeignAddress(0x17)), uri); }},
        {"walletlock", {}, [&] { CallOk("walletlock", "[]", uri); }},
    };
    for (const HoldRow& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.before) row.before();
        HoldProbe probe(*m_wallet);
        const auto begun = Clock::now();
        row.call();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun);
        probe.Stop();
        std::printf("%-46s call %6lld ms, longest wait for the lock %5lld ms over %d takes%s%s\n", row.name,
                    static_cast<long long>(took.count()), static_cast<long long>(probe.Longest().count()),
                    probe.Takes(), row.unbounded ? "; not bounded: " : "", row.unbounded ? row.unbounded : "");
        if (!row.unbounded) {
            EXPECT_EQ(probe.OverBound(), 0) << "longest wait " << probe.Longest().count() << " ms";
        }
        if (row.derives_off_lock) {
            EXPECT_LE(probe.Longest() * 4, took) << "longest wait " << probe.Longest().count() << " ms";
        }
    }
}

} // namespace
} // namespace test

namespace test {
namespace {

/** What a passphrase command met while another one derived its keys. */
struct MeanwhileRow {
    const char* name;
    /** The wallet is unlocked (under PASSPHRASE) before the change starts. */
    bool unlocked_before;
    /** Called (on the wallet's request path) once the change is under way. */
    std::function<WalletRpcOutcome(const std::string& uri)> meanwhile;
    /** Judges both answers and the wallet after them. */
    std::function<void(const WalletRpcOutcome& change, const WalletRpcOutcome& other)> judge;
};

// A passphrase change derives its keys without the wallet lock; what another
// call does meanwhile stands, and the change answers as documented: a walletlock
// answered during it leaves the wallet locked, an unlock answered during it
// leaves it unlocked, and of two changes from the same passphrase one succeeds
// and the other is answered a wrong passphrase, the winner's passphrase the
// one that opens the wallet (without the re-check under the lock both answered
// success and the first one's passphrase opened nothing).
TEST_F(WalletLockHolds, APassphraseChangeAnswersAsDocumentedWhatHappensMeanwhile)
{
    const auto change_to = [&](const std::string& uri, const char* to) {
        return Call("walletpassphrasechange", strprintf("[\"%s\", \"%s\"]", PASSPHRASE, to), uri);
    };
    const auto opens = [&](const char* passphrase) {
        const bool was_locked = m_wallet->IsLocked();
        const bool ok = m_wallet->Unlock(SecureString(passphrase));
        if (was_locked) m_wallet->Lock();
        return ok;
    };
    const std::vector<MeanwhileRow> rows = {
        {"walletlock", true, [&](const std::string& uri) { return Call("walletlock", "[]", uri); },
         [&](const WalletRpcOutcome& change, const WalletRpcOutcome& other) {
             EXPECT_EQ(change.code, 0) << change.message;
             EXPECT_EQ(other.code, 0) << other.message;
             EXPECT_TRUE(m_wallet->IsLocked());
             EXPECT_TRUE(opens(OTHER_PASSPHRASE));
         }},
        {"walletpassphrase", false, [&](const std::string& uri) { return Call("walletpassphrase", strprintf("[\"%s\", 600]", PASSPHRASE), uri); },
         [&](const WalletRpcOutcome& change, const WalletRpcOutcome& other) {
             EXPECT_EQ(change.code, 0) << change.message;
             // The unlock came first (the wallet unlocked) or found the new
             // passphrase in force (a wrong passphrase, still locked).
             if (other.code == 0) {
                 EXPECT_FALSE(m_wallet->IsLocked());
             } else {
                 EXPECT_EQ(other.code, -14) << other.message;
                 EXPECT_TRUE(m_wallet->IsLocked());
             }
             EXPECT_TRUE(opens(OTHER_PASSPHRASE));
             EXPECT_FALSE(opens(PASSPHRASE));
         }},
        {"another walletpassphrasechange", false, [&](const std::string& uri) { return change_to(uri, "third passphrase"); },
         [&](const WalletRpcOutcome& change, const WalletRpcOutcome& other) {
             ASSERT_NE(change.code == 0, other.code == 0) << change.message << " / " << other.message;
             EXPECT_EQ((change.code == 0 ? other : change).code, -14);
             EXPECT_EQ(opens(OTHER_PASSPHRASE), change.code == 0);
             EXPECT_EQ(opens("third passphrase"), other.code == 0);
             EXPECT_FALSE(opens(PASSPHRASE));
             EXPECT_TRUE(m_wallet->IsLocked());
         }},
    };
    for (const MeanwhileRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = std::string("m") + std::to_string(&row - rows.data());
        // A wallet of its own for each row, under PASSPHRASE.
        std::shared_ptr<CWallet> own = AddTestWallet(name);
        const std::string own_uri = WalletUri(name);
        std::swap(m_wallet, own);
        CallOk("encryptwallet", strprintf("[\"%s\"]", PASSPHRASE), own_uri);
        if (row.unlocked_before) {
            ASSERT_TRUE(m_wallet->Unlock(SecureString(PASSPHRASE)));
        }
        WalletRpcOutcome change;
        WalletRpcOutcome other;
        {
            std::thread changer([&] { change = change_to(own_uri, OTHER_PASSPHRASE); });
            // Well inside the change's first derivation (about 100 ms).
            std::this_thread::sleep_for(std::chrono::milliseconds{30});
            other = row.meanwhile(own_uri);
            changer.join();
        }
        row.judge(change, other);
        std::swap(m_wallet, own);
    }
}

/** The listing the way it was collected before a page cost only what it shows:
 *  every entry of each transaction, newest first, until count + skip, then cut. */
UniValue WholeCollectionListing(const CWallet& w, int count, int skip, isminetype filter,
                                const std::optional<std::string>& label)
{
    LOCK(w.m_wallet_lock);
    UniValue collected(UniValue::VARR);
    const int64_t wanted = int64_t{count} + skip;
    for (auto it = w.m_ordered_txs.rbegin(); it != w.m_ordered_txs.rend(); ++it) {
        ListTransactions(w, *it->second, 0, true, collected, filter, label);
        if (static_cast<int64_t>(collected.size()) >= wanted) break;
    }
    const int64_t n = collected.size();
    const int64_t from = std::min<int64_t>(skip, n);
    const int64_t take = std::min<int64_t>(count, n - from);
    UniValue answer(UniValue::VARR);
    for (int64_t i = from + take - 1; i >= from; --i) answer.push_back(collected[i]);
    return answer;
}

// A page of listtransactions is made from the entries it shows alone, and is
// byte for byte the page the whole collection gave, at every count and skip
// around the edges of a payment of 3,000 entries, a payment with sends and
// receives, unconfirmed payments and labels, with and without watch-only.
TEST_F(WalletLockHolds, AListingPageIsTheOneTheWholeCollectionGave)
{
    const std::string uri = WalletUri("w");
    ConnectOrFail(BuildBlock({PayMany(MANY_OUTPUTS, 100000)}));
    SyncWithValidationInterfaceQueue();
    const std::string labelled = NewAddress();
    CallOk("setlabel", strprintf("[\"%s\", \"lbl\"]", labelled), uri);
    // Sends and receives in one payment: foreign outputs, two to the labelled address.
    std::string amounts = strprintf("\"%s\": 0.1, \"%s\": 0.2", labelled, NewAddress());
    for (int i = 0; i < 20; ++i) amounts += strprintf(", \"%s\": 0.01", ForeignAddress(static_cast<unsigned char>(0x20 + i)));
    CallOk("sendmany", "[\"\", {" + amounts + "}]", uri);
    CallOk("sendtoaddress", strprintf("[\"%s\", 0.3]", labelled), uri);
    ConnectOrFail(BuildBlock({}));
    SyncWithValidationInterfaceQueue();
    CallOk("sendtoaddress", strprintf("[\"%s\", 0.4]", ForeignAddress(0x77)), uri);
    SyncWithValidationInterfaceQueue();

    const std::vector<int> counts = {0, 1, 10, 23, 1000, 3100};
    const std::vector<int> skips = {0, 1, 2, 22, 23, 24, 25, 3000, 3024, 3030, 5000};
    const std::vector<std::optional<std::string>> labels = {std::nullopt, "lbl", "none such"};
    int pages = 0;
    for (const bool watchonly : {false, true}) {
        for (const auto& label : labels) {
            for (const int count : counts) {
                for (const int skip : skips) {
                    SCOPED_TRACE(strprintf("count %d skip %d label %s watchonly %d", count, skip,
                                           label.value_or("*"), watchonly));
                    const std::string params = strprintf("[\"%s\", %d, %d, %s]", label.value_or("*"), count, skip,
                                                         watchonly ? "true" : "false");
                    const UniValue page = CallOk("listtransactions", params, uri);
                    const UniValue whole = WholeCollectionListing(*m_wallet, count, skip,
                                                                  watchonly ? ISMINE_ALL : ISMINE_SPENDABLE, label);
                    ASSERT_EQ(page.write(), whole.write());
                    // Asked again, from the kept listing or made again: the same.
                    ASSERT_EQ(CallOk("listtransactions", params, uri).write(), whole.write());
                    ++pages;
                }
            }
        }
    }
    EXPECT_EQ(pages, 2 * 3 * 6 * 11);
}

} // namespace
} // namespace test

namespace test {
namespace {

/** The notices of unrelated transactions in each round of the notice probe:
 *  past the ten pending at which the node's block connection drains the queue. */
constexpr int MEMPOOL_NOTICES = 20;

/** Does what makes the node's block connection wait, again and again while it
 *  lives: a block connected (connect), MEMPOOL_NOTICES notices of transactions
 *  that are not the wallet's, and the notification queue drained (the wait
 *  timed), as best-chain activation drains it. */
class NoticeProbe : public WaitProbe
{
public:
    explicit NoticeProbe(std::function<void()> connect)
        : WaitProbe(
              [connect = std::move(connect), made = uint32_t{0}]() mutable {
                  connect();
                  for (int i = 0; i < MEMPOOL_NOTICES; ++i) {
                      CMutableTransaction mtx;
                      mtx.vin.emplace_back(COutPoint(uint256::ONE, made++));
                      mtx.vout.emplace_back(1000, CScript() << OP_1);
                      GetMainSignals().TransactionAddedToMempool(MakeTransactionRef(mtx), 0);
                  }
              },
              [] { SyncWithValidationInterfaceQueue(); }, std::chrono::milliseconds{20}) {}
};

/** Callers that take the wallet lock in turn and hold it for hold each time,
 *  while they live. */
class TurnTakers
{
public:
    TurnTakers(const CWallet& wallet, int count, std::chrono::milliseconds hold)
    {
        for (int i = 0; i < count; ++i) {
            m_threads.emplace_back([this, &wallet, hold] {
                while (!m_stop) {
                    LOCK(wallet.m_wallet_lock);
                    std::this_thread::sleep_for(hold);
                }
            });
        }
    }
    ~TurnTakers()
    {
        m_stop = true;
        for (std::thread& t : m_threads) t.join();
    }
    TurnTakers(const TurnTakers&) = delete;
    TurnTakers& operator=(const TurnTakers&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

struct NoticeWaitRow {
    const char* name;
    /** Made before the probe starts. */
    std::function<void()> before;
    /** Run while the probe connects blocks. */
    std::function<void()> call;
    /** The scheduler's wallet tasks are queued in each round too. */
    bool scheduler_tasks{false};
};

// The node's block connection never waits behind one wallet's callers for more
// than one bounded hold: with the wallet lock held long (encryptwallet), in
// steps (a large refill, a rescan, coin listing over thousands of coins) or
// passed from caller to caller, blocks and mempool notices are connected and
// the notification queue drained within the bound. Before the mend each notice
// waited for the lock in its turn, and the queue for them all.
TEST_F(WalletLockHoldsAtDefaults, BlockConnectionWaitsForNoHoldOfTheWalletsCallers)
{
    const std::string uri = WalletUri("w");
    const std::vector<NoticeWaitRow> rows = {
        {"encryptwallet", {}, [&] { CallOk("encryptwallet", strprintf("[\"%s\"]", PASSPHRASE), uri); }},
        {"walletpassphrase", {}, [&] { CallOk("walletpassphrase", strprintf("[\"%s\", 600]", PASSPHRASE), uri); }},
        {"keypoolrefill 3000", {}, [&] { CallOk("keypoolrefill", "[3000]", uri); }},
        {"rescanblockchain", {}, [&] { CallOk("rescanblockchain", "[0]", uri); }},
        {"listunspent over many coins",
         [&] {
             ConnectOrFail(BuildBlock({PayMany(MANY_OUTPUTS, 100000)}));
             SyncWithValidationInterfaceQueue();
         },
         [&] { EXPECT_GE(CallOk("listunspent", "[]", uri).size(), size_t{MANY_OUTPUTS}); }},
        {"8 callers in turn, 100 ms each", {},
         [&] {
             const TurnTakers takers(*m_wallet, 8, std::chrono::milliseconds{100});
             std::this_thread::sleep_for(std::chrono::milliseconds{1500});
         }},
        {"the scheduler's wallet tasks behind 8 callers", {},
         [&] {
             const TurnTakers takers(*m_wallet, 8, std::chrono::milliseconds{100});
             std::this_thread::sleep_for(std::chrono::milliseconds{1500});
         },
         true},
    };
    for (const NoticeWaitRow& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.before) row.before();
        NoticeProbe probe([&] {
            if (row.scheduler_tasks) {
                CallFunctionInValidationInterfaceQueue([this] {
                    m_wallet->OfferWhatWasPutOff();
                    m_wallet->ResendWalletTransactions();
                });
            }
            ConnectOrFail(BuildBlock({}));
        });
        const auto begun = Clock::now();
        row.call();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun);
        probe.Stop();
        std::printf("%-46s call %6lld ms, longest drain of the queue %5lld ms over %d rounds\n", row.name,
                    static_cast<long long>(took.count()), static_cast<long long>(probe.Longest().count()),
                    probe.Rounds());
        EXPECT_EQ(probe.OverBound(), 0) << "longest drain " << probe.Longest().count() << " ms";
        // What the blocks confirmed is the wallet's once the call let go.
        SyncWithValidationInterfaceQueue();
        EXPECT_EQ(WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->GetLastBlockHash()), Tip()->GetBlockHash());
    }
}

} // namespace
} // namespace test
