#include <txdb/randomx_work.h>

#include <randomx_hasher/work_record.h>
#include <txdb.h>
#include <uint256.h>

#include <cstdint>
#include <utility>

namespace {

constexpr uint8_t DB_RANDOMX_WORK{'w'};

} // namespace

bool WriteRandomXWork(CBlockTreeDB& db, const uint256& block_hash, const RandomXWorkRecord& record)
{
    return db.Write(std::make_pair(DB_RANDOMX_WORK, block_hash), record);
}

bool ReadRandomXWork(const CBlockTreeDB& db, const uint256& block_hash, RandomXWorkRecord& record)
{
    return db.Read(std::make_pair(DB_RANDOMX_WORK, block_hash), record);
}
