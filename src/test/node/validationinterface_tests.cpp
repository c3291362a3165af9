/*
 * Exercises the global validation dispatcher: which events go through its queue, which arrive at
 * once, how listeners come and go, and what is logged. Listeners write what they hear into a
 * mutex-guarded journal, which the test thread reads back. The fixture gives the scheduler a
 * service thread and binds it; a test then holds the queue with a latch or raises tip events,
 * syncs, and compares the journal. A sync has to come before reading queued results and before
 * listeners on the test's stack go away. The lifecycle tests at the end do without the fixture and
 * drive binding, flushing and unbinding themselves.
 */
#include <validationinterface.h>

#include <chain.h>
#include <consensus/validation.h>
#include <logging.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <scheduler.h>

#include <test/lib/block_tree.h>
#include <test/lib/latch.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

using test::PATIENCE;

/** What listeners heard, in order, from any thread. */
class Journal
{
public:
    // Equality covers the thread as well as the text, so comparing entries also checks where a
    // handler ran. The stream operator lets gtest print readable entries when a comparison fails.
    struct Entry {
        std::string text;
        std::thread::id thread;
        bool operator==(const Entry&) const = default;
        friend std::ostream& operator<<(std::ostream& os, const Entry& e) { return os << '"' << e.text << "\" on " << e.thread; }
    };

    // Stamps the entry with the calling thread, so it must be called directly from the handler
    // whose thread is of interest.
    void Add(std::string text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back({std::move(text), std::this_thread::get_id()});
    }
    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // adding.
    std::vector<Entry> Entries()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    std::vector<std::string> Texts()
    {
        std::vector<std::string> texts;
        // The lock is taken inside Entries(); std::mutex is not recursive, so holding it here as
        // well would deadlock.
        for (const Entry& e : Entries()) texts.push_back(e.text);
        return texts;
    }

private:
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

/** Writes every event it hears, with its arguments, into a journal. */
class Recorder final : public CValidationInterface
{
public:
    Recorder(Journal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}

    void UpdatedBlockTip(const CBlockIndex* new_tip, const CBlockIndex* fork, bool initial_download) override
    {
        // Heights stand for the blocks: a tip at height 4 with its fork at 3 during initial
        // download gives "UpdatedBlockTip 4 3 ibd". A null fork is written as "none", while
        // new_tip must not be null.
        Write("UpdatedBlockTip " + std::to_string(new_tip->nHeight) + " " + (fork ? std::to_string(fork->nHeight) : "none") + (initial_download ? " ibd" : ""));
    }
    void TransactionAddedToMempool(const CTransactionRef& tx, uint64_t sequence) override
    {
        Write("TransactionAddedToMempool " + std::to_string(tx->nLockTime) + " " + std::to_string(sequence));
    }
    void TransactionRemovedFromMempool(const CTransactionRef& tx, MemPoolRemovalReason reason, uint64_t sequence) override
    {
        // The removal reason is written as its enum number, so CONFLICT shows up as 4 in the
        // expected texts.
        Write("TransactionRemovedFromMempool " + std::to_string(tx->nLockTime) + " " + std::to_string(static_cast<int>(reason)) + " " + std::to_string(sequence));
    }
    void BlockConnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index) override
    {
        Write("BlockConnected " + std::to_string(block->nNonce) + " " + std::to_string(index->nHeight));
    }
    void BlockDisconnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index) override
    {
        Write("BlockDisconnected " + std::to_string(block->nNonce) + " " + std::to_string(index->nHeight));
    }
    void ChainStateFlushed(const CBlockLocator& locator) override
    {
        Write("ChainStateFlushed " + std::to_string(locator.vHave.size()));
    }
    void BlockChecked(const CBlock& block, const BlockValidationState& state) override
    {
        Write("BlockChecked " + std::to_string(block.nNonce) + " " + state.ToString());
    }
    void NewPoWValidBlock(const CBlockIndex* index, const std::shared_ptr<const CBlock>& block) override
    {
        // Height comes before nonce here, following the argument order; the BlockConnected and
        // BlockDisconnected texts have the nonce first.
        Write("NewPoWValidBlock " + std::to_string(index->nHeight) + " " + std::to_string(block->nNonce));
    }

