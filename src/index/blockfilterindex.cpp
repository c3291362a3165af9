/*
 * Builds a compact filter for each block it is given, appends it to flat files and records its
 * hash, chained header and file position in a database for lookups by block or by range. Data goes
 * to the file first, then to the height record, and then the in-memory position advances; commits
 * and rewinds store that position. A height key holds one branch at a time, so a rewind copies
 * records to hash keys before new blocks overwrite them. The registry at the end owns the indexes,
 * keyed by filter type.
 */
#include <index/blockfilterindex.h>

#include <chain.h>
#include <clientversion.h>
#include <crypto/common.h>
#include <index/height_hash_records.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <primitives/block.h>
#include <serialize.h>
#include <streams.h>
#include <undo.h>
#include <util/args.h>
#include <util/fs_helpers.h>

#include <cassert>
#include <cstring>
#include <exception>
#include <map>
#include <stdexcept>
#include <tuple>

namespace {

using index_records::DB_BLOCK_HASH;
using index_records::DB_BLOCK_HEIGHT;
using index_records::DBHashKey;

/** Names this index in the height key's decoding error. */
constexpr const char* HEIGHT_KEY_LABEL{"block filter index"};

index_records::DBHeightKey DBHeightKey(int height)
{
    return index_records::DBHeightKey(height, HEIGHT_KEY_LABEL);
}
constexpr uint8_t DB_FILTER_POS{'P'};

/** Header cache bound: 2000 checkpoints cover 2,000,000 blocks. */
constexpr size_t CF_HEADERS_CACHE_MAX_SZ{2000};

// Stored behind the block hash in a height record and alone under a hash key. The field order is
// the database format, so changing it makes existing records unreadable.
struct DBVal {
    uint256 hash;
    uint256 header;
    FlatFilePos pos;

    SERIALIZE_METHODS(DBVal, obj) { READWRITE(obj.hash, obj.header, obj.pos); }
};

std::map<BlockFilterType, BlockFilterIndex> g_filter_indexes;

// Scans consecutive height keys in one pass, then walks back from stop_index to check that each
// record belongs to the requested branch. A missing height leaves results untouched, while a
// failed read by hash may leave it partly filled.
bool LookupRange(CDBWrapper& db, const std::string& index_name, int start_height, const CBlockIndex* stop_index,
                 std::vector<DBVal>& results)
{
    if (start_height < 0) return error("%s: start height (%d) is negative", __func__, start_height);
    if (start_height > stop_index->nHeight) {
        return error("%s: start height (%d) is greater than stop height (%d)", __func__, start_height, stop_index->nHeight);
    }

    // Both ends count: heights 100 to 102 give three slots, and height h lands in slot h - 100.
    const size_t results_size = static_cast<size_t>(stop_index->nHeight - start_height + 1);
    std::vector<std::pair<uint256, DBVal>> values(results_size);

    index_records::DBHeightKey key = DBHeightKey(start_height);
    std::unique_ptr<CDBIterator> db_it(db.NewIterator());
    db_it->Seek(DBHeightKey(start_height));
    for (int height = start_height; height <= stop_index->nHeight; ++height) {
        // Height keys are big-endian and so sort by height, which makes Next yield the following
        // one. A gap or the end of the keys means the index does not cover the range, and that is
        // reported without a log line.
        if (!db_it->Valid() || !db_it->GetKey(key) || key.height != height) return false;
        const size_t i = static_cast<size_t>(height - start_height);
        if (!db_it->GetValue(values[i])) {
            return error("%s: unable to read value in %s at key (%c, %d)", __func__, index_name, DB_BLOCK_HEIGHT, height);
        }
        db_it->Next();
    }

    results.resize(results_size);
    for (const CBlockIndex* block_index = stop_index; block_index && block_index->nHeight >= start_height;
         block_index = block_index->pprev) {
        const uint256 block_hash = block_index->GetBlockHash();
        const size_t i = static_cast<size_t>(block_index->nHeight - start_height);
        // For a stop block on a stale branch, heights above the fork may hold the other branch's
        // records. Those are fetched by hash, while the heights both branches share come straight
        // from the scan.
        if (block_hash == values[i].first) {
            results[i] = std::move(values[i].second);
            continue;
        }
        if (!db.Read(DBHashKey(block_hash), results[i])) {
            return error("%s: unable to read value in %s at key (%c, %s)", __func__, index_name, DB_BLOCK_HASH,
                         block_hash.ToString());
        }
    }
    return true;
}

} // namespace

