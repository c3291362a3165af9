// History by hand for wallets whose node pruned the blocks a rescan would need:
// importprunedfunds adds one transaction proven by a merkle proof of a block on
// the wallet's branch, removeprunedfunds deletes one transaction by id.

#include <wallet/rpcwallet.h>

#include <core_io.h>
#include <interfaces/chain.h>
#include <merkleblock.h>
#include <primitives/transaction.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <streams.h>
#include <sync.h>
#include <version.h>
#include <wallet/rpcwallet/imports.h>
#include <wallet/wallet.h>
#include <wallet/wallet/write_failure.h>
#include <wallet/walletdb/txn.h>

#include <univalue.h>

#include <vector>

namespace wallet {
namespace {

// The arguments are decoded and the merkle proof is checked first, then the block and the
// ownership under the wallet lock, and only then is the record written. Each check throws, so a
// refused request ends before AddToWallet has touched the wallet.
RPCHelpMan importprunedfunds()
{
    return RPCHelpMan{
        "importprunedfunds",
        "\nImports funds without rescan. Corresponding address or script must previously be included in wallet. "
        "Aimed towards pruned wallets. The end-user is responsible to import additional transactions that "
        "subsequently spend the imported outputs or rescan after the point in the blockchain the transaction is "
        "included.\n",
        {
            {"rawtransaction", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED,
             "A raw transaction in hex funding an already-existing address in wallet"},
            {"txoutproof", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED,
             "The hex output from gettxoutproof that contains the transaction"},
        },
        RPCResult{RPCResult::Type::NULL_VALUE, "", ""},
        RPCExamples{""},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // Holding the shared pointer to the end of the handler keeps the wallet alive for the
            // plain reference taken below, even if it is unloaded meanwhile.
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;

            // Everything that reads only the arguments comes before the lock.
            CMutableTransaction mtx;
            // Only the extended format is tried, which also reads transactions without witness
            // data. An empty input list begins with the same zero byte as the witness marker,
            // which is why the error speaks of at least one input.
            if (!DecodeHexTx(mtx, request.params[0].get_str(), /*try_no_witness=*/false, /*try_witness=*/true)) {
                throw JSONRPCError(RPC_DESERIALIZATION_ERROR,
                                   "TX decode failed. Make sure the tx has at least one input.");
            }
            // mtx is moved from here and must not be read again. GetHash leaves witness data out,
            // which gives the id that the block's merkle tree commits to.
            const CTransactionRef tx = MakeTransactionRef(std::move(mtx));
            const uint256 txid = tx->GetHash();

            // ParseHexV throws on text that is not hex, and reading from a stream that ends too
            // early throws as well, so a cut-off proof never reaches the root check.
            CDataStream proof_stream(ParseHexV(request.params[1], "proof"), SER_NETWORK, PROTOCOL_VERSION);
            CMerkleBlock merkle_block;
            proof_stream >> merkle_block;

            // ExtractMatches fills both vectors in step: positions[i] is the place in the block of
            // the id in matched[i].
            std::vector<uint256> matched;
            std::vector<unsigned int> positions;
            // The root computed from the partial tree must equal the one in the header. That ties
            // the ids to this header only; whether the header belongs to the chain is settled by
            // the ancestor lookup below.
            if (merkle_block.txn.ExtractMatches(matched, positions) != merkle_block.header.hashMerkleRoot) {
                throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Something wrong with merkleblock");
            }

            // Held until the handler returns, so the last processed block stays the same between
            // the ancestor lookup and the commit. The database transaction is declared after the
            // lock and is therefore destroyed before the lock is released.
            LOCK(wallet.m_wallet_lock);
            WalletTxn txn(wallet.GetDatabase());
            const uint256 block_hash = merkle_block.header.GetHash();
            int height = 0;
            // Only a block the wallet has processed, on its own branch, can confirm.
            if (!wallet.chain().findAncestorByHash(wallet.GetLastBlockHash(), block_hash,
                                                   interfaces::FoundBlock().height(height))) {
                throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Block not found in chain");
            }

            // With matched = {A, B} and positions = {3, 7}, looking for B stops at match 1 and
            // gives nIndex 7. An id that is absent leaves match at matched.size(), which would be
            // past the end of positions, so the test below must come before any use of it.
            size_t match = 0;
            while (match < matched.size() && matched[match] != txid) ++match;
            if (match == matched.size()) {
                throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Transaction given doesn't exist in proof");
            }

            // Height and hash come from the block found on the wallet's branch and the index from
            // the proof, so all the fields describe one and the same block.
            CWalletTx::Confirmation confirm;
            confirm.status = CWalletTx::CONFIRMED;
            confirm.block_height = height;
            confirm.hashBlock = block_hash;
            confirm.nIndex = static_cast<int>(positions[match]);

            // A valid proof says nothing about ownership. Without this test any confirmed
            // transaction could be put into the wallet's history.
            if (!wallet.IsMine(*tx)) {
                throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "No addresses in wallet correspond to included transaction");
            }
            // A commit the file refuses leaves the running wallet as the file has it.
            wallet.RestoreRecordOnRollback(txid);
            if (!wallet.AddToWallet(tx, confirm)) {
                // A silent null would say the funds are there when nothing was stored.
                throw JSONRPCError(RPC_WALLET_ERROR, "Error: Failed to write the transaction to the wallet.");
            }
            // Reached only once AddToWallet has returned a record, so null is never the answer to
            // a refused write.
            CommitImport(txn);
            return UniValue::VNULL;
        },
    };
}

