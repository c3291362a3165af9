#ifndef ZELNO_INTERFACES_WALLET_H
#define ZELNO_INTERFACES_WALLET_H

#include <interfaces/chain.h>
#include <support/allocators/secure.h>
// The GUI's value records and operations.
#include <consensus/amount.h>
#include <outputtype.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/standard.h>
#include <util/error.h>
#include <util/fees.h>
#include <util/message.h>
#include <wallet/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class ArgsManager;
struct PartiallySignedTransaction;
struct bilingual_str;
namespace wallet {
class CCoinControl;
class CWallet;
} // namespace wallet

namespace interfaces {

class Handler;

// --- Wallet operations for the GUI: value records (wallet/interfaces/wallet.cpp) -----
// Plain copies built under the wallet lock; the caller keeps them after it.

/** One wallet transaction as the GUI shows it. */
struct WalletTx {
    CTransactionRef tx;
    std::vector<wallet::isminetype> input_ownership;
    std::vector<wallet::isminetype> output_ownership;
    std::vector<CTxDestination> output_destinations;
    std::vector<wallet::isminetype> output_destination_ownership;
    CAmount credit{0};
    CAmount debit{0};
    CAmount change{0};
    int64_t time{0};
    std::map<std::string, std::string> value_map;
    bool is_coinbase{false};
};

/** The confirmation state of one wallet transaction. */
struct WalletTxStatus {
    int block_height{0};
    int blocks_to_maturity{0};
    int depth_in_main_chain{0};
    unsigned int time_received{0};
    uint32_t lock_time{0};
    bool is_final{false};
    bool is_trusted{false};
    bool is_abandoned{false};
    /** Unconfirmed, out of the mempool, and another wallet transaction in the
     *  mempool spends one of its inputs. */
    bool is_replaced{false};
    bool is_coinbase{false};
    bool is_in_main_chain{false};
};

/** One output of a wallet transaction; the default is an unknown output. */
struct WalletTxOut {
    CTxOut txout;
    int64_t time{0};
    int depth_in_main_chain{-1};
    bool is_spent{false};
};

/** The wallet's balances; the watch-only ones stay 0 without watch-only scripts. */
struct WalletBalances {
    CAmount balance{0};
    CAmount unconfirmed_balance{0};
    CAmount immature_balance{0};
    bool have_watch_only{false};
    CAmount watch_only_balance{0};
    CAmount unconfirmed_watch_only_balance{0};
    CAmount immature_watch_only_balance{0};

    /** Whether an amount differs; have_watch_only is not compared. */
    bool balanceChanged(const WalletBalances& prev) const
    {
        return balance != prev.balance || unconfirmed_balance != prev.unconfirmed_balance ||
               immature_balance != prev.immature_balance || watch_only_balance != prev.watch_only_balance ||
               unconfirmed_watch_only_balance != prev.unconfirmed_watch_only_balance ||
               immature_watch_only_balance != prev.immature_watch_only_balance;
    }
};

/** One labelled address-book entry. */
struct WalletAddress {
    CTxDestination dest;
    wallet::isminetype is_mine;
    std::string label;
    std::string purpose;

    WalletAddress(CTxDestination dest, wallet::isminetype is_mine, std::string label, std::string purpose)
        : dest(std::move(dest)), is_mine(is_mine), label(std::move(label)), purpose(std::move(purpose))
    {
    }
};

using WalletValueMap = std::map<std::string, std::string>;
using WalletOrderForm = std::vector<std::pair<std::string, std::string>>;
/** The wallet's coins by destination. */
using WalletCoinsList = std::map<CTxDestination, std::vector<std::tuple<COutPoint, WalletTxOut>>>;

// --- End of the GUI's value records ---------------------------------------------------

/** One loaded wallet as the GUI and the node's clients see it. */
class Wallet
{
public:
    virtual ~Wallet() = default;

