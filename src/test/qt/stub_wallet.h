#ifndef ZELNO_TEST_QT_STUB_WALLET_H
#define ZELNO_TEST_QT_STUB_WALLET_H

// A fake wallet that answers from memory: a history of wallet transactions with
// their statuses, balances, an address book, script ownership and the wallet's
// kind. For the GUI models' tests and benchmarks that need transactions no real
// wallet would hold, or many of them. The last transaction and progress
// callbacks are kept, so a test can raise those notifications itself.

#include <test/qt/fake_wallet.h>

#include <interfaces/handler.h>
#include <interfaces/wallet.h>
#include <script/standard.h>
#include <util/translation.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qt_tests {

class StubWallet : public FakeWallet
{
public:
    /** Listed by getWalletTxs in this order; add through add(). */
    std::vector<interfaces::WalletTx> txs;
    std::map<uint256, interfaces::WalletTxStatus> statuses;
    std::map<uint256, size_t> positions;
    /** Answered by getWalletTxDetails. */
    interfaces::WalletOrderForm order_form;
    /** The address book: label and ownership per destination. */
    std::map<CTxDestination, std::pair<std::string, wallet::isminetype>> book;
    /** Ownership per output script; scripts not listed are not the wallet's. */
    std::map<CScript, wallet::isminetype> scripts;
    int num_blocks{0};
    int64_t block_time{0};
    /** While set, the try-lock calls answer false. */
    bool lock_busy{false};
    interfaces::WalletBalances balances;
    bool legacy{false};
    bool keys_disabled{false};
    bool watch_only{false};
    TransactionChangedFn on_transaction_changed;
    ShowProgressFn on_show_progress;

    void add(interfaces::WalletTx wtx, const interfaces::WalletTxStatus& status = {})
    {
        const uint256 txid = wtx.tx->GetHash();
        positions[txid] = txs.size();
        statuses[txid] = status;
        txs.push_back(std::move(wtx));
    }

    const interfaces::WalletTx* find(const uint256& txid) const
    {
        const auto it = positions.find(txid);
        return it == positions.end() ? nullptr : &txs[it->second];
    }

    bool haveWatchOnly() override { return watch_only; }
    bool getAddress(const CTxDestination& dest, std::string* name, wallet::isminetype* is_mine,
                    std::string* purpose) override
    {
        const auto it = book.find(dest);
        if (it == book.end()) return false;
        if (name) *name = it->second.first;
        if (is_mine) *is_mine = it->second.second;
        if (purpose) *purpose = "receive";
        return true;
    }
    CTransactionRef getTx(const uint256& txid) override
    {
        const interfaces::WalletTx* wtx = find(txid);
        return wtx ? wtx->tx : nullptr;
    }
    interfaces::WalletTx getWalletTx(const uint256& txid) override
    {
        const interfaces::WalletTx* wtx = find(txid);
        return wtx ? *wtx : interfaces::WalletTx{};
    }
    std::vector<interfaces::WalletTx> getWalletTxs() override { return txs; }
    bool tryGetTxStatus(const uint256& txid, interfaces::WalletTxStatus& tx_status, int& blocks,
                        int64_t& time) override
    {
        if (lock_busy || !find(txid)) return false;
        tx_status = statuses[txid];
        blocks = num_blocks;
        time = block_time;
        return true;
    }
    interfaces::WalletTx getWalletTxDetails(const uint256& txid, interfaces::WalletTxStatus& tx_status,
                                            interfaces::WalletOrderForm& form, bool& in_mempool, int& blocks) override
    {
        const interfaces::WalletTx* wtx = find(txid);
        if (!wtx) return {};
        form = order_form;
        tx_status = statuses[txid];
        in_mempool = false;
        blocks = num_blocks;
        return *wtx;
    }
    interfaces::WalletBalances getBalances() override { return balances; }
    bool tryGetBalances(interfaces::WalletBalances& out, uint256& block_hash) override
    {
        if (lock_busy) return false;
        out = balances;
        block_hash = uint256::ONE;
        return true;
    }
    /** The output an input spends, when it is one of the listed transactions'. */
    const CTxOut* spent(const CTxIn& txin) const
    {
        const interfaces::WalletTx* prev = find(txin.prevout.hash);
        if (!prev || txin.prevout.n >= prev->tx->vout.size()) return nullptr;
        return &prev->tx->vout[txin.prevout.n];
    }
    wallet::isminetype txinIsMine(const CTxIn& txin) override
    {
        const CTxOut* out = spent(txin);
        return out ? txoutIsMine(*out) : wallet::ISMINE_NO;
    }
    wallet::isminetype txoutIsMine(const CTxOut& txout) override
    {
        const auto it = scripts.find(txout.scriptPubKey);
        return it == scripts.end() ? wallet::ISMINE_NO : it->second;
    }
    CAmount getDebit(const CTxIn& txin, unsigned int filter) override
    {
        const CTxOut* out = spent(txin);
        return out && (txoutIsMine(*out) & filter) ? out->nValue : 0;
    }
    CAmount getCredit(const CTxOut& txout, unsigned int filter) override
    {
        return (txoutIsMine(txout) & filter) ? txout.nValue : 0;
    }
    bool privateKeysDisabled() override { return keys_disabled; }
    bool isPostQuantumActive() override { return true; }
    bool isLegacy() override { return legacy; }

