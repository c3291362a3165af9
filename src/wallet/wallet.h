#ifndef ZELNO_WALLET_WALLET_H
#define ZELNO_WALLET_WALLET_H

// The wallet object: one per loaded wallet. It owns the wallet's database, its
// key managers and its transactions, and is the WalletStorage its key managers
// reach it through. Its fields are grouped by what guards them: constant once
// made, atomics, locks of their own, the wallet lock (m_wallet_lock), the
// options set as it is made, and the tests' hooks.
//
// wallet.cpp: identity, flags, versions, flush, close and backup.
// wallet/spkm_wiring.cpp: the key-manager maps, set-up, activation and lookups.
// wallet/keypool.cpp: the wallet-wide key-pool queries.
// wallet/conflicts.cpp: the conflict set of a wallet transaction.

#include <consensus/amount.h>
#include <interfaces/chain.h>
#include <interfaces/handler.h>
#include <util/translation.h>
#include <logging.h>
#include <outputtype.h>
#include <policy/feerate.h>
#include <primitives/transaction.h>
#include <script/standard.h>
#include <support/allocators/secure.h>
#include <sync.h>
#include <uint256.h>
#include <fs.h>
#include <wallet/crypter.h>
#include <wallet/db.h>
#include <wallet/scriptpubkeyman.h>
#include <wallet/transaction.h>
#include <wallet/types.h>
#include <wallet/walletdb.h>
#include <wallet/walletutil.h>
#include <wallet/wallet/held_spends.h>
#include <wallet/wallet/kept_view.h>
#include <wallet/wallet/own_submissions.h>
#include <wallet/wallet/kept_trust.h>
#include <wallet/wallet/script_facts.h>
#include <wallet/wallet/unspent_index.h>
#include <wallet/wallet/waiting_index.h>
#include <wallet/wallet/wallet_lock.h>

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

// The wallet's interface object, named here only by pointer.
namespace interfaces {
class Wallet;
} // namespace interfaces

namespace wallet {

class DescriptorScriptPubKeyMan;
class DescriptorPQScriptPubKeyMan;
class LegacyScriptPubKeyMan;
struct ListingSnapshot;
struct WalletBalances;
class CCoinControl;
class COutput;
class WalletTxn;
// Following the chain (wallet/rescan.cpp, wallet/notify_queue.h).
class WalletRescanReserver;
class NotifyCommandQueue;
class NoticeGate;
/** Allowance for block times that run ahead of key creation times, seconds. */
static constexpr int64_t TIMESTAMP_WINDOW = 2 * 60 * 60;
/** Why a payment the wallet could not record is not made (nor broadcast). */
static constexpr const char* TX_NOT_STORED_ERROR = "The transaction could not be stored in the wallet file";
/** Why a payment whose new change address the wallet could not record is not made. */
static constexpr const char* ADDRESS_NOT_STORED_ERROR = "Error: The new address could not be stored in the wallet file";
/** A failed encryption whose commit left the file plain: the wallet object takes
 *  no more writes, the node goes on. */
static constexpr const char* ENCRYPTION_LEFT_PLAIN_ERROR =
    "Wallet encryption failed. The wallet file was left unencrypted; unload and load the wallet again "
    "(unloadwallet, then loadwallet) to use it.";
/** Why a call that needs the keys refuses a locked wallet, also a payment whose
 *  wallet was locked while it let the wallet lock go. */
static constexpr const char* WALLET_LOCKED_ERROR = "Error: Please enter the wallet passphrase with walletpassphrase first.";

/** Default of -txconfirmtarget, in blocks. */
static constexpr unsigned int DEFAULT_TX_CONFIRM_TARGET = 6;
/** Default of -spendzeroconfchange. */
static constexpr bool DEFAULT_SPEND_ZEROCONF_CHANGE = true;
/** Default of -walletrbf. */
static constexpr bool DEFAULT_WALLET_RBF = false;
/** Defaults of -mintxfee and -fallbackfee, zelnits per 1,000 vbytes. */
static constexpr CAmount DEFAULT_TRANSACTION_MINFEE = 100000;
static constexpr CAmount DEFAULT_FALLBACK_FEE = 100000;
/** Default of -discardfee, zelnits per 1,000 vbytes. */
static constexpr CAmount DEFAULT_DISCARD_FEE = 10000;
/** Default of -maxapsfee. */
static constexpr CAmount DEFAULT_MAX_AVOIDPARTIALSPEND_FEE = 0;
/** Default of -addresstype. */
static constexpr OutputType DEFAULT_ADDRESS_TYPE = OutputType::BECH32;
/** Default of -maxtxfee: 100 ZLN. */
static constexpr CAmount DEFAULT_TRANSACTION_MAXFEE = 100 * COIN;

/** Every flag this software knows. */
static constexpr uint64_t KNOWN_WALLET_FLAGS = WALLET_FLAG_AVOID_REUSE | WALLET_FLAG_KEY_ORIGIN_METADATA |
                                               WALLET_FLAG_LAST_HARDENED_XPUB_CACHED |
                                               WALLET_FLAG_DISABLE_PRIVATE_KEYS | WALLET_FLAG_BLANK_WALLET |
                                               WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_EXTERNAL_SIGNER;
/** The flags that may change after creation. */
static constexpr uint64_t MUTABLE_WALLET_FLAGS = WALLET_FLAG_AVOID_REUSE;

/** Flag names as the wallet commands show and take them. */
extern const std::map<std::string, WalletFlags> WALLET_FLAG_MAP;
/** A warning shown when a flag is set. */
extern const std::map<uint64_t, std::string> WALLET_FLAG_CAVEATS;

/** One address-book entry. */
struct CAddressBookData {
    bool is_change{true}; //!< never labelled
    std::string label;
    std::string purpose{"unknown"};
    std::map<std::string, std::string> destdata;

    void SetLabel(const std::string& new_label)
    {
        is_change = false;
        label = new_label;
    }
};

// --- Balances and reservations (wallet/destinations.cpp, receive.cpp); recipients: wallet/types.h ---

/** The wallet's balance breakdown, own and watch-only coins apart. */
struct BalanceSummary {
    CAmount m_mine_trusted{0};
    CAmount m_mine_untrusted_pending{0};
    CAmount m_mine_immature{0};
    CAmount m_watchonly_trusted{0};
    CAmount m_watchonly_untrusted_pending{0};
    CAmount m_watchonly_immature{0};
};

// --- End of balances ---------------------------------------------------

class CWallet final : public WalletStorage, public interfaces::Chain::Notifications
{
public:
    /** chain may be null (a wallet without a node); database must not be. */
    CWallet(interfaces::Chain* chain, const std::string& name, std::unique_ptr<WalletDatabase> database);
    /** Requires that nobody listens to NotifyUnload any more. */
    ~CWallet() override;
    CWallet(const CWallet&) = delete;
    CWallet& operator=(const CWallet&) = delete;

    // --- Fields, grouped by what guards them ------------------------------------

    // Set when the wallet is made, constant after.
    interfaces::Chain* m_chain;
    std::string m_name;
    const std::unique_ptr<WalletDatabase> m_database;

    // Read by any thread without a lock.
    /** Changed only under the wallet lock. */
    std::atomic<uint64_t> m_wallet_flags{0};
    /** Set by Close: at shutdown the database closes while the wallet is still listed. */
    std::atomic<bool> m_database_closed{false};
    std::atomic<bool> m_abort_rescan{false};
    std::atomic<bool> m_scanning{false};
    std::atomic<int64_t> m_scan_start_time{0};     //!< milliseconds
    std::atomic<double> m_scan_progress{0};
    std::atomic<int64_t> m_best_block_time{0};     //!< seconds

    // Guarded by locks of their own.
    /** The payments handed to the node whose mempool notice has not come back. */
    mutable OwnSubmissions m_own_submissions;
    /** m_last_block_processed, set with it, for readers without the wallet lock. */
    uint256 m_last_block_seen;                    //!< m_last_block_seen_mutex
    mutable Mutex m_last_block_seen_mutex;
    /** Views kept for readers without the wallet lock (wallet/wallet/kept_view.h):
     *  getbalances' figures and the last history listing a reader asked for. */
    mutable KeptView<WalletBalances> m_kept_balances;
    mutable KeptView<ListingSnapshot> m_kept_listing;
    /** The coins payments in flight hold, and the change they bring
     *  (wallet/wallet/held_spends.h). */
    mutable HeldCoins m_held_coins;
    /** Signers working with the wallet lock let go (KeyUseHold, WaitForKeyUsers). */
    mutable std::mutex m_key_use_mutex;
    mutable std::condition_variable m_key_use_ended;
    mutable int m_key_users{0}; //!< m_key_use_mutex
    /** Taken before m_wallet_lock. */
    Mutex m_passphrase_lock;

