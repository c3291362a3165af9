// The spend and order indexes: records entered through LoadToWallet, metadata
// copied between equivalent spends, spent tests, renumbering and smart time.

#include <test/interfaces/chain_fixture.h>
#include <test/lib/log_capture.h>
#include <test/wallet/wallet_object_setup.h>

#include <primitives/transaction.h>
#include <script/script.h>
#include <wallet/transaction.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <list>
#include <string>
#include <vector>

using namespace wallet;

namespace {

/** A transaction spending prevouts to one output of value; tag varies the
 *  signature scripts (a malleated copy keeps its txid without them). */
CTransactionRef MakeTx(const std::vector<COutPoint>& prevouts, CAmount value, unsigned char tag = 0)
{
    CMutableTransaction mtx;
    for (const COutPoint& p : prevouts) {
        CTxIn in(p);
        // Tag 0 leaves the script empty. Any other tag pushes that one byte, so MakeTx({Prev(2)},
        // 1000, 1) and the same call with tag 2 agree in prevouts and outputs but have different
        // hashes.
        if (tag) in.scriptSig = CScript() << std::vector<unsigned char>(1, tag);
        mtx.vin.push_back(in);
    }
    mtx.vout.emplace_back(value, CScript() << OP_1);
    return MakeTransactionRef(mtx);
}

/** A hash whose first byte is n. */
uint256 Id(unsigned char n)
{
    // Callers pass distinct values of n to get distinct hashes, and the numbers stay apart between
    // the tests' loops to keep the outpoints readable.
    uint256 id;
    *id.begin() = n;
    return id;
}

// Output 0 of a made-up transaction that is not entered in the wallet, so a transaction spending
// it has an input the wallet cannot look up.
COutPoint Prev(unsigned char n) { return COutPoint(Id(n), 0); }

/** The fields a stored record carries, for entering it through LoadToWallet. */
struct Stored {
    // The tests fill this struct by position: {child, 1} sets tx and order_pos and leaves the
    // defaults below in force. Moving or inserting a field silently changes what those
    // initialisers mean.
    CTransactionRef tx;
    // -1 stands for a record without a position; ReorderTransactions is expected to give it one.
    int64_t order_pos{-1};
    uint32_t time_received{0};
    CWalletTx::Status status{CWalletTx::UNCONFIRMED};
    uint256 block{};
    int block_height{0};
    mapValue_t map_value{};
    uint32_t smart_time{0};
    bool from_me{false};
};

// Takes m_wallet_lock itself, so the tests call it before they take the lock for their own checks.
// The result is that of LoadToWallet.
bool Enter(CWallet& w, const Stored& s)
{
    LOCK(w.m_wallet_lock);
    // The callback fills the record that LoadToWallet hands it, and its return value accepts or
    // refuses the record. Its second argument is ignored here.
    return w.LoadToWallet(s.tx->GetHash(), [&](CWalletTx& wtx, bool) {
        wtx.tx = s.tx;
        wtx.order_pos = s.order_pos;
        wtx.time_received = s.time_received;
        wtx.m_confirm.status = s.status;
        wtx.m_confirm.hashBlock = s.block;
        wtx.m_confirm.block_height = s.block_height;
        wtx.mapValue = s.map_value;
        wtx.smart_time = s.smart_time;
        wtx.from_me = s.from_me;
        return true;
    });
}

class SpendIndex : public test::WalletObjectTest
{
protected:
    std::unique_ptr<CWallet> m_w = MakeWallet();
    // A transaction that was not entered makes at() throw, which fails the test instead of adding
    // an empty record as operator[] would.
    const CWalletTx& Rec(const CTransactionRef& tx)
    {
        LOCK(m_w->m_wallet_lock);
        return m_w->mapWallet.at(tx->GetHash());
    }
};

TEST_F(SpendIndex, SpendUnlocksItsOutpointAndIsFoundByItsTxid)
{
    const auto parent = MakeTx({Prev(1)}, 1000);
    const auto child = MakeTx({COutPoint(parent->GetHash(), 0)}, 900);
    {
        LOCK(m_w->m_wallet_lock);
        // The outpoint is locked before either record is entered, so its absence further down is
        // the effect of entering the child.
        m_w->m_locked_coins.insert(COutPoint(parent->GetHash(), 0));
    }
    ASSERT_TRUE(Enter(*m_w, {parent, 0}));
    ASSERT_TRUE(Enter(*m_w, {child, 1}));
    LOCK(m_w->m_wallet_lock);
    EXPECT_EQ(m_w->m_locked_coins.count(COutPoint(parent->GetHash(), 0)), 0U);
    EXPECT_TRUE(m_w->HasWalletSpend(parent->GetHash()));
    // The child spends only another txid's output.
    EXPECT_FALSE(m_w->HasWalletSpend(child->GetHash()));
    // The index answers for outpoints whose transaction the wallet does not hold.
    EXPECT_TRUE(m_w->HasWalletSpend(Prev(1).hash));
    // The parent's own input is indexed under its outpoint although no record exists for the
    // transaction it names.
    EXPECT_EQ(m_w->m_tx_spends.count(Prev(1)), 1U);
}

TEST_F(SpendIndex, MalleatedCopyTakesOverMetadataRealConflictKeepsItsOwn)
{
    // Three spends of one outpoint: the first two differ only in the signature script, the third
    // also pays 700 instead of 1000 and so is a different payment.
    const auto original = MakeTx({Prev(2)}, 1000, 1);
    const auto malleated = MakeTx({Prev(2)}, 1000, 2);
    const auto conflict = MakeTx({Prev(2)}, 700, 3);
    // With equal hashes the second Enter would reach the first one's record, and the checks on the
    // copy would prove nothing.
    ASSERT_NE(original->GetHash(), malleated->GetHash());
    ASSERT_TRUE(Enter(*m_w, {original, 5, 100, CWalletTx::UNCONFIRMED, {}, 0, {{"comment", "first"}}, 150, true}));
    // Only the position and arrival time are given. The comment, smart time 150 and from_me found
    // on this record later must therefore come from the original.
    ASSERT_TRUE(Enter(*m_w, {malleated, 6, 200}));
    ASSERT_TRUE(Enter(*m_w, {conflict, 7, 300, CWalletTx::UNCONFIRMED, {}, 0, {{"comment", "other"}}, 0, false}));
    const CWalletTx& copy = Rec(malleated);
    EXPECT_EQ(copy.mapValue.at("comment"), "first");
    EXPECT_EQ(copy.smart_time, 150U);
    EXPECT_TRUE(copy.from_me);
    // Position and arrival time describe this record's own entry and are not copied: they stay 6
    // and 200, not the original's 5 and 100.
    EXPECT_EQ(copy.order_pos, 6);
    EXPECT_EQ(copy.time_received, 200U);
    const CWalletTx& other = Rec(conflict);
    EXPECT_EQ(other.mapValue.at("comment"), "other");
    EXPECT_FALSE(other.from_me);
    EXPECT_EQ(other.smart_time, 0U);
}

// Only a spender that is confirmed, or unconfirmed and not abandoned, spends.
TEST_F(SpendIndex, IsSpentBySpenderState)
{
    {
        LOCK(m_w->m_wallet_lock);
        // Puts the wallet's last block at height 10, above the height 8 used by the confirmed and
        // conflicted rows.
        m_w->SetLastBlockProcessed(10, Id(0x77));
    }
    // The confirmed and conflicted rows share height 8, so their differing results rest on the
    // status alone.
    const struct {
        const char* name;
        CWalletTx::Status status;
        int height;
        bool spent;
    } cases[] = {
        {"unconfirmed", CWalletTx::UNCONFIRMED, 0, true},
        {"confirmed", CWalletTx::CONFIRMED, 8, true},
        {"abandoned", CWalletTx::ABANDONED, 0, false},
        {"conflicted", CWalletTx::CONFLICTED, 8, false},
    };
    // The rows share one wallet, so n grows to give each parent a fresh prevout; a reused one
    // would produce the same parent transaction again.
    unsigned char n = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parent = MakeTx({Prev(++n)}, 1000);
        const auto spender = MakeTx({COutPoint(parent->GetHash(), 0)}, 900);
        ASSERT_TRUE(Enter(*m_w, {parent, -1}));
        ASSERT_TRUE(Enter(*m_w, {spender, -1, 0, c.status, c.status == CWalletTx::ABANDONED ? uint256() : Id(0x55), c.height}));
        LOCK(m_w->m_wallet_lock);
        EXPECT_EQ(m_w->IsSpent(parent->GetHash(), 0), c.spent);
        // The parent has a single output, so index 1 has no spender whatever the row's status.
        EXPECT_FALSE(m_w->IsSpent(parent->GetHash(), 1));
    }
}

