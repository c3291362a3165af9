// Committing a fee-bump replacement and marking the record it replaces.

#include <wallet/feebumper.h>

#include <util/strprintf.h>
#include <wallet/wallet.h>

namespace wallet {
namespace feebumper {

Result CommitTransaction(CWallet& wallet, const uint256& txid, CMutableTransaction&& mtx,
                         std::vector<bilingual_str>& errors, uint256& bumped_txid)
{
    LOCK(wallet.m_wallet_lock);
    if (!errors.empty()) return Result::MISC_ERROR;
    const CWalletTx* old_wtx = txid.IsNull() ? nullptr : wallet.GetWalletTx(txid);
    if (!old_wtx) {
        errors.push_back(Untranslated("Invalid or non-wallet transaction id"));
        return Result::MISC_ERROR;
    }
    // Mined, bumped or given a child since the build: refused here.
    if (const Result checked = PreconditionChecks(wallet, *old_wtx, errors); checked != Result::OK) return checked;

    CTransactionRef tx = MakeTransactionRef(std::move(mtx));
    mapValue_t value_map = old_wtx->mapValue;
    value_map["replaces_txid"] = txid.ToString();
    std::vector<std::pair<std::string, std::string>> order_form = old_wtx->vOrderForm;
    // A refused replacement must leave the original as it was: unmarked, still
    // the one the node relays, and no replacement record for the wallet to offer
    // the node again later.
    std::string reason;
    switch (wallet.CommitIfAccepted(tx, std::move(value_map), std::move(order_form), reason)) {
    case CommitResult::REFUSED:
    case CommitResult::REFUSED_KEPT: // not answered here: nothing is recorded before the node took it
        errors.push_back(Untranslated(strprintf("The mempool refused the replacement transaction: %s", reason)));
        return Result::WALLET_ERROR;
    case CommitResult::NOT_STORED:
        // Not refused: it replaces the original in the mempool and on the network.
        bumped_txid = tx->GetHash();
        errors.push_back(Untranslated(strprintf("The replacement transaction %s was sent, but it could not be "
                                                "stored in the wallet file",
                                                bumped_txid.GetHex())));
        return Result::WALLET_ERROR;
    case CommitResult::SENT:
        break;
    }

    bumped_txid = tx->GetHash();
    if (!wallet.MarkReplaced(txid, bumped_txid)) {
        errors.push_back(Untranslated("Created new bumpfee transaction but could not mark the original transaction as replaced"));
    }
    return Result::OK;
}

} // namespace feebumper
} // namespace wallet
