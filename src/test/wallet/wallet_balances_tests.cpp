// Balances over real blocks and a real mempool, each checked against a separate
// walk of the test's own transactions that sums outputs by their owning scripts.

#include <consensus/amount.h>
#include <key_io.h>
#include <test/interfaces/chain_fixture.h>
#include <test/lib/log_capture.h>
#include <test/lib/paths.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <list>

namespace test {
namespace {

using namespace wallet;

// Builds a real chain and mempool, loads chosen transactions into a wallet by hand, and compares
// the wallet's balances with sums worked out independently. Track puts each transaction both in
// the wallet and in m_known, so the two sides judge the same set. Expected then walks m_known,
// using only output scripts, block heights and the mempool flag, and never asks the wallet.
// CatchUp has to follow the last connected block and come before any balance is read, so that both
// sides measure depth from the same tip. The second test uses the same tracking to check
// per-transaction amounts, change, address groupings and the money range.
class WalletBalances : public ChainInterfaceTest
{
protected:
    // One transaction as the walk sees it. The mempool flag is set by the caller of Track and not
    // looked up, so it must agree with what was really submitted.
    struct Known {
        CTransactionRef tx;
        const CBlockIndex* block{nullptr}; // null: unconfirmed
        bool in_mempool{false};
    };

    void SetUp() override
    {
        ChainInterfaceTest::SetUp();
        wallet::DatabaseStatus status;
        bilingual_str error;
        auto db = wallet::MakeSQLiteDatabase(fs::path(m_wallet_dir.path().string()), wallet::DatabaseOptions{}, status, error);
        ASSERT_TRUE(db) << error.original;
        m_wallet = std::make_unique<CWallet>(m_chain.get(), "bal", std::move(db));
        LOCK(m_wallet->m_wallet_lock);
        LegacyScriptPubKeyMan* legacy = m_wallet->GetOrCreateLegacyScriptPubKeyMan();
        ASSERT_TRUE(legacy->AddKeyPubKey(m_keys.Key(), m_keys.Key().GetPubKey()));
        ASSERT_TRUE(legacy->AddWatchOnly(m_watch_script));
        // The walk knows this one script as the wallet's own. Outputs to other scripts of the same
        // key, or to keys added later, are not counted by Expected.
        m_mine_script = m_keys.ScriptFor(SpendKind::P2WPKH);
    }
    void TearDown() override
    {
        // The wallet was built on the raw pointer of m_chain, so it goes before the base fixture
        // is torn down.
        m_wallet.reset();
        ChainInterfaceTest::TearDown();
    }

    /** Connects a block of txs (its coinbase to kind) and returns its entry. */
    const CBlockIndex* Block(const std::vector<CMutableTransaction>& txs, SpendKind kind = SpendKind::ANYONE_CAN_SPEND,
                             CMutableTransaction* coinbase = nullptr)
    {
        const CBlock block = BuildBlock(txs, ALGO_SHA256D, 0, kind);
        // Copied out because the block is local, and callers need the coinbase later for tracking
        // or spending.
        if (coinbase) *coinbase = CMutableTransaction(*block.vTransactions[0]);
        return ConnectOrFail(block);
    }
    /** One output of value to script, from an anyone-can-spend coin. */
    CMutableTransaction Pay(const Spendable& from, const CScript& script, CAmount value)
    {
        CMutableTransaction mtx;
        mtx.vin.emplace_back(from.outpoint);
        mtx.vout.emplace_back(value, script);
        // The rest goes to a script that is neither own nor watched, less a fee of 100000. Paying
        // 2 COIN from a 20 COIN coin leaves 18 COIN - 100000 here; the coin must hold at least
        // value + 100000 or this output turns negative.
        mtx.vout.emplace_back(from.txout.nValue - value - 100000, m_elsewhere);
        return mtx;
    }
    bool Submit(const CMutableTransaction& mtx)
    {
        LOCK(cs_main);
        const MempoolAcceptResult result = AcceptToMemoryPool(Chainstate(), *m_mempool, MakeTransactionRef(mtx), false);
        const bool accepted = result.m_outcome == MempoolAcceptResult::ResultType::ACCEPTED;
        EXPECT_TRUE(accepted) << result.m_state.ToString();
        return accepted;
    }
    // Gives one transaction to both sides. A null block leaves the wallet record's confirmation
    // untouched, which makes it unconfirmed. The ASSERT inside ends only this helper on failure,
    // not the calling test.
    void Track(const CMutableTransaction& mtx, const CBlockIndex* block, bool in_mempool = false)
    {
        Known k{MakeTransactionRef(mtx), block, in_mempool};
        m_known.push_back(k);
        LOCK(m_wallet->m_wallet_lock);
        ASSERT_TRUE(m_wallet->LoadToWallet(k.tx->GetHash(), [&](CWalletTx& wtx, bool) {
            wtx.SetTx(k.tx);
            if (block) wtx.m_confirm = CWalletTx::Confirmation{CWalletTx::CONFIRMED, 0, block->GetBlockHash(), 0};
            wtx.m_in_mempool = in_mempool;
            return true;
        }));
    }
    // Sets the wallet's last processed block to the tip that Depth also measures from.
    void CatchUp()
    {
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->SetLastBlockProcessed(Tip()->nHeight, Tip()->GetBlockHash());
    }