TEST_F(SpendIndex, RefusedOrFailingFillLeavesNoRecord)
{
    const auto tx = MakeTx({Prev(30)}, 1000);
    LOCK(m_w->m_wallet_lock);
    EXPECT_FALSE(m_w->LoadToWallet(tx->GetHash(), [](CWalletTx&, bool) { return false; }));
    // The exception must pass through LoadToWallet to the caller. The same txid is used as in the
    // refused load, and the checks below cover both attempts.
    EXPECT_THROW(m_w->LoadToWallet(tx->GetHash(), [](CWalletTx&, bool) -> bool { throw std::ios_base::failure("end of data"); }),
                 std::ios_base::failure);
    EXPECT_TRUE(m_w->mapWallet.empty());
    EXPECT_TRUE(m_w->m_tx_spends.empty());
    EXPECT_TRUE(m_w->m_ordered_txs.empty());
}

/** The order positions of records by received time, after ReorderTransactions. */
TEST_F(SpendIndex, ReorderTransactionsNumbersUnorderedRecords)
{
    // In the second row the record at 0 keeps its place and is not written, the unordered one
    // takes 1, and the one stored at 1 has to move to 2. In the first row the unordered record
    // takes 0 and pushes both others up, so three are written.
    const struct {
        const char* name;
        std::vector<int64_t> stored; // by received time
        std::vector<int64_t> expected;
        std::vector<bool> written;
        int64_t next;
    } cases[] = {
        {"(-1, 0, 1)", {-1, 0, 1}, {0, 1, 2}, {true, true, true}, 3},
        {"(0, -1, 1)", {0, -1, 1}, {0, 1, 2}, {false, true, true}, 3},
        {"none", {}, {}, {}, 0},
    };
    unsigned char n = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The old wallet goes before its directory is removed, and the new one starts without
        // records or positions from the previous row.
        m_w.reset();
        fs::remove_all(Dir() / "w");
        m_w = MakeWallet();
        std::vector<CTransactionRef> txs;
        for (size_t i = 0; i < c.stored.size(); ++i) {
            txs.push_back(MakeTx({Prev(++n)}, 1000));
            // Arrival times 1000, 1001, 1002 follow the vector's order, so txs[i] belongs to
            // stored[i], expected[i] and written[i].
            ASSERT_TRUE(Enter(*m_w, {txs.back(), c.stored[i], static_cast<uint32_t>(1000 + i)}));
        }
        ASSERT_EQ(m_w->ReorderTransactions(), DBLoadResult::LOADED);
        LOCK(m_w->m_wallet_lock);
        EXPECT_EQ(m_w->m_order_pos_next, c.next);
        std::vector<int64_t> history;
        for (const auto& [pos, wtx] : m_w->m_ordered_txs) {
            // The index key and the record's own field have to move together; a record renumbered
            // without being re-keyed would fail here.
            EXPECT_EQ(pos, wtx->order_pos);
            history.push_back(wtx->order_pos);
        }
        EXPECT_EQ(history, c.expected);
        for (size_t i = 0; i < txs.size(); ++i) {
            EXPECT_EQ(m_w->mapWallet.at(txs[i]->GetHash()).order_pos, c.expected[i]);
            // Loading wrote nothing, so a record in the file is one the renumbering wrote.
            std::string key_hex = HexStr(txs[i]->GetHash());
            EXPECT_EQ(RecordHex("tx", key_hex).empty(), !c.written[i]) << i;
        }
        // The next position is stored as eight little-endian bytes, so 3 reads 03 followed by
        // seven zero bytes. It is written even for the empty wallet.
        EXPECT_EQ(RecordHex("orderposnext"), c.next == 3 ? "0300000000000000" : "0000000000000000");
    }
}

