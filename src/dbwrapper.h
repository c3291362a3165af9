#ifndef ZELNO_DBWRAPPER_H
#define ZELNO_DBWRAPPER_H

#include <fs.h>
#include <serialize.h>
#include <span.h>
#include <streams.h>
#include <version.h>

#include <leveldb/db.h>
#include <leveldb/env.h>
#include <leveldb/iterator.h>
#include <leveldb/options.h>
#include <leveldb/slice.h>
#include <leveldb/status.h>
#include <leveldb/write_batch.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The node's key-value databases. A CDBWrapper is one LevelDB database opened with
// the node's options; keys and values are the binary encoding of the objects given
// (stream type SER_STORAGE, version CLIENT_VERSION), and every stored value is XORed
// with the database's obfuscation key. Keys are stored as serialized, so a scan
// visits them in the bytewise order of their encodings.
//
// Every LevelDB failure other than "not found" is logged and thrown as
// dbwrapper_error; a value or key that does not decode is reported as false.

static constexpr size_t DBWRAPPER_PREALLOC_KEY_SIZE = 64;
static constexpr size_t DBWRAPPER_PREALLOC_VALUE_SIZE = 1024;

/** Default of -forcecompactdb: compact the whole database every time it is opened. */
static constexpr bool DEFAULT_FORCECOMPACTDB = false;

/** A storage failure: the message is "Fatal LevelDB error: " and LevelDB's text. */
class dbwrapper_error : public std::runtime_error
{
public:
    explicit dbwrapper_error(const std::string& msg) : std::runtime_error(msg) {}
};

class CDBWrapper;

/** Forwards LevelDB's information log to the node's log as "leveldb: <text>" lines,
 *  only while the "leveldb" category is enabled. Texts of up to 29,999 characters
 *  pass whole; every forwarded line ends with a newline. */
class CZelnoLevelDBLogger : public leveldb::Logger
{
public:
    void Logv(const char* format, va_list ap) override;
};

/** What batches and iterators share with their wrapper; not for other callers. */
namespace dbwrapper_private {

/** Returns for an OK status; otherwise logs "Fatal LevelDB error: <text>" and a hint
 *  to use -debug=leveldb, and throws dbwrapper_error with the first line. */
void HandleError(const leveldb::Status& status);

/** Logs and throws dbwrapper_error "Database corrupted: a value in <name> does not
 *  decode". */
[[noreturn]] void HandleCorruptValue(const std::string& name);

/** The obfuscation key in force for w (all zero bytes when the database has none). */
const std::vector<unsigned char>& GetObfuscateKey(const CDBWrapper& w);

/** A key as the database stores it. */
template <typename K>
CDataStream EncodeKey(const K& key)
{
    CDataStream ssKey(SER_STORAGE, CLIENT_VERSION);
    ssKey.reserve(DBWRAPPER_PREALLOC_KEY_SIZE);
    ssKey << key;
    return ssKey;
}

} // namespace dbwrapper_private

/** Puts and deletes collected for one atomic CDBWrapper::WriteBatch. Keeps a running
 *  estimate of the encoded batch size, for callers that split large writes. One
 *  thread at a time; the wrapper must outlive the batch. */
class CDBBatch
{
    friend class CDBWrapper;

    const CDBWrapper& m_parent;
    leveldb::WriteBatch m_batch;
    CDataStream m_key_stream;
    CDataStream m_value_stream;
    size_t m_size_estimate{0};

    void WriteRaw(Span<const char> key, Span<const char> value);
    void EraseRaw(Span<const char> key);

public:
    explicit CDBBatch(const CDBWrapper& parent);

    /** Drops every entry; the size estimate returns to 0. */
    void Clear();

    /** Adds a put; the estimate grows by 3 + k + v, plus 1 for each of k and v that
     *  exceeds 127 bytes (k, v: the encoded key and value lengths). */
    template <typename K, typename V>
    void Write(const K& key, const V& value)
    {
        m_key_stream.reserve(DBWRAPPER_PREALLOC_KEY_SIZE);
        m_key_stream << key;
        m_value_stream.reserve(DBWRAPPER_PREALLOC_VALUE_SIZE);
        m_value_stream << value;
        m_value_stream.ApplyXorKey(dbwrapper_private::GetObfuscateKey(m_parent));
        WriteRaw(m_key_stream, m_value_stream);
        m_key_stream.clear();
        m_value_stream.clear();
    }

