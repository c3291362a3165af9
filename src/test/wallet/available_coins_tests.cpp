// The wallet's coin listing on the chain-state fixture: every filter in its
// order over a set of wallet transactions in each state, the stops of the walk,
// post-quantum coins with their signed input sizes, the coin-control view by
// first paying destination, and the available balance.

#include <key.h>
#include <key_io.h>
#include <test/interfaces/chain_fixture.h>
#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <util/moneystr.h>
#include <wallet/coincontrol.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/spend.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace wallet;

namespace test {
namespace {

/** The wallet's processed height: far enough for a mature coinbase below it. */
constexpr int LAST_HEIGHT = 300;

using Listing = std::vector<std::string>; //!< "<tx name>:<index>" in listing order

// Gives each test a descriptor wallet with the same set of transactions, one or more for each
// state a coin can be in. The transactions go straight into mapWallet, so no blocks are needed.
// Tests speak of coins by name, such as "conf:0", and m_names and m_ids translate between names
// and transaction ids.
class AvailableCoins : public ChainInterfaceTest
{
protected:
    static void SetUpTestSuite() { InitValidationOnce(); }

    void SetUp() override
    {
        // The base comes first because the wallet is built on its m_chain. After that the order is
        // fixed as well: the descriptor flag before the managers, the managers before NewScript,
        // and the scripts before Populate, which pays to them.
        ChainInterfaceTest::SetUp();
        DatabaseStatus status;
        bilingual_str error;
        auto db = MakeSQLiteDatabase(fs::path(m_dir.path().string()), DatabaseOptions{}, status, error);
        ASSERT_TRUE(db) << error.original;
        m_wallet = std::make_unique<CWallet>(m_chain.get(), "coins", std::move(db));
        ASSERT_TRUE(m_wallet->AddWalletFlags(WALLET_FLAG_DESCRIPTORS));
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->SetupDescriptorScriptPubKeyMans();
        m_wallet->SetLastBlockProcessed(LAST_HEIGHT, uint256::ONE);
        a = NewScript(OutputType::BECH32);
        b = NewScript(OutputType::BECH32);
        mldsa = NewScript(OutputType::MLDSA);
        slhdsa = NewScript(OutputType::SLHDSA);
        CKey other;
        other.MakeNewKey(true);
        // The key is made outside the wallet, so an output paying this script is not the wallet's
        // own and must stay out of the listings.
        foreign = GetScriptForDestination(WitnessV0KeyHash(other.GetPubKey()));
        Populate();
    }
    void TearDown() override
    {
        // The wallet keeps a plain pointer to the chain interface, so it is destroyed before the
        // base takes that down.
        m_wallet.reset();
        ChainInterfaceTest::TearDown();
    }

    // Asks the manager directly instead of the wallet, so no address-book entry is made. Outputs
    // to these scripts therefore count as change until a test labels their destination.
    CScript NewScript(OutputType type)
    {
        CTxDestination dest;
        std::string error;
        EXPECT_TRUE(m_wallet->GetScriptPubKeyMan(type, false)->GetNewDestination(type, dest, error)) << error;
        return GetScriptForDestination(dest);
    }