TEST_F(SpendIndex, MarkDirtyReachesEveryRecordAndInputsOnlyTheirs)
{
    const auto a = MakeTx({Prev(60)}, 1000);
    const auto b = MakeTx({Prev(61)}, 1000);
    // The second input names a transaction the wallet does not hold, which MarkInputsDirty has to
    // pass over. The spend itself is not entered either.
    const auto spend_a = MakeTx({COutPoint(a->GetHash(), 0), Prev(62)}, 900);
    ASSERT_TRUE(Enter(*m_w, {a, 0}));
    ASSERT_TRUE(Enter(*m_w, {b, 1}));
    LOCK(m_w->m_wallet_lock);
    // Cleared by hand first, so that a true value afterwards can only have been set by the calls
    // under test.
    for (auto& [hash, wtx] : m_w->mapWallet) wtx.m_cache_empty = false;
    m_w->MarkInputsDirty(spend_a);
    EXPECT_TRUE(m_w->mapWallet.at(a->GetHash()).m_cache_empty);
    EXPECT_FALSE(m_w->mapWallet.at(b->GetHash()).m_cache_empty);
    m_w->MarkDirty();
    EXPECT_TRUE(m_w->mapWallet.at(b->GetHash()).m_cache_empty);
}

/** A wallet on the chain fixture, for block lookups. */
class SpendIndexChain : public test::ChainInterfaceTest
{
protected:
    void SetUp() override
    {
        ChainInterfaceTest::SetUp();
        wallet::DatabaseStatus status;
        bilingual_str error;
        auto db = wallet::MakeSQLiteDatabase(fs::path(m_dir.path().string()) / "w", wallet::DatabaseOptions{}, status, error);
        ASSERT_TRUE(db) << error.original;
        m_w = std::make_unique<CWallet>(m_chain.get(), "w", std::move(db));
    }
    void TearDown() override
    {
        // The wallet was given a plain pointer from m_chain, so it is destroyed before the base
        // class takes the chain down.
        m_w.reset();
        ChainInterfaceTest::TearDown();
    }
    uint32_t BlockTime(const CBlockIndex* index) { return index->GetBlockTime(); }

