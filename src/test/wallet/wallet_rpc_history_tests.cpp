// The balance and history commands on a legacy wallet that owns the fixture key,
// attached to the chain-state fixture: coinbases paid to the key mature block by
// block, payments are mined, reorganised away and abandoned (also when the
// wallet file refuses the abandon), and each answer is compared key by key with
// what the chain says.

#include <core_io.h>
#include <key_io.h>
#include <rpc/util.h>
#include <test/lib/paths.h>
#include <test/wallet/wallet_rpc_setup.h>
#include <util/strencodings.h>
#include <validationinterface.h>
#include <wallet/rpcwallet/tx_json.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/sqlite.h>
#include <wallet/walletutil.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

using namespace test;
using wallet::CWallet;
using wallet::CWalletTx;

// Fixture for wallet RPC tests that run against a real chain state. SetUp gives a legacy wallet
// the fixture key and attaches it to the chain. The helpers then build payments from, to or past
// that key and put them in the mempool, while the tests mine blocks and compare the RPC answers
// with amounts worked out from the coins themselves. Amounts are compared as text and key lists in
// order, so a change in formatting or in key order fails a test as surely as a wrong number.
class WalletHistoryRpc : public WalletRpcTest
{
protected:
    static void SetUpTestSuite() { InitValidationOnce(); }

    void SetUp() override
    {
        WalletRpcTest::SetUp();
        m_wallet = AddTestWallet("h", /*flags=*/0);
        {
            // The key goes in before AttachChain, so whatever attaching does with the chain is
            // done by a wallet that already knows the key. The lock covers just this block and is
            // released before the attach.
            LOCK(m_wallet->m_wallet_lock);
            wallet::LegacyScriptPubKeyMan* legacy = m_wallet->GetOrCreateLegacyScriptPubKeyMan();
            ASSERT_TRUE(legacy->AddKeyPubKey(m_keys.Key(), m_keys.Key().GetPubKey()));
        }
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        ASSERT_TRUE(CWallet::AttachChain(m_wallet, *m_chain, error, warnings)) << error.original;
    }
    void TearDown() override
    {
        // The fixture's own reference goes first, so that it does not keep the wallet alive while
        // the base class takes down what the wallet is attached to.
        m_wallet.reset();
        WalletRpcTest::TearDown();
    }