private:
    void Write(const std::string& event) { m_journal.Add(m_name + ": " + event); }
    // Held by reference, so the journal has to be declared before its listeners and outlive them.
    Journal& m_journal;
    const std::string m_name;
};

/** Runs an action of its own on each UpdatedBlockTip, after writing its name. */
class Actor final : public CValidationInterface
{
public:
    Actor(Journal& journal, std::string name, std::function<void()> action = {})
        : m_journal(journal), m_name(std::move(name)), m_action(std::move(action)) {}
    void UpdatedBlockTip(const CBlockIndex*, const CBlockIndex*, bool) override
    {
        // The name is written before the action runs, so this listener's entry precedes whatever
        // the action causes. The action runs inside the handler, while the event is still being
        // delivered.
        m_journal.Add(m_name);
        // Calling an empty std::function would throw, and the default action is empty.
        if (m_action) m_action();
    }

private:
    Journal& m_journal;
    const std::string m_name;
    std::function<void()> m_action;
};

using test::Latch;

// The nonce serves as a label: it is the only field set, and listeners write it out to show which
// block reached them.
std::shared_ptr<const CBlock> MakeBlock(uint32_t nonce)
{
    auto block = std::make_shared<CBlock>();
    block->nNonce = nonce;
    return block;
}

// The lock time is the label here. Two calls with the same value build separate objects with equal
// content, so a matching text shows equal content, not the same object.
CTransactionRef MakeTx(uint32_t lock_time)
{
    CMutableTransaction tx;
    tx.nLockTime = lock_time;
    return MakeTransactionRef(std::move(tx));
}

/** The dispatcher bound to a scheduler that has its service thread. */
class ValidationSignalsTest : public ::testing::Test
{
protected:
    CScheduler m_scheduler;
    test::BlockTree m_tree;
    // Must stay below m_tree, since members are initialised in declaration order. Five blocks from
    // a null parent have heights 0 to 4, so the tip is at 4 and its pprev at 3.
    CBlockIndex* m_tip{m_tree.Extend(nullptr, 5)};

    void SetUp() override
    {
        m_scheduler.m_thread = std::thread([this] { m_scheduler.serviceQueue(); });
        GetMainSignals().RegisterBackgroundSignalScheduler(m_scheduler);
    }
    void TearDown() override
    {
        // Drains the queue while the service thread can still run it; once the scheduler has
        // stopped, a sync would wait for a callback that nothing executes. The locals of the test
        // body are already destroyed by now, so a test must have its own events delivered before
        // it returns.
        SyncWithValidationInterfaceQueue();
        UnregisterAllValidationInterfaces();
        m_scheduler.stop();
        GetMainSignals().UnregisterBackgroundSignalScheduler();
    }

    /** Holds the queue, from the moment this returns, until the returned latch opens. */
    std::shared_ptr<Latch> BlockQueue()
    {
        auto entered = std::make_shared<Latch>();
        auto release = std::make_shared<Latch>();
        // The latches are captured by value as shared pointers, so they stay alive for the
        // callback even if the caller drops its copy first.
        CallFunctionInValidationInterfaceQueue([entered, release] {
            entered->Open();
            release->Wait();
        });
        // Waiting for the callback to start is what makes the hold certain: it is then running, no
        // longer pending, and whatever is queued next stays behind it.
        EXPECT_TRUE(entered->Wait());
        return release;
    }

    std::thread::id SchedulerThread()
    {
        std::thread::id id;
        // Writing to a local by reference works because the sync below returns only after this
        // callback has run.
        CallFunctionInValidationInterfaceQueue([&id] { id = std::this_thread::get_id(); });
        SyncWithValidationInterfaceQueue();
        return id;
    }

    // Only queues the event; a test has to sync before it looks at the journal.
    void RaiseTip() { GetMainSignals().UpdatedBlockTip(m_tip, m_tip->pprev, false); }
};

} // namespace

