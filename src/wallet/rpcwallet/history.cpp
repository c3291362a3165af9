// The transaction history commands: listtransactions (newest entries, paged),
// listsinceblock (everything since a block, with what a reorganisation removed),
// gettransaction (one transaction in full) and abandontransaction.

#include <wallet/rpcwallet.h>

#include <consensus/amount.h>
#include <core_io.h>
#include <interfaces/chain.h>
#include <primitives/block.h>
#include <rpc/check.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <sync.h>
#include <util/strprintf.h>
#include <wallet/rpcwallet/listing_snapshot.h>
#include <wallet/rpcwallet/tx_json.h>
#include <wallet/transaction.h>
#include <wallet/wallet.h>

#include <univalue.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wallet {
using interfaces::FoundBlock;
namespace {

// Serves the wallet's transaction history over RPC, together with the command that gives up a
// stuck transaction. A command function returns an RPCHelpMan that holds the argument list, the
// result description and a lambda; the lambda reads request.params by the argument's position in
// that list, so reordering arguments means renumbering the reads. The lambdas first wait for the
// wallet to catch up with the chain. listtransactions then answers from a shared snapshot, while
// the other three take m_wallet_lock and work on mapWallet directly. HistoryCommandRows returns
// the four functions as the group's rows.
const std::string INVALID_TXID_MESSAGE = "Invalid or non-wallet transaction id";

/** The listtransactions and listsinceblock texts of the amount and fee keys. */
RPCResult ListAmountResult()
{
    // gettransaction has its own wording for amount, because there the figure is a net over the
    // whole transaction and not one entry's share. A change here reaches the two list commands
    // only.
    return {RPCResult::Type::AMOUNT, "amount",
            "The amount in " + CURRENCY_UNIT +
                ". This is negative for the 'send' category, and is positive\nfor all other categories"};
}
RPCResult ListFeeResult()
{
    // gettransaction spells this text out again for its top-level fee and for its details, so a
    // new wording has to be made there too.
    return {RPCResult::Type::AMOUNT, "fee",
            "The amount of the fee in " + CURRENCY_UNIT +
                ". This is negative and only available for the\n'send' category of transactions."};
}

/** items followed by the transaction description and then after. */
std::vector<RPCResult> WithDescription(std::vector<RPCResult> items, const std::vector<RPCResult>& after)
{
    // items was taken by value, so the rows are appended to a copy this function owns and the
    // caller's list stays as it was. The order of the appends is the order in which the help shows
    // the keys.
    for (const RPCResult& r : TransactionDescriptionString()) items.push_back(r);
    for (const RPCResult& r : after) items.push_back(r);
    return items;
}

// Turns the arguments into a ListingRequest and leaves the search to CurrentListing. The lambda
// takes no wallet lock of its own, unlike the other commands here, so that a listing can be
// answered while a payment holds it.
RPCHelpMan listtransactions()
{
    return RPCHelpMan{
        "listtransactions",
        "\nIf a label name is provided, this will return only incoming transactions paying to addresses with the "
        "specified label.\n\nReturns up to 'count' most recent transactions skipping the first 'from' transactions.\n",
        {
            {"label|dummy", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_NULL,
             "If set, should be a valid label name to return only incoming transactions\nwith the specified label, "
             "or \"*\" to disable filtering and return all transactions."},
            {"count", RPCArg::Type::NUM, RPCArg::Default{10}, "The number of transactions to return"},
            {"skip", RPCArg::Type::NUM, RPCArg::Default{0}, "The number of transactions to skip"},
            {"include_watchonly", RPCArg::Type::BOOL, RPCArg::DefaultHint{"true for watch-only wallets, otherwise false"},
             "Include transactions to watch-only addresses (see 'importaddress')"},
        },
        RPCResult{RPCResult::Type::ARR, "", "",
                  {
                      {RPCResult::Type::OBJ, "", "",
                       WithDescription(
                           {
                               HistoryEntryWatchonlyResult(),
                               {RPCResult::Type::STR, "address", "The Zelno address of the transaction."},
                               HistoryEntryCategoryResult(),
                               ListAmountResult(),
                               HistoryEntryLabelResult(),
                               HistoryEntryVoutResult(),
                               ListFeeResult(),
                           },
                           {HistoryEntryAbandonedResult()})},
                  }},
        RPCExamples{"\nList the most recent 10 transactions in the systems\n" + HelpExampleCli("listtransactions", "") +
                    "\nList transactions 100 to 120\n" + HelpExampleCli("listtransactions", "\"*\" 20 100") +
                    "\nAs a JSON-RPC call\n" + HelpExampleRpc("listtransactions", "\"*\", 20, 100")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<const CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            pwallet->BlockUntilSyncedToCurrentChain();

            // An unset filter means all transactions. Both a missing argument and "*" leave it
            // unset, so the code below has one case to handle for "no filter".
            std::optional<std::string> label_filter;
            if (!request.params[0].isNull() && request.params[0].get_str() != "*") {
                label_filter = request.params[0].get_str();
                // An empty label is refused, not read as "no filter": a caller who passes one gets
                // an error instead of the full history.
                if (label_filter->empty()) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER, "Label argument must be a valid label name or \"*\".");
                }
            }
            ListingRequest asked;
            asked.label = label_filter;
            // The fallbacks 10 and 0 repeat the RPCArg::Default values in the argument list above.
            // The help shows those and the code uses these, so the two must be changed together.
            asked.count = request.params[1].isNull() ? 10 : request.params[1].get_int();
            asked.skip = request.params[2].isNull() ? 0 : request.params[2].get_int();
            asked.filter = WatchonlyFilter(request.params[3], *pwallet);
            // Zero is accepted for both numbers. The checks stand before CurrentListing, so a
            // negative count or skip never becomes part of a listing request.
            if (asked.count < 0) throw JSONRPCError(RPC_INVALID_PARAMETER, "Negative count");
            if (asked.skip < 0) throw JSONRPCError(RPC_INVALID_PARAMETER, "Negative from");

            // The same listing kept since the latest release of a change is the
            // answer, also while another call holds the lock or waits for it (a
            // payment): the wallet as it stood before that hold.
            const std::shared_ptr<const ListingSnapshot> listing = CurrentListing(*pwallet, asked);
            // A caller that supplies written_result gets the answer stored there, and the null
            // returned is only a placeholder. Both ways out are built from the same snapshot, so a
            // change to the answer's content belongs in both WriteListingAnswer and ListingAnswer.
            if (request.written_result) {
                *request.written_result = WriteListingAnswer(*pwallet, *listing);
                return NullUniValue;
            }
            return ListingAnswer(*pwallet, *listing);
        },
    };
}