    CScript MyScript() const { return m_keys.ScriptFor(SpendKind::P2WPKH); }
    CTxDestination MyDest() const
    {
        // EXPECT is used because ASSERT macros can stand only in functions returning void. After a
        // failed extraction the test is marked failed but goes on with a default destination.
        CTxDestination dest;
        EXPECT_TRUE(ExtractDestination(MyScript(), dest));
        return dest;
    }
    /** A signed spend of a coin paying the key into outputs. */
    CTransactionRef SpendMine(const Spendable& coin, std::vector<CTxOut> outputs, uint32_t sequence = CTxIn::SEQUENCE_FINAL)
    {
        // Takes one coin and spends it whole: whatever the outputs leave over is the fee. The
        // sequence must be set before Sign, since the signature covers it and a later change would
        // make it invalid.
        CMutableTransaction mtx = MakeSpend({coin}, std::move(outputs));
        mtx.vin[0].nSequence = sequence;
        m_keys.Sign(mtx, {coin});
        return MakeTransactionRef(mtx);
    }
    /** A payment of a coin nobody here owns into one output to the key: the
     *  coin is a witness script of OP_1 made by a mined split of a mature coinbase. */
    CMutableTransaction ForeignPayment()
    {
        // With 101 blocks mined the first coinbase has depth 101 and can be spent. The split
        // spends it with no signature or witness, so the default kind that Mine pays to has to be
        // spendable without one. Together with the split's block this helper moves the tip up by
        // 102, which callers must count in when they reason about depths.
        const std::vector<Spendable> coinbases = Mine(101);
        CMutableTransaction split;
        split.vin.emplace_back(coinbases[0].outpoint);
        split.vout.emplace_back(coinbases[0].txout.nValue - 1000000, GetScriptForDestination(WitnessV0ScriptHash(m_true)));
        ConnectOrFail(BuildBlock({split}));
        CMutableTransaction pay;
        pay.vin.emplace_back(COutPoint(split.GetHash(), 0));
        // For a witness script hash output the last stack item is the script itself, whose hash
        // must match the output. OP_1 needs no further arguments, so the script is the whole
        // witness.
        pay.vin[0].scriptWitness.stack.emplace_back(m_true.begin(), m_true.end());
        // The split left 1000000 as its fee and this payment leaves another 100000, so the key
        // receives the coinbase value less 1100000. The payment is returned without being
        // submitted: the caller chooses between mempool and block.
        pay.vout.emplace_back(split.vout[0].nValue - 100000, MyScript());
        return pay;
    }
    /** Accepts tx into the mempool and waits until the wallet has heard of it
     *  (mempool events reach it through the validation queue). */
    void SubmitOrFail(const CTransactionRef& tx)
    {
        {
            // cs_main is held only for the acceptance. It has to be free again before the wait
            // below, because callbacks in the queue may need it and waiting for them while holding
            // it could deadlock.
            LOCK(cs_main);
            const MempoolAcceptResult result = AcceptToMemoryPool(Chainstate(), *m_mempool, tx, false);
            // A failed ASSERT leaves this helper only. The calling test is marked failed but
            // carries on with its next statement.
            ASSERT_EQ(result.m_outcome, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
        }
        SyncWithValidationInterfaceQueue();
    }
    static std::vector<std::string> Keys(const UniValue& obj) { return obj.getKeys(); }
    // Takes the number's text as it stands in the answer, so that trailing zeros count and no
    // floating point rounding can hide a difference.
    static std::string Amount(const UniValue& v) { return v.getValStr(); }
    /** The ZLN text of zelnits, as Python's decimal module writes it. */
    static std::string PythonAmount(CAmount zelnits)
    {
        int status = -1;
        // Formatting outside the node gives an expected value that does not depend on the code
        // under test. For example 100000 becomes 0.001 after the division and 0.00100000 after
        // quantize. Pass amounts of at least 100: Decimal prints smaller ones in exponent form,
        // zero as 0E-8, which is why the tests compare zero with a literal. For negative amounts
        // they put the minus sign in front themselves.
        std::string out = RunCommand("/usr/bin/python3 -c \"from decimal import Decimal; print((Decimal(" +
                                         std::to_string(zelnits) + ") / Decimal(10**8)).quantize(Decimal('1e-8')))\"",
                                     &status);
        // A Python that is absent or fails shows up here, and not merely as a puzzling mismatch of
        // amounts in the caller.
        EXPECT_EQ(status, 0);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }

    std::shared_ptr<CWallet> m_wallet;
    // Used as a witness script it leaves true on the stack with no signature, so a test can spend
    // the output although no wallet key is involved.
    const CScript m_true{CScript() << OP_1};
    // A key hash output of twenty 0x55 bytes, for which the wallet was given no key. Value sent
    // here leaves the wallet.
    const CScript m_elsewhere{GetScriptForDestination(PKHash(uint160(std::vector<unsigned char>(20, 0x55))))};
};

// The keys of a confirmed entry in the order they are written. Tests cut it up by position:
// begin() + 1 drops confirmations, so that "generated" can be put after it, and begin() + 5 drops
// the four block keys as well, for unconfirmed entries. A key added or moved here shifts those
// slices.
const std::vector<std::string> BLOCK_DESCRIPTION = {"confirmations", "blockhash", "blockheight", "blockindex",
                                                    "blocktime", "txid", "walletconflicts", "time", "timereceived",
                                                    "zlp125-replaceable"};

// The first list is taken by value and extended, so the caller's list stays as it was and calls
// can be nested.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(WalletHistoryRpc, BalancesFollowTheCoinbaseToMaturityAndThePendingPayment)
{
    const std::vector<Spendable> coinbases = Mine(1, SpendKind::P2WPKH);
    const CAmount subsidy = coinbases[0].txout.nValue;
    UniValue bal = CallOk("getbalances");
    EXPECT_EQ(Keys(bal), (std::vector<std::string>{"mine"}));
    EXPECT_EQ(Keys(bal["mine"]), (std::vector<std::string>{"trusted", "untrusted_pending", "immature"}));
    EXPECT_EQ(Amount(bal["mine"]["immature"]), PythonAmount(subsidy));
    EXPECT_EQ(Amount(bal["mine"]["trusted"]), "0.00000000");

    CAmount all_coinbases = subsidy;
    // Ninety-nine more blocks bring the first coinbase to depth 100, one short of maturity, so the
    // whole sum must still be immature. The subsidies are added up one by one instead of
    // multiplied, which holds even if they differ between heights.
    for (const Spendable& c : Mine(99, SpendKind::P2WPKH)) all_coinbases += c.txout.nValue;
    bal = CallOk("getbalances");
    EXPECT_EQ(Amount(bal["mine"]["immature"]), PythonAmount(all_coinbases)) << "depth 100";
    EXPECT_EQ(Amount(bal["mine"]["trusted"]), "0.00000000") << "depth 100";
    for (const Spendable& c : Mine(1, SpendKind::P2WPKH)) all_coinbases += c.txout.nValue;
    bal = CallOk("getbalances");
    EXPECT_EQ(Amount(bal["mine"]["immature"]), PythonAmount(all_coinbases - subsidy));
    EXPECT_EQ(Amount(bal["mine"]["trusted"]), PythonAmount(subsidy)) << "depth 101";
    EXPECT_EQ(Amount(CallOk("getbalance")), PythonAmount(subsidy));
    // The second argument is the least depth to count. The only mature coin is at depth 101, so
    // asking for 6 keeps it and asking for 102 below leaves nothing.
    EXPECT_EQ(Amount(CallOk("getbalance", "[\"*\", 6]")), PythonAmount(subsidy));
    EXPECT_EQ(Amount(CallOk("getbalance", "[null, 102]")), "0.00000000");

    // A payment from outside the wallet in the mempool is pending until mined.
    const CMutableTransaction in = ForeignPayment();
    // ForeignPayment has mined 102 blocks on the way. The wallet's newest coinbase went from depth
    // 1 to 103, so all its coinbases are mature by now and the trusted balance is their full sum.
    const CAmount paid = in.vout[0].nValue;
    SubmitOrFail(MakeTransactionRef(in));
    bal = CallOk("getbalances");
    EXPECT_EQ(Amount(bal["mine"]["untrusted_pending"]), PythonAmount(paid));
    EXPECT_EQ(Amount(bal["mine"]["trusted"]), PythonAmount(all_coinbases));
    EXPECT_EQ(Amount(CallOk("getunconfirmedbalance")), PythonAmount(paid));
    // Mining moves the same amount from pending to trusted: the unconfirmed balance falls to zero
    // and the trusted one grows by exactly what was paid.
    ConnectOrFail(BuildBlock({in}));
    EXPECT_EQ(Amount(CallOk("getunconfirmedbalance")), "0.00000000");
    EXPECT_EQ(Amount(CallOk("getbalances")["mine"]["trusted"]), PythonAmount(all_coinbases + paid));

    // "used" only with the flag; "watchonly" once a script is watched.
    m_wallet->SetWalletFlag(wallet::WALLET_FLAG_AVOID_REUSE);
    bal = CallOk("getbalances");
    EXPECT_EQ(Keys(bal["mine"]), (std::vector<std::string>{"trusted", "untrusted_pending", "immature", "used"}));
    EXPECT_EQ(Amount(bal["mine"]["used"]), "0.00000000");
    // The script has no key in the wallet, so it can only be watched. Adding it is enough for the
    // second object to appear, although no coin pays to it, and that object has no "used" key even
    // while the flag is set.
    ASSERT_TRUE(WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->GetLegacyScriptPubKeyMan()->AddWatchOnly(m_elsewhere)));
    bal = CallOk("getbalances");
    EXPECT_EQ(Keys(bal), (std::vector<std::string>{"mine", "watchonly"}));
    EXPECT_EQ(Keys(bal["watchonly"]), (std::vector<std::string>{"trusted", "untrusted_pending", "immature"}));
}

