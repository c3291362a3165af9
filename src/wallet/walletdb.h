#ifndef ZELNO_WALLET_WALLETDB_H
#define ZELNO_WALLET_WALLETDB_H

// The wallet's records: the record type strings, the stored forms of the key
// managers' records, and WalletBatch, the typed reads and writes every other part
// of the wallet goes through. Also the one entry through which a wallet path
// becomes an open wallet database, and the periodic flush job over the open
// databases.
//
// A key is the record type string (CompactSize length and bytes) followed by the
// record's key fields; values are in the storage serialisation at CLIENT_VERSION.
// These layouts are what wallet files hold: never change them.

#include <pubkey.h>
#include <script/descriptor.h>
#include <script/keyorigin.h>
#include <script/script.h>
#include <script/standard.h>
#include <support/allocators/secure.h>
#include <uint256.h>
#include <wallet/db.h>

#include <cstdint>
#include <functional>
#include <ios>
#include <list>
#include <memory>
#include <string>
#include <vector>

struct bilingual_str;
struct CBlockLocator;
struct CExtPubKey;
enum class OutputType;

namespace wallet {

class CMasterKey;
class CWallet;
class CWalletTx;

/** What a whole-file read gives; the numbers are part of the interface. */
enum class DBLoadResult {
    LOADED = 0,
    CORRUPT = 1,            //!< unusable: key data damaged, the walk or a step after it failed
    NONCRITICAL_ERROR = 2,  //!< records other than keys failed; the wallet is usable
    TOO_NEW = 3,
    LOAD_FAILURE = 4,       //!< rewriting a transaction failed while renumbering
    NEEDS_REWRITE = 5,      //!< an encrypted wallet of an old client
};

/** The record type strings. */
namespace DBKeys {
extern const std::string ACENTRY;
extern const std::string ACTIVEEXTERNALSPK;
extern const std::string ACTIVEINTERNALSPK;
extern const std::string BESTBLOCK;
extern const std::string BESTBLOCK_NOMERKLE;
extern const std::string CRYPTED_KEY;
extern const std::string CRYPTED_PQKEY;
extern const std::string CSCRIPT;
extern const std::string DEFAULTKEY;
extern const std::string DESTDATA;
extern const std::string FLAGS;
extern const std::string HDCHAIN;
extern const std::string KEYMETA;
extern const std::string KEY;
extern const std::string MASTER_KEY;
extern const std::string MINVERSION;
extern const std::string NAME;
extern const std::string OLD_KEY;
extern const std::string ORDERPOSNEXT;
extern const std::string POOL;
extern const std::string PQHDCHAIN;
extern const std::string PQKEY;
extern const std::string PQKEYMETA;
extern const std::string PQRESCANFROM;
extern const std::string PURPOSE;
extern const std::string SETTINGS;
extern const std::string TX;
extern const std::string VERSION;
extern const std::string WALLETDESCRIPTOR;
extern const std::string WALLETDESCRIPTORCKEY;
extern const std::string WALLETDESCRIPTORKEY;
extern const std::string WATCHMETA;
extern const std::string WATCHS;
} // namespace DBKeys

/** A legacy wallet's HD seed and its two derivation counters. */
class CHDChain
{
public:
    static constexpr int VERSION_HD_BASE = 1;
    static constexpr int VERSION_HD_CHAIN_SPLIT = 2;
    static constexpr int CURRENT_VERSION = VERSION_HD_CHAIN_SPLIT;

    int nVersion{CURRENT_VERSION};
    uint32_t nExternalChainCounter{0};
    CKeyID seed_id;
    uint32_t nInternalChainCounter{0};

    SERIALIZE_METHODS(CHDChain, obj)
    {
        READWRITE(obj.nVersion, obj.nExternalChainCounter, obj.seed_id);
        if (obj.nVersion >= VERSION_HD_CHAIN_SPLIT) READWRITE(obj.nInternalChainCounter);
    }

