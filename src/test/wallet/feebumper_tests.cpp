// Fee bumping on the chain-state fixture: the wallet's transactions are built by
// the wallet, taken into the node's mempool or mined, and then replaced.

#include <consensus/validation.h>
#include <crypto/sha256.h>
#include <key.h>
#include <policy/fees.h>
#include <policy/policy.h>
#include <test/interfaces/chain_fixture.h>
#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <util/moneystr.h>
#include <util/strprintf.h>
#include <validation.h>
#include <wallet/coincontrol.h>
#include <wallet/feebumper.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/spend.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace wallet;
using feebumper::Result;

namespace test {
namespace {

// Builds wallet transactions on a test chain, asks feebumper to replace them, and checks result
// code, error text, fees and what node and wallet hold afterwards. SetUp mines coinbases for
// m_keys and turns one into eight one-COIN outputs of m_wallet, which tests spend by index through
// Coin(). Send builds and signs, Submit offers the result to the mempool, and MineWith puts a
// transaction into a block instead. Node and wallet are told separately, so a test can let one
// know of a transaction the other has not heard of. The build cases share one wallet and depend on
// their order.
class FeeBumper : public ChainInterfaceTest
{
protected:
    // gtest runs this once before the first test of the suite. SHA256AutoDetect picks the SHA-256
    // implementation for the whole process, so it need not be repeated per test.
    static void SetUpTestSuite()
    {
        InitValidationOnce();
        SHA256AutoDetect();
    }

    // The order matters: the base prepares the chain that the wallet is built on, and the wallet
    // needs its descriptor managers before NewScript can ask for an address.
    void SetUp() override
    {
        ChainInterfaceTest::SetUp();
        m_wallet = NewWallet("bump");
        {
            LOCK(m_wallet->m_wallet_lock);
            m_wallet->SetupDescriptorScriptPubKeyMans();
        }
        // These twelve coinbases are signed for by m_keys, not by the wallet. Fund below takes the
        // first, which leaves eleven for tests that need another coin.
        m_coinbases = Mine(12, SpendKind::P2WPKH);
        // Nothing here hands the mined blocks to the wallet, so its last processed block is moved
        // to the tip by hand. This has to come before Fund, whose block is then the next one the
        // wallet sees.
        Sync(*m_wallet);
        CKey other;
        other.MakeNewKey(true);
        m_payee = GetScriptForDestination(PKHash(other.GetPubKey()));
        // One script serves all eight coins, so they differ by output index alone.
        const CScript mine = NewScript();
        // Eight separate coins let the cases of BuildCases spend Coin(0) to Coin(7) without
        // conflicting with each other.
        m_funds = Fund({CTxOut(COIN, mine), CTxOut(COIN, mine), CTxOut(COIN, mine), CTxOut(COIN, mine),
                        CTxOut(COIN, mine), CTxOut(COIN, mine), CTxOut(COIN, mine), CTxOut(COIN, mine)});
    }
    void TearDown() override
    {
        // The wallet keeps the raw pointer m_chain.get(), so it has to go before the base takes
        // the chain down.
        m_wallet.reset();
        ChainInterfaceTest::TearDown();
    }

    // The name is also the directory of the database, so two wallets in one test need different
    // names. The wallet comes back without any key manager: the caller adds descriptor managers or
    // a legacy one, to match the flags.
    std::unique_ptr<CWallet> NewWallet(const std::string& name, uint64_t flags = WALLET_FLAG_DESCRIPTORS)
    {
        const fs::path dir = fs::path((m_dir.path() / name).string());
        fs::create_directories(dir);
        DatabaseStatus status;
        bilingual_str error;
        auto db = MakeSQLiteDatabase(dir, DatabaseOptions{}, status, error);
        EXPECT_TRUE(db) << error.original;
        auto w = std::make_unique<CWallet>(m_chain.get(), name, std::move(db));
        EXPECT_TRUE(w->AddWalletFlags(flags));
        return w;
    }
    // Sets the wallet's record of the last processed block to the tip without scanning anything.
    // Transactions in blocks skipped this way stay unknown to the wallet.
    void Sync(CWallet& w)
    {
        LOCK(w.m_wallet_lock);
        w.SetLastBlockProcessed(Tip()->nHeight, Tip()->GetBlockHash());
    }
    CScript NewScript()
    {
        LOCK(m_wallet->m_wallet_lock);
        CTxDestination dest;
        std::string error;
        EXPECT_TRUE(m_wallet->GetScriptPubKeyMan(OutputType::BECH32, false)->GetNewDestination(OutputType::BECH32, dest, error));
        return GetScriptForDestination(dest);
    }
    /** A block paying outputs from the next mature coinbase; the wallet sees it. */
    CTransactionRef Fund(const std::vector<CTxOut>& outputs)
    {
        // Advancing the shared index gives each call a coinbase not used before. Tests that take a
        // coinbase directly advance the same index, and at() throws once the twelve are used up.
        const Spendable coin = m_coinbases.at(m_next_coinbase++);
        CMutableTransaction mtx = MakeSpend({coin}, outputs);
        m_keys.Sign(mtx, {coin});
        return MineWith(mtx);
    }
    // Confirms mtx in a block of its own and reports that block to m_wallet only. A test with a
    // second wallet has to call blockConnected on it itself.
    CTransactionRef MineWith(const CMutableTransaction& mtx)
    {
        const CBlock block = BuildBlock({mtx});
        const CBlockIndex* index = ConnectOrFail(block);
        m_wallet->blockConnected(block, index->nHeight);
        // Index 0 is the block's coinbase, so mtx is at index 1.
        return block.vTransactions.at(1);
    }
    COutPoint Coin(int n) const { return COutPoint(m_funds->GetHash(), n); }