TEST_F(WalletHistoryRpc, RefusalsCarryTheirCodesAndMessages)
{
    Mine(1, SpendKind::P2WPKH);
    struct Row {
        std::string method;
        std::string params;
        int code;
        std::string message;
    };
    const std::string unknown(64, '1');
    // The rows also fix the order of the checks. With "x" and the reuse argument together the
    // first argument is refused, and only "*" gets as far as the missing feature. With count and
    // from both -1 the count is reported. Sixty-four digits parse as a hash and fail in the
    // lookup, while "xyz" fails on its length.
    const std::vector<Row> rows = {
        {"getbalance", "[\"\"]", -32, "dummy first argument must be excluded or set to \"*\"."},
        {"getbalance", "[\"x\"]", -32, "dummy first argument must be excluded or set to \"*\"."},
        {"getbalance", "[\"x\", 0, false, true]", -32, "dummy first argument must be excluded or set to \"*\"."},
        {"getbalance", "[\"*\", 0, false, true]", -4, "wallet does not have the \"avoid reuse\" feature enabled"},
        {"getbalance", "[\"*\", \"6\"]", -1, "JSON value is not an integer as expected"},
        {"listtransactions", "[\"\"]", -8, "Label argument must be a valid label name or \"*\"."},
        {"listtransactions", "[\"*\", -1, -1]", -8, "Negative count"},
        {"listtransactions", "[\"*\", 1, -1]", -8, "Negative from"},
        {"listsinceblock", "[\"" + unknown + "\"]", -5, "Block not found"},
        {"listsinceblock", "[\"xyz\"]", -8, "blockhash must be of length 64 (not 3, for 'xyz')"},
        {"listsinceblock", "[null, 0]", -8, "Invalid parameter"},
        {"gettransaction", "[\"" + unknown + "\"]", -5, "Invalid or non-wallet transaction id"},
        {"abandontransaction", "[\"" + unknown + "\"]", -5, "Invalid or non-wallet transaction id"},
    };
    for (const Row& row : rows) {
        const WalletRpcOutcome out = Call(row.method, row.params);
        EXPECT_EQ(out.code, row.code) << row.method << " " << row.params << ": " << out.message;
        EXPECT_EQ(out.message, row.message) << row.method << " " << row.params;
    }
    // null stands for "not given" everywhere.
    EXPECT_EQ(Call("getbalance", "[null, null, null, null]").code, 0);
    // An empty block hash is accepted, unlike the three-character one in the table.
    EXPECT_EQ(Call("listsinceblock", "[\"\"]").code, 0);
}

