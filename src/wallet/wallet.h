#ifndef ZELNO_WALLET_WALLET_H
#define ZELNO_WALLET_WALLET_H

// The wallet object: one per loaded wallet. It owns the wallet's database, its
// key managers and its transactions, and is the WalletStorage its key managers
// reach it through. Fields marked "wallet lock" are guarded by m_wallet_lock;
// the manager maps are changed only by the wiring operations, whose callers hold
// the lock; the atomics are read by any thread without it.
//
// wallet.cpp: identity, flags, versions, flush, close and backup.
// wallet/spkm_wiring.cpp: the key-manager maps, set-up, activation and lookups.
// wallet/keypool.cpp: the wallet-wide key-pool queries.
// wallet/conflicts.cpp: the conflict set of a wallet transaction.

#include <consensus/amount.h>
#include <interfaces/chain.h>
#include <interfaces/handler.h>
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
#include <wallet/walletdb.h>
#include <wallet/walletutil.h>

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

namespace wallet {

class DescriptorScriptPubKeyMan;
class DescriptorPQScriptPubKeyMan;
class LegacyScriptPubKeyMan;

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

/** Why a record changed, as the change signals report it. */
enum ChangeType { CT_NEW, CT_UPDATED, CT_DELETED };

class CWallet final : public WalletStorage, public interfaces::Chain::Notifications
{
public:
    /** chain may be null (a wallet without a node); database must not be. */
    CWallet(interfaces::Chain* chain, const std::string& name, std::unique_ptr<WalletDatabase> database);
    /** Requires that nobody listens to NotifyUnload any more. */
    ~CWallet() override;
    CWallet(const CWallet&) = delete;
    CWallet& operator=(const CWallet&) = delete;

    // --- Fields, in declaration order -------------------------------------------

    SecureBytes m_master_key;                      //!< wallet lock; empty while locked
    std::atomic<bool> m_abort_rescan{false};
    std::atomic<bool> m_scanning{false};
    std::atomic<int64_t> m_scan_start_time{0};     //!< milliseconds
    std::atomic<double> m_scan_progress{0};
    int m_wallet_version{FEATURE_BASE};            //!< wallet lock
    int64_t m_next_resend_time{0};                 //!< seconds
    bool m_broadcast_transactions{false};
    std::atomic<int64_t> m_best_block_time{0};     //!< seconds
    std::multimap<COutPoint, uint256> m_tx_spends; //!< wallet lock
    /** Read without the lock; changed only under it. */
    std::atomic<uint64_t> m_wallet_flags{0};
    interfaces::Chain* m_chain;
    std::string m_name;
    const std::unique_ptr<WalletDatabase> m_database;
    uint256 m_last_block_processed;               //!< wallet lock
    int m_last_block_processed_height{-1};        //!< wallet lock
    std::map<OutputType, ScriptPubKeyMan*> m_external_spk_managers;
    std::map<OutputType, ScriptPubKeyMan*> m_internal_spk_managers;
    std::map<uint256, std::unique_ptr<ScriptPubKeyMan>> m_spk_managers;
    mutable RecursiveMutex m_wallet_lock;
    std::map<unsigned int, CMasterKey> m_master_keys; //!< wallet lock
    unsigned int m_master_key_max_id{0};               //!< wallet lock
    std::map<uint256, CWalletTx> mapWallet;            //!< wallet lock
    std::multimap<int64_t, CWalletTx*> m_ordered_txs;  //!< wallet lock
    int64_t m_order_pos_next{0};                        //!< wallet lock
    std::map<CTxDestination, CAddressBookData> m_address_book; //!< wallet lock
    std::set<COutPoint> m_locked_coins;                 //!< wallet lock
    std::unique_ptr<interfaces::Handler> m_chain_notifications_handler;
    int64_t m_relock_time{0}; //!< wallet lock; seconds
    Mutex m_unlock_mutex;     //!< taken before m_wallet_lock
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
};

} // namespace wallet

#endif // ZELNO_WALLET_WALLET_H