    // --- Wallet client: what the client's operations need of a wallet ---------------
    virtual std::string getWalletName() = 0;
    /** The wallet itself, for code inside the wallet layer. */
    virtual wallet::CWallet* wallet() = 0;
    // --- End of the wallet client's block --------------------------------------------

    // --- Wallet operations for the GUI (wallet/interfaces/wallet.cpp) -----------------
    // Thin adapters over the wallet; the two try* polls never wait for its lock.
    virtual bool encryptWallet(const SecureString& wallet_passphrase) = 0;
    virtual bool isCrypted() = 0;
    virtual bool lock() = 0;
    virtual bool unlock(const SecureString& wallet_passphrase) = 0;
    virtual bool isLocked() = 0;
    virtual bool changeWalletPassphrase(const SecureString& old_wallet_passphrase,
                                        const SecureString& new_wallet_passphrase) = 0;
    /** Stops a running rescan at its next check; takes no lock. */
    virtual void abortRescan() = 0;
    virtual bool backupWallet(const std::string& filename) = 0;
    /** False without the wallet's reason. */
    virtual bool getNewDestination(OutputType type, std::string label, CTxDestination& dest) = 0;
    virtual bool getPubKey(const CScript& script, const CKeyID& address, CPubKey& pub_key) = 0;
    virtual SigningResult signMessage(const std::string& message, const PKHash& pkhash, std::string& str_sig) = 0;
    virtual bool isSpendable(const CTxDestination& dest) = 0;
    virtual bool haveWatchOnly() = 0;
    virtual bool setAddressBook(const CTxDestination& dest, const std::string& name, const std::string& purpose) = 0;
    virtual bool delAddressBook(const CTxDestination& dest) = 0;
    /** False for an unknown or never labelled entry, the outputs then untouched;
     *  null outputs are skipped. */
    virtual bool getAddress(const CTxDestination& dest, std::string* name, wallet::isminetype* is_mine,
                            std::string* purpose) = 0;
    /** The labelled entries, in address-book order. */
    virtual std::vector<WalletAddress> getAddresses() = 0;
    virtual std::vector<std::string> getAddressReceiveRequests() = 0;
    virtual bool setAddressReceiveRequest(const CTxDestination& dest, const std::string& id,
                                          const std::string& value) = 0;
    virtual bool displayAddress(const CTxDestination& dest) = 0;
    virtual void lockCoin(const COutPoint& output) = 0;
    virtual void unlockCoin(const COutPoint& output) = 0;
    virtual bool isLockedCoin(const COutPoint& output) = 0;
    virtual void listLockedCoins(std::vector<COutPoint>& outputs) = 0;
    /** Null with fail_reason set on failure. */
    virtual CTransactionRef createTransaction(const std::vector<wallet::CRecipient>& recipients,
                                              const wallet::CCoinControl& coin_control, bool sign, int& change_pos,
                                              CAmount& fee, bilingual_str& fail_reason) = 0;
    virtual void commitTransaction(CTransactionRef tx, WalletValueMap value_map, WalletOrderForm order_form) = 0;
    /** commitTransaction, telling what became of the payment: only SENT sent it
     *  (NOT_STORED: the file refused it and nothing was handed to the node;
     *  REFUSED: the node refused it; REFUSED_KEPT: the node refused it, or its
     *  commit reported a failure, and its record stays in the file, unsent), the
     *  reason then in error. */
    virtual wallet::CommitResult commitAndBroadcast(CTransactionRef tx, WalletValueMap value_map,
                                                    WalletOrderForm order_form, std::string& error)
    {
        commitTransaction(std::move(tx), std::move(value_map), std::move(order_form));
        error.clear();
        return wallet::CommitResult::SENT;
    }
    virtual bool transactionCanBeAbandoned(const uint256& txid) = 0;
    /** True only when the transaction and its descendants are abandoned in the
     *  wallet file too; false, changing nothing, when it is not eligible or the
     *  file could not be written. */
    virtual bool abandonTransaction(const uint256& txid) = 0;
    virtual bool transactionCanBeBumped(const uint256& txid) = 0;
    virtual bool createBumpTransaction(const uint256& txid, const wallet::CCoinControl& coin_control,
                                       std::vector<bilingual_str>& errors, CAmount& old_fee, CAmount& new_fee,
                                       CMutableTransaction& mtx) = 0;
    virtual bool signBumpTransaction(CMutableTransaction& mtx) = 0;
    virtual bool commitBumpTransaction(const uint256& txid, CMutableTransaction&& mtx,
                                       std::vector<bilingual_str>& errors, uint256& bumped_txid) = 0;
    /** Shared, not copied; null for an unknown txid. */
    virtual CTransactionRef getTx(const uint256& txid) = 0;
    /** An empty record for an unknown txid. */
    virtual WalletTx getWalletTx(const uint256& txid) = 0;
    /** By txid. */
    virtual std::vector<WalletTx> getWalletTxs() = 0;
    /** False at once while another thread holds the wallet lock, and for an unknown
     *  txid; the outputs then untouched. */
    virtual bool tryGetTxStatus(const uint256& txid, WalletTxStatus& tx_status, int& num_blocks,
                                int64_t& block_time) = 0;
    /** An empty record, the outputs untouched, for an unknown txid. */
    virtual WalletTx getWalletTxDetails(const uint256& txid, WalletTxStatus& tx_status, WalletOrderForm& order_form,
                                        bool& in_mempool, int& num_blocks) = 0;
    virtual TransactionError fillPSBT(int sighash_type, bool sign, bool zlp32derivs, size_t* n_signed,
                                      PartiallySignedTransaction& psbtx, bool& complete) = 0;
    virtual WalletBalances getBalances() = 0;
    /** False at once while another thread holds the wallet lock, the outputs then
     *  untouched; otherwise the balances and the last block of one state. */
    virtual bool tryGetBalances(WalletBalances& balances, uint256& block_hash) = 0;
    virtual CAmount getBalance() = 0;
    virtual CAmount getAvailableBalance(const wallet::CCoinControl& coin_control) = 0;
    virtual wallet::isminetype txinIsMine(const CTxIn& txin) = 0;
    virtual wallet::isminetype txoutIsMine(const CTxOut& txout) = 0;
    /** Whether the output is the wallet's change: its own, and not to one of its
     *  receiving addresses (a payment to such an address is no change). */
    virtual bool txoutIsChange(const CTxOut& txout) = 0;
    virtual CAmount getDebit(const CTxIn& txin, unsigned int filter) = 0;
    virtual CAmount getCredit(const CTxOut& txout, unsigned int filter) = 0;
    virtual WalletCoinsList listCoins() = 0;
    /** One record per outpoint, in order; the default one for an unknown or
     *  conflicted transaction. */
    virtual std::vector<WalletTxOut> getCoins(const std::vector<COutPoint>& outputs) = 0;
    virtual CAmount getRequiredFee(unsigned int tx_bytes) = 0;
    /** Null outputs are skipped. */
    virtual CAmount getMinimumFee(unsigned int tx_bytes, const wallet::CCoinControl& coin_control,
                                  int* returned_target, FeeReason* reason) = 0;
    virtual unsigned int getConfirmTarget() = 0;
    virtual bool hdEnabled() = 0;
    virtual bool canGetAddresses() = 0;
    virtual bool privateKeysDisabled() = 0;
    virtual bool hasExternalSigner() = 0;
    virtual OutputType getDefaultAddressType() = 0;
    /** The type of the change output of a payment to recipients under
     *  coin_control when that names no change destination: the coin control's
     *  type, else the wallet's change type, else one fitting the recipients. */
    virtual OutputType getChangeType(const std::vector<wallet::CRecipient>& recipients,
                                     const wallet::CCoinControl& coin_control) = 0;
    /** Whether the chain enforces the post-quantum deployment at its tip. */
    virtual bool isPostQuantumActive() = 0;
    virtual CAmount getDefaultMaxTxFee() = 0;
    /** The wallet leaves the loaded list and the start-up setting; this object
     *  still answers on it. */
    virtual void remove() = 0;
    virtual bool isLegacy() = 0;

