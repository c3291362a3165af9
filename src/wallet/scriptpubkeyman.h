#ifndef ZELNO_WALLET_SCRIPTPUBKEYMAN_H
#define ZELNO_WALLET_SCRIPTPUBKEYMAN_H

// What every key manager of a wallet shares: the WalletStorage interface through
// which a manager reaches the wallet that owns it, and the abstract ScriptPubKeyMan
// whose operations the wallet core calls on each of its managers. A manager owns a
// set of output scripts with the keys and scripts behind them; it answers
// ownership, hands out addresses, signs and encrypts. The base bodies are what a
// manager answers for an operation it does not provide.

#include <coins.h>
#include <logging.h>
#include <outputtype.h>
#include <primitives/transaction.h>
#include <psbt.h>
#include <script/script.h>
#include <script/sighash.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <support/allocators/secure.h>
#include <uint256.h>
#include <util/error.h>
#include <util/message.h>
#include <util/translation.h>
#include <wallet/types.h>
#include <wallet/walletdb.h>
#include <wallet/walletutil.h>

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace wallet {

/** Default of -keypool: addresses kept ready per chain. */
static constexpr unsigned int DEFAULT_KEYPOOL_SIZE = 1000;

/** The wallet as its key managers see it. The wallet implements it and outlives
 *  its managers. IsLocked, SetMinVersion and UnsetBlankWalletFlag take the wallet
 *  lock themselves; managers call them with their own key-store lock held, so the
 *  wallet holds its lock first whenever it calls into a manager. */
class WalletStorage
{
public:
    virtual ~WalletStorage() = default;
    /** "[" name "]", "[default wallet]" for the unnamed wallet. */
    virtual std::string GetDisplayName() const = 0;
    virtual WalletDatabase& GetDatabase() const = 0;
    /** Whether any bit of flag is set. */
    virtual bool IsWalletFlagSet(uint64_t flag) const = 0;
    /** Clears the blank flag and writes the flags through batch; a failed write
     *  throws "UnsetWalletFlagWithDB: writing wallet flags failed". */
    virtual void UnsetBlankWalletFlag(WalletBatch& batch) = 0;
    virtual bool CanSupportFeature(enum WalletFeature feature) const = 0;
    /** Raises the version to feature when lower; a version above 40000 is written
     *  through batch, or through a batch of its own when none is given. */
    virtual void SetMinVersion(enum WalletFeature feature, WalletBatch* batch = nullptr) = 0;
    /** The master key while unlocked; empty while locked. */
    virtual const SecureBytes& GetEncryptionKey() const = 0;
    /** Whether the wallet has a master-key record, i.e. is encrypted. */
    virtual bool HasEncryptionKeys() const = 0;
    /** Encrypted and the master key is not in memory. */
    virtual bool IsLocked() const = 0;
    /** A key manager has come to own script, or (null) changed what it owns in a
     *  way one script does not name. Called under the manager's locks: it must
     *  take none of the wallet's. */
    virtual void NoteOwnershipChanged(const CScript* script) { (void)script; }
};

/** One key manager of a wallet. Not copied. Every operation that writes without a
 *  batch given opens one of its own on the wallet's database for that operation. */
class ScriptPubKeyMan
{
protected:
    WalletStorage& m_storage;

public:
    explicit ScriptPubKeyMan(WalletStorage& storage) : m_storage(storage) {}
    virtual ~ScriptPubKeyMan() = default;
    ScriptPubKeyMan(const ScriptPubKeyMan&) = delete;
    ScriptPubKeyMan& operator=(const ScriptPubKeyMan&) = delete;

    virtual bool GetNewDestination(OutputType type, CTxDestination& dest, std::string& error);
    virtual isminetype IsMine(const CScript& script) const;

    /** Whether master_key decrypts this manager's keys; accept_no_keys lets a
     *  manager without encrypted keys pass. */
    virtual bool CheckDecryptionKey(const SecureBytes& master_key, bool accept_no_keys = false);
    virtual bool Encrypt(const SecureBytes& master_key, WalletBatch* batch);
    /** What puts the manager's keys (and what goes with them) back as they are
     *  now, for an encryption the file did not keep; null when it has none. */
    virtual std::function<void()> KeysRestorer() { return nullptr; }

    virtual bool GetReservedDestination(OutputType type, bool internal, CTxDestination& address, int64_t& index,
                                        CKeyPool& keypool, std::string& error);
    /** Reserves the address GetReservedDestination of type (and internal) would
     *  hand out when that writes nothing (no top-up first): in memory only, until
     *  KeepDestination stores its use or ReturnDestination gives it back for the
     *  next reservation. Reservations at once get distinct addresses. False,
     *  nothing reserved, when a write would be needed. */
    virtual bool ReserveWithoutWrite(OutputType type, bool internal, CTxDestination& address, int64_t& index,
                                     CKeyPool& keypool);
    /** The reserved address is used for good. False when that could not be
     *  stored: it stays used here, but must not be given out (a restart would
     *  offer it again). */
    virtual bool KeepDestination(int64_t index, const OutputType& type);
    virtual void ReturnDestination(int64_t index, bool internal, const CTxDestination& addr);

    /** Fills the address supply to size; 0 means the configured size. */
    virtual bool TopUp(unsigned int size = 0);
    /** The keys (positions, for a descriptor) a load of this manager meets after
     *  TopUp(size) has filled its pools to size; with size 0, as it stands. What
     *  a refill may grow a wallet to is judged by it. */
    virtual uint64_t KeysAfterTopUp(unsigned int size) const;

    /** Reacts to script seen in a wallet transaction. */
    virtual void MarkUnusedAddresses(const CScript& script);

    /** Sets up key generation (a new seed) when needed or when forced. */
    virtual bool SetupGeneration(bool force = false);

    virtual bool IsHDEnabled() const;

    /** Whether an address (a change address when internal) can be handed out now. */
    virtual bool CanGetAddresses(bool internal = false) const;

    virtual bool Upgrade(int prev_version, int new_version, bilingual_str& error);

    virtual bool HavePrivateKeys() const;

    /** Forgets state that a rewrite of the database dropped. */
    virtual void RewriteDB();

    virtual int64_t GetOldestKeyPoolTime() const;
    virtual unsigned int GetKeyPoolSize() const;
    virtual int64_t GetTimeFirstKey() const;

    virtual std::unique_ptr<CKeyMetadata> GetMetadata(const CTxDestination& dest) const;
    virtual std::unique_ptr<SigningProvider> GetSolvingProvider(const CScript& script) const;

    /** Whether this manager can give solving data for script; may fill sigdata. */
    virtual bool CanProvide(const CScript& script, SignatureData& sigdata);

    virtual bool SignTransaction(CMutableTransaction& tx, const std::map<COutPoint, Coin>& coins, int sighash,
                                 std::map<int, std::string>& input_errors) const;
    virtual SigningResult SignMessage(const std::string& message, const PKHash& pkhash, std::string& str_sig) const;
    virtual TransactionError FillPSBT(PartiallySignedTransaction& psbt, const PrecomputedTransactionData& txdata,
                                      int sighash_type = 1, bool sign = true, bool zlp32derivs = false,
                                      int* n_signed = nullptr) const;

    virtual uint256 GetID() const;

    /** One log line starting with the wallet's display name and a space. */
    template <typename... Params>
    void WalletLogPrintf(const std::string& fmt, const Params&... parameters) const
    {
        LogPrintf(("%s " + fmt).c_str(), m_storage.GetDisplayName(), parameters...);
    }

    /** The manager now has (true) or no longer has (false) watch-only scripts. */
    boost::signals2::signal<void(bool have_watch_only)> NotifyWatchonlyChanged;
    /** Whether addresses can be handed out may have changed. */
    boost::signals2::signal<void()> NotifyCanGetAddressesChanged;
};

} // namespace wallet

#endif // ZELNO_WALLET_SCRIPTPUBKEYMAN_H
