/*
 * Builds the HTML description of one wallet transaction. toHTML fetches the transaction, its
 * status and its order form in one call, then appends sections to a single string: status and
 * date, origin and destination, amounts, notes, identifiers, and debug details when logging is on.
 * The amounts depend on the sign of the net value and on who owns the inputs and outputs.
 * FormatTxStatus supplies the status wording. Labels, messages and comments are escaped before
 * they join the markup, because the result is read as HTML.
 */
#include <qt/transactiondesc.h>

#include <qt/guiutil.h>
#include <qt/transactionrecord.h>
#include <qt/zelnounits.h>

#include <coins.h>
#include <consensus/consensus.h>
#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <key_io.h>
#include <policy/policy.h>
#include <script/script.h>
#include <script/standard.h>

#include <algorithm>

using wallet::isminetype;
using wallet::ISMINE_ALL;
using wallet::ISMINE_NO;
using wallet::ISMINE_SPENDABLE;
using wallet::ISMINE_WATCH_ONLY;

namespace {

// value goes in as markup, so callers must escape plain text first.
QString Line(const QString& caption, const QString& value)
{
    return "<b>" + caption + ":</b> " + value + "<br>";
}

QString Block(const QString& caption, const QString& value)
{
    return "<br><b>" + caption + ":</b><br>" + value + "<br>";
}

// A missing key and an empty value look the same to the caller. find() is used because operator[]
// cannot be called on a const map.
std::string ValueOf(const interfaces::WalletTx& wtx, const char* key)
{
    const auto it = wtx.value_map.find(key);
    return it == wtx.value_map.end() ? std::string{} : it->second;
}

/** The address book's non-empty label of dest, escaped and followed by a blank;
 *  empty without one. */
QString LabelPrefix(interfaces::Wallet& wallet, const CTxDestination& dest)
{
    std::string name;
    if (wallet.getAddress(dest, &name, nullptr, nullptr) && !name.empty()) return GUIUtil::HtmlEscape(name) + " ";
    return QString();
}

// Gives the weakest ownership in the list: one foreign entry among spendable ones yields
// ISMINE_NO. It relies on the enum's numeric order, with ISMINE_NO lowest and ISMINE_SPENDABLE
// highest. An empty list yields ISMINE_SPENDABLE.
isminetype LowestOwnership(const std::vector<isminetype>& list)
{
    isminetype lowest = ISMINE_SPENDABLE;
    for (isminetype mine : list) lowest = std::min(lowest, mine);
    return lowest;
}

} // namespace

// The order of the tests matters: a transaction that is not final yet is described by its lock
// time, before its depth is looked at. Depth then decides: negative means conflicted, so -3 reads
// as 3 confirmations of the other transaction; 0 adds the mempool, abandoned and replaced notes; 1
// to 5 still read as unconfirmed; from 6 on the plain count is shown.
QString TransactionDesc::FormatTxStatus(const interfaces::WalletTx& wtx, const interfaces::WalletTxStatus& status,
                                        bool inMempool, int numBlocks)
{
    if (!status.is_final) {
        const uint32_t lock_time = wtx.tx ? wtx.tx->nLockTime : status.lock_time;
        // Below the threshold a lock time is a block height, otherwise a Unix time. Height 850
        // with numBlocks at 847 gives 3 more blocks. The cast comes before the subtraction, which
        // in unsigned arithmetic would wrap when numBlocks is the larger.
        if (lock_time < LOCKTIME_THRESHOLD) {
            return tr("Open for %n more block(s)", "", static_cast<int>(lock_time) - numBlocks);
        }
        return tr("Open until %1").arg(GUIUtil::dateTimeStr(lock_time));
    }
    const int depth = status.depth_in_main_chain;
    if (depth < 0) return tr("conflicted with a transaction with %1 confirmations").arg(-depth);
    if (depth == 0) {
        QString s = tr("0/unconfirmed, %1").arg(inMempool ? tr("in memory pool") : tr("not in memory pool"));
        if (status.is_abandoned) s += QLatin1String(", ") + tr("abandoned");
        if (status.is_replaced) s += QLatin1String(", ") + tr("replaced");
        return s;
    }
    if (depth < 6) return tr("%1/unconfirmed").arg(depth);
    return tr("%1 confirmations").arg(depth);
}