    using UnloadFn = std::function<void()>;
    virtual std::unique_ptr<Handler> handleUnload(UnloadFn fn) = 0;
    using ShowProgressFn = std::function<void(const std::string& title, int progress)>;
    virtual std::unique_ptr<Handler> handleShowProgress(ShowProgressFn fn) = 0;
    using StatusChangedFn = std::function<void()>;
    virtual std::unique_ptr<Handler> handleStatusChanged(StatusChangedFn fn) = 0;
    using AddressBookChangedFn = std::function<void(const CTxDestination& address, const std::string& label,
                                                    bool is_mine, const std::string& purpose, wallet::ChangeType status)>;
    virtual std::unique_ptr<Handler> handleAddressBookChanged(AddressBookChangedFn fn) = 0;
    using TransactionChangedFn = std::function<void(const uint256& txid, wallet::ChangeType status)>;
    virtual std::unique_ptr<Handler> handleTransactionChanged(TransactionChangedFn fn) = 0;
    using WatchOnlyChangedFn = std::function<void(bool have_watch_only)>;
    virtual std::unique_ptr<Handler> handleWatchOnlyChanged(WatchOnlyChangedFn fn) = 0;
    using CanGetAddressesChangedFn = std::function<void()>;
    virtual std::unique_ptr<Handler> handleCanGetAddressesChanged(CanGetAddressesChangedFn fn) = 0;
    // --- End of the GUI's wallet operations ----------------------------------------------
};

/** The wallet client: the chain client that also lets the GUI create and load
 *  wallets. Its wallet operations come with the wallet. */
class WalletClient : public ChainClient
{
public:
    // --- Wallet client operations ------------------------------------------------------
    /** A new descriptor wallet under name (a path inside the wallet directory), loaded
     *  and added to the start-up list; null with error (and warnings) set on failure.
     *  The passphrase is only kept in locked memory and never logged. */
    virtual std::unique_ptr<Wallet> createWallet(const std::string& name, const SecureString& passphrase,
                                                 uint64_t wallet_creation_flags, bilingual_str& error,
                                                 std::vector<bilingual_str>& warnings) = 0;
    /** Loads an existing wallet and adds it to the start-up list; null on failure. */
    virtual std::unique_ptr<Wallet> loadWallet(const std::string& name, bilingual_str& error,
                                               std::vector<bilingual_str>& warnings) = 0;
    virtual std::string getWalletDir() = 0;
    /** The wallets found in the wallet directory, relative to it, loaded or not. */
    virtual std::vector<std::string> listWalletDir() = 0;
    /** The loaded wallets, in the order they were loaded. */
    virtual std::vector<std::unique_ptr<Wallet>> getWallets() = 0;
    using LoadWalletFn = std::function<void(std::unique_ptr<Wallet> wallet)>;
    /** fn hears of every wallet loaded afterwards, by any path, on the loading thread. */
    virtual std::unique_ptr<Handler> handleLoadWallet(LoadWalletFn fn) = 0;
    // --- End of wallet client operations -------------------------------------------------
};

// --- Wallet client factories (wallet/interfaces.cpp) -------------------------------------
/** The interface object of wallet, holding a share of it; null for an empty reference. */
std::unique_ptr<Wallet> MakeWallet(const std::shared_ptr<wallet::CWallet>& wallet);
/** The wallet client over chain and args, which must outlive it. */
std::unique_ptr<WalletClient> MakeWalletClient(Chain& chain, ArgsManager& args);
// --- End of wallet client factories ------------------------------------------------------

} // namespace interfaces

#endif // ZELNO_INTERFACES_WALLET_H