    /** Enters a wallet transaction named name; state sets its confirmation. */
    const CWalletTx& Add(const std::string& name, const std::vector<COutPoint>& inputs,
                         const std::vector<CTxOut>& outputs, const std::function<void(CWalletTx&)>& state,
                         uint32_t lock_time = 0)
    {
        CMutableTransaction mtx;
        mtx.nLockTime = lock_time;
        // A lock time has effect only if some input is not final. Inputs therefore get sequence 0
        // when lock_time is set; with SEQUENCE_FINAL on all of them the transaction would count as
        // final.
        for (const COutPoint& in : inputs) mtx.vin.emplace_back(in, CScript(), lock_time ? 0 : CTxIn::SEQUENCE_FINAL);
        mtx.vout = outputs;
        const CTransactionRef tx = MakeTransactionRef(std::move(mtx));
        auto [it, added] = m_wallet->mapWallet.emplace(tx->GetHash(), CWalletTx(m_wallet.get(), tx));
        EXPECT_TRUE(added) << name;
        state(it->second);
        // Registers the inputs as spent by this transaction. This keeps src:0, src:1 and src:2 out
        // of the listings once "change", "replacing" and "replaced" spend them.
        m_wallet->AddToSpends(tx->GetHash());
        m_names[tx->GetHash()] = name;
        m_ids[name] = tx->GetHash();
        return it->second;
    }
    // Depth 1 is the last processed block itself: with LAST_HEIGHT at 300, depth 1 gives height
    // 300 and depth 101 gives height 200.
    static std::function<void(CWalletTx&)> Confirmed(int depth)
    {
        return [depth](CWalletTx& wtx) {
            wtx.m_confirm = {CWalletTx::CONFIRMED, LAST_HEIGHT - depth + 1, uint256::ONE, 0};
        };
    }
    static std::function<void(CWalletTx&)> Unconfirmed(bool in_mempool,
                                                       std::map<std::string, std::string> map_value = {})
    {
        // Captured by value, because the function runs after the parameters of Unconfirmed are
        // gone. m_confirm is left as the constructor set it.
        return [=](CWalletTx& wtx) {
            wtx.m_in_mempool = in_mempool;
            for (const auto& [k, v] : map_value) wtx.mapValue[k] = v;
        };
    }
    // at() throws for a name not added yet, so in Populate "src" has to come before the
    // transactions that spend it.
    COutPoint Out(const std::string& name, uint32_t n) { return COutPoint(m_ids.at(name), n); }

    void Populate()
    {
        // SetUp still holds this lock when it calls Populate, so the same thread takes it twice,
        // which works only with a recursive mutex.
        LOCK(m_wallet->m_wallet_lock);
        // A transaction the wallet does not hold. Its users take output indexes 0 to 5, one each,
        // so none of them spends the same coin as another.
        const COutPoint outside(uint256(std::vector<unsigned char>(32, 0x55)), 0);
        // Six outputs of 1, 1.5, 3, 4, 5 and 0.5 coins. The fifth, conf:4, pays the foreign key,
        // and conf:0 and conf:5 share one destination. Several tests rely on these amounts and
        // positions.
        Add("conf", {outside},
            {CTxOut(COIN, a), CTxOut(COIN * 3 / 2, b), CTxOut(3 * COIN, mldsa), CTxOut(4 * COIN, slhdsa),
             CTxOut(5 * COIN, foreign), CTxOut(COIN / 2, a)},
            Confirmed(2));
        Add("src", {COutPoint(outside.hash, 1)}, {CTxOut(6 * COIN, a), CTxOut(7 * COIN, a), CTxOut(8 * COIN, a)},
            Confirmed(1));
        // Unconfirmed spends of the wallet's own coins: trusted while in the mempool.
        Add("change", {Out("src", 0)}, {CTxOut(5 * COIN, b)}, Unconfirmed(true));
        Add("replacing", {Out("src", 1)}, {CTxOut(6 * COIN, b)}, Unconfirmed(true, {{"replaces_txid", "00"}}));
        Add("replaced", {Out("src", 2)}, {CTxOut(7 * COIN, b)}, Unconfirmed(true, {{"replaced_by_txid", "00"}}));
        // From someone else, unconfirmed: not trusted.
        Add("incoming", {COutPoint(outside.hash, 2)}, {CTxOut(2 * COIN, a)}, Unconfirmed(true));
        // Neither confirmed nor in the mempool, so it is missing even from the listing that
        // includes unsafe coins.
        Add("dropped", {COutPoint(outside.hash, 3)}, {CTxOut(2 * COIN, a)}, Unconfirmed(false));
        Add("conflicted", {COutPoint(outside.hash, 4)}, {CTxOut(2 * COIN, a)}, [](CWalletTx& wtx) {
            wtx.m_confirm = {CWalletTx::CONFLICTED, LAST_HEIGHT, uint256::ONE, 0};
        });
        // A lock time below 500000000 is read as a block height, and this one lies far above the
        // chain. The transaction is therefore not final, and its depth of 3 does not get it
        // listed.
        Add("nonfinal", {COutPoint(outside.hash, 5)}, {CTxOut(2 * COIN, a)}, Confirmed(3), /*lock_time=*/500000000 - 1);
        // An input with a null outpoint makes a coinbase. At depth 100 it is one block short of
        // being spendable; the next one, at depth 101, is mature.
        Add("coinbase_young", {COutPoint()}, {CTxOut(50 * COIN, a)}, Confirmed(100));
        Add("coinbase_old", {COutPoint()}, {CTxOut(50 * COIN, b)}, Confirmed(101));
    }