TEST_F(WalletHistoryRpc, CoinbaseCategoriesAndEntryKeyOrder)
{
    const std::vector<Spendable> coinbases = Mine(1, SpendKind::P2WPKH);
    const std::string address = EncodeDestination(MyDest());
    UniValue list = CallOk("listtransactions");
    ASSERT_EQ(list.size(), 1u);
    // No address book entry exists here, so there is no "label" key. The entry is confirmed, so
    // there is no "trusted" key either, and "generated" takes that place between confirmations and
    // the block keys.
    EXPECT_EQ(Keys(list[0]), Concat({"address", "category", "amount", "vout", "confirmations", "generated"},
                                    {BLOCK_DESCRIPTION.begin() + 1, BLOCK_DESCRIPTION.end()}));
    EXPECT_EQ(list[0]["category"].get_str(), "immature");
    EXPECT_EQ(list[0]["address"].get_str(), address);
    EXPECT_EQ(list[0]["blockhash"].get_str(), Tip()->GetBlockHash().GetHex());
    EXPECT_EQ(list[0]["blocktime"].get_int64(), Tip()->GetBlockTime());
    EXPECT_EQ(list[0]["zlp125-replaceable"].get_str(), "no");
    EXPECT_EQ(Amount(list[0]["amount"]), PythonAmount(coinbases[0].txout.nValue));

    // The coinbase's gettransaction: nothing counts yet, the detail has it all.
    const std::string txid = coinbases[0].outpoint.hash.GetHex();
    UniValue tx = CallOk("gettransaction", "[\"" + txid + "\"]");
    // The same description as in the list, but with the net amount in front and the address,
    // category and output index moved into "details".
    EXPECT_EQ(Keys(tx), Concat(Concat({"amount", "confirmations", "generated"},
                                      {BLOCK_DESCRIPTION.begin() + 1, BLOCK_DESCRIPTION.end()}),
                               {"details", "hex"}));
    EXPECT_EQ(Amount(tx["amount"]), "0.00000000");
    ASSERT_EQ(tx["details"].size(), 1u);
    EXPECT_EQ(Keys(tx["details"][0]), (std::vector<std::string>{"address", "category", "amount", "vout"}));
    EXPECT_EQ(tx["details"][0]["category"].get_str(), "immature");

    // The coinbase had depth 1. Ninety-nine blocks make it 100, still immature, and one more makes
    // it 101, where the category changes to generate. The blocks are of the default kind, which
    // adds nothing to this wallet.
    Mine(99);
    EXPECT_EQ(CallOk("gettransaction", "[\"" + txid + "\"]")["details"][0]["category"].get_str(), "immature");
    Mine(1);
    EXPECT_EQ(CallOk("gettransaction", "[\"" + txid + "\"]")["details"][0]["category"].get_str(), "generate");

    // Back below its block: an orphan, unconfirmed and without block keys.
    while (Tip()->nHeight >= 1) ASSERT_EQ(DisconnectTip(), DISCONNECT_OK);
    // The loop above has taken blocks off one at a time down to height 0, the coinbase's own among
    // them. A coinbase cannot wait in the mempool for another block, so it is reported as an
    // orphan rather than as immature.
    tx = CallOk("gettransaction", "[\"" + txid + "\"]");
    EXPECT_EQ(tx["details"][0]["category"].get_str(), "orphan");
    EXPECT_EQ(tx["confirmations"].get_int(), 0);
    // Looking up an absent key in a UniValue object gives null. The key list below proves that the
    // key is really missing and not present with a null value.
    EXPECT_TRUE(tx["blockhash"].isNull());
    EXPECT_EQ(Keys(tx), (std::vector<std::string>{"amount", "confirmations", "generated", "trusted", "txid",
                                                  "walletconflicts", "time", "timereceived", "zlp125-replaceable",
                                                  "details", "hex"}));
}

TEST_F(WalletHistoryRpc, PaymentToOwnLabelledAddressListsSendAndReceiveWithWindows)
{
    const std::vector<Spendable> coinbases = Mine(101, SpendKind::P2WPKH);
    ASSERT_TRUE(m_wallet->SetAddressBook(MyDest(), "lbl", "receive"));
    // The outputs are value and 1000000, together the subsidy less 20000, so the fee is 20000. The
    // net amount of the transaction is then -1000000: what returns to the wallet cancels out, and
    // the fee is reported apart from it.
    const CAmount fee = 20000;
    const CAmount value = coinbases[0].txout.nValue - fee - 1000000;
    // The sequence 0xfffffffd signals that the transaction may be replaced, which gives the "yes"
    // below. SpendMine's default would not signal it.
    const CTransactionRef self =
        SpendMine(coinbases[0], {CTxOut(value, MyScript()), CTxOut(1000000, m_elsewhere)}, 0xfffffffd);
    SubmitOrFail(self);

    // The null skips the second argument and the true asks for the decoded form. That form leaves
    // out its own "hex", since the outer object already carries it.
    UniValue tx = CallOk("gettransaction", "[\"" + self->GetHash().GetHex() + "\", null, true]");
    EXPECT_EQ(Amount(tx["fee"]), "-" + PythonAmount(fee));
    EXPECT_EQ(Amount(tx["amount"]), "-" + PythonAmount(1000000));
    EXPECT_EQ(tx["trusted"].get_bool(), true);
    EXPECT_EQ(tx["zlp125-replaceable"].get_str(), "yes");
    EXPECT_EQ(tx["hex"].get_str(), EncodeHexTx(*self));
    EXPECT_EQ(tx["decoded"]["txid"].get_str(), self->GetHash().GetHex());
    EXPECT_TRUE(tx["decoded"]["hex"].isNull());
    const UniValue& details = tx["details"];
    // Two outputs make three entries: the one paying the wallet counts both as sent and as
    // received, the other only as sent.
    ASSERT_EQ(details.size(), 3u);
    // Sends first in output order, then the receive of the labelled output.
    EXPECT_EQ(Keys(details[0]), (std::vector<std::string>{"address", "category", "amount", "label", "vout", "fee",
                                                          "abandoned"}));
    EXPECT_EQ(details[0]["vout"].get_int(), 0);
    EXPECT_EQ(details[1]["category"].get_str(), "send");
    EXPECT_EQ(details[1]["vout"].get_int(), 1);
    // Each send entry carries the fee of the whole transaction, not a share of it, so adding up
    // the entries would count it twice.
    EXPECT_EQ(Amount(details[1]["fee"]), Amount(details[0]["fee"]));
    EXPECT_EQ(Keys(details[2]), (std::vector<std::string>{"address", "category", "amount", "label", "vout"}));
    EXPECT_EQ(details[2]["category"].get_str(), "receive");
    EXPECT_EQ(Amount(details[2]["amount"]), PythonAmount(value));

    // Windows over the newest entries: self (send 0, send 1, receive 0), then
    // coinbases newest first.
    // With a label, the receive of the newest transaction, then the newest coinbases.
    const auto LabelOnly = [] {
        // The default count is 10. The label filter drops both sends, which leaves one receive and
        // the nine newest coinbases, at depths 1 to 9 and so immature. They pay the same labelled
        // address. The receive is the newest and comes last.
        std::vector<std::string> out(9, "immature");
        out.push_back("receive");
        return out;
    };
    struct Row {
        std::string params;
        std::vector<std::string> categories;
    };
    // A window is counted from the newest entry but answered oldest first. "[\"*\", 2, 1]" skips
    // send 0, takes send 1 and the receive, and returns them turned round as receive, send. With a
    // count of 4 one coinbase is reached and stands first. There are 104 entries in all, three of
    // them from the payment, so skipping 1000 leaves none.
    const std::vector<Row> rows = {
        {"[\"*\", 0]", {}},
        {"[\"*\", 10, 1000]", {}},
        {"[\"*\", 1]", {"send"}},
        {"[\"*\", 2, 1]", {"receive", "send"}},
        {"[\"*\", 4]", {"immature", "receive", "send", "send"}},
        {"[\"lbl\"]", LabelOnly()},
        {"[\"nobody\"]", {}},
    };
    for (const Row& row : rows) {
        const UniValue list = CallOk("listtransactions", row.params);
        std::vector<std::string> categories;
        for (const UniValue& e : list.getValues()) categories.push_back(e["category"].get_str());
        EXPECT_EQ(categories, row.categories) << row.params;
        if (row.params == "[\"lbl\"]") {
            for (const UniValue& e : list.getValues()) EXPECT_TRUE(e["fee"].isNull());
        }
    }
    EXPECT_EQ(CallOk("listtransactions").write(), CallOk("listtransactions", "[\"*\"]").write());
    const UniValue one = CallOk("listtransactions", "[\"*\", 1]");
    // An unconfirmed send: "trusted" follows confirmations, the slice from position 5 leaves out
    // the block keys, and "abandoned" closes the entry.
    EXPECT_EQ(Keys(one[0]), Concat(Concat({"address", "category", "amount", "label", "vout", "fee", "confirmations", "trusted"},
                                          {BLOCK_DESCRIPTION.begin() + 5, BLOCK_DESCRIPTION.end()}),
                                   {"abandoned"}));
    EXPECT_TRUE(one[0]["blockhash"].isNull());
}

