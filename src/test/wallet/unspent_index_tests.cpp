// The unspent index against a walk of every record: after each step of a random
// sequence of receipts, payments, blocks, conflicts, abandons, reorganisations,
// imports, deletions, rescans, reloads and expiries from the mempool, on real
// blocks, a real mempool and SQLite files, the index holds exactly the records that a walk finds with an
// output of the wallet's not spent for good, and every listing and balance
// is the same as the walk gives; and the records kept as waiting outside the
// mempool (what a block offers) are those a walk of every record finds.

#include <test/wallet/chain_wallet_setup.h>

#include <key_io.h>
#include <node/blockstorage.h>
#include <random.h>
#include <script/descriptor.h>
#include <coins.h>
#include <script/signingprovider.h>
#include <txmempool.h>
#include <wallet/coincontrol.h>
#include <wallet/spend.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace test {
namespace {

using namespace wallet;

/** One listed coin, every field that selection reads. */
using Listed = std::tuple<COutPoint, int, int, bool, bool, bool, bool>;

class UnspentIndexTest : public ChainWalletTest
{
protected:
    // A short look-ahead, so that receipts make the wallet derive new scripts.
    UnspentIndexTest() : ChainWalletTest({{"-keypool", "3"}}) {}

    void SetUp() override
    {
        ChainWalletTest::SetUp();
        m_coins = Fund(80);
        // Deeper than any reorganisation here goes.
        Mine(4);
        m_legacy = MakeWallet("legacy");
        Attach(m_legacy);
        m_desc = MakeWallet("desc", /*with_key=*/false);
        ASSERT_TRUE(m_desc->AddWalletFlags(WALLET_FLAG_DESCRIPTORS));
        {
            LOCK(m_desc->m_wallet_lock);
            m_desc->SetupDescriptorScriptPubKeyMans();
        }
        Attach(m_desc);
        for (CWallet* w : {m_legacy.get(), m_desc.get()}) w->SetBroadcastTransactions(true);
    }

    /** The records a walk of every record finds with an output that the wallet
     *  owns and that no wallet transaction spends for good, the spenders found
     *  from the records' inputs. */
    static std::set<uint256> Walked(const CWallet& w)
    {
        AssertLockHeld(w.m_wallet_lock);
        std::map<COutPoint, std::vector<const CWalletTx*>> spenders;
        for (const auto& [txid, wtx] : w.mapWallet) {
            if (wtx.IsCoinBase()) continue;
            for (const CTxIn& in : wtx.tx->vin) spenders[in.prevout].push_back(&wtx);
        }
        const int last = w.m_last_block_processed_height;
        std::set<uint256> result;
        for (const auto& entry : w.mapWallet) {
            // Named, not bound: the lambda below captures the record (clang 14
            // refuses a structured binding captured by a lambda).
            const uint256& txid = entry.first;
            const CWalletTx& wtx = entry.second;
            for (uint32_t i = 0; i < wtx.tx->vout.size(); ++i) {
                if (w.IsMine(wtx.tx->vout[i]) == ISMINE_NO) continue;
                const auto& by = spenders[COutPoint(txid, i)];
                const bool gone = std::any_of(by.begin(), by.end(), [&](const CWalletTx* s) {
                    // Unconfirmed: spent at every tip, but an immature coinbase's credit still counts.
                    if (s->isUnconfirmed()) return !wtx.IsCoinBase();
                    if (!s->isConfirmed()) return false;
                    // Confirmed up to one block above the last processed one (depth 0); a
                    // coinbase's spender only up to the last processed block.
                    const int depth = last - s->m_confirm.block_height + 1;
                    return depth >= (wtx.IsCoinBase() ? 1 : 0);
                });
                if (!gone) {
                    result.insert(txid);
                    break;
                }
            }
        }
        return result;
    }

    /** The records a walk of every record finds waiting outside the mempool. */
    static std::set<uint256> WalkedWaiting(const CWallet& w)
    {
        AssertLockHeld(w.m_wallet_lock);
        std::set<uint256> result;
        for (const auto& [txid, wtx] : w.mapWallet) {
            if (wtx.IsCoinBase() || wtx.isAbandoned() || wtx.InMempool() || wtx.m_held_back) continue;
            if (wtx.GetDepthInMainChain() == 0) result.insert(txid);
        }
        return result;
    }