    // Runs AvailableCoins and turns the result into names, keeping its order. With the defaults
    // neither limit ends the walk: a max_count of 0 means no limit, and these coins do not add up
    // to MAX_MONEY.
    Listing List(const CCoinControl* cc, CAmount min_amount = 1, CAmount max_amount = MAX_MONEY,
                 CAmount min_sum = MAX_MONEY, uint64_t max_count = 0)
    {
        LOCK(m_wallet->m_wallet_lock);
        // The vector starts with an entry that is not part of the result. If AvailableCoins
        // appended to it without clearing, the listing would have one name too many.
        std::vector<COutput> coins{COutput(*m_wallet, m_wallet->mapWallet.begin()->second, 0, 0, false, false,
                                           false, false)}; // cleared first
        m_wallet->AvailableCoins(coins, cc, min_amount, max_amount, min_sum, max_count);
        Listing names;
        for (const COutput& c : coins) names.push_back(m_names.at(c.m_wallet_tx->GetHash()) + ":" + std::to_string(c.m_index));
        return names;
    }
    /** The entries of listing in the order of the unfiltered walk. */
    Listing Ordered(std::set<std::string> wanted)
    {
        Listing out;
        for (const std::string& e : List(&m_unsafe)) {
            // erase returns 1 for a wanted entry and removes it, so whatever remains in the set at
            // the end was not listed.
            if (wanted.erase(e)) out.push_back(e);
        }
        EXPECT_TRUE(wanted.empty()) << "expected entries the walk never lists";
        return out;
    }