size_t BlockFilterIndex::FilterHeaderHasher::operator()(const uint256& hash) const
{
    // The input is already a digest, so its first eight bytes serve as the bucket hash without
    // more mixing; memcpy avoids any alignment demand.
    uint64_t value;
    std::memcpy(&value, hash.begin(), sizeof(value));
    return static_cast<size_t>(value);
}

BlockFilterIndex::BlockFilterIndex(BlockFilterType filter_type, size_t n_cache_size, bool f_memory, bool f_wipe)
    : m_filter_type(filter_type), m_name([&] {
          // Evaluated in the initialiser list, so an unknown type throws before a directory or
          // database is created.
          const std::string& filter_name = BlockFilterTypeName(filter_type);
          if (filter_name.empty()) throw std::invalid_argument("unknown filter_type");
          return filter_name + " block filter index";
      }())
{
    const fs::path path = gArgs.GetDataDir() / "indexes" / "blockfilter" / fs::path(BlockFilterTypeName(filter_type));
    fs::create_directories(path);
    m_db = std::make_unique<BaseIndex::DB>(path / "db", n_cache_size, f_memory, f_wipe);
    m_filter_fileseq = std::make_unique<FlatFileSeq>(path, "fltr", FLTR_FILE_CHUNK_SIZE);
}

BlockFilterIndex::~BlockFilterIndex()
{
    // The sync thread and the callbacks call this class's overrides and use m_db and the file
    // sequence. Those members are destroyed before the base destructor runs, so its own calls
    // would come too late.
    Interrupt();
    Stop();
}

bool BlockFilterIndex::Init()
{
    if (!m_db->Read(DB_FILTER_POS, m_next_filter_pos)) {
        // Read fails alike for a missing and an undecodable record, and Exists tells them apart.
        // Treating an unreadable position as a new index would restart at file 0 and overwrite
        // filters that are still referenced.
        if (m_db->Exists(DB_FILTER_POS)) {
            return error("%s: Cannot read current %s state; index may be corrupted", __func__, GetName());
        }
        m_next_filter_pos = FlatFilePos(0, 0);
    }
    return BaseIndex::Init();
}

bool BlockFilterIndex::CommitInternal(CDBBatch& batch)
{
    // Every filter byte the stored position covers reaches the disk first.
    const FlatFilePos& pos = m_next_filter_pos;
    // The next position selects the file now being filled. Files before it were flushed when
    // WriteFilterToDisk left them, so one flush here is enough.
    CAutoFile file(m_filter_fileseq->Open(pos), SER_STORAGE, CLIENT_VERSION);
    if (file.IsNull()) return error("%s: Failed to open filter file %d", __func__, pos.nFile);
    if (!FileCommit(file.Handle())) return error("%s: Failed to commit filter file %d", __func__, pos.nFile);
    batch.Write(DB_FILTER_POS, pos);
    return BaseIndex::CommitInternal(batch);
}

bool BlockFilterIndex::ReadFilterFromDisk(const FlatFilePos& pos, BlockFilter& filter) const
{
    CAutoFile filein(m_filter_fileseq->Open(pos, true), SER_STORAGE, CLIENT_VERSION);
    if (filein.IsNull()) return false;

    uint256 block_hash;
    std::vector<unsigned char> encoded_filter;
    try {
        filein >> block_hash >> encoded_filter;
        // Kept inside the try, so an exception from building the filter is reported like a failed
        // read.
        filter = BlockFilter(GetFilterType(), block_hash, std::move(encoded_filter));
    } catch (const std::exception& e) {
        return error("%s: Failed to deserialize block filter from disk: %s", __func__, e.what());
    }
    return true;
}

