#ifndef ZELNO_NODE_BLOCKFILEINFO_H
#define ZELNO_NODE_BLOCKFILEINFO_H

#include <serialize.h>

#include <cstdint>
#include <string>

/** What the node knows of one block file and the undo file of the same number: how
 *  many blocks it holds, the bytes of each file in use, and the range of heights and
 *  header times of its blocks. A new entry is all zero. Stored in the block-tree
 *  database as seven VARINTs in field order. */
class CBlockFileInfo
{
public:
    unsigned int nBlocks{0};      //!< blocks stored in the file
    unsigned int nSize{0};        //!< bytes of the block file in use
    unsigned int nUndoSize{0};    //!< bytes of the undo file in use
    unsigned int nHeightFirst{0}; //!< lowest height of a block in the file
    unsigned int nHeightLast{0};  //!< highest height of a block in the file
    uint64_t nTimeFirst{0};       //!< earliest header time of a block in the file
    uint64_t nTimeLast{0};        //!< latest header time of a block in the file

    SERIALIZE_METHODS(CBlockFileInfo, obj)
    {
        READWRITE(VARINT(obj.nBlocks), VARINT(obj.nSize), VARINT(obj.nUndoSize), VARINT(obj.nHeightFirst),
                  VARINT(obj.nHeightLast), VARINT(obj.nTimeFirst), VARINT(obj.nTimeLast));
    }

    void SetNull() { *this = CBlockFileInfo(); }

    /** Counts one more block of the given height and time, widening the ranges. */
    void AddBlock(unsigned int nHeightIn, uint64_t nTimeIn)
    {
        if (nBlocks == 0 || nHeightFirst > nHeightIn) nHeightFirst = nHeightIn;
        if (nBlocks == 0 || nTimeFirst > nTimeIn) nTimeFirst = nTimeIn;
        nBlocks++;
        if (nHeightIn > nHeightLast) nHeightLast = nHeightIn;
        if (nTimeIn > nTimeLast) nTimeLast = nTimeIn;
    }

    /** "CBlockFileInfo(blocks=%u, size=%u, heights=%u...%u, time=%s...%s)", the times
     *  as UTC dates. */
    std::string ToString() const;

    friend bool operator==(const CBlockFileInfo&, const CBlockFileInfo&) = default;
};

#endif // ZELNO_NODE_BLOCKFILEINFO_H