TEST_F(WalletHistoryRpc, ListSinceBlockReportsWhatAReorganisationRemoved)
{
    const CMutableTransaction pay = ForeignPayment();
    // Read after ForeignPayment, which mines blocks itself, so this is the block right below the
    // one that will hold the payment and the point where the two branches part.
    const uint256 fork = Tip()->GetBlockHash();
    const CTransactionRef paid = MakeTransactionRef(pay);
    // The payment goes straight into a block and never passes through the mempool. The index is
    // kept, because InvalidateBlock needs it later.
    CBlockIndex* const stale_index = ConnectOrFail(BuildBlock({pay}));
    const uint256 stale = stale_index->GetBlockHash();

    // Without arguments the whole history is listed. The single entry also shows that the
    // coinbases and the split made by ForeignPayment are not the wallet's.
    UniValue since = CallOk("listsinceblock");
    EXPECT_EQ(Keys(since), (std::vector<std::string>{"transactions", "removed", "lastblock"}));
    EXPECT_EQ(since["transactions"].size(), 1u);
    EXPECT_EQ(since["removed"].size(), 0u);
    EXPECT_EQ(since["lastblock"].get_str(), stale.GetHex());
    // The given block itself is excluded: from the payment's own block nothing is new, from the
    // one below it the payment is.
    EXPECT_EQ(CallOk("listsinceblock", "[\"" + stale.GetHex() + "\"]")["transactions"].size(), 0u);
    EXPECT_EQ(CallOk("listsinceblock", "[\"" + fork.GetHex() + "\"]")["transactions"].size(), 1u);

    // Replace the block by two others: the payment is unconfirmed again.
    BlockValidationState state;
    ASSERT_TRUE(Chainstate().InvalidateBlock(state, stale_index)) << state.ToString();
    // If the fork is at height h, the stale block was at h + 1 and the tip is now at h + 2, so the
    // branch without the payment is the active one.
    Mine(2);
    // Asked from a block that has left the chain, the command reports what that block held as
    // removed. The payment also appears under "transactions", because it is unconfirmed now and so
    // still counts as new.
    since = CallOk("listsinceblock", "[\"" + stale.GetHex() + "\"]");
    ASSERT_EQ(since["removed"].size(), 1u);
    EXPECT_EQ(since["removed"][0]["txid"].get_str(), paid->GetHash().GetHex());
    EXPECT_EQ(since["removed"][0]["category"].get_str(), "receive");
    EXPECT_EQ(since["removed"][0]["confirmations"].get_int(), 0);
    ASSERT_EQ(since["transactions"].size(), 1u);
    EXPECT_EQ(since["transactions"][0]["txid"].get_str(), paid->GetHash().GetHex());
    EXPECT_EQ(since["lastblock"].get_str(), Tip()->GetBlockHash().GetHex());
    // The second argument sets how deep "lastblock" lies: 2 means one below the tip. A depth
    // beyond the chain's length, as in the next call, ends at block 0 and is not an error.
    EXPECT_EQ(CallOk("listsinceblock", "[\"" + stale.GetHex() + "\", 2]")["lastblock"].get_str(),
              At(Tip()->nHeight - 1)->GetBlockHash().GetHex());
    EXPECT_EQ(CallOk("listsinceblock", "[\"" + stale.GetHex() + "\", 100000]")["lastblock"].get_str(),
              At(0)->GetBlockHash().GetHex());
    // The last false turns off the removed list. The key then disappears altogether instead of
    // holding an empty array.
    EXPECT_EQ(Keys(CallOk("listsinceblock", "[\"" + stale.GetHex() + "\", 1, false, false]")),
              (std::vector<std::string>{"transactions", "lastblock"}));
}