    // Declared ahead of m_log, whose initialiser uses its path; members are built in the order of
    // declaration and destroyed in reverse.
    test::TempDir m_dir;
    test::LogCapture m_log{m_dir.path()};
    std::unique_ptr<CWallet> m_w;
};

// A confirmed record keeps its block in the active chain (with its height) and
// becomes unconfirmed when the block is unknown or left the chain.
TEST_F(SpendIndexChain, LoadedBlockStateFollowsTheActiveChain)
{
    Mine(3);
    const CBlockIndex* kept = At(2);
    // Read before the disconnect, after which Tip() is a different block.
    const uint256 gone_hash = Tip()->GetBlockHash();
    ASSERT_EQ(DisconnectTip(), DisconnectResult::DISCONNECT_OK);
    const struct {
        const char* name;
        CWalletTx::Status status;
        uint256 block;
        CWalletTx::Status expected;
        int height;
    } cases[] = {
        {"in the active chain", CWalletTx::CONFIRMED, kept->GetBlockHash(), CWalletTx::CONFIRMED, 2},
        {"disconnected", CWalletTx::CONFIRMED, gone_hash, CWalletTx::UNCONFIRMED, 0},
        {"unknown", CWalletTx::CONFIRMED, Id(0x99), CWalletTx::UNCONFIRMED, 0},
        {"conflicted in an unknown block", CWalletTx::CONFLICTED, Id(0x98), CWalletTx::UNCONFIRMED, 0},
        {"abandoned", CWalletTx::ABANDONED, uint256(), CWalletTx::ABANDONED, 0},
    };
    unsigned char n = 70;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tx = MakeTx({Prev(++n)}, 1000);
        // The height is entered as 0, so the 2 expected in the first row must have been looked up
        // in the chain.
        ASSERT_TRUE(Enter(*m_w, {tx, -1, 0, c.status, c.block, 0}));
        LOCK(m_w->m_wallet_lock);
        const CWalletTx& wtx = m_w->mapWallet.at(tx->GetHash());
        EXPECT_EQ(wtx.m_confirm.status, c.expected);
        EXPECT_EQ(wtx.m_confirm.block_height, c.height);
        if (c.expected != CWalletTx::CONFIRMED) {
            EXPECT_TRUE(wtx.m_confirm.hashBlock.IsNull());
            EXPECT_EQ(wtx.m_confirm.nIndex, 0);
        }
    }
}

