// Reading a whole wallet file: the record walk with the decoding of every record
// type into the wallet or a scan state, the steps after the walk, and the other
// whole-file reads (transactions only, and their selective erase).

#include <wallet/walletdb.h>

#include <extkey.h>
#include <hash.h>
#include <hdkeypath.h>
#include <key.h>
#include <key_io.h>
#include <logging.h>
#include <outputtype.h>
#include <util/args.h>
#include <util/parallel.h>
#include <util/system.h>
#include <wallet/crypter.h>
#include <wallet/scriptpubkeyman/descriptor.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/scriptpubkeyman/pq_descriptor.h>
#include <wallet/transaction.h>
#include <wallet/wallet.h>
#include <wallet/wallet/decoded_txs.h>
#include <wallet/walletdb/cache_keys.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace wallet {

namespace {

constexpr int NEWEST_READABLE_VERSION = 169900; // FEATURE_PRE_SPLIT_KEYPOOL
constexpr int WRITTEN_CLIENT_VERSION = 301;

/** A post-quantum output script: a witness program of version 2 or 3. */
bool IsPQProgram(const CScript& script)
{
    int version;
    std::vector<unsigned char> program;
    return script.IsWitnessProgram(version, program) && (version == 2 || version == 3);
}

/** A "tx" record as read (its key after the type, and its value, as places in
 *  its slice's bytes), and what decoding it gave: the entry when the record holds
 *  a transaction whose txid is the one in its key, and the text to log. */
struct TxRecord {
    size_t offset{0};
    size_t key_size{0};
    size_t value_size{0};
    /** A node for the wallet's map, so that the entry is never copied. */
    TxNode entry;
    std::string err;
    bool repaired{false};
    /** Its transaction pays a post-quantum script. */
    bool pays_pq{false};
};

/** Records read one after another, with their bytes in one buffer: the walk
 *  copies each record once and allocates only as the buffer grows. */
struct TxSlice {
    std::vector<char> bytes;
    std::vector<TxRecord> records;
};

/** Makes stream hold the size bytes from at, copied in one block into the space
 *  it already has (inserting the range copies byte by byte through its allocator,
 *  and a fresh stream allocates, and wipes on release, for every record). */
void FillStream(CDataStream& stream, const char* at, size_t size)
{
    stream.clear();
    stream.resize(size);
    if (size > 0) std::memcpy(stream.data(), at, size);
}

/** The two streams a decoding thread reads its records through, reused for
 *  every record it decodes. */
struct RecordStreams {
    CDataStream key{SER_STORAGE, CLIENT_VERSION};
    CDataStream value{SER_STORAGE, CLIENT_VERSION};
};

/** Reads a "tx" record's entry, refusing (without text) one whose transaction is
 *  not the txid of its key; an old layout is repaired and marked for rewriting. */
void DecodeTxRecord(const CWallet& wallet, const std::vector<char>& bytes, TxRecord& rec, RecordStreams& streams)
{
    try {
        const char* at = bytes.data() + rec.offset;
        CDataStream& key = streams.key;
        CDataStream& value = streams.value;
        FillStream(key, at, rec.key_size);
        FillStream(value, at + rec.key_size, rec.value_size);
        uint256 hash;
        key >> hash;
        std::map<uint256, CWalletTx> one;
        CWalletTx& wtx = one.try_emplace(hash, &wallet, nullptr).first->second;
        value >> wtx;
        if (wtx.GetHash() != hash) return;
        const uint32_t flag_word = wtx.time_received_is_tx_time;
        if (flag_word >= 31404 && flag_word <= 31703) {
            if (value.empty()) {
                rec.err = strprintf("LoadWallet() repairing tx ver=%d %s", flag_word, hash.ToString());
                wtx.time_received_is_tx_time = 0;
            } else {
                char true_flag, unused_byte;
                std::string unused_text;
                value >> true_flag >> unused_byte >> unused_text;
                rec.err = strprintf("LoadWallet() upgrading tx ver=%d %d %s", flag_word, true_flag, hash.ToString());
                wtx.time_received_is_tx_time = static_cast<unsigned char>(true_flag);
            }
            rec.repaired = true;
        }
        const auto& outs = wtx.tx->vout;
        rec.pays_pq = std::any_of(outs.begin(), outs.end(), [](const CTxOut& out) { return IsPQProgram(out.scriptPubKey); });
        rec.entry = one.extract(one.begin());
    } catch (const std::exception& e) {
        if (rec.err.empty()) rec.err = e.what();
    } catch (...) {
        if (rec.err.empty()) rec.err = "Caught unknown exception in ReadKeyValue";
    }
}

/** Decodes the walk's "tx" records while the walk reads on: parsing and hashing
 *  the transactions is most of loading a large file and needs nothing of the
 *  wallet, so full slices of records go to a few helper threads (started as the
 *  slices come, none for a small file, and no more than the processors the
 *  loading thread may run on besides its own); what they have not taken when
 *  the walk ends, the walk's thread decodes. A helper that cannot be started
 *  leaves its share to the others. */
class TxRecordDecoder
{
public:
    explicit TxRecordDecoder(const CWallet& wallet) : m_wallet(wallet) {}
    TxRecordDecoder(const TxRecordDecoder&) = delete;
    TxRecordDecoder& operator=(const TxRecordDecoder&) = delete;
    ~TxRecordDecoder() { Stop(/*drain=*/false); }

    /** A record: the rest of its key (after the type) and its value. */
    void Add(const CDataStream& key, const CDataStream& value)
    {
        if (m_slices.empty() || m_slices.back().records.size() == SLICE) {
            Publish();
            TxSlice& slice = m_slices.emplace_back();
            slice.records.reserve(SLICE);
            slice.bytes.reserve(SLICE * (key.size() + value.size()));
        }
        TxSlice& slice = m_slices.back();
        TxRecord& rec = slice.records.emplace_back();
        rec.offset = slice.bytes.size();
        rec.key_size = key.size();
        rec.value_size = value.size();
        slice.bytes.insert(slice.bytes.end(), key.begin(), key.end());
        slice.bytes.insert(slice.bytes.end(), value.begin(), value.end());
    }
    /** Every record added, decoded, in slices in the order added. */
    std::list<TxSlice>& Finish()
    {
        Publish();
        Stop(/*drain=*/true);
        return m_slices;
    }

private:
    static constexpr size_t SLICE = 256;
    static constexpr size_t MAX_HELPERS = 3;