    /** Into the node's mempool (must be accepted), then to the wallet as the node
     *  would tell it. */
    void Submit(const CTransactionRef& tx, CWallet* to = nullptr)
    {
        {
            LOCK(cs_main);
            const MempoolAcceptResult result = AcceptToMemoryPool(Chainstate(), *m_mempool, tx, false);
            // A refusal leaves this method before the wallet hears of the transaction. It does not
            // stop the caller: SendAndSubmit still returns the transaction, and BuildCases looks
            // for the failure with HasFatalFailure.
            ASSERT_EQ(result.m_outcome, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
        }
        // Without a wallet the transaction is known to the node alone, which is how the foreign
        // child case gets a descendant that the wallet cannot see.
        if (to) to->transactionAddedToMempool(tx, 0);
    }

    /** A wallet transaction spending exactly coins, paying recipients with change;
     *  sequences then set by adjust (when given) and the result signed. */
    CTransactionRef Send(const std::vector<COutPoint>& coins, const std::vector<CRecipient>& recipients,
                         bool replaceable = true, const std::function<void(CMutableTransaction&)>& adjust = {})
    {
        CCoinControl cc;
        for (const COutPoint& c : coins) cc.SelectInput(c);
        // With false, the inputs do not signal replacement unless adjust lowers a sequence
        // afterwards.
        cc.m_replaceable = replaceable;
        CTransactionRef tx;
        CAmount fee = 0;
        int change_pos = -1;
        bilingual_str error;
        FeeCalculation calc;
        EXPECT_TRUE(wallet::CreateTransaction(*m_wallet, recipients, tx, fee, change_pos, error, cc, calc, false))
            << error.original;
        // The transaction was built unsigned (the last argument above), because signatures cover
        // the sequence numbers: adjust has to make its changes before SignTransaction, or the
        // signatures would no longer match.
        CMutableTransaction mtx(*tx);
        if (adjust) adjust(mtx);
        {
            LOCK(m_wallet->m_wallet_lock);
            EXPECT_TRUE(m_wallet->SignTransaction(mtx));
        }
        return MakeTransactionRef(std::move(mtx));
    }
    CTransactionRef SendAndSubmit(const std::vector<COutPoint>& coins, const std::vector<CRecipient>& recipients,
                                  bool replaceable = true, const std::function<void(CMutableTransaction&)>& adjust = {})
    {
        const CTransactionRef tx = Send(coins, recipients, replaceable, adjust);
        Submit(tx, m_wallet.get());
        return tx;
    }

    // Works the fee out independently of feebumper, as inputs minus outputs. Each input must spend
    // a transaction the wallet has a record of, since the lookup result is used without a null
    // check.
    CAmount OldFee(const CTransaction& tx)
    {
        LOCK(m_wallet->m_wallet_lock);
        CAmount in = 0;
        for (const CTxIn& txin : tx.vin) in += m_wallet->GetWalletTx(txin.prevout.hash)->tx->vout[txin.prevout.n].nValue;
        return in - tx.GetValueOut();
    }
    // The size the fee rules use: an upper bound with signatures at their largest. The signed
    // transaction can be a little smaller, so this may differ from the actual size that rate_of
    // divides by.
    int64_t MaxSignedSize(const CTransaction& tx)
    {
        LOCK(m_wallet->m_wallet_lock);
        return CalculateMaximumSignedTxSize(tx, m_wallet.get()).vsize;
    }

    // Holds one subdirectory per wallet. It is declared before m_wallet, so it is destroyed after
    // it.
    TempDir m_dir;
    // As a member this is constructed before SetUp runs, so the setting is in place when the
    // wallets are made.
    ScopedArg m_keypool{"-keypool", "2"};
    std::unique_ptr<CWallet> m_wallet;
    std::vector<Spendable> m_coinbases;
    // Index of the first unused entry of m_coinbases; it is 1 when a test body starts.
    size_t m_next_coinbase{0};
    CTransactionRef m_funds;
    CScript m_payee;
    // Must stay declared before m_anyone, whose initializer hashes it; members are initialized in
    // the order of declaration.
    const CScript m_true_script{CScript() << OP_1};
    // Can be spent without a key: the witness needs just the script itself, and OP_1 leaves true
    // on the stack.
    const CScript m_anyone{GetScriptForDestination(WitnessV0ScriptHash(m_true_script))};
};

/** What a build gave back. */
struct Bump {
    Result result{Result::OK};
    std::vector<bilingual_str> errors;
    // No real fee is -1, so a fee that the build did not write can be told from one it computed.
    CAmount old_fee{-1};
    CAmount new_fee{-1};
    CMutableTransaction mtx;
};

// One row of BuildCases. The row holds functions rather than ready transactions because prepare
// changes wallet and mempool, and that must happen only when the loop reaches the row.
struct Case {
    std::string name;
    /** Makes the transaction to bump; sets the txid, the coin control and the
     *  expected message (empty: none). */
    std::function<void(uint256& txid, CCoinControl& cc, std::string& message)> prepare;
    Result result;
    // Called for refused builds too, so it is also the place to undo a wallet setting that prepare
    // changed. Rows without a check leave it empty, and the loop skips it.
    std::function<void(const CTransaction& replaced, const Bump&)> check{};
};

// Runs the rows in order on one wallet and one mempool. Rows are not independent: some reuse a
// transaction made earlier, and the last one empties the mempool.
TEST_F(FeeBumper, BuildCases)
{
    const CAmount incremental = std::max<CAmount>(WALLET_INCREMENTAL_RELAY_FEE, m_chain->relayIncrementalFee().GetFeePerK());
    // Pins the larger of the two increments, in units per 1000 vbytes. The rates chosen below are
    // picked against it, so a changed constant shows here first.
    ASSERT_EQ(incremental, 1000000);
    // Transactions that later rows use again, filled in by the rows that create them. A row
    // reading an entry has to stay below the one that writes it, since at() throws on a missing
    // key.
    std::map<std::string, CTransactionRef> made;
    // The false means the fee is not taken from the amount: the payee gets exactly amount, and the
    // fee comes out of the change.
    const auto pay = [&](CAmount amount) { return std::vector<CRecipient>{{m_payee, amount, false}}; };
    // The rate actually paid, at the real size of the signed transaction.
    const auto rate_of = [&](const CTransaction& tx) {
        return CFeeRate(OldFee(tx), static_cast<uint32_t>(GetVirtualTransactionSize(tx, 0, 0)));
    };
    // The replacement spends every replaced input, adds confirmed ones only, keeps
    // every non-change output and sends change where the replaced one did.
    const auto keeps_shape = [&](const CTransaction& old_tx, const Bump& b) {
        std::set<COutPoint> inputs;
        for (const CTxIn& in : b.mtx.vin) inputs.insert(in.prevout);
        for (const CTxIn& in : old_tx.vin) EXPECT_TRUE(inputs.count(in.prevout)) << in.prevout.ToString();
        LOCK(m_wallet->m_wallet_lock);
        for (const CTxIn& in : b.mtx.vin) {
            const CWalletTx* prev = m_wallet->GetWalletTx(in.prevout.hash);
            // Leaves just this lambda when it fails; the calling check goes on.
            ASSERT_TRUE(prev);
            if (std::none_of(old_tx.vin.begin(), old_tx.vin.end(), [&](const CTxIn& o) { return o.prevout == in.prevout; })) {
                // An added input must be confirmed, as one spending an unconfirmed output would
                // make the replacement depend on another mempool transaction.
                EXPECT_GE(prev->GetDepthInMainChain(), 1);
            }
        }
        // A multiset, so two equal payments count as two and losing one of them is noticed.
        std::multiset<std::pair<CAmount, CScript>> old_outs, new_outs;
        std::set<CScript> old_change, new_change;
        // The trailing void() gives both branches the same type; insert and emplace return
        // different ones, which the conditional operator would not accept.
        for (const CTxOut& o : old_tx.vout) (m_wallet->IsChange(o) ? old_change.insert(o.scriptPubKey), void() : (old_outs.emplace(o.nValue, o.scriptPubKey), void()));
        for (const CTxOut& o : b.mtx.vout) (m_wallet->IsChange(o) ? new_change.insert(o.scriptPubKey), void() : (new_outs.emplace(o.nValue, o.scriptPubKey), void()));
        EXPECT_EQ(new_outs, old_outs);
        // A higher fee may use up the change altogether, so a replacement without change is
        // accepted. If change remains, it has to go to the same script as before.
        if (!new_change.empty()) { EXPECT_EQ(new_change, old_change); }
        // OldFee locks m_wallet_lock again while this lambda still holds it, so this relies on the
        // lock being recursive.
        EXPECT_EQ(b.old_fee, OldFee(old_tx));
        EXPECT_GT(b.new_fee, b.old_fee);
    };
    // Sequences from 0xfffffffe upwards do not signal replaceability; 0xfffffffd is the highest
    // value that does.
    const auto final_sequences = [](const CMutableTransaction& mtx) {
        return std::all_of(mtx.vin.begin(), mtx.vin.end(), [](const CTxIn& in) { return in.nSequence >= 0xfffffffe; });
    };

    const std::vector<Case> table = {
        {"unknown txid",
         [&](uint256& txid, CCoinControl&, std::string& message) {
             txid = uint256S("42");
             message = "Invalid or non-wallet transaction id";
         },
         Result::INVALID_ADDRESS_OR_KEY},
        {"every sequence final or 0xfffffffe",
         [&](uint256& txid, CCoinControl&, std::string& message) {
             txid = SendAndSubmit({Coin(0)}, pay(COIN / 2), /*replaceable=*/false, [](CMutableTransaction& m) {
                        for (CTxIn& in : m.vin) in.nSequence = 0xfffffffe;
                    })->GetHash();
             message = "Transaction is not ZLP 125 replaceable";
         },
         Result::WALLET_ERROR},
        {"one input at 0xfffffffd suffices; the replacement ends final by default",
         [&](uint256& txid, CCoinControl&, std::string&) {
             // The payment of 1.5 COIN cannot be met by one coin, so both inputs are needed and
             // about half a COIN is left for fee and change.
             const CTransactionRef tx = SendAndSubmit({Coin(1), Coin(2)}, pay(COIN + COIN / 2), false, [](CMutableTransaction& m) {
                 m.vin[0].nSequence = 0xffffffff;
                 m.vin[1].nSequence = 0xfffffffd;
             });
             // Kept for the row on already bumped records. Building a replacement commits nothing,
             // so this transaction is still unreplaced by then.
             made["two inputs"] = tx;
             txid = tx->GetHash();
         },
         Result::OK,
         [&](const CTransaction& old_tx, const Bump& b) {
             keeps_shape(old_tx, b);
             EXPECT_TRUE(final_sequences(b.mtx));
             // Old rate + 1 + the incremental rate, paid at the replacement's size.
             const CFeeRate expected(rate_of(old_tx).GetFeePerK() + 1 + incremental);
             EXPECT_EQ(b.new_fee, expected.GetFee(MaxSignedSize(CTransaction(b.mtx))));
         }},
        {"a wallet child is refused before the mempool is asked",
         [&](uint256& txid, CCoinControl&, std::string& message) {
             const CTransactionRef parent = SendAndSubmit({Coin(3)}, pay(COIN / 2));
             int change = -1;
             {
                 LOCK(m_wallet->m_wallet_lock);
                 // The position of the change is not fixed, so it is searched for; the child must
                 // spend an output that belongs to the wallet.
                 for (size_t i = 0; i < parent->vout.size(); ++i) {
                     if (m_wallet->IsChange(parent->vout[i])) change = static_cast<int>(i);
                 }
             }
             ASSERT_NE(change, -1);
             // The child is in the mempool too: the wallet answer comes first.
             SendAndSubmit({COutPoint(parent->GetHash(), change)}, pay(COIN / 10));
             txid = parent->GetHash();
             message = "Transaction has descendants in the wallet";
         },
         Result::INVALID_PARAMETER},
        {"a foreign child in the mempool",
         [&](uint256& txid, CCoinControl&, std::string& message) {
             // The payment goes to m_anyone, so the child below can spend it without a signature
             // from the wallet.
             const CTransactionRef parent = SendAndSubmit({Coin(4)}, {{m_anyone, COIN / 2, false}});
             uint32_t n = 0;
             while (parent->vout[n].scriptPubKey != m_anyone) ++n;
             CMutableTransaction child;
             child.vin.emplace_back(COutPoint(parent->GetHash(), n));
             // The whole witness is the script that the output's hash commits to; it takes no
             // arguments.
             child.vin[0].scriptWitness.stack.emplace_back(m_true_script.begin(), m_true_script.end());
             child.vout.emplace_back(COIN / 2 - 100000, m_payee);
             // No wallet is passed, so the wallet's own descendant check finds nothing and the
             // answer has to come from the mempool.
             Submit(MakeTransactionRef(std::move(child)));
             txid = parent->GetHash();
             message = "Transaction has descendants in the mempool";
         },
         Result::INVALID_PARAMETER},
        {"mined",
         [&](uint256& txid, CCoinControl&, std::string& message) {
             // The transaction skips Submit and goes straight into a block, which MineWith reports
             // to the wallet.
             txid = MineWith(CMutableTransaction(*Send({Coin(5)}, pay(COIN / 2))))->GetHash();
             message = "Transaction has been mined, or is conflicted with a mined transaction";
         },
         Result::WALLET_ERROR},
        {"inputs the wallet does not own",
         [&](uint256& txid, CCoinControl&, std::string& message) {
             const Spendable coin = m_coinbases.at(m_next_coinbase++);
             // The output to the wallet's own script is what makes the wallet keep a record of
             // this transaction, although the input belongs to m_keys.
             CMutableTransaction mtx = MakeSpend({coin}, {CTxOut(COIN, NewScript())});
             // Pays the rest of the coinbase away and leaves 200000 as the fee. Outputs and
             // sequence have to be final before m_keys signs.
             mtx.vout.emplace_back(coin.txout.nValue - COIN - 200000, m_payee);
             // Signals replaceability, so that the refusal comes from the foreign input and not
             // from the sequence.
             mtx.vin[0].nSequence = 0xfffffffd;
             m_keys.Sign(mtx, {coin});
             const CTransactionRef tx = MakeTransactionRef(std::move(mtx));
             Submit(tx, m_wallet.get());
             txid = tx->GetHash();
             message = "Transaction contains inputs that don't belong to this wallet";
         },
         Result::WALLET_ERROR},
        {"the wallet minimum rate when above the bumped rate",
         [&](uint256& txid, CCoinControl&, std::string&) {
             const CTransactionRef tx = SendAndSubmit({Coin(6)}, pay(COIN / 2));
             made["minimum"] = tx;
             // Takes effect if the ordinary bump, old rate + 1 + 1000000, stays below 5000000,
             // that is for an old rate under 3999999.
             m_wallet->m_pay_tx_fee = CFeeRate(5000000);
             txid = tx->GetHash();
         },
         Result::OK,
         [&](const CTransaction& old_tx, const Bump& b) {
             // Put back first, so the higher minimum does not carry over to the following rows.
             m_wallet->m_pay_tx_fee = CFeeRate(0);
             keeps_shape(old_tx, b);
             EXPECT_EQ(b.new_fee, CFeeRate(5000000).GetFee(MaxSignedSize(CTransaction(b.mtx))));
         }},
        {"an explicit rate equal to the old one",
         [&](uint256& txid, CCoinControl& cc, std::string& message) {
             const CTransactionRef tx = made.at("minimum");
             const CFeeRate old_rate = rate_of(*tx);
             cc.m_fee_rate = old_rate;
             const int64_t size = MaxSignedSize(*tx);
             // Both parts are taken at the maximum signed size. At 200 vbytes, for example, the
             // incremental part is 1000000 * 200 / 1000 = 200000, and the offered fee falls short
             // by exactly that much.
             const CAmount old_part = old_rate.GetFee(size), inc_part = CFeeRate(incremental).GetFee(size);
             message = strprintf("Insufficient total fee %s, must be at least %s (oldFee %s + incrementalFee %s)",
                                 FormatMoney(old_rate.GetFee(size)), FormatMoney(old_part + inc_part),
                                 FormatMoney(old_part), FormatMoney(inc_part));
             txid = tx->GetHash();
         },
         Result::INVALID_PARAMETER},
        {"an explicit rate above -maxtxfee",
         [&](uint256& txid, CCoinControl& cc, std::string& message) {
             const CTransactionRef tx = made.at("minimum");
             // Twice the increment passes the minimum fee rule, so the limit is the one rule left
             // to refuse this rate.
             const CFeeRate rate(rate_of(*tx).GetFeePerK() + 2 * incremental);
             cc.m_fee_rate = rate;
             const CAmount total = rate.GetFee(MaxSignedSize(*tx));
             // One unit below the fee that will be asked for, which tests the limit at its edge.
             m_wallet->m_default_max_tx_fee = total - 1;
             message = strprintf("Specified or calculated fee %s is too high (cannot be higher than -maxtxfee %s)",
                                 FormatMoney(total), FormatMoney(total - 1));
             txid = tx->GetHash();
         },
         Result::WALLET_ERROR,
         [&](const CTransaction&, const Bump&) { m_wallet->m_default_max_tx_fee = DEFAULT_TRANSACTION_MAXFEE; }},
        {"an explicit rate that needs more inputs, replaceable kept",
         [&](uint256& txid, CCoinControl& cc, std::string&) {
             const CTransactionRef tx = made.at("minimum");
             // Far more than the change of the half coin left over can pay.
             cc.m_fee_rate = CFeeRate(COIN * 6);
             // Coin(7) is still unspent at this point and can serve as an added input; the row
             // that spends it has to stay further down. At 6 COIN per 1000 vbytes, anything above
             // 83 vbytes costs more than the half COIN left over.
             cc.m_replaceable = true;
             txid = tx->GetHash();
         },
         Result::OK,
         [&](const CTransaction& old_tx, const Bump& b) {
             keeps_shape(old_tx, b);
             EXPECT_GT(b.mtx.vin.size(), old_tx.vin.size());
             // With m_replaceable set, at least one input signals again, in contrast to the
             // default checked in an earlier row.
             EXPECT_FALSE(final_sequences(b.mtx));
             EXPECT_EQ(b.new_fee, CFeeRate(COIN * 6).GetFee(MaxSignedSize(CTransaction(b.mtx))));
         }},
        {"an already bumped record",
         [&](uint256& txid, CCoinControl&, std::string& message) {
             const CTransactionRef tx = made.at("two inputs");
             const uint256 other = uint256S("1234");
             // The id is made up: the mark alone is enough to block another bump, whether or not
             // the wallet knows the replacement.
             ASSERT_TRUE(m_wallet->MarkReplaced(tx->GetHash(), other));
             message = strprintf("Cannot bump transaction %s which was already bumped by transaction %s",
                                 tx->GetHash().ToString(), other.ToString());
             txid = tx->GetHash();
         },
         Result::WALLET_ERROR},
        // Last: the mempool keeps its raised minimum.
        {"an explicit rate below the mempool minimum is refused before the fee rules",
         [&](uint256& txid, CCoinControl& cc, std::string& message) {
             const CTransactionRef tx = SendAndSubmit({Coin(7)}, pay(COIN / 2));
             {
                 LOCK2(cs_main, m_mempool->cs_pool);
                 // A limit of zero bytes evicts the transactions, and the eviction raises the
                 // minimum rate for entering the mempool.
                 m_mempool->TrimToSize(0);
             }
             const CFeeRate min = m_chain->mempoolMinFee();
             // Makes sure that the rate of 1000 used next really lies below the raised minimum.
             ASSERT_GT(min.GetFeePerK(), 1000);
             cc.m_fee_rate = CFeeRate(1000);
             message = strprintf("New fee rate (%s) is lower than the minimum fee rate (%s) to get into the mempool -- ",
                                 FormatMoney(1000), FormatMoney(min.GetFeePerK()));
             txid = tx->GetHash();
         },
         Result::WALLET_ERROR},
    };

    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        uint256 txid;
        CCoinControl cc;
        std::string message;
        c.prepare(txid, cc, message);
        // An ASSERT inside prepare, or in a helper it calls, returns from that function only. This
        // check turns such a failure into the end of the test, so no build runs on a half-prepared
        // row.
        if (HasFatalFailure()) return;
        Bump b;
        b.result = feebumper::CreateRateBumpTransaction(*m_wallet, txid, cc, b.errors, b.old_fee, b.new_fee, b.mtx);
        EXPECT_EQ(b.result, c.result);
        // Refusals about the fee depend on the coin control, not on the transaction, so it still
        // counts as bumpable. "Insufficient total fee ..." expects true, while "Transaction has
        // been mined ..." expects false. rfind with position 0 is a test for a prefix.
        EXPECT_EQ(feebumper::TransactionCanBeBumped(*m_wallet, txid), c.result == Result::OK || message.rfind("Insufficient", 0) == 0 ||
                                                                           message.rfind("Specified", 0) == 0 || message.rfind("New fee", 0) == 0);
        if (message.empty()) {
            EXPECT_TRUE(b.errors.empty()) << b.errors.front().original;
        } else {
            ASSERT_EQ(b.errors.size(), 1u);
            EXPECT_EQ(b.errors[0].original, message);
            EXPECT_EQ(b.errors[0].translated, message);
        }
        const CWalletTx* wtx = WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->GetWalletTx(txid));
        // An unknown txid has no record, so an empty transaction stands in for it.
        if (c.check) c.check(wtx ? *wtx->tx : CTransaction(CMutableTransaction()), b);
        if (c.result == Result::OK) {
            // The built replacement signs, and the node would take it in place of the old one.
            ASSERT_TRUE(feebumper::SignTransaction(*m_wallet, b.mtx));
            const CTransactionRef signed_tx = MakeTransactionRef(b.mtx);
            LOCK(cs_main);
            // As a trial acceptance this leaves the mempool as it was, with the original still in
            // it, which later rows rely on when they bump the same transaction again.
            const MempoolAcceptResult accepted =
                AcceptToMemoryPool(Chainstate(), *m_mempool, signed_tx, false, /*test_accept=*/true);
            EXPECT_EQ(accepted.m_outcome, MempoolAcceptResult::ResultType::ACCEPTED) << accepted.m_state.ToString();
        }
    }
}

// A watch-only legacy wallet whose input script it cannot size: an explicit rate
// has nothing to be checked against and the build fails before any fee rule.
TEST_F(FeeBumper, UnknownSignedSizeFailsBeforeTheFeeRules)
{
    // Without the descriptor flag this is a legacy wallet, which is what allows the watch-only
    // script below.
    auto watch = NewWallet("watch", WALLET_FLAG_DISABLE_PRIVATE_KEYS);
    CKey unknown;
    unknown.MakeNewKey(true);
    // The wallet is given this script, which holds only the hash of the public key. The key itself
    // stays in the test, so the wallet cannot tell how long the input script would be.
    const CScript watched = GetScriptForDestination(PKHash(unknown.GetPubKey()));
    {
        LOCK(watch->m_wallet_lock);
        ASSERT_TRUE(watch->GetOrCreateLegacyScriptPubKeyMan()->AddWatchOnly(watched));
    }
    const Spendable coin = m_coinbases.at(m_next_coinbase++);
    CMutableTransaction fund = MakeSpend({coin}, {CTxOut(COIN, watched)});
    m_keys.Sign(fund, {coin});
    const CBlock block = BuildBlock({fund});
    const CBlockIndex* index = ConnectOrFail(block);
    // Done by hand because MineWith reports to m_wallet, not to this wallet. The funding
    // transaction has to be known here for the old fee to be computed.
    watch->blockConnected(block, index->nHeight);
    Sync(*watch);

    CMutableTransaction spend;
    // Left unsigned and never offered to the node; the wallet is simply told of it. The sequence
    // makes it replaceable.
    spend.vin.emplace_back(COutPoint(fund.GetHash(), 0), CScript(), 0xfffffffd);
    spend.vout.emplace_back(COIN - 100000, m_payee);
    const CTransactionRef tx = MakeTransactionRef(std::move(spend));
    watch->transactionAddedToMempool(tx, 0);
    // Shows that the preconditions hold, so the failure below comes from the size estimate.
    ASSERT_TRUE(feebumper::TransactionCanBeBumped(*watch, tx->GetHash()));

    CCoinControl cc;
    cc.m_fee_rate = CFeeRate(COIN);
    std::vector<bilingual_str> errors;
    CAmount old_fee = -1, new_fee = -1;
    CMutableTransaction mtx;
    EXPECT_EQ(feebumper::CreateRateBumpTransaction(*watch, tx->GetHash(), cc, errors, old_fee, new_fee, mtx),
              Result::WALLET_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].original, "Unable to estimate the signed size of the transaction being replaced");
    // COIN in and COIN - 100000 out. The old fee is already reported when the size estimate fails,
    // while the new fee keeps its initial -1.
    EXPECT_EQ(old_fee, 100000);
    EXPECT_EQ(new_fee, -1);
}