TEST_F(WalletHistoryRpc, AbandonFreesTheInputsOfATransactionOutsideTheMempool)
{
    const std::vector<Spendable> coinbases = Mine(101, SpendKind::P2WPKH);
    const CAmount subsidy = coinbases[0].txout.nValue;
    const CTransactionRef spend = SpendMine(coinbases[0], {CTxOut(subsidy - 100000, m_elsewhere)});
    // Recorded in the wallet but never offered to the mempool, which is the state that can be
    // abandoned. Replaceability is "unknown" here, while the pooled spend at the end, with the
    // same final sequence, gets a definite "no".
    ASSERT_TRUE(m_wallet->AddToWallet(spend, {}));
    const std::string txid = "[\"" + spend->GetHash().GetHex() + "\"]";
    EXPECT_EQ(CallOk("gettransaction", txid)["zlp125-replaceable"].get_str(), "unknown");
    // The recorded spend uses the only mature coin, so the balance is zero until the abandon frees
    // that coin again.
    EXPECT_EQ(Amount(CallOk("getbalance")), "0.00000000");

    EXPECT_TRUE(CallOk("abandontransaction", txid).isNull());
    UniValue tx = CallOk("gettransaction", txid);
    EXPECT_EQ(tx["trusted"].get_bool(), false);
    EXPECT_EQ(tx["details"][0]["abandoned"].get_bool(), true);
    EXPECT_EQ(Amount(CallOk("getbalance")), PythonAmount(subsidy));
    EXPECT_TRUE(CallOk("abandontransaction", txid).isNull()) << "again: no change";

    // In the mempool, or mined: not eligible.
    Mine(1);
    const CTransactionRef pooled = SpendMine(coinbases[1], {CTxOut(coinbases[1].txout.nValue - 100000, m_elsewhere)});
    SubmitOrFail(pooled);
    const WalletRpcOutcome refused = Call("abandontransaction", "[\"" + pooled->GetHash().GetHex() + "\"]");
    EXPECT_EQ(refused.code, -5);
    EXPECT_EQ(refused.message, "Transaction not eligible for abandonment");
    EXPECT_EQ(CallOk("gettransaction", "[\"" + pooled->GetHash().GetHex() + "\"]")["zlp125-replaceable"].get_str(), "no");
}

