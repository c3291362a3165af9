/*
 * Stores typed records in a LevelDB database, their values XORed with a key that the database
 * itself holds. Writes, single ones included, gather in a batch that encodes and masks them before
 * WriteBatch applies the whole; reads and iterators fetch raw bytes here, and the header's
 * templates unmask and decode them. The constructor sets the options, opens the database and
 * settles the key before callers can store anything, because batches and iterators take the key
 * from their wrapper at each use. Failed opens, reads and writes become exceptions.
 */
#include <dbwrapper.h>

#include <logging.h>
#include <random.h>
#include <util/args.h>
#include <util/fs_helpers.h>
#include <util/strencodings.h>

#include <leveldb/cache.h>
#include <leveldb/env.h>
#include <leveldb/filter_policy.h>
#include <leveldb/helpers/memenv.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// Splits the budget so that the cache and two write buffers add up to it: 8 MiB gives a 4 MiB
// block cache and 2 MiB per buffer. LevelDB does not take ownership of the cache, filter policy or
// logger made here, so Close must delete them.
leveldb::Options GetOptions(size_t cache_size)
{
    leveldb::Options options;
    options.block_cache = leveldb::NewLRUCache(cache_size / 2);
    options.write_buffer_size = cache_size / 4; // up to two write buffers may be held in memory at once
    options.filter_policy = leveldb::NewBloomFilterPolicy(10);
    options.compression = leveldb::kNoCompression;
    options.info_log = new CZelnoLevelDBLogger();
    options.paranoid_checks = true;
    // The open-file limit stays at LevelDB's default.
    LogPrint(BCLog::LEVELDB, "LevelDB using max_open_files=%d (default=%d)\n", options.max_open_files, leveldb::Options().max_open_files);
    return options;
}

} // namespace

void CZelnoLevelDBLogger::Logv(const char* format, va_list ap)
{
    if (!LogAcceptCategory(BCLog::LEVELDB)) return;

    // Most lines fit the small buffer; a longer one is formatted again into a large
    // one, and one too long even for that is cut.
    char small[500];
    va_list args;
    // vsnprintf uses up the list it is given, so each pass formats from its own copy and ap stays
    // intact for the second.
    va_copy(args, ap);
    const int len = std::vsnprintf(small, sizeof(small), format, args);
    va_end(args);
    if (len < 0) return;

    std::string text;
    // The returned length leaves out the terminating zero: 499 characters fit the small buffer,
    // 500 do not.
    if (static_cast<size_t>(len) < sizeof(small)) {
        text.assign(small, len);
    } else {
        std::vector<char> large(30000);
        va_copy(args, ap);
        const int len2 = std::vsnprintf(large.data(), large.size(), format, args);
        va_end(args);
        if (len2 < 0) return;
        // vsnprintf returns the length the full text needed, even when it was cut. A text of
        // 40,000 characters therefore yields the 29,999 actually in the buffer.
        text.assign(large.data(), std::min<size_t>(len2, large.size() - 1));
    }
    if (text.empty() || text.back() != '\n') text += '\n';
    LogPrintf("leveldb: %s", text);
}

namespace dbwrapper_private {

void HandleError(const leveldb::Status& status)
{
    if (status.ok()) return;
    const std::string errmsg = "Fatal LevelDB error: " + status.ToString();
    LogPrintf("%s\n", errmsg);
    LogPrintf("You can use -debug=leveldb to get more complete diagnostic messages\n");
    throw dbwrapper_error(errmsg);
}

void HandleCorruptValue(const std::string& name)
{
    const std::string errmsg = "Database corrupted: a value in " + name + " does not decode";
    LogPrintf("%s\n", errmsg);
    throw dbwrapper_error(errmsg);
}

// Returns a reference to the wrapper's own member, so a batch sees the key in force when a record
// is added, not when the batch was made.
const std::vector<unsigned char>& GetObfuscateKey(const CDBWrapper& w)
{
    return w.m_obfuscate_key;
}

} // namespace dbwrapper_private

CDBBatch::CDBBatch(const CDBWrapper& parent)
    : m_parent(parent), m_key_stream(SER_STORAGE, CLIENT_VERSION), m_value_stream(SER_STORAGE, CLIENT_VERSION)
{
}

// Both resets belong together: an estimate left standing would make a caller that splits by size
// flush too early.
void CDBBatch::Clear()
{
    m_batch.Clear();
    m_size_estimate = 0;
}