// Build, sign and commit: the node holds the replacement instead of the original,
// both records point at each other, and the replaced one cannot be bumped again.
// The commit refuses pending errors, unknown txids and a record mined meanwhile.
TEST_F(FeeBumper, CommitReplacesAndMarks)
{
    // Lets the commit pass the replacement on to the node, which the mempool checks below depend
    // on.
    m_wallet->SetBroadcastTransactions(true);
    const auto build = [&](const uint256& txid, Bump& b) {
        b.result = feebumper::CreateRateBumpTransaction(*m_wallet, txid, CCoinControl{}, b.errors, b.old_fee, b.new_fee, b.mtx);
        ASSERT_EQ(b.result, Result::OK) << (b.errors.empty() ? "" : b.errors[0].original);
        ASSERT_TRUE(feebumper::SignTransaction(*m_wallet, b.mtx));
    };
    const CTransactionRef original = SendAndSubmit({Coin(0)}, {{m_payee, COIN / 2, false}});
    Bump b;
    build(original->GetHash(), b);

    // Pending errors, a null txid, an unknown one: nothing is committed.
    std::vector<bilingual_str> pending{Untranslated("earlier")};
    uint256 bumped;
    // The commit takes the transaction by rvalue, so the refused attempts get copies; b.mtx is
    // still needed for the successful one and for its hash.
    EXPECT_EQ(feebumper::CommitTransaction(*m_wallet, original->GetHash(), CMutableTransaction(b.mtx), pending, bumped),
              Result::MISC_ERROR);
    // The earlier error stays as it was, and no second one is added.
    EXPECT_EQ(pending.size(), 1u);
    for (const uint256& txid : {uint256(), uint256S("77")}) {
        std::vector<bilingual_str> errors;
        EXPECT_EQ(feebumper::CommitTransaction(*m_wallet, txid, CMutableTransaction(b.mtx), errors, bumped),
                  Result::MISC_ERROR);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].original, "Invalid or non-wallet transaction id");
    }
    // A refused commit leaves the output id untouched.
    EXPECT_TRUE(bumped.IsNull());
    EXPECT_FALSE(WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->GetWalletTx(CTransaction(b.mtx).GetHash())));

    std::vector<bilingual_str> errors;
    ASSERT_EQ(feebumper::CommitTransaction(*m_wallet, original->GetHash(), CMutableTransaction(b.mtx), errors, bumped),
              Result::OK);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(bumped, CTransaction(b.mtx).GetHash());
    EXPECT_TRUE(m_mempool->exists(bumped));
    EXPECT_FALSE(m_mempool->exists(original->GetHash()));
    {
        LOCK(m_wallet->m_wallet_lock);
        const CWalletTx* replacement = m_wallet->GetWalletTx(bumped);
        ASSERT_TRUE(replacement);
        EXPECT_EQ(replacement->mapValue.at("replaces_txid"), original->GetHash().ToString());
        EXPECT_EQ(m_wallet->GetWalletTx(original->GetHash())->mapValue.at("replaced_by_txid"), bumped.ToString());
    }
    Bump again;
    // Meets the same refusal as the made-up mark in BuildCases, here through the mark a real
    // commit has left.
    EXPECT_EQ(feebumper::CreateRateBumpTransaction(*m_wallet, original->GetHash(), CCoinControl{}, again.errors,
                                                   again.old_fee, again.new_fee, again.mtx),
              Result::WALLET_ERROR);
    ASSERT_EQ(again.errors.size(), 1u);
    EXPECT_EQ(again.errors[0].original, strprintf("Cannot bump transaction %s which was already bumped by transaction %s",
                                                  original->GetHash().ToString(), bumped.ToString()));

    // Built, then mined before the commit: the commit's own checks refuse it.
    const CTransactionRef second = SendAndSubmit({Coin(1)}, {{m_payee, COIN / 2, false}});
    Bump late;
    build(second->GetHash(), late);
    // The build succeeded while the transaction was unconfirmed. Now the wallet learns of its
    // block, so the earlier answer no longer holds and the commit has to check again.
    MineWith(CMutableTransaction(*second));
    std::vector<bilingual_str> late_errors;
    EXPECT_EQ(feebumper::CommitTransaction(*m_wallet, second->GetHash(), std::move(late.mtx), late_errors, bumped),
              Result::WALLET_ERROR);
    ASSERT_EQ(late_errors.size(), 1u);
    EXPECT_EQ(late_errors[0].original, "Transaction has been mined, or is conflicted with a mined transaction");
}

