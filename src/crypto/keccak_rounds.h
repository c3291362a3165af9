#ifndef ZELNO_CRYPTO_KECCAK_ROUNDS_H
#define ZELNO_CRYPTO_KECCAK_ROUNDS_H

#include <cstdint>

// The 24 rounds of Keccak-f[1600], written once over a lane type: uint64_t for one
// state, or a vector of four or eight uint64_t for states side by side. The lane
// type needs ^, &, ~, and shifts by a constant. KeccakRounds keeps the whole state
// in registers, for the AVX-512 builds whose 32 registers hold it;
// KeccakRoundsStreamed streams it through them, for the one-state and the AVX2
// builds. Internal linkage, so each build keeps its own copy.
namespace {
constexpr uint64_t RNDC[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};

template <typename T>
inline __attribute__((always_inline)) T Rotl(T x, int n)
{
    if constexpr (sizeof(T) == 32) {
        // Rotations by whole bytes are one byte shuffle on four lanes
        // (__builtin_shufflevector: both GCC and clang take it).
        typedef unsigned char Bytes __attribute__((vector_size(32)));
        if (n == 8) {
            const Bytes b = Bytes(x);
            return T(__builtin_shufflevector(b, b, 7, 0, 1, 2, 3, 4, 5, 6, 15, 8, 9, 10, 11, 12, 13, 14, 23, 16, 17, 18, 19, 20, 21, 22, 31, 24, 25, 26, 27, 28, 29, 30));
        }
        if (n == 56) {
            const Bytes b = Bytes(x);
            return T(__builtin_shufflevector(b, b, 1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8, 17, 18, 19, 20, 21, 22, 23, 16, 25, 26, 27, 28, 29, 30, 31, 24));
        }
    }
    return (x << n) | (x >> (64 - n));
}

template <typename T>
inline __attribute__((always_inline)) void KeccakRounds(T (&st)[25])
{
    // Every lane lives in a local so the compiler can keep the state in registers;
    // lane x + 5y is a<x + 5y>. Each round is theta, then rho and pi together
    // (b at the lane pi moves it to, rotated by its rho offset), then chi and iota.
    T a0 = st[0], a1 = st[1], a2 = st[2], a3 = st[3], a4 = st[4];
    T a5 = st[5], a6 = st[6], a7 = st[7], a8 = st[8], a9 = st[9];
    T a10 = st[10], a11 = st[11], a12 = st[12], a13 = st[13], a14 = st[14];
    T a15 = st[15], a16 = st[16], a17 = st[17], a18 = st[18], a19 = st[19];
    T a20 = st[20], a21 = st[21], a22 = st[22], a23 = st[23], a24 = st[24];
    for (int round = 0; round < 24; ++round) {
        const T c0 = a0 ^ a5 ^ a10 ^ a15 ^ a20;
        const T c1 = a1 ^ a6 ^ a11 ^ a16 ^ a21;
        const T c2 = a2 ^ a7 ^ a12 ^ a17 ^ a22;
        const T c3 = a3 ^ a8 ^ a13 ^ a18 ^ a23;
        const T c4 = a4 ^ a9 ^ a14 ^ a19 ^ a24;
        const T d0 = c4 ^ Rotl(c1, 1);
        const T d1 = c0 ^ Rotl(c2, 1);
        const T d2 = c1 ^ Rotl(c3, 1);
        const T d3 = c2 ^ Rotl(c4, 1);
        const T d4 = c3 ^ Rotl(c0, 1);
        const T b0 = a0 ^ d0;
        const T b16 = Rotl(a5 ^ d0, 36);
        const T b7 = Rotl(a10 ^ d0, 3);
        const T b23 = Rotl(a15 ^ d0, 41);
        const T b14 = Rotl(a20 ^ d0, 18);
        const T b10 = Rotl(a1 ^ d1, 1);
        const T b1 = Rotl(a6 ^ d1, 44);
        const T b17 = Rotl(a11 ^ d1, 10);
        const T b8 = Rotl(a16 ^ d1, 45);
        const T b24 = Rotl(a21 ^ d1, 2);
        const T b20 = Rotl(a2 ^ d2, 62);
        const T b11 = Rotl(a7 ^ d2, 6);
        const T b2 = Rotl(a12 ^ d2, 43);
        const T b18 = Rotl(a17 ^ d2, 15);
        const T b9 = Rotl(a22 ^ d2, 61);
        const T b5 = Rotl(a3 ^ d3, 28);
        const T b21 = Rotl(a8 ^ d3, 55);
        const T b12 = Rotl(a13 ^ d3, 25);
        const T b3 = Rotl(a18 ^ d3, 21);
        const T b19 = Rotl(a23 ^ d3, 56);
        const T b15 = Rotl(a4 ^ d4, 27);
        const T b6 = Rotl(a9 ^ d4, 20);
        const T b22 = Rotl(a14 ^ d4, 39);
        const T b13 = Rotl(a19 ^ d4, 8);
        const T b4 = Rotl(a24 ^ d4, 14);
        a0 = b0 ^ (~b1 & b2);
        a1 = b1 ^ (~b2 & b3);
        a2 = b2 ^ (~b3 & b4);
        a3 = b3 ^ (~b4 & b0);
        a4 = b4 ^ (~b0 & b1);
        a5 = b5 ^ (~b6 & b7);
        a6 = b6 ^ (~b7 & b8);
        a7 = b7 ^ (~b8 & b9);
        a8 = b8 ^ (~b9 & b5);
        a9 = b9 ^ (~b5 & b6);
        a10 = b10 ^ (~b11 & b12);
        a11 = b11 ^ (~b12 & b13);
        a12 = b12 ^ (~b13 & b14);
        a13 = b13 ^ (~b14 & b10);
        a14 = b14 ^ (~b10 & b11);
        a15 = b15 ^ (~b16 & b17);
        a16 = b16 ^ (~b17 & b18);
        a17 = b17 ^ (~b18 & b19);
        a18 = b18 ^ (~b19 & b15);
        a19 = b19 ^ (~b15 & b16);
        a20 = b20 ^ (~b21 & b22);
        a21 = b21 ^ (~b22 & b23);
        a22 = b22 ^ (~b23 & b24);
        a23 = b23 ^ (~b24 & b20);
        a24 = b24 ^ (~b20 & b21);
        a0 ^= RNDC[round];
    }
    st[0] = a0; st[1] = a1; st[2] = a2; st[3] = a3; st[4] = a4;
    st[5] = a5; st[6] = a6; st[7] = a7; st[8] = a8; st[9] = a9;
    st[10] = a10; st[11] = a11; st[12] = a12; st[13] = a13; st[14] = a14;
    st[15] = a15; st[16] = a16; st[17] = a17; st[18] = a18; st[19] = a19;
    st[20] = a20; st[21] = a21; st[22] = a22; st[23] = a23; st[24] = a24;
}

/** The 24 rounds with the state streamed through the registers one output plane at
 *  a time, for builds with too few registers for the 25 lanes: each round loads the
 *  five lanes a plane's chi needs (xored with theta's column terms and rotated),
 *  gives the plane, stores it to the other buffer and folds it into the next
 *  round's column parities. Every lane is loaded and stored once per round and
 *  nothing else spills, where the whole-state rounds above spill much more. T is
 *  uint64_t (one state, S = 1) or a vector of four (four states side by side, S = 4,
 *  or S = 8 for half of an eight-state block): lane i is at lanes + i * S, aligned
 *  as T. In place. */
template <typename T, int S>
inline __attribute__((always_inline)) void KeccakRoundsStreamed(uint64_t* lanes);

namespace keccak_streamed {
template <typename T, int S>
inline __attribute__((always_inline)) T Load(const uint64_t* p, int i)
{
    return *reinterpret_cast<const T*>(p + i * S);
}
template <typename T, int S>
inline __attribute__((always_inline)) void Store(uint64_t* p, int i, T v)
{
    *reinterpret_cast<T*>(p + i * S) = v;
}

/** The five lanes of one plane, or the five column parities. */
template <typename T>
struct Row {
    T x0, x1, x2, x3, x4;
    inline __attribute__((always_inline)) T operator[](int x) const
    {
        return x == 0 ? x0 : x == 1 ? x1 : x == 2 ? x2 : x == 3 ? x3 : x4;
    }
};

/** rho and pi of lane SRC: its theta term added, rotated by its offset ROT. */
template <typename T, int S, int SRC, int ROT>
inline __attribute__((always_inline)) T Moved(const uint64_t* a, const Row<T>& d)
{
    const T v = Load<T, S>(a, SRC) ^ d[SRC % 5];
    if constexpr (ROT == 0) {
        return v;
    } else {
        return Rotl(v, ROT);
    }
}

/** chi (and iota on plane 0) of output plane Y from its five moved lanes; the plane
 *  goes to e and into the column parities c of the next round. */
template <typename T, int S, int Y>
inline __attribute__((always_inline)) void Chi(uint64_t* e, T b0, T b1, T b2, T b3, T b4, Row<T>& c, T rc)
{
    T e0 = b0 ^ (~b1 & b2);
    const T e1 = b1 ^ (~b2 & b3), e2 = b2 ^ (~b3 & b4), e3 = b3 ^ (~b4 & b0), e4 = b4 ^ (~b0 & b1);
    if constexpr (Y == 0) {
        e0 ^= rc;
        c = {e0, e1, e2, e3, e4};
    } else {
        c = {c.x0 ^ e0, c.x1 ^ e1, c.x2 ^ e2, c.x3 ^ e3, c.x4 ^ e4};
    }
    Store<T, S>(e, 5 * Y, e0);
    Store<T, S>(e, 5 * Y + 1, e1);
    Store<T, S>(e, 5 * Y + 2, e2);
    Store<T, S>(e, 5 * Y + 3, e3);
    Store<T, S>(e, 5 * Y + 4, e4);
}

/** One round from a (stride SA) to e (stride SE); c holds the column parities of a
 *  and is left holding those of e. */
template <typename T, int SA, int SE>
inline __attribute__((always_inline)) void Round(const uint64_t* a, uint64_t* e, Row<T>& c, T rc)
{
    const Row<T> d = {c.x4 ^ Rotl(c.x1, 1), c.x0 ^ Rotl(c.x2, 1), c.x1 ^ Rotl(c.x3, 1), c.x2 ^ Rotl(c.x4, 1),
                      c.x3 ^ Rotl(c.x0, 1)};
    Chi<T, SE, 0>(e, Moved<T, SA, 0, 0>(a, d), Moved<T, SA, 6, 44>(a, d), Moved<T, SA, 12, 43>(a, d),
                  Moved<T, SA, 18, 21>(a, d), Moved<T, SA, 24, 14>(a, d), c, rc);
    Chi<T, SE, 1>(e, Moved<T, SA, 3, 28>(a, d), Moved<T, SA, 9, 20>(a, d), Moved<T, SA, 10, 3>(a, d),
                  Moved<T, SA, 16, 45>(a, d), Moved<T, SA, 22, 61>(a, d), c, rc);
    Chi<T, SE, 2>(e, Moved<T, SA, 1, 1>(a, d), Moved<T, SA, 7, 6>(a, d), Moved<T, SA, 13, 25>(a, d),
                  Moved<T, SA, 19, 8>(a, d), Moved<T, SA, 20, 18>(a, d), c, rc);
    Chi<T, SE, 3>(e, Moved<T, SA, 4, 27>(a, d), Moved<T, SA, 5, 36>(a, d), Moved<T, SA, 11, 10>(a, d),
                  Moved<T, SA, 17, 15>(a, d), Moved<T, SA, 23, 56>(a, d), c, rc);
    Chi<T, SE, 4>(e, Moved<T, SA, 2, 62>(a, d), Moved<T, SA, 8, 55>(a, d), Moved<T, SA, 14, 39>(a, d),
                  Moved<T, SA, 15, 41>(a, d), Moved<T, SA, 21, 2>(a, d), c, rc);
}

template <typename T, int S>
inline __attribute__((always_inline)) T Column(const uint64_t* a, int x)
{
    return Load<T, S>(a, x) ^ Load<T, S>(a, x + 5) ^ Load<T, S>(a, x + 10) ^ Load<T, S>(a, x + 15) ^
           Load<T, S>(a, x + 20);
}
} // namespace keccak_streamed

template <typename T, int S>
inline __attribute__((always_inline)) void KeccakRoundsStreamed(uint64_t* lanes)
{
    using namespace keccak_streamed;
    constexpr int W = sizeof(T) / 8; // states per lane, the stride of the other buffer
    alignas(sizeof(T)) uint64_t other[25 * W];
    Row<T> c = {Column<T, S>(lanes, 0), Column<T, S>(lanes, 1), Column<T, S>(lanes, 2), Column<T, S>(lanes, 3),
                Column<T, S>(lanes, 4)};
    for (int round = 0; round < 24; round += 2) {
        // The odd rounds write the other buffer, the even ones back to the states.
        Round<T, S, W>(lanes, other, c, T{} + RNDC[round]);
        Round<T, W, S>(other, lanes, c, T{} + RNDC[round + 1]);
    }
}

#ifdef __AVX2__
typedef uint64_t KeccakLanes4 __attribute__((vector_size(32)));
typedef uint64_t KeccakLanes8 __attribute__((vector_size(64)));

/** The rounds on four or eight states side by side (Lanes is KeccakLanes4 or
 *  KeccakLanes8), one register per lane: lane i of state j is lanes[i * STRIDE + j],
 *  so a build may permute the first or the last four states of an eight-state
 *  block. For the AVX-512 builds of keccak4x and keccak8x. */
template <typename Lanes, int STRIDE>
inline __attribute__((always_inline)) void KeccakRoundsLanes(uint64_t* lanes)
{
    Lanes st[25];
    for (int i = 0; i < 25; ++i) __builtin_memcpy(&st[i], lanes + i * STRIDE, sizeof(Lanes));
    KeccakRounds(st);
    for (int i = 0; i < 25; ++i) __builtin_memcpy(lanes + i * STRIDE, &st[i], sizeof(Lanes));
}

/** The rounds on four states side by side, lanes[i][j] lane i of state j. */
inline __attribute__((always_inline)) void KeccakRounds4x(uint64_t (&lanes)[25][4])
{
    KeccakRoundsLanes<KeccakLanes4, 4>(&lanes[0][0]);
}
#endif

} // namespace

#endif // ZELNO_CRYPTO_KECCAK_ROUNDS_H
