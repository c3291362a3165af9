// The wallet lock's turns as a payment and the readers meet them. A call that
// lets the lock go (a payment picking and signing, a commit syncing, a payment
// waiting for another one's change) takes it back before any caller who asked
// after the call's turn before. A reader waiting
// its turn behind a holder that keeps the view it asks for answers from that
// view without the turn, also while another holds the lock next.

#include <test/wallet/rpc_send_setup.h>

#include <test/lib/latch.h>
#include <sync.h>
#include <wallet/wallet/held_spends.h>
#include <wallet/walletdb.h>
#include <wallet/walletdb/txn.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace test {
namespace {

using namespace wallet;

/** Until lock has n threads waiting; false when the patience ran out first. */
bool AwaitWaiting(const WalletLock& lock, int n)
{
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (lock.Waiting() != n) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

class WalletLockPlaces : public WalletSendTest
{
protected:
    void TearDown() override
    {
        m_wallet->m_payment_stage_hook_for_test = nullptr;
        WalletSendTest::TearDown();
    }
    size_t Records()
    {
        LOCK(m_wallet->m_wallet_lock);
        return m_wallet->mapWallet.size();
    }
};

/** Where a call stands with the lock let go when a newcomer asks for it. */
struct PlaceCase {
    const char* name;
    /** A payment's stage with the lock let go ("selection", "signing"),
     *  "commit": a WalletTxn::CommitReleasing's sync, or "change": a payment's
     *  wait for another one's change (HeldCoins::AwaitEnd). */
    const char* let_go_at;
};

class WalletLockPlace : public WalletLockPlaces, public ::testing::WithParamInterface<PlaceCase>
{
};

// The call lets the lock go; the test takes it, a newcomer asks for it behind
// the test, the call asks to take it back, and the test lets go: the call goes
// first, so that the newcomer, under the lock, finds it past that turn (a
// payment's coins held for its commit, which it does first thing back, or its
// record in; the other calls' mark set).
TEST_P(WalletLockPlace, ACallTakesTheLockBackBeforeThoseWhoAskedAfterItBegan)
{
    const PlaceCase c = GetParam();
    const std::string at = c.let_go_at;
    FundWallet({100000000, 100000000});
    WalletLock& m = m_wallet->m_wallet_lock;
    uint256 funding;
    {
        LOCK(m);
        ASSERT_EQ(m_wallet->mapWallet.size(), 1u);
        funding = m_wallet->mapWallet.begin()->first;
    }
    const size_t before = Records();
    Latch let_go, resume;
    std::thread caller;
    std::optional<HeldSpends> other;
    std::atomic<bool> back{false};
    std::atomic<bool> paused{false};
    if (at == "change") {
        {
            LOCK(m);
            other.emplace(*m_wallet);
            other->SetChangeToCome(1000);
        }
        caller = std::thread([&] {
            WAIT_LOCK(m, lock);
            let_go.Open();
            m_wallet->m_held_coins.AwaitEnd({other->Id()}, lock);
            back = true;
        });
    } else if (at == "commit") {
        caller = std::thread([&] {
            WAIT_LOCK(m, lock);
            WalletTxn txn(m_wallet->GetDatabase());
            EXPECT_TRUE(WalletBatch(m_wallet->GetDatabase()).WriteName(ForeignAddress(0x0d), "place"));
            AfterCommit(m_wallet->GetDatabase(), [&] {
                let_go.Open();
                resume.Wait();
            });
            EXPECT_TRUE(txn.CommitReleasing(lock));
            back = true;
        });
    } else {
        m_wallet->m_payment_stage_hook_for_test = [&](const std::string& stage) {
            if (stage != at || paused.exchange(true)) return;
            let_go.Open();
            resume.Wait();
        };
        caller = std::thread([&] {
            const WalletRpcOutcome paid = Rpc("sendtoaddress", "[\"" + ForeignAddress(0x0c) + "\", 0.3]");
            EXPECT_EQ(paid.code, 0) << paid.message;
        });
    }
    // Ends the call, whatever the test found: no thread outlives it.
    const auto end_call = [&] {
        resume.Open();
        other.reset();
        caller.join();
    };
    if (!let_go.Wait()) {
        ADD_FAILURE() << "the call never let the lock go";
        return end_call();
    }
    // The call's lock is let go: the test takes it, then the newcomer asks.
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (!m.try_lock()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the lock never came free";
            return end_call();
        }
        std::this_thread::yield();
    }
    bool past_its_turn = false;
    std::thread newcomer([&] {
        LOCK(m);
        past_its_turn = back || m_wallet->mapWallet.size() > before ||
                        m_wallet->m_held_coins.AnyHeldForCommitOf(funding);
    });
    EXPECT_TRUE(AwaitWaiting(m, 1));
    if (other) {
        other.reset(); // in a nested hold of the test's: the waiter wakes and asks
    } else {
        resume.Open();
    }
    EXPECT_TRUE(AwaitWaiting(m, 2));
    m.unlock();
    newcomer.join();
    end_call();
    EXPECT_TRUE(past_its_turn) << "the newcomer went before the call's turn back";
}

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Cases, WalletLockPlace,
                         ::testing::Values(PlaceCase{"PaymentBackFromSelection", "selection"},
                                           PlaceCase{"PaymentBackFromSigning", "signing"},
                                           PlaceCase{"BackFromACommitsSync", "commit"},
                                           PlaceCase{"BackFromAWaitForChange", "change"}),
                         [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

/** A reader of a kept view. */
struct ReaderCase {
    const char* name;
    const char* method;
    const char* params;
};

class WalletLockReader : public WalletLockPlaces, public ::testing::WithParamInterface<ReaderCase>
{
};

// The view the reader asks for is stale (a block waits handed to the test's
// hold), so it waits for a turn behind that hold; a thread ahead of turn (a chain notice) waits
// too. The test's release keeps the view again (its release hook) and hands
// the lock to the notice, which holds it: the reader answers meanwhile, from the
// view, with what a read under the lock gives once the notice is done.
TEST_P(WalletLockReader, AReaderWaitingItsTurnAnswersFromAViewKeptMeanwhile)
{
    const ReaderCase c = GetParam();
    FundWallet({100000000});
    WalletLock& m = m_wallet->m_wallet_lock;
    // Asked once, so that the release hook keeps this listing.
    RpcOk(c.method, c.params);
    Latch notice_holds, notice_done;
    std::string answer;
    Latch answered;
    std::thread reader, notice;
    {
        LOCK(m);
        // A block handed to this hold, which a caller may wait for: no view
        // kept before holds until the hold lets go of it.
        std::thread([&] { m.RunOrHand([] {}, WalletLock::Handing::WAITED_FOR); }).join();
        reader = std::thread([&] {
            answer = RpcOk(c.method, c.params).write();
            answered.Open();
        });
        EXPECT_TRUE(AwaitWaiting(m, 1));
        notice = std::thread([&] {
            const WalletLock::NoticeTurn ahead;
            LOCK(m);
            notice_holds.Open();
            notice_done.Wait();
        });
        EXPECT_TRUE(AwaitWaiting(m, 2));
    }
    EXPECT_TRUE(notice_holds.Wait());
    const bool in_time = answered.Wait();
    notice_done.Open();
    notice.join();
    reader.join();
    EXPECT_TRUE(in_time) << "the reader waited for a turn its view did not need";
    EXPECT_EQ(answer, RpcOk(c.method, c.params).write());
}

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Cases, WalletLockReader,
                         ::testing::Values(ReaderCase{"ListTransactions", "listtransactions", "[]"},
                                           ReaderCase{"GetBalances", "getbalances", "[]"}),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace test