TEST_F(ValidationSignalsTest, QueuedEventsArriveInOrderOnTheSchedulerThreadWhileCheckedBlocksArriveAtOnce)
{
    Journal journal;
    Recorder first(journal, "A");
    Recorder second(journal, "B");
    RegisterValidationInterface(&first);
    RegisterValidationInterface(&second);
    const std::thread::id scheduler_thread = SchedulerThread();

    // Taken after SchedulerThread(), which syncs and would be stuck behind a held queue.
    const auto latch = BlockQueue();
    CMainSignals& signals = GetMainSignals();
    signals.UpdatedBlockTip(m_tip, m_tip->pprev, true);
    signals.TransactionAddedToMempool(MakeTx(7), 41);
    signals.TransactionRemovedFromMempool(MakeTx(7), MemPoolRemovalReason::CONFLICT, 42);
    signals.BlockConnected(MakeBlock(11), m_tip);
    signals.BlockDisconnected(MakeBlock(11), m_tip);
    signals.ChainStateFlushed(CBlockLocator({uint256{}, uint256{}}));
    BlockValidationState invalid;
    invalid.Invalid(BlockValidationResult::BLOCK_MUTATED, "bad-txnmrklroot");
    signals.BlockChecked(*MakeBlock(12), invalid);
    signals.NewPoWValidBlock(m_tip, MakeBlock(12));

    // The queue is held: only the synchronous events have arrived, on this thread.
    const std::thread::id here = std::this_thread::get_id();
    EXPECT_EQ(journal.Entries(), (std::vector<Journal::Entry>{
                                     {"A: BlockChecked 12 bad-txnmrklroot", here},
                                     {"B: BlockChecked 12 bad-txnmrklroot", here},
                                     {"A: NewPoWValidBlock 4 12", here},
                                     {"B: NewPoWValidBlock 4 12", here},
                                 }));
    // One callback is pending per queued event, not per listener: six events for two listeners
    // count as 6, not 12. The callback holding the queue has already started and is not counted.
    EXPECT_EQ(signals.CallbacksPending(), 6u);

    latch->Open();
    SyncWithValidationInterfaceQueue();
    const std::vector<Journal::Entry> entries = journal.Entries();
    const std::vector<std::string> queued{
        "UpdatedBlockTip 4 3 ibd",
        "TransactionAddedToMempool 7 41",
        "TransactionRemovedFromMempool 7 4 42",
        "BlockConnected 11 4",
        "BlockDisconnected 11 4",
        "ChainStateFlushed 2",
    };
    // Four synchronous entries plus two listeners times six events makes 16. This has to be fatal,
    // because the loop below indexes entries by that count.
    ASSERT_EQ(entries.size(), 4 + 2 * queued.size());
    for (size_t i = 0; i < queued.size(); ++i) {
        // Each event reaches A and then B before the next event starts: i = 0 checks entries 4 and
        // 5, i = 5 checks entries 14 and 15.
        EXPECT_EQ(entries[4 + 2 * i], (Journal::Entry{"A: " + queued[i], scheduler_thread}));
        EXPECT_EQ(entries[5 + 2 * i], (Journal::Entry{"B: " + queued[i], scheduler_thread}));
    }
}

TEST_F(ValidationSignalsTest, SyncWaitsForEverythingQueuedBefore)
{
    const auto latch = BlockQueue();
    bool earlier_ran = false;
    CallFunctionInValidationInterfaceQueue([&] { earlier_ran = true; });
    // The launch policy matters: a deferred task would not start until waited on without a
    // timeout, and wait_for would report deferred instead of timeout.
    auto synced = std::async(std::launch::async, [] { SyncWithValidationInterfaceQueue(); });
    // A failure here does not end the test, so the latch is still opened. That matters because the
    // future's destructor blocks until the sync has returned.
    EXPECT_EQ(synced.wait_for(100ms), std::future_status::timeout);
    latch->Open();
    ASSERT_EQ(synced.wait_for(PATIENCE), std::future_status::ready);
    EXPECT_TRUE(earlier_ran);
    EXPECT_EQ(GetMainSignals().CallbacksPending(), 0u);
}