    // The wallet lock (wallet/wallet/wallet_lock.h) and what it guards.
    mutable WalletLock m_wallet_lock;
    /** Changed only by the wiring operations, whose callers hold the lock. */
    std::map<OutputType, ScriptPubKeyMan*> m_external_spk_managers;
    std::map<OutputType, ScriptPubKeyMan*> m_internal_spk_managers;
    std::map<uint256, std::unique_ptr<ScriptPubKeyMan>> m_spk_managers;
    SecureBytes m_master_key;                      //!< empty while locked
    std::map<unsigned int, CMasterKey> m_master_keys;
    unsigned int m_master_key_max_id{0};
    int64_t m_unlocked_until{0};                   //!< seconds
    int m_wallet_version{FEATURE_BASE};
    std::map<uint256, CWalletTx> mapWallet;
    std::multimap<int64_t, CWalletTx*> m_ordered_txs;
    int64_t m_order_pos_next{0};
    std::multimap<COutPoint, uint256> m_tx_spends;
    std::map<CTxDestination, CAddressBookData> m_address_book;
    /** Counts the changes of an entry's presence, label, purpose or change mark
     *  in m_address_book: a listing's kept entries show labels. */
    uint64_t m_address_book_changes{0};
    std::set<COutPoint> m_locked_coins;
    uint256 m_last_block_processed;
    int m_last_block_processed_height{-1};
    /** The tip a load judged the records' blocks against, until the attach takes
     *  in what the chain did since (null: none). */
    uint256 m_loaded_at;
    /** The conflicted records a load found naming a block off its tip's chain,
     *  with that block, until the attach has looked their conflicts up again. */
    std::map<uint256, uint256> m_conflicts_off_chain;
    /** The records that may hold an unspent output (wallet/unspent_index.h); its
     *  notes of new scripts have a mutex of their own. */
    mutable UnspentIndex m_unspent;
    /** What the key managers answer of each listed coin's script
     *  (wallet/script_facts.h). */
    mutable ScriptFactsCache m_script_facts;
    /** The trust of unconfirmed records (wallet/kept_trust.h). */
    mutable KeptTrust m_kept_trust;
    /** The records that wait outside the mempool (wallet/waiting_index.h). */
    mutable WaitingIndex m_waiting;
    int64_t m_next_resend_time{0};                 //!< seconds
    /** The start's offer of every record: to come until postInitProcess (a block
     *  offers nothing before it: blocks a start loads reach a wallet already
     *  attached to the chain), put off until ReadyForOffers (a node loading or
     *  downloading blocks, its tip behind, refuses what the full chain takes),
     *  then made, once. */
    enum class StartOffer { TO_COME, PUT_OFF, MADE };
    StartOffer m_start_offer{StartOffer::TO_COME};
    /** A block's offer of the waiting records waits for the node to be ready. */
    bool m_block_offer_put_off{false};
    /** Records the mempool removed for a conflict with the block being
     *  connected: out of the mempool with that block's notice, not before. */
    std::set<uint256> m_removed_for_block;
    bool m_broadcast_transactions{false};
    /** The first block judged while locked with a post-quantum look-ahead that
     *  could not follow (stored as "pqrescanfrom"): the unlock scans again from
     *  it once the look-ahead has grown. */
    std::optional<int> m_pq_rescan_from;
    /** A locked file loaded with a short post-quantum look-ahead and no such
     *  block (as an earlier version left one): the first unlock scans from the
     *  keys' birth. */
    bool m_pq_rescan_from_birth{false};
    /** PQHandOutRaises() when the look-ahead was last judged. */
    uint64_t m_pq_raises_judged{0};
    /** Set by the attach, cleared by RemoveWallet. */
    std::unique_ptr<interfaces::Handler> m_chain_notifications_handler;

    // The wallet options: set as the wallet is made (ApplyWalletOptions) before
    // other threads use it, read without a lock after.
    CFeeRate m_pay_tx_fee{0};
    unsigned int m_confirm_target{DEFAULT_TX_CONFIRM_TARGET};
    bool m_spend_zero_conf_change{DEFAULT_SPEND_ZEROCONF_CHANGE};
    bool m_signal_rbf{DEFAULT_WALLET_RBF};
    bool m_allow_fallback_fee{true}; //!< false exactly when m_fallback_fee is 0
    CFeeRate m_min_fee{DEFAULT_TRANSACTION_MINFEE};
    CFeeRate m_fallback_fee{DEFAULT_FALLBACK_FEE};
    CFeeRate m_discard_rate{DEFAULT_DISCARD_FEE};
    CAmount m_max_aps_fee{DEFAULT_MAX_AVOIDPARTIALSPEND_FEE};
    OutputType m_default_address_type{DEFAULT_ADDRESS_TYPE};
    std::optional<OutputType> m_default_change_type;
    CAmount m_default_max_tx_fee{DEFAULT_TRANSACTION_MAXFEE};

    // Tests only.
    /** The listings walk every record, as without the unspent index. */
    bool m_full_walk_for_test{false};
    /** Reverse the managers' signing order (the legacy-style ones stay last). */
    bool m_reverse_sign_order_for_test{false};
    /** Called with the wallet lock let go while a payment selects its coins
     *  ("selection") and signs ("signing", send's signing too), and with it held
     *  when a payment waits for the change of others ("waiting"). */
    std::function<void(const std::string& stage)> m_payment_stage_hook_for_test;
    /** Called in AttachChain, lock held, once the wallet hears the chain and
     *  before it reads where its file stopped. */
    std::function<void()> m_attach_hook_for_test;

    // --- The attach's steps (wallet/rescan.cpp) ------------------------------------

    /** Lock held, in the attach: from reached (null: no block), the block the
     *  wallet has taken the chain in up to, takes in what the chain changed
     *  meanwhile until it is the tip, then, with no event raised in between,
     *  takes the tip as its own and has gate pass on what is raised from then
     *  on. reserver is reserved here when a scan is needed and was not yet. */
    bool CatchUpAndOpen(const std::shared_ptr<NoticeGate>& gate, uint256 reached, WalletRescanReserver& reserver,
                        bilingual_str& error);
    /** Lock held: undoes, as their disconnection would, the blocks from from
     *  (null: none) back to its last common block with tip, whose height
     *  fork_height gets (-1: none). False with error set when a block is unreadable. */
    bool UndoBlocksOffChain(const uint256& from, const uint256& tip, int& fork_height, bilingual_str& error);
    // --- Signals -----------------------------------------------------------------

    boost::signals2::signal<void()> NotifyUnload;
    boost::signals2::signal<void(const CTxDestination& address, const std::string& label, bool is_mine,
                                 const std::string& purpose, ChangeType status)>
        NotifyAddressBookChanged;
    boost::signals2::signal<void(const uint256& txid, ChangeType status)> NotifyTransactionChanged;
    boost::signals2::signal<void(const std::string& title, int percent)> ShowProgress;
    boost::signals2::signal<void(bool have_watch_only)> NotifyWatchonlyChanged;
    boost::signals2::signal<void()> NotifyCanGetAddressesChanged;
    boost::signals2::signal<void(CWallet* wallet)> NotifyStatusChanged;

    // --- Accessors ----------------------------------------------------------------

    /** Only with a chain interface. */
    interfaces::Chain& chain() const;
    bool HaveChain() const { return m_chain != nullptr; }
    const std::string& GetName() const { return m_name; }
    /** Only after a block was processed; the caller holds the wallet lock. */
    int GetLastBlockHeight() const;
    uint256 GetLastBlockHash() const;
    void SetLastBlockProcessed(int height, const uint256& hash);
    /** Takes the lock. Writes the last block processed as the wallet's best
     *  block, so that the next load rescans only what came after it; nothing
     *  without a chain or before the first block. */
    void WriteLastBlockProcessed();
    void SetBroadcastTransactions(bool broadcast) { m_broadcast_transactions = broadcast; }
    bool GetBroadcastTransactions() const { return m_broadcast_transactions; }

