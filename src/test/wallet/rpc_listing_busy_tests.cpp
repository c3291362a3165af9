// listtransactions asked while another thread holds the wallet lock (a payment
// picking coins, reserving change or recording) answers at once with the listing
// as the wallet stood when that hold began, the mempool asked again whether its
// unconfirmed transactions may be replaced; it never answers from a listing that
// a change let go of since, or a block the wallet took in since, has outdated.

#include <test/wallet/rpc_send_setup.h>

#include <test/lib/latch.h>
#include <rpc/util.h>
#include <wallet/rpcwallet/listing_snapshot.h>
#include <wallet/wallet/published_balances.h>
#include <txmempool.h>
#include <util/strprintf.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace test {
namespace {

using namespace wallet;

class WalletListingBusy : public WalletSendTest
{
protected:
    void SetUp() override
    {
        WalletSendTest::SetUp();
        m_wallet->SetBroadcastTransactions(true);
        FundWallet({100000000, 200000000});
        // An unconfirmed payment: an entry whose replaceability the mempool tells.
        m_unconfirmed = RpcOk("sendtoaddress", "[\"" + ForeignAddress(0x0c) + "\", 0.5]").get_str();
        // The wallet has heard from the mempool: nothing else takes its lock.
        SyncWithValidationInterfaceQueue();
    }

    /** Runs listtransactions with params while another thread holds the wallet
     *  lock, having first run inside it; answered_while_held: whether it answered
     *  before the hold ended. With expect_answer the hold lasts until the answer
     *  (or the patience runs out, as on a loaded machine it never would), else
     *  300 ms, which a waiting call cannot answer within. The answer, once given. */
    std::string ListWhileHeld(const std::string& params, const std::function<void()>& inside, bool expect_answer,
                              bool& answered_while_held)
    {
        return CallWhileHeld("listtransactions", params, inside, expect_answer, answered_while_held);
    }

    /** As ListWhileHeld, for any method. */
    std::string CallWhileHeld(const std::string& method, const std::string& params, const std::function<void()>& inside,
                              bool expect_answer, bool& answered_while_held)
    {
        Latch held, release, answered;
        std::atomic<bool> done{false};
        std::thread holder([&] {
            LOCK(m_wallet->m_wallet_lock);
            inside();
            held.Open();
            release.Wait();
        });
        EXPECT_TRUE(held.Wait());
        std::string answer;
        std::thread reader([&] {
            answer = RpcOk(method, params).write();
            done = true;
            answered.Open();
        });
        if (expect_answer) {
            answered_while_held = answered.Wait();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds{300});
            answered_while_held = done;
        }
        release.Open();
        reader.join();
        holder.join();
        return answer;
    }

    /** A payment of amount to a new address of the wallet from one of the
     *  fixture's coins, the rest back to the fixture's key, signed. */
    CMutableTransaction Incoming(CAmount amount)
    {
        const Spendable coin = m_coinbases.front();
        m_coinbases.erase(m_coinbases.begin());
        CMutableTransaction mtx =
            MakeSpend({coin}, {CTxOut(amount, GetScriptForDestination(NewDest(OutputType::BECH32))),
                               CTxOut(coin.txout.nValue - amount - 100000, m_keys.ScriptFor(SpendKind::P2WPKH))});
        m_keys.Sign(mtx, {coin});
        return mtx;
    }

    std::string m_unconfirmed;
};

// Asked while another thread holds the wallet lock and changes what it lists,
// the listing is the one from before that hold; once the hold ends it shows the
// change.
TEST_F(WalletListingBusy, AListingAskedWhileAnotherHoldsTheWalletIsTheOneFromBeforeThatHold)
{
    int row = 0;
    for (const std::string params : {"[]", "[\"*\", 2]", "[\"*\", 2, 1]", "[\"*\", 10, 0, true]"}) {
        SCOPED_TRACE(params);
        const std::string before = RpcOk("listtransactions", params).write();
        bool answered_while_held = false;
        const std::string label = "while held " + std::to_string(++row);
        const std::string answer = ListWhileHeld(params, [&] {
            // A label on the listed destinations, visible only once let go.
            std::set<CTxDestination> dests;
            for (const auto& [dest, book] : m_wallet->m_address_book) dests.insert(dest);
            for (const CTxDestination& dest : dests) m_wallet->SetAddressBook(dest, label, "receive");
        }, /*expect_answer=*/true, answered_while_held);
        EXPECT_TRUE(answered_while_held) << "the listing waited for the hold";
        EXPECT_EQ(answer, before);
        EXPECT_NE(RpcOk("listtransactions", params).write().find(label), std::string::npos);
    }
}

