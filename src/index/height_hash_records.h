#ifndef ZELNO_INDEX_HEIGHT_HASH_RECORDS_H
#define ZELNO_INDEX_HEIGHT_HASH_RECORDS_H

// The per-block records the block filter and coin statistics indexes share. A block
// of the chain the index follows is kept under 't' + its height (big-endian, so the
// database's key order is the height order) as (block hash, value); once a rewind
// takes it off that chain, its value is copied under 's' + its hash, where it stays.

#include <chain.h>
#include <crypto/common.h>
#include <dbwrapper.h>
#include <logging.h>
#include <uint256.h>

#include <cstdint>
#include <ios>
#include <string>
#include <utility>

namespace index_records {

constexpr uint8_t DB_BLOCK_HASH{'s'};
constexpr uint8_t DB_BLOCK_HEIGHT{'t'};

struct DBHeightKey {
    int height{0};
    /** Names the index in the decoding error. */
    const char* index_label{"index"};

    DBHeightKey(int height_in, const char* label) : height(height_in), index_label(label) {}

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        unsigned char bytes[5];
        bytes[0] = DB_BLOCK_HEIGHT;
        WriteBE32(bytes + 1, static_cast<uint32_t>(height));
        s.write(reinterpret_cast<const char*>(bytes), sizeof(bytes));
    }

    template <typename Stream>
    void Unserialize(Stream& s)
    {
        unsigned char bytes[5];
        s.read(reinterpret_cast<char*>(bytes), sizeof(bytes));
        if (bytes[0] != DB_BLOCK_HEIGHT) {
            throw std::ios_base::failure(std::string("Invalid format for ") + index_label + " DB height key");
        }
        height = static_cast<int>(ReadBE32(bytes + 1));
    }
};

inline std::pair<uint8_t, uint256> DBHashKey(const uint256& hash)
{
    return {DB_BLOCK_HASH, hash};
}

/** Adds to batch a hash record for every height record from start_height to
 *  stop_height; false (logged) at the first one missing or undecodable. */
template <typename DBVal>
bool CopyHeightIndexToHashIndex(CDBIterator& db_it, CDBBatch& batch, const std::string& index_name,
                                const char* label, int start_height, int stop_height)
{
    DBHeightKey key(start_height, label);
    db_it.Seek(key);
    for (int height = start_height; height <= stop_height; ++height) {
        if (!db_it.Valid() || !db_it.GetKey(key) || key.height != height) {
            return error("%s: unexpected key in %s: expected (%c, %d)", __func__, index_name, DB_BLOCK_HEIGHT, height);
        }
        std::pair<uint256, DBVal> value;
        if (!db_it.GetValue(value)) {
            return error("%s: unable to read value in %s at key (%c, %d)", __func__, index_name, DB_BLOCK_HEIGHT, height);
        }
        batch.Write(DBHashKey(value.first), std::move(value.second));
        db_it.Next();
    }
    return true;
}

/** The record of block: its height record when that names it, else its hash record. */
template <typename DBVal>
bool LookUpOne(const CDBWrapper& db, const char* label, const CBlockIndex* block_index, DBVal& result)
{
    std::pair<uint256, DBVal> read_out;
    if (!db.Read(DBHeightKey(block_index->nHeight, label), read_out)) return false;
    if (read_out.first == block_index->GetBlockHash()) {
        result = std::move(read_out.second);
        return true;
    }
    return db.Read(DBHashKey(block_index->GetBlockHash()), result);
}

} // namespace index_records

#endif // ZELNO_INDEX_HEIGHT_HASH_RECORDS_H