    // --- The separate walk -------------------------------------------------------------

    int Depth(const Known& k) { return k.block ? Tip()->nHeight - k.block->nHeight + 1 : 0; }
    // Null for a transaction that was never tracked, such as the parents of outside coins. The
    // pointer leads into m_known, so a later Track may invalidate it.
    const Known* Find(const uint256& txid)
    {
        for (const Known& k : m_known) {
            if (k.tx->GetHash() == txid) return &k;
        }
        return nullptr;
    }
    // Any tracked spender counts, even an unconfirmed one: the mature coinbase is spent as soon as
    // the change transaction is tracked, although that one is at depth 0.
    bool SpentByKnown(const COutPoint& out)
    {
        for (const Known& k : m_known) {
            for (const CTxIn& in : k.tx->vin) {
                if (in.prevout == out) return true;
            }
        }
        return false;
    }
    // One own input is enough here, while Trusted demands that all of them are own. A coinbase has
    // no tracked parent and so is never from the wallet.
    bool FromMe(const Known& k)
    {
        for (const CTxIn& in : k.tx->vin) {
            const Known* parent = Find(in.prevout.hash);
            if (parent && parent->tx->vout[in.prevout.n].scriptPubKey == m_mine_script) return true;
        }
        return false;
    }
    // Confirmed means trusted at once. At depth 0 the transaction must be in the mempool, spend
    // only own outputs, and have parents that are trusted by the same rule, so the recursion
    // climbs until it meets a confirmed ancestor or fails. The change transaction passes through
    // its coinbase parent at depth 101; the payment from outside fails because its parent is not
    // tracked.
    bool Trusted(const Known& k, bool zero_conf)
    {
        if (Depth(k) >= 1) return true;
        if (!zero_conf || !FromMe(k) || !k.in_mempool) return false;
        for (const CTxIn& in : k.tx->vin) {
            const Known* parent = Find(in.prevout.hash);
            if (!parent || parent->tx->vout[in.prevout.n].scriptPubKey != m_mine_script) return false;
            if (!Trusted(*parent, zero_conf)) return false;
        }
        return true;
    }
    BalanceSummary Expected(bool zero_conf, int min_depth, bool skip_used)
    {
        BalanceSummary b;
        for (const Known& k : m_known) {
            const uint256 txid = k.tx->GetHash();
            // The first pair leaves out spent outputs, and for own ones also used destinations.
            // The second pair counts everything and serves only immature coinbases.
            CAmount mine = 0, watch = 0, mine_all = 0, watch_all = 0;
            for (uint32_t i = 0; i < k.tx->vout.size(); ++i) {
                const CTxOut& out = k.tx->vout[i];
                const bool unspent = !SpentByKnown(COutPoint(txid, i));
                if (out.scriptPubKey == m_mine_script) {
                    mine_all += out.nValue;
                    // Own outputs all share one destination in this walk, so skipping used ones
                    // drops every own amount; watch-only amounts are not affected.
                    if (unspent && !skip_used) mine += out.nValue;
                } else if (out.scriptPubKey == m_watch_script) {
                    watch_all += out.nValue;
                    if (unspent) watch += out.nValue;
                }
            }
            const int depth = Depth(k);
            // With a maturity of 100, depth 100 is still immature and depth 101 falls through to
            // the ordinary rules. A coinbase at depth 0 would be counted nowhere.
            if (k.tx->IsCoinBase() && depth < COINBASE_MATURITY + 1) {
                if (depth >= 1) {
                    b.m_mine_immature += mine_all;
                    b.m_watchonly_immature += watch_all;
                }
                continue;
            }
            const bool trusted = Trusted(k, zero_conf);
            // A trusted transaction below min_depth lands in neither sum, as the other branch
            // takes only untrusted ones. With a minimum of 3, the 3 COIN payment at depth 2 and
            // the change at depth 0 both vanish, while the pending payment still counts.
            if (trusted && depth >= min_depth) {
                b.m_mine_trusted += mine;
                b.m_watchonly_trusted += watch;
            } else if (!trusted && depth == 0 && k.in_mempool) {
                b.m_mine_untrusted_pending += mine;
                b.m_watchonly_untrusted_pending += watch;
            }
        }
        return b;
    }