// The worked examples: a block older than the last record is placed at that
// record; a later record within five minutes raises the time; alone, the earlier
// of block and arrival.
TEST_F(SpendIndexChain, SmartTime)
{
    Mine(1);
    const CBlockIndex* block = Tip();
    const int64_t b = BlockTime(block);
    // The rows fit the larger of the previous record's time and min(block time, arrival). First
    // row: min(b, b + 100) is b, and b + 50 is later, so b + 50. Second row: min(b, b - 1000) is b
    // - 1000, and the previous record, 200 seconds after the arrival and so within the 300
    // allowed, raises it to b - 800.
    const struct {
        const char* name;
        int64_t received;
        std::optional<int64_t> previous;
        int64_t expected;
    } cases[] = {
        {"block older than the previous record", b + 100, b + 50, b + 50},
        {"previous record within tolerance", b - 1000, b - 800, b - 800},
        {"alone, block later", b - 10, std::nullopt, b - 10},
        {"alone, block earlier", b + 10, std::nullopt, b},
    };
    unsigned char n = 90;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_w.reset();
        fs::remove_all(fs::path(m_dir.path().string()) / "w");
        wallet::DatabaseStatus status;
        bilingual_str error;
        m_w = std::make_unique<CWallet>(m_chain.get(), "w",
                                        wallet::MakeSQLiteDatabase(fs::path(m_dir.path().string()) / "w", wallet::DatabaseOptions{}, status, error));
        // Entered first and at position 0, ahead of the tested record at 1, so that it counts as
        // the previous record.
        if (c.previous) { ASSERT_TRUE(Enter(*m_w, {MakeTx({Prev(++n)}, 5), 0, static_cast<uint32_t>(*c.previous)})); }
        const auto tx = MakeTx({Prev(++n)}, 1000);
        ASSERT_TRUE(Enter(*m_w, {tx, 1, static_cast<uint32_t>(c.received), CWalletTx::CONFIRMED, block->GetBlockHash(), 0}));
        LOCK(m_w->m_wallet_lock);
        const CWalletTx& wtx = m_w->mapWallet.at(tx->GetHash());
        EXPECT_EQ(int64_t{m_w->ComputeTimeSmart(wtx)}, c.expected);
    }
    // Unconfirmed, and confirmed in a block the chain does not know: the arrival time.
    const auto loose = MakeTx({Prev(++n)}, 1000);
    ASSERT_TRUE(Enter(*m_w, {loose, 2, static_cast<uint32_t>(b + 5000)}));
    LOCK(m_w->m_wallet_lock);
    CWalletTx& wtx = m_w->mapWallet.at(loose->GetHash());
    EXPECT_EQ(int64_t{m_w->ComputeTimeSmart(wtx)}, b + 5000);
    // Changed in place because Enter would not keep this state: loading turns a record confirmed
    // in an unknown block into an unconfirmed one.
    wtx.m_confirm.status = CWalletTx::CONFIRMED;
    wtx.m_confirm.hashBlock = Id(0x42);
    EXPECT_EQ(int64_t{m_w->ComputeTimeSmart(wtx)}, b + 5000);
    // The time returned is the same as for the unconfirmed record, so the log line is what shows
    // that the block lookup was tried and failed.
    EXPECT_TRUE(m_log.Has("ComputeTimeSmart: found " + loose->GetHash().ToString() + " in block"));
}

} // namespace