TEST_F(ValidationSignalsTest, HandlersMayChangeTheListenersDuringDelivery)
{
    Journal journal;
    {
        SCOPED_TRACE("a listener that unregisters itself");
        Actor b(journal, "b");
        // The lambda refers to the object being constructed, which works because it runs only on a
        // later delivery. Both events are queued from outside: the first reaches a and b, the
        // second only b.
        Actor a(journal, "a", [&] { UnregisterValidationInterface(&a); });
        RegisterValidationInterface(&a);
        RegisterValidationInterface(&b);
        RaiseTip();
        RaiseTip();
        SyncWithValidationInterfaceQueue();
        EXPECT_EQ(journal.Texts(), (std::vector<std::string>{"a", "b", "b"}));
        // The listeners live in this block, so the dispatcher has to forget them before the
        // closing brace.
        UnregisterAllValidationInterfaces();
    }
    Journal journal2;
    {
        SCOPED_TRACE("a listener that unregisters the next one");
        Actor b(journal2, "b"), c(journal2, "c");
        // Removal takes effect within the same delivery: b is next in line when a removes it, yet
        // it hears nothing, and c is still reached. On the second event b is already gone and the
        // repeated call changes nothing.
        Actor a(journal2, "a", [&] { UnregisterValidationInterface(&b); });
        RegisterValidationInterface(&a);
        RegisterValidationInterface(&b);
        RegisterValidationInterface(&c);
        RaiseTip();
        RaiseTip();
        SyncWithValidationInterfaceQueue();
        EXPECT_EQ(journal2.Texts(), (std::vector<std::string>{"a", "c", "a", "c"}));
        UnregisterAllValidationInterfaces();
    }
    Journal journal3;
    {
        SCOPED_TRACE("a listener that registers another");
        Actor d(journal3, "d");
        bool registered = false;
        Actor a(journal3, "a", [&] {
            // std::exchange returns the old value, so d is registered on the first event only.
            if (!std::exchange(registered, true)) RegisterValidationInterface(&d);
        });
        RegisterValidationInterface(&a);
        RaiseTip();
        RaiseTip();
        SyncWithValidationInterfaceQueue();
        // d joins the end of the list before the delivery has passed it.
        EXPECT_EQ(journal3.Texts(), (std::vector<std::string>{"a", "d", "a", "d"}));
        UnregisterAllValidationInterfaces();
    }
}

TEST_F(ValidationSignalsTest, RegistrationAndUnregistrationRules)
{
    Journal journal;
    Actor a(journal, "a"), b(journal, "b"), stranger(journal, "stranger");
    RegisterValidationInterface(&a);
    RegisterValidationInterface(&b);
    RegisterValidationInterface(&a); // keeps its first place, heard once
    // Removing a listener that was never registered leaves the others in place.
    UnregisterValidationInterface(&stranger);
    RaiseTip();
    SyncWithValidationInterfaceQueue();
    EXPECT_EQ(journal.Texts(), (std::vector<std::string>{"a", "b"}));

    UnregisterValidationInterface(&a); // one unregistration removes it
    RaiseTip();
    SyncWithValidationInterfaceQueue();
    // The journal is never cleared, so each check includes the earlier entries: a and b from the
    // first event, then b alone from the second.
    EXPECT_EQ(journal.Texts(), (std::vector<std::string>{"a", "b", "b"}));

    RegisterValidationInterface(&a);
    // Both a and b are registered at this point, and the count staying at 3 shows that both were
    // removed.
    UnregisterAllValidationInterfaces();
    RaiseTip();
    SyncWithValidationInterfaceQueue();
    EXPECT_EQ(journal.Texts().size(), 3u);

    RegisterValidationInterface(&b); // registration works again after clearing
    RaiseTip();
    SyncWithValidationInterfaceQueue();
    EXPECT_EQ(journal.Texts().back(), "b");
    EXPECT_EQ(journal.Texts().size(), 4u);
}

namespace {

/** A listener that tells when it is destroyed and, once armed, holds its handler
 *  until released. */
class Probe final : public CValidationInterface
{
public:
    Probe(Journal& journal, bool& destroyed) : m_journal(journal), m_destroyed(destroyed) {}
    // Writes through a reference, so the flag has to outlive the probe, whoever ends up destroying
    // it.
    ~Probe() { m_destroyed = true; }
    void UpdatedBlockTip(const CBlockIndex*, const CBlockIndex*, bool) override
    {
        m_journal.Add("probe");
        // Read on the delivering thread without a lock; a test sets it only while no delivery is
        // running, before it queues the next event.
        if (m_hold) {
            m_entered.Open();
            m_release.Wait();
        }
    }
    bool m_hold{false};
    Latch m_entered;
    Latch m_release;

private:
    Journal& m_journal;
    bool& m_destroyed;
};

} // namespace

