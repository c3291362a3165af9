// Decodes arbitrary bytes as a block's undo data. Whatever decodes, with amounts in
// the money range, must encode to bytes that decode to the same undo data again.
#include <consensus/amount.h>
#include <pubkey.h>
#include <streams.h>
#include <undo.h>
#include <version.h>

#include <test/fuzz/fuzz.h>

#include <cassert>
#include <ios>

FUZZ_TARGET_INIT(block_undo_deserialize, [] { static ECCVerifyHandle handle; })
{
    CDataStream ss(std::span<const unsigned char>(buffer.data(), buffer.size()), SER_STORAGE, CLIENT_VERSION);
    CBlockUndo undo;
    try {
        ss >> undo;
    } catch (const std::ios_base::failure&) {
        return;
    }
    CDataStream again(SER_STORAGE, CLIENT_VERSION);
    for (const CTxUndo& txundo : undo.vTransactionUndo) {
        for (const Coin& coin : txundo.vprevout) {
            // A null amount has no compressed form to store again, and amount codes
            // invert only inside the money range.
            if (coin.IsSpent() || !MoneyRange(coin.out.nValue)) return;
        }
    }
    again << undo;
    CBlockUndo back;
    again >> back;
    assert(again.empty());
    assert(back.vTransactionUndo.size() == undo.vTransactionUndo.size());
    for (size_t i = 0; i < undo.vTransactionUndo.size(); ++i) assert(back.vTransactionUndo[i].vprevout == undo.vTransactionUndo[i].vprevout);
}
