// Chain clients' notifications and RPC registrations through the chain interface.
#include <chain.h>
#include <interfaces/chain.h>
#include <interfaces/handler.h>
#include <primitives/block.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <txmempool.h>
#include <validationinterface.h>

#include <test/interfaces/chain_fixture.h>
#include <test/lib/latch.h>
#include <test/lib/mempool_entry.h>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace test {
namespace {

/** Writes down every notification with the thread it came on. */
class Journal final : public interfaces::Chain::Notifications
{
public:
    // The hash is cut to its first 8 hex digits and the sequence follows, so a transaction sent
    // with sequence 7 reads "added <8 digits> 7". Expected strings in the tests must be built the
    // same way.
    void transactionAddedToMempool(const CTransactionRef& tx, uint64_t sequence) override
    {
        Note("added " + tx->GetHash().ToString().substr(0, 8) + " " + std::to_string(sequence));
    }
    void transactionRemovedFromMempool(const CTransactionRef& tx, MemPoolRemovalReason reason,
                                       uint64_t sequence) override
    {
        // The reason is written as the enum's number, so expectations cast the enumerator too and
        // do not depend on its value.
        Note("removed " + tx->GetHash().ToString().substr(0, 8) + " " + std::to_string(static_cast<int>(reason)) +
             " " + std::to_string(sequence));
    }
    void blockConnected(const CBlock&, int height) override { Note("connected " + std::to_string(height)); }
    void blockDisconnected(const CBlock&, int height) override { Note("disconnected " + std::to_string(height)); }
    void updatedBlockTip() override { Note("tip"); }
    void chainStateFlushed(const CBlockLocator& locator) override
    {
        // Only the number of locator hashes is kept: a locator of two hashes gives "flushed 2".
        Note("flushed " + std::to_string(locator.vHave.size()));
    }