    /** Hands the last slice to the helpers, starting one more when there is room. */
    void Publish()
    {
        if (m_slices.empty() || m_published == m_slices.size()) return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(&m_slices.back());
        }
        m_published = m_slices.size();
        m_cv.notify_one();
        if (m_helpers.size() < m_wanted_helpers && !m_no_more_helpers) {
            try {
                m_helpers.emplace_back([this] { Help(); });
            } catch (const std::system_error&) {
                m_no_more_helpers = true;
            }
        }
    }
    TxSlice* Take(bool wait)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (wait) m_cv.wait(lock, [&] { return !m_queue.empty() || m_done; });
        if (m_queue.empty()) return nullptr;
        TxSlice* slice = m_queue.front();
        m_queue.pop_front();
        return slice;
    }
    void Decode(TxSlice& slice, RecordStreams& streams)
    {
        for (TxRecord& rec : slice.records) DecodeTxRecord(m_wallet, slice.bytes, rec, streams);
        std::vector<char>().swap(slice.bytes);
    }
    void Help()
    {
        RecordStreams streams;
        while (TxSlice* slice = Take(/*wait=*/true)) Decode(*slice, streams);
    }
    /** Ends the helpers; with drain, once every published slice is decoded. */
    void Stop(bool drain)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
            if (!drain) m_queue.clear();
        }
        m_cv.notify_all();
        RecordStreams streams;
        while (TxSlice* slice = Take(/*wait=*/false)) Decode(*slice, streams);
        for (std::thread& helper : m_helpers) helper.join();
        m_helpers.clear();
    }

    const CWallet& m_wallet;
    /** Slices keep their place while later ones are added. */
    std::list<TxSlice> m_slices;
    size_t m_published{0};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<TxSlice*> m_queue; //!< m_mutex
    bool m_done{false};                         //!< m_mutex
    std::vector<std::thread> m_helpers;
    /** One processor is the walk's. */
    const size_t m_wanted_helpers{std::min<size_t>(MAX_HELPERS, util::UsableCores() - 1)};
    bool m_no_more_helpers{false};
};

/** What one load gathers before it can be applied. */
struct CWalletScanState {
    unsigned int m_key_count{0};
    unsigned int m_crypted_key_count{0};
    unsigned int m_watch_key_count{0};
    unsigned int m_key_meta_count{0};
    unsigned int m_unknown_record_count{0};
    bool m_is_encrypted{false};
    bool m_any_unordered{false};
    std::vector<uint256> m_txs_to_rewrite;
    std::map<OutputType, uint256> m_active_external;
    std::map<OutputType, uint256> m_active_internal;
    std::map<uint256, DescriptorCache> m_desc_caches;
    /** Each descriptor record's id with the positions its load derives. */
    std::vector<std::pair<uint256, int64_t>> m_desc_positions;
    std::map<std::pair<uint256, CKeyID>, CKey> m_desc_keys;
    std::map<std::pair<uint256, CKeyID>, std::pair<CPubKey, std::vector<unsigned char>>> m_desc_crypted_keys;
    std::map<CKeyID, CHDChain> m_seed_chains;
    /** Descriptor ids that came with cache records, and with key records. */
    std::set<uint256> m_cache_ids;
    std::set<uint256> m_key_ids;
    /** The "tx" records in the order read, decoded beside the walk. */
    TxRecordDecoder m_tx_records;
    /** The txids of those paying a post-quantum script. */
    std::vector<uint256> m_pq_paying;

    explicit CWalletScanState(const CWallet& wallet) : m_tx_records(wallet) {}
};

/** A record that is refused with this text. */
struct RecordError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Refuse(const std::string& text) { throw RecordError(text); }

bool IsDescriptorWallet(const CWallet& wallet) { return wallet.IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS); }

/** Whether a descriptor wallet can have a post-quantum manager at all. */
bool CanHavePQManager(const CWallet& wallet)
{
    return !wallet.IsWalletFlagSet(WALLET_FLAG_EXTERNAL_SIGNER) && !wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS);
}

/** The manager of keys, key metadata and chains: the post-quantum manager in a
 *  descriptor wallet, the legacy manager otherwise. */
LegacyScriptPubKeyMan& LegacyStyleManager(CWallet& wallet, const std::string& type)
{
    LegacyScriptPubKeyMan* spkm = nullptr;
    if (IsDescriptorWallet(wallet)) {
        if (CanHavePQManager(wallet)) spkm = wallet.GetOrCreateDescriptorPQScriptPubKeyMan();
    } else {
        spkm = wallet.GetOrCreateLegacyScriptPubKeyMan();
    }
    if (!spkm) Refuse("Error reading wallet database: " + type + " record without a key manager to receive it");
    return *spkm;
}

/** The legacy manager, for the records only a legacy wallet has. */
LegacyScriptPubKeyMan& LegacyManager(CWallet& wallet, const std::string& type)
{
    LegacyScriptPubKeyMan* spkm = IsDescriptorWallet(wallet) ? nullptr : wallet.GetOrCreateLegacyScriptPubKeyMan();
    if (!spkm) Refuse("Error reading wallet database: " + type + " record without a key manager to receive it");
    return *spkm;
}

CPubKey ReadPubKey(CDataStream& key)
{
    CPubKey pubkey;
    key >> pubkey;
    if (!pubkey.IsValid()) Refuse("Error reading wallet database: CPubKey corrupt");
    return pubkey;
}

uint256 PlainChecksum(const CPubKey& pubkey, const CPrivKey& privkey)
{
    return Hash(Span<const unsigned char>(pubkey.data(), pubkey.size()), Span<const unsigned char>(privkey.data(), privkey.size()));
}

