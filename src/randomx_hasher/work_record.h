#ifndef ZELNO_RANDOMX_HASHER_WORK_RECORD_H
#define ZELNO_RANDOMX_HASHER_WORK_RECORD_H

#include <serialize.h>
#include <uint256.h>

/** What the block-tree database keeps of a RandomX header whose work passed, so
 *  that a restart does not hash it again: its RandomX hash, and a check value that
 *  binds that hash to the header (through the block hash, which covers all 80
 *  header bytes, nBits included), to the seed it was keyed with and to the
 *  network's target limit.
 *
 *  A record is used only for the header, seed and limit it binds to. A damaged
 *  record, another header's, one of another network or one made under other rules
 *  binds to nothing, and the work is hashed again. The check value is a plain
 *  digest, not a secret: it catches damage and misplacement, not a record written
 *  on purpose by whoever can write the data directory (who could as well rewrite
 *  the coins database, which is trusted as it stands). Only passes are recorded. */
struct RandomXWorkRecord {
    uint256 pow_hash;
    uint256 check;

    /** The record of header block_hash whose RandomX hash under seed is pow_hash
     *  and passed under target_limit. */
    static RandomXWorkRecord Make(const uint256& block_hash, const uint256& seed, const uint256& target_limit,
                                  const uint256& pow_hash);

    /** Whether the record was made for exactly these values and its hash. */
    bool Binds(const uint256& block_hash, const uint256& seed, const uint256& target_limit) const;

    SERIALIZE_METHODS(RandomXWorkRecord, obj) { READWRITE(obj.pow_hash, obj.check); }
};

#endif // ZELNO_RANDOMX_HASHER_WORK_RECORD_H