size_t BlockFilterIndex::WriteFilterToDisk(FlatFilePos& pos, const BlockFilter& filter)
{
    assert(filter.GetFilterType() == GetFilterType());

    const std::vector<unsigned char>& encoded = filter.GetEncodedFilter();
    // Block hash, length prefix and filter bytes: a 200-byte filter takes 32 + 1 + 200 = 233
    // bytes, and a 300-byte one takes 32 + 3 + 300 = 335. It must match what is streamed out
    // below, since the caller advances by this amount.
    const size_t data_size = 32 + CompactSizeLength(encoded.size()) + encoded.size();

    // A record never straddles two files: the file left behind is cut to its last
    // record and flushed.
    if (pos.nPos + data_size > MAX_FLTR_FILE_SIZE) {
        CAutoFile last_file(m_filter_fileseq->Open(pos), SER_STORAGE, CLIENT_VERSION);
        if (last_file.IsNull()) {
            LogPrintf("%s: Failed to open filter file %d\n", __func__, pos.nFile);
            return 0;
        }
        // Cuts off the space allocated ahead but not used.
        if (!TruncateFile(last_file.Handle(), pos.nPos)) {
            LogPrintf("%s: Failed to truncate filter file %d\n", __func__, pos.nFile);
            return 0;
        }
        if (!FileCommit(last_file.Handle())) {
            LogPrintf("%s: Failed to commit filter file %d\n", __func__, pos.nFile);
            return 0;
        }
        pos.nFile++;
        pos.nPos = 0;
    }

    bool out_of_space;
    m_filter_fileseq->Allocate(pos, data_size, out_of_space);
    if (out_of_space) {
        LogPrintf("%s: out of disk space\n", __func__);
        return 0;
    }

    // The handle closes on return, before WriteBlock stores the height record, so a lookup that
    // finds the record can read all its bytes.
    CAutoFile fileout(m_filter_fileseq->Open(pos), SER_STORAGE, CLIENT_VERSION);
    if (fileout.IsNull()) {
        LogPrintf("%s: Failed to open filter file %d\n", __func__, pos.nFile);
        return 0;
    }
    try {
        fileout << filter.GetBlockHash() << encoded;
    } catch (const std::exception&) {
        // Zero can stand for failure because a real record has at least 33 bytes.
        return 0;
    }
    return data_size;
}

bool BlockFilterIndex::WriteBlock(const CBlock& block, const CBlockIndex* pindex)
{
    CBlockUndo block_undo;
    uint256 prev_header;

    // The genesis block has no undo data and no earlier header, so both keep their default values.
    if (pindex->nHeight > 0) {
        if (!node::UndoReadFromDisk(block_undo, pindex)) return false;

        std::pair<uint256, DBVal> read_out;
        if (!m_db->Read(DBHeightKey(pindex->nHeight - 1), read_out)) return false;

        const uint256 expected_block_hash = pindex->pprev->GetBlockHash();
        // Each header commits to the one before it. Chaining onto a record left by another branch
        // would make this header and those after it wrong, so the owner of the record is checked
        // first.
        if (read_out.first != expected_block_hash) {
            return error("%s: previous block header belongs to unexpected block %s; expected %s", __func__,
                         read_out.first.ToString(), expected_block_hash.ToString());
        }
        prev_header = read_out.second.header;
    }

    const BlockFilter filter(m_filter_type, block, block_undo);

    // Written at a copy, so a failure leaves the position where it was (a finished
    // move to a new file included: the old file is already cut and flushed).
    FlatFilePos pos = m_next_filter_pos;
    // May change pos to the start of a new file, so the record's location is known only after this
    // call.
    const size_t bytes_written = WriteFilterToDisk(pos, filter);
    if (bytes_written == 0) return false;

    std::pair<uint256, DBVal> value;
    value.first = pindex->GetBlockHash();
    value.second.hash = filter.GetHash();
    value.second.header = filter.ComputeHeader(prev_header);
    value.second.pos = pos;
    // If this fails, m_next_filter_pos has not moved, so the bytes just written are unreferenced
    // and a later write may reuse them.
    if (!m_db->Write(DBHeightKey(pindex->nHeight), value)) return false;

    // Advanced only after the start offset went into the database record; the member is updated
    // last, once nothing can fail.
    pos.nPos += static_cast<unsigned int>(bytes_written);
    m_next_filter_pos = pos;
    return true;
}

bool BlockFilterIndex::Rewind(const CBlockIndex* current_tip, const CBlockIndex* new_tip)
{
    assert(current_tip->GetAncestor(new_tip->nHeight) == new_tip);

    // Blocks leaving the chain keep their filters, reachable by hash from now on.
    CDBBatch batch(*m_db);
    std::unique_ptr<CDBIterator> db_it(m_db->NewIterator());
    // Has to finish before the replacing blocks are written, because they reuse the same height
    // keys. Going from 105 back to 103, the old records of 104 and 105 would otherwise be lost
    // once the new ones arrive.
    if (!index_records::CopyHeightIndexToHashIndex<DBVal>(*db_it, batch, m_name, HEIGHT_KEY_LABEL, new_tip->nHeight, current_tip->nHeight)) return false;

    // Goes in the same batch as the hash records. If the base commit then failed, a restart from
    // an older position could overwrite filters those records point to.
    batch.Write(DB_FILTER_POS, m_next_filter_pos);
    if (!m_db->WriteBatch(batch)) return false;

    return BaseIndex::Rewind(current_tip, new_tip);
}