    /** Every record's trust worked out now from the records, the key managers
     *  and the chain, with nothing kept: the rules of trust walked afresh. */
    static std::map<uint256, bool> FreshTrust(CWallet& w)
    {
        AssertLockHeld(w.m_wallet_lock);
        std::map<uint256, bool> memo;
        std::function<bool(const CWalletTx&)> trusted = [&](const CWalletTx& wtx) {
            const int depth = wtx.GetDepthInMainChain();
            if (depth != 0) return depth > 0;
            if (const auto it = memo.find(wtx.GetHash()); it != memo.end()) return it->second;
            CAmount debit = 0;
            for (const CTxIn& in : wtx.tx->vin) {
                const auto parent = w.mapWallet.find(in.prevout.hash);
                if (parent == w.mapWallet.end() || in.prevout.n >= parent->second.tx->vout.size()) continue;
                const CTxOut& spent = parent->second.tx->vout[in.prevout.n];
                if (w.IsMine(spent) != ISMINE_NO) debit += spent.nValue;
            }
            bool result = w.chain().checkFinalTx(*wtx.tx) && w.m_spend_zero_conf_change && debit > 0 && wtx.InMempool();
            for (const CTxIn& in : wtx.tx->vin) {
                if (!result) break;
                const auto parent = w.mapWallet.find(in.prevout.hash);
                result = parent != w.mapWallet.end() && in.prevout.n < parent->second.tx->vout.size() &&
                         w.IsMine(parent->second.tx->vout[in.prevout.n]) == ISMINE_SPENDABLE && trusted(parent->second);
            }
            memo[wtx.GetHash()] = result;
            return result;
        };
        std::map<uint256, bool> result;
        for (const auto& [txid, wtx] : w.mapWallet) result[txid] = trusted(wtx);
        return result;
    }

    /** Every record's trust as the wallet answers it, in one pass. */
    static std::map<uint256, bool> AnsweredTrust(CWallet& w)
    {
        AssertLockHeld(w.m_wallet_lock);
        TrustPass pass;
        std::map<uint256, bool> result;
        for (const auto& [txid, wtx] : w.mapWallet) result[txid] = w.IsTrusted(wtx, pass);
        return result;
    }

    static std::vector<Listed> List(CWallet& w, const CCoinControl* cc, bool full_walk, CAmount min_sum = MAX_MONEY,
                                    uint64_t max_count = 0)
    {
        AssertLockHeld(w.m_wallet_lock);
        w.m_full_walk_for_test = full_walk;
        std::vector<COutput> coins;
        w.AvailableCoins(coins, cc, 1, MAX_MONEY, min_sum, max_count);
        w.m_full_walk_for_test = false;
        std::vector<Listed> result;
        for (const COutput& c : coins) {
            result.emplace_back(COutPoint(c.m_wallet_tx->GetHash(), c.m_index), c.m_depth, c.m_input_bytes,
                                c.m_spendable, c.m_solvable, c.m_max_sig_size, c.m_safe);
        }
        return result;
    }

    static std::vector<CAmount> Balances(CWallet& w, bool full_walk)
    {
        AssertLockHeld(w.m_wallet_lock);
        w.m_full_walk_for_test = full_walk;
        std::vector<CAmount> result;
        for (const auto& [depth, avoid_reuse] : {std::pair{0, true}, std::pair{1, false}}) {
            const BalanceSummary b = w.GetBalance(depth, avoid_reuse);
            for (CAmount a : {b.m_mine_trusted, b.m_mine_untrusted_pending, b.m_mine_immature, b.m_watchonly_trusted,
                              b.m_watchonly_untrusted_pending, b.m_watchonly_immature}) {
                result.push_back(a);
            }
        }
        w.m_full_walk_for_test = false;
        return result;
    }

    /** The index, the listings and the balances against the walk; the index
     *  may hold more when not exact (a raised tip prunes nothing). */
    void Check(CWallet& w, const std::string& step, bool exact = true)
    {
        SCOPED_TRACE(w.GetName() + " after " + step);
        Sync();
        LOCK(w.m_wallet_lock);
        const std::set<uint256> kept = w.UnspentCandidates();
        const std::set<uint256> walked = Walked(w);
        if (exact) {
            EXPECT_EQ(kept, walked);
        }
        EXPECT_TRUE(std::includes(kept.begin(), kept.end(), walked.begin(), walked.end()));
        const std::set<uint256> waiting = WalkedWaiting(w);
        EXPECT_EQ(w.WaitingForMempool(), waiting);
        m_waited += waiting.size();
        CCoinControl unsafe;
        unsafe.m_include_unsafe = true;
        unsafe.m_include_watching = true;
        CCoinControl deep;
        deep.m_min_depth = 2;
        deep.m_max_depth = 40;
        for (const CCoinControl* cc : std::vector<const CCoinControl*>{nullptr, &unsafe, &deep}) {
            EXPECT_EQ(List(w, cc, false), List(w, cc, true));
        }
        EXPECT_EQ(List(w, &unsafe, false, 3 * COIN), List(w, &unsafe, true, 3 * COIN));
        EXPECT_EQ(List(w, nullptr, false, MAX_MONEY, 2), List(w, nullptr, true, MAX_MONEY, 2));
        EXPECT_EQ(Balances(w, false), Balances(w, true));
        // The listings kept trust answers; what the event changed went with them.
        EXPECT_EQ(AnsweredTrust(w), FreshTrust(w));
    }