    // Returns a copy taken under the lock, since another thread may still be appending. The copy
    // is complete only once the validation queue has been drained.
    std::vector<std::string> Entries()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    std::set<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

private:
    // Every callback ends here, so the entry and its thread are recorded under one lock. Thread
    // ids go into a set: a size of 1 means that all entries came on the same thread.
    void Note(std::string entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(std::move(entry));
        m_threads.insert(std::this_thread::get_id());
    }
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
    std::set<std::thread::id> m_threads;
};

using ChainNotificationsTest = ChainInterfaceTest;

TEST_F(ChainNotificationsTest, EventsArriveInOrderOnTheSchedulerThread)
{
    // Must come before the journal is registered, because the list below is compared exactly and
    // leftover events could show up in it.
    SyncWithValidationInterfaceQueue(); // the genesis block's events
    auto journal = std::make_shared<Journal>();
    const auto handler = m_chain->handleNotifications(journal);
    Mine(2);
    // Spends a made-up outpoint and is never put in a pool. The signals are raised directly, which
    // lets the test pick the sequence numbers 7 and 8.
    const CTransactionRef tx = MakeTransactionRef(SpendingTx({COutPoint(uint256S("ee"), 0)}));
    CMainSignals& signals = GetMainSignals();
    signals.TransactionAddedToMempool(tx, 7);
    signals.TransactionRemovedFromMempool(tx, MemPoolRemovalReason::EXPIRY, 8);
    const auto block = std::make_shared<const CBlock>(BuildBlock({}));
    // Only the signal is raised; the chain keeps its two blocks. The journal ignores the block and
    // writes the height taken from the index entry, hence "disconnected 2".
    signals.BlockDisconnected(block, Tip());
    signals.ChainStateFlushed(CBlockLocator(std::vector<uint256>{uint256::ONE, uint256::ONE}));
    // Not forwarded: the two synchronous events.
    signals.BlockChecked(*block, BlockValidationState());
    signals.NewPoWValidBlock(Tip(), block);
    // Without this wait the comparison would race with the scheduler thread still delivering
    // events.
    SyncWithValidationInterfaceQueue();

    const std::string id = tx->GetHash().ToString().substr(0, 8);
    const std::vector<std::string> expected{
        "connected 1", "tip", "connected 2", "tip", "added " + id + " 7",
        "removed " + id + " " + std::to_string(static_cast<int>(MemPoolRemovalReason::EXPIRY)) + " 8",
        "disconnected 2", "flushed 2"};
    EXPECT_EQ(journal->Entries(), expected);
    const std::set<std::thread::id> threads = journal->Threads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(*threads.begin(), m_scheduler.m_thread.get_id());
}

TEST_F(ChainNotificationsTest, NothingArrivesAfterDisconnectNotEvenQueuedEvents)
{
    // Events of the fixture's own chain building are delivered first, so that
    // only the events queued below are in flight.
    SyncWithValidationInterfaceQueue();
    auto journal = std::make_shared<Journal>();
    auto handler = m_chain->handleNotifications(journal);
    Latch hold;
    // Blocks the queue, so the two events raised next stay undelivered behind it until the handler
    // has been disconnected.
    CallFunctionInValidationInterfaceQueue([&] { hold.Wait(); });
    GetMainSignals().UpdatedBlockTip(Tip(), nullptr, false);
    GetMainSignals().ChainStateFlushed(CBlockLocator());
    handler->disconnect();
    // Repeated on purpose: a second disconnect must have no further effect.
    handler->disconnect();
    hold.Open();
    SyncWithValidationInterfaceQueue();
    // The streamed message is evaluated only when the expectation fails, so front() is never
    // called on an empty vector.
    EXPECT_TRUE(journal->Entries().empty()) << journal->Entries().front();
    handler.reset();
    // The client's object is the journal's own again.
    EXPECT_EQ(journal.use_count(), 1);
}

TEST_F(ChainNotificationsTest, MempoolReplayCoversTheMempoolOnly)
{
    Journal empty_journal;
    // The replay runs on the calling thread, as the last check of this test confirms, so a journal
    // on the stack passed by reference is enough.
    m_chain->requestMempoolTransactions(empty_journal);
    EXPECT_TRUE(empty_journal.Entries().empty());

    std::set<std::string> expected;
    for (uint32_t n = 0; n < 3; ++n) {
        const CTransactionRef tx = MakeTransactionRef(SpendingTx({COutPoint(uint256S("ee"), n)}));
        LOCK2(cs_main, m_mempool->cs_pool);
        m_mempool->addUnchecked(MempoolEntryBuilder().FromTx(tx));
        // Replayed entries are expected with sequence 0. A set is used because the order of the
        // replay is not part of what is tested.
        expected.insert("added " + tx->GetHash().ToString().substr(0, 8) + " 0");
    }
    {
        // Goes into the stempool alone; if the replay covered that pool as well, there would be
        // four entries instead of three.
        const CTransactionRef stem = MakeTransactionRef(SpendingTx({COutPoint(uint256S("ef"), 0)}));
        LOCK(m_stempool->cs_pool);
        m_stempool->addUnchecked(MempoolEntryBuilder().FromTx(stem));
    }
    Journal journal;
    m_chain->requestMempoolTransactions(journal);
    const std::vector<std::string> entries = journal.Entries();
    // Checked apart from the set comparison, which would hide a transaction reported twice.
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), expected);
    EXPECT_EQ(journal.Threads(), std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(ChainNotificationsTest, WaitForNotificationsOnlyWhenTheTipMoved)
{
    Mine(1);
    const uint256 old_tip = At(0)->GetBlockHash();
    // With one block mined, the genesis hash is a stale tip. It and the null hash must both wait
    // for the queue, while the current tip must return at once.
    for (const uint256& arg : {Tip()->GetBlockHash(), old_tip, uint256()}) {
        Latch hold;
        bool drained = false;
        CallFunctionInValidationInterfaceQueue([&] {
            hold.Wait();
            drained = true;
        });
        // Runs on its own thread because the call may block until the latch opens, and it is this
        // thread that opens it.
        auto wait = std::async(std::launch::async, [&] { m_chain->waitForNotificationsIfTipChanged(arg); });
        if (arg == Tip()->GetBlockHash()) {
            // The current tip: no waiting, even with the queue held up.
            EXPECT_EQ(wait.wait_for(PATIENCE), std::future_status::ready);
            hold.Open();
        } else {
            hold.Open();
            wait.get();
            EXPECT_TRUE(drained) << "returned before the queue drained";
        }
        // The queued callback refers to this iteration's locals, so it must have finished before
        // they go out of scope. In the current-tip case nothing else has waited for it.
        SyncWithValidationInterfaceQueue();
    }
    // Nor does it wait for cs_main (a mempool acceptance may hold it a while)
    // to learn that the tip has not moved.
    const uint256 tip = Tip()->GetBlockHash();
    Latch held, release;
    std::thread holder([&] {
        LOCK(cs_main);
        held.Open();
        release.Wait();
    });
    // Ensures that the other thread really holds cs_main before the call under test starts.
    ASSERT_TRUE(held.Wait());
    auto wait = std::async(std::launch::async, [&] { m_chain->waitForNotificationsIfTipChanged(tip); });
    // An expectation rather than an assertion, so that a failure still reaches the release and the
    // join below; destroying a joinable std::thread terminates the program.
    EXPECT_EQ(wait.wait_for(PATIENCE), std::future_status::ready);
    release.Open();
    holder.join();
}

/** Ends warm-up once for this test binary, so that calls reach the table. */
void EndWarmupOnce()
{
    // Warm-up state belongs to the process and more than one test calls this, so repeated calls do
    // nothing.
    static std::once_flag once;
    std::call_once(once, [] { SetRPCWarmupFinished(); });
}

/** A command whose actor throws error (when not null) or answers reply. */
CRPCCommand Command(std::string name, std::function<bool(UniValue&)> actor)
{
    // The actor is captured by value, since the parameter is gone once this function returns. What
    // it throws passes through to the caller of the command.
    return CRPCCommand("test", std::move(name),
                       [actor](const JSONRPCRequest&, UniValue& result, bool) { return actor(result); }, {}, 0, RPCCost::Any());
}

int ErrorCode(const UniValue& error) { return find_value(error, "code").get_int(); }

TEST_F(ChainInterfaceTest, WalletNotFoundPassesTheCallOnExceptFromTheLastHandler)
{
    EndWarmupOnce();
    struct Case {
        const char* label;
        UniValue first_error;
        bool second_registered;
        bool passes_on; // else the first handler's error reaches the caller unchanged
    };
    UniValue string_code(UniValue::VOBJ);
    // Same digits as the numeric code but of string type, to show that the type matters when
    // deciding whether to pass the call on.
    string_code.pushKV("code", "-18");
    string_code.pushKV("message", "no wallet");
    const std::vector<Case> cases{
        {"numeric -18 before another handler", JSONRPCError(RPC_WALLET_NOT_FOUND, "no wallet"), true, true},
        {"-18 as a string", string_code, true, false},
        {"another error", JSONRPCError(RPC_INVALID_PARAMETER, "bad"), true, false},
        {"-18 from the last handler", JSONRPCError(RPC_WALLET_NOT_FOUND, "no wallet"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both commands are declared before their handles, so they are destroyed after them.
        const CRPCCommand first = Command("walletcmd", [&](UniValue&) -> bool { throw c.first_error; });
        const CRPCCommand second = Command("walletcmd", [](UniValue& result) {
            result = "second";
            return true;
        });
        // Registration order matters: this handler is asked first, and the second one answers only
        // if the error is passed on.
        auto first_handle = m_chain->handleRpc(first);
        std::unique_ptr<interfaces::Handler> second_handle;
        if (c.second_registered) second_handle = m_chain->handleRpc(second);
        JSONRPCRequest request;
        request.method = "walletcmd";
        request.params = UniValue(UniValue::VARR);
        try {
            const UniValue result = tableRPC.execute(request);
            EXPECT_TRUE(c.passes_on);
            EXPECT_EQ(result.get_str(), "second");
        } catch (const UniValue& error) {
            EXPECT_FALSE(c.passes_on);
            // Comparing the serialized errors covers code, code type and message together, so
            // "-18" turned into -18 would be noticed.
            EXPECT_EQ(error.write(), c.first_error.write());
        }
    }
}

TEST_F(ChainInterfaceTest, DisconnectedCommandsLeaveTheTable)
{
    EndWarmupOnce();
    const CRPCCommand command = Command("handlecmd", [](UniValue& result) {
        result = 1;
        return true;
    });
    auto handle = m_chain->handleRpc(command);
    JSONRPCRequest request;
    request.method = "handlecmd";
    request.params = UniValue(UniValue::VARR);
    // Shows that the command was reachable, so the later error can be put down to the disconnect.
    EXPECT_EQ(tableRPC.execute(request).get_int(), 1);
    handle->disconnect();
    handle->disconnect();
    try {
        tableRPC.execute(request);
        ADD_FAILURE() << "still registered";
    } catch (const UniValue& error) {
        EXPECT_EQ(ErrorCode(error), RPC_METHOD_NOT_FOUND);
    }
    // Destroying a handler that is already disconnected must work too.
    handle.reset();
}

} // namespace
} // namespace test
