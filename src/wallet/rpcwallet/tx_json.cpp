/*
 * Turns wallet transactions into the JSON that the history commands return and supplies the help
 * rows describing it. ListTransactions splits one transaction into entries, sent outputs first and
 * received ones after, and in long form has WalletTxToJSON append the members that belong to the
 * transaction as a whole. The caller holds the wallet lock and owns the output array, to which
 * entries are only appended. A window of skip and limit lets a caller page through entries, with
 * the returned count telling how many were passed. The help rows are kept by hand, so a changed
 * member has to be changed in both places.
 */
#include <wallet/rpcwallet/tx_json.h>

#include <consensus/amount.h>
#include <core_io.h>
#include <interfaces/chain.h>
#include <key_io.h>
#include <policy/rbf.h>
#include <rpc/check.h>
#include <sync.h>
#include <wallet/transaction.h>
#include <wallet/wallet.h>
#include <wallet/walletutil.h>

#include <list>

namespace wallet {
using interfaces::FoundBlock;
namespace {

/** A quoted category word padded so that every explanation starts in one column. */
std::string CategoryLine(const std::string& word, const std::string& explanation)
{
    std::string quoted = "\"" + word + "\"";
    // Pads to 24 columns: "send" with its quotes is 6 characters and gets 18 spaces. resize also
    // cuts, so a word longer than 22 characters would lose its closing quote.
    quoted.resize(24, ' ');
    return "\n" + quoted + explanation;
}

} // namespace

// An explicit argument wins. Left out, watch-only entries are included exactly for wallets without
// private keys, which would otherwise show nothing of their own.
bool IncludeWatchonly(const UniValue& include_watchonly, const CWallet& wallet)
{
    if (include_watchonly.isNull()) return wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS);
    return include_watchonly.get_bool();
}

// An explicit false gives ISMINE_SPENDABLE even for a wallet without private keys.
isminetype WatchonlyFilter(const UniValue& include_watchonly, const CWallet& wallet)
{
    return IncludeWatchonly(include_watchonly, wallet) ? ISMINE_ALL : ISMINE_SPENDABLE;
}

std::string ReplaceableText(interfaces::Chain& chain, const CTransaction& tx, int confirms)
{
    // Only the mempool can tell for an unconfirmed transaction; a mined one is
    // never replaceable.
    if (confirms > 0) return "no";
    // Reached at depth 0 and also at negative depths, that is, for conflicted transactions. The
    // switch has no default, so compilers can warn when a new state is not handled; FINAL falls
    // out to the shared "no" below.
    switch (chain.isRBFOptIn(tx)) {
    case RBFOptInState::UNKNOWN: return "unknown";
    case RBFOptInState::REPLACEABLE: return "yes";
    case RBFOptInState::FINAL: break;
    }
    return "no";
}

// Appends to entry without clearing it, so callers push their own members first. Depth decides the
// shape: at 0 or below there is "trusted" and no block member, from 1 on there are the block
// members and no "trusted".
void WalletTxToJSON(interfaces::Chain& chain, const CWalletTx& wtx, UniValue& entry)
{
    const int confirms = wtx.GetDepthInMainChain();
    entry.pushKV("confirmations", confirms);
    if (wtx.IsCoinBase()) entry.pushKV("generated", true);
    if (confirms <= 0) {
        entry.pushKV("trusted", wtx.IsTrusted());
    } else {
        entry.pushKV("blockhash", wtx.m_confirm.hashBlock.GetHex());
        entry.pushKV("blockheight", wtx.m_confirm.block_height);
        entry.pushKV("blockindex", wtx.m_confirm.nIndex);
        int64_t block_time = 0;
        // findBlock writes the time into block_time through the FoundBlock request, and its return
        // value tells whether the node knows the block.
        if (!chain.findBlock(wtx.m_confirm.hashBlock, FoundBlock().time(block_time))) {
            // The wallet believes in a block the node never saw: report it as the
            // consistency failure it is.
            throw NonFatalCheckError("chain.findBlock(wtx.m_confirm.hashBlock, FoundBlock().time(block_time))",
                                     "wallet/rpcwallet", __LINE__, "WalletTxToJSON");
        }
        entry.pushKV("blocktime", block_time);
    }
    entry.pushKV("txid", wtx.GetHash().GetHex());
    // Pushed even when empty, so clients can count on an array.
    UniValue conflicts(UniValue::VARR);
    for (const uint256& conflict : wtx.GetConflicts()) conflicts.push_back(conflict.GetHex());
    entry.pushKV("walletconflicts", conflicts);
    entry.pushKV("time", wtx.GetTxTime());
    entry.pushKV("timereceived", static_cast<int64_t>(wtx.time_received));

    entry.pushKV("zlp125-replaceable", ReplaceableText(chain, *wtx.tx, confirms));

    // The wallet's stored text pairs go in under their own keys. The "comment" of the help comes
    // from here, so it is absent when none was stored.
    for (const auto& [key, value] : wtx.mapValue) entry.pushKV(key, value);
}

