#ifndef ZELNO_TEST_QT_STUB_WALLET_H
#define ZELNO_TEST_QT_STUB_WALLET_H

// A wallet interface that answers from memory: a list of wallet transactions with
// their statuses, and nothing else (every other call answers empty, false or 0).
// For the GUI models' tests and benchmarks that need transactions no real wallet
// would hold, or many of them. The last transaction and progress callbacks are
// kept, so a test can raise those notifications itself.

#include <interfaces/handler.h>
#include <interfaces/wallet.h>
#include <psbt.h>
#include <script/standard.h>
#include <util/translation.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qt_tests {

class StubWallet : public interfaces::Wallet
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

    std::string getWalletName() override { return "stub"; }
    wallet::CWallet* wallet() override { return nullptr; }
    bool encryptWallet(const SecureString&) override { return false; }
    bool isCrypted() override { return false; }
    bool lock() override { return false; }
    bool unlock(const SecureString&) override { return false; }
    bool isLocked() override { return false; }
    bool changeWalletPassphrase(const SecureString&, const SecureString&) override { return false; }
    void abortRescan() override {}
    bool backupWallet(const std::string&) override { return false; }
    bool getNewDestination(OutputType, std::string, CTxDestination&) override { return false; }
    bool getPubKey(const CScript&, const CKeyID&, CPubKey&) override { return false; }
    SigningResult signMessage(const std::string&, const PKHash&, std::string&) override
    {
        return SigningResult::SIGN_NO_PRIVATE_KEY;
    }
    bool isSpendable(const CTxDestination&) override { return false; }
    bool haveWatchOnly() override { return watch_only; }
    bool setAddressBook(const CTxDestination&, const std::string&, const std::string&) override { return false; }
    bool delAddressBook(const CTxDestination&) override { return false; }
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
    std::vector<interfaces::WalletAddress> getAddresses() override { return {}; }
    std::vector<std::string> getAddressReceiveRequests() override { return {}; }
    bool setAddressReceiveRequest(const CTxDestination&, const std::string&, const std::string&) override
    {
        return false;
    }
    bool displayAddress(const CTxDestination&) override { return false; }
    void lockCoin(const COutPoint&) override {}
    void unlockCoin(const COutPoint&) override {}
    bool isLockedCoin(const COutPoint&) override { return false; }
    void listLockedCoins(std::vector<COutPoint>&) override {}
    CTransactionRef createTransaction(const std::vector<wallet::CRecipient>&, const wallet::CCoinControl&, bool,
                                      int&, CAmount&, bilingual_str&) override
    {
        return nullptr;
    }
    void commitTransaction(CTransactionRef, interfaces::WalletValueMap, interfaces::WalletOrderForm) override {}
    bool transactionCanBeAbandoned(const uint256&) override { return false; }
    bool abandonTransaction(const uint256&) override { return false; }
    bool transactionCanBeBumped(const uint256&) override { return false; }
    bool createBumpTransaction(const uint256&, const wallet::CCoinControl&, std::vector<bilingual_str>&, CAmount&,
                               CAmount&, CMutableTransaction&) override
    {
        return false;
    }
    bool signBumpTransaction(CMutableTransaction&) override { return false; }
    bool commitBumpTransaction(const uint256&, CMutableTransaction&&, std::vector<bilingual_str>&, uint256&) override
    {
        return false;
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
    TransactionError fillPSBT(int, bool, bool, size_t*, PartiallySignedTransaction&, bool&) override
    {
        return TransactionError::NONE;
    }
    interfaces::WalletBalances getBalances() override { return balances; }
    bool tryGetBalances(interfaces::WalletBalances& out, uint256& block_hash) override
    {
        if (lock_busy) return false;
        out = balances;
        block_hash = uint256::ONE;
        return true;
    }
    CAmount getBalance() override { return 0; }
    CAmount getAvailableBalance(const wallet::CCoinControl&) override { return 0; }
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
    interfaces::WalletCoinsList listCoins() override { return {}; }
    std::vector<interfaces::WalletTxOut> getCoins(const std::vector<COutPoint>& outputs) override
    {
        return std::vector<interfaces::WalletTxOut>(outputs.size());
    }
    CAmount getRequiredFee(unsigned int) override { return 0; }
    CAmount getMinimumFee(unsigned int, const wallet::CCoinControl&, int*, FeeReason*) override { return 0; }
    unsigned int getConfirmTarget() override { return 6; }
    bool hdEnabled() override { return false; }
    bool canGetAddresses() override { return false; }
    bool privateKeysDisabled() override { return keys_disabled; }
    bool hasExternalSigner() override { return false; }
    OutputType getDefaultAddressType() override { return OutputType::BECH32; }
    bool isPostQuantumActive() override { return true; }
    CAmount getDefaultMaxTxFee() override { return COIN / 10; }
    void remove() override {}
    bool isLegacy() override { return legacy; }

    std::unique_ptr<interfaces::Handler> handleUnload(UnloadFn) override { return Cleared(); }
    std::unique_ptr<interfaces::Handler> handleShowProgress(ShowProgressFn fn) override
    {
        on_show_progress = std::move(fn);
        return Cleared();
    }
    std::unique_ptr<interfaces::Handler> handleStatusChanged(StatusChangedFn) override { return Cleared(); }
    std::unique_ptr<interfaces::Handler> handleAddressBookChanged(AddressBookChangedFn) override { return Cleared(); }
    std::unique_ptr<interfaces::Handler> handleTransactionChanged(TransactionChangedFn fn) override
    {
        on_transaction_changed = std::move(fn);
        return Cleared();
    }
    std::unique_ptr<interfaces::Handler> handleWatchOnlyChanged(WatchOnlyChangedFn) override { return Cleared(); }
    std::unique_ptr<interfaces::Handler> handleCanGetAddressesChanged(CanGetAddressesChangedFn) override
    {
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