    ScopedArg m_keypool{"-keypool", "2"};
    // Declared before m_wallet and therefore destroyed after it, so the directory outlives the
    // database opened in it.
    TempDir m_dir;
    std::unique_ptr<CWallet> m_wallet;
    CScript a, b, mldsa, slhdsa, foreign;
    std::map<uint256, std::string> m_names;
    std::map<std::string, uint256> m_ids;
    CCoinControl m_unsafe = [] {
        CCoinControl cc;
        cc.m_include_unsafe = true;
        return cc;
    }();
};

// The listing expected from Populate without coin control. src:0 to src:2 are spent, conf:4 is
// foreign and coinbase_young is immature. change:0 is in although unconfirmed, because it spends
// the wallet's own coin and is in the mempool.
const std::set<std::string> SAFE{"conf:0", "conf:1", "conf:2", "conf:3", "conf:5", "change:0", "coinbase_old:0"};

std::set<std::string> Plus(std::set<std::string> s, const std::set<std::string>& more)
{
    s.insert(more.begin(), more.end());
    return s;
}
std::set<std::string> Minus(std::set<std::string> s, const std::set<std::string>& less)
{
    for (const auto& e : less) s.erase(e);
    return s;
}

TEST_F(AvailableCoins, FiltersInTheirOrder)
{
    struct Row {
        std::string name;
        // A null function makes the loop pass a null pointer to List, which is not the same as
        // passing a default CCoinControl: the avoid-reuse test shows the two giving different
        // listings.
        std::function<void(CCoinControl&)> set; //!< null: no coin control
        std::set<std::string> listed;
        // The upper bound is inclusive. In the last row, COIN + 1 to 4 * COIN drops conf:0 with 1
        // coin, keeps conf:3 with exactly 4, and drops change:0 with 5.
        CAmount min_amount{1}, max_amount{MAX_MONEY};
    };
    // Including unsafe coins adds these three and no more: dropped, conflicted, nonfinal and
    // coinbase_young fail other filters, which the option does not lift.
    const std::set<std::string> unsafe = Plus(SAFE, {"replacing:0", "replaced:0", "incoming:0"});
    // Of the coins in SAFE only change:0 has depth 0. A minimum depth of 2 therefore drops just
    // that one, and a maximum depth of 0 leaves just that one.
    const std::vector<Row> rows{
        {"no coin control: safe only", nullptr, SAFE},
        {"default coin control", [](CCoinControl&) {}, SAFE},
        {"unsafe included", [](CCoinControl& cc) { cc.m_include_unsafe = true; }, unsafe},
        {"minimum depth 2", [](CCoinControl& cc) { cc.m_min_depth = 2; }, {"conf:0", "conf:1", "conf:2", "conf:3", "conf:5", "coinbase_old:0"}},
        {"maximum depth 0", [](CCoinControl& cc) { cc.m_max_depth = 0; }, {"change:0"}},
        {"maximum depth 0 with unsafe", [](CCoinControl& cc) { cc.m_max_depth = 0; cc.m_include_unsafe = true; },
         {"change:0", "replacing:0", "replaced:0", "incoming:0"}},
        {"add inputs off: only selected ones, each tested further",
         [&](CCoinControl& cc) {
             cc.m_add_inputs = false;
             cc.m_allow_other_inputs = true;
             // Being selected does not exempt a coin from the later filters. Of these four, conf:1
             // passes, conf:4 is not the wallet's, src:0 is already spent, and replacing:0 is
             // unsafe while m_include_unsafe is off.
             for (auto o : {Out("conf", 1), Out("conf", 4), Out("src", 0), Out("replacing", 0)}) cc.SelectInput(o);
         },
         {"conf:1"}},
        {"selected without others",
         [&](CCoinControl& cc) {
             // With m_allow_other_inputs at its default, selecting coins narrows the listing to
             // the selection.
             cc.SelectInput(Out("conf", 2));
             cc.SelectInput(Out("change", 0));
         },
         {"conf:2", "change:0"}},
        {"selected with others allowed",
         [&](CCoinControl& cc) {
             cc.SelectInput(Out("conf", 2));
             // Allowing other inputs lifts that limit, so the listing is the full set again and
             // not just conf:2.
             cc.m_allow_other_inputs = true;
         },
         SAFE},
        {"amount range", [](CCoinControl&) {}, {"conf:1", "conf:2", "conf:3"}, COIN + 1, 4 * COIN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.set) {
            EXPECT_EQ(List(nullptr, row.min_amount, row.max_amount), Ordered(row.listed));
            continue;
        }
        CCoinControl cc;
        row.set(cc);
        EXPECT_EQ(List(&cc, row.min_amount, row.max_amount), Ordered(row.listed));
    }

    // Locked coins are left out; locking needs no ownership.
    {
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->m_locked_coins.insert(Out("conf", 0));
        m_wallet->m_locked_coins.insert(Out("conf", 4));
    }
    // Only conf:0 is missing compared with SAFE. Locking conf:4 makes no difference, since it was
    // not listed before either.
    EXPECT_EQ(List(nullptr), Ordered(Minus(SAFE, {"conf:0"})));
    {
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->m_locked_coins.clear();
    }

    // After one confirmation the replacement keys no longer matter.
    {
        LOCK(m_wallet->m_wallet_lock);
        for (const char* name : {"replacing", "replaced"}) {
            // Confirmed in the last block, so both now have depth 1. The replaces_txid and
            // replaced_by_txid entries are still in mapValue, but they count against a coin only
            // while it is unconfirmed.
            m_wallet->mapWallet.at(m_ids.at(name)).m_confirm = {CWalletTx::CONFIRMED, LAST_HEIGHT, uint256::ONE, 0};
        }
    }
    EXPECT_EQ(List(nullptr), Ordered(Plus(SAFE, {"replacing:0", "replaced:0"})));
}

TEST_F(AvailableCoins, SumAndCountStopTheWalk)
{
    const Listing all = List(&m_unsafe);
    // The longest prefix compared below has four entries; with at least five in the full listing,
    // each limit really cuts something off.
    ASSERT_GE(all.size(), 5u);
    for (uint64_t count : {1u, 2u, 4u}) {
        EXPECT_EQ(List(&m_unsafe, 1, MAX_MONEY, MAX_MONEY, count), Listing(all.begin(), all.begin() + count));
    }
    // The sum limit: the shortest prefix whose values reach it.
    std::vector<CAmount> values;
    {
        LOCK(m_wallet->m_wallet_lock);
        std::vector<COutput> coins;
        m_wallet->AvailableCoins(coins, &m_unsafe);
        // The values are taken in walk order, which differs between runs, so the sum limits below
        // are computed from them and not written as constants.
        for (const COutput& c : coins) values.push_back(c.m_wallet_tx->tx->vout[c.m_index].nValue);
    }
    // The walk stops at the first coin that brings the sum to the limit or above. If the values
    // began 1, 3, 50, the target would be 54 coins. One unit less still needs the third coin,
    // since the first two make 4, and one unit more needs a fourth.
    const CAmount target = values[0] + values[1] + values[2];
    EXPECT_EQ(List(&m_unsafe, 1, MAX_MONEY, target), Listing(all.begin(), all.begin() + 3));
    EXPECT_EQ(List(&m_unsafe, 1, MAX_MONEY, target - 1), Listing(all.begin(), all.begin() + 3));
    EXPECT_EQ(List(&m_unsafe, 1, MAX_MONEY, target + 1), Listing(all.begin(), all.begin() + 4));
}

TEST_F(AvailableCoins, AvoidReuseLeavesUsedDestinationsOut)
{
    {
        LOCK(m_wallet->m_wallet_lock);
        WalletBatch batch(m_wallet->GetDatabase());
        CTxDestination dest;
        ASSERT_TRUE(ExtractDestination(a, dest));
        // Marks the destination behind script a, which conf:0 and conf:5 pay. The mark belongs to
        // the address, so both coins are affected.
        ASSERT_TRUE(m_wallet->SetAddressUsed(batch, dest, true));
    }
    // Without the flag nothing changes.
    EXPECT_EQ(List(nullptr), Ordered(SAFE));
    m_wallet->SetWalletFlag(WALLET_FLAG_AVOID_REUSE);
    const std::set<std::string> without_a = Minus(SAFE, {"conf:0", "conf:5"});
    EXPECT_EQ(List(nullptr), Ordered(without_a));
    CCoinControl allow;
    // Without coin control the wallet flag decides, and used destinations are left out. A given
    // coin control decides through its own m_avoid_reuse, whose default lets them in even though
    // the wallet flag is set.
    EXPECT_EQ(List(&allow), Ordered(SAFE));
    CCoinControl avoid;
    avoid.m_avoid_reuse = true;
    EXPECT_EQ(List(&avoid), Ordered(without_a));
}

TEST_F(AvailableCoins, PostQuantumCoinsAreSpendableWithTheirInputSizes)
{
    LOCK(m_wallet->m_wallet_lock);
    std::vector<COutput> coins;
    m_wallet->AvailableCoins(coins);
    // The pointers lead into coins, so by_name must not be used once AvailableCoins refills that
    // vector further down.
    std::map<std::string, const COutput*> by_name;
    for (const COutput& c : coins) by_name[m_names.at(c.m_wallet_tx->GetHash()) + ":" + std::to_string(c.m_index)] = &c;
    struct Row {
        std::string entry;
        int input_bytes;
        bool solvable;
    };
    // The two post-quantum coins are spendable and have a known input size although m_solvable is
    // false for them. Code that picks coins therefore cannot take m_solvable as a condition for
    // either.
    for (const Row& row : std::vector<Row>{{"conf:2", 1358, false}, {"conf:3", 2015, false}, {"conf:0", 68, true}}) {
        SCOPED_TRACE(row.entry);
        const COutput& c = *by_name.at(row.entry);
        EXPECT_TRUE(c.m_spendable);
        EXPECT_EQ(c.m_solvable, row.solvable);
        EXPECT_TRUE(c.m_safe);
        EXPECT_FALSE(c.m_max_sig_size);
        EXPECT_EQ(c.m_depth, 2);
        EXPECT_EQ(c.m_input_bytes, row.input_bytes);
        const CInputCoin coin = c.GetInputCoin();
        EXPECT_EQ(coin.m_outpoint, Out("conf", c.m_index));
        EXPECT_EQ(coin.m_input_bytes, row.input_bytes);
        // No fee rate has been applied to the coin yet, so its effective value is the full output
        // value and its fee is 0.
        EXPECT_EQ(coin.m_effective_value, coin.m_txout.nValue);
        EXPECT_EQ(coin.m_fee, 0);
    }
    // The text form.
    EXPECT_EQ(by_name.at("conf:1")->ToString(), "COutput(" + m_ids.at("conf").GetHex() + ", 1, 2) [1.50]");
    // With watching included the sizes assume maximum signatures.
    CCoinControl watching;
    watching.m_include_watching = true;
    m_wallet->AvailableCoins(coins, &watching);
    for (const COutput& c : coins) EXPECT_TRUE(c.m_max_sig_size);
}

TEST_F(AvailableCoins, WatchOnlyCountsAsSpendableOnlyWhenIncludedAndSolvable)
{
    // A second wallet is needed because watch-only scripts are added through the legacy manager,
    // while the fixture's wallet uses descriptors. The directory is declared first, so it outlives
    // the wallet and its database.
    TempDir dir;
    DatabaseStatus status;
    bilingual_str error;
    auto db = MakeSQLiteDatabase(fs::path(dir.path().string()), DatabaseOptions{}, status, error);
    ASSERT_TRUE(db) << error.original;
    CWallet legacy(m_chain.get(), "watch", std::move(db));
    LOCK(legacy.m_wallet_lock);
    legacy.SetupLegacyScriptPubKeyMan();
    LegacyScriptPubKeyMan* spkm = legacy.GetLegacyScriptPubKeyMan();
    ASSERT_NE(spkm, nullptr);
    CKey known, unknown;
    known.MakeNewKey(true);
    unknown.MakeNewKey(true);
    // The public key of the first is watched too, which makes its key hash solvable.
    const CScript solvable = GetScriptForDestination(PKHash(known.GetPubKey()));
    const CScript unsolvable = GetScriptForDestination(PKHash(unknown.GetPubKey()));
    ASSERT_TRUE(spkm->AddWatchOnly(GetScriptForRawPubKey(known.GetPubKey())));
    ASSERT_TRUE(spkm->AddWatchOnly(solvable));
    // Only the key hash is watched here. The public key stays unknown to the manager, so it cannot
    // work out what an input spending this coin would look like.
    ASSERT_TRUE(spkm->AddWatchOnly(unsolvable));
    legacy.SetLastBlockProcessed(LAST_HEIGHT, uint256::ONE);
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(uint256(std::vector<unsigned char>(32, 0x66)), 0));
    mtx.vout = {CTxOut(COIN, solvable), CTxOut(2 * COIN, unsolvable)};
    const CTransactionRef tx = MakeTransactionRef(std::move(mtx));
    CWalletTx& wtx = legacy.mapWallet.emplace(tx->GetHash(), CWalletTx(&legacy, tx)).first->second;
    wtx.m_confirm = {CWalletTx::CONFIRMED, LAST_HEIGHT, uint256::ONE, 0};

