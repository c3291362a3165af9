#include <crypto/keccak.h>

namespace {
constexpr uint64_t RNDC[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};

inline uint64_t Rotl(uint64_t x, int n) { return (x << n) | (x >> (64 - n)); }
} // namespace

void KeccakF(uint64_t (&st)[25])
{
    // Fully unrolled rho and pi: the lane order and rotation amounts of the standard.
    for (int round = 0; round < 24; ++round) {
        uint64_t bc0 = st[0] ^ st[5] ^ st[10] ^ st[15] ^ st[20];
        uint64_t bc1 = st[1] ^ st[6] ^ st[11] ^ st[16] ^ st[21];
        uint64_t bc2 = st[2] ^ st[7] ^ st[12] ^ st[17] ^ st[22];
        uint64_t bc3 = st[3] ^ st[8] ^ st[13] ^ st[18] ^ st[23];
        uint64_t bc4 = st[4] ^ st[9] ^ st[14] ^ st[19] ^ st[24];
        uint64_t t;
        t = bc4 ^ Rotl(bc1, 1); st[0] ^= t; st[5] ^= t; st[10] ^= t; st[15] ^= t; st[20] ^= t;
        t = bc0 ^ Rotl(bc2, 1); st[1] ^= t; st[6] ^= t; st[11] ^= t; st[16] ^= t; st[21] ^= t;
        t = bc1 ^ Rotl(bc3, 1); st[2] ^= t; st[7] ^= t; st[12] ^= t; st[17] ^= t; st[22] ^= t;
        t = bc2 ^ Rotl(bc4, 1); st[3] ^= t; st[8] ^= t; st[13] ^= t; st[18] ^= t; st[23] ^= t;
        t = bc3 ^ Rotl(bc0, 1); st[4] ^= t; st[9] ^= t; st[14] ^= t; st[19] ^= t; st[24] ^= t;

        t = st[1];
        bc0 = st[10]; st[10] = Rotl(t, 1); t = bc0;
        bc0 = st[7]; st[7] = Rotl(t, 3); t = bc0;
        bc0 = st[11]; st[11] = Rotl(t, 6); t = bc0;
        bc0 = st[17]; st[17] = Rotl(t, 10); t = bc0;
        bc0 = st[18]; st[18] = Rotl(t, 15); t = bc0;
        bc0 = st[3]; st[3] = Rotl(t, 21); t = bc0;
        bc0 = st[5]; st[5] = Rotl(t, 28); t = bc0;
        bc0 = st[16]; st[16] = Rotl(t, 36); t = bc0;
        bc0 = st[8]; st[8] = Rotl(t, 45); t = bc0;
        bc0 = st[21]; st[21] = Rotl(t, 55); t = bc0;
        bc0 = st[24]; st[24] = Rotl(t, 2); t = bc0;
        bc0 = st[4]; st[4] = Rotl(t, 14); t = bc0;
        bc0 = st[15]; st[15] = Rotl(t, 27); t = bc0;
        bc0 = st[23]; st[23] = Rotl(t, 41); t = bc0;
        bc0 = st[19]; st[19] = Rotl(t, 56); t = bc0;
        bc0 = st[13]; st[13] = Rotl(t, 8); t = bc0;
        bc0 = st[12]; st[12] = Rotl(t, 25); t = bc0;
        bc0 = st[2]; st[2] = Rotl(t, 43); t = bc0;
        bc0 = st[20]; st[20] = Rotl(t, 62); t = bc0;
        bc0 = st[14]; st[14] = Rotl(t, 18); t = bc0;
        bc0 = st[22]; st[22] = Rotl(t, 39); t = bc0;
        bc0 = st[9]; st[9] = Rotl(t, 61); t = bc0;
        bc0 = st[6]; st[6] = Rotl(t, 20); t = bc0;
        st[1] = Rotl(t, 44);

        for (int j = 0; j < 25; j += 5) {
            bc0 = st[j]; bc1 = st[j + 1]; bc2 = st[j + 2]; bc3 = st[j + 3]; bc4 = st[j + 4];
            st[j] = bc0 ^ (~bc1 & bc2);
            st[j + 1] = bc1 ^ (~bc2 & bc3);
            st[j + 2] = bc2 ^ (~bc3 & bc4);
            st[j + 3] = bc3 ^ (~bc4 & bc0);
            st[j + 4] = bc4 ^ (~bc0 & bc1);
        }
        st[0] ^= RNDC[round];
    }
}
