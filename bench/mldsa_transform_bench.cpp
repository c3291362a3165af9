/*
 * Runs single polynomial operations over made-up but fixed inputs. Each small wrapper adapts one
 * operation to the signature void(Inputs&), and Transform picks the arithmetic build, creates the
 * Inputs and calls the wrapper through a pointer in the timed loop. Results go to scratch members,
 * so product, other, small, hints, frozen, row and vec keep their values from one iteration to the
 * next.
 */
#include <crypto/pq/mldsa/poly.h>
#include <crypto/pq/mldsa/sample.h>

#include "mldsa_build.h"

#include <benchmark/benchmark.h>

#include <cstdint>

// ML-DSA-65's transforms one at a time, each on the inputs the schemes give it
// (copied in first, as every call of a transform in place needs fresh input):
// argument 0 runs the portable build (the floor), 1 the path the process started on.
namespace {
using namespace pq::mldsa;

struct Inputs {
    Poly product, other, small, hints, frozen, copy, out, out2;
    PolyVecL row, vec;
    unsigned char ctilde[CTILDE_BYTES] = {};
    Inputs()
    {
        // Spreads coefficients over a centred range: an odd range r gives -(r/2) to r/2. With ETA
        // 4, small has range 9; for i = 0 and seed 3, 314187 % 9 is 6, and 6 - 4 stores 2.
        const auto fill = [](Poly& p, int32_t range, uint32_t seed) {
            for (int i = 0; i < N; ++i) p.c[i] = int32_t((uint32_t(i) * 7919u + seed * 104729u) % uint32_t(range)) - range / 2;
        };
        fill(product, Q, 1);
        fill(other, Q, 2);
        fill(small, 2 * ETA + 1, 3);
        for (int i = 0; i < N; ++i) {
            // 13 shares no factor with 5, so every fifth coefficient is a set hint: 0, 5, 10 and
            // so on.
            hints.c[i] = i * 13 % 5 == 0;
            // Shifts product from -(Q/2)..Q/2 to 0..Q-1, the non-negative form of a frozen
            // polynomial.
            frozen.c[i] = product.c[i] + Q / 2;
        }
        for (int j = 0; j < L; ++j) {
            fill(row[j], Q, 10 + j);
            fill(vec[j], Q, 20 + j);
        }
    }
};

void Transform(benchmark::State& state, void (*transform)(Inputs&))
{
    // Must outlive the loop, since its destructor switches the arithmetic path back.
    bench::UseMLDSABuild build(state, state.range(0));
    Inputs in;
    for (auto _ : state) {
        transform(in);
        // Makes the compiler treat the scratch polynomials as read, so it cannot drop the stores
        // of a transform whose result nobody uses.
        benchmark::ClobberMemory();
    }
}

void Ntt(Inputs& in)
{
    // The copy is inside the timed region, so this figure and those of the other wrappers that
    // refill copy include it.
    in.copy = in.product;
    NTT(in.copy);
}
void InvNtt(Inputs& in)
{
    in.copy = in.product;
    InvNTT(in.copy);
}
void Pointwise(Inputs& in) { PointwiseMontgomery(in.out, in.product, in.other); }
void Row(Inputs& in) { RowTimesVector(in.out, in.row, in.vec); }
void RowMinusProduct(Inputs& in) { RowTimesVector(in.out, in.row, in.vec, &in.product, &in.other); }
// Signing's: w's high bits, z's norm, the low bits of w - c*s2; key generation's
// Power2Round of A*s1 + s2; verification's UseHint.
void SignHighBits(Inputs& in)
{
    in.copy = in.product;
    InvNTTFreezeHighBits(in.copy, in.out);
}
void SignNorm(Inputs& in)
{
    in.copy = in.product;
    // The norm check's result is otherwise unused; DoNotOptimize keeps it alive.
    benchmark::DoNotOptimize(InvNTTCenteredSumBelow(in.out, in.other, in.copy, GAMMA1 - BETA));
}
void SignLowBits(Inputs& in)
{
    in.copy = in.product;
    benchmark::DoNotOptimize(InvNTTFrozenDifferenceLowBitsBelow(in.out, in.frozen, in.copy, GAMMA2 - BETA));
}
void KeyGenPower2Round(Inputs& in)
{
    in.copy = in.product;
    InvNTTPower2Round(in.out, in.out2, in.copy, in.small);
}
void VerifyUseHint(Inputs& in)
{
    in.copy = in.product;
    InvNTTUseHint(in.out, in.copy, in.hints);
}
void Challenge(Inputs& in)
{
    // A new seed per call varies the sampled positions, so the branch predictor cannot learn one
    // fixed pattern. The byte wraps, giving 256 seeds in rotation.
    ++in.ctilde[0];
    SampleInBall(in.out, in.ctilde);
}
} // namespace

BENCHMARK_CAPTURE(Transform, MLDSA65NTT, Ntt)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(Transform, MLDSA65InvNTT, InvNtt)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(Transform, MLDSA65Pointwise, Pointwise)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(Transform, MLDSA65RowTimesVector, Row)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(Transform, MLDSA65RowMinusProduct, RowMinusProduct)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(Transform, MLDSA65InvNTTFreezeHighBits, SignHighBits)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(Transform, MLDSA65InvNTTCenteredSumBelow, SignNorm)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(Transform, MLDSA65InvNTTFrozenDifferenceLowBitsBelow, SignLowBits)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(Transform, MLDSA65InvNTTPower2Round, KeyGenPower2Round)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(Transform, MLDSA65InvNTTUseHint, VerifyUseHint)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(Transform, MLDSA65SampleInBall, Challenge)->Arg(0)->Arg(1);
