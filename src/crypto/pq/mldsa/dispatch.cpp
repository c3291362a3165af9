// Chooses between the portable, the AVX2 and the AVX-512 build of the ML-DSA
// arithmetic and of the multi-stream Keccak permutations, once at start-up and again
// on SelectPath.

#include <crypto/keccak4x.h>
#include <crypto/keccak8x.h>
#include <crypto/pq/mldsa/cpu_path.h>
#include <crypto/pq/mldsa/encoding.h>
#include <crypto/pq/mldsa/poly.h>
#include <crypto/pq/mldsa/sample.h>
#include <crypto/pq/mldsa/xof4x.h>

#include <atomic>

namespace pq::mldsa {
namespace {

// One function pointer per operation that can differ between paths. Most types are taken from the
// public declarations, so a build whose signature drifts no longer compiles. The table is filled
// by position, so the member order must match MLDSA_BUILD_TABLE; neighbours of one type, such as
// ntt and invntt, add and sub or freeze and center, could be swapped without a compile error.
struct Build {
    decltype(&NTT) ntt, invntt;
    decltype(&PointwiseMontgomery) pointwise;
    void (*row)(Poly&, const PolyVecL&, const PolyVecL&, const Poly*, const Poly*);
    decltype(&AddPoly) add, sub;
    decltype(&ShiftLeftD) shift;
    decltype(&FreezePoly) freeze, center;
    decltype(&Power2Round) power2round;
    decltype(&NormBelow) norm_below;
    decltype(&HighBits) highbits;
    decltype(&DecomposePoly) decompose;
    decltype(&FreezeHighBits) freeze_high_bits;
    decltype(&CenteredSumBelow) centered_sum_below;
    decltype(&FrozenDifferenceLowBitsBelow) frozen_difference_low_bits_below;
    decltype(&InvNTTPower2Round) inv_power2round;
    decltype(&InvNTTUseHint) inv_use_hint;
    decltype(&InvNTTFreezeHighBits) inv_freeze_high_bits;
    decltype(&InvNTTCenteredSumBelow) inv_centered_sum_below;
    decltype(&InvNTTFrozenDifferenceLowBitsBelow) inv_frozen_difference_low_bits_below;
    decltype(&InvNTTHintBelow) inv_hint_below;
    decltype(&MakeHint) make_hint;
    decltype(&UseHint) use_hint;
    decltype(&Permute4x) permute4x;
    decltype(&Permute8x) permute8x;
    decltype(&ExtractLanes8x) extract8x;
    decltype(&ParseUniform) parse_uniform;
    decltype(&ParseEta) parse_eta;
    decltype(&PlaceChallenge) place_challenge;
    decltype(&UnpackZ) unpack_z;
    decltype(&PackZ) pack_z;
    decltype(&EncodeW1) encode_w1;
    decltype(&PackEta) pack_eta;
    decltype(&PackT0) pack_t0;
    decltype(&PackT1) pack_t1;
    decltype(&UnpackEta) unpack_eta;
    decltype(&UnpackT0) unpack_t0;
    decltype(&UnpackT1) unpack_t1;
};

// The inverse NTT, then the pass after it: the builds that do not run the two as one.
template <void (*INV)(Poly&), void (*PASS)(Poly&, Poly&)>
void InvThenPass(Poly& r, Poly& r1)
{
    INV(r);
    PASS(r, r1);
}
// b is transformed in place, so the caller's b is changed even when the check returns false.
template <void (*INV)(Poly&), bool (*CHECK)(Poly&, const Poly&, const Poly&, int32_t)>
bool InvThenCheck(Poly& r, const Poly& a, Poly& b, int32_t bound)
{
    INV(b);
    return CHECK(r, a, b, bound);
}
// Computes INV(a) + s in a itself, so ADD must accept its output as an input too. Afterwards a
// holds the frozen sum, not what the caller passed.
template <void (*INV)(Poly&), void (*ADD)(Poly&, const Poly&, const Poly&), void (*FREEZE)(Poly&),
          void (*ROUND)(Poly&, Poly&, const Poly&)>
void InvThenPower2Round(Poly& t1, Poly& t0, Poly& a, const Poly& s)
{
    INV(a);
    ADD(a, a, s);
    FREEZE(a);
    ROUND(t1, t0, a);
}
template <void (*INV)(Poly&), void (*CENTER)(Poly&), bool (*NORM)(const Poly&, int32_t),
          void (*ADD)(Poly&, const Poly&, const Poly&), void (*FREEZE)(Poly&), int (*HINT)(Poly&, const Poly&, const Poly&)>
bool InvThenHint(Poly& h, int& hints, const Poly& r, Poly& b, int32_t bound)
{
    INV(b);
    CENTER(b);
    // The bound applies to the centered b alone, so it is tested before the next line overwrites b
    // with r + b.
    const bool below = NORM(b, bound);
    ADD(b, r, b);
    FREEZE(b);
    // The count is added to hints, not stored, so a caller can total several polynomials and must
    // set the start value itself. It grows even when below is false, since the norm test does not
    // cut the work short.
    hints += HINT(h, b, r);
    return below;
}
template <void (*INV)(Poly&), void (*FREEZE)(Poly&), void (*HINT)(Poly&, const Poly&, const Poly&)>
void InvThenUseHint(Poly& r1, Poly& a, const Poly& h)
{
    // a is left holding the frozen inverse transform; the hint is applied to that form and only r1
    // receives the result.
    INV(a);
    FREEZE(a);
    HINT(r1, a, h);
}

void PortablePermute4x(KeccakState4x& s, int states) { keccak4x::Portable(s, states); }
void PortablePermute8x(KeccakState8x& s, int states) { keccak8x::Portable(s, states); }

// One stream alone is cheaper through the one-state permutation.
void Avx2Permute4x(KeccakState4x& s, int states)
{
    if (states == 1) {
        keccak4x::Portable(s, 1);
    } else {
        // This call gets no count, so the work is the same for two, three or four streams.
        keccak4x::Avx2(s);
    }
}
void Avx512Permute4x(KeccakState4x& s, int states)
{
    if (states == 1) {
        keccak4x::Portable(s, 1);
    } else {
        keccak4x::Avx512(s);
    }
}

// Each half that holds a stream is permuted as four in 256-bit registers, or a
// stream alone through the one-state permutation.
void Avx2Permute8x(KeccakState8x& s, int states)
{
    if (states == 1) {
        keccak8x::Portable(s, 1);
    } else {
        // The first half serves streams 0 to 3 and the second 4 to 7: with states = 3 only half 0
        // is permuted, with states = 6 both are.
        keccak8x::Avx2Half(s, 0);
        if (states > 4) keccak8x::Avx2Half(s, 1);
    }
}
// Eight states cost about four in 512-bit registers.
void Avx512Permute8x(KeccakState8x& s, int states)
{
    // There is no special case for one stream here: states = 1 to 4 take the half, states = 5 to 8
    // the full width.
    if (states > 4) {
        keccak8x::Avx512(s);
    } else {
        keccak8x::Avx512Half(s, 0);
    }
}

// Lists the functions of namespace NS in the member order of Build; the two permutations are
// passed in because they have wrappers of their own. A member added to Build needs its entry at
// the same place: an entry left out in the middle shifts those after it, and one left out at the
// end leaves a null pointer.
#define MLDSA_BUILD_TABLE(NS, PERMUTE, PERMUTE8)                                                                  \
    Build{NS::NTT, NS::InvNTT, NS::PointwiseMontgomery, NS::RowTimesVector, NS::AddPoly, NS::SubPoly,     \
          NS::ShiftLeftD, NS::FreezePoly, NS::CenterPoly, NS::Power2Round, NS::NormBelow, NS::HighBits,   \
          NS::DecomposePoly, NS::FreezeHighBits, NS::CenteredSumBelow, NS::FrozenDifferenceLowBitsBelow,   \
          NS::InvNTTPower2Round, NS::InvNTTUseHint, NS::InvNTTFreezeHighBits, NS::InvNTTCenteredSumBelow, NS::InvNTTFrozenDifferenceLowBitsBelow,   \
          NS::InvNTTHintBelow,                                                                                    \
          NS::MakeHint, NS::UseHint, PERMUTE, PERMUTE8, NS::ExtractLanes8x, NS::ParseUniform, NS::ParseEta, NS::PlaceChallenge, \
          NS::UnpackZ, NS::PackZ, NS::EncodeW1, NS::PackEta, NS::PackT0, NS::PackT1, NS::UnpackEta, NS::UnpackT0, NS::UnpackT1}

// Each table must remain an object of its own, because SelectedPath tells the paths apart by
// address.
const Build PORTABLE = MLDSA_BUILD_TABLE(portable, PortablePermute4x, PortablePermute8x);
const Build AVX2 = MLDSA_BUILD_TABLE(avx2, Avx2Permute4x, Avx2Permute8x);

// The AVX2 build with the NTT and its products in 512-bit registers, and the Keccak
// permutations in AVX-512's instructions.
Build WithAvx512(Build b)
{
    // b is a copy, so the AVX2 table stays as it was. Members not assigned below keep their avx2
    // functions, which is why this path needs both instruction sets.
    b.permute4x = Avx512Permute4x;
    b.permute8x = Avx512Permute8x;
    b.ntt = avx512::NTT;
    b.invntt = avx512::InvNTT;
    b.pointwise = avx512::PointwiseMontgomery;
    b.row = avx512::RowTimesVector;
    // The combined passes hold their inverse NTT inside them, so replacing invntt alone would
    // leave them on the copied AVX2 versions. Each is rebuilt from the 512-bit transform and the
    // avx2 steps that follow it.
    b.inv_power2round = InvThenPower2Round<avx512::InvNTT, avx2::AddPoly, avx2::FreezePoly, avx2::Power2Round>;
    b.inv_use_hint = InvThenUseHint<avx512::InvNTT, avx2::FreezePoly, avx2::UseHint>;
    b.inv_freeze_high_bits = InvThenPass<avx512::InvNTT, avx2::FreezeHighBits>;
    b.inv_centered_sum_below = InvThenCheck<avx512::InvNTT, avx2::CenteredSumBelow>;
    b.inv_frozen_difference_low_bits_below = InvThenCheck<avx512::InvNTT, avx2::FrozenDifferenceLowBitsBelow>;
    b.inv_hint_below = InvThenHint<avx512::InvNTT, avx2::CenterPoly, avx2::NormBelow, avx2::AddPoly, avx2::FreezePoly, avx2::MakeHint>;
    return b;
}
const Build AVX512 = WithAvx512(AVX2);

const Build* Table(CpuPath path)
{
    switch (path) {
    case CpuPath::PORTABLE: return &PORTABLE;
    case CpuPath::AVX2: return &AVX2;
    case CpuPath::AVX512: return &AVX512;
    }
    // Reached only for a value outside the enumerators; the portable table is the one that asks
    // nothing of the processor.
    return &PORTABLE;
}

const Build* StartTable()
{
    std::string error;
    // The message is dropped here; a caller who wants to report it gets the same text from
    // StartPath.
    return Table(StartPath(error));
}

// The build in use, null until the first call chooses the start-up one: a plain
// load on every call rather than a call to a function-local static's guard, which
// costs the shortest transforms a few per cent.
std::atomic<const Build*> g_current{nullptr};

// Kept out of line so that Use stays small where it is inlined. If SelectPath(PORTABLE) on another
// thread stores first, the exchange fails, expected receives &PORTABLE, and that table is returned
// instead of the start-up one.
__attribute__((noinline, cold)) const Build* StartUse()
{
    const Build* start = StartTable();
    const Build* expected = nullptr;
    // A path selected meanwhile stays.
    return g_current.compare_exchange_strong(expected, start, std::memory_order_relaxed) ? start : expected;
}

inline const Build& Use()
{
    // Relaxed order is enough: only the pointer changes, and the const tables behind it are not
    // written again after their initialization.
    const Build* build = g_current.load(std::memory_order_relaxed);
    if (__builtin_expect(build == nullptr, 0)) build = StartUse();
    return *build;
}

} // namespace

// Inside a definition qualified with portable::, unqualified names are looked up in that namespace
// first. InvNTT, AddPoly and the others here are therefore the portable functions, not the
// dispatching ones of the same name below, which would go back through Use() and could run another
// build. The same holds for the other portable:: definitions that follow.
void portable::InvNTTPower2Round(Poly& t1, Poly& t0, Poly& a, const Poly& s)
{
    InvThenPower2Round<InvNTT, AddPoly, FreezePoly, Power2Round>(t1, t0, a, s);
}
void portable::InvNTTUseHint(Poly& r1, Poly& a, const Poly& h) { InvThenUseHint<InvNTT, FreezePoly, UseHint>(r1, a, h); }
void portable::InvNTTFreezeHighBits(Poly& r, Poly& r1) { InvThenPass<InvNTT, FreezeHighBits>(r, r1); }
bool portable::InvNTTCenteredSumBelow(Poly& r, const Poly& a, Poly& b, int32_t bound)
{
    return InvThenCheck<InvNTT, CenteredSumBelow>(r, a, b, bound);
}
bool portable::InvNTTFrozenDifferenceLowBitsBelow(Poly& r, const Poly& a, Poly& b, int32_t bound)
{
    return InvThenCheck<InvNTT, FrozenDifferenceLowBitsBelow>(r, a, b, bound);
}
bool portable::InvNTTHintBelow(Poly& h, int& hints, const Poly& r, Poly& b, int32_t bound)
{
    return InvThenHint<InvNTT, CenterPoly, NormBelow, AddPoly, FreezePoly, MakeHint>(h, hints, r, b, bound);
}

bool HasAvx2()
{
    // The compiler's CPU check also requires the operating system to save the
    // 256-bit registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// AVX2 is required as well because the AVX512 table still calls avx2 functions.
bool HasAvx512() { return HasAvx2() && keccak4x::HasAvx512(); }

bool SelectPath(CpuPath path)
{
    // Compares by enumerator order: on a processor whose widest path is AVX2, asking for AVX512
    // returns false before g_current is touched.
    if (path > WidestPath()) return false;
    g_current.store(Table(path), std::memory_order_relaxed);
    return true;
}

void SelectStartPath()
{
    std::string error;
    // The result can be ignored, since StartPath never gives a path wider than WidestPath.
    SelectPath(StartPath(error));
}

CpuPath SelectedPath()
{
    // Goes through Use() rather than reading g_current, so that a call made before any other
    // operation settles the start-up path instead of meeting null.
    const Build* build = &Use();
    if (build == &AVX512) return CpuPath::AVX512;
    return build == &AVX2 ? CpuPath::AVX2 : CpuPath::PORTABLE;
}

// From here on the public functions forward to the table in use, looked up anew on each call. A
// path selected meanwhile takes effect at the next call; one already running finishes on the table
// it loaded.
void NTT(Poly& a) { Use().ntt(a); }
void InvNTT(Poly& a) { Use().invntt(a); }
void PointwiseMontgomery(Poly& r, const Poly& a, const Poly& b) { Use().pointwise(r, a, b); }
void RowTimesVector(Poly& r, const PolyVecL& a, const PolyVecL& b, const Poly* sub1, const Poly* sub2)
{
    Use().row(r, a, b, sub1, sub2);
}
void AddPoly(Poly& r, const Poly& a, const Poly& b) { Use().add(r, a, b); }
void SubPoly(Poly& r, const Poly& a, const Poly& b) { Use().sub(r, a, b); }
void ShiftLeftD(Poly& a) { Use().shift(a); }
void FreezePoly(Poly& a) { Use().freeze(a); }
void CenterPoly(Poly& a) { Use().center(a); }
void Power2Round(Poly& t1, Poly& t0, const Poly& t) { Use().power2round(t1, t0, t); }
bool NormBelow(const Poly& a, int32_t bound) { return Use().norm_below(a, bound); }
void HighBits(Poly& r1, const Poly& r) { Use().highbits(r1, r); }
void DecomposePoly(Poly& r1, Poly& r0, const Poly& r) { Use().decompose(r1, r0, r); }
void FreezeHighBits(Poly& r, Poly& r1) { Use().freeze_high_bits(r, r1); }
bool CenteredSumBelow(Poly& r, const Poly& a, const Poly& b, int32_t bound) { return Use().centered_sum_below(r, a, b, bound); }
bool FrozenDifferenceLowBitsBelow(Poly& r, const Poly& a, const Poly& b, int32_t bound)
{
    return Use().frozen_difference_low_bits_below(r, a, b, bound);
}
// One lookup covers the whole sequence. The steps inside the portable and AVX-512 versions are
// fixed by template arguments and do not dispatch again.
void InvNTTPower2Round(Poly& t1, Poly& t0, Poly& a, const Poly& s) { Use().inv_power2round(t1, t0, a, s); }
void InvNTTUseHint(Poly& r1, Poly& a, const Poly& h) { Use().inv_use_hint(r1, a, h); }
void InvNTTFreezeHighBits(Poly& r, Poly& r1) { Use().inv_freeze_high_bits(r, r1); }
// b is not const, unlike in CenteredSumBelow: it comes in still transformed and is inverted in
// place.
bool InvNTTCenteredSumBelow(Poly& r, const Poly& a, Poly& b, int32_t bound) { return Use().inv_centered_sum_below(r, a, b, bound); }
bool InvNTTFrozenDifferenceLowBitsBelow(Poly& r, const Poly& a, Poly& b, int32_t bound)
{
    return Use().inv_frozen_difference_low_bits_below(r, a, b, bound);
}
bool InvNTTHintBelow(Poly& h, int& hints, const Poly& r, Poly& b, int32_t bound)
{
    return Use().inv_hint_below(h, hints, r, b, bound);
}
int MakeHint(Poly& h, const Poly& r, const Poly& s) { return Use().make_hint(h, r, s); }
void UseHint(Poly& r1, const Poly& r, const Poly& h) { Use().use_hint(r1, r, h); }
// The number of streams in use is passed on so that each build can pick its cheapest permutation
// for it.
void Permute4x(KeccakState4x& s, int states) { Use().permute4x(s, states); }
void Permute8x(KeccakState8x& s, int states) { Use().permute8x(s, states); }
void ExtractLanes8x(const KeccakState8x& s, int states, size_t lanes, unsigned char* const out[], size_t offset)
{
    Use().extract8x(s, states, lanes, out, offset);
}
int ParseUniform(Poly& a, int ctr, const unsigned char* buf, size_t len) { return Use().parse_uniform(a, ctr, buf, len); }
int ParseEta(Poly& a, int ctr, const unsigned char* buf, size_t len) { return Use().parse_eta(a, ctr, buf, len); }
void PlaceChallenge(Poly& c, const uint8_t positions[TAU], uint64_t signs) { Use().place_challenge(c, positions, signs); }
void UnpackZ(Poly& z, const unsigned char in[POLY_Z_BYTES]) { Use().unpack_z(z, in); }
void PackZ(unsigned char out[POLY_Z_BYTES], const Poly& z) { Use().pack_z(out, z); }
// Takes all K polynomials at once, so w1 costs a single lookup.
void EncodeW1(unsigned char out[K * POLY_W1_BYTES], const PolyVecK& w1) { Use().encode_w1(out, w1); }
// EncodeSecretKey and DecodeSecretKey exist once and call these per-polynomial functions, so key
// encoding follows the selected path without a table entry of its own.
void PackEta(unsigned char out[POLY_ETA_BYTES], const Poly& s) { Use().pack_eta(out, s); }
void PackT0(unsigned char out[POLY_T0_BYTES], const Poly& t0) { Use().pack_t0(out, t0); }
void UnpackEta(Poly& s, const unsigned char in[POLY_ETA_BYTES]) { Use().unpack_eta(s, in); }
void UnpackT0(Poly& t0, const unsigned char in[POLY_T0_BYTES]) { Use().unpack_t0(t0, in); }
void UnpackT1(Poly& t1, const unsigned char in[POLY_T1_BYTES]) { Use().unpack_t1(t1, in); }
void PackT1(unsigned char out[POLY_T1_BYTES], const Poly& t1) { Use().pack_t1(out, t1); }

} // namespace pq::mldsa