// A listing outdated by a change let go of since, by a block the wallet took in,
// or asked with other arguments, is not answered from: the call either finds the
// listing made again as the change was let go, or waits for the hold, and shows
// the wallet as it is; a listing of other arguments always waits.
TEST_F(WalletListingBusy, AnOutdatedListingIsNeverTheAnswer)
{
    struct Case {
        std::string name;
        std::string params;
        std::function<void()> change;
        bool changes_listing{true};
    };
    const std::vector<Case> cases{
        {"a payment received", "[]", [&] { FundWallet({30000000}); }},
        {"a label set", "[]",
         [&] {
             const auto book = WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->m_address_book);
             for (const auto& [dest, entry] : book) {
                 RpcOk("setlabel", "[\"" + EncodeDestination(dest) + "\", \"relabelled\"]");
             }
         }},
        {"a block without the wallet's transactions", "[]",
         [&] {
             ConnectOrFail(BuildBlock(std::vector<CMutableTransaction>{}));
             SyncWithValidationInterfaceQueue();
         }},
        {"a payment sent", "[\"*\", 3]", [&] { RpcOk("sendtoaddress", "[\"" + ForeignAddress(0x0d) + "\", 0.1]"); }},
        {"other arguments", "[\"*\", 4]", [&] { RpcOk("listtransactions", "[\"*\", 5]"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = RpcOk("listtransactions", c.params).write();
        c.change();
        bool answered_while_held = false;
        const std::string answer = ListWhileHeld(c.params, [] {}, /*expect_answer=*/false, answered_while_held);
        if (!c.changes_listing) {
            EXPECT_FALSE(answered_while_held) << "answered while held";
        }
        if (c.changes_listing) {
            EXPECT_NE(answer, before);
        }
        EXPECT_EQ(answer, RpcOk("listtransactions", c.params).write());
    }
}

/** The "zlp125-replaceable" texts of a listing's entries of txid. */
std::vector<std::string> ReplaceableOf(const std::string& listing, const std::string& txid)
{
    UniValue entries;
    EXPECT_TRUE(entries.read(listing));
    std::vector<std::string> found;
    for (const UniValue& entry : entries.getValues()) {
        if (entry["txid"].get_str() == txid) found.push_back(entry["zlp125-replaceable"].get_str());
    }
    return found;
}

// The mempool is asked again: a transaction that left it while the wallet was
// held, before the wallet heard of it (its notice still in the node's queue; a
// notice handed to the holder is one a caller may have waited for, which the
// kept listing does not answer before), is shown as the mempool now tells.
TEST_F(WalletListingBusy, ReplaceabilityIsTheMempoolsAtTheTimeOfAsking)
{
    const std::string before = RpcOk("listtransactions", "[]").write();
    ASSERT_EQ(ReplaceableOf(before, m_unconfirmed), std::vector<std::string>{"no"}) << before;
    const CTransactionRef tx = m_mempool->get(uint256S(m_unconfirmed));
    ASSERT_TRUE(tx);
    Latch queue_stalled, queue_free;
    CallFunctionInValidationInterfaceQueue([&] {
        queue_stalled.Open();
        queue_free.Wait();
    });
    ASSERT_TRUE(queue_stalled.Wait());
    bool answered_while_held = false;
    const std::string answer = ListWhileHeld("[]", [&] {
        LOCK(m_mempool->cs_pool);
        m_mempool->removeRecursive(*tx, MemPoolRemovalReason::EXPIRY);
    }, /*expect_answer=*/true, answered_while_held);
    queue_free.Open();
    EXPECT_TRUE(answered_while_held);
    EXPECT_EQ(ReplaceableOf(answer, m_unconfirmed), std::vector<std::string>{"unknown"}) << answer;
    // Everything else as before.
    EXPECT_EQ(answer.size(), before.size() + std::string("unknown").size() - std::string("no").size());
    SyncWithValidationInterfaceQueue();
}

/** getbalances as the wallet's own sums tell, under its lock. */
std::string LockedBalances(const CWallet& wallet)
{
    LOCK(wallet.m_wallet_lock);
    const BalanceSummary bal = wallet.GetBalance();
    return strprintf("%d %d %d", bal.m_mine_trusted, bal.m_mine_untrusted_pending, bal.m_mine_immature);
}

std::string BalancesOf(const UniValue& answer)
{
    const UniValue& mine = answer["mine"];
    return strprintf("%d %d %d", AmountFromValue(mine["trusted"]), AmountFromValue(mine["untrusted_pending"]),
                     AmountFromValue(mine["immature"]));
}

// While a client asks for balances, getbalances asked as another thread holds
// the wallet lock answers at once with the balances from before that hold, and
// once the hold ends with what it changed.
TEST_F(WalletListingBusy, BalancesAskedWhileAnotherHoldsTheWalletAreTheOnesFromBeforeThatHold)
{
    // A payment to the wallet it hears of from the mempool inside the hold.
    const CTransactionRef incoming = MakeTransactionRef(Incoming(50000000));

    const std::string before = BalancesOf(RpcOk("getbalances", "[]"));
    EXPECT_EQ(before, LockedBalances(*m_wallet));
    bool answered_while_held = false;
    const std::string answer = CallWhileHeld(
        "getbalances", "[]", [&] { m_wallet->transactionAddedToMempool(incoming, 0); }, /*expect_answer=*/true,
        answered_while_held);
    EXPECT_TRUE(answered_while_held) << "getbalances waited for the hold";
    UniValue held;
    ASSERT_TRUE(held.read(answer));
    EXPECT_EQ(BalancesOf(held), before);
    const std::string after = BalancesOf(RpcOk("getbalances", "[]"));
    EXPECT_NE(after, before);
    EXPECT_EQ(after, LockedBalances(*m_wallet));
}

// Balances changed and let go of by a call, the chain or a block are never
// answered from older figures: the next answer shows them, also while another
// thread holds the wallet then.
TEST_F(WalletListingBusy, OutdatedBalancesAreNeverTheAnswer)
{
    const CMutableTransaction incoming = Incoming(40000000);
    struct Case {
        std::string name;
        std::function<void()> change;
    };
    const std::vector<Case> cases{
        {"a payment received in a block", [&] { FundWallet({30000000}); }},
        {"a payment sent", [&] { RpcOk("sendtoaddress", "[\"" + ForeignAddress(0x0e) + "\", 0.1]"); }},
        {"a payment heard of from the mempool",
         [&] { m_wallet->transactionAddedToMempool(MakeTransactionRef(incoming), 0); }},
        {"a block confirming it",
         [&] {
             ConnectOrFail(BuildBlock({incoming}));
             SyncWithValidationInterfaceQueue();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = BalancesOf(RpcOk("getbalances", "[]"));
        c.change();
        const std::string after = LockedBalances(*m_wallet);
        EXPECT_NE(after, before);
        bool answered_while_held = false;
        UniValue held;
        ASSERT_TRUE(held.read(CallWhileHeld("getbalances", "[]", [] {}, /*expect_answer=*/true, answered_while_held)));
        EXPECT_EQ(BalancesOf(held), after);
        EXPECT_EQ(BalancesOf(RpcOk("getbalances", "[]")), after);
    }
}

// A read that needs the wallet lock takes its turn: the calls queued for the
// lock before it (payments, one behind another) have the wallet first, and its
// own hold, changing nothing, leaves the release count as it was. (No client
// has asked for balances yet, nor for this listing, and the first hold shows no
// change, so that its release keeps no view: each read needs the lock.)
TEST_F(WalletListingBusy, AReadTakesItsTurnBehindTheCallsWaitingForTheWallet)
{
    const struct {
        std::string method, params;
    } reads[] = {{"getbalances", "[]"}, {"listtransactions", "[\"*\", 7]"}};
    for (const auto& read : reads) {
        SCOPED_TRACE(read.method);
        Latch held, release;
        uint64_t at_hold = 0;
        int waiting_behind_waiter = -1;
        std::thread holder([&] {
            LOCK(m_wallet->m_wallet_lock);
            m_wallet->m_wallet_lock.HoldShowsNoChange();
            at_hold = m_wallet->m_wallet_lock.Releases();
            held.Open();
            release.Wait();
        });
        ASSERT_TRUE(held.Wait());
        std::thread waiter([&] {
            LOCK(m_wallet->m_wallet_lock);
            // The read, asked after this call, still waits.
            waiting_behind_waiter = m_wallet->m_wallet_lock.Waiting();
        });
        while (m_wallet->m_wallet_lock.Waiting() < 1) std::this_thread::yield();
        std::thread reader([&] { RpcOk(read.method, read.params); });
        while (m_wallet->m_wallet_lock.Waiting() < 2) std::this_thread::yield();
        release.Open();
        holder.join();
        reader.join();
        waiter.join();
        EXPECT_EQ(waiting_behind_waiter, 1);
        // The waiter's release; none of the holder's nor the read's.
        EXPECT_EQ(m_wallet->m_wallet_lock.Releases() - at_hold, 1u);
    }
}

// Readers that find no view to answer from (balances, a listing) and queue for
// the wallet lock behind a hold all answer with one making of it, the holder's
// release's or the first reader's: each looks again once it holds the lock.
TEST_F(WalletListingBusy, ReadersQueuedBehindAHoldShareOneMakingOfTheView)
{
    ListingRequest asked;
    asked.count = 3;
    RpcOk("getbalances", "[]"); // a client asks: releases make the figures
    const struct {
        const char* name;
        std::function<void()> forget;
        std::function<const void*()> read;
    } views[] = {
        {"balances", [&] { m_wallet->m_kept_balances.Forget(); },
         [&] { return static_cast<const void*>(m_wallet->CurrentBalances().get()); }},
        {"listing", [&] { m_wallet->m_kept_listing.Forget(); },
         [&] { return static_cast<const void*>(CurrentListing(*m_wallet, asked).get()); }},
    };
    for (const auto& view : views) {
        for (const int readers : {2, 3, 8}) {
            SCOPED_TRACE(std::string(view.name) + " " + std::to_string(readers));
            std::vector<const void*> seen(static_cast<size_t>(readers));
            std::vector<std::thread> threads;
            {
                LOCK(m_wallet->m_wallet_lock);
                // None kept: as after a change whose release could not make one.
                view.forget();
                for (int i = 0; i < readers; ++i) threads.emplace_back([&, i] { seen[static_cast<size_t>(i)] = view.read(); });
                while (m_wallet->m_wallet_lock.Waiting() != readers) std::this_thread::yield();
            }
            for (std::thread& t : threads) t.join();
            for (const void* made : seen) {
                ASSERT_NE(made, nullptr);
                EXPECT_EQ(made, seen.front()) << "a reader made the view again";
            }
        }
    }
}

// A payment lets go of the wallet lock as a change once, with its record: its
// steps before (the change address reserved, the coins taken, the commits of
// the change address and of the record) and the mempool's notice of it show
// no change, so the views kept before it stay ones to answer from until then.
TEST_F(WalletListingBusy, APaymentsHoldsCountOneChange)
{
    RpcOk("getbalances", "[]");
    for (int round = 0; round < 3; ++round) {
        SyncWithValidationInterfaceQueue();
        const uint64_t before = m_wallet->m_wallet_lock.Releases();
        RpcOk("sendtoaddress", "[\"" + ForeignAddress(0x0e) + "\", 0.01]");
        SyncWithValidationInterfaceQueue();
        EXPECT_EQ(m_wallet->m_wallet_lock.Releases() - before, 1u) << "round " << round;
    }
}

// A change to what a view shows, made inside a hold declared to show none, is
// counted all the same: no view kept before the hold is answered after it.
// Each row changes the wallet in such a hold; the reads then are the wallet's.
TEST_F(WalletListingBusy, AChangeInAHoldShowingNoneStillOutdatesTheViews)
{
    const CTransactionRef incoming = MakeTransactionRef(Incoming(30000000));
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"a payment heard of", [&] { m_wallet->transactionAddedToMempool(incoming, 0); }},
        {"a label set",
         [&] {
             const auto book = m_wallet->m_address_book;
             for (const auto& [dest, entry] : book) m_wallet->SetAddressBook(dest, "in a quiet hold", "receive");
         }},
        {"a record forgotten", [&] { m_wallet->ForgetTransaction(uint256S(m_unconfirmed)); }},
        {"new scripts owned", [&] { EXPECT_TRUE(m_wallet->TopUpKeyPool(20)); }},
        {"every amount made again", [&] { m_wallet->MarkDirty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RpcOk("getbalances", "[]");
        RpcOk("listtransactions", "[]");
        const uint64_t before = m_wallet->m_wallet_lock.Releases();
        {
            LOCK(m_wallet->m_wallet_lock);
            m_wallet->m_wallet_lock.HoldShowsNoChange();
            c.change();
        }
        EXPECT_EQ(m_wallet->m_wallet_lock.Releases() - before, 1u) << "not counted";
        EXPECT_EQ(BalancesOf(RpcOk("getbalances", "[]")), LockedBalances(*m_wallet));
        const std::string listed = RpcOk("listtransactions", "[]").write();
        const std::string walked = WITH_LOCK(m_wallet->m_wallet_lock, return ListingAnswer(*m_wallet, MakeListing(*m_wallet, ListingRequest{})).write());
        EXPECT_EQ(listed.size(), walked.size());
    }
}

} // namespace
} // namespace test