    // --- WalletStorage --------------------------------------------------------------

    std::string GetDisplayName() const override;
    WalletDatabase& GetDatabase() const override;
    bool IsWalletFlagSet(uint64_t flag) const override;
    void UnsetBlankWalletFlag(WalletBatch& batch) override;
    /** The caller holds the wallet lock. */
    bool CanSupportFeature(enum WalletFeature feature) const override;
    void SetMinVersion(enum WalletFeature feature, WalletBatch* batch = nullptr) override;
    const SecureBytes& GetEncryptionKey() const override;
    bool HasEncryptionKeys() const override;
    bool IsLocked() const override;
    void NoteOwnershipChanged(const CScript* script) override;

    // --- Database --------------------------------------------------------------------

    void Flush();
    void Close();
    bool BackupWallet(const std::string& dest) const;

    // --- Flags ---------------------------------------------------------------------
    // Every change writes the whole flag word. A write that fails restores the word
    // that was there before and throws "<operation>: writing wallet flags failed".

    void SetWalletFlag(uint64_t flags);
    void UnsetWalletFlag(uint64_t flag);
    void UnsetWalletFlagWithDB(WalletBatch& batch, uint64_t flag);
    /** The stored word, at load: false (nothing changed) with an unknown mandatory
     *  bit; unknown optional bits are kept. */
    bool LoadWalletFlags(uint64_t flags);
    /** Writes flags as the whole word, then loads it; once, at creation. */
    bool AddWalletFlags(uint64_t flags);

    bool IsCrypted() const { return HasEncryptionKeys(); }

    /** One log line: the display name, a blank, then the formatted message. */
    template <typename... Params>
    void WalletLogPrintf(const std::string& fmt, const Params&... parameters) const
    {
        LogPrintf(("%s " + fmt).c_str(), GetDisplayName(), parameters...);
    }

    // --- Wallet transactions -----------------------------------------------------------

    /** Every wallet transaction sharing a spent outpoint with txid's (txid itself
     *  included when there is any); empty without a record. Wallet lock held. */
    std::set<uint256> GetConflicts(const uint256& txid) const;
    /** Whether wtx, unconfirmed and out of the mempool, shares a spent outpoint
     *  with another wallet transaction in the mempool (a replacement, on the
     *  payer's side and the payee's alike). Wallet lock held. */
    bool IsReplaced(const CWalletTx& wtx) const;

    // --- Key managers (wallet lock held unless noted) -----------------------------------

    void SetupLegacyScriptPubKeyMan();
    LegacyScriptPubKeyMan* GetOrCreateLegacyScriptPubKeyMan();
    /** Throws "SetupDescriptorScriptPubKeyMans: <reason>"; what was stored before a
     *  throw stays. */
    void SetupDescriptorScriptPubKeyMans();
    DescriptorPQScriptPubKeyMan* GetOrCreateDescriptorPQScriptPubKeyMan();
    void LoadDescriptorScriptPubKeyMan(uint256 id, WalletDescriptor& desc);
    /** The id must be stored (std::out_of_range otherwise). Writes nothing. */
    void LoadActiveScriptPubKeyMan(uint256 id, OutputType type, bool internal);
    /** Writes the activation record, then loads it. */
    void AddActiveScriptPubKeyMan(uint256 id, OutputType type, bool internal);
    void DeactivateScriptPubKeyMan(uint256 id, OutputType type, bool internal);
    void ConnectScriptPubKeyManNotifiers();
    void UpgradeKeyMetadata();
    void UpgradeDescriptorCache();

    ScriptPubKeyMan* GetScriptPubKeyMan(const OutputType& type, bool internal) const;
    ScriptPubKeyMan* GetScriptPubKeyMan(const uint256& id) const;
    ScriptPubKeyMan* GetScriptPubKeyMan(const CScript& script) const;
    std::set<ScriptPubKeyMan*> GetScriptPubKeyMans(const CScript& script, SignatureData& sigdata) const;
    LegacyScriptPubKeyMan* GetLegacyScriptPubKeyMan() const;
    bool IsLegacy() const;
    DescriptorPQScriptPubKeyMan* GetDescriptorPQScriptPubKeyMan() const;
    /** The manager holding the post-quantum seeds: the post-quantum manager of a
     *  descriptor wallet, else the legacy manager; null when there is none. */
    LegacyScriptPubKeyMan* PQSeedHolder() const;
    DescriptorScriptPubKeyMan* GetDescriptorScriptPubKeyMan(const WalletDescriptor& desc) const;
    std::set<ScriptPubKeyMan*> GetActiveScriptPubKeyMans() const;
    std::set<ScriptPubKeyMan*> GetAllScriptPubKeyMans() const;

    // --- Key pool ------------------------------------------------------------------------

    size_t KeypoolCountExternalKeys() const;
    /** Takes the wallet lock. */
    bool CanGetAddresses(bool internal = false) const;
    /** Takes the wallet lock; the largest int64 without managers. */
    int64_t GetOldestKeyPoolTime() const;
    bool IsHDEnabled() const;
    unsigned int GetKeyPoolSize() const;
    /** Takes the wallet lock; tops up every active manager, also after a failure. */
    bool TopUpKeyPool(unsigned int size = 0);

    /** The most keys a refill may leave the wallet's managers holding: a load
     *  derives or reads each of them, and one record alone may hold as many. */
    static constexpr uint64_t MAX_REFILL_KEYS = WalletDescriptor::MAX_RANGE_SIZE;
    /** The keys every manager's load meets after TopUpKeyPool(size) with size > 0
     *  (the active ones topped up, the others as they stand). Wallet lock held. */
    uint64_t KeysAfterTopUp(unsigned int size) const;
    /** The largest size a refill may fill every active pool to: one that leaves
     *  at most MAX_REFILL_KEYS keys, or, in a wallet holding more already, no
     *  more than it holds. Wallet lock held. */
    unsigned int MaxRefillSize() const;
    /** TopUpKeyPool(size) in steps sized to hold the wallet lock some 40 ms
     *  each (from the last step's time), each step
     *  under the wallet lock and committed on its own, the lock handed between
     *  steps to a thread waiting for it (a call, a notification of the node), so
     *  that none waits for the whole refill; an address handed out in between is
     *  counted as TopUpKeyPool counts it. False when a step fails, the pools hold
     *  fewer than size keys in all at the end of the last step (under its hold),
     *  or a shutdown is asked for; the steps done stay. A failing step sets
     *  *locked (when given) to whether the wallet was locked during it. The
     *  caller must not hold the wallet lock. */
    bool RefillKeyPool(unsigned int size, bool* locked = nullptr);

    // --- Creating, starting, committing and encryption ------------------------------
    // (wallet/create.cpp, wallet/commit.cpp, wallet/encrypt.cpp)

    /** Reads database into a new wallet (setting up a new one in one database
     *  transaction), applies the wallet options, tops up, attaches to chain (when
     *  not null) and tells the load callbacks. Null with error set on failure, the
     *  wallet then released. Not yet listed: the caller adds it and then calls
     *  postInitProcess. */
    static std::shared_ptr<CWallet> Create(interfaces::Chain* chain, const std::string& name,
                                           std::unique_ptr<WalletDatabase> database, uint64_t creation_flags,
                                           bilingual_str& error, std::vector<bilingual_str>& warnings);
    /** Takes the lock. Resubmits the unconfirmed transactions and marks those the
     *  mempool holds. */
    void postInitProcess();
    /** The first-run set-up of Create, all or nothing in the file. */
    bool SetUpNewWallet(uint64_t creation_flags, bilingual_str& error);
    /** The wallet options of the global argument manager, with their warnings. */
    bool ApplyWalletOptions(bilingual_str& error, std::vector<bilingual_str>& warnings);