// Forces the node to refuse a replacement that the wallet considers good, then checks that no
// trace of the attempt remains and that a later attempt works.
TEST_F(FeeBumper, RefusedReplacementLeavesTheOriginalBumpable)
{
    m_wallet->SetBroadcastTransactions(true);
    const CTransactionRef original = SendAndSubmit({Coin(2)}, {{m_payee, COIN / 2, false}});
    const uint256 txid = original->GetHash();
    const auto build = [&](Bump& b) {
        b.result = feebumper::CreateRateBumpTransaction(*m_wallet, txid, CCoinControl{}, b.errors, b.old_fee, b.new_fee, b.mtx);
        ASSERT_EQ(b.result, Result::OK) << (b.errors.empty() ? "" : b.errors[0].original);
        ASSERT_TRUE(feebumper::SignTransaction(*m_wallet, b.mtx));
    };
    // The node counts the original as paying far more than the replacement offers.
    m_mempool->PrioritiseTransaction(txid, COIN / 10);
    // The build still succeeds, because the old fee comes from the wallet's amounts and does not
    // include the node's adjustment.
    Bump refused;
    build(refused);
    const uint256 refused_txid = CTransaction(refused.mtx).GetHash();
    std::vector<bilingual_str> errors;
    uint256 bumped;
    EXPECT_EQ(feebumper::CommitTransaction(*m_wallet, txid, CMutableTransaction(refused.mtx), errors, bumped),
              Result::WALLET_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    // Compares the beginning only, as the node's own details may follow.
    EXPECT_EQ(errors[0].original.rfind("The mempool refused the replacement transaction: insufficient fee", 0), 0u)
        << errors[0].original;
    EXPECT_TRUE(bumped.IsNull());
    EXPECT_TRUE(m_mempool->exists(txid));
    EXPECT_FALSE(m_mempool->exists(refused_txid));
    {
        LOCK(m_wallet->m_wallet_lock);
        EXPECT_FALSE(m_wallet->GetWalletTx(txid)->mapValue.count("replaced_by_txid"));
        // Nothing of the replacement is kept, so nothing offers it to the node again.
        EXPECT_FALSE(m_wallet->GetWalletTx(refused_txid));
        // One entry means the original alone is recorded as spending the coin; a leftover from the
        // refused replacement would make it two.
        EXPECT_EQ(m_wallet->m_tx_spends.count(Coin(2)), 1u);
    }
    EXPECT_TRUE(feebumper::TransactionCanBeBumped(*m_wallet, txid));

    // Once the node no longer favours the original, the same bump goes through.
    m_mempool->PrioritiseTransaction(txid, -COIN / 10);
    // The two adjustments, +COIN / 10 and -COIN / 10, cancel out, so the original counts with its
    // real fee again.
    Bump accepted;
    build(accepted);
    // Has to be emptied first, since a commit given pending errors refuses to start.
    errors.clear();
    ASSERT_EQ(feebumper::CommitTransaction(*m_wallet, txid, std::move(accepted.mtx), errors, bumped), Result::OK)
        << (errors.empty() ? "" : errors[0].original);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(m_mempool->exists(bumped));
    EXPECT_FALSE(m_mempool->exists(txid));
    EXPECT_EQ(WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->GetWalletTx(txid)->mapValue.at("replaced_by_txid")),
              bumped.ToString());
}