void AddSeedChain(CWalletScanState& state, const CKeyMetadata& meta)
{
    if (meta.nVersion < CKeyMetadata::VERSION_WITH_HDDATA || meta.hd_seed_id.IsNull() || meta.hdKeypath.empty()) return;
    uint32_t index = 0;
    bool internal = false;
    if (meta.hdKeypath != "s" && meta.hdKeypath != "m") {
        std::vector<uint32_t> path;
        if (meta.has_key_origin) {
            path = meta.key_origin.path;
        } else if (!ParseHDKeypath(meta.hdKeypath, path)) {
            Refuse("Error reading wallet database: keymeta with invalid HD keypath");
        }
        if (path.size() != 3) Refuse("Error reading wallet database: keymeta found with unexpected path");
        if (path[0] != 0x80000000) {
            Refuse(strprintf("Unexpected path index of 0x%08x (expected 0x80000000) for the element at index 0", path[0]));
        }
        if (path[1] != 0x80000000 && path[1] != 0x80000001) {
            Refuse(strprintf("Unexpected path index of 0x%08x (expected 0x80000000 or 0x80000001) for the element at index 1", path[1]));
        }
        if ((path[2] & 0x80000000) == 0) {
            Refuse(strprintf("Unexpected path index of 0x%08x (expected to be greater than or equal to 0x80000000)", path[2]));
        }
        internal = path[1] == 0x80000001;
        index = path[2] & ~0x80000000U;
    }
    auto [it, inserted] = state.m_seed_chains.try_emplace(meta.hd_seed_id);
    CHDChain& chain = it->second;
    if (inserted) {
        chain.nVersion = CHDChain::VERSION_HD_BASE;
        chain.seed_id = meta.hd_seed_id;
    }
    if (internal) {
        chain.nVersion = CHDChain::VERSION_HD_CHAIN_SPLIT;
        chain.nInternalChainCounter = std::max(chain.nInternalChainCounter, index);
    } else {
        chain.nExternalChainCounter = std::max(chain.nExternalChainCounter, index);
    }
}

std::vector<unsigned char> ReadExtKeyBytes(CDataStream& value)
{
    std::vector<unsigned char> bytes;
    value >> bytes;
    if (bytes.size() != ZLP32_EXTKEY_SIZE) Refuse("Error reading wallet database: extended key of a descriptor cache has the wrong size");
    return bytes;
}

CExtPubKey DecodeExtKey(const std::vector<unsigned char>& bytes)
{
    CExtPubKey xpub;
    xpub.Decode(bytes.data());
    return xpub;
}

OutputType PQKeyType(uint8_t type, const char* what)
{
    if (type != static_cast<uint8_t>(OutputType::MLDSA) && type != static_cast<uint8_t>(OutputType::SLHDSA)) {
        Refuse(std::string("Error reading wallet database: invalid ") + what + " type");
    }
    return static_cast<OutputType>(type);
}

