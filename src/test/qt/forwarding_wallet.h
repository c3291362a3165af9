/*
 * Decorates a wallet interface: calls, arguments and results pass unchanged between the caller and
 * an inner wallet that the wrapper owns. The wrapper adds no state, locking or caching, so the
 * timing and thread rules of the inner wallet apply as they are. A subclass overrides single
 * methods and can finish with the same call on m_inner, for instance after counting it. The inner
 * wallet knows nothing of the wrapper: what it calls internally, and what is done through pointers
 * it gave out, passes the overrides by.
 */
#ifndef ZELNO_TEST_QT_FORWARDING_WALLET_H
#define ZELNO_TEST_QT_FORWARDING_WALLET_H

// A wallet interface that hands every call to another one; a test overrides the
// few calls it wants to count, delay or answer itself.

#include <interfaces/handler.h>
#include <interfaces/wallet.h>
#include <psbt.h>
#include <util/translation.h>
#include <wallet/coincontrol.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qt_tests
{

// The unique_ptr member rules out copying, so there is one wrapper for each inner wallet it takes
// over.
class ForwardingWallet : public interfaces::Wallet
{
public:
    // The inner wallet must not be null, because it is dereferenced at once. Members are
    // initialised in the order of their declaration, so m_owned has to stay declared before
    // m_inner; the other way round, m_inner would be bound through a pointer not yet set.
    explicit ForwardingWallet(std::unique_ptr<interfaces::Wallet> inner) : m_owned(std::move(inner)), m_inner(*m_owned)
    {
    }

    std::string getWalletName() override { return m_inner.getWalletName(); }
    // Gives out the inner wallet's own pointer. Work done on that CWallet directly is neither
    // counted nor delayed by an override in a subclass.
    wallet::CWallet* wallet() override { return m_inner.wallet(); }
    bool encryptWallet(const SecureString& wallet_passphrase) override
    {
        return m_inner.encryptWallet(wallet_passphrase);
    }
    bool isCrypted() override { return m_inner.isCrypted(); }
    bool lock() override { return m_inner.lock(); }
    // The passphrase goes on by reference, so the wrapper makes no further copy of the secret.
    bool unlock(const SecureString& wallet_passphrase) override { return m_inner.unlock(wallet_passphrase); }
    bool isLocked() override { return m_inner.isLocked(); }
    bool changeWalletPassphrase(const SecureString& old_wallet_passphrase,
                                const SecureString& new_wallet_passphrase) override
    {
        return m_inner.changeWalletPassphrase(old_wallet_passphrase, new_wallet_passphrase);
    }
    void abortRescan() override { m_inner.abortRescan(); }
    bool backupWallet(const std::string& filename) override { return m_inner.backupWallet(filename); }
    bool getNewDestination(OutputType type, std::string label, CTxDestination& dest) override
    {
        // The label is passed as a copy, so an override that calls this method and uses its own
        // label afterwards still has it.
        return m_inner.getNewDestination(type, label, dest);
    }
    bool getPubKey(const CScript& script, const CKeyID& address, CPubKey& pub_key) override
    {
        return m_inner.getPubKey(script, address, pub_key);
    }
    SigningResult signMessage(const std::string& message, const PKHash& pkhash, std::string& str_sig) override
    {
        return m_inner.signMessage(message, pkhash, str_sig);
    }
    bool isSpendable(const CTxDestination& dest) override { return m_inner.isSpendable(dest); }
    bool haveWatchOnly() override { return m_inner.haveWatchOnly(); }
    bool setAddressBook(const CTxDestination& dest, const std::string& name, const std::string& purpose) override
    {
        return m_inner.setAddressBook(dest, name, purpose);
    }
    bool delAddressBook(const CTxDestination& dest) override { return m_inner.delAddressBook(dest); }
    // The pointers are passed on without a look at them, so whether one may be null is decided by
    // the inner wallet.
    bool getAddress(const CTxDestination& dest, std::string* name, wallet::isminetype* is_mine,
                    std::string* purpose) override
    {
        return m_inner.getAddress(dest, name, is_mine, purpose);
    }
    std::vector<interfaces::WalletAddress> getAddresses() override { return m_inner.getAddresses(); }
    std::vector<std::string> getAddressReceiveRequests() override { return m_inner.getAddressReceiveRequests(); }
    bool setAddressReceiveRequest(const CTxDestination& dest, const std::string& id, const std::string& value) override
    {
        return m_inner.setAddressReceiveRequest(dest, id, value);
    }
    bool displayAddress(const CTxDestination& dest) override { return m_inner.displayAddress(dest); }
    void lockCoin(const COutPoint& output) override { m_inner.lockCoin(output); }
    void unlockCoin(const COutPoint& output) override { m_inner.unlockCoin(output); }
    bool isLockedCoin(const COutPoint& output) override { return m_inner.isLockedCoin(output); }
    // Passes the caller's vector itself; whether entries already in it survive is up to the inner
    // wallet.
    void listLockedCoins(std::vector<COutPoint>& outputs) override { m_inner.listLockedCoins(outputs); }
    CTransactionRef createTransaction(const std::vector<wallet::CRecipient>& recipients,
                                      const wallet::CCoinControl& coin_control, bool sign, int& change_pos,
                                      CAmount& fee, bilingual_str& fail_reason) override
    {
        // The outputs are references to the caller's variables, so the change position, fee and
        // failure text are those the inner wallet set. An override that answers itself has to set
        // them too.
        return m_inner.createTransaction(recipients, coin_control, sign, change_pos, fee, fail_reason);
    }
    void commitTransaction(CTransactionRef tx, interfaces::WalletValueMap value_map,
                           interfaces::WalletOrderForm order_form) override
    {
        // The three by-value arguments are copied once more here; for the transaction this copies
        // the reference and not the transaction.
        m_inner.commitTransaction(tx, value_map, order_form);
    }
    bool transactionCanBeAbandoned(const uint256& txid) override { return m_inner.transactionCanBeAbandoned(txid); }
    bool abandonTransaction(const uint256& txid) override { return m_inner.abandonTransaction(txid); }
    bool transactionCanBeBumped(const uint256& txid) override { return m_inner.transactionCanBeBumped(txid); }
    // Creating, signing and committing a replacement are three separate calls that share the
    // caller's mtx. An override of one of them must leave mtx in a state that the next one can
    // take.
    bool createBumpTransaction(const uint256& txid, const wallet::CCoinControl& coin_control,
                               std::vector<bilingual_str>& errors, CAmount& old_fee, CAmount& new_fee,
                               CMutableTransaction& mtx) override
    {
        return m_inner.createBumpTransaction(txid, coin_control, errors, old_fee, new_fee, mtx);
    }
    bool signBumpTransaction(CMutableTransaction& mtx) override { return m_inner.signBumpTransaction(mtx); }
    bool commitBumpTransaction(const uint256& txid, CMutableTransaction&& mtx, std::vector<bilingual_str>& errors,
                               uint256& bumped_txid) override
    {
        // A named rvalue reference is an lvalue, so without std::move the call would not compile.
        // After it, mtx must be taken as moved from, even if the commit fails.
        return m_inner.commitBumpTransaction(txid, std::move(mtx), errors, bumped_txid);
    }
    CTransactionRef getTx(const uint256& txid) override { return m_inner.getTx(txid); }
    interfaces::WalletTx getWalletTx(const uint256& txid) override { return m_inner.getWalletTx(txid); }
    // Overriding this alone does not change the single lookups, getWalletTx() and
    // getWalletTxDetails(), which still answer from the inner wallet.
    std::vector<interfaces::WalletTx> getWalletTxs() override { return m_inner.getWalletTxs(); }
    bool tryGetTxStatus(const uint256& txid, interfaces::WalletTxStatus& tx_status, int& num_blocks,
                        int64_t& block_time) override
    {
        // The return value and the three outputs belong together: an override that returns true
        // without calling the inner wallet has to fill the outputs itself.
        return m_inner.tryGetTxStatus(txid, tx_status, num_blocks, block_time);
    }
    interfaces::WalletTx getWalletTxDetails(const uint256& txid, interfaces::WalletTxStatus& tx_status,
                                            interfaces::WalletOrderForm& order_form, bool& in_mempool,
                                            int& num_blocks) override
    {
        return m_inner.getWalletTxDetails(txid, tx_status, order_form, in_mempool, num_blocks);
    }
    TransactionError fillPSBT(int sighash_type, bool sign, bool zlp32derivs, size_t* n_signed,
                              PartiallySignedTransaction& psbtx, bool& complete) override
    {
        // Both the error code and the complete flag come from the inner wallet, and the PSBT is
        // changed in place in the caller's object.
        return m_inner.fillPSBT(sighash_type, sign, zlp32derivs, n_signed, psbtx, complete);
    }
    interfaces::WalletBalances getBalances() override { return m_inner.getBalances(); }
    bool tryGetBalances(interfaces::WalletBalances& balances, uint256& block_hash) override
    {
        // A call apart from getBalances(): a test that counts or delays balance queries has to
        // override both to catch both.
        return m_inner.tryGetBalances(balances, block_hash);
    }
    CAmount getBalance() override { return m_inner.getBalance(); }
    CAmount getAvailableBalance(const wallet::CCoinControl& coin_control) override
    {
        return m_inner.getAvailableBalance(coin_control);
    }
    wallet::isminetype txinIsMine(const CTxIn& txin) override { return m_inner.txinIsMine(txin); }
    wallet::isminetype txoutIsMine(const CTxOut& txout) override { return m_inner.txoutIsMine(txout); }
    bool txoutIsChange(const CTxOut& txout) override { return m_inner.txoutIsChange(txout); }
    CAmount getDebit(const CTxIn& txin, unsigned int filter) override { return m_inner.getDebit(txin, filter); }
    CAmount getCredit(const CTxOut& txout, unsigned int filter) override { return m_inner.getCredit(txout, filter); }
    // Returned by value, so the caller's list is its own and an override can change the entries
    // without touching the inner wallet.
    interfaces::WalletCoinsList listCoins() override { return m_inner.listCoins(); }
    std::vector<interfaces::WalletTxOut> getCoins(const std::vector<COutPoint>& outputs) override
    {
        return m_inner.getCoins(outputs);
    }
    CAmount getRequiredFee(unsigned int tx_bytes) override { return m_inner.getRequiredFee(tx_bytes); }
    CAmount getMinimumFee(unsigned int tx_bytes, const wallet::CCoinControl& coin_control, int* returned_target,
                          FeeReason* reason) override
    {
        // The target and reason are reported through pointers that go on unchanged, null included.
        return m_inner.getMinimumFee(tx_bytes, coin_control, returned_target, reason);
    }
    unsigned int getConfirmTarget() override { return m_inner.getConfirmTarget(); }
    bool hdEnabled() override { return m_inner.hdEnabled(); }
    bool canGetAddresses() override { return m_inner.canGetAddresses(); }
    bool privateKeysDisabled() override { return m_inner.privateKeysDisabled(); }
    bool hasExternalSigner() override { return m_inner.hasExternalSigner(); }
    OutputType getDefaultAddressType() override { return m_inner.getDefaultAddressType(); }
    OutputType getChangeType(const std::vector<wallet::CRecipient>& recipients,
                             const wallet::CCoinControl& coin_control) override
    {
        return m_inner.getChangeType(recipients, coin_control);
    }
    bool isPostQuantumActive() override { return m_inner.isPostQuantumActive(); }
    CAmount getDefaultMaxTxFee() override { return m_inner.getDefaultMaxTxFee(); }
    // Acts on the inner wallet but does not release m_owned: the inner interface object lives
    // until this wrapper is destroyed.
    void remove() override { m_inner.remove(); }
    bool isLegacy() override { return m_inner.isLegacy(); }
    std::unique_ptr<interfaces::Handler> handleUnload(UnloadFn fn) override
    {
        // Registers the callback with the inner wallet and returns that wallet's handler, so
        // events reach the caller without passing the wrapper. The callback is moved because this
        // is its last use. The handle methods below follow the same pattern.
        return m_inner.handleUnload(std::move(fn));
    }
    std::unique_ptr<interfaces::Handler> handleShowProgress(ShowProgressFn fn) override
    {
        return m_inner.handleShowProgress(std::move(fn));
    }
    std::unique_ptr<interfaces::Handler> handleStatusChanged(StatusChangedFn fn) override
    {
        return m_inner.handleStatusChanged(std::move(fn));
    }
    std::unique_ptr<interfaces::Handler> handleAddressBookChanged(AddressBookChangedFn fn) override
    {
        return m_inner.handleAddressBookChanged(std::move(fn));
    }
    std::unique_ptr<interfaces::Handler> handleTransactionChanged(TransactionChangedFn fn) override
    {
        // A test that wants to fire this event itself can override the method and keep the
        // callback, as the wrapper stores none.
        return m_inner.handleTransactionChanged(std::move(fn));
    }
    std::unique_ptr<interfaces::Handler> handleWatchOnlyChanged(WatchOnlyChangedFn fn) override
    {
        return m_inner.handleWatchOnlyChanged(std::move(fn));
    }
    std::unique_ptr<interfaces::Handler> handleCanGetAddressesChanged(CanGetAddressesChangedFn fn) override
    {
        return m_inner.handleCanGetAddressesChanged(std::move(fn));
    }

private:
    // Private, so a subclass can use the inner wallet through m_inner but cannot reset or replace
    // it, which would leave that reference dangling.
    std::unique_ptr<interfaces::Wallet> m_owned;

protected:
    // Refers to the object held by m_owned and is valid as long as this wrapper. Members of a
    // subclass are destroyed before the inner wallet is.
    interfaces::Wallet& m_inner;
};

} // namespace qt_tests

#endif // ZELNO_TEST_QT_FORWARDING_WALLET_H
