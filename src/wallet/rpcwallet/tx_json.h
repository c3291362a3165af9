#ifndef ZELNO_WALLET_RPCWALLET_TX_JSON_H
#define ZELNO_WALLET_RPCWALLET_TX_JSON_H

// The JSON vocabulary the history commands share: the description of one wallet
// transaction, its history entries ("send", "receive", "generate", "immature",
// "orphan"), and the result documentation of both. Every caller holds the
// wallet's lock, but for ReplaceableText.

#include <rpc/util.h>
#include <script/standard.h>
#include <wallet/scriptpubkeyman.h>

#include <univalue.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CTransaction;

namespace interfaces {
class Chain;
}

namespace wallet {

class CWallet;
class CWalletTx;

/** The ownership filter of an include_watchonly argument: spendable, plus watch-only
 *  when the argument says so or, left out or null, when the wallet has no private
 *  keys. */
isminetype WatchonlyFilter(const UniValue& include_watchonly, const CWallet& wallet);
/** The include_watchonly rule alone. */
bool IncludeWatchonly(const UniValue& include_watchonly, const CWallet& wallet);

/** The "zlp125-replaceable" text of a transaction at a depth of confirms: for an
 *  unconfirmed one the mempool's answer ("yes", "no" or "unknown"), else "no".
 *  Needs no wallet lock. */
std::string ReplaceableText(interfaces::Chain& chain, const CTransaction& tx, int confirms);

/** Appends the transaction's description: confirmations, block position, txid,
 *  conflicts, times, replaceability and the stored comment values. A confirmed
 *  record whose block the chain does not know is an internal error. */
void WalletTxToJSON(interfaces::Chain& chain, const CWalletTx& wtx, UniValue& entry);

/** Appends "address" when dest is a valid destination. */
void MaybePushAddress(UniValue& entry, const CTxDestination& dest);

/** Appends the transaction's history entries to ret: its send entries (none with a
 *  label filter), then its receiving entries when its depth is at least min_depth,
 *  each in output order. long_form adds the transaction description to each. */
void ListTransactions(const CWallet& wallet, const CWalletTx& wtx, int min_depth, bool long_form, UniValue& ret,
                      isminetype filter, const std::optional<std::string>& label_filter);

/** Which of a transaction's entries, in the order above, are made: the first
 *  skip are only counted, and at most limit are appended after them. */
struct EntryWindow {
    size_t skip{0};
    size_t limit{SIZE_MAX};
};
/** The same, making only the entries in window (a listing's page costs what it
 *  shows, not what the transaction holds); the entries passed, counted or
 *  appended, which is all of them when fewer than skip + limit. */
size_t ListTransactions(const CWallet& wallet, const CWalletTx& wtx, int min_depth, bool long_form, UniValue& ret,
                        isminetype filter, const std::optional<std::string>& label_filter, const EntryWindow& window);

/** The result documentation of the keys WalletTxToJSON writes. */
std::vector<RPCResult> TransactionDescriptionString();

/** The result documentation of the history-entry keys every history command shares. */
RPCResult HistoryEntryWatchonlyResult();
RPCResult HistoryEntryCategoryResult();
RPCResult HistoryEntryLabelResult();
RPCResult HistoryEntryVoutResult();
RPCResult HistoryEntryAbandonedResult();

} // namespace wallet

#endif // ZELNO_WALLET_RPCWALLET_TX_JSON_H