    friend bool operator==(const CHDChain& a, const CHDChain& b)
    {
        return a.nVersion == b.nVersion && a.nExternalChainCounter == b.nExternalChainCounter &&
               a.seed_id == b.seed_id && a.nInternalChainCounter == b.nInternalChainCounter;
    }
};

/** The next post-quantum derivation indexes and the seed they derive from: 28 bytes,
 *  no version. */
struct PQHDChain {
    uint32_t mldsa_index{0};
    uint32_t slhdsa_index{0};
    CKeyID seed_id;

    SERIALIZE_METHODS(PQHDChain, obj) { READWRITE(obj.mldsa_index, obj.slhdsa_index, obj.seed_id); }

    friend bool operator==(const PQHDChain& a, const PQHDChain& b)
    {
        return a.mldsa_index == b.mldsa_index && a.slhdsa_index == b.slhdsa_index && a.seed_id == b.seed_id;
    }
};

/** What the wallet knows of a key or watched script: when it appeared and, for a
 *  derived key, how. The stored version decides which fields follow. */
class CKeyMetadata
{
public:
    static constexpr int VERSION_BASIC = 1;
    static constexpr int VERSION_WITH_HDDATA = 10;
    static constexpr int VERSION_WITH_KEY_ORIGIN = 12;
    static constexpr int CURRENT_VERSION = VERSION_WITH_KEY_ORIGIN;

    int nVersion{CURRENT_VERSION};
    int64_t nCreateTime{0}; //!< seconds; 0 = unknown
    std::string hdKeypath;
    CKeyID hd_seed_id;
    KeyOriginInfo key_origin;
    bool has_key_origin{false};

    CKeyMetadata() = default;
    explicit CKeyMetadata(int64_t create_time) : nCreateTime(create_time) {}

    SERIALIZE_METHODS(CKeyMetadata, obj)
    {
        READWRITE(obj.nVersion, obj.nCreateTime);
        if (obj.nVersion >= VERSION_WITH_HDDATA) READWRITE(obj.hdKeypath, obj.hd_seed_id);
        if (obj.nVersion >= VERSION_WITH_KEY_ORIGIN) {
            READWRITE(obj.key_origin.fingerprint, obj.key_origin.path, obj.has_key_origin);
        }
    }

    friend bool operator==(const CKeyMetadata& a, const CKeyMetadata& b)
    {
        return a.nVersion == b.nVersion && a.nCreateTime == b.nCreateTime && a.hdKeypath == b.hdKeypath &&
               a.hd_seed_id == b.hd_seed_id && a.key_origin == b.key_origin && a.has_key_origin == b.has_key_origin;
    }
};

/** One entry of a legacy key pool. The value starts with the writer's stream
 *  version, which readers skip; a value ending after the key reads both flags false. */
class CKeyPool
{
public:
    int64_t nTime;
    CPubKey vchPubKey;
    bool fInternal{false};
    bool m_pre_split{false};

    CKeyPool();
    CKeyPool(const CPubKey& pubkey, bool internal);

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        const int version = s.GetVersion();
        s << version << nTime << vchPubKey << fInternal << m_pre_split;
    }

    template <typename Stream>
    void Unserialize(Stream& s)
    {
        int version;
        s >> version >> nTime >> vchPubKey;
        fInternal = false;
        m_pre_split = false;
        if (s.empty()) return;
        s >> fInternal;
        if (s.empty()) return;
        s >> m_pre_split;
    }
};

/** The value of a "pqkey" or "cpqkey" record: the key's type (MLDSA or SLHDSA as one
 *  byte), its public key, and its secret key, plain or encrypted. */
struct PQKeyRecord {
    uint8_t type{0};
    std::vector<unsigned char> pubkey;
    std::vector<unsigned char> secret;

    SERIALIZE_METHODS(PQKeyRecord, obj) { READWRITE(obj.type, obj.pubkey, obj.secret); }
};

