/*
 * Implements the wallet interface with fixed answers, so that a model can be built and queried
 * without keys or a chain. Apart from the name given at construction it keeps no state: a request
 * for a change is dropped, and later queries answer as before. Output parameters are left as the
 * caller set them, whatever the return value. The answers do not depend on each other, so a test
 * that overrides one call has to override the related ones too if the model under test compares
 * them.
 */
#ifndef ZELNO_TEST_QT_FAKE_WALLET_H
#define ZELNO_TEST_QT_FAKE_WALLET_H

// A wallet interface without a wallet: a name and neutral answers (nothing
// held, nothing done, every subscription a no-op). Tests override what they
// feed a model with, e.g. a synthetic history.

#include <interfaces/handler.h>
#include <interfaces/wallet.h>
#include <util/translation.h>
#include <wallet/coincontrol.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qt_tests {

// The class can be used as it is or as a base. No method here calls another, so an override
// changes the answer of that one call and nothing else.
class FakeWallet : public interfaces::Wallet
{
public:
    explicit FakeWallet(std::string name = "") : m_name(std::move(name)) {}

    std::string getWalletName() override { return m_name; }
    // No CWallet stands behind the interface, so code that asks for the concrete wallet gets null
    // and must check before use.
    wallet::CWallet* wallet() override { return nullptr; }
    bool encryptWallet(const SecureString&) override { return false; }
    bool isCrypted() override { return false; }
    bool lock() override { return false; }
    // Fails even though isLocked() is false as well, because no passphrase is ever accepted. Code
    // that asks isLocked() first has no need to come here.
    bool unlock(const SecureString&) override { return false; }
    bool isLocked() override { return false; }
    bool changeWalletPassphrase(const SecureString&, const SecureString&) override { return false; }
    void abortRescan() override {}
    bool backupWallet(const std::string&) override { return false; }
    bool getNewDestination(OutputType, std::string, CTxDestination&) override { return false; }
    bool getPubKey(const CScript&, const CKeyID&, CPubKey&) override { return false; }
    // Reports a failure explicitly, so that the untouched signature string is not taken for a
    // result.
    SigningResult signMessage(const std::string&, const PKHash&, std::string&) override { return SigningResult::SIGN_FAILED; }
    bool isSpendable(const CTxDestination&) override { return false; }
    bool haveWatchOnly() override { return false; }
    bool setAddressBook(const CTxDestination&, const std::string&, const std::string&) override { return false; }
    bool delAddressBook(const CTxDestination&) override { return false; }
    // The pointers are neither read nor written, so null is accepted for each of them.
    bool getAddress(const CTxDestination&, std::string*, wallet::isminetype*, std::string*) override { return false; }
    std::vector<interfaces::WalletAddress> getAddresses() override { return {}; }
    std::vector<std::string> getAddressReceiveRequests() override { return {}; }
    bool setAddressReceiveRequest(const CTxDestination&, const std::string&, const std::string&) override { return false; }
    bool displayAddress(const CTxDestination&) override { return false; }
    void lockCoin(const COutPoint&) override {}
    void unlockCoin(const COutPoint&) override {}
    bool isLockedCoin(const COutPoint&) override { return false; }
    // Does not clear the vector: entries the caller already had in it remain.
    void listLockedCoins(std::vector<COutPoint>&) override {}
    // The empty reference means that no transaction was made. Change position, fee and error text
    // keep the caller's values, so no reason for the failure is given.
    CTransactionRef createTransaction(const std::vector<wallet::CRecipient>&, const wallet::CCoinControl&, bool, int&, CAmount&, bilingual_str&) override { return {}; }
    void commitTransaction(CTransactionRef, interfaces::WalletValueMap, interfaces::WalletOrderForm) override {}
    bool transactionCanBeAbandoned(const uint256&) override { return false; }
    bool abandonTransaction(const uint256&) override { return false; }
    bool transactionCanBeBumped(const uint256&) override { return false; }
    bool createBumpTransaction(const uint256&, const wallet::CCoinControl&, std::vector<bilingual_str>&, CAmount&, CAmount&, CMutableTransaction&) override { return false; }
    bool signBumpTransaction(CMutableTransaction&) override { return false; }
    bool commitBumpTransaction(const uint256&, CMutableTransaction&&, std::vector<bilingual_str>&, uint256&) override { return false; }
    CTransactionRef getTx(const uint256&) override { return {}; }
    interfaces::WalletTx getWalletTx(const uint256&) override { return {}; }
    // A synthetic history can be fed in here. getWalletTx(), tryGetTxStatus() and
    // getWalletTxDetails() do not follow such an override and keep their neutral answers until
    // they are overridden too.
    std::vector<interfaces::WalletTx> getWalletTxs() override { return {}; }
    bool tryGetTxStatus(const uint256&, interfaces::WalletTxStatus&, int&, int64_t&) override { return false; }
    interfaces::WalletTx getWalletTxDetails(const uint256&, interfaces::WalletTxStatus&, interfaces::WalletOrderForm&, bool&, int&) override { return {}; }
    // Returns no error but signs nothing. The last argument keeps the caller's value, so it has to
    // be initialised before the call.
    TransactionError fillPSBT(int, bool, bool, size_t*, PartiallySignedTransaction&, bool&) override { return TransactionError::NONE; }
    interfaces::WalletBalances getBalances() override { return {}; }
    // Unlike getBalances(), which returns default balances, this one reports that it has none to
    // give, so neither the balances nor the block hash may be used afterwards.
    bool tryGetBalances(interfaces::WalletBalances&, uint256&) override { return false; }
    CAmount getBalance() override { return 0; }
    CAmount getAvailableBalance(const wallet::CCoinControl&) override { return 0; }
    // Inputs, and outputs below, count as foreign, in keeping with the zero debit and credit.
    wallet::isminetype txinIsMine(const CTxIn&) override { return wallet::ISMINE_NO; }
    wallet::isminetype txoutIsMine(const CTxOut&) override { return wallet::ISMINE_NO; }
    bool txoutIsChange(const CTxOut&) override { return false; }
    CAmount getDebit(const CTxIn&, unsigned int) override { return 0; }
    CAmount getCredit(const CTxOut&, unsigned int) override { return 0; }
    interfaces::WalletCoinsList listCoins() override { return {}; }
    std::vector<interfaces::WalletTxOut> getCoins(const std::vector<COutPoint>&) override { return {}; }
    CAmount getRequiredFee(unsigned int) override { return 0; }
    CAmount getMinimumFee(unsigned int, const wallet::CCoinControl&, int*, FeeReason*) override { return 0; }
    unsigned int getConfirmTarget() override { return 0; }
    bool hdEnabled() override { return false; }
    bool canGetAddresses() override { return false; }
    bool privateKeysDisabled() override { return false; }
    bool hasExternalSigner() override { return false; }
    // An output type has no neutral value, so a fixed one is returned; getChangeType() names the
    // same one to keep the two in agreement.
    OutputType getDefaultAddressType() override { return OutputType::BECH32; }
    OutputType getChangeType(const std::vector<wallet::CRecipient>&, const wallet::CCoinControl&) override
    {
        return OutputType::BECH32;
    }
    bool isPostQuantumActive() override { return false; }
    CAmount getDefaultMaxTxFee() override { return 0; }
    void remove() override {}
    bool isLegacy() override { return false; }
    // The callback is dropped and will never run. As there is no subscription to undo, the handler
    // is built from an empty function; the other handle methods below do the same.
    std::unique_ptr<interfaces::Handler> handleUnload(UnloadFn) override { return interfaces::MakeHandler(std::function<void()>{}); }
    std::unique_ptr<interfaces::Handler> handleShowProgress(ShowProgressFn) override { return interfaces::MakeHandler(std::function<void()>{}); }
    std::unique_ptr<interfaces::Handler> handleStatusChanged(StatusChangedFn) override { return interfaces::MakeHandler(std::function<void()>{}); }
    std::unique_ptr<interfaces::Handler> handleAddressBookChanged(AddressBookChangedFn) override { return interfaces::MakeHandler(std::function<void()>{}); }
    std::unique_ptr<interfaces::Handler> handleTransactionChanged(TransactionChangedFn) override { return interfaces::MakeHandler(std::function<void()>{}); }
    std::unique_ptr<interfaces::Handler> handleWatchOnlyChanged(WatchOnlyChangedFn) override { return interfaces::MakeHandler(std::function<void()>{}); }
    std::unique_ptr<interfaces::Handler> handleCanGetAddressesChanged(CanGetAddressesChangedFn) override { return interfaces::MakeHandler(std::function<void()>{}); }

private:
    std::string m_name;
};

} // namespace qt_tests

#endif // ZELNO_TEST_QT_FAKE_WALLET_H