    /** Takes the lock (or uses held, the caller's only hold of it). Records tx
     *  with the caller's metadata as sent by the wallet, makes the record durable,
     *  then hands it to the node unless broadcasting is off. The record reaches
     *  memory only once its commit succeeded, and the lock is let go while the
     *  commit syncs when this is the thread's only hold (see
     *  WalletTxn::CommitReleasing): readers see the wallet before the payment or
     *  after it. On NOT_STORED (nothing reached the node) memory is as before, on
     *  REFUSED the record is taken out of the file and memory again. A commit that failed
     *  is judged by what the file holds when read back. On REFUSED_KEPT the node
     *  refused it but its erase could not be committed, or its record's commit
     *  failed though the file holds it (it was not sent then): the record stays
     *  in memory as in the file, never submitted again while loaded, marked
     *  abandoned (its coins free) when that could be written, else holding its
     *  coins. error (when not null) says why, and on REFUSED_KEPT what is left
     *  to do. */
    CommitResult CommitTransaction(CTransactionRef tx, mapValue_t value_map,
                                   std::vector<std::pair<std::string, std::string>> order_form,
                                   std::string* error = nullptr, UniqueLock<WalletLock>* held = nullptr);
    /** txn.CommitReleasing(lock) with the coins tx spends held for the commit
     *  meanwhile (m_held_coins), the wallet's outputs of tx the change it brings.
     *  Lock held. */
    bool CommitHoldingSpends(UniqueLock<WalletLock>& lock, WalletTxn& txn, const CTransaction& tx);
    /** Lock held. The end of CommitTransaction for an unsent tx the file holds
     *  (a refused one whose erase was not committed, or one whose commit failed
     *  after all): its record is held back from submission, its inputs' coin
     *  locks are as before, and it is marked abandoned when that reaches the file.
     *  error becomes why followed by what stays in the file. */
    CommitResult KeepUnsent(const CTransactionRef& tx, const std::vector<COutPoint>& locked, const std::string& why,
                            std::string* error);
    /** Takes the lock. For a transaction that must not outlive a refusal (a fee
     *  bump's replacement): the node is asked first, and only what it accepted is
     *  recorded. REFUSED: nothing recorded. NOT_STORED: it went out, and its record
     *  is in memory only. With broadcasting off it is recorded unsubmitted. */
    CommitResult CommitIfAccepted(CTransactionRef tx, mapValue_t value_map,
                                  std::vector<std::pair<std::string, std::string>> order_form, std::string& error);
    /** Lock held. Submits every unconfirmed, unabandoned non-coinbase record, in
     *  order position; with outside_mempool_only, only those the wallet does not
     *  know in the mempool. */
    void ReacceptWalletTransactions(bool outside_mempool_only = false);
    /** Takes the lock. What a start or a block put off, once ReadyForOffers:
     *  the start's offer of every record, else the offer of the waiting records.
     *  Run by the periodic resend check. */
    void OfferWhatWasPutOff();
    /** Lock held. The offer a new tip makes: what a start put off, else the
     *  waiting records; put off unless ReadyForOffers. */
    void OfferAtTip();
    /** Lock held. Offers go out: the node is caught up with the best headers it
     *  knows (out of initial block download, not importing) and the wallet has
     *  taken in the node's tip. */
    bool ReadyForOffers() const;
    /** Takes the lock for the walk. Every 12 to 36 hours (the first call only
     *  schedules) resubmits the records received 300 s or more before the last
     *  new tip. */
    void ResendWalletTransactions();
    /** Locked coins live in memory only; lock held. */
    void LockCoin(const COutPoint& output);
    void UnlockCoin(const COutPoint& output);
    void UnlockAllCoins();
    bool IsLockedCoin(const uint256& hash, unsigned int n) const;
    void ListLockedCoins(std::vector<COutPoint>& outputs) const;

    /** Encrypts every key under a new master key protected by passphrase and
     *  replaces the seeds, in one database transaction, whose commit rewrites the
     *  file's freed parts; ends locked. A commit reported failed whose encryption
     *  the file holds (read back, made durable) is a success. On success error
     *  says, when the rewrite failed, that plain keys may remain and what removes
     *  them; else it is empty. False with error set on failure; a failure
     *  after the first key was encrypted leaves this object taking no writes,
     *  and, when the file cannot tell whether it holds the encryption, stops the
     *  node and sets *file_may_hold. */
    bool EncryptWallet(const SecureString& passphrase, bilingual_str& error, bool* file_may_hold = nullptr);
    /** What the file holds of the encryption once its commit returned. */
    enum class EncryptionInFile { ENCRYPTED, UNENCRYPTED, UNKNOWN };
    /** Lock held, unlocked, inside the encryption's transaction. New seeds: the
     *  legacy manager's (with its key pool and post-quantum chain), the
     *  post-quantum manager's, whose old look-ahead keys go, and new descriptors
     *  unless blank. False (error set) when one could not be made; memory then
     *  no longer matches the file. */
    bool ReplaceSeedAfterEncryption(bilingual_str& error);
    /** Lock held, unlocked. Derives the look-ahead of the replaced post-quantum
     *  seeds (see LegacyScriptPubKeyMan::TopUpReplacedPQSeeds); done at every
     *  unlock. */
    void TopUpReplacedPQSeeds();
    /** At load: the block a post-quantum look-ahead's rescan starts from. */
    void LoadPQRescanFrom(int height);
    /** Lock held, at the end of a load: a locked wallet whose post-quantum
     *  look-ahead is short and no block noted is to be scanned from its keys'
     *  birth at the first unlock. */
    void NotePQLookAheadAtLoad();
    /** Lock held, after judging the block at height (or a mempool transaction
     *  with the tip at height): while locked with a short post-quantum look-ahead,
     *  notes (and stores) height as where the unlock scans again from, unless an
     *  earlier block is noted already. */
    void NotePQLookAheadShort(int height);
    /** Lock not held, after an unlock: when a block was noted, grows the
     *  post-quantum look-ahead and scans again from that block to the tip (with
     *  the usual progress and abort), then the mempool, and forgets the block once
     *  the scan is complete. Does nothing while locked or without a chain. */
    void RescanForPQLookAhead();
    /** Takes the lock. The keys of a wallet created encrypted and unlocked, in one
     *  transaction; false when they could not be made (nothing kept then). */
    bool SetUpKeysAfterEncryption();
    /** Lock held. Runs steps in one database transaction, committed when they
     *  succeed; otherwise (false or an exception, whose text goes to error) rolls
     *  it back and drops the key managers and activations the steps added. */
    bool InOneTransaction(bilingual_str& error, const std::function<bool()>& steps);
    /** Lock held. What puts the key managers and their activations back as they
     *  are now (dropping those added since; it takes the lock): for a change the
     *  file may not keep (OnRollback). */
    std::function<void()> KeyManagerSetRestorer();
    /** Tries the master-key records in id order; the key derivations run with
     *  the wallet lock let go unless the caller holds it, which is taken to
     *  unlock (derived again when the records changed meanwhile). on_unlock runs
     *  in the same hold once unlocked. */
    bool Unlock(const SecureString& passphrase, bool accept_no_keys = false,
                const std::function<void()>& on_unlock = {});
    /** Takes the lock; every manager must accept master_key. */
    bool Unlock(const SecureBytes& master_key, bool accept_no_keys = false);
    /** False when not encrypted. */
    bool Lock();
    /** Ends locked or unlocked as the wallet is when the change takes effect,
     *  or locked after a failure. False for a wrong old passphrase. The key
     *  derivations and the calibration run with the wallet lock let go unless
     *  the caller holds it, which is taken only to check that the records are
     *  the ones derived from (else derived again) and to swap the record. A write of the new record reported failed is read
     *  back: held by the file, the change stands (true); otherwise memory keeps
     *  the old record and the plain text of the failure goes to *file_error
     *  (false), or is thrown as a runtime error without file_error. */
    bool ChangeWalletPassphrase(const SecureString& old_passphrase, const SecureString& new_passphrase,
                                bilingual_str* file_error = nullptr);

    // --- End of creating, starting, committing and encryption ----------------------

    // --- Signing, size estimation and coin listing (wallet/signing.cpp, spend/) ----