// The whole work is one ZapSelectTx call on a list with a single id. Its status tells whether the
// deletion was stored, its output list whether there was anything to delete.
RPCHelpMan removeprunedfunds()
{
    return RPCHelpMan{
        "removeprunedfunds",
        "\nDeletes the specified transaction from the wallet. Meant for use with pruned wallets and as a companion "
        "to importprunedfunds. This will affect wallet balances.\n",
        {
            {"txid", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED,
             "The hex-encoded id of the transaction you are deleting"},
        },
        RPCResult{RPCResult::Type::NULL_VALUE, "", ""},
        RPCExamples{
            HelpExampleCli("removeprunedfunds", "\"a8d0c0184dde994a09ec054286f1ce581bebf46446a512166eae7628734ea0a5\"") +
            "\nAs a JSON-RPC call\n" +
            HelpExampleRpc("removeprunedfunds", "\"a8d0c0184dde994a09ec054286f1ce581bebf46446a512166eae7628734ea0a5\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            LOCK(wallet.m_wallet_lock);

            // ParseHashV throws unless the text is exactly 64 hex digits, so a malformed id is
            // reported as such and not as an unknown transaction.
            std::vector<uint256> txids_in{ParseHashV(request.params[0], "txid")};
            std::vector<uint256> txids_out;
            // The status has to be looked at before the list: after a failed deletion an empty
            // txids_out would not prove that the transaction is unknown.
            if (wallet.ZapSelectTx(txids_in, txids_out) != DBLoadResult::LOADED) {
                throw JSONRPCError(RPC_WALLET_ERROR, NotStoredError(wallet.GetDatabase(), "the deletion",
                                                                    "Could not properly delete the transaction."));
            }
            // An id the wallet does not have is no database failure; it shows only as an empty
            // list after a successful call.
            if (txids_out.empty()) throw JSONRPCError(RPC_INVALID_PARAMETER, "Transaction does not exist in wallet.");
            return UniValue::VNULL;
        },
    };
}

} // namespace

// The handlers have internal linkage, so these rows are the way other source files reach them.
std::vector<WalletCommandRow> PrunedFundsCommandRows()
{
    return {
        {27, "wallet", &importprunedfunds, RPCCost::Long()},
        {44, "wallet", &removeprunedfunds, RPCCost::Long()},
    };
}

} // namespace wallet