/** A descriptor with its bookkeeping. Stored as its text (with checksum), the
 *  creation time, next_index and then the range; the cache has records of its own. */
class WalletDescriptor
{
public:
    std::shared_ptr<Descriptor> descriptor;
    int64_t creation_time{0};
    int32_t range_start{0}; //!< first index of the range, inclusive
    int32_t range_end{0};   //!< end of the range, exclusive
    int32_t next_index{0};  //!< next index to hand out
    DescriptorCache cache;

    WalletDescriptor() = default;
    WalletDescriptor(std::shared_ptr<Descriptor> desc, int64_t time, int32_t start, int32_t end, int32_t next)
        : descriptor(std::move(desc)), creation_time(time), range_start(start), range_end(end), next_index(next) {}

    /** The most positions a range may hold: the top-up never grows one past it
     *  and a stored range larger than it is loaded as LimitLoadedRange says, since
     *  every position of a loaded range is derived and indexed, and a crafted
     *  record or a huge -keypool must not make a load derive without end. */
    static constexpr int32_t MAX_RANGE_SIZE{2'000'000};

    /** Parses stored text (checksum required); throws std::ios_base::failure
     *  "Invalid descriptor: " and the parser's reason when it does not parse. */
    void DeserializeDescriptor(const std::string& text);
    /** Why the range and next index cannot be used, or empty. Stored numbers are
     *  signed 32-bit: an end at or above 2^31 reads negative and is "descriptor
     *  range end out of range"; the start must not be after the end,
     *  next_index must lie in [range_start, range_end] and at most
     *  MAX_RANGE_SIZE past range_start (else "descriptor range too large"), so
     *  that a load derives at most that plus its look-ahead. */
    std::string RangeError() const;
    /** For a usable stored range of more than MAX_RANGE_SIZE positions (an
     *  earlier version imported such): ends it look_ahead (at least 1) past
     *  next_index, or past range_start when that is higher, so the load derives
     *  what the look-ahead needs and not every position; the top-ups grow it as
     *  addresses are used. True when it changed. */
    bool LimitLoadedRange(int32_t look_ahead);

    SERIALIZE_METHODS(WalletDescriptor, obj)
    {
        std::string text;
        SER_WRITE(obj, text = obj.descriptor ? obj.descriptor->ToString() : std::string());
        READWRITE(text, obj.creation_time, obj.next_index, obj.range_start, obj.range_end);
        SER_READ(obj, obj.DeserializeDescriptor(text));
    }
};

/** The typed operations on a wallet's records, over a batch of its own on the
 *  database. Every successful write or erase raises the database's update counter
 *  and every 1,000th flushes. Writes of keys, scripts and post-quantum keys never
 *  replace a record. The multi-record writes (WriteKey, the encrypted-key writers,
 *  the watch-only pair and the descriptor cache) are atomic: they run in a
 *  transaction of their own, or inside the one already open on the database. A
 *  short-lived object for one thread; it takes no lock. */
class WalletBatch
{
public:
    explicit WalletBatch(WalletDatabase& database, bool flush_on_close = true)
        : m_batch(database.MakeBatch(flush_on_close)), m_database(database) {}
    WalletBatch(const WalletBatch&) = delete;
    WalletBatch& operator=(const WalletBatch&) = delete;

    bool WriteName(const std::string& address, const std::string& label);
    bool EraseName(const std::string& address);
    bool WritePurpose(const std::string& address, const std::string& purpose);
    bool ErasePurpose(const std::string& address);