TEST_F(ValidationSignalsTest, SharedListenerLivesUntilUnregisteredAndItsLastCallReturns)
{
    Journal journal;
    bool destroyed = false;
    auto owned = std::make_shared<Probe>(journal, destroyed);
    // Kept for reaching the latches and for unregistering after ownership has moved away; it does
    // not keep the probe alive.
    Probe* probe = owned.get();
    RegisterSharedValidationInterface(std::move(owned)); // the dispatcher is the only owner now
    RaiseTip();
    SyncWithValidationInterfaceQueue();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(journal.Texts().size(), 1u);

    probe->m_hold = true;
    RaiseTip();
    // Unregistering before the handler has started would test a different case, so the test first
    // waits until the call is known to be running.
    ASSERT_TRUE(probe->m_entered.Wait());
    // Takes the probe off the list, but the delivery in progress keeps it alive, which is why its
    // latch can still be opened below.
    UnregisterValidationInterface(probe);
    EXPECT_FALSE(destroyed); // its call is still running
    RaiseTip();              // queued behind the running call: must not reach it
    probe->m_release.Open();
    SyncWithValidationInterfaceQueue();
    EXPECT_TRUE(destroyed);
    // One entry from the first event and one from the held call; the third event found no
    // listener.
    EXPECT_EQ(journal.Texts().size(), 2u);
}

TEST_F(ValidationSignalsTest, EventsAreLoggedWhenQueuedAndWhenDelivered)
{
    test::LogInstanceCapture capture;
    // No listener is registered in this test, so the lines come from the dispatcher itself and do
    // not depend on anyone hearing the event.
    LogInstance().EnableCategory(BCLog::VALIDATION);
    const std::string tip = m_tip->GetBlockHash().ToString();
    const std::string fork = m_tip->pprev->GetBlockHash().ToString();
    const auto block = MakeBlock(3);
    const std::string block_hash = block->GetHash().ToString();
    const CTransactionRef tx = MakeTx(9);
    const std::string ids = "txid=" + tx->GetHash().ToString() + " wtxid=" + tx->GetWitnessHash().ToString();
    uint256 first;
    // One non-zero byte sets this hash apart from the all-zero one after it in the locator, so the
    // log shows that the first entry is the one reported.
    first.data()[0] = 1;

    // With the queue held, all the "Enqueuing" lines come before any delivery line; otherwise the
    // two threads could interleave them differently on each run.
    const auto latch = BlockQueue();
    CMainSignals& signals = GetMainSignals();
    signals.UpdatedBlockTip(m_tip, nullptr, true);
    signals.UpdatedBlockTip(m_tip, m_tip->pprev, false);
    signals.TransactionAddedToMempool(tx, 1);
    signals.TransactionRemovedFromMempool(tx, MemPoolRemovalReason::EXPIRY, 2);
    signals.BlockConnected(block, m_tip);
    signals.BlockDisconnected(block, m_tip);
    signals.ChainStateFlushed(CBlockLocator{});
    signals.ChainStateFlushed(CBlockLocator({first, uint256{}}));
    signals.BlockChecked(*block, BlockValidationState{});
    BlockValidationState invalid;
    invalid.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-cb-amount", "coinbase pays too much");
    signals.BlockChecked(*block, invalid);
    signals.NewPoWValidBlock(m_tip, block);
    latch->Open();
    SyncWithValidationInterfaceQueue();
    // The logger is global, so the category is switched off again, and only after the sync, since
    // the delivery lines need it enabled.
    LogInstance().DisableCategory(BCLog::VALIDATION);

    const std::vector<std::string> queued{
        "UpdatedBlockTip: new block hash=" + tip + " fork block hash=null (in IBD=true)\n",
        "UpdatedBlockTip: new block hash=" + tip + " fork block hash=" + fork + " (in IBD=false)\n",
        "TransactionAddedToMempool: " + ids + "\n",
        "TransactionRemovedFromMempool: " + ids + "\n",
        "BlockConnected: block hash=" + block_hash + " block height=4\n",
        "BlockDisconnected: block hash=" + block_hash + " block height=4\n",
        "ChainStateFlushed: block hash=null\n",
        "ChainStateFlushed: block hash=" + first.ToString() + "\n",
    };
    std::string expected;
    // Each queued event is logged twice, first with this prefix and later bare on delivery. With
    // the three synchronous lines in between, that makes 8 + 3 + 8 = 19 lines.
    for (const std::string& line : queued) expected += "Enqueuing " + line;
    expected += "BlockChecked: block hash=" + block_hash + " state=Valid\n";
    expected += "BlockChecked: block hash=" + block_hash + " state=bad-cb-amount, coinbase pays too much\n";
    expected += "NewPoWValidBlock: block hash=" + block_hash + "\n";
    for (const std::string& line : queued) expected += line;
    // Lines logged before the capture began (by earlier tests) come first.
    const std::string written = capture.Written();
    const size_t start = written.find("Enqueuing ");
    // Must be fatal: substr() with npos as its start would throw.
    ASSERT_NE(start, std::string::npos) << written;
    EXPECT_EQ(written.substr(start), expected);
}