    /** Signs every input it can; false with nothing signed when an input spends
     *  a transaction the wallet does not hold. Wallet lock held. */
    bool SignTransaction(CMutableTransaction& tx) const;
    /** Asks the managers in id order, the legacy-style ones (post-quantum, a
     *  legacy wallet's) last; true at the first that reports tx complete. */
    bool SignTransaction(CMutableTransaction& tx, const std::map<COutPoint, Coin>& coins, int sighash,
                         std::map<int, std::string>& input_errors) const;
    /** Takes the wallet lock; the first manager error is returned unchanged. */
    TransactionError FillPSBT(PartiallySignedTransaction& psbtx, bool& complete, int sighash_type = 1,
                              bool sign = true, bool zlp32derivs = false, size_t* n_signed = nullptr) const;
    /** Takes the wallet lock. */
    SigningResult SignMessage(const std::string& message, const PKHash& pkhash, std::string& str_sig) const;
    std::unique_ptr<SigningProvider> GetSolvingProvider(const CScript& script) const;
    std::unique_ptr<SigningProvider> GetSolvingProvider(const CScript& script, SignatureData& sigdata) const;
    /** False unless an external-signer manager serves dest; the device's answer,
     *  unexamined, goes to answer when given. */
    bool DisplayAddress(const CTxDestination& dest, UniValue* answer = nullptr);
    /** Zero-filled witnesses for post-quantum outputs, dummy signatures otherwise;
     *  false (input untouched) for a script the wallet cannot solve. */
    bool DummySignInput(CTxIn& tx_in, const CTxOut& txout, bool use_max_sig = false) const;
    /** The same with txout's solving provider looked up already (null: none). */
    bool DummySignInput(CTxIn& tx_in, const CTxOut& txout, const SigningProvider* provider, bool use_max_sig) const;
    /** One output per input, in order; stops at the first failure. */
    bool DummySignTx(CMutableTransaction& tx, const std::vector<CTxOut>& txouts, bool use_max_sig = false) const;
    /** The same with each output's solving provider looked up already (null:
     *  none); needs no lock of the wallet's. */
    bool DummySignTx(CMutableTransaction& tx, const std::vector<CTxOut>& txouts,
                     const std::vector<const SigningProvider*>& providers, bool use_max_sig) const;
    /** The managers in the order SignTransaction asks them. Wallet lock held. */
    std::vector<ScriptPubKeyMan*> SigningOrder() const;
    /** SignTransaction(tx, coins, 0, ...) with the wallet lock let go, through
     *  order (SigningOrder() taken under the lock) while key_use holds the keys:
     *  true when plain descriptor managers complete tx. False, tx untouched, when
     *  they do not or another kind comes first: the caller signs under the lock. */
    bool SignWithoutLock(CMutableTransaction& tx, const std::vector<ScriptPubKeyMan*>& order,
                         const std::map<COutPoint, Coin>& coins) const;
    /** Signers working with the wallet lock let go (KeyUseHold); Lock, Unlock and
     *  encryption wait under the lock until none is left, so that the master key
     *  and the managers' keys a signer reads stay as they were. */
    void WaitForKeyUsers() const;

    /** Clears vCoins first; the caller holds the wallet lock. With destinations,
     *  only outputs paying one of them are listed, and the sum and count limits
     *  count only those. With only_txs, only those records' outputs are looked at. */
    void AvailableCoins(std::vector<COutput>& vCoins, const CCoinControl* coinControl = nullptr,
                        const CAmount& nMinimumAmount = 1, const CAmount& nMaximumAmount = MAX_MONEY,
                        const CAmount& nMinimumSumAmount = MAX_MONEY, const uint64_t nMaximumCount = 0,
                        const std::set<CTxDestination>* destinations = nullptr,
                        const std::set<uint256>* only_txs = nullptr) const;
    /** Takes the wallet lock. */
    CAmount GetAvailableBalance(const CCoinControl* coinControl = nullptr) const;
    /** Wallet lock held. */
    std::map<CTxDestination, std::vector<COutput>> ListCoins() const;
    /** Wallet lock held. */
    const CTxOut& FindNonChangeParentOutput(const CTransaction& tx, int output) const;

    // --- End of signing, size estimation and coin listing ------------------------

    // --- The unspent index (wallet/unspent_index.cpp, wallet/unspent_index.h) ------
    // Wallet lock held. The hooks keep it in step with the records; everything
    // they cannot follow one record at a time makes it stale, to be rebuilt.

    /** Calls visit with every record that may hold an unspent output of the
     *  wallet, in txid order (every record with m_full_walk_for_test), until it
     *  answers true. The index is brought up to date first. */
    void ForEachUnspentCandidate(const std::function<bool(const uint256&, const CWalletTx&)>& visit) const;
    /** The index's records, brought up to date. */
    const std::set<uint256>& UnspentCandidates() const;
    /** Decides txid again (gone from mapWallet: dropped). */
    void UpdateUnspent(const uint256& txid) const;
    /** Decides txid, a record new in mapWallet. */
    void AddUnspentRecord(const uint256& txid) const;
    /** Decides again the wallet records whose outputs tx spends. */
    void UpdateUnspentParents(const CTransaction& tx) const;
    /** Takes a record that is leaving mapWallet out of the index. */
    void ForgetUnspent(const CWalletTx& wtx) const;
    /** Rebuilt at the next use. */
    void MarkUnspentStale() const;

    // --- End of the unspent index ----------------------------------------------------

    // --- The waiting index (wallet/waiting_index.cpp, wallet/waiting_index.h) ------
    // Wallet lock held.

    /** Whether wtx waits outside the mempool: not a coinbase, not abandoned, not
     *  known in the mempool, not held back, depth 0. */
    bool WaitsForMempool(const CWalletTx& wtx) const;
    /** After wtx's state changed: kept when it waits. */
    void NoteMayWait(const CWalletTx& wtx) const;
    /** Before the last processed block becomes height. */
    void NoteLastBlockMoving(int height) const;
    /** The records that wait outside the mempool, brought up to date. */
    const std::set<uint256>& WaitingForMempool() const;
    /** Rebuilt at the next use. */
    void MarkWaitingStale() const;

    // --- End of the waiting index ----------------------------------------------------

    // --- Loading, spend and order indexes, ownership ----------------------------
    // (wallet/load.cpp, wallet/spend_index.cpp, wallet/ownership.cpp). Wallet lock
    // held unless noted.

    /** Reads the wallet's file into this newly constructed wallet (takes the lock).
     *  A file of more than 10,000 records reports its progress at each tenth in
     *  the log and through the chain's showProgress; a shutdown request during the
     *  walk fails the load with error "Wallet loading interrupted by shutdown".
     *  Any other failed load sets error to why, in words naming the record. The
     *  records' blocks are judged against the chain's tip as the load starts
     *  (m_loaded_at), whatever the chain does meanwhile. */
    DBLoadResult LoadWallet(bilingual_str& error);
    /** At load: the stored value under key of dest's address-book entry. */
    void LoadDestData(const CTxDestination& dest, const std::string& key, const std::string& value);

    /** Finds or inserts the record of hash and lets fill read it (with whether it
     *  is new); false when fill refuses. A record inserted here that fill refuses
     *  or throws on is removed again (the exception goes on). Then the block state
     *  against the chain (its tip m_loaded_at when set, else the active chain: a
     *  confirmed or conflicted record whose block is off it is unconfirmed, a
     *  conflicted one noted in m_conflicts_off_chain for the attach to look up
     *  again), the order index and the spend index. */
    bool LoadToWallet(const uint256& hash, const std::function<bool(CWalletTx&, bool)>& fill);
    const CWalletTx* GetWalletTx(const uint256& hash) const;
    void AddToSpends(const uint256& txid);
    void AddToSpends(const COutPoint& outpoint, const uint256& txid);
    /** Copies the metadata of the earliest of these spenders to its equivalents. */
    void SyncMetaData(std::pair<std::multimap<COutPoint, uint256>::iterator,
                                std::multimap<COutPoint, uint256>::iterator> range);
    /** Spent by a wallet transaction that is confirmed, or unconfirmed and not
     *  abandoned. */
    bool IsSpent(const uint256& hash, unsigned int n) const;
    /** Whether a record of the wallet spends an output of txid, or a payment
     *  holds one for its commit (m_held_coins). Lock held. */
    bool HasWalletSpend(const uint256& txid) const;
    unsigned int ComputeTimeSmart(const CWalletTx& wtx) const;
    /** The next order position; the new counter is written through batch (or a
     *  batch of its own), a failed write ignored. */
    int64_t IncOrderPosNext(WalletBatch* batch = nullptr);
    /** Takes the lock. Numbers unordered records by received time and rebuilds
     *  the order index with the new positions. */
    DBLoadResult ReorderTransactions();
    /** Takes the lock. Also makes the unspent index stale. */
    void MarkDirty();
    /** The records whose outputs tx spends: their amounts and their place in the
     *  unspent index are decided again. */
    void MarkInputsDirty(const CTransactionRef& tx);