    CScript NewScript(CWallet& w)
    {
        if (&w == m_legacy.get()) return Mine();
        CTxDestination dest;
        std::string error;
        EXPECT_TRUE(w.GetNewDestination(OutputType::BECH32, "", dest, error)) << error;
        return GetScriptForDestination(dest);
    }

    /** A receipt from a fund coin, into the mempool. */
    void Receive(CWallet& w)
    {
        if (m_next_coin >= m_coins.size()) return;
        const Spendable& coin = m_coins[m_next_coin++];
        const CAmount value = (1 + static_cast<CAmount>(m_rng.randrange(4))) * COIN / 4;
        Offer(MakeTransactionRef(Pay(coin, NewScript(w), std::min(value, coin.txout.nValue / 2))));
    }

    /** A payment of w's through the wallet's own path, with change; broadcast or not. */
    void PayFrom(CWallet& w, const CScript& to, bool broadcast)
    {
        CCoinControl cc;
        if (&w == m_legacy.get()) cc.m_change_destination = WitnessV0KeyHash(m_keys.Key().GetPubKey());
        CTransactionRef tx;
        CAmount fee = 0;
        int change_pos = -1;
        bilingual_str error;
        FeeCalculation calc;
        const CAmount value = (1 + static_cast<CAmount>(m_rng.randrange(3))) * COIN / 10;
        if (!CreateTransaction(w, {{to, value, false}}, tx, fee, change_pos, error, cc, calc)) {
            ++m_unpaid;
            return;
        }
        w.SetBroadcastTransactions(broadcast);
        w.CommitTransaction(tx, {}, {});
        w.SetBroadcastTransactions(true);
    }

    /** A block with the mempool's transactions (those still valid on the tip). */
    void MineBlock(bool coinbase_to_legacy, CAmount extra = 0)
    {
        std::vector<CMutableTransaction> txs;
        for (const TxMempoolInfo& info : m_mempool->infoAll()) txs.emplace_back(*info.txRef);
        ConnectOrFail(BuildBlock(txs, ALGO_SHA256D, extra,
                                 coinbase_to_legacy ? SpendKind::P2WPKH : SpendKind::ANYONE_CAN_SPEND));
    }

    /** A block double-spending an input of one of w's unconfirmed records: of a
     *  payment, by the wallet itself; of a receipt, by someone else. */
    void Conflict(CWallet& w)
    {
        CMutableTransaction conflict;
        {
            LOCK(w.m_wallet_lock);
            std::vector<const CWalletTx*> open;
            for (const auto& [txid, wtx] : w.mapWallet) {
                if (wtx.isUnconfirmed() && wtx.InMempool() && !wtx.IsCoinBase()) open.push_back(&wtx);
            }
            if (open.empty()) return;
            const CWalletTx& target = *open[m_rng.randrange(open.size())];
            const COutPoint prevout = target.tx->vin[0].prevout;
            const auto coin = std::find_if(m_coins.begin(), m_coins.end(),
                                           [&](const Spendable& c) { return c.outpoint == prevout; });
            if (coin != m_coins.end()) {
                conflict = Pay(*coin, m_elsewhere, coin->txout.nValue / 3);
            } else {
                const CWalletTx* parent = w.GetWalletTx(prevout.hash);
                if (!parent) return;
                conflict.vin.emplace_back(prevout);
                conflict.vout.emplace_back(parent->tx->vout[prevout.n].nValue - 200000, m_elsewhere);
                if (!w.SignTransaction(conflict)) return;
            }
        }
        std::vector<CMutableTransaction> txs{conflict};
        ConnectOrFail(BuildBlock(txs));
    }

