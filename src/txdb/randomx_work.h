#ifndef ZELNO_TXDB_RANDOMX_WORK_H
#define ZELNO_TXDB_RANDOMX_WORK_H

class CBlockTreeDB;
struct RandomXWorkRecord;
class uint256;

// The block-tree database's records of checked RandomX work (RandomXWorkRecord),
// one per header under 'w' and its block hash: beside the block-index records,
// whose form they leave alone, so a database without them loads as before and an
// older reader passes over them. Written unsynced: a record lost in a crash costs
// one hash again. A reindex wipes them with the rest of the database.

bool WriteRandomXWork(CBlockTreeDB& db, const uint256& block_hash, const RandomXWorkRecord& record);
/** False when there is none or it does not decode. */
bool ReadRandomXWork(const CBlockTreeDB& db, const uint256& block_hash, RandomXWorkRecord& record);

#endif // ZELNO_TXDB_RANDOMX_WORK_H