// Without a bound scheduler nothing is delivered; binding and unbinding decide
// what happens to what is queued.
TEST(ValidationSignalsLifecycleTest, QueueWithoutAServiceThreadAndUnbinding)
{
    CMainSignals& signals = GetMainSignals();
    Journal journal;
    Actor idle(journal, "idle");
    // From here to the sync no scheduler is bound: the count is zero, and unregistering, flushing
    // and syncing all return without effect.
    EXPECT_EQ(signals.CallbacksPending(), 0u);
    UnregisterValidationInterface(&idle);
    UnregisterAllValidationInterfaces();
    signals.FlushBackgroundCallbacks();
    SyncWithValidationInterfaceQueue();

    CScheduler scheduler; // no service thread: only a flush runs the queue
    signals.RegisterBackgroundSignalScheduler(scheduler);
    std::vector<int> ran;
    CallFunctionInValidationInterfaceQueue([&] { ran.push_back(1); });
    CallFunctionInValidationInterfaceQueue([&] { ran.push_back(2); });
    EXPECT_EQ(signals.CallbacksPending(), 2u);
    // Runs the pending callbacks in order on this thread. A sync would not do here, because it
    // waits for a service thread that this scheduler lacks.
    signals.FlushBackgroundCallbacks();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));

    bool destroyed = false;
    RegisterSharedValidationInterface(std::make_shared<Probe>(journal, destroyed));
    auto token = std::make_shared<int>(0);
    CallFunctionInValidationInterfaceQueue([token, &ran] { ran.push_back(3); });
    // One reference is held here and one by the queued lambda, so the count tells whether the
    // callback still exists without running it.
    EXPECT_EQ(token.use_count(), 2);

    signals.UnregisterBackgroundSignalScheduler();
    EXPECT_EQ(token.use_count(), 1); // dropped without running
    // Still the 1 and 2 from the flush; had the dropped callback run, there would be a third
    // element.
    EXPECT_EQ(ran.size(), 2u);
    EXPECT_TRUE(destroyed); // let go with the binding
    EXPECT_EQ(signals.CallbacksPending(), 0u);
    UnregisterValidationInterface(&idle);
}

TEST(ValidationSignalsLifecycleTest, BindingTwiceIsRefused)
{
    // In this style the child process runs the test binary again from the start instead of
    // continuing from a fork, which suits a program that has had other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CScheduler scheduler;
    // The statement runs in the child, so the first binding never takes hold in this process. The
    // pattern must match the child's error output, here the text of the failed assertion.
    EXPECT_DEATH(
        {
            GetMainSignals().RegisterBackgroundSignalScheduler(scheduler);
            GetMainSignals().RegisterBackgroundSignalScheduler(scheduler);
        },
        "!m_internals");
}