/** The per-record handling; returns false for a record refused without text. */
bool HandleRecord(CWallet& wallet, CDataStream& key, CDataStream& value, CWalletScanState& state, const std::string& type,
                  std::string& err)
{
    AssertLockHeld(wallet.m_wallet_lock);
    if (type == DBKeys::NAME || type == DBKeys::PURPOSE) {
        std::string address, text;
        key >> address;
        value >> text;
        // As stored: an address that today's decoder refuses keeps its entry.
        CAddressBookData& entry = wallet.m_address_book[DecodeStoredDestination(address)];
        ++wallet.m_address_book_changes;
        if (type == DBKeys::NAME) {
            entry.SetLabel(text);
        } else {
            entry.purpose = text;
        }
    } else if (type == DBKeys::TX) {
        // Decoded beside the walk.
        state.m_tx_records.Add(key, value);
    } else if (type == DBKeys::WATCHS) {
        ++state.m_watch_key_count;
        CScript script;
        key >> script;
        uint8_t yes;
        value >> yes;
        if (yes == '1') LegacyManager(wallet, type).LoadWatchOnly(script);
    } else if (type == DBKeys::KEY) {
        const CPubKey pubkey = ReadPubKey(key);
        ++state.m_key_count;
        CPrivKey privkey;
        value >> privkey;
        uint256 checksum;
        try {
            uint256 read;
            value >> read;
            checksum = read;
        } catch (const std::ios_base::failure&) {
        }
        bool skip_check = false;
        if (!checksum.IsNull()) {
            if (PlainChecksum(pubkey, privkey) != checksum) Refuse("Error reading wallet database: CPubKey/CPrivKey corrupt");
            skip_check = true;
        }
        CKey secret;
        if (!secret.Load(privkey, pubkey, skip_check)) Refuse("Error reading wallet database: CPrivKey corrupt");
        if (!LegacyStyleManager(wallet, type).LoadKey(secret, pubkey)) {
            Refuse("Error reading wallet database: LegacyScriptPubKeyMan::LoadKey failed");
        }
    } else if (type == DBKeys::MASTER_KEY) {
        unsigned int id;
        key >> id;
        CMasterKey master_key;
        value >> master_key;
        if (wallet.m_master_keys.count(id) != 0) Refuse(strprintf("Error reading wallet database: duplicate CMasterKey id %u", id));
        wallet.m_master_keys[id] = master_key;
        wallet.m_master_key_max_id = std::max(wallet.m_master_key_max_id, id);
    } else if (type == DBKeys::CRYPTED_KEY) {
        const CPubKey pubkey = ReadPubKey(key);
        std::vector<unsigned char> secret;
        value >> secret;
        // A record with a matching checksum is whole: only one without makes the
        // next unlock check every key and rewrite it with one.
        bool checksum_valid = false;
        if (!value.empty()) {
            uint256 checksum;
            value >> checksum;
            if (Hash(secret) != checksum) Refuse("Error reading wallet database: Encrypted key corrupt");
            checksum_valid = true;
        }
        ++state.m_crypted_key_count;
        if (!LegacyStyleManager(wallet, type).LoadCryptedKey(pubkey, secret, checksum_valid)) {
            Refuse("Error reading wallet database: LegacyScriptPubKeyMan::LoadCryptedKey failed");
        }
        state.m_is_encrypted = true;
    } else if (type == DBKeys::PQKEY || type == DBKeys::CRYPTED_PQKEY) {
        const bool crypted = type == DBKeys::CRYPTED_PQKEY;
        uint256 id;
        key >> id;
        PQKeyRecord record;
        value >> record;
        const OutputType pq_type = PQKeyType(record.type, crypted ? "encrypted PQ key" : "PQ key");
        LegacyScriptPubKeyMan& spkm = LegacyStyleManager(wallet, type);
        if (crypted) {
            if (!spkm.LoadCryptedPQKey(id, pq_type, record.pubkey, record.secret)) {
                Refuse("Error reading wallet database: LegacyScriptPubKeyMan::LoadCryptedPQKey failed");
            }
            ++state.m_crypted_key_count;
            state.m_is_encrypted = true;
        } else {
            if (!spkm.LoadPQKey(id, pq_type, record.pubkey, SecureBytes(record.secret.begin(), record.secret.end()))) {
                Refuse("Error reading wallet database: LegacyScriptPubKeyMan::LoadPQKey failed");
            }
            ++state.m_key_count;
        }
    } else if (type == DBKeys::PQKEYMETA) {
        uint256 id;
        key >> id;
        CKeyMetadata meta;
        value >> meta;
        ++state.m_key_meta_count;
        LegacyStyleManager(wallet, type).LoadPQKeyMetadata(id, meta);
    } else if (type == DBKeys::KEYMETA) {
        CPubKey pubkey;
        key >> pubkey;
        CKeyMetadata meta;
        value >> meta;
        ++state.m_key_meta_count;
        LegacyStyleManager(wallet, type).LoadKeyMetadata(pubkey.GetID(), meta);
        AddSeedChain(state, meta);
    } else if (type == DBKeys::WATCHMETA) {
        CScript script;
        key >> script;
        CKeyMetadata meta;
        value >> meta;
        ++state.m_key_meta_count;
        LegacyManager(wallet, type).LoadScriptMetadata(CScriptID(script), meta);
    } else if (type == DBKeys::DEFAULTKEY) {
        CPubKey pubkey;
        value >> pubkey;
        if (!pubkey.IsValid()) Refuse("Error reading wallet database: Default Key corrupt");
    } else if (type == DBKeys::POOL) {
        int64_t index;
        key >> index;
        CKeyPool keypool;
        value >> keypool;
        LegacyManager(wallet, type).LoadKeyPool(index, keypool);
    } else if (type == DBKeys::CSCRIPT) {
        uint160 hash;
        key >> hash;
        CScript script;
        value >> script;
        if (!LegacyManager(wallet, type).LoadCScript(script)) {
            Refuse("Error reading wallet database: LegacyScriptPubKeyMan::LoadCScript failed");
        }
    } else if (type == DBKeys::ORDERPOSNEXT) {
        value >> wallet.m_order_pos_next;
    } else if (type == DBKeys::DESTDATA) {
        std::string address, data_key, data_value;
        key >> address >> data_key;
        value >> data_value;
        wallet.LoadDestData(DecodeStoredDestination(address), data_key, data_value);
    } else if (type == DBKeys::HDCHAIN) {
        CHDChain chain;
        value >> chain;
        LegacyStyleManager(wallet, type).LoadHDChain(chain);
    } else if (type == DBKeys::PQHDCHAIN) {
        PQHDChain chain;
        value >> chain;
        LegacyStyleManager(wallet, type).LoadPQHDChain(chain);
    } else if (type == DBKeys::OLD_KEY) {
        Refuse("Found unsupported 'wkey' record, try loading with version 0.18");
    } else if (type == DBKeys::ACTIVEEXTERNALSPK || type == DBKeys::ACTIVEINTERNALSPK) {
        uint8_t output_type;
        key >> output_type;
        uint256 id;
        value >> id;
        auto& active = type == DBKeys::ACTIVEINTERNALSPK ? state.m_active_internal : state.m_active_external;
        if (!active.emplace(static_cast<OutputType>(output_type), id).second) {
            Refuse("Multiple ScriptPubKeyMans specified for a single type");
        }
    } else if (type == DBKeys::WALLETDESCRIPTOR) {
        uint256 id;
        key >> id;
        WalletDescriptor desc;
        try {
            value >> desc;
        } catch (const std::exception& e) {
            Refuse(strprintf("descriptor %s: %s", id.ToString(), e.what()));
        }
        // Checked before any position is derived: the whole range is at load.
        if (const std::string range_error = desc.RangeError(); !range_error.empty()) {
            Refuse(strprintf("descriptor %s: %s", id.ToString(), range_error));
        }
        const int32_t stored_end = desc.range_end;
        const int64_t look_ahead = std::clamp<int64_t>(gArgs.GetArg("-keypool", int64_t{DEFAULT_KEYPOOL_SIZE}), 1,
                                                       WalletDescriptor::MAX_RANGE_SIZE);
        if (desc.LimitLoadedRange(static_cast<int32_t>(look_ahead))) {
            wallet.WalletLogPrintf("descriptor %s: of its range of %d positions from %d, the %d up to the look-ahead "
                                   "are watched\n",
                                   id.ToString(), int64_t{stored_end} - desc.range_start, desc.range_start,
                                   int64_t{desc.range_end} - desc.range_start);
        }
        state.m_desc_positions.emplace_back(id, int64_t{desc.range_end} - desc.range_start);
        state.m_desc_caches.try_emplace(id);
        wallet.LoadDescriptorScriptPubKeyMan(id, desc);
    } else if (type == DBKeys::WALLETDESCRIPTORCACHE) {
        uint256 id;
        uint32_t key_exp_index;
        key >> id >> key_exp_index;
        const CExtPubKey xpub = DecodeExtKey(ReadExtKeyBytes(value));
        state.m_cache_ids.insert(id);
        DescriptorCache& cache = state.m_desc_caches[id];
        if (key.empty()) {
            cache.CacheParentExtPubKey(key_exp_index, xpub);
        } else {
            uint32_t der_index;
            key >> der_index;
            cache.CacheDerivedExtPubKey(key_exp_index, der_index, xpub);
        }
    } else if (type == DBKeys::WALLETDESCRIPTORLHCACHE) {
        uint256 id;
        uint32_t key_exp_index;
        key >> id >> key_exp_index;
        const CExtPubKey xpub = DecodeExtKey(ReadExtKeyBytes(value));
        state.m_cache_ids.insert(id);
        state.m_desc_caches[id].CacheLastHardenedExtPubKey(key_exp_index, xpub);
    } else if (type == DBKeys::WALLETDESCRIPTORKEY) {
        uint256 id;
        key >> id;
        const CPubKey pubkey = ReadPubKey(key);
        ++state.m_key_count;
        CPrivKey privkey;
        uint256 checksum;
        value >> privkey >> checksum;
        if (PlainChecksum(pubkey, privkey) != checksum) Refuse("Error reading wallet database: CPubKey/CPrivKey corrupt");
        CKey secret;
        if (!secret.Load(privkey, pubkey, true)) Refuse("Error reading wallet database: CPrivKey corrupt");
        state.m_key_ids.insert(id);
        state.m_desc_keys.emplace(std::make_pair(id, pubkey.GetID()), secret);
    } else if (type == DBKeys::WALLETDESCRIPTORCKEY) {
        uint256 id;
        key >> id;
        const CPubKey pubkey = ReadPubKey(key);
        std::vector<unsigned char> secret;
        value >> secret;
        ++state.m_crypted_key_count;
        state.m_key_ids.insert(id);
        state.m_desc_crypted_keys.emplace(std::make_pair(id, pubkey.GetID()), std::make_pair(pubkey, secret));
        state.m_is_encrypted = true;
    } else if (type == DBKeys::PQRESCANFROM) {
        int32_t height;
        value >> height;
        if (height >= 0) wallet.LoadPQRescanFrom(height);
    } else if (type == DBKeys::BESTBLOCK || type == DBKeys::BESTBLOCK_NOMERKLE || type == DBKeys::MINVERSION ||
               type == DBKeys::ACENTRY || type == DBKeys::VERSION || type == DBKeys::SETTINGS || type == DBKeys::FLAGS ||
               type == DBKeys::REWRITE_PENDING) {
        // read elsewhere or no longer used
    } else {
        ++state.m_unknown_record_count;
    }
    return true;
}