    std::unique_ptr<interfaces::Handler> handleShowProgress(ShowProgressFn fn) override
    {
        on_show_progress = std::move(fn);
        return Cleared();
    }
    std::unique_ptr<interfaces::Handler> handleTransactionChanged(TransactionChangedFn fn) override
    {
        on_transaction_changed = std::move(fn);
        return Cleared();
    }

private:
    // The callbacks stay stored: a model may disconnect after the stub is gone.
    static std::unique_ptr<interfaces::Handler> Cleared() { return interfaces::MakeHandler(std::function<void()>{}); }
};

/** A key-hash destination numbered k. */
inline CTxDestination StubKey(int k)
{
    uint160 hash;
    hash.begin()[0] = static_cast<unsigned char>(k);
    hash.begin()[1] = static_cast<unsigned char>(k >> 8);
    return WitnessV0KeyHash(hash);
}

/** A one-input, one-output transaction tagged tag: amount > 0 received on dest
 *  with ownership mine, amount < 0 paid to dest from an input of ownership mine. */
inline interfaces::WalletTx StubTx(int tag, CAmount amount, const CTxDestination& dest, int64_t time,
                                   wallet::isminetype mine = wallet::ISMINE_SPENDABLE)
{
    CMutableTransaction mtx;
    uint256 prev;
    prev.begin()[0] = static_cast<unsigned char>(tag);
    prev.begin()[1] = static_cast<unsigned char>(tag >> 8);
    mtx.vin.emplace_back(COutPoint(prev, 0));
    mtx.vout.emplace_back(amount < 0 ? -amount : amount, GetScriptForDestination(dest));
    interfaces::WalletTx wtx;
    wtx.tx = MakeTransactionRef(std::move(mtx));
    wtx.output_destinations = {dest};
    if (amount > 0) {
        wtx.input_ownership = {wallet::ISMINE_NO};
        wtx.output_ownership = {mine};
        wtx.output_destination_ownership = {mine};
        wtx.credit = amount;
    } else {
        wtx.input_ownership = {mine};
        wtx.output_ownership = {wallet::ISMINE_NO};
        wtx.output_destination_ownership = {wallet::ISMINE_NO};
        wtx.debit = -amount;
    }
    wtx.time = time;
    return wtx;
}

/** A final transaction at depth (trusted when confirmed). */
inline interfaces::WalletTxStatus StubStatus(int depth)
{
    interfaces::WalletTxStatus st;
    st.is_final = true;
    st.depth_in_main_chain = depth;
    st.is_in_main_chain = depth > 0;
    st.is_trusted = depth > 0;
    st.block_height = depth > 0 ? 1000 - depth : 2147483647;
    return st;
}

} // namespace qt_tests

#endif // ZELNO_TEST_QT_STUB_WALLET_H
