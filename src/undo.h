#ifndef ZELNO_UNDO_H
#define ZELNO_UNDO_H

#include <coins.h>
#include <compressor.h>
#include <serialize.h>

#include <cstdint>
#include <vector>

/** A spent coin as undo data stores it: VARINT(height * 2 + coinbase flag), then,
 *  for a height above 0, a zero byte where older writers put a transaction version
 *  (read as a VARINT and ignored), then the compressed output. */
struct TxInUndoFormatter {
    template <typename Stream>
    void Ser(Stream& s, const Coin& txout)
    {
        const uint32_t code = txout.nHeight * uint32_t{2} + txout.fCoinBase;
        s << VARINT(code);
        if (txout.nHeight > 0) s << uint8_t{0};
        s << Using<TxOutCompression>(txout.out);
    }

    template <typename Stream>
    void Unser(Stream& s, Coin& txout)
    {
        uint32_t code = 0;
        s >> VARINT(code);
        txout.nHeight = code >> 1;
        txout.fCoinBase = code & 1;
        if (txout.nHeight > 0) {
            uint32_t version_dummy = 0;
            s >> VARINT(version_dummy);
        }
        s >> Using<TxOutCompression>(txout.out);
    }
};

/** The coins one transaction's inputs spent, in input order. */
class CTxUndo
{
public:
    std::vector<Coin> vprevout;

    SERIALIZE_METHODS(CTxUndo, obj) { READWRITE(Using<VectorFormatter<TxInUndoFormatter>>(obj.vprevout)); }
};

/** What disconnecting a block needs: the spent coins of each of its transactions but
 *  the coinbase, in block order. */
class CBlockUndo
{
public:
    std::vector<CTxUndo> vTransactionUndo;

    SERIALIZE_METHODS(CBlockUndo, obj) { READWRITE(obj.vTransactionUndo); }
};

#endif // ZELNO_UNDO_H
