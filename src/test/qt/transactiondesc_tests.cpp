// The details page over a wallet interface answering from memory: one snapshot
// per kind of transaction, with every text a sender or the user chose escaped.

#include <qt/guiutil.h>
#include <qt/transactiondesc.h>
#include <qt/transactionrecord.h>
#include <qt/zelnounits.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <coins.h>
#include <key_io.h>
#include <node/context.h>
#include <policy/policy.h>

#include <test/qt/forwarding_node.h>
#include <test/qt/qt_fixture.h>
#include <test/qt/stub_wallet.h>

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qt_tests {
namespace {

using wallet::isminetype;
constexpr isminetype NO = wallet::ISMINE_NO;
constexpr isminetype MINE = wallet::ISMINE_SPENDABLE;

/** The node's log categories and unspent coins as a test sets them. */
class DescNode : public ForwardingNode
{
public:
    using ForwardingNode::ForwardingNode;
    uint32_t getLogCategories() override { return categories; }
    // False stands for a coin that is spent or unknown, and leaves the caller's coin as it was. A
    // test makes an input count as unspent by putting its outpoint into coins.
    bool getUnspentOutput(const COutPoint& output, Coin& coin) override
    {
        const auto it = coins.find(output);
        if (it == coins.end()) return false;
        coin = it->second;
        return true;
    }
    // Zero means no category is on, which keeps the debug section off the page; Snapshots sets it
    // to 1 for its last check.
    uint32_t categories{0};
    std::map<COutPoint, Coin> coins;
};

// A distinct, reproducible destination per number, without a key: only the first byte of the hash
// is set, the rest stays zero. Use 1 to 255, since 256 would wrap to the same hash as 0, and Make
// takes 0 for a data output.
CTxDestination Dest(int k)
{
    uint160 hash;
    hash.begin()[0] = static_cast<unsigned char>(k);
    return WitnessV0KeyHash(hash);
}
std::string Addr(int k) { return EncodeDestination(Dest(k)); }

/** formatHtmlWithUnit's wrapping of an amount in ZLN. */
std::string Amt(const std::string& text)
{
    return "<span style='white-space: nowrap;'>" + text + " ZLN</span>";
}

// The fixture has the name of the class under test and hides it inside this namespace, so calls to
// the real one need the leading "::". Its wallet lives for one test, and what a test adds stays
// there for the transactions that follow.
class TransactionDesc : public QtTest
{
protected:
    void SetUp() override
    {
        QtTest::SetUp();
        // Addresses are encoded with the prefix of the selected chain, so the chain is chosen
        // before a test calls Addr or builds a page.
        SelectParams(CBaseChainParams::REGTEST);
        m_inner = interfaces::MakeNode(&m_context);
        m_node = std::make_unique<DescNode>(*m_inner);
    }
    void TearDown() override
    {
        // The wrapper was built over a reference to m_inner and therefore goes first.
        m_node.reset();
        m_inner.reset();
        QtTest::TearDown();
    }

    /** A wallet transaction spending the given outpoints into outputs (value, destination
     *  number or 0 for a data output, ownership). */
    interfaces::WalletTx Make(const std::vector<COutPoint>& ins, const std::vector<isminetype>& in_mine,
                              const std::vector<std::tuple<CAmount, int, isminetype>>& outs, bool coinbase = false)
    {
        CMutableTransaction mtx;
        for (const COutPoint& in : ins) mtx.vin.emplace_back(in);
        // Turns an empty input list into one default input, whose null outpoint is what marks a
        // coinbase. Call it with no ins: an outpoint given there would stay and the transaction
        // would not be a coinbase.
        if (coinbase) mtx.vin.resize(1);
        interfaces::WalletTx wtx;
        for (const auto& [value, dest, mine] : outs) {
            const CScript script = dest ? GetScriptForDestination(Dest(dest)) : CScript() << OP_RETURN;
            mtx.vout.emplace_back(value, script);
            // The three output vectors run parallel to vout, so each gets exactly one entry per
            // output, a data output included, which has an empty destination.
            wtx.output_ownership.push_back(mine);
            wtx.output_destinations.push_back(dest ? Dest(dest) : CTxDestination{});
            wtx.output_destination_ownership.push_back(mine);
            // The wallet learns its own scripts here, before the credit below is asked of it. They
            // stay known afterwards, so a number used as MINE once should not appear as NO later
            // in the same test.
            if (mine != NO) m_wallet.scripts[script] = mine;
        }
        // The move empties mtx; the sums below read the outputs and inputs from wtx.tx for that
        // reason.
        wtx.tx = MakeTransactionRef(std::move(mtx));
        wtx.input_ownership = in_mine;
        wtx.is_coinbase = coinbase;
        for (size_t i = 0; i < wtx.tx->vout.size(); ++i) wtx.credit += m_wallet.getCredit(wtx.tx->vout[i], 3);
        // An input names an outpoint but no amount, so the transaction it spends must already be
        // in m_wallet. For example, the debit of 10 in pay comes from output 0 of fund, which was
        // added before.
        for (const CTxIn& in : wtx.tx->vin) wtx.debit += m_wallet.getDebit(in, 3);
        return wtx;
    }

    /** The page of the wallet's transaction txid, for its first record. */
    QString Page(const uint256& txid)
    {
        // The result of find is dereferenced unchecked: txid must have been added to m_wallet.
        // BadInputs calls toHTML directly for that reason.
        const QList<TransactionRecord> recs = TransactionRecord::decomposeTransaction(*m_wallet.find(txid));
        // A transaction that decomposes into no record still gets a page, through a bare record of
        // its id.
        TransactionRecord rec = recs.isEmpty() ? TransactionRecord(txid, 0) : recs.first();
        return ::TransactionDesc::toHTML(*m_node, m_wallet, &rec, ZelnoUnits::ZLN);
    }

    /** The fixed lines after the net amount, for txid. */
    std::string Tail(const uint256& txid, int output = 0)
    {
        // Sizes are taken from the transaction itself, so a snapshot survives a change of its
        // inputs or outputs. The output index is 0 by default because Page shows the first record.
        const CTransaction& tx = *m_wallet.find(txid)->tx;
        return "<b>Transaction ID:</b> " + txid.ToString() + "<br><b>Transaction total size:</b> " +
               std::to_string(tx.GetTotalSize()) + " bytes<br><b>Transaction virtual size:</b> " +
               std::to_string(GetVirtualTransactionSize(tx, 0, 0)) + " bytes<br><b>Output index:</b> " +
               std::to_string(output) + "<br>";
    }

    // A final transaction at this depth. Zero and negative depths count as outside the main chain;
    // maturity and the abandoned flag keep their defaults, for the caller to set.
    static interfaces::WalletTxStatus Depth(int depth)
    {
        interfaces::WalletTxStatus st;
        st.is_final = true;
        st.depth_in_main_chain = depth;
        st.is_in_main_chain = depth > 0;
        return st;
    }

    node::NodeContext m_context;
    std::unique_ptr<interfaces::Node> m_inner;
    std::unique_ptr<DescNode> m_node;
    StubWallet m_wallet;
};

const std::string HEAD = "<html><font face='verdana, arial, helvetica, sans-serif'>";
const std::string END = "</font></html>";

// The transactions build on each other: pay spends output 0 of fund and self spends output 1, pay2
// spends the change of pay, and mixed spends output 0 of self. Changing an amount or the order
// shifts the debits and fees of the pages that follow.
TEST_F(TransactionDesc, Snapshots)
{
    // A funding receipt (from outside) on an own address labelled "<b>&".
    m_wallet.book[Dest(1)] = {"<b>&", MINE};
    // An entry with an empty label: the page then says "(own address)" without a label part.
    m_wallet.book[Dest(5)] = {"", MINE};
    m_wallet.book[Dest(2)] = {"Shop <b>&", NO};
    interfaces::WalletTx fund = Make({COutPoint(uint256::ONE, 0)}, {NO}, {{10 * COIN, 1, MINE}, {COIN, 5, MINE}});
    const uint256 fund_id = fund.tx->GetHash();
    m_wallet.add(fund, Depth(6));
    // The record is that of output 0, yet the credit covers the whole transaction: 10 to address 1
    // and 1 to address 5 make 11. The date is empty because no time was set.
    EXPECT_EQ(Page(fund_id).toStdString(),
              HEAD + "<b>Status:</b> 6 confirmations<br><b>Date:</b> <br><b>From:</b> unknown<br><b>To:</b> " +
                  Addr(1) + " (own address, label: &lt;b&gt;&amp;)<br><b>Credit:</b> " + Amt("11.00000000") +
                  "<br><b>Net amount:</b> " + Amt("+11.00000000") + "<br>" + Tail(fund_id) + END);
    // The second output's record: an own address without label.
    {
        // Page only ever shows the first record, so the record of output 1 is picked by hand.
        TransactionRecord rec = TransactionRecord::decomposeTransaction(fund)[1];
        const std::string page = ::TransactionDesc::toHTML(*m_node, m_wallet, &rec, ZelnoUnits::ZLN).toStdString();
        EXPECT_NE(page.find("<b>To:</b> " + Addr(5) + " (own address)<br>"), std::string::npos) << page;
    }

    // A payment with change and fee; "to", message and comment as the sender gave them.
    interfaces::WalletTx pay = Make({COutPoint(fund_id, 0)}, {MINE}, {{5 * COIN, 2, NO}, {4 * COIN + 99'000'000, 3, MINE}});
    // Make does not fill in the change. The input of 10 less the payment of 5 and the change of
    // 4.99 leaves the fee of 0.01, and the net amount is 4.99 - 10 = -5.01.
    pay.change = 4 * COIN + 99'000'000;
    pay.value_map = {{"to", Addr(2)}, {"message", "hi <b>&\nthere"}, {"comment", "for <i>&"}};
    const uint256 pay_id = pay.tx->GetHash();
    m_wallet.add(pay, Depth(3));
    // The address in "to" is in the address book, so its label comes before it. The line break in
    // the message becomes a br tag followed by the original newline, while the markup in it is
    // escaped.
    EXPECT_EQ(Page(pay_id).toStdString(),
              HEAD + "<b>Status:</b> 3/unconfirmed<br><b>Date:</b> <br><b>To:</b> Shop &lt;b&gt;&amp; " + Addr(2) +
                  "<br><b>Debit:</b> " + Amt("-5.00000000") + "<br><b>Transaction fee:</b> " + Amt("-0.01000000") +
                  "<br><b>Net amount:</b> " + Amt("-5.01000000") + "<br><br><b>Message:</b><br>hi &lt;b&gt;&amp;<br>\nthere<br>" +
                  "<br><b>Comment:</b><br>for &lt;i&gt;&amp;<br>" + Tail(pay_id) + END);

    // The same kind of payment without a "to" text names the payee per output.
    interfaces::WalletTx pay2 = Make({COutPoint(pay_id, 1)}, {MINE}, {{COIN, 2, NO}, {0, 0, NO}, {3 * COIN, 3, MINE}});
    // The input is the 4.99 of change from pay. Outputs of 1, 0 and 3 leave a fee of 0.99, and the
    // net amount is 3 - 4.99 = -1.99. The data output has no address, so it adds a debit line of
    // zero but no "To" line.
    pay2.change = 3 * COIN;
    const uint256 pay2_id = pay2.tx->GetHash();
    m_wallet.add(pay2, Depth(1));
    EXPECT_EQ(Page(pay2_id).toStdString(),
              HEAD + "<b>Status:</b> 1/unconfirmed<br><b>Date:</b> <br><b>To:</b> Shop &lt;b&gt;&amp; " + Addr(2) +
                  "<br><b>Debit:</b> " + Amt("-1.00000000") + "<br><b>Debit:</b> " + Amt("0.00000000") +
                  "<br><b>Transaction fee:</b> " + Amt("-0.99000000") + "<br><b>Net amount:</b> " + Amt("-1.99000000") +
                  "<br>" + Tail(pay2_id) + END);

    // A payment to yourself: totals only.
    interfaces::WalletTx self = Make({COutPoint(fund_id, 1)}, {MINE}, {{60'000'000, 1, MINE}, {39'000'000, 5, MINE}});
    // The change is left out of both totals: of the input of 1, 0.39 is change and 0.01 is fee, so
    // debit and credit each show 0.60. The net amount is the fee alone.
    self.change = 39'000'000;
    const uint256 self_id = self.tx->GetHash();
    m_wallet.add(self, Depth(7));
    EXPECT_EQ(Page(self_id).toStdString(),
              HEAD + "<b>Status:</b> 7 confirmations<br><b>Date:</b> <br><b>Total debit:</b> " + Amt("-0.60000000") +
                  "<br><b>Total credit:</b> " + Amt("0.60000000") + "<br><b>Transaction fee:</b> " +
                  Amt("-0.01000000") + "<br><b>Net amount:</b> " + Amt("-0.01000000") + "<br>" + Tail(self_id) + END);

    // Mixed: an own and a foreign input; no fee line.
    interfaces::WalletTx mixed = Make({COutPoint(self_id, 0), COutPoint(uint256::ONE, 1)}, {MINE, NO},
                                      {{30'000'000, 1, MINE}, {2 * COIN, 2, NO}});
    // Only the own side is counted: 0.60 goes in, 0.30 comes back, net -0.30. The value of the
    // foreign input is unknown to the wallet, so no fee can be worked out.
    const uint256 mixed_id = mixed.tx->GetHash();
    m_wallet.add(mixed, Depth(2));
    EXPECT_EQ(Page(mixed_id).toStdString(),
              HEAD + "<b>Status:</b> 2/unconfirmed<br><b>Date:</b> <br><b>Debit:</b> " + Amt("-0.60000000") +
                  "<br><b>Credit:</b> " + Amt("0.30000000") + "<br><b>Net amount:</b> " + Amt("-0.30000000") + "<br>" +
                  Tail(mixed_id) + END);

    // Mined, immature in the main chain and not accepted; credit 0 as the wallet counts it.
    const std::string NOTE =
        "<br>Generated coins must mature 101 blocks before they can be spent. When you generated this block, it was "
        "broadcast to the network to be added to the block chain. If it fails to get into the chain, its state will "
        "change to \"not accepted\" and it won't be spendable. This may occasionally happen if another node generates "
        "a block within a few seconds of yours.<br>";
    interfaces::WalletTx mined = Make({}, {}, {{50 * COIN, 1, MINE}}, true);
    // Overrides the 50 that Make summed up. The credit line still shows 50, as it is what will
    // mature, while the net amount follows this field and is 0.
    mined.credit = 0;
    const uint256 mined_id = mined.tx->GetHash();
    interfaces::WalletTxStatus immature = Depth(10);
    // Depth 10 and 91 blocks to go add up to the 101 blocks that the note on the page speaks of.
    immature.blocks_to_maturity = 91;
    m_wallet.add(mined, immature);
    EXPECT_EQ(Page(mined_id).toStdString(),
              HEAD + "<b>Status:</b> 10 confirmations<br><b>Date:</b> <br><b>Source:</b> Generated<br><b>Credit:</b> " +
                  Amt("50.00000000") + " (matures in 91 more block(s))<br><b>Net amount:</b> " + Amt("0.00000000") +
                  "<br>" + Tail(mined_id) + NOTE + END);
    // Only the status is replaced; the transaction stays the same, so the same id now shows as a
    // generated block that did not make it into the chain.
    m_wallet.statuses[mined_id] = Depth(0);
    EXPECT_EQ(Page(mined_id).toStdString(),
              HEAD + "<b>Status:</b> 0/unconfirmed, not in memory pool<br><b>Date:</b> <br><b>Source:</b> Generated"
                     "<br><b>Credit:</b> (not accepted)<br><b>Net amount:</b> " +
                  Amt("0.00000000") + "<br>" + Tail(mined_id) + NOTE + END);

    // Abandoned outside the mempool, with a "from" text and a date.
    interfaces::WalletTx gift = Make({COutPoint(uint256::ONE, 2)}, {NO}, {{COIN, 5, MINE}});
    gift.value_map = {{"from", "Bob <b>&"}};
    gift.time = 1'700'000'000;
    const uint256 gift_id = gift.tx->GetHash();
    interfaces::WalletTxStatus abandoned = Depth(0);
    abandoned.is_abandoned = true;
    m_wallet.add(gift, abandoned);
    // Formatted by the GUI's own helper, so the snapshot does not fix how a date is written.
    const QString date = ::GUIUtil::dateTimeStr(1'700'000'000);
    EXPECT_EQ(Page(gift_id).toStdString(),
              HEAD + "<b>Status:</b> 0/unconfirmed, not in memory pool, abandoned<br><b>Date:</b> " +
                  date.toStdString() + "<br><b>From:</b> Bob &lt;b&gt;&amp;<br><b>Credit:</b> " + Amt("1.00000000") +
                  "<br><b>Net amount:</b> " + Amt("+1.00000000") + "<br>" + Tail(gift_id) + END);

    // A log category on: the debug section, with the input whose coin is still unspent.
    m_node->categories = 1;
    // Of the two inputs of mixed only this one gets a coin. The other, foreign one is not found by
    // getUnspentOutput and so is missing from the expected input list.
    m_node->coins[COutPoint(self_id, 0)] = Coin(m_wallet.find(self_id)->tx->vout[0], 5, false);
    const std::string debug = Page(mixed_id).toStdString();
    const std::string section =
        "<hr><br>Debug information<br><br><b>Debit:</b> " + Amt("-0.60000000") + "<br><b>Credit:</b> " +
        Amt("0.30000000") + "<br><br><b>Transaction:</b><br>" +
        ::GUIUtil::HtmlEscape(m_wallet.find(mixed_id)->tx->ToString(), true).toStdString() +
        "<br><b>Inputs:</b><ul><li>&lt;b&gt;&amp; " + Addr(1) + " Amount=" + Amt("0.60000000") +
        " IsMine=true IsWatchOnly=false</li></ul>" + END;
    // Stops the test if the page is shorter than the section: the unsigned subtraction below would
    // wrap around and substr would throw.
    ASSERT_GE(debug.size(), section.size());
    EXPECT_EQ(debug.substr(debug.size() - section.size()), section);
}

TEST_F(TransactionDesc, StatusTexts)
{
    interfaces::WalletTx wtx = Make({COutPoint(uint256::ONE, 0)}, {NO}, {{COIN, 1, MINE}});
    // Five and six lie on either side of the step from "unconfirmed" to "confirmations". A
    // negative depth is that of the conflicting transaction, so -2 reads as 2 confirmations. The
    // memory pool is mentioned at depth 0.
    const struct {
        int depth;
        bool in_mempool;
        const char* text;
    } cases[] = {
        {5, false, "5/unconfirmed"},
        {6, false, "6 confirmations"},
        {-2, false, "conflicted with a transaction with 2 confirmations"},
        {0, true, "0/unconfirmed, in memory pool"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(::TransactionDesc::FormatTxStatus(wtx, Depth(c.depth), c.in_mempool, 100).toStdString(), c.text);
    }
    // A transaction is immutable once made, so the lock time is changed in a mutable copy and a
    // new transaction is made from it each time.
    CMutableTransaction mtx(*wtx.tx);
    interfaces::WalletTxStatus open = Depth(0);
    open.is_final = false;
    // The largest lock time that still means a block height; from 500,000,000 on it is a Unix
    // time. At height 499,999,997 there are 2 blocks left.
    mtx.nLockTime = 499'999'999;
    wtx.tx = MakeTransactionRef(mtx);
    // Without a translation the plural form keeps its "(s)".
    EXPECT_EQ(::TransactionDesc::FormatTxStatus(wtx, open, false, 499'999'997).toStdString(), "Open for 2 more block(s)");
    // One more than before and the lock time is read as a time, so the height passed in no longer
    // matters.
    mtx.nLockTime = 500'000'000;
    wtx.tx = MakeTransactionRef(mtx);
    EXPECT_EQ(::TransactionDesc::FormatTxStatus(wtx, open, false, 100),
              "Open until " + ::GUIUtil::dateTimeStr(500'000'000));
}

TEST_F(TransactionDesc, OrderFormAndMerchant)
{
    interfaces::WalletTx wtx = Make({COutPoint(uint256::ONE, 0)}, {NO}, {{COIN, 1, MINE}});
    const uint256 id = wtx.tx->GetHash();
    m_wallet.add(wtx, Depth(1));
    const std::string cn = "\x06\x03\x55\x04\x03";
    // Ends in cn, so a test case completes the request by appending a single string. The name
    // expected on the page is that one, not "Issuer", which follows the first cn.
    const std::string head = std::string("\x08\x01\x12\x09x509+sha1") + cn + "\x13\x06Issuer" + cn;
    m_wallet.order_form = {{"Message", "pay <me>"}, {"PaymentRequest", head + "\x0c\x0bShop & Co <"}, {"Other", "x"}};
    const std::string page = Page(id).toStdString();
    // Searching for both entries as one piece also checks that the merchant directly follows the
    // message, and that both are escaped.
    EXPECT_NE(page.find("<br><b>Message:</b><br>pay &lt;me&gt;<br><b>Merchant:</b> Shop &amp; Co &lt; (Certificate "
                        "was not verified)<br>"),
              std::string::npos)
        << page;

    // The search by itself: found names, and requests that give none.
    QString merchant = "kept";
    // The name comes from what follows the second cn; the second case shows that the first needs
    // no name after it. The single letters are literals of their own because a hex escape swallows
    // every hex digit behind it: "\x01A" would be one character. The last case gives its length
    // explicitly, as a plain literal would end at the zero byte; it counts as found, with an empty
    // name.
    const struct {
        std::string request;
        const char* merchant; // null: not found
    } cases[] = {
        {head + "\x0c\x0bShop & Co <", "Shop & Co <"},
        {std::string("\x12\x0bx509+sha256") + cn + cn + "\x13\x01" + "A", "A"},
        {std::string("\x12\x0bx509+sha256") + cn + "\x13\x01" + "A", nullptr}, // one name only
        {cn + "\x13\x01" + "A" + cn + "\x13\x01" + "B", nullptr},              // no PKI type
        {head + "\x04\x01" + "A", nullptr},                                    // not a string type
        {head + "\x13\x81" + std::string(200, 'x'), nullptr},                  // long-form length
        {head + "\x13\x10short", nullptr},                                     // past the end
        {head + "\x13", nullptr},                                              // no length byte
        {head + std::string("\x13\x00", 2), ""},
    };
    for (const auto& c : cases) {
        // Reset for each case, so that a failed search can be seen to leave the caller's string
        // alone.
        merchant = "kept";
        EXPECT_EQ(GetPaymentRequestMerchant(c.request, merchant), c.merchant != nullptr) << c.request;
        EXPECT_EQ(merchant.toStdString(), c.merchant ? c.merchant : "kept") << c.request;
    }
}

TEST_F(TransactionDesc, BadInputs)
{
    // A transaction the wallet no longer holds: its id and a line saying so.
    uint256 gone;
    // An id that was never added to m_wallet, so the lookup by the record's id finds nothing.
    gone.begin()[0] = 9;
    TransactionRecord rec(gone, 0);
    EXPECT_EQ(::TransactionDesc::toHTML(*m_node, m_wallet, &rec, 0).toStdString(),
              HEAD + "<b>Transaction ID:</b> " + gone.ToString() +
                  "<br>This transaction is no longer in the wallet.<br>" + END);

    // 100 KB of comment is escaped whole.
    interfaces::WalletTx wtx = Make({COutPoint(uint256::ONE, 0)}, {NO}, {{COIN, 1, MINE}});
    std::string comment;
    while (comment.size() < 100'000) comment += "<&>\n";
    // The map belongs to the wallet's entry and not to the transaction, so the id does not depend
    // on it.
    wtx.value_map["comment"] = comment;
    const uint256 id = wtx.tx->GetHash();
    m_wallet.add(wtx, Depth(1));
    const QString page = Page(id);
    // Each round of the loop adds 4 bytes, so it ends at exactly 100,000 bytes after 25,000 lines.
    // Finding all of them in escaped form shows that nothing was cut off.
    EXPECT_EQ(page.count("&lt;&amp;&gt;<br>\n"), 25'000);
}

} // namespace
} // namespace qt_tests