using RecordTypeFilter = std::function<bool(const std::string&)>;

bool ReadKeyValue(CWallet& wallet, CDataStream& key, CDataStream& value, CWalletScanState& state, std::string& type,
                  std::string& err, const RecordTypeFilter& filter = {})
{
    try {
        key >> type;
        if (filter && !filter(type)) return true;
        return HandleRecord(wallet, key, value, state, type, err);
    } catch (const std::exception& e) {
        if (err.empty()) err = e.what();
        return false;
    } catch (...) {
        if (err.empty()) err = "Caught unknown exception in ReadKeyValue";
        return false;
    }
}

/** The result of a walk that has refused some records. */
struct WalkOutcome {
    DBLoadResult result{DBLoadResult::LOADED};
    bool noncritical{false};
};

/** A record type in words, for the messages a user reads. */
std::string RecordInWords(const std::string& type)
{
    static const std::map<std::string, std::string> words{
        {DBKeys::KEY, "private key"}, {DBKeys::MASTER_KEY, "master key"}, {DBKeys::CRYPTED_KEY, "encrypted key"},
        {DBKeys::PQKEY, "post-quantum key"}, {DBKeys::CRYPTED_PQKEY, "encrypted post-quantum key"},
        {DBKeys::PQKEYMETA, "post-quantum key metadata"}, {DBKeys::DEFAULTKEY, "default key"},
        {DBKeys::WALLETDESCRIPTOR, "descriptor"}};
    const auto it = words.find(type);
    return strprintf("%s record (\"%s\")", it == words.end() ? std::string("a") : "a " + it->second, type);
}

/** Keeps the first reason a load fails for and gives the result that goes with it. */
DBLoadResult Corrupt(std::string& reason, const std::string& text)
{
    if (reason.empty()) reason = text;
    return DBLoadResult::CORRUPT;
}

/** A refused record of a type the wallet cannot do without fails the load (a
 *  descriptor among them: its addresses would go unwatched); the others leave a
 *  non-critical error. */
void ApplyRefusal(const std::string& type, const std::string& err, WalkOutcome& outcome, std::string& reason)
{
    if (WalletBatch::IsKeyType(type) || type == DBKeys::DEFAULTKEY || type == DBKeys::WALLETDESCRIPTOR) {
        outcome.result = Corrupt(reason, strprintf("%s cannot be used: %s", RecordInWords(type),
                                                   err.empty() ? std::string("it does not decode") : err));
    } else {
        outcome.noncritical = true;
        if (type == DBKeys::TX) gArgs.SoftSetBoolArg("-rescan", true);
    }
}

/** The walk's "tx" records into the wallet, in the order read, each as its own
 *  record would have been handled: a refused one is a non-critical error (and
 *  asks for a rescan), a repaired one is written again after the walk. */
void LoadTxRecords(CWallet& wallet, CWalletScanState& state, WalkOutcome& outcome, std::string& reason)
{
    std::vector<TxNode> decoded;
    for (TxSlice& slice : state.m_tx_records.Finish()) {
        for (TxRecord& rec : slice.records) {
            if (rec.entry.empty()) {
                ApplyRefusal(DBKeys::TX, rec.err, outcome, reason);
            } else {
                if (rec.repaired) state.m_txs_to_rewrite.push_back(rec.entry.key());
                if (rec.entry.mapped().order_pos == -1) state.m_any_unordered = true;
                if (rec.pays_pq) state.m_pq_paying.push_back(rec.entry.key());
                decoded.push_back(std::move(rec.entry));
            }
            if (!rec.err.empty()) wallet.WalletLogPrintf("%s\n", rec.err);
        }
        std::vector<TxRecord>().swap(slice.records);
    }
    LoadDecodedTransactions(wallet, decoded);
}

/** Why the descriptor ranges of a file are more than one load derives, naming
 *  the largest records; empty when they are not. */