    // Both coins are listed in either row; what changes is how they are described. With watching
    // included, output 0 becomes spendable and its size goes from -1, meaning not known, to 149.
    // Output 1 stays unspendable at -1 because it is not solvable.
    struct Row {
        std::string name;
        bool include_watching;
        bool spendable0, spendable1;
        int bytes0;
    };
    for (const Row& row : std::vector<Row>{{"watching left out", false, false, false, -1},
                                           {"watching included", true, true, false, 149}}) {
        SCOPED_TRACE(row.name);
        CCoinControl cc;
        cc.m_include_watching = row.include_watching;
        std::vector<COutput> coins;
        legacy.AvailableCoins(coins, &cc);
        ASSERT_EQ(coins.size(), 2u);
        EXPECT_TRUE(coins[0].m_solvable);
        EXPECT_FALSE(coins[1].m_solvable);
        EXPECT_EQ(coins[0].m_spendable, row.spendable0);
        EXPECT_EQ(coins[1].m_spendable, row.spendable1);
        EXPECT_EQ(coins[0].m_input_bytes, row.bytes0);
        EXPECT_EQ(coins[1].m_input_bytes, -1);
        EXPECT_EQ(coins[0].m_max_sig_size, row.include_watching);
    }
    EXPECT_EQ(legacy.GetAvailableBalance(), 0);
    CCoinControl watching;
    watching.m_include_watching = true;
    // Of the two listed coins, worth 1 and 2, only the solvable one counts: the balance adds up
    // spendable coins, not the whole listing.
    EXPECT_EQ(legacy.GetAvailableBalance(&watching), COIN);
}

TEST_F(AvailableCoins, InputCoinConstructionAndOrder)
{
    const CTransactionRef tx = m_wallet->mapWallet.at(m_ids.at("conf")).tx;
    EXPECT_THROW(CInputCoin(nullptr, 0), std::invalid_argument);
    try {
        // "conf" has six outputs, 0 to 5, so 6 is the first index out of range.
        CInputCoin(tx, 6);
        ADD_FAILURE() << "no throw";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "The output index is out of range");
    }
    try {
        // That this throws is already required by EXPECT_THROW above; here only the text is
        // checked.
        CInputCoin(nullptr, 0);
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "tx should not be null");
    }
    // x and y name the same output with different sizes, -1 and 68. Equality ignores the size, and
    // so must the ordering, or the set below would hold three coins and not two.
    CInputCoin x(tx, 1), y(tx, 1, 68), z(tx, 2);
    EXPECT_EQ(x.m_input_bytes, -1);
    EXPECT_EQ(x, y); // the outpoint alone
    EXPECT_TRUE(x < z);
    EXPECT_EQ((std::set<CInputCoin>{x, y, z}).size(), 2u);
}