// Put copies the bytes into the batch, so Write can clear its streams for the next record right
// after. A 33-byte key with a 200-byte value adds 3 + 33 + 1 + 200 = 237 to the estimate.
void CDBBatch::WriteRaw(Span<const char> key, Span<const char> value)
{
    m_batch.Put(leveldb::Slice(key.data(), key.size()), leveldb::Slice(value.data(), value.size()));
    // LevelDB's batch encoding: a tag byte, then each of key and value as a varint
    // length (one byte up to 127, two above, as far as records here go) and its bytes.
    m_size_estimate += 3 + (key.size() > 127) + key.size() + (value.size() > 127) + value.size();
}

// A delete carries no value, hence one length byte less than a put: a 33-byte key adds 35.
void CDBBatch::EraseRaw(Span<const char> key)
{
    m_batch.Delete(leveldb::Slice(key.data(), key.size()));
    m_size_estimate += 2 + (key.size() > 127) + key.size();
}

CDBIterator::CDBIterator(const CDBWrapper& parent, leveldb::Iterator* iter) : m_parent(parent), m_iterator(iter) {}

CDBIterator::~CDBIterator() = default;

bool CDBIterator::Valid() const { return m_iterator->Valid(); }
void CDBIterator::SeekToFirst() { m_iterator->SeekToFirst(); }
void CDBIterator::Next() { m_iterator->Next(); }

void CDBIterator::SeekImpl(Span<const char> key)
{
    m_iterator->Seek(leveldb::Slice(key.data(), key.size()));
}

// The span points into memory of the LevelDB iterator and holds only until the iterator moves or
// is destroyed.
Span<const char> CDBIterator::GetKeyImpl() const
{
    const leveldb::Slice key = m_iterator->key();
    return {key.data(), key.size()};
}

Span<const char> CDBIterator::GetValueImpl() const
{
    const leveldb::Slice value = m_iterator->value();
    return {value.data(), value.size()};
}

// XOR leaves the length unchanged, so this is also the length of the encoded value.
unsigned int CDBIterator::GetValueSize()
{
    return static_cast<unsigned int>(m_iterator->value().size());
}

// The record key is the encoding of this text: its CompactSize length 14, then the
// 14 bytes. The leading zero byte keeps it apart from every record of the node.
const std::string CDBWrapper::OBFUSCATE_KEY_KEY("\000obfuscate_key", 14);

std::vector<unsigned char> CDBWrapper::CreateObfuscateKey()
{
    // The key only keeps stored values from matching byte patterns that outside
    // programs (virus scanners) look for; it needs no secrecy.
    std::vector<unsigned char> key(OBFUSCATE_KEY_NUM_BYTES);
    GetRandBytes(key.data(), OBFUSCATE_KEY_NUM_BYTES);
    return key;
}

CDBWrapper::CDBWrapper(const fs::path& path, size_t cache_size, bool memory_only, bool wipe, bool obfuscate)
    : m_name(path.stem().string())
{
    m_read_options.verify_checksums = true;
    m_read_options.fill_cache = true;
    m_iterate_options.verify_checksums = true;
    // Long scans would otherwise push the blocks that point reads use out of the cache.
    m_iterate_options.fill_cache = false;
    // An unsynced write survives a crash of the process but may be lost when the machine goes
    // down; WriteBatch picks the synced options on request.
    m_write_options.sync = false;
    m_sync_write_options.sync = true;

    m_options = GetOptions(cache_size);
    m_options.create_if_missing = true;
    try {
        Open(path, memory_only, wipe, obfuscate);
    } catch (...) {
        // No destructor runs for a constructor that throws.
        Close();
        throw;
    }
}

void CDBWrapper::Open(const fs::path& path, bool memory_only, bool wipe, bool obfuscate)
{
    if (memory_only) {
        m_env = leveldb::NewMemEnv(leveldb::Env::Default());
        // The in-memory environment must be in the options before DB::Open, or LevelDB would use
        // the disk.
        m_options.env = m_env;
    } else {
        if (wipe) {
            LogPrintf("Wiping LevelDB in %s\n", path.string());
            dbwrapper_private::HandleError(leveldb::DestroyDB(path.string(), m_options));
        }
        TryCreateDirectories(path);
        LogPrintf("Opening LevelDB in %s\n", path.string());
    }
    dbwrapper_private::HandleError(leveldb::DB::Open(m_options, path.string(), &m_db));
    LogPrintf("Opened LevelDB successfully\n");

    if (gArgs.GetBoolArg("-forcecompactdb", DEFAULT_FORCECOMPACTDB)) {
        LogPrintf("Starting database compaction of %s\n", path.string());
        m_db->CompactRange(nullptr, nullptr);
        LogPrintf("Finished database compaction of %s\n", path.string());
    }

    // The key record is read while the key in force is all zero, which is how it is
    // stored.
    m_obfuscate_key = std::vector<unsigned char>(OBFUSCATE_KEY_NUM_BYTES, '\000');
    const bool key_exists = Read(OBFUSCATE_KEY_KEY, m_obfuscate_key);
    // Only a database without records may receive a key: values already stored without one would
    // be XORed on reading and no longer decode.
    if (!key_exists && obfuscate && IsEmpty()) {
        const std::vector<unsigned char> new_key = CreateObfuscateKey();
        // Written before the new key takes effect, so the record is masked just as the Read above
        // expects at the next opening.
        Write(OBFUSCATE_KEY_KEY, new_key);
        m_obfuscate_key = new_key;
        LogPrintf("Wrote new obfuscate key for %s: %s\n", path.string(), HexStr(m_obfuscate_key));
    }
    LogPrintf("Using obfuscation key for %s: %s\n", path.string(), HexStr(m_obfuscate_key));
}