    /** Writes the record unless the file holds it byte for byte already. */
    bool WriteTx(const CWalletTx& wtx);
    bool EraseTx(const uint256& hash);
    bool WriteKeyMetadata(const CKeyMetadata& meta, const CPubKey& pubkey, bool overwrite);
    bool WritePQKeyMetadata(const CKeyMetadata& meta, const uint256& id, bool overwrite);
    /** "keymeta" (never replacing) and "key" with its checksum. */
    bool WriteKey(const CPubKey& pubkey, const SecureBytes& privkey, const CKeyMetadata& meta);
    /** "keymeta" (replacing) and "ckey", and erases "key". A "ckey" already there
     *  keeps its stored secret and is rewritten with that secret's checksum. */
    bool WriteCryptedKey(const CPubKey& pubkey, const std::vector<unsigned char>& crypted_secret, const CKeyMetadata& meta);
    bool WritePQKey(const uint256& id, OutputType type, const std::vector<unsigned char>& pubkey,
                    const std::vector<unsigned char>& secret);
    /** "cpqkey", and erases "pqkey". */
    bool WriteCryptedPQKey(const uint256& id, OutputType type, const std::vector<unsigned char>& pubkey,
                           const std::vector<unsigned char>& crypted_secret);
    bool ErasePQKey(const uint256& id);
    bool WriteMasterKey(unsigned int id, const CMasterKey& master_key);
    /** False, with nothing logged, when a record of hash exists: it is never
     *  replaced. */
    bool WriteCScript(const uint160& hash, const CScript& script);

    bool WriteWatchOnly(const CScript& script, const CKeyMetadata& meta);
    bool EraseWatchOnly(const CScript& script);

    /** The height of the first block a locked wallet judged while a post-quantum
     *  look-ahead could not follow ("pqrescanfrom", a 32-bit integer). */
    bool WritePQRescanFrom(int height);
    bool ErasePQRescanFrom();

    /** Writes an empty "bestblock" and the locator as "bestblock_nomerkle". */
    bool WriteBestBlock(const CBlockLocator& locator);
    /** A non-empty "bestblock", else "bestblock_nomerkle". */
    bool ReadBestBlock(CBlockLocator& locator);

    bool WriteOrderPosNext(int64_t order_pos_next);
    bool ReadPool(int64_t pool, CKeyPool& keypool);
    bool WritePool(int64_t pool, const CKeyPool& keypool);
    bool ErasePool(int64_t pool);
    bool WriteMinVersion(int version);

    bool WriteActiveScriptPubKeyMan(uint8_t type, const uint256& id, bool internal);
    bool EraseActiveScriptPubKeyMan(uint8_t type, bool internal);

    bool WriteDescriptorKey(const uint256& desc_id, const CPubKey& pubkey, const SecureBytes& privkey);
    /** "walletdescriptorckey", and erases "walletdescriptorkey". */
    bool WriteCryptedDescriptorKey(const uint256& desc_id, const CPubKey& pubkey, const std::vector<unsigned char>& secret);
    bool WriteDescriptor(const uint256& desc_id, const WalletDescriptor& descriptor);
    bool WriteDescriptorDerivedCache(const CExtPubKey& xpub, const uint256& desc_id, uint32_t key_exp_index, uint32_t der_index);
    bool WriteDescriptorParentCache(const CExtPubKey& xpub, const uint256& desc_id, uint32_t key_exp_index);
    bool WriteDescriptorLastHardenedCache(const CExtPubKey& xpub, const uint256& desc_id, uint32_t key_exp_index);
    /** Parents, then derived keys, then last hardened keys; all or nothing. */
    bool WriteDescriptorCacheItems(const uint256& desc_id, const DescriptorCache& cache);

    bool WriteHDChain(const CHDChain& chain);
    bool WritePQHDChain(const PQHDChain& chain);
    bool WriteWalletFlags(uint64_t flags);
    bool WriteDestData(const std::string& address, const std::string& key, const std::string& value);
    bool EraseDestData(const std::string& address, const std::string& key);

    bool TxnBegin();
    bool TxnCommit();
    bool TxnAbort();

    // --- Whole-file reads (walletdb/load.cpp) ---------------------------------