// Finds the fork point between the given block and the wallet's chain, lists the wallet
// transactions above it, then walks back from the given block to the fork to collect what the
// reorganisation removed. The lastblock it returns is meant as the blockhash of the next call.
RPCHelpMan listsinceblock()
{
    return RPCHelpMan{
        "listsinceblock",
        "\nGet all transactions in blocks since block [blockhash], or all transactions if omitted.\n"
        "If \"blockhash\" is no longer a part of the main chain, transactions from the fork point onward are "
        "included.\nAdditionally, if include_removed is set, transactions affecting the wallet which were removed "
        "are returned in the \"removed\" array.\n",
        {
            {"blockhash", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_NULL,
             "If set, the block hash to list transactions since, otherwise list all transactions."},
            {"target_confirmations", RPCArg::Type::NUM, RPCArg::Default{1},
             "Return the nth block hash from the main chain. e.g. 1 would mean the best block hash. Note: this is "
             "not used as a filter, but only affects [lastblock] in the return value"},
            {"include_watchonly", RPCArg::Type::BOOL, RPCArg::DefaultHint{"true for watch-only wallets, otherwise false"},
             "Include transactions to watch-only addresses (see 'importaddress')"},
            {"include_removed", RPCArg::Type::BOOL, RPCArg::Default{true},
             "Show transactions that were removed due to a reorg in the \"removed\" array\n(not guaranteed to work "
             "on pruned nodes)"},
        },
        RPCResult{
            RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::ARR, "transactions", "",
                 {
                     {RPCResult::Type::OBJ, "", "",
                      WithDescription(
                          {
                              HistoryEntryWatchonlyResult(),
                              {RPCResult::Type::STR, "address", "The Zelno address of the transaction."},
                              HistoryEntryCategoryResult(),
                              ListAmountResult(),
                              HistoryEntryVoutResult(),
                              ListFeeResult(),
                          },
                          {
                              HistoryEntryAbandonedResult(),
                              HistoryEntryLabelResult(),
                              {RPCResult::Type::STR, "to", "If a comment to is associated with the transaction."},
                          })},
                 }},
                {RPCResult::Type::ARR, "removed",
                 "<structure is the same as \"transactions\" above, only present if include_removed=true>\n"
                 "Note: transactions that were re-added in the active chain will appear as-is in this array, and may "
                 "thus have a positive confirmation count.",
                 {
                     {RPCResult::Type::ELLIPSIS, "", ""},
                 }},
                {RPCResult::Type::STR_HEX, "lastblock",
                 "The hash of the block (target_confirmations-1) from the best block on the main chain, or the "
                 "genesis hash if the referenced block does not exist yet. This is typically used to feed back into "
                 "listsinceblock the next time you call it. So you would generally use a target_confirmations of say "
                 "6, so you will be continually re-notified of transactions until they've reached 6 confirmations "
                 "plus any new ones"},
            }},
        RPCExamples{HelpExampleCli("listsinceblock", "") +
                    HelpExampleCli("listsinceblock",
                                   "\"000000000000000bacf66f7497b7dc45ef753ee9a7d38571037cdb1a57f663ad\" 6") +
                    HelpExampleRpc("listsinceblock",
                                   "\"000000000000000bacf66f7497b7dc45ef753ee9a7d38571037cdb1a57f663ad\", 6")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<const CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            const CWallet& wallet = *pwallet;
            // The wait comes before the lock, so the wallet is not held against other threads
            // while this command waits for the chain.
            wallet.BlockUntilSyncedToCurrentChain();
            // One hold covers the rest of the command. The fork height, the depths and lastblock
            // are all measured against the wallet's last block; if that block moved in between, a
            // transaction could fall outside this answer and outside the next one as well.
            LOCK(wallet.m_wallet_lock);

            // These two are set together or not at all. Unset means that no block was given: there
            // is then no depth limit and nothing to report as removed.
            std::optional<int> fork_height;
            std::optional<int> given_height;
            uint256 block_id;
            // An empty string counts as an omitted blockhash and lists everything, where
            // ParseHashV would reject it.
            if (!request.params[0].isNull() && !request.params[0].get_str().empty()) {
                block_id = ParseHashV(request.params[0], "blockhash");
                int fork = 0;
                int given = 0;
                // The first FoundBlock receives the common ancestor and the second the given
                // block. If the given block is on the wallet's chain, it is its own ancestor and
                // both heights are equal. An unknown block, or one with no common ancestor, ends
                // the command here.
                if (!wallet.chain().findCommonAncestor(block_id, wallet.GetLastBlockHash(), FoundBlock().height(fork),
                                                       FoundBlock().height(given), FoundBlock())) {
                    throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Block not found");
                }
                // The plain ints exist because FoundBlock writes through references; the optionals
                // are filled only after the lookup has succeeded.
                fork_height = fork;
                given_height = given;
            }

            int target_confirms = 1;
            if (!request.params[1].isNull()) {
                target_confirms = request.params[1].get_int();
                // Zero is refused because it would ask for a block one above the tip: the height
                // computed below is last height + 1 - target_confirms.
                if (target_confirms < 1) throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter");
            }
            const isminetype filter = WatchonlyFilter(request.params[2], wallet);
            // Omitted means true, matching the default in the argument list.
            const bool include_removed = request.params[3].isNull() || request.params[3].get_bool();

            // Only what lies above the fork point (or nowhere) is new to the caller.
            const std::optional<int> depth_limit =
                fork_height ? std::optional<int>(wallet.GetLastBlockHeight() + 1 - *fork_height) : std::nullopt;
            UniValue transactions(UniValue::VARR);
            for (const auto& [txid, wtx] : wallet.mapWallet) {
                // With the wallet at height 110 and the fork at 100 the limit is 11. A transaction
                // in block 101 has depth 10 and is listed; one in block 100 has depth 11 and is
                // not. Unconfirmed ones have depth 0 and pass. The absolute value puts conflicted
                // transactions, whose depth is negative, under the same limit. At a fork on the
                // tip itself the limit is 1, which leaves the unconfirmed ones.
                if (!depth_limit || std::abs(wtx.GetDepthInMainChain()) < *depth_limit) {
                    // The entries are appended in the order of mapWallet; nothing here sorts them
                    // by time.
                    ListTransactions(wallet, wtx, 0, true, transactions, filter, std::nullopt);
                }
            }

            UniValue removed(UniValue::VARR);
            // Runs once for each block between the given one and the fork, newest first. With the
            // given block at 103 and the fork at 100 it reads 103, 102 and 101 and stops before
            // the shared block 100. If the given block is still on the main chain the heights are
            // equal and the loop does not run. given_height is tested before both are
            // dereferenced, and fork_height is set whenever it is.
            while (include_removed && given_height && *given_height > *fork_height) {
                CBlock block;
                // A block can be known by its header while its data is gone, as on a pruned node,
                // hence the second test for a null block. The whole command then fails, so the
                // caller does not take a partial removed list for a complete one.
                if (!wallet.chain().findBlock(block_id, FoundBlock().data(block)) || block.IsNull()) {
                    throw JSONRPCError(RPC_INTERNAL_ERROR, "Can't read block from disk");
                }
                for (const CTransactionRef& tx : block.vTransactions) {
                    const auto it = wallet.mapWallet.find(tx->GetHash());
                    // Every entry, whatever the depth it has now.
                    if (it != wallet.mapWallet.end()) {
                        // The wallet's present entry is listed, not a record from the time of the
                        // old block. A transaction that was mined again on the new chain can
                        // therefore appear both here and in transactions, with its current
                        // confirmations.
                        ListTransactions(wallet, it->second, -100000000, true, removed, filter, std::nullopt);
                    }
                }
                // block_id and given_height step back together. The hash chooses the next block to
                // read and the height decides when to stop, so one must not move without the
                // other.
                block_id = block.hashPrevBlock;
                --*given_height;
            }

            // Keeps the height asked for below from going under zero. At height 110, a target of 6
            // gives block 105, which has 6 confirmations, and a target of 1 gives the tip. A
            // target of 500 is cut to 111 and gives block 0, the genesis block.
            target_confirms = std::min(target_confirms, wallet.GetLastBlockHeight() + 1);
            uint256 lastblock;
            if (!wallet.chain().findAncestorByHeight(wallet.GetLastBlockHash(),
                                                     wallet.GetLastBlockHeight() + 1 - target_confirms,
                                                     FoundBlock().hash(lastblock))) {
                // The clamp has already put the height between 0 and the tip, so a failure here
                // does not come from the caller's arguments and is reported as an internal error.
                // The first string repeats the condition above by hand; keep it in step with the
                // call.
                throw NonFatalCheckError("wallet.chain().findAncestorByHeight(wallet.GetLastBlockHash(), "
                                         "wallet.GetLastBlockHeight() + 1 - target_confirms, "
                                         "FoundBlock().hash(lastblock))",
                                         "wallet/rpcwallet", __LINE__, "operator()");
            }

            UniValue result(UniValue::VOBJ);
            result.pushKV("transactions", transactions);
            // With include_removed the key is present even when nothing was removed, as an empty
            // array. Without it the key is left out altogether.
            if (include_removed) result.pushKV("removed", removed);
            result.pushKV("lastblock", lastblock.GetHex());
            return result;
        },
    };
}