QString TransactionDesc::toHTML(interfaces::Node& node, interfaces::Wallet& wallet, TransactionRecord* rec, int unit)
{
    int numBlocks = 0;
    interfaces::WalletTxStatus status;
    interfaces::WalletOrderForm orderForm;
    bool inMempool = false;
    // Fills status, orderForm, inMempool and numBlocks as well as returning the transaction, so
    // they are valid only after this call.
    const interfaces::WalletTx wtx = wallet.getWalletTxDetails(rec->hash, status, orderForm, inMempool, numBlocks);

    QString strHTML;
    strHTML.reserve(4000);
    strHTML += "<html><font face='verdana, arial, helvetica, sans-serif'>";

    if (!wtx.tx) {
        // Gone from the wallet (abandoned and removed, or the wallet changed).
        strHTML += Line(tr("Transaction ID"), rec->getTxHash());
        strHTML += tr("This transaction is no longer in the wallet.") + "<br>";
        strHTML += "</font></html>";
        return strHTML;
    }
    const CTransaction& tx = *wtx.tx;
    const auto fmt = [unit](CAmount amount) { return ZelnoUnits::formatHtmlWithUnit(unit, amount); };

    const int64_t nTime = wtx.time;
    const CAmount nCredit = wtx.credit;
    const CAmount nDebit = wtx.debit;
    // Negative when the wallet paid out more than it got back: spending 100 with 39 returned as
    // change gives -61, fee included.
    const CAmount nNet = nCredit - nDebit;

    strHTML += Line(tr("Status"), FormatTxStatus(wtx, status, inMempool, numBlocks));
    strHTML += Line(tr("Date"), nTime ? GUIUtil::dateTimeStr(nTime) : QString());

    // Where it came from.
    const std::string from = ValueOf(wtx, "from");
    // The first match wins: generated coins, then a sender stored with the transaction, then the
    // receiving address of an incoming payment. An outgoing payment without a stored sender gets
    // no line here.
    if (wtx.is_coinbase) {
        strHTML += Line(tr("Source"), tr("Generated"));
    } else if (!from.empty()) {
        strHTML += Line(tr("From"), GUIUtil::HtmlEscape(from));
    } else if (nNet > 0) {
        const CTxDestination address = DecodeDestination(rec->address);
        std::string name;
        isminetype ismine = ISMINE_NO;
        // An address that does not decode, or for which getAddress returns false, adds neither
        // line.
        if (IsValidDestination(address) && wallet.getAddress(address, &name, &ismine, nullptr)) {
            strHTML += Line(tr("From"), tr("unknown"));
            QString word = ismine == ISMINE_SPENDABLE ? tr("own address") : tr("watch-only");
            if (!name.empty()) word += ", " + tr("label") + ": " + GUIUtil::HtmlEscape(name);
            strHTML += Line(tr("To"), GUIUtil::HtmlEscape(rec->address) + " (" + word + ")");
        }
    }

    // Where it was sent, as given at sending time.
    const std::string to = ValueOf(wtx, "to");
    // A stored recipient also suppresses the address lines for the single outputs further down, so
    // that the payee is not listed twice.
    if (!to.empty()) {
        strHTML += Line(tr("To"), LabelPrefix(wallet, DecodeDestination(to)) + GUIUtil::HtmlEscape(to));
    }

    // Amounts.
    if (wtx.is_coinbase && nCredit == 0) {
        // The wallet's credit is still zero here, so the amount is summed from the outputs
        // themselves. Off the main chain no amount is given.
        CAmount nUnmatured = 0;
        for (const CTxOut& txout : tx.vout) nUnmatured += wallet.getCredit(txout, ISMINE_ALL);
        if (status.is_in_main_chain) {
            strHTML += Line(tr("Credit"), fmt(nUnmatured) + " (" +
                                              tr("matures in %n more block(s)", "", status.blocks_to_maturity) + ")");
        } else {
            strHTML += Line(tr("Credit"), "(" + tr("not accepted") + ")");
        }
    } else if (nNet > 0) {
        strHTML += Line(tr("Credit"), fmt(nNet));
    } else {
        // Nonzero only if each listed input, or output, belongs to the wallet at least as
        // watch-only; a single watch-only entry among spendable ones makes the result watch-only.
        const isminetype fAllFromMe = LowestOwnership(wtx.input_ownership);
        const isminetype fAllToMe = LowestOwnership(wtx.output_ownership);
        if (fAllFromMe) {
            if (fAllFromMe & ISMINE_WATCH_ONLY) strHTML += Line(tr("From"), tr("watch-only"));
            for (size_t i = 0; i < tx.vout.size(); ++i) {
                const CTxOut& txout = tx.vout[i];
                // An output beyond the end of the ownership list counts as not the wallet's.
                const isminetype toSelf = i < wtx.output_ownership.size() ? wtx.output_ownership[i] : ISMINE_NO;
                if (toSelf == ISMINE_SPENDABLE && fAllFromMe == ISMINE_SPENDABLE) continue; // change or to self
                CTxDestination address;
                if (to.empty() && ExtractDestination(txout.scriptPubKey, address)) {
                    QString value = LabelPrefix(wallet, address) + GUIUtil::HtmlEscape(EncodeDestination(address));
                    // Reached only when the inputs are not all spendable, since the skip above has
                    // already taken the other case.
                    if (toSelf == ISMINE_SPENDABLE) {
                        value += " (own address)";
                    } else if (toSelf & ISMINE_WATCH_ONLY) {
                        value += " (watch-only)";
                    }
                    strHTML += Line(tr("To"), value);
                }
                strHTML += Line(tr("Debit"), fmt(-txout.nValue));
                // An output that comes back to the wallet is shown as a debit and an equal credit,
                // which cancel out.
                if (toSelf) strHTML += Line(tr("Credit"), fmt(txout.nValue));
            }
            if (fAllToMe) {
                // Payment to self.
                const CAmount nValue = nCredit - wtx.change;
                strHTML += Line(tr("Total debit"), fmt(-nValue));
                strHTML += Line(tr("Total credit"), fmt(nValue));
            }
            // Valid in this branch because the wallet owns all inputs, so nDebit is the full input
            // sum: 100 in and 60 + 39 out leave a fee of 1. A zero fee gets no line.
            const CAmount nTxFee = nDebit - tx.GetValueOut();
            if (nTxFee > 0) strHTML += Line(tr("Transaction fee"), fmt(-nTxFee));
        } else {
            // Mixed: only the wallet's own inputs and outputs.
            for (size_t i = 0; i < tx.vin.size(); ++i) {
                // The fee is not shown for mixed inputs, as nDebit then covers just the wallet's
                // share. The size check treats an input without an ownership entry as foreign.
                if (i < wtx.input_ownership.size() && wtx.input_ownership[i] != ISMINE_NO) {
                    strHTML += Line(tr("Debit"), fmt(-wallet.getDebit(tx.vin[i], ISMINE_ALL)));
                }
            }
            for (size_t i = 0; i < tx.vout.size(); ++i) {
                if (i < wtx.output_ownership.size() && wtx.output_ownership[i] != ISMINE_NO) {
                    strHTML += Line(tr("Credit"), fmt(wallet.getCredit(tx.vout[i], ISMINE_ALL)));
                }
            }
        }
    }

    strHTML += Line(tr("Net amount"), ZelnoUnits::formatHtmlWithUnit(unit, nNet, true));

    const std::string message = ValueOf(wtx, "message");
    if (!message.empty()) strHTML += Block(tr("Message"), GUIUtil::HtmlEscape(message, true));
    const std::string comment = ValueOf(wtx, "comment");
    if (!comment.empty()) strHTML += Block(tr("Comment"), GUIUtil::HtmlEscape(comment, true));

    strHTML += Line(tr("Transaction ID"), rec->getTxHash());
    strHTML += Line(tr("Transaction total size"), QString::number(tx.GetTotalSize()) + " bytes");
    strHTML += Line(tr("Transaction virtual size"), QString::number(GetVirtualTransactionSize(tx, 0, 0)) + " bytes");
    strHTML += Line(tr("Output index"), QString::number(rec->getOutputIndex()));

    // Entries with other keys are passed over, and a payment request adds a line only if a
    // merchant can be obtained from it.
    for (const auto& [key, value] : orderForm) {
        if (key == "Message") {
            strHTML += Block(tr("Message"), GUIUtil::HtmlEscape(value, true));
        } else if (key == "PaymentRequest") {
            QString merchant;
            if (GetPaymentRequestMerchant(value, merchant)) {
                strHTML += Line(tr("Merchant"), GUIUtil::HtmlEscape(merchant) + tr(" (Certificate was not verified)"));
            }
        }
    }

    if (wtx.is_coinbase) {
        // One more than the constant: a COINBASE_MATURITY of 100 would be shown as 101.
        const quint32 numBlocksToMaturity = COINBASE_MATURITY + 1;
        strHTML += "<br>" +
                   tr("Generated coins must mature %1 blocks before they can be spent. When you generated this block, "
                      "it was broadcast to the network to be added to the block chain. If it fails to get into the "
                      "chain, its state will change to \"not accepted\" and it won't be spendable. This may "
                      "occasionally happen if another node generates a block within a few seconds of yours.")
                       .arg(QString::number(numBlocksToMaturity)) +
                   "<br>";
    }

    // Any enabled log category switches this section on. Ownership is asked of the wallet again
    // for each input and output, whichever amount branch ran above.
    if (node.getLogCategories() != 0) {
        strHTML += "<hr><br>" + tr("Debug information") + "<br><br>";
        for (const CTxIn& txin : tx.vin) {
            if (wallet.txinIsMine(txin)) strHTML += Line(tr("Debit"), fmt(-wallet.getDebit(txin, ISMINE_ALL)));
        }
        for (const CTxOut& txout : tx.vout) {
            if (wallet.txoutIsMine(txout)) strHTML += Line(tr("Credit"), fmt(wallet.getCredit(txout, ISMINE_ALL)));
        }
        strHTML += "<br><b>" + tr("Transaction") + ":</b><br>";
        strHTML += GUIUtil::HtmlEscape(tx.ToString(), true);
        strHTML += "<br><b>" + tr("Inputs") + ":</b>";
        strHTML += "<ul>";
        for (const CTxIn& txin : tx.vin) {
            Coin prev;
            // Inputs whose previous output the node does not return as unspent are skipped, so the
            // list can be shorter than tx.vin or even empty.
            if (!node.getUnspentOutput(txin.prevout, prev)) continue;
            strHTML += "<li>";
            const CTxOut& vout = prev.out;
            CTxDestination address;
            if (ExtractDestination(vout.scriptPubKey, address)) {
                strHTML += LabelPrefix(wallet, address) + QString::fromStdString(EncodeDestination(address));
            }
            // Used as a bit mask, so the two flags below are tested independently.
            const isminetype mine = wallet.txoutIsMine(vout);
            strHTML += " " + tr("Amount") + "=" + fmt(vout.nValue);
            strHTML += " IsMine=" + ((mine & ISMINE_SPENDABLE) ? tr("true") : tr("false"));
            strHTML += " IsWatchOnly=" + ((mine & ISMINE_WATCH_ONLY) ? tr("true") : tr("false")) + "</li>";
        }
        strHTML += "</ul>";
    }

    strHTML += "</font></html>";
    return strHTML;
}
