#ifndef ZELNO_NODE_MEMPOOL_PERSIST_H
#define ZELNO_NODE_MEMPOOL_PERSIST_H

// "mempool.dat" in the network's data directory: the mempool's transactions with
// their entry times and fee deltas, the deltas of transactions not in the pool,
// and the unbroadcast set, so that the pool survives a restart. The stem pool is
// never persisted.
//
// Layout (little-endian): version (u64, 1); count (u64); count records of
// (transaction with witness, entry time i64, fee delta i64), parents before
// children; the remaining deltas (compact size, then txid and i64 each); the
// unbroadcast txids (compact size, then txids); maps and sets in ascending order.

#include <fs.h>

#include <cstdint>
#include <cstdio>
#include <functional>

class CChainState;
class CTxMemPool;

/** Opens a file (path, stdio mode); null when it cannot. Tests replace it. */
using FopenFn = std::function<FILE*(const fs::path&, const char*)>;

/** Default of -persistmempool. */
static constexpr bool DEFAULT_PERSIST_MEMPOOL{true};

/** The format version written and the only one read. */
static constexpr uint64_t MEMPOOL_DUMP_VERSION = 1;

/** Writes pool to "mempool.dat.new" and moves it over "mempool.dat". With
 *  skip_file_commit the data is not forced to stable storage first. False (logged,
 *  except when the file cannot be opened) on any failure; "mempool.dat" is then
 *  left as it was. Dumps never overlap; the pool's lock is held only while its
 *  contents are copied. */
bool DumpMempool(const CTxMemPool& pool, FopenFn mockable_fopen_function = fsbridge::fopen,
                 bool skip_file_commit = false);

/** Reads "mempool.dat" back into pool through normal acceptance on chainstate,
 *  with the stored entry times: records older than -mempoolexpiry are skipped,
 *  stored deltas are applied (also for skipped and refused records), and the
 *  unbroadcast txids the pool holds again rejoin its set. False when the file is
 *  missing, has another version, cannot be decoded or gives a transaction a
 *  total delta beyond the money supply either way (what was read before stays
 *  applied) or a shutdown is requested during the load. Takes cs_main per record. */
bool LoadMempool(CTxMemPool& pool, CChainState& active_chainstate, FopenFn mockable_fopen_function = fsbridge::fopen);

#endif // ZELNO_NODE_MEMPOOL_PERSIST_H
