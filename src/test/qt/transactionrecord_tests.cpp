// The rows of a wallet transaction and their status, over constructed wallet
// transactions (the pure part; the real wallet's rows are checked by the table
// model's tests).

#include <qt/transactionrecord.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <interfaces/wallet.h>
#include <key_io.h>
#include <primitives/transaction.h>

#include <test/qt/qt_fixture.h>

#include <string>
#include <vector>

namespace qt_tests {
namespace {

using wallet::isminetype;
// Short names keep each line of the case table readable as ownership, value and destination.
constexpr isminetype NO = wallet::ISMINE_NO;
constexpr isminetype WATCH = wallet::ISMINE_WATCH_ONLY;
constexpr isminetype MINE = wallet::ISMINE_SPENDABLE;
// A thousandth of a coin, used as the fee in the cases, small enough to tell apart from the
// whole-coin amounts.
constexpr CAmount mZLN = COIN / 1000;

// Shares its name with the record class under test, so the tests write ::TransactionRecord for the
// real one.
class TransactionRecord : public QtTest
{
protected:
    void SetUp() override
    {
        QtTest::SetUp();
        // Encoding an address reads the globally selected chain parameters. Without this choice
        // the zlnrt1 prefixes checked below could not be relied on.
        SelectParams(CBaseChainParams::REGTEST);
    }
};

/** Destination number k: 0 none, 1 to 9 key hashes, 10 ML-DSA, 11 SLH-DSA. */
CTxDestination Dest(int k)
{
    // The number goes into the first byte of an otherwise zero hash, so different numbers give
    // different destinations and the same number gives the same address in each call. That lets a
    // case name its expected address by number alone.
    if (k == 0) return CNoDestination{};
    uint256 program;
    program.begin()[0] = static_cast<unsigned char>(k);
    if (k == 10) return WitnessV2MLDSA(program);
    if (k == 11) return WitnessV3SLHDSA(program);
    uint160 hash;
    hash.begin()[0] = static_cast<unsigned char>(k);
    return WitnessV0KeyHash(hash);
}

std::string Addr(int k) { return EncodeDestination(Dest(k)); }

// One output of a made-up transaction. The ownership of the output and that of its destination are
// separate, because they can disagree: an output marked MINE whose destination is NO yields a row
// with the "from" text in place of an address.
struct Out {
    CAmount value;
    isminetype mine;
    int dest;
    isminetype dest_mine;
};

// Builds a wallet transaction from its parts. Credit, debit and change are taken as given and
// never summed from the outputs, so a case must supply figures that fit, or may choose ones that
// do not, such as a credit with no output of the wallet.
interfaces::WalletTx MakeWtx(const std::vector<isminetype>& ins, const std::vector<Out>& outs, CAmount credit,
                             CAmount debit, CAmount change = 0, bool coinbase = false,
                             std::map<std::string, std::string> value_map = {})
{
    CMutableTransaction mtx;
    for (size_t i = 0; i < ins.size(); ++i) {
        uint256 prev;
        // Each input spends a different invented output: the index plus one goes into the hash, so
        // no two inputs of a case coincide.
        prev.begin()[1] = static_cast<unsigned char>(i + 1);
        mtx.vin.emplace_back(COutPoint(prev, 0));
    }
    // A coinbase has exactly one input with a null previous output, which is what a
    // default-constructed input holds. The ownership list still follows the argument, so it stays
    // empty when no inputs are passed.
    if (coinbase) mtx.vin.resize(1);
    interfaces::WalletTx wtx;
    for (const Out& o : outs) {
        // Destination 0 has no address, so its output gets a bare OP_RETURN script. The shift
        // binds tighter than the conditional, so the opcode is added in that branch only.
        mtx.vout.emplace_back(o.value, o.dest ? GetScriptForDestination(Dest(o.dest)) : CScript() << OP_RETURN);
        // The three lists run parallel to the outputs and are read by output index, so each output
        // must add one entry to every one of them.
        wtx.output_ownership.push_back(o.mine);
        wtx.output_destinations.push_back(Dest(o.dest));
        wtx.output_destination_ownership.push_back(o.dest_mine);
    }
    // The transaction is moved from here, so its inputs and outputs must be complete by now.
    wtx.tx = MakeTransactionRef(std::move(mtx));
    wtx.input_ownership = ins;
    wtx.credit = credit;
    wtx.debit = debit;
    wtx.change = change;
    wtx.time = 1'700'000'000;
    wtx.value_map = std::move(value_map);
    wtx.is_coinbase = coinbase;
    return wtx;
}

// What one row of the decomposition should hold.
struct Row {
    ::TransactionRecord::Type type;
    // Index into the transaction's outputs, not a row counter: the second row of the coinbase case
    // is output 2, since output 1 belongs to someone else.
    int output;
    // Zero or negative; money that leaves is written with its sign.
    CAmount debit;
    CAmount credit;
    std::string address;
    bool watch;
};

TEST_F(TransactionRecord, DecompositionTable)
{
    using T = ::TransactionRecord;
    struct Case {
        const char* name;
        interfaces::WalletTx wtx;
        std::vector<Row> rows;
    };
    // The markup characters must come back unchanged in the address field, so escaping is left to
    // whoever displays the text.
    const std::map<std::string, std::string> from_to{{"from", "Alice <b>&"}, {"to", "shop"}};
    // The fee is the debit less the sum of all outputs. With change: 7.001 - (5 + 2) = 0.001, so
    // the payee's row shows -5.001. With two payees: 5.001 - 5 = 0.001 goes on output 1 alone,
    // giving -1.001 and -2. Paying yourself takes the change off both sides: debit -(4.001 - 2) =
    // -2.001 and credit 4 - 2 = 2, so the row nets the fee. A mixed transaction has just its net,
    // 1 - 2 = -1.
    const std::vector<Case> cases = {
        {"coinbase paying outputs 0 and 2",
         MakeWtx({}, {{50 * COIN, MINE, 1, MINE}, {COIN, NO, 2, NO}, {3 * COIN, MINE, 3, NO}}, 0, 0, 0, true, from_to),
         {{T::Generated, 0, 0, 50 * COIN, Addr(1), false}, {T::Generated, 2, 0, 3 * COIN, "Alice <b>&", false}}},
        {"received on own address and from other, one watch-only",
         MakeWtx({NO}, {{2 * COIN, MINE, 1, MINE}, {COIN, WATCH, 2, NO}, {7 * COIN, NO, 3, NO}}, 3 * COIN, 0, 0, false,
                 from_to),
         {{T::RecvWithAddress, 0, 0, 2 * COIN, Addr(1), false}, {T::RecvFromOther, 1, 0, COIN, "Alice <b>&", true}}},
        {"post-quantum receipts",
         MakeWtx({NO}, {{COIN, MINE, 10, MINE}, {2 * COIN, MINE, 11, MINE}}, 3 * COIN, 0),
         {{T::RecvWithAddress, 0, 0, COIN, Addr(10), false}, {T::RecvWithAddress, 1, 0, 2 * COIN, Addr(11), false}}},
        {"receive with no output of the wallet", MakeWtx({NO}, {{COIN, NO, 1, NO}}, COIN, 0), {}},
        {"net 0 without coinbase is no receipt",
         MakeWtx({MINE}, {{COIN, MINE, 1, MINE}}, COIN, COIN, 0),
         {{T::SendToSelf, 0, -COIN, COIN, Addr(1), false}}},
        {"payment with change: the fee on the payee",
         MakeWtx({MINE}, {{5 * COIN, NO, 2, NO}, {2 * COIN, MINE, 1, MINE}}, 2 * COIN, 7 * COIN + mZLN, 2 * COIN),
         {{T::SendToAddress, 0, -(5 * COIN + mZLN), 0, Addr(2), false}}},
        {"two payees: the whole fee on the first paid output",
         MakeWtx({MINE, MINE}, {{2 * COIN, MINE, 1, MINE}, {COIN, NO, 2, NO}, {2 * COIN, NO, 3, NO}}, 2 * COIN,
                 5 * COIN + mZLN, 2 * COIN),
         {{T::SendToAddress, 1, -(COIN + mZLN), 0, Addr(2), false}, {T::SendToAddress, 2, -2 * COIN, 0, Addr(3), false}}},
        {"no fee added when the inputs do not exceed the outputs",
         MakeWtx({MINE}, {{3 * COIN, NO, 2, NO}}, 0, 2 * COIN),
         {{T::SendToAddress, 0, -3 * COIN, 0, Addr(2), false}}},
        {"payment to an output without address takes the 'to' text",
         MakeWtx({MINE}, {{COIN, NO, 0, NO}}, 0, COIN, 0, false, from_to),
         {{T::SendToOther, 0, -COIN, 0, "shop", false}}},
        {"payment to an output without address nor 'to' text", MakeWtx({MINE}, {{COIN, NO, 0, NO}}, 0, COIN),
         {{T::SendToOther, 0, -COIN, 0, "", false}}},
        {"payment from a watch-only input",
         MakeWtx({WATCH}, {{COIN, NO, 2, NO}}, 0, COIN),
         {{T::SendToAddress, 0, -COIN, 0, Addr(2), true}}},
        {"payment to yourself lists every output address",
         MakeWtx({MINE}, {{COIN, MINE, 1, MINE}, {COIN, MINE, 0, NO}, {2 * COIN, MINE, 10, MINE}}, 4 * COIN,
                 4 * COIN + mZLN, 2 * COIN),
         {{T::SendToSelf, 0, 2 * COIN - (4 * COIN + mZLN), 2 * COIN, Addr(1) + ", , " + Addr(10), false}}},
        {"one foreign input makes a mixed row",
         MakeWtx({MINE, NO}, {{COIN, NO, 2, NO}, {COIN, WATCH, 1, WATCH}}, COIN, 2 * COIN),
         {{T::Other, 0, -COIN, 0, "", true}}},
    };
    for (const Case& c : cases) {
        const QList<T> records = T::decomposeTransaction(c.wtx);
        // Stops the test on a wrong count, because the loop below indexes the records by the
        // expected rows and would run past the end.
        ASSERT_EQ(records.size(), static_cast<int>(c.rows.size())) << c.name;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const T& r = records[i];
            const Row& want = c.rows[i];
            EXPECT_EQ(r.type, want.type) << c.name << " row " << i;
            EXPECT_EQ(r.outputIndex, want.output) << c.name << " row " << i;
            EXPECT_EQ(r.debit, want.debit) << c.name << " row " << i;
            EXPECT_EQ(r.credit, want.credit) << c.name << " row " << i;
            EXPECT_EQ(r.address, want.address) << c.name << " row " << i;
            EXPECT_EQ(r.involvesWatchAddress, want.watch) << c.name << " row " << i;
            EXPECT_EQ(r.hash, c.wtx.tx->GetHash()) << c.name;
            EXPECT_EQ(r.time, 1'700'000'000) << c.name;
            // Decomposing works out no status: each row starts as unconfirmed until updateStatusAt
            // fills it in, even the coinbase ones.
            EXPECT_EQ(r.status.status, TransactionStatus::Unconfirmed) << c.name;
        }
    }
    // Post-quantum rows carry their own address kinds.
    EXPECT_EQ(Addr(10).rfind("zlnrt1z", 0), 0u) << Addr(10);
    // A reverse search from position 0 can only match at the start, so a result of 0 means the
    // address begins with the prefix.
    EXPECT_EQ(Addr(11).rfind("zlnrt1r", 0), 0u) << Addr(11);
    // A record without a transaction has no rows.
    EXPECT_TRUE(T::decomposeTransaction(interfaces::WalletTx{}).isEmpty());
}

TEST_F(TransactionRecord, StatusTable)
{
    using S = TransactionStatus;
    constexpr int64_t NOW = 1'700'000'000;
    struct Case {
        const char* name;
        ::TransactionRecord::Type type;
        int depth;
        bool final;
        uint32_t lock_time;
        // Seconds between the tip's block time and the present; it decides whether an unfinal
        // transaction is still trusted to be open.
        int64_t tip_age;
        int maturity;
        bool in_main_chain;
        bool abandoned;
        S::Status status;
        // Blocks left when open until a block, the lock time itself when open until a date,
        // otherwise 0.
        qint64 open_for;
        int matures_in;
    };
    const auto Send = ::TransactionRecord::SendToAddress;
    const auto Mined = ::TransactionRecord::Generated;
    // The tip is at height 200, so a lock height of 300 leaves 100 blocks. Lock times below
    // 500,000,000 are heights, from there on they are dates. An unfinal transaction counts as open
    // only while the tip is less than 5,400 seconds old; after that the depth decides, with 1 to 5
    // confirming and 6 confirmed. Being open is settled before maturity, and maturity before
    // depth.
    const std::vector<Case> cases = {
        {"depth 5", Send, 5, true, 0, 60, 0, true, false, S::Confirming, 0, 0},
        {"depth 1", Send, 1, true, 0, 60, 0, true, false, S::Confirming, 0, 0},
        {"depth 6", Send, 6, true, 0, 60, 0, true, false, S::Confirmed, 0, 0},
        {"depth -1", Send, -1, true, 0, 60, 0, false, false, S::Conflicted, 0, 0},
        {"depth 0", Send, 0, true, 0, 60, 0, false, false, S::Unconfirmed, 0, 0},
        {"abandoned", Send, 0, true, 0, 60, 0, false, true, S::Abandoned, 0, 0},
        {"lock height 499,999,999", Send, 0, false, 499'999'999, 60, 0, false, false, S::OpenUntilBlock,
         499'999'999 - 200, 0},
        {"lock time 500,000,000", Send, 0, false, 500'000'000, 60, 0, false, false, S::OpenUntilDate, 500'000'000, 0},
        {"lock height behind the tip wraps unsigned", Send, 0, false, 150, 60, 0, false, false, S::OpenUntilBlock,
         4294967296LL - 50, 0},
        {"tip 5,399 s old: still open", Send, 3, false, 300, 5399, 0, true, false, S::OpenUntilBlock, 100, 0},
        {"tip 5,400 s old: by depth", Send, 3, false, 300, 5400, 0, true, false, S::Confirming, 0, 0},
        {"open beats maturity", Mined, 3, false, 300, 0, 98, true, false, S::OpenUntilBlock, 100, 0},
        {"immature in the main chain", Mined, 10, true, 0, 60, 91, true, false, S::Immature, 0, 91},
        {"immature off the main chain", Mined, 0, true, 0, 60, 101, false, false, S::NotAccepted, 0, 0},
        {"mature mined output", Mined, 101, true, 0, 60, 0, true, false, S::Confirmed, 0, 0},
    };
    uint256 tip;
    // Makes the tip differ from a default hash, so a new record cannot look as if it were already
    // worked out for it.
    tip.begin()[0] = 7;
    for (const Case& c : cases) {
        ::TransactionRecord rec(uint256{}, NOW);
        rec.type = c.type;
        interfaces::WalletTxStatus st;
        st.depth_in_main_chain = c.depth;
        st.is_final = c.final;
        st.lock_time = c.lock_time;
        st.blocks_to_maturity = c.maturity;
        st.is_in_main_chain = c.in_main_chain;
        st.is_abandoned = c.abandoned;
        // Tied to the row type, so the maturity figures apply to the mined cases only.
        st.is_coinbase = c.type == Mined;
        EXPECT_TRUE(rec.statusUpdateNeeded(tip)) << c.name;
        // Height, tip time and present are all passed in, so the 5,399 and 5,400 second cases do
        // not depend on the clock.
        rec.updateStatusAt(st, tip, 200, NOW - c.tip_age, NOW);
        EXPECT_EQ(rec.status.status, c.status) << c.name;
        EXPECT_EQ(rec.status.depth, c.depth) << c.name;
        EXPECT_EQ(rec.status.openFor, c.open_for) << c.name;
        EXPECT_EQ(rec.status.maturesIn, c.matures_in) << c.name;
        // The update stores the tip it was made for, so asking again with the same tip finds
        // nothing to do.
        EXPECT_FALSE(rec.statusUpdateNeeded(tip)) << c.name;
    }
}

TEST_F(TransactionRecord, SortKeyBalanceAndStaleness)
{
    ::TransactionRecord rec(uint256{}, 0);
    // Ends up as the last field of the sort key.
    rec.outputIndex = 2;
    interfaces::WalletTxStatus st;
    st.block_height = 123;
    st.time_received = 1'600'000'000;
    st.is_trusted = true;
    st.is_final = true;
    uint256 tip;
    tip.begin()[0] = 1;
    rec.updateStatusAt(st, tip, 200, 0, 100);
    // Height, coinbase flag, time received and output index, padded with zeros to fixed widths.
    // Comparing the texts therefore orders them like numbers, and ten digits are enough for the
    // largest int.
    EXPECT_EQ(rec.status.sortKey, "0000000123-0-1600000000-002");
    EXPECT_TRUE(rec.status.countsForBalance);
    EXPECT_FALSE(rec.statusUpdateNeeded(tip));
    // A record goes stale in two ways: the tip changes, as here by a single byte, or its flag is
    // raised while the tip stays the same.
    uint256 other = tip;
    other.begin()[1] = 1;
    EXPECT_TRUE(rec.statusUpdateNeeded(other));
    rec.status.needsUpdate = true;
    EXPECT_TRUE(rec.statusUpdateNeeded(tip));

    // No height held: the largest int; a mined output counts only when mature.
    st.block_height = 2147483647;
    st.is_coinbase = true;
    // One block short of mature keeps the output out of the balance although it is still marked
    // trusted.
    st.blocks_to_maturity = 1;
    rec.updateStatusAt(st, tip, 200, 0, 100);
    EXPECT_EQ(rec.status.sortKey, "2147483647-1-1600000000-002");
    EXPECT_FALSE(rec.status.countsForBalance);
    // The flag raised above is cleared by the update; otherwise the row would be worked out again
    // each time it is asked for.
    EXPECT_FALSE(rec.status.needsUpdate);
    // Now mature but not trusted: maturity alone does not make a mined output count either.
    st.blocks_to_maturity = 0;
    st.is_trusted = false;
    rec.updateStatusAt(st, tip, 200, 0, 100);
    EXPECT_FALSE(rec.status.countsForBalance);

    // The hash text reads most significant byte first.
    uint256 h;
    h.begin()[31] = 0xab;
    // 32 bytes give 64 hex digits: the two of the top byte, then 62 zeros.
    EXPECT_EQ(::TransactionRecord(h, 0).getTxHash(), QString("ab") + QString(62, '0'));
}

} // namespace
} // namespace qt_tests