// An output whose script has no address form gets an entry without "address" instead of one with
// an empty string.
void MaybePushAddress(UniValue& entry, const CTxDestination& dest)
{
    if (IsValidDestination(dest)) entry.pushKV("address", EncodeDestination(dest));
}

void ListTransactions(const CWallet& wallet, const CWalletTx& wtx, int min_depth, bool long_form, UniValue& ret,
                      isminetype filter, const std::optional<std::string>& label_filter)
{
    ListTransactions(wallet, wtx, min_depth, long_form, ret, filter, label_filter, EntryWindow{});
}

// Returns how many entries were passed, skipped ones included, so a caller walking several
// transactions can reduce its skip and limit for the next one.
size_t ListTransactions(const CWallet& wallet, const CWalletTx& wtx, int min_depth, bool long_form, UniValue& ret,
                        isminetype filter, const std::optional<std::string>& label_filter, const EntryWindow& window)
{
    AssertLockHeld(wallet.m_wallet_lock);
    std::list<COutputEntry> received;
    std::list<COutputEntry> sent;
    CAmount fee = 0;
    wtx.GetAmounts(received, sent, fee, filter);

    // If the transaction spends watch-only funds, all its entries are marked; otherwise each entry
    // is judged by its own destination.
    const bool watchonly_debit = wtx.GetDebit(ISMINE_WATCH_ONLY) > 0;
    const auto involves_watchonly = [&](const CTxDestination& dest) {
        return watchonly_debit || (wallet.IsMine(dest) & ISMINE_WATCH_ONLY);
    };
    // The entries passed so far; the window is full once limit are made past skip.
    size_t passed = 0;
    // The first comparison guards the subtraction, which is unsigned and would wrap while passed
    // is below skip. With skip 2 and limit 3, entries 0 and 1 are passed over, 2, 3 and 4 are
    // built, and at passed 5 the window is full (5 - 2 = 3).
    const auto full = [&] { return passed >= window.skip && passed - window.skip >= window.limit; };

    // A label filter drops the sent side entirely; labels are matched against received outputs
    // alone.
    if (!label_filter) {
        for (const COutputEntry& s : sent) {
            if (full()) return passed;
            // Compares the old count, then counts the entry, so skipped entries advance the window
            // without the cost of being built.
            if (passed++ < window.skip) continue;
            UniValue entry(UniValue::VOBJ);
            if (involves_watchonly(s.destination)) entry.pushKV("involvesWatchonly", true);
            MaybePushAddress(entry, s.destination);
            entry.pushKV("category", "send");
            entry.pushKV("amount", ValueFromAmount(-s.amount));
            if (const CAddressBookData* book = wallet.FindAddressBookEntry(s.destination)) {
                entry.pushKV("label", book->label);
            }
            entry.pushKV("vout", s.vout);
            // The fee of the whole transaction, repeated in each of its send entries: two outputs
            // with a fee of 0.0001 both show -0.0001, so adding up the entries counts it twice.
            entry.pushKV("fee", ValueFromAmount(-fee));
            if (long_form) WalletTxToJSON(wallet.chain(), wtx, entry);
            entry.pushKV("abandoned", wtx.isAbandoned());
            ret.push_back(entry);
        }
    }

    // The minimum depth applies to receipts alone, since the sends are already listed: with
    // min_depth 1, an unconfirmed payment to oneself shows its send entry but not its receive
    // entry.
    if (received.empty() || wtx.GetDepthInMainChain() < min_depth) return passed;
    for (const COutputEntry& r : received) {
        if (full()) return passed;
        std::string label;
        const CAddressBookData* book = wallet.FindAddressBookEntry(r.destination);
        if (book) label = book->label;
        // Tested before the count goes up, so outputs with another label use up neither skip nor
        // limit. An output without an address book entry is compared with an empty label.
        if (label_filter && label != *label_filter) continue;
        if (passed++ < window.skip) continue;
        UniValue entry(UniValue::VOBJ);
        if (involves_watchonly(r.destination)) entry.pushKV("involvesWatchonly", true);
        MaybePushAddress(entry, r.destination);
        // The depth test comes first: a coinbase outside the main chain is "orphan", whatever its
        // maturity.
        if (wtx.IsCoinBase()) {
            if (wtx.GetDepthInMainChain() < 1) {
                entry.pushKV("category", "orphan");
            } else if (wtx.IsImmatureCoinBase()) {
                entry.pushKV("category", "immature");
            } else {
                entry.pushKV("category", "generate");
            }
        } else {
            entry.pushKV("category", "receive");
        }
        entry.pushKV("amount", ValueFromAmount(r.amount));
        // Depends on the address book entry, not on the text, so an existing entry with an empty
        // label still yields the member.
        if (book) entry.pushKV("label", label);
        entry.pushKV("vout", r.vout);
        if (long_form) WalletTxToJSON(wallet.chain(), wtx, entry);
        ret.push_back(entry);
    }
    return passed;
}

