// Scanning the chain on request: rescanblockchain over a height range, the scan
// the import commands run after an import, and abortrescan, which asks a running
// scan to stop after the block in hand.

#include <wallet/rpcwallet.h>

#include <interfaces/chain.h>
#include <rpc/check.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <sync.h>
#include <wallet/wallet.h>
#include <wallet/wallet/write_failure.h>

#include <univalue.h>

#include <optional>

namespace wallet {

// The caller passes in a reserver it already holds, and this function takes no reservation of its
// own. Both ways of ending early become exceptions, so a normal return means that the scan covered
// the time asked for.
void RescanWallet(CWallet& wallet, const WalletRescanReserver& reserver, int64_t time_begin, bool update)
{
    const int64_t scanned_time = wallet.RescanFromTime(time_begin, reserver, update);
    // An abort is reported even when the scan also ended early.
    if (wallet.m_abort_rescan) throw JSONRPCError(RPC_MISC_ERROR, "Rescan aborted by user.");
    // The returned time is where complete coverage begins. Asked for 1000, a result of 1000 is a
    // full scan, while 1600 means that the stretch from 1000 to 1600 could not be covered.
    if (scanned_time > time_begin) {
        throw JSONRPCError(RPC_WALLET_ERROR,
                           "Rescan was unable to fully rescan the blockchain. Some transactions may be missing.");
    }
}

namespace {

// Runs in three stages: reserve the scan, turn the heights into a checked range and a start block
// under the lock, then scan with the lock released. The scan's status decides between an answer
// and an error.
RPCHelpMan rescanblockchain()
{
    return RPCHelpMan{
        "rescanblockchain",
        "\nRescan the local blockchain for wallet related transactions.\n"
        "Note: Use \"getwalletinfo\" to query the scanning progress.\n",
        {
            {"start_height", RPCArg::Type::NUM, RPCArg::Default{0}, "block height where the rescan should start"},
            {"stop_height", RPCArg::Type::NUM, RPCArg::Optional::OPTIONAL_NULL,
             "the last block height that should be scanned. If none is provided it will rescan up to the tip at "
             "return time of this call."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::NUM, "start_height",
                       "The block height where the rescan started (the requested height or 0)"},
                      {RPCResult::Type::NUM, "stop_height",
                       "The height of the last rescanned block. May be null in rare cases if there was a reorg and "
                       "the call didn't scan any blocks because they were already scanned in the background."},
                  }},
        RPCExamples{HelpExampleCli("rescanblockchain", "100000 120000") +
                    HelpExampleRpc("rescanblockchain", "100000, 120000")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;

            // Held until the handler returns, on every path.
            WalletRescanReserver reserver(wallet);
            // Reserving fails while another scan holds the reservation. It comes before the
            // arguments are checked, so a busy wallet is reported even if the heights are wrong as
            // well.
            if (!reserver.reserve()) {
                throw JSONRPCError(RPC_WALLET_ERROR, "Wallet is currently rescanning. Abort existing rescan or wait.");
            }

            // With both arguments left out, the range runs from block 0 with no upper limit; an
            // empty stop_height is passed on as it is.
            int start_height = 0;
            std::optional<int> stop_height;
            uint256 start_block;
            {
                // The lock covers just this block. What the scan needs is copied into the three
                // variables outside it.
                LOCK(wallet.m_wallet_lock);
                // Read once, so that both heights are measured against the same tip.
                const int tip_height = wallet.GetLastBlockHeight();
                if (!request.params[0].isNull()) {
                    start_height = request.params[0].get_int();
                    // The tip itself is a valid start. The lookup of the start block below relies
                    // on this bound, since a greater height would have no ancestor.
                    if (start_height < 0 || start_height > tip_height) {
                        throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid start_height");
                    }
                }
                if (!request.params[1].isNull()) {
                    stop_height = request.params[1].get_int();
                    if (*stop_height < 0 || *stop_height > tip_height) {
                        throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid stop_height");
                    }
                    // Equal heights are accepted and scan one block: 100 and 100 covers block 100
                    // alone. Start is already settled here, either checked above or 0.
                    if (*stop_height < start_height) {
                        throw JSONRPCError(RPC_INVALID_PARAMETER, "stop_height must be greater than start_height");
                    }
                }
                // Asked before the scan starts, so that a range reaching into pruned blocks is
                // refused at once and does not fail halfway.
                if (!wallet.chain().hasBlocks(wallet.GetLastBlockHash(), start_height, stop_height)) {
                    throw JSONRPCError(RPC_MISC_ERROR, "Can't rescan beyond pruned data. Use RPC call "
                                                       "getblockchaininfo to determine your pruned height.");
                }
                // The lookup is needed for its side effect of filling start_block. As the height
                // was checked against the tip, a miss would be an internal error; CHECK_NONFATAL
                // then throws and fails the command without stopping the node.
                CHECK_NONFATAL(wallet.chain().findAncestorByHeight(wallet.GetLastBlockHash(), start_height,
                                                                   interfaces::FoundBlock().hash(start_block)));
            }

            // Without the wallet lock: other commands go on meanwhile.
            const CWallet::RescanResult result =
                wallet.ScanForWalletTransactions(start_block, start_height, stop_height, reserver, /*update=*/true);
            // Only SUCCESS leaves the switch; the other two states throw, so the answer below
            // always describes a finished scan.
            switch (result.status) {
            case CWallet::RescanResult::SUCCESS:
                break;
            case CWallet::RescanResult::FAILURE:
                // Tells blocks that could not be read from transactions that were found but could
                // not be written to the wallet file, since the user has to look in different
                // places.
                if (result.not_stored) {
                    throw JSONRPCError(RPC_WALLET_ERROR,
                                       NotStoredOrMayHold(wallet.GetDatabase(), "the transactions found",
                                                          "Rescan was unable to fully rescan the blockchain. Some "
                                                          "transactions may be missing: the transactions found "
                                                          "could not be stored in the wallet file"));
                }
                throw JSONRPCError(RPC_MISC_ERROR, "Rescan failed. Potentially corrupted data files.");
            // The state a scan ends in after abortrescan has stopped it. Nothing is answered about
            // the blocks scanned up to then.
            case CWallet::RescanResult::USER_ABORT:
                throw JSONRPCError(RPC_MISC_ERROR, "Rescan aborted.");
            }
            UniValue answer(UniValue::VOBJ);
            answer.pushKV("start_height", start_height);
            // The optional is empty when no block was scanned, and null keeps that apart from
            // height 0, which is a real block.
            answer.pushKV("stop_height", result.last_scanned_height ? UniValue(*result.last_scanned_height)
                                                                    : UniValue(UniValue::VNULL));
            return answer;
        },
    };
}

// Works together with the scan through two flags of the wallet: m_scanning tells that one is
// running, and m_abort_rescan asks it to stop. It does not wait for the scan to end, so true means
// that the request was placed and not that the scan is over.
RPCHelpMan abortrescan()
{
    return RPCHelpMan{
        "abortrescan",
        "\nStops current wallet rescan triggered by an RPC call, e.g. by an importprivkey call.\n"
        "Note: Use \"getwalletinfo\" to query the scanning progress.\n",
        {},
        RPCResult{RPCResult::Type::BOOL, "", "Whether the abort was successful"},
        RPCExamples{"\nImport a private key\n" + HelpExampleCli("importprivkey", "\"mykey\"") +
                    "\nAbort the running wallet rescan\n" + HelpExampleCli("abortrescan", "") +
                    "\nAs a JSON-RPC call\n" + HelpExampleRpc("abortrescan", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            // Flags only, never a lock: it answers at once while a scan runs.
            if (!pwallet->m_scanning) return false;
            // exchange sets the flag and returns the old value in one atomic step. The first call
            // finds false and answers true; a second one while the request is pending finds true
            // and answers false, so just one of several callers is told it stopped the scan.
            return !pwallet->m_abort_rescan.exchange(true);
        },
    };
}

} // namespace

// The one function through which the two handlers, private to this source file, get out.
std::vector<WalletCommandRow> RescanCommandRows()
{
    return {
        {3, "wallet", &abortrescan, RPCCost::Any()},
        {45, "wallet", &rescanblockchain, RPCCost::Long()},
    };
}

} // namespace wallet