// A replacement the node took but the wallet file did not is answered as sent and
// not stored, not as refused: the node holds it instead of the original.
TEST_F(FeeBumper, UnstoredReplacementIsReportedAsSentNotRefused)
{
    m_wallet->SetBroadcastTransactions(true);
    const CTransactionRef original = SendAndSubmit({Coin(3)}, {{m_payee, COIN / 2, false}});
    Bump b;
    b.result = feebumper::CreateRateBumpTransaction(*m_wallet, original->GetHash(), CCoinControl{}, b.errors, b.old_fee,
                                                    b.new_fee, b.mtx);
    ASSERT_EQ(b.result, Result::OK) << (b.errors.empty() ? "" : b.errors[0].original);
    ASSERT_TRUE(feebumper::SignTransaction(*m_wallet, b.mtx));
    // Taken before b.mtx is moved into the commit.
    const uint256 replacement = CTransaction(b.mtx).GetHash();
    sqlite3* db = dynamic_cast<SQLiteDatabase&>(m_wallet->GetDatabase()).m_db;
    // SQLite turns a COMMIT into a rollback when this hook returns non-zero, so the wallet file
    // fails to store anything while the mempool is unaffected.
    sqlite3_commit_hook(db, [](void*) { return 1; }, nullptr);
    std::vector<bilingual_str> errors;
    uint256 bumped;
    // The result is kept and checked later, so that the hook is removed before an ASSERT can leave
    // the test; otherwise it would still be active when the wallet is torn down.
    const Result result =
        feebumper::CommitTransaction(*m_wallet, original->GetHash(), std::move(b.mtx), errors, bumped);
    sqlite3_commit_hook(db, nullptr, nullptr);
    EXPECT_EQ(result, Result::WALLET_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].original, strprintf("The replacement transaction %s was sent, but it could not be stored in "
                                            "the wallet file",
                                            replacement.GetHex()));
    // Unlike after a refusal by the node, the id is filled in here despite the error, because the
    // replacement is really in the mempool.
    EXPECT_EQ(bumped, replacement);
    EXPECT_TRUE(m_mempool->exists(replacement));
    EXPECT_FALSE(m_mempool->exists(original->GetHash()));
}

} // namespace
} // namespace test