    /** Adds a delete; the estimate grows by 2 + k, plus 1 when k exceeds 127. */
    template <typename K>
    void Erase(const K& key)
    {
        m_key_stream.reserve(DBWRAPPER_PREALLOC_KEY_SIZE);
        m_key_stream << key;
        EraseRaw(m_key_stream);
        m_key_stream.clear();
    }

    size_t SizeEstimate() const { return m_size_estimate; }
};

/** An ordered cursor over a database, seeing the database as it was when the
 *  iterator was made. Made by CDBWrapper::NewIterator; one thread at a time; must not
 *  outlive its wrapper. */
class CDBIterator
{
    const CDBWrapper& m_parent;
    const std::unique_ptr<leveldb::Iterator> m_iterator;

    void SeekImpl(Span<const char> key);
    Span<const char> GetKeyImpl() const;
    Span<const char> GetValueImpl() const;

public:
    /** Takes ownership of iter. */
    CDBIterator(const CDBWrapper& parent, leveldb::Iterator* iter);
    ~CDBIterator();

    bool Valid() const;
    void SeekToFirst();
    void Next();

    /** Moves to the first key at or after key's encoding. */
    template <typename K>
    void Seek(const K& key)
    {
        SeekImpl(dbwrapper_private::EncodeKey(key));
    }