std::string PositionBudgetError(std::vector<std::pair<uint256, int64_t>> positions)
{
    int64_t total = 0;
    for (const auto& [id, count] : positions) total += count;
    if (total <= WalletBatch::MAX_LOADED_POSITIONS) return {};
    std::stable_sort(positions.begin(), positions.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    constexpr size_t NAMED{8};
    std::string named;
    for (size_t i = 0; i < std::min(NAMED, positions.size()); ++i) {
        named += strprintf("%sdescriptor %s (%d)", i ? ", " : "", positions[i].first.ToString(), positions[i].second);
    }
    if (positions.size() > NAMED) named += strprintf(" and %u more", positions.size() - NAMED);
    return strprintf("its descriptor records (\"walletdescriptor\") hold %d positions in all, more than the %d one "
                     "load derives: %s",
                     total, WalletBatch::MAX_LOADED_POSITIONS, named);
}

/** Runs one step after the walk; an exception is logged and becomes the
 *  reason, as what the step does in words and the exception's text. */
template <typename Fn>
bool RunStep(const CWallet& wallet, const char* step, std::string& reason, const std::string& words, Fn&& fn)
{
    std::string text;
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "unknown exception";
    }
    wallet.WalletLogPrintf("Error loading wallet: %s: %s\n", step, text);
    Corrupt(reason, strprintf("%s (%s)", words, text));
    return false;
}

} // namespace

bool WalletBatch::IsKeyType(const std::string& type)
{
    return type == DBKeys::KEY || type == DBKeys::MASTER_KEY || type == DBKeys::CRYPTED_KEY || type == DBKeys::PQKEY ||
           type == DBKeys::CRYPTED_PQKEY || type == DBKeys::PQKEYMETA;
}