    /** The mempool drops one of w's records it holds (and its descendants), as
     *  when they expire: they wait outside it until a block offers them again. */
    void Expire(CWallet& w)
    {
        std::vector<CTransactionRef> held;
        {
            LOCK(w.m_wallet_lock);
            for (const auto& [txid, wtx] : w.mapWallet) {
                if (wtx.InMempool()) held.push_back(wtx.tx);
            }
        }
        if (held.empty()) return;
        LOCK(m_mempool->cs_pool);
        m_mempool->removeRecursive(*held[m_rng.randrange(held.size())], MemPoolRemovalReason::EXPIRY);
    }

    /** Abandons one of w's records that may be abandoned. */
    void Abandon(CWallet& w)
    {
        std::vector<uint256> open;
        {
            LOCK(w.m_wallet_lock);
            for (const auto& [txid, wtx] : w.mapWallet) {
                if (!wtx.IsCoinBase() && w.TransactionCanBeAbandoned(txid)) open.push_back(txid);
            }
        }
        if (open.empty()) return;
        EXPECT_EQ(w.AbandonTransaction(open[m_rng.randrange(open.size())]), AbandonResult::ABANDONED);
    }

    /** Replaces the last one to three blocks by a longer branch: their
     *  transactions go back to the mempool, and the new blocks take what is
     *  still valid there. */
    void Reorganise()
    {
        const int back = 1 + static_cast<int>(m_rng.randrange(3));
        std::vector<CTransactionRef> taken_back;
        for (int h = Tip()->nHeight - back + 1; h <= Tip()->nHeight; ++h) {
            CBlock block;
            ASSERT_TRUE(node::ReadBlockFromDisk(block, At(h), ConsensusParams()));
            for (const CTransactionRef& tx : block.vTransactions) {
                if (!tx->IsCoinBase()) taken_back.push_back(tx);
            }
        }
        BlockValidationState state;
        ASSERT_TRUE(Chainstate().InvalidateBlock(state, At(Tip()->nHeight - back + 1))) << state.ToString();
        for (const CTransactionRef& tx : taken_back) Offer(tx);
        Sync();
        // Claiming a little less than allowed: never a copy of a block taken back.
        ++m_reorgs;
        for (int i = 0; i <= back; ++i) MineBlock(Coin(), -4 * m_reorgs - i);
    }

    /** Into the mempool if it takes it. */
    void Offer(const CTransactionRef& tx)
    {
        LOCK(cs_main);
        AcceptToMemoryPool(Chainstate(), *m_mempool, tx, false);
    }

    /** What the wallets paid to the imported key's script becomes w's: watched
     *  in the legacy wallet, a descriptor with its key in the descriptor wallet. */
    void Import(CWallet& w)
    {
        if (&w == m_legacy.get()) {
            EXPECT_TRUE(w.ImportScriptPubKeys("", {m_imported}, false, false, 1));
            return;
        }
        FlatSigningProvider keys;
        std::string error;
        std::shared_ptr<Descriptor> desc = Parse("wpkh(" + EncodeSecret(m_imported_key) + ")", keys, error);
        ASSERT_TRUE(desc) << error;
        WalletDescriptor wd(desc, 1, 0, 1, 0);
        EXPECT_TRUE(w.AddWalletDescriptor(wd, keys, "", false));
    }

    /** Deletes one of w's unconfirmed records from the file and memory. */
    void Zap(CWallet& w)
    {
        LOCK(w.m_wallet_lock);
        std::vector<uint256> open;
        for (const auto& [txid, wtx] : w.mapWallet) {
            if (wtx.GetDepthInMainChain() == 0 && !wtx.InMempool()) open.push_back(txid);
        }
        if (open.empty()) return;
        std::vector<uint256> in{open[m_rng.randrange(open.size())]}, out;
        EXPECT_EQ(w.ZapSelectTx(in, out), DBLoadResult::LOADED);
    }

    void Rescan(CWallet& w)
    {
        const int from = std::max(0, Tip()->nHeight - 1 - static_cast<int>(m_rng.randrange(20)));
        WalletRescanReserver reserver(w);
        ASSERT_TRUE(reserver.reserve());
        const auto result = w.ScanForWalletTransactions(At(from)->GetBlockHash(), from, {}, reserver, true);
        EXPECT_EQ(result.status, CWallet::RescanResult::SUCCESS);
    }