TEST_F(AvailableCoins, ListCoinsGroupsByTheFirstNonChangeDestination)
{
    CTxDestination dest_a, dest_b;
    ASSERT_TRUE(ExtractDestination(a, dest_a));
    ASSERT_TRUE(ExtractDestination(b, dest_b));
    // The label makes outputs to a ordinary receipts. b gets none, so outputs to it still count as
    // change.
    ASSERT_TRUE(m_wallet->SetAddressBook(dest_a, "savings", "receive"));
    LOCK(m_wallet->m_wallet_lock);
    // "change" pays b (change) and spends src:0 at the labelled a.
    const CTransaction& change = *m_wallet->mapWallet.at(m_ids.at("change")).tx;
    // The walk goes from change:0, which pays the unlabelled b, through the first input of its
    // transaction to src:0. That output pays the labelled a, so the walk ends there.
    EXPECT_EQ(m_wallet->FindNonChangeParentOutput(change, 0).scriptPubKey, a);
    // A labelled output is its own parent.
    const CTransaction& conf = *m_wallet->mapWallet.at(m_ids.at("conf")).tx;
    EXPECT_EQ(&m_wallet->FindNonChangeParentOutput(conf, 0), &conf.vout[0]);
    // Change whose first input the wallet does not hold stays where it is.
    EXPECT_EQ(&m_wallet->FindNonChangeParentOutput(conf, 1), &conf.vout[1]);

    m_wallet->m_locked_coins.insert(Out("conf", 5));       // owned: shown, unsafe
    m_wallet->m_locked_coins.insert(Out("conflicted", 0)); // conflicted: never
    m_wallet->m_locked_coins.insert(Out("conf", 4));       // not owned: never
    m_wallet->m_locked_coins.insert(Out("conf", 9));       // no such output
    const auto listed = m_wallet->ListCoins();
    std::map<std::string, std::vector<std::string>> got;
    for (const auto& [dest, outs] : listed) {
        for (const COutput& c : outs) {
            // Coins are filed under the destination of the parent output that
            // FindNonChangeParentOutput gives, not under the one they pay themselves. The suffix
            // makes the m_safe flag visible in the comparisons.
            got[EncodeDestination(dest)].push_back(m_names.at(c.m_wallet_tx->GetHash()) + ":" +
                                                   std::to_string(c.m_index) + (c.m_safe ? "" : " unsafe"));
        }
    }
    const std::vector<std::string> under_a = got.at(EncodeDestination(dest_a));
    EXPECT_EQ(std::count(under_a.begin(), under_a.end(), "change:0"), 1);
    EXPECT_EQ(std::count(under_a.begin(), under_a.end(), "conf:0"), 1);
    // Locked coins are added after the available ones, so conf:5 comes last in its group.
    EXPECT_EQ(under_a.back(), "conf:5 unsafe");
    const std::vector<std::string> under_b = got.at(EncodeDestination(dest_b));
    EXPECT_EQ(std::count(under_b.begin(), under_b.end(), "conf:1"), 1);
    // change:0 pays b but is filed under a, where its money came from. conf:1 also pays b and
    // stays there, because the wallet does not hold the transaction its first input spends.
    EXPECT_EQ(std::count(under_b.begin(), under_b.end(), "change:0"), 0);
    size_t total = 0;
    for (const auto& [d, v] : got) total += v.size();
    // Seven in all: the six of SAFE that remain available, plus the locked conf:5. The other three
    // locked outpoints add nothing.
    EXPECT_EQ(total, SAFE.size()); // conf:5 moved from the listing to the locked part
}

TEST_F(AvailableCoins, AvailableBalanceSumsTheSpendableListing)
{
    // In the order of SAFE: 1 + 1.5 + 3 + 4 + 0.5 + 5 + 50 = 65 coins. The foreign 5 of conf:4 and
    // the immature 50 are not part of it.
    const CAmount safe = COIN + COIN * 3 / 2 + 3 * COIN + 4 * COIN + COIN / 2 + 5 * COIN + 50 * COIN;
    EXPECT_EQ(m_wallet->GetAvailableBalance(), safe);
    // Adds replacing:0, replaced:0 and incoming:0, that is 6 + 7 + 2 = 15, which makes 80 coins.
    EXPECT_EQ(m_wallet->GetAvailableBalance(&m_unsafe), safe + 6 * COIN + 7 * COIN + 2 * COIN);
    CCoinControl deep;
    deep.m_min_depth = 2;
    // A minimum depth of 2 takes away the unconfirmed change:0 with its 5 coins and leaves 60.
    EXPECT_EQ(m_wallet->GetAvailableBalance(&deep), safe - 5 * COIN);
}

} // namespace
} // namespace test