    /** The highest level any key manager reports. */
    isminetype IsMine(const CScript& script) const;
    isminetype IsMine(const CTxOut& txout) const;
    isminetype IsMine(const CTxDestination& dest) const;
    isminetype IsMine(const CTxIn& txin) const;
    /** Whether any output is the wallet's. */
    bool IsMine(const CTransaction& tx) const;
    /** Takes the lock. Every input spends a wallet output matching filter. */
    bool IsAllFromMe(const CTransaction& tx, isminetype filter) const;

    // --- End of loading, spend and order indexes, ownership -----------------------

    // --- Address book, new addresses and amounts ---------------------------------
    // (wallet/addressbook.cpp, wallet/destinations.cpp, receive.cpp). Wallet lock
    // held unless noted.

    /** Takes the lock. Writes "purpose" (when not empty) and "name" in one
     *  transaction first; only then changes the entry and notifies. A failed write
     *  returns false with memory and listeners untouched. */
    bool SetAddressBook(const CTxDestination& dest, const std::string& label, const std::string& purpose);
    bool SetAddressBookWithDB(WalletBatch& batch, const CTxDestination& dest, const std::string& label,
                              const std::string& purpose);
    /** Takes the lock. Refuses the wallet's own destinations. Erases the records
     *  first, then the entry, then notifies CT_DELETED. */
    bool DelAddressBook(const CTxDestination& dest);
    /** None for a change entry unless allow_change. */
    const CAddressBookData* FindAddressBookEntry(const CTxDestination& dest, bool allow_change = false) const;
    /** Takes the lock. Labelled entries whose label is exactly label. */
    std::set<CTxDestination> GetLabelAddresses(const std::string& label) const;
    bool IsAddressUsed(const CTxDestination& dest) const;
    /** The used mark of dest in memory (MarkAddressUsed) and in the file
     *  (WriteAddressUsed, through batch); SetAddressUsed does both. */
    bool SetAddressUsed(WalletBatch& batch, const CTxDestination& dest, bool used);
    void MarkAddressUsed(const CTxDestination& dest, bool used);
    static bool WriteAddressUsed(WalletBatch& batch, const CTxDestination& dest, bool used);
    /** Whether output n of txid pays a destination marked used (in a legacy
     *  wallet also through the other forms of its keys). */
    bool IsSpentKey(const uint256& txid, unsigned int n) const;
    void SetSpentKeyState(WalletBatch& batch, const uint256& txid, unsigned int n, bool used,
                          std::set<CTxDestination>& tx_destinations);
    void MarkDestinationsDirty(const std::set<CTxDestination>& destinations);
    /** An empty value deletes. dest must have an entry (std::out_of_range). */
    bool SetAddressReceiveRequest(WalletBatch& batch, const CTxDestination& dest, const std::string& id,
                                  const std::string& value);
    std::vector<std::string> GetAddressReceiveRequests() const;
    /** Takes the lock. A new receive address, labelled with purpose "receive". */
    bool GetNewDestination(OutputType type, const std::string& label, CTxDestination& dest, std::string& error);
    /** Takes the lock. A new change address, kept at once; no address-book entry. */
    bool GetNewChangeDestination(OutputType type, CTxDestination& dest, std::string& error);
    OutputType TransactionChangeType(const std::optional<OutputType>& change_type,
                                     const std::vector<CRecipient>& recipients) const;

    bool IsFromMe(const CTransaction& tx) const;
    bool IsChange(const CScript& script) const;
    bool IsChange(const CTxOut& txout) const;
    /** Throw "<operation>: value out of range" when a value or sum leaves 0..MAX_MONEY. */
    CAmount GetCredit(const CTxOut& txout, unsigned int filter) const;
    CAmount GetCredit(const CTransaction& tx, unsigned int filter) const;
    CAmount GetDebit(const CTxIn& txin, unsigned int filter) const;
    CAmount GetDebit(const CTransaction& tx, unsigned int filter) const;
    CAmount GetChange(const CTxOut& txout) const;
    CAmount GetChange(const CTransaction& tx) const;
    /** Whether wtx's coins may be spent unconfirmed; an unconfirmed record's
     *  answer is kept (wallet/kept_trust.h), its basis read once per pass. */
    bool IsTrusted(const CWalletTx& wtx, TrustPass& pass) const;
    /** IsTrusted worked out for a record at depth 0. */
    bool TrustOfUnconfirmed(const CWalletTx& wtx, TrustPass& pass) const;
    /** A record's state changed (added, erased, its confirmation or mempool
     *  state): its kept trust and its spenders' go. */
    void NoteTrustChange(const uint256& txid) const;
    /** Takes the lock. */
    BalanceSummary GetBalance(int min_depth = 0, bool avoid_reuse = true) const;
    /** getbalances' figures as the wallet stands; wallet lock held. */
    WalletBalances ComputeBalances() const;
    /** getbalances' figures: the kept ones when they hold, else, the lock taken
     *  in turn (a ReadHold), the ones made meanwhile by the holders before, else
     *  made and kept. The caller does not hold the wallet lock. */
    std::shared_ptr<const WalletBalances> CurrentBalances() const;
    /** Takes the lock. */
    std::map<CTxDestination, CAmount> GetAddressBalances() const;
    std::set<std::set<CTxDestination>> GetAddressGroupings() const;

    // --- End of address book, new addresses and amounts ---------------------------

    // --- Following the chain: tracking, conflicts, attachment and rescans --------
    // (wallet/chain_events.cpp, wallet/conflicts.cpp, wallet/abandon.cpp,
    // wallet/rescan.cpp). Wallet lock held unless noted.

    /** Changes a record on the add path before anything else touches it; gets
     *  whether the record is new and returns whether it changed it. */
    using UpdateWalletTxFn = std::function<bool(CWalletTx& wtx, bool new_tx)>;

    /** Takes the lock. Records tx (or updates its record) with confirm, writes
     *  it, notifies and queues -walletnotify; null when the write failed (the
     *  record then stays in memory as changed, nobody is told). With stored (a
     *  new record the file already holds, as a commit wrote it) memory
     *  takes that record as it is and nothing is written. */
    CWalletTx* AddToWallet(CTransactionRef tx, const CWalletTx::Confirmation& confirm,
                           const UpdateWalletTxFn& update_wtx = nullptr, bool flush_on_close = true,
                           const CWalletTx* stored = nullptr);
    /** Lock held. Sets what a new record takes on the add path: confirm, the time received
     *  and the next order position (taken, and written through batch). */
    void InitNewRecord(CWalletTx& wtx, const CWalletTx::Confirmation& confirm, WalletBatch& batch);
    /** Marks the wallet transactions conflicted that a confirmed tx double-spends,
     *  then adds tx when it concerns the wallet (a known one only with update). */
    bool AddToWalletIfInvolvingMe(const CTransactionRef& tx, const CWalletTx::Confirmation& confirm, bool update);
    void SyncTransaction(const CTransactionRef& tx, const CWalletTx::Confirmation& confirm, bool update = true);

    // The chain notifications; each but the last two takes the lock.
    void transactionAddedToMempool(const CTransactionRef& tx, uint64_t mempool_sequence) override;
    void transactionRemovedFromMempool(const CTransactionRef& tx, MemPoolRemovalReason reason,
                                       uint64_t mempool_sequence) override;
    void blockConnected(const CBlock& block, int height) override;
    void blockDisconnected(const CBlock& block, int height) override;
    void updatedBlockTip() override;
    void chainStateFlushed(const CBlockLocator& locator) override;