    /** Decodes the current key; false when it does not decode as K. Call only while
     *  Valid(). */
    template <typename K>
    bool GetKey(K& key)
    {
        try {
            CDataStream ssKey(GetKeyImpl(), SER_STORAGE, CLIENT_VERSION);
            ssKey >> key;
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    /** Decodes the current value after removing the obfuscation; false when it does
     *  not decode as V. Call only while Valid(). */
    template <typename V>
    bool GetValue(V& value)
    {
        try {
            CDataStream ssValue(GetValueImpl(), SER_STORAGE, CLIENT_VERSION);
            ssValue.ApplyXorKey(dbwrapper_private::GetObfuscateKey(m_parent));
            ssValue >> value;
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    /** Length in bytes of the current value as stored. */
    unsigned int GetValueSize();
};

/** One open LevelDB database. Open from the end of the constructor to the
 *  destructor; there is no reopen. Takes no lock of its own: reads may run from
 *  several threads at once, and LevelDB orders concurrent writes; callers decide
 *  any further locking. */
class CDBWrapper
{
    friend const std::vector<unsigned char>& dbwrapper_private::GetObfuscateKey(const CDBWrapper& w);

    /** The environment of a memory-only database; null for one on disk. */
    leveldb::Env* m_env{nullptr};
    leveldb::Options m_options;
    leveldb::ReadOptions m_read_options;
    leveldb::ReadOptions m_iterate_options;
    leveldb::WriteOptions m_write_options;
    leveldb::WriteOptions m_sync_write_options;
    leveldb::DB* m_db{nullptr};
    /** The stem of the path, for the memory line of WriteBatch. */
    std::string m_name;
    std::vector<unsigned char> m_obfuscate_key;

    enum class ReadResult { ABSENT, FOUND, UNDECODABLE };
    template <typename K, typename V>
    ReadResult ReadDecoded(const K& key, V& value) const
    {
        std::string raw;
        if (!ReadRaw(dbwrapper_private::EncodeKey(key), raw)) return ReadResult::ABSENT;
        try {
            CDataStream ssValue(Span<const char>(raw), SER_STORAGE, CLIENT_VERSION);
            ssValue.ApplyXorKey(m_obfuscate_key);
            ssValue >> value;
        } catch (const std::exception&) {
            return ReadResult::UNDECODABLE;
        }
        return ReadResult::FOUND;
    }

    /** The raw value stored under an encoded key, or false when there is none. */
    bool ReadRaw(Span<const char> key, std::string& value) const;
    size_t EstimateSizeRaw(Span<const char> begin, Span<const char> end) const;
    void CompactRangeRaw(Span<const char> begin, Span<const char> end) const;

    /** The constructor's work after the options are made. */
    void Open(const fs::path& path, bool memory_only, bool wipe, bool obfuscate);
    /** Frees the database, then what the options own, in that order. */
    void Close();

    /** Random bytes for a new obfuscation key. */
    static std::vector<unsigned char> CreateObfuscateKey();

public:
    /** Key of the obfuscation-key record: a zero byte, then "obfuscate_key". */
    static const std::string OBFUSCATE_KEY_KEY;
    /** Length of a new obfuscation key. */
    static constexpr unsigned int OBFUSCATE_KEY_NUM_BYTES = 8;

    /** Opens (creating if missing) the database in directory path, with cache_size
     *  bytes split between LevelDB's block cache (half) and write buffer (a quarter).
     *  memory_only keeps it in memory (path then only names it; wipe is ignored);
     *  wipe destroys what is on disk first; obfuscate gives a new, empty database a
     *  random obfuscation key. A database keeps the key it was created with; one
     *  created without a key never gets one. Throws dbwrapper_error on failure. */
    CDBWrapper(const fs::path& path, size_t cache_size, bool memory_only = false, bool wipe = false, bool obfuscate = false);
    ~CDBWrapper();
    CDBWrapper(const CDBWrapper&) = delete;
    CDBWrapper& operator=(const CDBWrapper&) = delete;

    /** True when key exists and its value decodes into value (trailing bytes are
     *  ignored); false when it is absent or does not decode. */
    template <typename K, typename V>
    bool Read(const K& key, V& value) const
    {
        return ReadDecoded(key, value) == ReadResult::FOUND;
    }

    /** As Read, for records whose damage must not pass for absence: a value that is
     *  present but does not decode is logged and thrown as dbwrapper_error
     *  ("Database corrupted: ..."). */
    template <typename K, typename V>
    bool ReadStrict(const K& key, V& value) const
    {
        const ReadResult result = ReadDecoded(key, value);
        if (result == ReadResult::UNDECODABLE) dbwrapper_private::HandleCorruptValue(m_name);
        return result == ReadResult::FOUND;
    }

    template <typename K>
    bool Exists(const K& key) const
    {
        std::string raw;
        return ReadRaw(dbwrapper_private::EncodeKey(key), raw);
    }

    /** A one-entry batch; true whenever it returns. */
    template <typename K, typename V>
    bool Write(const K& key, const V& value, bool fSync = false)
    {
        CDBBatch batch(*this);
        batch.Write(key, value);
        return WriteBatch(batch, fSync);
    }

    /** A one-entry batch; true whenever it returns. */
    template <typename K>
    bool Erase(const K& key, bool fSync = false)
    {
        CDBBatch batch(*this);
        batch.Erase(key);
        return WriteBatch(batch, fSync);
    }

    /** Applies the batch atomically, synced to disk when fSync. True whenever it
     *  returns; a failure throws. */
    bool WriteBatch(CDBBatch& batch, bool fSync = false);

    /** LevelDB's estimate of its memory use in bytes; 0 when it cannot say. */
    size_t DynamicMemoryUsage() const;

    /** A new iterator, owned by the caller; it does not fill the block cache. */
    CDBIterator* NewIterator() { return new CDBIterator(*this, m_db->NewIterator(m_iterate_options)); }

    /** True when the database holds no key at all (the obfuscation key counts). */
    bool IsEmpty();

    /** Approximate bytes on disk of the keys from key_begin (inclusive) to key_end
     *  (exclusive). */
    template <typename K>
    size_t EstimateSize(const K& key_begin, const K& key_end) const
    {
        return EstimateSizeRaw(dbwrapper_private::EncodeKey(key_begin), dbwrapper_private::EncodeKey(key_end));
    }

    /** Asks LevelDB to compact the keys between the two encodings. */
    template <typename K>
    void CompactRange(const K& key_begin, const K& key_end) const
    {
        CompactRangeRaw(dbwrapper_private::EncodeKey(key_begin), dbwrapper_private::EncodeKey(key_end));
    }
};

#endif // ZELNO_DBWRAPPER_H