    /** Called after every record read with the count so far; false stops the
     *  walk (a shutdown), which then fails with CORRUPT having written nothing. */
    using LoadProgress = std::function<bool(uint64_t records_read)>;
    /** The most positions one load derives over all descriptor records of a
     *  file (each loaded range is derived whole, at about 500 bytes a position):
     *  the most one range grows to, WalletDescriptor::MAX_RANGE_SIZE, and a
     *  quarter as much again for all the others, so that a load stays near
     *  1.2 GB and a few minutes. A file whose ranges sum to more is refused. */
    static constexpr int64_t MAX_LOADED_POSITIONS{2'500'000};
    /** Reads every record into pwallet, a newly constructed wallet, under its
     *  lock; then applies active managers, caches and keys, reconciles the
     *  post-quantum chain and runs the repairs. Never throws: a failed step
     *  after the walk is CORRUPT, logged as "Error loading wallet: <step>: <text>".
     *  A record refused as critical (a key, the master key, a descriptor) ends
     *  the load after the walk, before anything is derived or written, and so
     *  do descriptor ranges of more than MAX_LOADED_POSITIONS in all (CORRUPT,
     *  naming the largest records with their sizes). reason
     *  (when given) receives why a CORRUPT load failed, in words naming the
     *  record: the first reason met; it is left empty otherwise. */
    DBLoadResult LoadWallet(CWallet* pwallet, const LoadProgress& progress = {}, std::string* reason = nullptr);
    /** Every "tx" record's txid and decoded entry. */
    DBLoadResult FindWalletTx(std::vector<uint256>& tx_hashes, std::list<CWalletTx>& wtxs);
    /** Erases the "tx" records of the txids in hashes_in (sorted in place) that
     *  the file holds; hashes_out lists them, also those whose erase failed. */
    DBLoadResult ZapSelectTx(std::vector<uint256>& hashes_in, std::vector<uint256>& hashes_out);
    /** "key", "mkey", "ckey", "pqkey", "cpqkey" and "pqkeymeta". */
    static bool IsKeyType(const std::string& type);

private:
    /** Store, in a transaction with the database's mark (MarkSecretsReplaced)
     *  when it replaces a secret record. */
    template <typename K, typename T>
    bool WriteIC(const K& key, const T& value, bool overwrite = true);
    /** Writes the record and does the bookkeeping. */
    template <typename K, typename T>
    bool Store(const K& key, const T& value, bool overwrite);
    /** What a write that never replaces a record did. */
    enum class Inserted { WRITTEN, EXISTS, FAILED };
    /** Writes the record unless one of key exists; says which. */
    template <typename K, typename T>
    Inserted InsertIC(const K& key, const T& value);
    /** Unstore, with the database's mark when it erases a secret record. */
    template <typename K>
    bool EraseIC(const K& key);
    /** Erases the record and does the bookkeeping. */
    template <typename K>
    bool Unstore(const K& key);
    /** Runs fn in a transaction of its own when none is open, committing when fn
     *  succeeds and rolling back when it fails; inside the open one otherwise. */
    template <typename Fn>
    bool Atomically(Fn&& fn);

    std::unique_ptr<DatabaseBatch> m_batch;
    WalletDatabase& m_database;
};

/** Inspects path without opening anything, decides whether a database may be
 *  opened or created there and in which format, refuses the old btree format, and
 *  opens the SQLite case. Null on failure, with status and error set; only an
 *  error of the probes' existence tests leaves as an exception. */
std::unique_ptr<WalletDatabase> MakeDatabase(const fs::path& path, const DatabaseOptions& options, DatabaseStatus& status, bilingual_str& error);

/** One run of the flush job over these databases: each one whose update counter
 *  has been still for at least 2 seconds since it last changed, and which has not
 *  been flushed at that count, is asked to PeriodicFlush. A run that overlaps
 *  another is skipped. Runs on the scheduler thread. */
void MaybeCompactWalletDB(const std::vector<WalletDatabase*>& databases);

} // namespace wallet

#endif // ZELNO_WALLET_WALLETDB_H