    static std::vector<CAmount> Fields(const BalanceSummary& b)
    {
        // Flattened so that one comparison covers all six sums and a failure prints them.
        return {b.m_mine_trusted, b.m_mine_untrusted_pending, b.m_mine_immature,
                b.m_watchonly_trusted, b.m_watchonly_untrusted_pending, b.m_watchonly_immature};
    }

    // Declared before the log and the wallet: members are destroyed in reverse order, so the
    // directory outlives both.
    TempDir m_wallet_dir;
    LogCapture m_log{m_wallet_dir.path()};
    std::unique_ptr<CWallet> m_wallet;
    CScript m_mine_script;
    const CScript m_watch_script{GetScriptForDestination(PKHash(uint160(std::vector<unsigned char>(20, 0x42))))};
    const CScript m_elsewhere{GetScriptForDestination(PKHash(uint160(std::vector<unsigned char>(20, 0x55))))};
    std::vector<Known> m_known;
};

TEST_F(WalletBalances, ScenarioMatchesASeparateWalk)
{
    // Coinbases to the wallet at depths 101 (mature), 100 and 1 (immature).
    CMutableTransaction coinbase_b, coinbase_a, coinbase_c;
    const CBlockIndex* block_b = Block({}, SpendKind::P2WPKH, &coinbase_b);
    const Spendable b = OutputOf(CTransaction(coinbase_b), 0, SpendKind::P2WPKH);
    const CBlockIndex* block_a = Block({}, SpendKind::P2WPKH, &coinbase_a);
    // Blocks b and a, these 97, then d and c make 101 blocks, which puts b at depth 101, a at 100,
    // d at 2 and c at 1. Another block anywhere shifts the maturities.
    const std::vector<Spendable> anyone = Mine(97);
    // Depth 2: a watch-only payment and a confirmed payment from outside.
    const CMutableTransaction watch_pay = Pay(anyone[0], m_watch_script, 7 * COIN);
    const CMutableTransaction confirmed_in = Pay(anyone[1], m_mine_script, 3 * COIN);
    // Coins of someone else, spendable in the mempool: a witness script of OP_TRUE.
    const CScript true_script = CScript() << OP_1;
    // Never tracked, so its spends look foreign to both sides. It has two outputs so that the
    // pending and the dropped payment do not conflict.
    CMutableTransaction outside;
    outside.vin.emplace_back(anyone[2].outpoint);
    outside.vout.emplace_back(20 * COIN, GetScriptForDestination(WitnessV0ScriptHash(true_script)));
    outside.vout.emplace_back(20 * COIN, GetScriptForDestination(WitnessV0ScriptHash(true_script)));
    const CBlockIndex* block_d = Block({watch_pay, confirmed_in, outside});
    const CBlockIndex* block_c = Block({}, SpendKind::P2WPKH, &coinbase_c);
    ASSERT_EQ(Tip()->nHeight - block_b->nHeight + 1, 101);
    ASSERT_EQ(Tip()->nHeight - block_a->nHeight + 1, 100);

    Track(coinbase_b, block_b);
    Track(coinbase_a, block_a);
    Track(coinbase_c, block_c);
    Track(watch_pay, block_d);
    Track(confirmed_in, block_d);

    // Unconfirmed: a payment from outside in the mempool and one outside it, and
    // own change spending the mature coinbase, in the mempool.
    auto pay_from_outside = [&](uint32_t n, CAmount value) {
        CMutableTransaction mtx = Pay(Spendable{COutPoint(outside.GetHash(), n), outside.vout[n]}, m_mine_script, value);
        // The script itself is the only witness item, since OP_TRUE takes no arguments. Adding it
        // after Pay leaves the txid as it was, because a txid does not cover the witness.
        mtx.vin[0].scriptWitness.stack.emplace_back(true_script.begin(), true_script.end());
        return mtx;
    };
    const CMutableTransaction pending_in = pay_from_outside(0, 2 * COIN);
    ASSERT_TRUE(Submit(pending_in));
    const CMutableTransaction dropped_in = pay_from_outside(1, 5 * COIN);
    CMutableTransaction change = Spend({b}, 100000, SpendKind::P2WPKH);
    ASSERT_TRUE(Submit(change));
    Track(pending_in, nullptr, true);
    Track(dropped_in, nullptr, false);
    Track(change, nullptr, true);
    CatchUp();

    struct Row {
        const char* what;
        bool zero_conf;
        int min_depth;
        bool flag;     // WALLET_FLAG_AVOID_REUSE set
        bool avoid;    // GetBalance's avoid_reuse
        bool mark_used;
    };
    const Row rows[] = {
        {"defaults", true, 0, false, true, false},
        {"own change untrusted without spending zero-conf change", false, 0, false, true, false},
        {"confirmed below the minimum depth", true, 3, false, true, false},
        {"used marks ignored without the flag", true, 0, false, true, true},
        {"used destinations left out with the flag", true, 0, true, true, true},
        {"used destinations counted when reuse is allowed", true, 0, true, false, true},
    };
    const CTxDestination mine_dest = WitnessV0KeyHash(m_keys.Key().GetPubKey());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        {
            // The rows share one wallet, so each sets the option, the flag and the used mark
            // afresh instead of inheriting them from the row before.
            LOCK(m_wallet->m_wallet_lock);
            m_wallet->m_spend_zero_conf_change = r.zero_conf;
            if (r.flag) {
                m_wallet->SetWalletFlag(WALLET_FLAG_AVOID_REUSE);
            } else if (m_wallet->IsWalletFlagSet(WALLET_FLAG_AVOID_REUSE)) {
                m_wallet->UnsetWalletFlag(WALLET_FLAG_AVOID_REUSE);
            }
            WalletBatch batch(m_wallet->GetDatabase());
            m_wallet->SetAddressUsed(batch, mine_dest, r.mark_used);
            // Amounts cached under the previous row's settings must not answer for this one.
            m_wallet->MarkDirty();
        }
        const BalanceSummary got = m_wallet->GetBalance(r.min_depth, r.avoid);
        // Used destinations are skipped only when the flag is set, the caller avoids reuse and the
        // mark is there, which is true of the fifth row alone.
        const BalanceSummary want = Expected(r.zero_conf, r.min_depth, r.flag && r.avoid && r.mark_used);
        EXPECT_EQ(Fields(got), Fields(want));
        // Warm cache: the same answer again.
        EXPECT_EQ(Fields(m_wallet->GetBalance(r.min_depth, r.avoid)), Fields(want));
    }
    // The scenario reaches the fields it is about.
    const BalanceSummary all = Expected(true, 0, false);
    // Without these checks two all-zero summaries would also compare equal. The watch-only pending
    // and immature sums are not listed because nothing here feeds them.
    EXPECT_GT(all.m_mine_trusted, 0);
    EXPECT_GT(all.m_mine_untrusted_pending, 0);
    EXPECT_GT(all.m_mine_immature, 0);
    EXPECT_GT(all.m_watchonly_trusted, 0);