// An abandon is answered as done only when the wallet file holds it: a refused
// write or commit answers -4 and leaves memory as it was (records, balance,
// spent coins, no change notification), and a load of the file finds what the
// answer said. A parent and its unconfirmed child are one commit: a failure at
// the child's write leaves the parent live in the file too.
TEST_F(WalletHistoryRpc, AbandonAnswersWhatTheFileHolds)
{
    // Each of the six rows uses up a coin of its own. The coinbase at index i has depth 106 - i,
    // so index 5 is at 101 and just mature. More rows need as many more blocks.
    const std::vector<Spendable> coinbases = Mine(106, SpendKind::P2WPKH);
    enum class Fault { NONE, COMMIT, LAST_WRITE };
    struct Row {
        const char* what;
        bool child;
        Fault fault;
    };
    const Row rows[] = {
        {"alone, stored", false, Fault::NONE},
        {"alone, the commit fails", false, Fault::COMMIT},
        {"alone, its write fails", false, Fault::LAST_WRITE},
        {"with a child, stored", true, Fault::NONE},
        {"with a child, the commit fails", true, Fault::COMMIT},
        {"with a child, the child's write fails", true, Fault::LAST_WRITE},
    };
    // The wallet's connection of the moment: each row closes and reopens it.
    const auto live_db = [&] { return dynamic_cast<wallet::SQLiteDatabase&>(m_wallet->GetDatabase()).m_db; };
    const auto exec = [&](const std::string& sql) {
        char* error = nullptr;
        // SQLite allocates the error text, and the caller has to free it. It stays null on
        // success, and sqlite3_free accepts null.
        EXPECT_EQ(sqlite3_exec(live_db(), sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
    };
    // Counts the commits it refuses, so that a row whose fault never struck fails.
    const auto refuse_commit = [](void* refused) {
        ++*static_cast<int*>(refused);
        return 1;
    };
    const auto trusted = [&] { return AmountFromValue(CallOk("getbalances")["mine"]["trusted"]); };
    const auto spent = [&](const COutPoint& out) {
        LOCK(m_wallet->m_wallet_lock);
        return m_wallet->IsSpent(out.hash, out.n);
    };
    size_t coin = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Spendable& funds = coinbases.at(coin++);
        // The parent pays back to the wallet so that a child can spend it. The child pays
        // elsewhere, so neither adds a coin of its own to the balance once both are abandoned.
        const CTransactionRef parent = SpendMine(funds, {CTxOut(funds.txout.nValue - 100000, MyScript())});
        ASSERT_TRUE(m_wallet->AddToWallet(parent, {}));
        const COutPoint parent_out(parent->GetHash(), 0);
        CTransactionRef child;
        if (r.child) {
            child = SpendMine(OutputOf(*parent, 0, SpendKind::P2WPKH),
                              {CTxOut(parent->vout[0].nValue - 100000, m_elsewhere)});
            ASSERT_TRUE(m_wallet->AddToWallet(child, {}));
        }
        // The parent stands first and the child last. The order matters twice: back() picks the
        // record whose write is made to fail, and the change notifications are expected in this
        // sequence.
        const std::vector<CTransactionRef> records =
            r.child ? std::vector<CTransactionRef>{parent, child} : std::vector<CTransactionRef>{parent};
        {
            // Recorded as the fixture does, the inputs' records were not told: fresh balances.
            LOCK(m_wallet->m_wallet_lock);
            m_wallet->MarkDirty();
        }
        // Taken after the parent is recorded, so this row's coin already counts as spent and is
        // not in the figure. A stored abandon must therefore add exactly that coin's value.
        const CAmount before = trusted();
        std::vector<std::pair<uint256, wallet::ChangeType>> changes;
        // Connected only after the records were added, so that the notifications from adding them
        // are not mistaken for those of the abandon.
        boost::signals2::scoped_connection listening = m_wallet->NotifyTransactionChanged.connect(
            [&](const uint256& txid, wallet::ChangeType type) { changes.emplace_back(txid, type); });

        int refused_commits = 0;
        if (r.fault == Fault::COMMIT) {
            // sqlite3_commit_hook returns the argument of the hook it replaces. Null here shows
            // that no other hook was in place, and getting the counter's address back on removal
            // shows that this one stayed installed throughout.
            EXPECT_EQ(sqlite3_commit_hook(live_db(), refuse_commit, &refused_commits), nullptr);
        }
        // A full disk at the last record's write (in memory only: TEMP).
        if (r.fault == Fault::LAST_WRITE) {
            // The trigger matches one key only: the prefix followed by the hash bytes in stored
            // order, as HexStr gives them, where GetHex would reverse them. With a child the
            // parent's write has then gone through inside the same transaction. ABORT undoes only
            // the failing statement, so that earlier write vanishes only if the whole transaction
            // is rolled back.
            exec("CREATE TEMP TRIGGER zelno_test_full BEFORE INSERT ON main WHEN NEW.key = X'027478" +
                 HexStr(records.back()->GetHash()) + "' BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
        }
        const WalletRpcOutcome out = Call("abandontransaction", "[\"" + parent->GetHash().GetHex() + "\"]");
        if (r.fault == Fault::COMMIT) {
            EXPECT_EQ(sqlite3_commit_hook(live_db(), nullptr, nullptr), &refused_commits);
            EXPECT_EQ(refused_commits, 1);
        }
        // The trigger has to go before the WriteTx further down, which would otherwise meet the
        // same refusal in the row without a child.
        if (r.fault == Fault::LAST_WRITE) exec("DROP TRIGGER zelno_test_full;");
        listening.disconnect();

        const bool stored = r.fault == Fault::NONE;
        if (stored) {
            EXPECT_EQ(out.code, 0) << out.message;
            EXPECT_TRUE(out.result.isNull());
        } else {
            EXPECT_EQ(out.code, -4);
            EXPECT_EQ(out.message, "The wallet file could not be written, so the transaction is not abandoned");
        }
        // Memory.
        std::vector<std::pair<uint256, wallet::ChangeType>> told;
        for (const CTransactionRef& tx : records) {
            EXPECT_EQ(WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->mapWallet.at(tx->GetHash()).m_confirm.status),
                      stored ? CWalletTx::ABANDONED : CWalletTx::UNCONFIRMED);
            if (stored) told.emplace_back(tx->GetHash(), wallet::CT_UPDATED);
        }
        // For a refused abandon the expected list is empty, so even one notification fails the
        // row. For a stored one each record is told exactly once.
        EXPECT_EQ(changes, told);
        EXPECT_EQ(spent(funds.outpoint), !stored);
        if (r.child) {
            // Abandoning the parent takes its child along, which frees the parent's output as
            // well. After a refusal both spends must still stand.
            EXPECT_EQ(spent(parent_out), !stored);
        }
        EXPECT_EQ(trusted(), before + (stored ? funds.txout.nValue : 0));
        EXPECT_EQ(m_wallet->TransactionCanBeAbandoned(parent->GetHash()), !stored);
        // A refused write leaves memory the file's, so the wallet goes on taking
        // writes; after a failed commit it takes none until it is loaded again.
        {
            LOCK(m_wallet->m_wallet_lock);
            EXPECT_EQ(wallet::WalletBatch(m_wallet->GetDatabase()).WriteTx(m_wallet->mapWallet.at(parent->GetHash())),
                      r.fault != Fault::COMMIT);
        }

        // The file, read by a wallet loaded from it while this one's connection
        // (which holds its lock) is closed; reopened, it takes writes again.
        LOCK(m_wallet->m_wallet_lock);
        // The name is read before the database is closed. MakeSQLiteDatabase wants the wallet's
        // directory and not the file, hence parent_path. The wallet lock taken above lasts until
        // the end of the row, so other users of that lock cannot reach the database while it is
        // closed.
        const std::string file = m_wallet->GetDatabase().Filename();
        m_wallet->GetDatabase().Close();
        {
            wallet::DatabaseStatus status;
            bilingual_str error;
            auto copy = wallet::MakeSQLiteDatabase(fs::path(file).parent_path(), wallet::DatabaseOptions{}, status, error);
            ASSERT_TRUE(copy) << error.original;
            // The second wallet owns its database and lives only in this block. Leaving the block
            // destroys it and releases the file before the first wallet opens it again.
            CWallet loaded(m_chain.get(), "loaded", std::move(copy));
            ASSERT_EQ(loaded.LoadWallet(error), wallet::DBLoadResult::LOADED) << error.original;
            LOCK(loaded.m_wallet_lock);
            for (const CTransactionRef& tx : records) {
                const CWalletTx* wtx = loaded.GetWalletTx(tx->GetHash());
                ASSERT_TRUE(wtx);
                EXPECT_EQ(wtx->isAbandoned(), stored);
            }
            EXPECT_EQ(loaded.IsSpent(funds.outpoint.hash, funds.outpoint.n), !stored);
        }
        // Opening makes a new connection, which also ends the refusal of writes after a failed
        // commit. Without it the next row could not record its parent.
        m_wallet->GetDatabase().Open();
    }
}

TEST_F(WalletHistoryRpc, StoredCommentsAndConflictsShowInTheirPlaces)
{
    const std::vector<Spendable> coinbases = Mine(101, SpendKind::P2WPKH);
    const CAmount subsidy = coinbases[0].txout.nValue;
    // Two spends of one coin, neither in the mempool: each lists the other.
    const CTransactionRef first = SpendMine(coinbases[0], {CTxOut(subsidy - 100000, m_elsewhere)});
    // The different fee is what gives the second spend its own txid. With equal outputs both would
    // be the same transaction and there would be no conflict.
    const CTransactionRef second = SpendMine(coinbases[0], {CTxOut(subsidy - 200000, m_elsewhere)});
    ASSERT_TRUE(m_wallet->AddToWallet(first, {}, [](wallet::CWalletTx& wtx, bool) {
        // "to" is stored before "comment", yet the answer lists "comment" first: the order comes
        // from the map's sorting and not from the order of storing.
        wtx.mapValue["to"] = "landlord";
        wtx.mapValue["comment"] = "rent";
        return true;
    }));
    ASSERT_TRUE(m_wallet->AddToWallet(second, {}));
    const UniValue a = CallOk("gettransaction", "[\"" + first->GetHash().GetHex() + "\"]");
    const UniValue b = CallOk("gettransaction", "[\"" + second->GetHash().GetHex() + "\"]");
    EXPECT_EQ(a["walletconflicts"].write(), "[\"" + second->GetHash().GetHex() + "\"]");
    EXPECT_EQ(b["walletconflicts"].write(), "[\"" + first->GetHash().GetHex() + "\"]");
    // The stored values after the replaceability, in key order.
    EXPECT_EQ(Keys(a), (std::vector<std::string>{"amount", "fee", "confirmations", "trusted", "txid", "walletconflicts",
                                                 "time", "timereceived", "zlp125-replaceable", "comment", "to",
                                                 "details", "hex"}));
    EXPECT_EQ(a["comment"].get_str(), "rent");
    EXPECT_EQ(a["to"].get_str(), "landlord");
    EXPECT_FALSE(b.exists("comment"));
    const UniValue list = CallOk("listtransactions");
    // Without this flag the loop would pass without checking anything if the transaction were
    // missing from the list.
    bool found = false;
    for (const UniValue& e : list.getValues()) {
        if (e["txid"].get_str() != first->GetHash().GetHex()) continue;
        found = true;
        EXPECT_EQ(e["comment"].get_str(), "rent");
        EXPECT_EQ(e["walletconflicts"].size(), 1u);
    }
    EXPECT_TRUE(found);
}

TEST(WalletTxJson, CategoryHelpPadsEachWordToTwentyFourColumns)
{
    // Needs no wallet or chain, so it runs without the fixture: both functions only build help
    // text.
    const std::vector<RPCResult> items = wallet::TransactionDescriptionString();
    std::vector<std::string> keys;
    for (const RPCResult& r : items) keys.push_back(r.m_key);
    EXPECT_EQ(keys, (std::vector<std::string>{"confirmations", "generated", "trusted", "blockhash", "blockheight",
                                              "blockindex", "blocktime", "txid", "walletconflicts", "time",
                                              "timereceived", "comment", "zlp125-replaceable"}));
    for (const RPCResult& r : items) EXPECT_FALSE(r.m_optional) << r.m_key;

    const std::string text = wallet::HistoryEntryCategoryResult().m_description;
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        // On the last line find returns npos, and npos less start is a huge count that substr cuts
        // down to the rest of the text. The break comes after the push, so a last line without a
        // newline is kept.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // One heading and five categories. A new category needs this count raised.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "The transaction category.");
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i][0], '"') << lines[i];
        // Column 23 must be blank and column 24 must not be, so each description starts at exactly
        // the same place. "send" with its quotes is 6 characters long and gets 18 spaces, 24 in
        // all.
        EXPECT_EQ(lines[i][23], ' ') << lines[i];
        EXPECT_NE(lines[i][24], ' ') << lines[i];
    }
    EXPECT_EQ(lines[1], "\"send\"                  Transactions sent.");
}

} // namespace