    /** Takes the lock. Makes txid and its wallet descendants conflicted by the
     *  block at height, unless the wallet has not processed that block yet; a
     *  record conflicted as deep or deeper keeps its block. Each change is
     *  written. */
    void MarkConflicted(const uint256& block_hash, int conflicting_height, const uint256& txid);
    /** Lock held. The block left the chain: txid and its wallet descendants that
     *  it conflicted are unconfirmed again, written and told; records conflicted
     *  by another block stay. */
    void MarkUnconflicted(const uint256& block_hash, const uint256& txid);
    /** Takes the lock. NOT_ELIGIBLE (nothing changed) for a confirmed,
     *  conflicted, in-mempool or unknown record; else abandons it with its
     *  unconfirmed descendants, all written in one commit. Memory and the change
     *  notifications follow only what the file took: on NOT_STORED they are as
     *  before. Inside a caller's open WalletTxn the commit and the notifications
     *  are the caller's; after NOT_STORED there the caller must Abort it, as
     *  earlier records may have been written. */
    AbandonResult AbandonTransaction(const uint256& txid);
    /** Takes the lock. */
    bool TransactionCanBeAbandoned(const uint256& txid) const;
    /** Takes the lock. Stores replaced_by_txid; false when the write failed (or,
     *  changing nothing, for an unknown or already replaced record). */
    bool MarkReplaced(const uint256& original_txid, const uint256& new_txid);
    /** Deletes the stored and in-memory records of txids_in (the list is sorted)
     *  in one commit; txids_out gets those found. Memory forgets them only once
     *  that commit is in the file: on any other answer it keeps them all. With no
     *  WalletTxn scope open (one joined would commit later, with nothing to undo). */
    DBLoadResult ZapSelectTx(std::vector<uint256>& txids_in, std::vector<uint256>& txids_out);
    /** Takes txid's record out of memory (order and spend indexes too) and tells
     *  CT_DELETED; the file is not touched. */
    void ForgetTransaction(const uint256& txid);
    /** Has the open WalletTxn scope, if its commit fails, put txid's record back
     *  as it is now: forgotten if there is none yet, else as it stands (for a
     *  change AddToWallet is about to make to it). Wallet lock held. */
    void RestoreRecordOnRollback(const uint256& txid);

    /** Registers wallet for the chain's notifications, undoes the blocks of the
     *  tip its load started at that left the chain since, rescans what it missed
     *  since its stored best block on that tip's chain (since its birth with
     *  -rescan) or since the fork with that tip, the earlier, and since where
     *  the blocks of the conflicts the load found off the chain left it (as far
     *  back as blocks are on disk: a record it finds no conflict for is written
     *  unconfirmed), up to the tip, and drops every notification raised before
     *  that point (it describes what the rescan took in; postInitProcess then
     *  reads the mempool). False with error set when pruned blocks the stored
     *  best block needs are missing or the rescan failed. */
    static bool AttachChain(const std::shared_ptr<CWallet>& wallet, interfaces::Chain& chain, bilingual_str& error,
                            std::vector<bilingual_str>& warnings);

    struct RescanResult {
        enum { SUCCESS, FAILURE, USER_ABORT } status{SUCCESS};
        uint256 last_scanned_block;               //!< zero: none
        std::optional<int> last_scanned_height;
        uint256 last_failed_block;                //!< zero: none
        /** The records found in last_failed_block could not be committed: the
         *  walk stopped there, and memory holds what the file holds. */
        bool not_stored{false};
    };
    /** Walks the active chain from start_block (at start_height) to max_height or
     *  the tip, syncing every transaction; reads blocks without the lock. Stops
     *  at m_abort_rescan (also one asked after the reservation, before the walk)
     *  or a shutdown request, with USER_ABORT at any height. reserver must be
     *  reserved. */
    RescanResult ScanForWalletTransactions(const uint256& start_block, int start_height,
                                           std::optional<int> max_height, const WalletRescanReserver& reserver,
                                           bool update);
    /** Rescans from the first block whose time reaches start_time less
     *  TIMESTAMP_WINDOW; start_time, or the time from which the wallet may miss
     *  transactions when a block failed. */
    int64_t RescanFromTime(int64_t start_time, const WalletRescanReserver& reserver, bool update);
    /** Without the lock: returns once the notifications up to the wallet's last
     *  processed block are delivered. */
    void BlockUntilSyncedToCurrentChain() const;
    /** Without the lock: the last block processed, as SetLastBlockProcessed set it. */
    uint256 LastBlockSeen() const;
    /** Lock held. The -walletnotify commands handed to the runner and not yet done
     *  (none is handed over before the commit of the record it names). */
    size_t PendingNotifyCommands() const;

private:
    /** Walks txid and its wallet descendants in txid order; try_update changes a
     *  record and says whether the walk goes on through it. */
    void UpdateDescendants(const uint256& txid, const std::function<bool(CWalletTx&)>& try_update);
    /** Queues the -walletnotify command for txid under confirm, if one is set. */
    void QueueWalletNotify(const uint256& txid, const CWalletTx::Confirmation& confirm);
    /** Runs -walletnotify commands one at a time, in order; made at the first. */
    std::shared_ptr<NotifyCommandQueue> m_notify_queue;
    /** Set while CommitTransaction records a payment: its command waits until the
     *  node has taken it, for a refused one is erased and was never made. */
    bool m_hold_walletnotify{false};

public:
    // --- End of following the chain -------------------------------------------------

    // --- Imports and key birth times (wallet/imports.cpp) ----------------------------

    // The legacy imports: false without a legacy manager, else the manager's result
    // (it stores the items with their creation time, 0 or less meaning unknown).
    // Each takes only the manager's key-store lock.
    bool ImportScripts(const std::set<CScript>& scripts, int64_t timestamp);
    bool ImportPrivKeys(const std::map<CKeyID, CKey>& privkey_map, int64_t timestamp);
    bool ImportPubKeys(const std::vector<CKeyID>& ordered_pubkeys, const std::map<CKeyID, CPubKey>& pubkey_map,
                       const std::map<CKeyID, std::pair<CPubKey, KeyOriginInfo>>& key_origins, bool add_keypool,
                       bool internal, int64_t timestamp);
    /** Only after the manager stored them and with apply_label: every script with a
     *  destination gets label with purpose "receive". */
    bool ImportScriptPubKeys(const std::string& label, const std::set<CScript>& script_pub_keys,
                             bool have_solving_data, bool apply_label, int64_t timestamp);
    /** Every secp256k1 key of the legacy manager (there must be one) with its
     *  creation time, or else the time of the first confirmed block paying it, less
     *  TIMESTAMP_WINDOW; a key seen only in the last 144 processed blocks (or never)
     *  is dated from the block 144 below the last processed one. Wallet lock held;
     *  the wallet has processed a block. Throws NonFatalCheckError when the chain
     *  does not know a block it should. */
    void GetKeyBirthTimes(std::map<CKeyID, int64_t>& birth_times) const;
    /** Descriptor wallets: adds desc (or updates the manager holding it), stores the
     *  provider's private keys, tops up and, for a descriptor that is not ranged and
     *  not internal, labels its script. The manager, neither activated nor connected;
     *  null (after a log line) in a legacy wallet or when the top-up or derivation
     *  fails. Takes the wallet lock. */
    DescriptorScriptPubKeyMan* AddWalletDescriptor(WalletDescriptor& desc, const FlatSigningProvider& signing_provider,
                                                   const std::string& label, bool internal);

    // --- End of imports and key birth times ------------------------------------------

    // --- Wallet upgrade (wallet/upgrade.cpp) -------------------------------------------

    /** Raises the wallet's version towards version (0: the latest) and runs every
     *  active key manager's upgrade, all in one database transaction: on false (error
     *  set) or a throw, the file and the version in memory are as before. Takes the
     *  wallet lock. */
    bool UpgradeWallet(int version, bilingual_str& error);