// The database goes first because it still uses the filter, logger, cache and environment while
// shutting down. Deleting null does nothing, so this also works after an Open that failed halfway.
void CDBWrapper::Close()
{
    delete m_db;
    m_db = nullptr;
    delete m_options.filter_policy;
    m_options.filter_policy = nullptr;
    delete m_options.info_log;
    m_options.info_log = nullptr;
    delete m_options.block_cache;
    m_options.block_cache = nullptr;
    delete m_env;
    m_env = nullptr;
    m_options.env = nullptr;
}

CDBWrapper::~CDBWrapper()
{
    Close();
}

// The value comes back still masked; ReadDecoded removes the XOR. Absence is an ordinary answer,
// while any other failure throws, so false never hides a read error.
bool CDBWrapper::ReadRaw(Span<const char> key, std::string& value) const
{
    const leveldb::Status status = m_db->Get(m_read_options, leveldb::Slice(key.data(), key.size()), &value);
    if (status.ok()) return true;
    if (status.IsNotFound()) return false;
    LogPrintf("LevelDB read failure: %s\n", status.ToString());
    dbwrapper_private::HandleError(status);
    return false; // not reached: HandleError throws for a failed status
}

// Data written recently may still be in memory and missing from the result.
size_t CDBWrapper::EstimateSizeRaw(Span<const char> begin, Span<const char> end) const
{
    const leveldb::Range range(leveldb::Slice(begin.data(), begin.size()), leveldb::Slice(end.data(), end.size()));
    uint64_t size = 0;
    m_db->GetApproximateSizes(&range, 1, &size);
    return size;
}

// Both bounds are passed, which confines the work to that range; the null bounds in Open mean the
// whole database.
void CDBWrapper::CompactRangeRaw(Span<const char> begin, Span<const char> end) const
{
    const leveldb::Slice slBegin(begin.data(), begin.size());
    const leveldb::Slice slEnd(end.data(), end.size());
    m_db->CompactRange(&slBegin, &slEnd);
}

// The batch keeps its entries afterwards, so reusing it without Clear would apply them again.
bool CDBWrapper::WriteBatch(CDBBatch& batch, bool fSync)
{
    // Asked once, so that a category switched on during the write cannot log a "before" figure
    // that was never measured.
    const bool log_memory = LogAcceptCategory(BCLog::LEVELDB);
    double mem_before = 0;
    if (log_memory) mem_before = DynamicMemoryUsage() / 1024.0 / 1024;
    dbwrapper_private::HandleError(m_db->Write(fSync ? m_sync_write_options : m_write_options, &batch.m_batch));
    if (log_memory) {
        const double mem_after = DynamicMemoryUsage() / 1024.0 / 1024;
        LogPrint(BCLog::LEVELDB, "WriteBatch memory usage: db=%s, before=%.1fMiB, after=%.1fMiB\n", m_name, mem_before, mem_after);
    }
    return true;
}

size_t CDBWrapper::DynamicMemoryUsage() const
{
    std::string memory;
    uint64_t parsed = 0;
    // LevelDB hands the figure over as decimal text, which must also parse.
    if (!m_db->GetProperty("leveldb.approximate-memory-usage", &memory) || !ParseUInt64(memory, &parsed)) {
        LogPrint(BCLog::LEVELDB, "Failed to get approximate-memory-usage property\n");
        return 0;
    }
    return parsed;
}

bool CDBWrapper::IsEmpty()
{
    // The iterator has to be freed before the database is closed; the unique_ptr does so on
    // return.
    const std::unique_ptr<CDBIterator> it(NewIterator());
    it->SeekToFirst();
    return !it->Valid();
}