bool BlockFilterIndex::LookupFilter(const CBlockIndex* block_index, BlockFilter& filter_out) const
{
    DBVal entry;
    if (!index_records::LookUpOne(*m_db, HEIGHT_KEY_LABEL, block_index, entry)) return false;
    return ReadFilterFromDisk(entry.pos, filter_out);
}

bool BlockFilterIndex::LookupFilterHeader(const CBlockIndex* block_index, uint256& header_out)
{
    LOCK(m_cs_headers_cache);

    // True for heights 0, 1000, 2000 and so on; other heights go straight to the database.
    const bool is_checkpoint = block_index->nHeight % CFCHECKPT_INTERVAL == 0;
    if (is_checkpoint) {
        const auto header = m_headers_cache.find(block_index->GetBlockHash());
        if (header != m_headers_cache.end()) {
            header_out = header->second;
            return true;
        }
    }

    DBVal entry;
    if (!index_records::LookUpOne(*m_db, HEIGHT_KEY_LABEL, block_index, entry)) return false;

    // A full cache takes no more entries and evicts none, so later checkpoints are read from the
    // database each time. Keys are block hashes, so after a reorganisation a header of the old
    // branch cannot be returned for a block of the new one.
    if (is_checkpoint && m_headers_cache.size() < CF_HEADERS_CACHE_MAX_SZ) {
        m_headers_cache.emplace(block_index->GetBlockHash(), entry.header);
    }
    header_out = entry.header;
    return true;
}

bool BlockFilterIndex::LookupFilterRange(int start_height, const CBlockIndex* stop_index,
                                         std::vector<BlockFilter>& filters_out) const
{
    std::vector<DBVal> entries;
    if (!LookupRange(*m_db, m_name, start_height, stop_index, entries)) return false;

    // Sized before reading, so a failed read leaves the filters loaded so far followed by default
    // ones; callers must go by the return value.
    filters_out.resize(entries.size());
    auto filter_pos_it = filters_out.begin();
    for (const DBVal& entry : entries) {
        if (!ReadFilterFromDisk(entry.pos, *filter_pos_it)) return false;
        ++filter_pos_it;
    }
    return true;
}

bool BlockFilterIndex::LookupFilterHashRange(int start_height, const CBlockIndex* stop_index,
                                             std::vector<uint256>& hashes_out) const
{
    std::vector<DBVal> entries;
    if (!LookupRange(*m_db, m_name, start_height, stop_index, entries)) return false;

    // Reached only when the whole range was found, so a failed lookup leaves hashes_out as it was.
    hashes_out.clear();
    hashes_out.reserve(entries.size());
    for (const DBVal& entry : entries) hashes_out.push_back(entry.hash);
    return true;
}

BlockFilterIndex* GetBlockFilterIndex(BlockFilterType filter_type)
{
    const auto it = g_filter_indexes.find(filter_type);
    // Map elements stay in place, so the pointer remains valid while other types are added or
    // removed, until this index is destroyed.
    return it != g_filter_indexes.end() ? &it->second : nullptr;
}

void ForEachBlockFilterIndex(std::function<void(BlockFilterIndex&)> fn)
{
    // The callback must not remove the entry it is given, as the loop still needs it to move on.
    for (auto& entry : g_filter_indexes) fn(entry.second);
}

bool InitBlockFilterIndex(BlockFilterType filter_type, size_t n_cache_size, bool f_memory, bool f_wipe)
{
    if (g_filter_indexes.count(filter_type) != 0) return false;
    // Built in place because an index holds mutexes and atomics and cannot be copied or moved. If
    // the constructor throws, nothing is registered.
    g_filter_indexes.emplace(std::piecewise_construct, std::forward_as_tuple(filter_type),
                             std::forward_as_tuple(filter_type, n_cache_size, f_memory, f_wipe));
    return true;
}

bool DestroyBlockFilterIndex(BlockFilterType filter_type)
{
    // Erasing runs the destructor, which signals and joins the sync thread if it is still running.
    // Pointers from GetBlockFilterIndex for this type dangle afterwards.
    return g_filter_indexes.erase(filter_type) != 0;
}

void DestroyAllBlockFilterIndexes()
{
    g_filter_indexes.clear();
}