    /** The descriptor wallet again from its file: the index is rebuilt from the records. */
    void Reload()
    {
        Sync();
        const std::string file = m_desc->GetDatabase().Filename();
        for (auto& w : m_wallets) {
            if (w == m_desc) Drop(w);
        }
        m_desc.reset();
        wallet::DatabaseStatus status;
        bilingual_str error;
        auto db = wallet::MakeSQLiteDatabase(fs::path(file).parent_path(), wallet::DatabaseOptions{}, status, error);
        ASSERT_TRUE(db) << error.original;
        m_desc = std::make_shared<CWallet>(m_chain.get(), "desc", std::move(db));
        ASSERT_EQ(m_desc->LoadWallet(error), DBLoadResult::LOADED) << error.original;
        m_wallets.push_back(m_desc);
        Attach(m_desc);
        m_desc->SetBroadcastTransactions(true);
    }

    bool Coin() { return m_rng.randrange(2) == 1; }

    std::vector<Spendable> m_coins;
    size_t m_next_coin{0};
    int m_reorgs{0};
    int m_unpaid{0};
    /** Records found waiting, summed over the checks. */
    size_t m_waited{0};
    const CKey m_imported_key{[] {
        CKey key;
        key.MakeNewKey(true);
        return key;
    }()};
    const CScript m_imported{GetScriptForDestination(WitnessV0KeyHash(m_imported_key.GetPubKey()))};
    std::shared_ptr<CWallet> m_legacy;
    std::shared_ptr<CWallet> m_desc;
    FastRandomContext m_rng{uint256{std::vector<unsigned char>(32, 0x27)}};
};

TEST_F(UnspentIndexTest, KeptSetAndListingsMatchTheFullWalkThroughARandomHistory)
{
    for (CWallet* w : {m_legacy.get(), m_desc.get()}) Check(*w, "start");
    const std::vector<std::string> steps{"receive", "pay",    "pay unsent", "pay each other", "block",  "conflict",
                                         "abandon", "reorg",  "import",     "zap",            "rescan", "reload",
                                         "expire"};
    std::map<std::string, int> done;
    for (int round = 0; round < 160; ++round) {
        std::string step = steps[m_rng.randrange(steps.size())];
        // Imports and reloads are rare; blocks and receipts keep the history growing.
        if ((step == "import" || step == "reload") && m_rng.randrange(4) != 0) step = "block";
        CWallet& w = Coin() ? *m_legacy : *m_desc;
        CWallet& other = &w == m_legacy.get() ? *m_desc : *m_legacy;
        if (step == "receive") Receive(w);
        if (step == "pay") {
            const uint64_t to = m_rng.randrange(3);
            PayFrom(w, to == 0 ? m_elsewhere : to == 1 ? m_imported : NewScript(w), true);
        }
        if (step == "pay unsent") PayFrom(w, m_elsewhere, false);
        if (step == "pay each other") PayFrom(w, NewScript(other), true);
        if (step == "block") MineBlock(Coin());
        if (step == "conflict") Conflict(w);
        if (step == "abandon") Abandon(w);
        if (step == "expire") Expire(w);
        if (step == "reorg") Reorganise();
        if (step == "import") Import(w);
        if (step == "zap") Zap(w);
        if (step == "rescan") Rescan(w);
        if (step == "reload") Reload();
        ++done[step];
        const std::string name = step + " (round " + std::to_string(round) + ")";
        Check(*m_legacy, name);
        Check(*m_desc, name);
        if (HasFailure()) {
            ADD_FAILURE() << "stopped at " << name;
            break;
        }
    }
    // The history went through every kind of step, and the index followed real changes.
    for (const std::string& step : steps) EXPECT_GT(done[step], 0) << step;
    EXPECT_LT(m_unpaid * 2, done["pay"] + done["pay unsent"] + done["pay each other"]);
    // Records did wait: the waiting set was checked on more than empty sets.
    EXPECT_GT(m_waited, 0u);

    for (CWallet* w : {m_legacy.get(), m_desc.get()}) {
        LOCK(w->m_wallet_lock);
        EXPECT_GT(w->mapWallet.size(), w->UnspentCandidates().size()) << w->GetName();
        EXPECT_FALSE(w->UnspentCandidates().empty()) << w->GetName();
    }
}

// The trust kept per unconfirmed record (wallet/kept_trust.h) against the rules
// walked afresh: one table of every event that can change a record's trust or
// its parents', each on a new chain of three unconfirmed payments of the
// descriptor wallet (a spends a confirmed coin, b a's change, c b's change),
// whose answers the listings keep first. After each event every answer equals
// a fresh one, and an event that changes trust did change some (the row is not
// vacuous).
TEST_F(UnspentIndexTest, EveryRecordEventLeavesKeptTrustEqualToFreshOnes)
{
    CWallet& w = *m_desc;
    for (int i = 0; i < 12; ++i) Receive(w);
    MineBlock(false);
    Sync();
    // A payment of w's spending from (the change of a record, or a confirmed
    // coin when null), paying to; its change output and its transaction.
    const auto pay = [&](const CTransactionRef& from, int from_change, const CScript& to) {
        CCoinControl cc;
        if (from) {
            cc.SelectInput(COutPoint(from->GetHash(), from_change));
            cc.m_allow_other_inputs = false;
        }
        CTransactionRef tx;
        CAmount fee = 0;
        int change_pos = -1;
        bilingual_str error;
        FeeCalculation calc;
        EXPECT_TRUE(CreateTransaction(w, {{to, COIN / 100, false}}, tx, fee, change_pos, error, cc, calc)) << error.original << [&] {
            LOCK(w.m_wallet_lock);
            if (!from) return std::string();
            const CWalletTx& r = w.mapWallet.at(from->GetHash());
            TrustPass pass;
            return strprintf(" from depth %d mempool %d trusted %d change %d locked %d spent %d", r.GetDepthInMainChain(), r.InMempool(), w.IsTrusted(r, pass), from_change, w.IsLockedCoin(from->GetHash(), from_change), w.IsSpent(from->GetHash(), from_change));
        }();
        if (!tx) return std::make_pair(tx, -1);
        w.CommitTransaction(tx, {}, {});
        Sync();
        return std::make_pair(tx, change_pos);
    };
    struct Payments {
        CTransactionRef a, b, c;
        int a_change{-1};
    } p;
    const auto compare = [&](const std::string& name) {
        SCOPED_TRACE(name);
        LOCK(w.m_wallet_lock);
        EXPECT_EQ(AnsweredTrust(w), FreshTrust(w));
    };
    const auto fresh = [&] {
        LOCK(w.m_wallet_lock);
        return FreshTrust(w);
    };
    const auto notice_removed = [&](const CTransactionRef& tx) {
        // The node's notice of one removal, as the first of a chain's arrives.
        w.transactionRemovedFromMempool(tx, MemPoolRemovalReason::EXPIRY, 0);
    };
    const auto remove_all = [&] {
        {
            LOCK(m_mempool->cs_pool);
            m_mempool->removeRecursive(*p.a, MemPoolRemovalReason::EXPIRY);
        }
        Sync();
    };
    // The answers before the event (or the part of it that the row is about).
    std::map<uint256, bool> before;
    // Spends a's change and a's output to the imported key's script, which is
    // not the wallet's until imported.
    CTransactionRef mixed;
    struct Row {
        const char* name;
        std::function<void()> event;
        bool changes;
    };
    const std::vector<Row> rows{
        {"a payment added", [&] { pay(nullptr, 0, m_elsewhere); }, false},
        {"a parent's mempool notice of removal", [&] { notice_removed(p.a); }, true},
        {"a parent back in the mempool (notice)", [&] { notice_removed(p.a); compare("between");
                                                        w.transactionAddedToMempool(p.a, 0); }, false},
        {"removed from the mempool with its descendants", [&] { remove_all(); }, true},
        {"abandoned", [&] { remove_all(); compare("between");
                            EXPECT_EQ(w.AbandonTransaction(p.a->GetHash()), AbandonResult::ABANDONED); }, true},
        {"confirmed in a block", [&] { MineBlock(false); Sync(); }, false},
        {"a block connected on the node before the wallet hears of it", [&] { MineBlock(false); }, false},
        {"conflicted by a block", [&] {
             CMutableTransaction conflict;
             conflict.vin.emplace_back(p.a->vin[0].prevout);
             {
                 LOCK(w.m_wallet_lock);
                 const CWalletTx* parent = w.GetWalletTx(p.a->vin[0].prevout.hash);
                 ASSERT_TRUE(parent);
                 conflict.vout.emplace_back(parent->tx->vout[p.a->vin[0].prevout.n].nValue - 200000, m_elsewhere);
                 ASSERT_TRUE(w.SignTransaction(conflict));
             }
             std::vector<CMutableTransaction> txs{conflict};
             ConnectOrFail(BuildBlock(txs));
             Sync();
         }, true},
        {"a reorganisation", [&] { MineBlock(false); Sync(); compare("between"); Reorganise(); Sync(); }, false},
        {"replaced_by_txid set", [&] {
             LOCK(w.m_wallet_lock);
             EXPECT_TRUE(w.MarkReplaced(p.b->GetHash(), p.c->GetHash()));
         }, false},
        {"replaces_txid recorded", [&] {
             const auto [tx, change] = pay(nullptr, 0, m_elsewhere);
             ASSERT_TRUE(tx);
             LOCK(w.m_wallet_lock);
             w.mapWallet.at(tx->GetHash()).mapValue["replaces_txid"] = p.a->GetHash().ToString();
         }, false},
        {"a coin locked", [&] {
             LOCK(w.m_wallet_lock);
             w.LockCoin(COutPoint(p.c->GetHash(), 0));
         }, false},
        {"-spendzeroconfchange off", [&] {
             LOCK(w.m_wallet_lock);
             w.m_spend_zero_conf_change = false;
         }, true},
        {"-spendzeroconfchange on again", [&] {
             {
                 LOCK(w.m_wallet_lock);
                 w.m_spend_zero_conf_change = false;
             }
             compare("between");
             LOCK(w.m_wallet_lock);
             w.m_spend_zero_conf_change = true;
         }, false},
        {"a parent deleted (removeprunedfunds)", [&] {
             std::vector<uint256> in{p.a->GetHash()}, out;
             LOCK(w.m_wallet_lock);
             EXPECT_EQ(w.ZapSelectTx(in, out), DBLoadResult::LOADED);
         }, true},
        {"a deleted parent back from the mempool", [&] {
             {
                 std::vector<uint256> in{p.a->GetHash()}, out;
                 LOCK(w.m_wallet_lock);
                 EXPECT_EQ(w.ZapSelectTx(in, out), DBLoadResult::LOADED);
             }
             compare("between");
             w.transactionAddedToMempool(p.a, 0);
         }, false},
        {"a rescan", [&] { Rescan(w); }, false},
        {"the key of a parent's output imported", [&] {
             const auto [tx, change] = pay(nullptr, 0, m_imported);
             ASSERT_TRUE(tx);
             const int imported = change == 0 ? 1 : 0;
             CMutableTransaction spend;
             spend.vin.emplace_back(COutPoint(tx->GetHash(), change));
             spend.vin.emplace_back(COutPoint(tx->GetHash(), imported));
             spend.vout.emplace_back(tx->vout[change].nValue + tx->vout[imported].nValue - 100000, m_elsewhere);
             {
                 LOCK(w.m_wallet_lock);
                 EXPECT_FALSE(w.SignTransaction(spend));
             }
             FillableSigningProvider keys;
             ASSERT_TRUE(keys.AddKey(m_imported_key));
             std::map<COutPoint, ::Coin> coins;
             for (const CTxIn& in : spend.vin) coins[in.prevout] = ::Coin(tx->vout[in.prevout.n], 0, false);
             std::map<int, std::string> errors;
             ASSERT_TRUE(SignTransaction(spend, &keys, coins, SIGHASH_ALL, errors));
             mixed = MakeTransactionRef(spend);
             Offer(mixed);
             Sync();
             compare("between");
             {
                 LOCK(w.m_wallet_lock);
                 ASSERT_TRUE(w.mapWallet.count(mixed->GetHash()));
             }
             before = fresh();
             Import(w);
         }, true},
        {"reloaded from the file", [&] { Reload(); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CWallet& now = *m_desc;
        ASSERT_EQ(&now, &w) << "the table runs on one wallet object until its last row";
        Sync();
        std::tie(p.a, p.a_change) = pay(nullptr, 0, m_elsewhere);
        ASSERT_TRUE(p.a);
        const auto b = pay(p.a, p.a_change, m_elsewhere);
        p.b = b.first;
        ASSERT_TRUE(p.b);
        p.c = pay(p.b, b.second, m_elsewhere).first;
        ASSERT_TRUE(p.c);
        {
            // The listings keep every unconfirmed record's answer.
            LOCK(w.m_wallet_lock);
            std::vector<COutput> coins;
            w.AvailableCoins(coins);
            EXPECT_TRUE(AnsweredTrust(w).at(p.c->GetHash()));
        }
        before = fresh();
        row.event();
        if (HasFatalFailure()) return;
        if (std::string(row.name) == "reloaded from the file") {
            LOCK(m_desc->m_wallet_lock);
            EXPECT_EQ(AnsweredTrust(*m_desc), FreshTrust(*m_desc));
            break;
        }
        compare("after");
        if (row.changes) {
            std::map<uint256, bool> after = fresh();
            bool changed = false;
            for (const auto& [txid, trusted] : before) changed |= after.count(txid) && after.at(txid) != trusted;
            EXPECT_TRUE(changed) << "the event changed no record's trust";
        }
        {
            LOCK(w.m_wallet_lock);
            w.m_spend_zero_conf_change = true;
        }
        MineBlock(false);
        Sync();
    }
}

TEST_F(UnspentIndexTest, RecordsComeBackWhenTheirSpenderGoesOrTheirOutputBecomesTheWallets)
{
    // A confirmed coin of the descriptor wallet's, paid partly to the key imported later.
    Receive(*m_desc);
    MineBlock(false);
    Sync();
    CAmount fee = 0;
    int change_pos = -1;
    bilingual_str error;
    FeeCalculation calc;
    CTransactionRef paid;
    ASSERT_TRUE(CreateTransaction(*m_desc, {{m_imported, COIN / 10, false}}, paid, fee, change_pos, error, CCoinControl(),
                                  calc))
        << error.original;
    ASSERT_EQ(m_desc->CommitTransaction(paid, {}, {}), CommitResult::SENT);
    ASSERT_GE(change_pos, 0);
    const COutPoint change(paid->GetHash(), static_cast<uint32_t>(change_pos));
    MineBlock(false);
    const auto spend_change = [&](bool broadcast) {
        CCoinControl only_change;
        only_change.SelectInput(change);
        CTransactionRef spend;
        int pos = -1;
        EXPECT_TRUE(CreateTransaction(*m_desc, {{m_elsewhere, COIN / 100, false}}, spend, fee, pos, error, only_change,
                                      calc))
            << error.original;
        m_desc->SetBroadcastTransactions(broadcast);
        EXPECT_EQ(m_desc->CommitTransaction(spend, {}, {}), CommitResult::SENT);
        m_desc->SetBroadcastTransactions(true);
        return spend;
    };
    const auto listed = [&] { return WITH_LOCK(m_desc->m_wallet_lock, return m_desc->UnspentCandidates().count(paid->GetHash()) > 0); };
    Check(*m_desc, "the payment");
    EXPECT_TRUE(listed());

    // Its change spent, unsent: nothing of the payment is the wallet's and unspent.
    const CTransactionRef unsent = spend_change(false);
    Check(*m_desc, "the change spent");
    EXPECT_FALSE(listed());
    // That spend forgotten, as a refused payment is: the change is back.
    WITH_LOCK(m_desc->m_wallet_lock, m_desc->ForgetTransaction(unsent->GetHash()));
    Check(*m_desc, "the spend forgotten");
    EXPECT_TRUE(listed());

    // Spent again and confirmed; then the key is imported: the output paid to it
    // makes the payment a wallet's coin again.
    spend_change(true);
    MineBlock(false);
    Check(*m_desc, "spent again");
    EXPECT_FALSE(listed());
    // A wallet whose last block is set below its records' blocks sees their spends
    // undone (a negative depth), and so does the index.
    {
        LOCK(m_desc->m_wallet_lock);
        const int tip = m_desc->GetLastBlockHeight();
        m_desc->SetLastBlockProcessed(tip - 2, At(tip - 2)->GetBlockHash());
        EXPECT_TRUE(m_desc->UnspentCandidates().count(paid->GetHash()));
        EXPECT_EQ(m_desc->UnspentCandidates(), Walked(*m_desc));
        EXPECT_EQ(m_desc->WaitingForMempool(), WalkedWaiting(*m_desc));
        m_desc->SetLastBlockProcessed(tip, At(tip)->GetBlockHash());
        EXPECT_EQ(m_desc->WaitingForMempool(), WalkedWaiting(*m_desc));
    }
    Check(*m_desc, "the last block back", /*exact=*/false);
    Import(*m_desc);
    Check(*m_desc, "the import");
    EXPECT_TRUE(listed());
    LOCK(m_desc->m_wallet_lock);
    std::vector<COutput> coins;
    m_desc->AvailableCoins(coins);
    EXPECT_TRUE(std::any_of(coins.begin(), coins.end(), [&](const COutput& c) {
        return c.m_wallet_tx->GetHash() == paid->GetHash() && paid->vout[c.m_index].scriptPubKey == m_imported;
    }));
}

} // namespace
} // namespace test
