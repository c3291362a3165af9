#ifndef ZELNO_INDEX_DISKTXPOS_H
#define ZELNO_INDEX_DISKTXPOS_H

// Where a confirmed transaction lies in the block files: the block's position
// (file number and the offset of its 80-byte header) plus the distance from the end
// of that header to the transaction. Stored as three VARINTs.

#include <flatfile.h>
#include <serialize.h>

#include <cstdint>

struct CDiskTxPos : public FlatFilePos {
    uint32_t nTxStart{0};

    SERIALIZE_METHODS(CDiskTxPos, obj)
    {
        READWRITE(VARINT_MODE(obj.nFile, VarIntMode::SIGNED_NONNEG), VARINT(obj.nPos), VARINT(obj.nTxStart));
    }

    CDiskTxPos() = default;
    CDiskTxPos(const FlatFilePos& block_in, uint32_t tx_start_in) : FlatFilePos(block_in), nTxStart(tx_start_in) {}

    friend bool operator==(const CDiskTxPos&, const CDiskTxPos&) = default;

    void SetNull()
    {
        FlatFilePos::SetNull();
        nTxStart = 0;
    }
};

#endif // ZELNO_INDEX_DISKTXPOS_H