    // Balances per destination: the spent mature coinbase shows 0.
    LOCK(m_wallet->m_wallet_lock);
    m_wallet->m_spend_zero_conf_change = true;
    const auto per_dest = m_wallet->GetAddressBalances();
    const CTxDestination watch_dest = PKHash(uint160(std::vector<unsigned char>(20, 0x42)));
    EXPECT_EQ(per_dest.at(watch_dest), 7 * COIN);
    // Own mature and confirmed outputs: the outside payment at depth 2 and the
    // unspent change (funded by the wallet, so depth 0 counts).
    EXPECT_EQ(per_dest.at(mine_dest), 3 * COIN + change.vout[0].nValue);
}

TEST_F(WalletBalances, AmountsGroupingsAndRange)
{
    const std::vector<Spendable> anyone = Mine(10);
    const CScript other_script = GetScriptForDestination(PKHash(uint160(std::vector<unsigned char>(20, 0x33))));
    // Three own destinations: d1 funded from outside, tx1 spends d1 to change d2
    // (labelled nowhere), tx2 spends d2 and d3 together.
    CKey k2, k3;
    // Compressed, as witness key hash outputs require.
    k2.MakeNewKey(true);
    k3.MakeNewKey(true);
    {
        LOCK(m_wallet->m_wallet_lock);
        auto* legacy = m_wallet->GetLegacyScriptPubKeyMan();
        ASSERT_TRUE(legacy->AddKeyPubKey(k2, k2.GetPubKey()));
        ASSERT_TRUE(legacy->AddKeyPubKey(k3, k3.GetPubKey()));
    }
    const CTxDestination d1 = WitnessV0KeyHash(m_keys.Key().GetPubKey());
    const CTxDestination d2 = WitnessV0KeyHash(k2.GetPubKey());
    const CTxDestination d3 = WitnessV0KeyHash(k3.GetPubKey());
    // Same key as d3 but another destination, so the grouping below can tell the two apart.
    const CTxDestination d4 = PKHash(k3.GetPubKey());
    const CMutableTransaction fund = Pay(anyone[0], m_mine_script, 10 * COIN);
    CMutableTransaction fund3 = Pay(anyone[1], GetScriptForDestination(d3), 4 * COIN);
    const CBlockIndex* block = Block({fund, fund3});
    Track(fund, block);
    Track(fund3, block);

    CMutableTransaction tx1;
    // Unsigned and never submitted: the transaction is only loaded into the wallet, which is all
    // that the amounts and groupings need.
    tx1.vin.emplace_back(COutPoint(fund.GetHash(), 0));
    tx1.vout.emplace_back(6 * COIN, GetScriptForDestination(d2));
    tx1.vout.emplace_back(1 * COIN, CScript() << OP_RETURN << std::vector<unsigned char>{1, 2});
    tx1.vout.emplace_back(1 * COIN, CScript() << OP_1 << OP_DROP); // no destination, spendable
    tx1.vout.emplace_back(1 * COIN, other_script);
    Track(tx1, nullptr);
    CMutableTransaction tx2;
    tx2.vin.emplace_back(COutPoint(tx1.GetHash(), 0));
    tx2.vin.emplace_back(COutPoint(fund3.GetHash(), 0));
    tx2.vout.emplace_back(9 * COIN, GetScriptForDestination(d4));
    Track(tx2, nullptr);
    CatchUp();

    LOCK(m_wallet->m_wallet_lock);
    const CWalletTx& wtx1 = m_wallet->mapWallet.at(tx1.GetHash());
    std::list<COutputEntry> received, sent;
    CAmount fee;
    wtx1.GetAmounts(received, sent, fee, ISMINE_SPENDABLE);
    // The debit is the 10 COIN from fund, and the outputs are 6 + 1 + 1 + 1 = 9 COIN. Change
    // counts as an output here although it is in neither list.
    EXPECT_EQ(fee, 10 * COIN - 9 * COIN);
    // d2 is change (no entry): in neither list. The others are sent.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(received.empty());
    // Output 0 is the change, so the list begins with the OP_RETURN output, which has no
    // destination.
    EXPECT_EQ(sent.front().vout, 1);
    EXPECT_TRUE(std::holds_alternative<CNoDestination>(sent.front().destination));
    EXPECT_EQ(m_log.Count("Unknown transaction type found"), 1u) << "only the spendable script without destination";
    EXPECT_EQ(wtx1.GetChange(), 6 * COIN);

    // d1 with d2 (tx1), d2 with d3 (tx2): one group, joined transitively; d4,
    // labelled and so not change, received only.
    ASSERT_TRUE(m_wallet->SetAddressBook(d4, "four", "receive"));
    const auto groups = m_wallet->GetAddressGroupings();
    // The destination of other_script is absent because it is not the wallet's.
    EXPECT_EQ(groups, (std::set<std::set<CTxDestination>>{{d1, d2, d3}, {d4}}));

    // Once labelled, the same output is no longer change and shows in both lists.
    ASSERT_TRUE(m_wallet->SetAddressBook(d2, "two", "receive"));
    // Drops what the record cached while d2 still counted as change. It is fetched again because
    // wtx1 is a const reference.
    m_wallet->mapWallet.at(tx1.GetHash()).MarkDirty();
    wtx1.GetAmounts(received, sent, fee, ISMINE_SPENDABLE);
    // All four outputs are now sent, and d2 is also received. The lists are reused, so these
    // counts hold only if GetAmounts empties them first.
    EXPECT_EQ(sent.size(), 4u);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front().destination, d2);

    // A sum past the money range throws.
    CMutableTransaction huge;
    huge.vin.emplace_back(COutPoint(uint256::ONE, 0));
    // Each output alone is within range; only the sum, MAX_MONEY + 1, is past it.
    huge.vout.emplace_back(MAX_MONEY, m_mine_script);
    huge.vout.emplace_back(1, m_mine_script);
    try {
        m_wallet->GetCredit(CTransaction(huge), ISMINE_ALL);
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "GetCredit: value out of range");
    }
}

} // namespace
} // namespace test