DBLoadResult WalletBatch::LoadWallet(CWallet* pwallet, const LoadProgress& progress, std::string* reason_out)
{
    CWallet& wallet = *pwallet;
    CWalletScanState state(wallet);
    WalkOutcome outcome;
    std::string unused_reason;
    std::string& reason = reason_out ? *reason_out : unused_reason;
    reason.clear();
    LOCK(wallet.m_wallet_lock);

    try {
        int min_version = 0;
        if (m_batch->Read(DBKeys::MINVERSION, min_version)) {
            if (min_version > NEWEST_READABLE_VERSION) return DBLoadResult::TOO_NEW;
            wallet.m_wallet_version = min_version;
        }
        uint64_t flags;
        if (m_batch->Read(DBKeys::FLAGS, flags) && !wallet.LoadWalletFlags(flags)) {
            wallet.WalletLogPrintf("Error reading wallet database: Unknown non-tolerable wallet flags found\n");
            return Corrupt(reason, strprintf("the flags record (\"flags\") holds flags this version does not know (%#x)", flags));
        }
        if (!m_batch->StartCursor()) {
            wallet.WalletLogPrintf("Error getting wallet database cursor\n");
            return Corrupt(reason, "its records cannot be read from the file");
        }
        uint64_t records = 0;
        // One pair of streams for the whole walk: each record reuses their space.
        CDataStream key(SER_STORAGE, CLIENT_VERSION);
        CDataStream value(SER_STORAGE, CLIENT_VERSION);
        while (true) {
            key.clear();
            value.clear();
            bool complete;
            if (!m_batch->ReadAtCursor(key, value, complete)) {
                m_batch->CloseCursor();
                wallet.WalletLogPrintf("Error reading next record from wallet database\n");
                return Corrupt(reason, strprintf("its record after the first %u cannot be read from the file", records));
            }
            if (complete) break;
            std::string type, err;
            if (!ReadKeyValue(wallet, key, value, state, type, err)) ApplyRefusal(type, err, outcome, reason);
            if (!err.empty()) wallet.WalletLogPrintf("%s\n", err);
            if (progress && !progress(++records)) {
                m_batch->CloseCursor();
                wallet.WalletLogPrintf("Wallet loading interrupted by shutdown\n");
                return DBLoadResult::CORRUPT;
            }
        }
    } catch (...) {
        outcome.result = Corrupt(reason, "its records cannot be read from the file");
    }
    m_batch->CloseCursor();
    try {
        LoadTxRecords(wallet, state, outcome, reason);
    } catch (...) {
        outcome.result = Corrupt(reason, "its records cannot be read from the file");
    }
    // A critical refusal ends the load here: nothing after the walk is derived
    // or written for a wallet that will not load.
    if (outcome.result != DBLoadResult::LOADED) return outcome.result;
    // Every position of every loaded range is derived below: a file claiming
    // more than a load can hold is refused first.
    int64_t positions = 0;
    for (const auto& [id, count] : state.m_desc_positions) positions += count;
    if (const std::string over = PositionBudgetError(std::move(state.m_desc_positions)); !over.empty()) {
        wallet.WalletLogPrintf("Error reading wallet database: %s\n", over);
        return Corrupt(reason, over);
    }
    // The budget is the process's: every loaded wallet holds its derived
    // positions in memory, and two files within it each may pass it together.
    if (int64_t elsewhere = 0; !m_database.m_loaded_positions.Take(positions, MAX_LOADED_POSITIONS, elsewhere)) {
        const std::string text = strprintf(
            "its descriptor records (\"walletdescriptor\") hold %d positions, and the node's other loaded wallets "
            "hold %d: more than the %d the node derives for all its wallets at once; unload another wallet first",
            positions, elsewhere, MAX_LOADED_POSITIONS);
        wallet.WalletLogPrintf("Error loading wallet: %s\n", text);
        if (reason.empty()) reason = text;
        return DBLoadResult::LOAD_FAILURE;
    }

    // Checked before any manager sees both kinds: its key store assumes one.
    if (state.m_key_count > 0 && (state.m_crypted_key_count > 0 || !wallet.m_master_keys.empty())) {
        wallet.WalletLogPrintf("Error reading wallet database: plain and encrypted keys in one wallet\n");
        return Corrupt(reason, "it holds both plain and encrypted keys");
    }
    // Encrypted keys without a master key could never be decrypted: such a
    // wallet would load, take funds and never sign.
    if (state.m_crypted_key_count > 0 && wallet.m_master_keys.empty()) {
        wallet.WalletLogPrintf("Error reading wallet database: encrypted keys without a master key\n");
        return Corrupt(reason, strprintf("it holds %u encrypted keys but no master key record (\"mkey\"), so it could "
                                         "never be unlocked",
                                         state.m_crypted_key_count));
    }
    const bool descriptors = IsDescriptorWallet(wallet);
    if (!descriptors && (!state.m_active_external.empty() || !state.m_active_internal.empty())) {
        wallet.WalletLogPrintf("Error loading wallet: LoadActiveScriptPubKeyMan: active key managers in a wallet without descriptors\n");
        return Corrupt(reason, "it is not a descriptor wallet but holds active descriptor records (\"activeexternalspk\", "
                               "\"activeinternalspk\")");
    }

    if (descriptors && CanHavePQManager(wallet) &&
        !RunStep(wallet, "GetOrCreateDescriptorPQScriptPubKeyMan", reason, "its post-quantum key manager cannot be set up",
                 [&] { wallet.GetOrCreateDescriptorPQScriptPubKeyMan(); })) {
        return DBLoadResult::CORRUPT;
    }
    for (const bool internal : {false, true}) {
        for (const auto& [type, id] : internal ? state.m_active_internal : state.m_active_external) {
            const std::string record = internal ? "activeinternalspk" : "activeexternalspk";
            if (!wallet.GetScriptPubKeyMan(id)) {
                wallet.WalletLogPrintf("Error loading wallet: LoadActiveScriptPubKeyMan: no descriptor %s\n", id.ToString());
                return Corrupt(reason, strprintf("its active descriptor record (\"%s\") of output type %d names descriptor "
                                                 "%s, which has no descriptor record",
                                                 record, static_cast<int>(type), id.ToString()));
            }
            if (!RunStep(wallet, "LoadActiveScriptPubKeyMan", reason,
                         strprintf("its active descriptor record (\"%s\") of descriptor %s cannot be applied", record, id.ToString()),
                         [&, type = type, id = id] { wallet.LoadActiveScriptPubKeyMan(id, type, internal); })) {
                return DBLoadResult::CORRUPT;
            }
        }
    }
    if (DescriptorPQScriptPubKeyMan* pq = wallet.GetDescriptorPQScriptPubKeyMan()) {
        for (const OutputType type : {OutputType::MLDSA, OutputType::SLHDSA}) {
            if (wallet.GetScriptPubKeyMan(type, false) == pq) continue;
            if (!RunStep(wallet, "AddActiveScriptPubKeyMan", reason, "its post-quantum key manager cannot be made active",
                         [&] { wallet.AddActiveScriptPubKeyMan(pq->GetID(), type, false); })) {
                return DBLoadResult::CORRUPT;
            }
        }
    }

    // Caches and keys of a descriptor without its record have no manager: a failed
    // cache record is non-critical, a failed key record is not.
    const auto descriptor_manager = [&](const uint256& id) {
        return dynamic_cast<DescriptorScriptPubKeyMan*>(wallet.GetScriptPubKeyMan(id));
    };
    // Each manager expands its own range, so the managers install their caches
    // across the processors at once; the outcomes are then taken in record order,
    // as one after the other would give them.
    struct CacheInstall {
        DescriptorScriptPubKeyMan* spkm;
        DescriptorCache* cache;
        std::exception_ptr failure;
    };
    std::vector<CacheInstall> installs;
    for (auto& [id, cache] : state.m_desc_caches) {
        if (DescriptorScriptPubKeyMan* spkm = descriptor_manager(id)) installs.push_back({spkm, &cache, nullptr});
    }
    const size_t cores = util::UsableCores();
    const size_t at_once = std::max<size_t>(std::min(cores, installs.size()), 1);
    util::ParallelFor(installs.size(), [&](size_t i) {
        try {
            installs[i].spkm->SetCache(std::move(*installs[i].cache), std::max<size_t>(cores / at_once, 1));
        } catch (...) {
            installs[i].failure = std::current_exception();
        }
    }, at_once);
    auto install = installs.begin();
    for (const auto& [id, cache] : state.m_desc_caches) {
        if (!descriptor_manager(id)) {
            wallet.WalletLogPrintf("Error reading wallet database: descriptor cache of %s without its descriptor\n", id.ToString());
            outcome.noncritical = true;
            continue;
        }
        const std::exception_ptr failure = (install++)->failure;
        if (!RunStep(wallet, "SetCache", reason,
                     strprintf("the cache records (\"walletdescriptorcache\") of descriptor %s do not cover its range", id.ToString()),
                     [&] { if (failure) std::rethrow_exception(failure); })) {
            return DBLoadResult::CORRUPT;
        }
    }
    for (const uint256& id : state.m_key_ids) {
        if (!descriptor_manager(id)) {
            wallet.WalletLogPrintf("Error reading wallet database: descriptor key of %s without its descriptor\n", id.ToString());
            return Corrupt(reason, strprintf("its descriptor key records name descriptor %s, which has no descriptor record",
                                             id.ToString()));
        }
    }
    for (const auto& [ids, secret] : state.m_desc_keys) {
        if (!descriptor_manager(ids.first)->AddKey(ids.second, secret)) {
            wallet.WalletLogPrintf("Error reading wallet database: descriptor key refused\n");
            return Corrupt(reason, strprintf("a descriptor key record (\"walletdescriptorkey\") of descriptor %s is refused",
                                             ids.first.ToString()));
        }
    }
    for (const auto& [ids, crypted] : state.m_desc_crypted_keys) {
        if (!descriptor_manager(ids.first)->AddCryptedKey(ids.second, crypted.first, crypted.second)) {
            wallet.WalletLogPrintf("Error reading wallet database: descriptor key refused\n");
            return Corrupt(reason, strprintf("a descriptor key record (\"walletdescriptorckey\") of descriptor %s is refused",
                                             ids.first.ToString()));
        }
    }

    if (outcome.noncritical) return DBLoadResult::NONCRITICAL_ERROR;

    if (LegacyScriptPubKeyMan* chain_holder = wallet.PQSeedHolder()) {
        std::string error;
        bool reconciled = false;
        const std::string words = "its post-quantum HD chain record (\"pqhdchain\") does not match its post-quantum keys";
        if (!RunStep(wallet, "ReconcilePQHDChain", reason, words,
                     [&] { reconciled = chain_holder->ReconcilePQHDChain(*this, error); })) {
            return DBLoadResult::CORRUPT;
        }
        if (!reconciled) {
            wallet.WalletLogPrintf("Error reconciling post-quantum HD chain: %s\n", error);
            return Corrupt(reason, strprintf("%s (%s)", words, error));
        }
        // Hand-out positions of post-quantum destinations already given out: the
        // highest counts, so only the transactions paying such a script are seen.
        const auto issued = [&](const CScript& script) {
            if (IsPQProgram(script)) chain_holder->LoadPQIssued(script);
        };
        if (!RunStep(wallet, "LoadPQIssued", reason, "its post-quantum addresses handed out cannot be read back", [&] {
                for (const auto& [dest, entry] : wallet.m_address_book) issued(GetScriptForDestination(dest));
                for (const uint256& hash : state.m_pq_paying) {
                    const auto it = wallet.mapWallet.find(hash);
                    if (it == wallet.mapWallet.end()) continue;
                    for (const CTxOut& out : it->second.tx->vout) issued(out.scriptPubKey);
                }
            })) {
            return DBLoadResult::CORRUPT;
        }
    }

    int last_client = WRITTEN_CLIENT_VERSION;
    m_batch->Read(DBKeys::VERSION, last_client);
    wallet.WalletLogPrintf("Wallet File Version = %d\n", wallet.m_wallet_version > 0 ? wallet.m_wallet_version : last_client);
    wallet.WalletLogPrintf("Keys: %u plaintext, %u encrypted, %u w/ metadata, %u total. Unknown wallet records: %u\n",
                           state.m_key_count, state.m_crypted_key_count, state.m_key_meta_count,
                           state.m_key_count + state.m_crypted_key_count, state.m_unknown_record_count);

    if (wallet.IsLegacy() && state.m_key_count + state.m_crypted_key_count + state.m_watch_key_count != state.m_key_meta_count) {
        if (LegacyScriptPubKeyMan* legacy = wallet.GetOrCreateLegacyScriptPubKeyMan()) {
            LOCK(legacy->cs_KeyStore);
            legacy->UpdateTimeFirstKey(1);
        }
    }

    for (const uint256& hash : state.m_txs_to_rewrite) {
        const auto it = wallet.mapWallet.find(hash);
        if (it != wallet.mapWallet.end()) WriteTx(it->second);
    }

    if (state.m_is_encrypted && (last_client == 40000 || last_client == 50000)) return DBLoadResult::NEEDS_REWRITE;
    if (last_client < WRITTEN_CLIENT_VERSION) m_batch->Write(DBKeys::VERSION, WRITTEN_CLIENT_VERSION);

    DBLoadResult result = DBLoadResult::LOADED;
    if (state.m_any_unordered) {
        if (!RunStep(wallet, "ReorderTransactions", reason, "its transactions (\"tx\") cannot be put in order",
                     [&] { result = wallet.ReorderTransactions(); })) {
            return DBLoadResult::CORRUPT;
        }
    }
    if (!RunStep(wallet, "UpgradeKeyMetadata", reason, "its key metadata (\"keymeta\") cannot be upgraded",
                 [&] { wallet.UpgradeKeyMetadata(); })) {
        result = DBLoadResult::CORRUPT;
    }
    if (!RunStep(wallet, "UpgradeDescriptorCache", reason, "its descriptor caches cannot be upgraded",
                 [&] { wallet.UpgradeDescriptorCache(); })) {
        result = DBLoadResult::CORRUPT;
    }

    if (!state.m_seed_chains.empty()) {
        LegacyScriptPubKeyMan* spkm = wallet.PQSeedHolder();
        if (!spkm) {
            wallet.WalletLogPrintf("Inactive HD Chains found but no compatible ScriptPubKeyMan\n");
            return Corrupt(reason, "its key metadata records (\"keymeta\") name HD chains that no key manager of it can hold");
        }
        for (const auto& [seed_id, chain] : state.m_seed_chains) {
            if (seed_id == spkm->GetHDChain().seed_id) continue;
            if (!RunStep(wallet, "AddInactiveHDChain", reason,
                         strprintf("the HD chain of seed %s named by its key metadata cannot be added", seed_id.ToString()),
                         [&, &chain = chain] { spkm->AddInactiveHDChain(chain); })) {
                return DBLoadResult::CORRUPT;
            }
        }
    }
    return result;
}