    // --- End of wallet upgrade -----------------------------------------------------------
};

/** Keeps a wallet's keys as they are while a signer works with the wallet lock
 *  let go (CWallet::WaitForKeyUsers). Made under the wallet lock; ended before
 *  the signer takes that lock again, which a waiting Lock() holds. */
class KeyUseHold
{
public:
    explicit KeyUseHold(const CWallet& wallet);
    ~KeyUseHold() { Release(); }
    KeyUseHold(const KeyUseHold&) = delete;
    KeyUseHold& operator=(const KeyUseHold&) = delete;
    void Release();
    /** Whether this thread holds one on wallet: IsLocked() then reads the
     *  master key without the wallet lock, which a manager's lock held by the
     *  signer must not wait for. */
    static bool HeldOn(const CWallet& wallet);

private:
    const CWallet* m_wallet;
};

// --- Reserved addresses (wallet/destinations.cpp) ------------------------------------

/** One address reserved from a key manager's pool until it is kept or returned;
 *  destruction returns what is still reserved. The caller holds the wallet lock. */
class ReserveDestination
{
public:
    ReserveDestination(CWallet* wallet, OutputType type) : m_wallet(wallet), m_type(type) {}
    ReserveDestination(const ReserveDestination&) = delete;
    ReserveDestination& operator=(const ReserveDestination&) = delete;
    ~ReserveDestination() { ReturnDestination(); }

    /** A second call returns the same address without reserving again. */
    bool GetReservedDestination(CTxDestination& dest, bool internal, std::string& error);
    /** Reserves an address as GetReservedDestination does when that writes
     *  nothing to the file (no top-up; see ScriptPubKeyMan::ReserveWithoutWrite):
     *  two reservations never get the same address. False, nothing reserved,
     *  when it would write. */
    bool ReserveWithoutWrite(CTxDestination& dest, bool internal);
    /** False when the address's use could not be stored: it must not be given
     *  out. One reserved without a write tops its manager up first. */
    bool KeepDestination();
    /** Whether the address reserved (if any) comes from the manager active for
     *  its type now: one replaced since (an encryption's new seeds) must not
     *  receive change. */
    bool FromActiveManager() const;
    void ReturnDestination();

private:
    CWallet* const m_wallet;
    ScriptPubKeyMan* m_spk_man{nullptr};
    const OutputType m_type;
    int64_t m_index{-1};
    CTxDestination m_address{CNoDestination()};
    bool m_internal{false};
    /** The manager's side asked for (m_internal is the legacy pool it came from). */
    bool m_asked_internal{false};
    bool m_without_write{false};
};

// --- End of reserved addresses --------------------------------------------------------

// --- Wallets by name, rebroadcasting, key-derivation calibration ----------------------
// (wallet/create.cpp, wallet/load_by_name.cpp, wallet/commit.cpp, wallet/encrypt.cpp)

/** Default of -walletbroadcast. */
static constexpr bool DEFAULT_WALLETBROADCAST = true;

/** The database of the wallet called name (a path under the wallet directory, or
 *  absolute); null with status and error set when the path cannot hold one. */
std::unique_ptr<WalletDatabase> MakeWalletDatabase(const std::string& name, const DatabaseOptions& options,
                                                   DatabaseStatus& status, bilingual_str& error);
/** Opens, makes, lists and starts the wallet name; empty with status and error set
 *  on failure, nothing listed then. A name already listed gives ALREADY_LOADED. */
std::shared_ptr<CWallet> LoadWallet(interfaces::Chain& chain, const std::string& name,
                                    std::optional<bool> load_on_start, const DatabaseOptions& options,
                                    DatabaseStatus& status, bilingual_str& error,
                                    std::vector<bilingual_str>& warnings);
/** Like LoadWallet for a new wallet with options' flags and passphrase (encrypted
 *  before it gets keys). A failure removes what this call created on disk. */
std::shared_ptr<CWallet> CreateWallet(interfaces::Chain& chain, const std::string& name,
                                      std::optional<bool> load_on_start, DatabaseOptions& options,
                                      DatabaseStatus& status, bilingual_str& error,
                                      std::vector<bilingual_str>& warnings);
/** The periodic resend check over every listed wallet. */
void MaybeResendWalletTxs();

/** The iterations that numerator / elapsed_ms gives (truncated, at most the 32-bit
 *  maximum); 0 when no time elapsed or the clock stepped back. */
unsigned int DeriveIterationsEstimate(double numerator, int64_t elapsed_ms);
/** The mean of two estimates (their 32-bit sum halved), never below 25000. */
unsigned int CombineDeriveIterations(unsigned int first, unsigned int second);

// --- End of wallets by name, rebroadcasting and calibration ---------------------------

// --- Rescan reservation (wallet/rescan.cpp) ---------------------------------------

/** Holds a wallet's only rescan slot (m_scanning) from a successful reserve until
 *  destruction. Any thread. */
class WalletRescanReserver
{
public:
    explicit WalletRescanReserver(CWallet& wallet) : m_wallet(wallet) {}
    WalletRescanReserver(const WalletRescanReserver&) = delete;
    WalletRescanReserver& operator=(const WalletRescanReserver&) = delete;
    ~WalletRescanReserver();

    /** False, changing nothing, while another reserver holds the wallet. Once. On
     *  success it clears the wallet's abort request and restarts the progress. */
    bool reserve();
    bool isReserved() const;

private:
    CWallet& m_wallet;
    bool m_reserved{false};
};

// --- End of rescan reservation ---------------------------------------------------------

// --- Registry of loaded wallets (wallet/registry.cpp) ---------------------------------
// One process-wide list under cs_wallets. Every wallet is a shared object whose
// deleter is ReleaseWallet: the last holder flushes and destroys it.

/** Told of every newly made wallet, with its own interface object. */
using LoadWalletCallback = std::function<void(std::unique_ptr<interfaces::Wallet> wallet)>;

/** The deleter of every wallet's shared object: logs, flushes, destroys, and wakes
 *  an UnloadWallet waiting for it. */
void ReleaseWallet(CWallet* wallet);
/** False when this wallet object is listed already (no signal then). */
bool AddWallet(const std::shared_ptr<CWallet>& wallet);
/** Stops the chain notifications, then unlists; false when it was not listed.
 *  load_on_start: empty leaves the start-up setting alone, true adds the name,
 *  false removes it (a failed settings write appends a warning). */
bool RemoveWallet(const std::shared_ptr<CWallet>& wallet, std::optional<bool> load_on_start,
                  std::vector<bilingual_str>& warnings);
bool RemoveWallet(const std::shared_ptr<CWallet>& wallet, std::optional<bool> load_on_start);
/** A copy of the list, in the order wallets were added. */
std::vector<std::shared_ptr<CWallet>> GetWallets();
/** The first listed wallet with exactly this name, or null. */
std::shared_ptr<CWallet> GetWallet(const std::string& name);
/** Registers callback until the handler is disconnected or destroyed. */
std::unique_ptr<interfaces::Handler> HandleLoadWallet(LoadWalletCallback callback);
/** Calls every registered callback in order, under cs_wallets, each with an
 *  interface object from make_interface. */
void NotifyWalletLoaded(const std::function<std::unique_ptr<interfaces::Wallet>()>& make_interface);
/** Raises NotifyUnload, drops the caller's share and returns once the wallet has
 *  been destroyed. The caller must hold no other share. */
void UnloadWallet(std::shared_ptr<CWallet>&& wallet);
/** The start-up setting "wallet": true when nothing had to be written or the
 *  settings file was written. Non-string entries are kept. */
/** load_on_start as RemoveWallet takes it; a failed write appends a warning. */
void UpdateWalletSetting(interfaces::Chain& chain, const std::string& wallet_name, std::optional<bool> load_on_start,
                         std::vector<bilingual_str>& warnings);
bool AddWalletSetting(interfaces::Chain& chain, const std::string& wallet_name);
bool RemoveWalletSetting(interfaces::Chain& chain, const std::string& wallet_name);

// --- End of the registry --------------------------------------------------------------

// --- Wallet commands: backups (wallet/wallet/backup.cpp) -------------------------------

/** Copies the wallet's database to destination (relative to the working directory)
 *  through a new file beside it that is renamed into place only when complete, so an
 *  existing destination stays as it was until then. Refused, with reason set: a
 *  destination that is a directory or anything else but a regular file (a link, a
 *  FIFO, a device), an existing file that is not a wallet file of this network, and
 *  a destination inside the wallet directory. The destination is looked at without
 *  the wallet lock, which is taken for the copy only. */
bool BackupWalletTo(const CWallet& wallet, const std::string& destination, std::string& reason);

// --- End of backups -------------------------------------------------------------------

} // namespace wallet

#endif // ZELNO_WALLET_WALLET_H
