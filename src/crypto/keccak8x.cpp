/*
 * Gathers each requested state's 25 lanes from the interleaved block, permutes them and scatters
 * them back.
 */
#include <crypto/keccak8x.h>

#include <crypto/keccak.h>

namespace keccak8x {

void Portable(KeccakState8x& s, int states)
{
    for (int j = 0; j < states; ++j) {
        uint64_t st[25];
        for (int i = 0; i < 25; ++i) st[i] = s.lanes[i][j];
        KeccakF(st);
        for (int i = 0; i < 25; ++i) s.lanes[i][j] = st[i];
    }
}

} // namespace keccak8x