// Reports one transaction twice over: as a single net amount computed here from credit and debit,
// and as the separate entries that ListTransactions puts in details.
RPCHelpMan gettransaction()
{
    return RPCHelpMan{
        "gettransaction",
        "\nGet detailed information about in-wallet transaction <txid>\n",
        {
            {"txid", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The transaction id"},
            {"include_watchonly", RPCArg::Type::BOOL, RPCArg::DefaultHint{"true for watch-only wallets, otherwise false"},
             "Whether to include watch-only addresses in balance calculation and details[]"},
            {"verbose", RPCArg::Type::BOOL, RPCArg::Default{false},
             "Whether to include a `decoded` field containing the decoded transaction (equivalent to RPC "
             "decoderawtransaction)"},
        },
        RPCResult{
            RPCResult::Type::OBJ, "", "",
            WithDescription(
                {
                    {RPCResult::Type::AMOUNT, "amount", "The amount in " + CURRENCY_UNIT},
                    {RPCResult::Type::AMOUNT, "fee",
                     "The amount of the fee in " + CURRENCY_UNIT +
                         ". This is negative and only available for the\n'send' category of transactions."},
                },
                {
                    {RPCResult::Type::ARR, "details", "",
                     {
                         {RPCResult::Type::OBJ, "", "",
                          {
                              HistoryEntryWatchonlyResult(),
                              {RPCResult::Type::STR, "address", "The Zelno address involved in the transaction."},
                              HistoryEntryCategoryResult(),
                              {RPCResult::Type::AMOUNT, "amount", "The amount in " + CURRENCY_UNIT},
                              HistoryEntryLabelResult(),
                              HistoryEntryVoutResult(),
                              {RPCResult::Type::AMOUNT, "fee",
                               "The amount of the fee in " + CURRENCY_UNIT +
                                   ". This is negative and only available for the \n'send' category of "
                                   "transactions."},
                              HistoryEntryAbandonedResult(),
                          }},
                     }},
                    {RPCResult::Type::STR_HEX, "hex", "Raw data for transaction"},
                    {RPCResult::Type::OBJ, "decoded",
                     "Optional, the decoded transaction (only present when `verbose` is passed)",
                     {
                         {RPCResult::Type::ELLIPSIS, "",
                          "Equivalent to the RPC decoderawtransaction method, or the RPC getrawtransaction method "
                          "when `verbose` is passed."},
                     }},
                })},
        RPCExamples{HelpExampleCli("gettransaction", "\"1075db55d416d3ca199f55b6084e2115b9345e16c5cf302fc80e9d5fbf5d48d\"") +
                    HelpExampleCli("gettransaction",
                                   "\"1075db55d416d3ca199f55b6084e2115b9345e16c5cf302fc80e9d5fbf5d48d\" true") +
                    HelpExampleCli("gettransaction",
                                   "\"1075db55d416d3ca199f55b6084e2115b9345e16c5cf302fc80e9d5fbf5d48d\" false true") +
                    HelpExampleRpc("gettransaction", "\"1075db55d416d3ca199f55b6084e2115b9345e16c5cf302fc80e9d5fbf5d48d\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<const CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            pwallet->BlockUntilSyncedToCurrentChain();
            // Held until the entry is complete, since wtx below is a reference into mapWallet and
            // not a copy.
            LOCK(pwallet->m_wallet_lock);

            const uint256 txid = ParseHashV(request.params[0], "txid");
            const isminetype filter = WatchonlyFilter(request.params[1], *pwallet);
            const bool verbose = !request.params[2].isNull() && request.params[2].get_bool();

            const auto it = pwallet->mapWallet.find(txid);
            // A malformed txid has already failed in ParseHashV; this error is for a well-formed
            // hash that the wallet does not hold. abandontransaction answers with the same code
            // and text.
            if (it == pwallet->mapWallet.end()) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, INVALID_TXID_MESSAGE);
            const CWalletTx& wtx = it->second;

            const CAmount credit = wtx.GetCredit(filter);
            const CAmount debit = wtx.GetDebit(filter);
            // The fee comes out negative: outputs minus what the wallet put in. Spending 10 with 3
            // to a payee and 6.9 in change gives 9.9 - 10 = -0.1. A debit of zero means that the
            // wallet, under this filter, spent nothing, so there is no fee to report.
            const CAmount fee = debit > 0 ? wtx.tx->GetValueOut() - debit : 0;
            UniValue entry(UniValue::VOBJ);
            // Taking the fee out leaves what was sent or received. In the example credit is 6.9
            // and debit 10, a net of -3.1; minus the fee of -0.1 that is -3, the sum paid. For a
            // plain receipt debit and fee are zero and the amount is the credit.
            entry.pushKV("amount", ValueFromAmount(credit - debit - fee));
            if (debit > 0) entry.pushKV("fee", ValueFromAmount(fee));
            // Adds the keys that describe the transaction as a whole to the same object, after
            // amount and fee.
            WalletTxToJSON(pwallet->chain(), wtx, entry);

            UniValue details(UniValue::VARR);
            // The flag is false here and true in listsinceblock: the description already stands
            // once at the top level, so the entries in details go without it.
            ListTransactions(*pwallet, wtx, 0, false, details, filter, std::nullopt);
            entry.pushKV("details", details);
            entry.pushKV("hex", EncodeHexTx(*wtx.tx, pwallet->chain().rpcSerializationFlags()));
            if (verbose) {
                UniValue decoded(UniValue::VOBJ);
                // The raw hex is left out of the decoded object because the entry already carries
                // it under "hex".
                TxToUniv(*wtx.tx, uint256(), pwallet->chain().rpcEnableDeprecated("addresses"), decoded,
                         /*include_hex=*/false);
                entry.pushKV("decoded", decoded);
            }
            return entry;
        },
    };
}

// Checks that the wallet holds the transaction, leaves the decision to AbandonTransaction and
// turns its outcome into null or an error. It is the one command here that changes the wallet, and
// so the one that takes it as non-const.
RPCHelpMan abandontransaction()
{
    return RPCHelpMan{
        "abandontransaction",
        "\nMark in-wallet transaction <txid> as abandoned\n"
        "This will mark this transaction and all its in-wallet descendants as abandoned which will allow\n"
        "for their inputs to be respent.  It can be used to replace \"stuck\" or evicted transactions.\n"
        "It only works on transactions which are not included in a block and are not currently in the mempool.\n"
        "It has no effect on transactions which are already abandoned.\n",
        {
            {"txid", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "The transaction id"},
        },
        RPCResult{RPCResult::Type::NULL_VALUE, "", ""},
        RPCExamples{
            HelpExampleCli("abandontransaction", "\"1075db55d416d3ca199f55b6084e2115b9345e16c5cf302fc80e9d5fbf5d48d\"") +
            HelpExampleRpc("abandontransaction", "\"1075db55d416d3ca199f55b6084e2115b9345e16c5cf302fc80e9d5fbf5d48d\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            pwallet->BlockUntilSyncedToCurrentChain();
            // The lookup and the abandon share one hold, so the transaction found is still the one
            // in the wallet when it is marked.
            LOCK(pwallet->m_wallet_lock);

            const uint256 txid = ParseHashV(request.params[0], "txid");
            if (!pwallet->mapWallet.count(txid)) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, INVALID_TXID_MESSAGE);
            // There is no default branch, which lets a compiler that checks switches over enums
            // point out a new AbandonResult that is not handled here.
            switch (pwallet->AbandonTransaction(txid)) {
            case AbandonResult::ABANDONED:
                return NullUniValue;
            case AbandonResult::NOT_ELIGIBLE:
                throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Transaction not eligible for abandonment");
            // Leaves the switch for the throw at the end. That error says the transaction is
            // certainly not abandoned, unlike the next case, where the file may hold the change
            // although the wallet in memory does not show it.
            case AbandonResult::NOT_STORED:
                break;
            case AbandonResult::MAY_BE_STORED:
                throw JSONRPCError(RPC_WALLET_ERROR,
                                   "The wallet file reported a failure while storing the abandon and may hold it: the "
                                   "transaction is not abandoned now, and may be once the wallet is loaded again");
            }
            throw JSONRPCError(RPC_WALLET_ERROR,
                               "The wallet file could not be written, so the transaction is not abandoned");
        },
    };
}

} // namespace

// Stands outside the unnamed namespace because the list in groups.h names it for use from other
// source files. The command functions stay private to this one and leave it only as the pointers
// in these rows.
std::vector<WalletCommandRow> HistoryCommandRows()
{
    // "count" and "skip" in the last row are the argument names declared in listtransactions;
    // rename them in both places. That row has a counted cost, while the others have a fixed short
    // or long one.
    return {
        {2, "wallet", &abandontransaction, RPCCost::Long()},
        {19, "wallet", &gettransaction, RPCCost::Short()},
        {37, "wallet", &listsinceblock, RPCCost::Long()},
        {38, "wallet", &listtransactions, RPCCost::Counted(RPCCost::Kind::SHORT, 100, "count", "skip")},
    };
}

} // namespace wallet