DBLoadResult WalletBatch::FindWalletTx(std::vector<uint256>& tx_hashes, std::list<CWalletTx>& wtxs)
{
    int min_version = 0;
    if (m_batch->Read(DBKeys::MINVERSION, min_version) && min_version > NEWEST_READABLE_VERSION) return DBLoadResult::TOO_NEW;
    if (!m_batch->StartCursor()) {
        LogPrintf("Error getting wallet database cursor\n");
        return DBLoadResult::CORRUPT;
    }
    try {
        while (true) {
            CDataStream key(SER_STORAGE, CLIENT_VERSION);
            CDataStream value(SER_STORAGE, CLIENT_VERSION);
            bool complete;
            if (!m_batch->ReadAtCursor(key, value, complete)) {
                m_batch->CloseCursor();
                LogPrintf("Error reading next record from wallet database\n");
                return DBLoadResult::CORRUPT;
            }
            if (complete) break;
            std::string type;
            key >> type;
            if (type != DBKeys::TX) continue;
            uint256 hash;
            key >> hash;
            tx_hashes.push_back(hash);
            value >> wtxs.emplace_back(nullptr);
        }
    } catch (...) {
        m_batch->CloseCursor();
        return DBLoadResult::CORRUPT;
    }
    m_batch->CloseCursor();
    return DBLoadResult::LOADED;
}

DBLoadResult WalletBatch::ZapSelectTx(std::vector<uint256>& hashes_in, std::vector<uint256>& hashes_out)
{
    std::vector<uint256> found;
    std::list<CWalletTx> wtxs;
    const DBLoadResult result = FindWalletTx(found, wtxs);
    if (result != DBLoadResult::LOADED) return result;

    std::sort(found.begin(), found.end());
    std::sort(hashes_in.begin(), hashes_in.end());
    bool failed = false;
    auto pos = hashes_in.begin();
    for (const uint256& hash : found) {
        while (pos < hashes_in.end() && *pos < hash) ++pos;
        if (pos == hashes_in.end()) break;
        if (*pos != hash) continue;
        if (!EraseTx(hash)) {
            LogPrint(BCLog::WALLETDB, "Transaction was found for deletion but returned database error: %s\n", hash.GetHex());
            failed = true;
        }
        hashes_out.push_back(hash);
    }
    return failed ? DBLoadResult::CORRUPT : DBLoadResult::LOADED;
}

} // namespace wallet
