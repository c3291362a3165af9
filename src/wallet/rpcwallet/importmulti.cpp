// importmulti: many addresses, scripts, public keys, private keys and descriptors
// into a legacy wallet in one call, each request with its own result, then one
// rescan from the earliest creation time among them.

#include <wallet/rpcwallet.h>

#include <interfaces/chain.h>
#include <rpc/check.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <sync.h>
#include <wallet/rpcwallet/import_request.h>
#include <wallet/rpcwallet/imports.h>
#include <wallet/wallet.h>
#include <wallet/walletdb/txn.h>

#include <univalue.h>

#include <algorithm>
#include <cstdint>

namespace wallet {
namespace {

// Runs one RPC call in two phases divided by the wallet lock. Under the lock it checks the
// timestamps of the whole batch, passes the requests in order to ImportOneRequest and commits
// their writes together. With the lock released, RescanAfterImport scans the chain and may replace
// entries of the response. That step pairs results with requests by index, so the response must
// keep one entry per request in the same order. The message below takes three %d: the request's
// timestamp, the unreadable block's time and the window in seconds.
const char* const KEY_RESCAN_FAILURE =
    "Rescan failed for key with creation timestamp %d. There was an error reading a block from time %d, which is "
    "after or within %d seconds of key creation, and could contain transactions pertaining to the key. As a result, "
    "transactions and coins using this key may not appear in the wallet. This error could be caused by pruning or "
    "data corruption (see zelnod log for details) and could be dealt with by downloading and rescanning the relevant "
    "blocks (see -reindex and -rescan options).";

// The trailing lambda is the command's body. An exception thrown from it fails the call as a
// whole, while the outcome of a single request travels in its own result object with a "success"
// flag.
RPCHelpMan importmulti()
{
    return RPCHelpMan{
        "importmulti",
        "\nImport addresses/scripts (with private or public keys, redeem script (P2SH)), optionally rescanning the "
        "blockchain from the earliest creation time of the imported scripts. Requires a new wallet backup.\n"
        "If an address/script is imported without all of the private keys required to spend from that address, it "
        "will be watchonly. The 'watchonly' option must be set to true in this case or a warning will be returned.\n"
        "Conversely, if all the private keys are provided and the address/script is spendable, the watchonly option "
        "must be set to false, or a warning will be returned.\n"
        "\nNote: This call can take over an hour to complete if rescan is true, during that time, other rpc calls\n"
        "may report that the imported keys, addresses or scripts exist but related transactions are still missing.\n"
        "Note: Use \"getwalletinfo\" to query the scanning progress.\n",
        {
            {"requests", RPCArg::Type::ARR, RPCArg::Optional::REQUIRED, "Data to be imported",
             {
                 {"", RPCArg::Type::OBJ, RPCArg::Optional::OPTIONAL_NULL, "",
                  {
                      {"desc", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_NULL,
                       "Descriptor to import. If using descriptor, do not also provide address/scriptPubKey, "
                       "scripts, or pubkeys"},
                      {"scriptPubKey", RPCArg::Type::STR, RPCArg::Optional::REQUIRED,
                       "Type of scriptPubKey (string for script, json for address). Should not be provided if "
                       "using a descriptor",
                       /*oneline_text=*/"", /*type_str=*/{"\"<script>\" | { \"address\":\"<address>\" }", "string / json"}},
                      {"timestamp", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED,
                       "Creation time of the key expressed in " + UNIX_EPOCH_TIME + ",\n"
                       "or the string \"now\" to substitute the current synced blockchain time. The timestamp of "
                       "the oldest\n"
                       "key will determine how far back blockchain rescans need to begin for missing wallet "
                       "transactions.\n"
                       "\"now\" can be specified to bypass scanning, for keys which are known to never have been "
                       "used, and\n"
                       "0 can be specified to scan the entire blockchain. Blocks up to 2 hours before the earliest "
                       "key\n"
                       "creation time of all keys being imported by the importmulti call will be scanned.",
                       /*oneline_text=*/"", /*type_str=*/{"timestamp | \"now\"", "integer / string"}},
                      {"redeemscript", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_NULL,
                       "Allowed only if the scriptPubKey is a P2SH or P2SH-P2WSH address/scriptPubKey"},
                      {"witnessscript", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_NULL,
                       "Allowed only if the scriptPubKey is a P2SH-P2WSH or P2WSH address/scriptPubKey"},
                      {"pubkeys", RPCArg::Type::ARR, RPCArg::Default{UniValue::VARR},
                       "Array of strings giving pubkeys to import. They must occur in P2PKH or P2WPKH scripts. "
                       "They are not required when the private key is also provided (see the \"keys\" argument).",
                       {
                           {"pubKey", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_SILENT, ""},
                       }},
                      {"keys", RPCArg::Type::ARR, RPCArg::Default{UniValue::VARR},
                       "Array of strings giving private keys to import. The corresponding public keys must occur "
                       "in the output or redeemscript.",
                       {
                           {"key", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_SILENT, ""},
                       }},
                      {"range", RPCArg::Type::RANGE, RPCArg::Optional::OPTIONAL_NULL,
                       "If a ranged descriptor is used, this specifies the end or the range (in the form "
                       "[begin,end]) to import"},
                      {"internal", RPCArg::Type::BOOL, RPCArg::Default{false},
                       "Stating whether matching outputs should be treated as not incoming payments (also known "
                       "as change)"},
                      {"watchonly", RPCArg::Type::BOOL, RPCArg::Default{false},
                       "Stating whether matching outputs should be considered watchonly."},
                      {"label", RPCArg::Type::STR, RPCArg::Default{""},
                       "Label to assign to the address, only allowed with internal=false"},
                      {"keypool", RPCArg::Type::BOOL, RPCArg::Default{false},
                       "Stating whether imported public keys should be added to the keypool for when users "
                       "request new addresses. Only allowed when wallet private keys are disabled"},
                  }},
             },
             "\"requests\""},
            {"options", RPCArg::Type::OBJ, RPCArg::Optional::OPTIONAL_NULL, "",
             {
                 {"rescan", RPCArg::Type::BOOL, RPCArg::Default{true},
                  "Stating if should rescan the blockchain after all imports"},
             },
             "\"options\""},
        },
        BulkImportResult(),
        RPCExamples{
            HelpExampleCli("importmulti", "'[{ \"scriptPubKey\": { \"address\": \"<my address>\" }, \"timestamp\":1455191478 }, "
                                          "{ \"scriptPubKey\": { \"address\": \"<my 2nd address>\" }, \"label\": \"example 2\", \"timestamp\": 1455191480 }]'") +
            HelpExampleCli("importmulti", "'[{ \"scriptPubKey\": { \"address\": \"<my address>\" }, \"timestamp\":1455191478 }]' "
                                          "'{ \"rescan\": false}'")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The reference below borrows from this pointer, which has to stay in scope to the end
            // of the body: the rescan uses the wallet long after the lock has been released.
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            RPCTypeCheck(request.params, {UniValue::VARR, UniValue::VOBJ});
            EnsureLegacyScriptPubKeyMan(wallet, /*also_create=*/true);

            const UniValue& requests = request.params[0];
            // A missing options object, or one without "rescan", leaves scanning on. A value that
            // is not a boolean makes get_bool throw while nothing has been imported yet.
            bool rescan = true;
            if (!request.params[1].isNull()) {
                const UniValue& options = request.params[1];
                if (options.exists("rescan")) rescan = options["rescan"].get_bool();
            }

            // Declared outside the locked block because RescanAfterImport needs the same
            // reservation after that block has ended.
            WalletRescanReserver reserver(wallet);
            // The reservation is asked for only when a scan is wanted, so with rescan=false a scan
            // already running does not refuse the import. Asking here, ahead of the loop, means a
            // busy wallet is reported before any request is imported.
            if (rescan && !reserver.reserve()) {
                throw JSONRPCError(RPC_WALLET_ERROR, "Wallet is currently rescanning. Abort existing rescan or wait.");
            }

            UniValue response(UniValue::VARR);
            // Both times are filled from the wallet's last processed block: now gets its median
            // time past, which stands in for the string "now", and lowest gets its own block time
            // as the upper bound from which the minimum is taken.
            int64_t now = 0;
            int64_t lowest = 0;
            // Stays false when no request succeeds, in which case the chain is not scanned at all.
            bool scan_due = false;
            {
                LOCK(wallet.m_wallet_lock);
                EnsureWalletIsUnlocked(wallet);
                // The lookup must succeed, since a zero left in lowest would start the scan at the
                // beginning of the chain. A block that is not found ends the call here with an
                // internal error.
                CHECK_NONFATAL(wallet.chain().findBlock(wallet.GetLastBlockHash(),
                                                        interfaces::FoundBlock().time(lowest).mtpTime(now)));

                // A bad timestamp anywhere ends the call before anything is imported.
                for (size_t i = 0; i < requests.size(); ++i) GetImportTimestamp(requests[i], now);

                // Opened after the timestamp check, so a call refused for a bad timestamp has no
                // transaction to undo. It spans the whole loop, which makes the batch one commit
                // instead of one per request.
                WalletTxn txn(wallet.GetDatabase());
                for (size_t i = 0; i < requests.size(); ++i) {
                    // Zero and negative timestamps are raised to 1: 0 and -5 both become 1, while
                    // 1455191478 stays as it is. The raw value is read again in RescanAfterImport,
                    // so a failure message there shows 0 and not 1.
                    const int64_t timestamp = std::max<int64_t>(GetImportTimestamp(requests[i], now), 1);
                    const UniValue result = ImportOneRequest(wallet, requests[i], timestamp);
                    // Pushed before the rescan test below, so failed requests and calls without a
                    // rescan also fill their slot and response[i] keeps answering requests[i].
                    response.push_back(result);
                    if (!rescan) continue;
                    if (result["success"].get_bool()) scan_due = true;
                    // Failed requests lower the start too, as the success flag decides only
                    // whether a scan happens. With a last block time of 1700000000 and requests at
                    // 1455191480 and 1455191478, lowest ends at 1455191478. A timestamp later than
                    // the last block leaves it at 1700000000.
                    lowest = std::min(lowest, timestamp);
                }
                // Still under the wallet lock and ahead of the scan. When the commit fails this
                // throws, the collected response is dropped and no scan starts.
                CommitImport(txn);
            }
            // Placed after the locked block on purpose: RescanAfterImport takes the wallet lock
            // itself for a short step, and holding it here would block other users of the wallet
            // for the length of the scan.
            if (rescan && scan_due && !requests.empty()) {
                RescanAfterImport(wallet, reserver, lowest, requests, now, response, KEY_RESCAN_FAILURE);
            }
            return response;
        },
    };
}

} // namespace

// importmulti has internal linkage, so this table row is how the command gets out of the file. The
// row holds the function's address, not a built help object.
std::vector<WalletCommandRow> ImportMultiCommandRows()
{
    return {
        {25, "wallet", &importmulti, RPCCost::Long()},
    };
}

} // namespace wallet
