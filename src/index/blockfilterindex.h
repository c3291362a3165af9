#ifndef ZELNO_INDEX_BLOCKFILTERINDEX_H
#define ZELNO_INDEX_BLOCKFILTERINDEX_H

// The block filter index of one filter type: each block's compact filter, its hash
// and its chained filter header. Filters are appended to flat files
// "indexes/blockfilter/<type>/fltr?????.dat" (at most 16 MiB each, a record never
// straddling two); the database "db" beside them maps heights ('t', big-endian) and,
// for blocks a rewind took off the index's chain, block hashes ('s') to the filter's
// hash, header and file position.
//
// Lookups run on any thread concurrently with writing; they read the database and
// open their own file handles, and see a height record only once its filter record
// is complete. The header cache (checkpoint heights, up to 2000) has its own mutex.

#include <blockfilter.h>
#include <flatfile.h>
#include <index/base.h>
#include <sync.h>
#include <uint256.h>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

/** Filter headers of every 1000th block are cached for peers' bulk requests. */
static constexpr int CFCHECKPT_INTERVAL = 1000;

class BlockFilterIndex final : public BaseIndex
{
public:
    /** Throws std::invalid_argument "unknown filter_type" for a type without a name. */
    BlockFilterIndex(BlockFilterType filter_type, size_t n_cache_size, bool f_memory = false, bool f_wipe = false);
    ~BlockFilterIndex() override;

    BlockFilterType GetFilterType() const { return m_filter_type; }

    bool LookupFilter(const CBlockIndex* block_index, BlockFilter& filter_out) const;
    /** Not const: fills the checkpoint cache. */
    bool LookupFilterHeader(const CBlockIndex* block_index, uint256& header_out);
    /** The filters of the blocks from start_height up to stop_index, in height order. */
    bool LookupFilterRange(int start_height, const CBlockIndex* stop_index, std::vector<BlockFilter>& filters_out) const;
    bool LookupFilterHashRange(int start_height, const CBlockIndex* stop_index, std::vector<uint256>& hashes_out) const;

protected:
    bool Init() override;
    bool WriteBlock(const CBlock& block, const CBlockIndex* pindex) override;
    bool CommitInternal(CDBBatch& batch) override;
    bool Rewind(const CBlockIndex* current_tip, const CBlockIndex* new_tip) override;
    BaseIndex::DB& GetDB() const override { return *m_db; }
    const char* GetName() const override { return m_name.c_str(); }

private:
    /** Appends filter's record at pos, moving to a new file first when it would end
     *  beyond the maximum; bytes written, 0 on failure. */
    size_t WriteFilterToDisk(FlatFilePos& pos, const BlockFilter& filter);
    bool ReadFilterFromDisk(const FlatFilePos& pos, BlockFilter& filter) const;

    struct FilterHeaderHasher {
        size_t operator()(const uint256& hash) const;
    };

    const BlockFilterType m_filter_type;
    const std::string m_name;
    std::unique_ptr<BaseIndex::DB> m_db;
    /** Where the next record goes; written under the framework's write mutex. */
    FlatFilePos m_next_filter_pos;
    std::unique_ptr<FlatFileSeq> m_filter_fileseq;

    Mutex m_cs_headers_cache;
    std::unordered_map<uint256, uint256, FilterHeaderHasher> m_headers_cache;
};

/** The registered index of filter_type, or null. */
BlockFilterIndex* GetBlockFilterIndex(BlockFilterType filter_type);
/** Calls fn for each registered index, in filter-type order. */
void ForEachBlockFilterIndex(std::function<void(BlockFilterIndex&)> fn);
/** Constructs and registers the index of filter_type; false (nothing created) when
 *  one is registered already. Registry changes only at start-up and shutdown. */
bool InitBlockFilterIndex(BlockFilterType filter_type, size_t n_cache_size, bool f_memory = false, bool f_wipe = false);
/** Destroys (callers stop it first) and unregisters; true when there was one. */
bool DestroyBlockFilterIndex(BlockFilterType filter_type);
void DestroyAllBlockFilterIndexes();

/** Byte limit of one filter file, and its pre-allocation chunk. */
static constexpr unsigned int MAX_FLTR_FILE_SIZE = 0x1000000;
static constexpr unsigned int FLTR_FILE_CHUNK_SIZE = 0x100000;

#endif // ZELNO_INDEX_BLOCKFILTERINDEX_H