// The help rows for what WalletTxToJSON pushes, for commands to join to their own rows.
std::vector<RPCResult> TransactionDescriptionString()
{
    return {
        {RPCResult::Type::NUM, "confirmations",
         "The number of confirmations for the transaction. Negative confirmations means the\n"
         "transaction conflicted that many blocks ago."},
        {RPCResult::Type::BOOL, "generated", "Only present if transaction only input is a coinbase one."},
        {RPCResult::Type::BOOL, "trusted",
         "Only present if we consider transaction to be trusted and so safe to spend from."},
        {RPCResult::Type::STR_HEX, "blockhash", "The block hash containing the transaction."},
        {RPCResult::Type::NUM, "blockheight", "The block height containing the transaction."},
        {RPCResult::Type::NUM, "blockindex", "The index of the transaction in the block that includes it."},
        {RPCResult::Type::TIMESTAMP, "blocktime", "The block time expressed in " + UNIX_EPOCH_TIME + "."},
        {RPCResult::Type::STR_HEX, "txid", "The transaction id."},
        {RPCResult::Type::ARR, "walletconflicts", "Conflicting transaction ids.",
         {
             {RPCResult::Type::STR_HEX, "txid", "The transaction id."},
         }},
        {RPCResult::Type::TIMESTAMP, "time", "The transaction time expressed in " + UNIX_EPOCH_TIME + "."},
        {RPCResult::Type::TIMESTAMP, "timereceived", "The time received expressed in " + UNIX_EPOCH_TIME + "."},
        {RPCResult::Type::STR, "comment", "If a comment is associated with the transaction, only present if not empty."},
        {RPCResult::Type::STR, "zlp125-replaceable",
         "(\"yes|no|unknown\") Whether this transaction could be replaced due to ZLP125 (replace-by-fee);\n"
         "may be unknown for unconfirmed transactions not in the mempool"},
    };
}

// The member is pushed only when true, so its absence means no.
RPCResult HistoryEntryWatchonlyResult()
{
    return {RPCResult::Type::BOOL, "involvesWatchonly",
            "Only returns true if imported addresses were involved in transaction."};
}

// The five words are the ones ListTransactions assigns; a new category needs a line here too.
RPCResult HistoryEntryCategoryResult()
{
    return {RPCResult::Type::STR, "category",
            "The transaction category." + CategoryLine("send", "Transactions sent.") +
                CategoryLine("receive", "Non-coinbase transactions received.") +
                CategoryLine("generate", "Coinbase transactions received with more than 100 confirmations.") +
                CategoryLine("immature", "Coinbase transactions received with 100 or fewer confirmations.") +
                CategoryLine("orphan", "Orphaned coinbase transactions received.")};
}

RPCResult HistoryEntryLabelResult()
{
    return {RPCResult::Type::STR, "label", "A comment for the address/transaction, if any"};
}

RPCResult HistoryEntryVoutResult() { return {RPCResult::Type::NUM, "vout", "the vout value"}; }

// Matches the sent loop of ListTransactions, the one place where the member is pushed.
RPCResult HistoryEntryAbandonedResult()
{
    return {RPCResult::Type::BOOL, "abandoned",
            "'true' if the transaction has been abandoned (inputs are respendable). Only available for the \n"
            "'send' category of transactions."};
}

} // namespace wallet
