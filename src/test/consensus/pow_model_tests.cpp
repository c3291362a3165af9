// The difficulty eras and block work against a model written separately in
// Python with unbounded integers, over random chains and parameters.

#include <pow.h>

#include <arith_uint256.h>
#include <chain.h>
#include <chainparamsbase.h>
#include <primitives/block.h>
#include <uint256.h>
#include <util/strprintf.h>

#include <test/lib/block_tree.h>
#include <test/lib/network_params.h>
#include <test/lib/python_oracle.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks the C++ difficulty rules and block work against the Python program below on 300 random
// chains. For each chain the test draws consensus parameters and grows a BlockTree block by block,
// mostly giving a block the target that GetNextWorkRequired asks for. Parameters and blocks are
// collected as input lines and the C++ results as answer lines; the model runs once at the end
// over all the input, and its output is compared line by line. Both sides must therefore keep the
// same line order, field order and number formats.
const char* const MODEL = R"PY(
import sys
from math import isqrt

M = 1 << 256

def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q

def decode(c):
    size = c >> 24
    word = c & 0x7fffff
    if size <= 3:
        word >>= 8 * (3 - size)
        value = word
    else:
        value = (word << (8 * (size - 3))) % M
    negative = word != 0 and (c & 0x800000) != 0
    overflow = word != 0 and (size > 34 or (word > 0xff and size > 33) or (word > 0xffff and size > 32))
    return value, negative, overflow

def encode(v):
    size = (v.bit_length() + 7) // 8
    mantissa = v << (8 * (3 - size)) if size <= 3 else v >> (8 * (size - 3))
    if mantissa & 0x800000:
        mantissa >>= 8
        size += 1
    return mantissa | (size << 24)

def algo_of(version):
    sel = version & 0xf00
    return 0 if sel == 0x200 else 1 if sel == 0x400 else -1

class Chain:
    def __init__(self, p, blocks):
        self.p = p
        self.time = [b[0] for b in blocks]
        self.version = [b[1] for b in blocks]
        self.bits = [b[2] for b in blocks]

    def mtp(self, i):
        times = sorted(self.time[max(0, i - 10):i + 1])
        return times[len(times) // 2]

    def recorded(self, i):
        return 0 if i < self.p['rxh'] else algo_of(self.version[i])

    def latest(self, i, algo):
        while i >= 0 and self.recorded(i) != algo:
            i -= 1
        return i if i >= 0 else None

    def fixed(self):
        return self.p['noretarget'] or self.p['easypow']

    def damped(self, last, first, expected, lo, hi):
        actual = expected + tdiv(self.mtp(last) - self.mtp(first) - expected, 4)
        return min(max(actual, lo), hi)

    def next_work(self, i, algo):
        p = self.p
        if algo not in (0, 1):
            return encode(p['limit'])
        if i is None:
            return encode(p['limitrx'] if algo == 1 else p['limit'])
        h = i + 1
        if h >= p['rxh']:
            return self.per_algo(i, algo)
        if algo == 1:
            return encode(p['limitrx'])
        if not self.fixed() and h >= p['asert']:
            r = self.asert(i)
            if h < p['emergency']:
                return r
            if i < 4:
                return r
            fast = sum(1 for j in range(i, i - 4, -1) if self.time[j] - self.time[j - 1] < tdiv(p['spacing'], 5))
            if fast <= 2:
                return r
            half = decode(self.bits[i])[0] >> 1 or 1
            return r if decode(r)[0] < half else encode(half)
        first = i - p['window']
        if first < 0:
            return encode(p['limit'])
        if self.fixed():
            return self.bits[i]
        actual = self.damped(i, first, p['avg'], p['min'], p['max'])
        nxt = (decode(self.bits[i])[0] * actual) % M // p['avg']
        return encode(min(nxt, p['limit']))

    def asert(self, i):
        p = self.p
        a = p['asert'] - 1
        if a < 0 or a > i or a == 0:
            return self.bits[i]
        exponent = tdiv((self.time[i] - self.time[a - 1] - p['spacing'] * (i - a + 1)) * 65536, p['halflife'])
        frac = exponent & 0xffff
        shifts = exponent >> 16
        factor = 65536 + ((195766423245049 * frac + 971821376 * frac ** 2 + 5127 * frac ** 3 + 2 ** 47) >> 48)
        nxt = (decode(self.bits[a])[0] * factor) % M
        s = shifts - 16
        limit = p['limit']
        if s <= 0:
            nxt = 1 if s < -255 else nxt >> -s
        elif s > 255 or nxt > limit >> s:
            nxt = limit
        else:
            nxt <<= s
        return encode(min(max(nxt, 1), limit))

    def per_algo(self, i, algo):
        p = self.p
        prev = self.latest(i, algo)
        if prev is None:
            return encode(p['limitrx'] if algo == 1 else p['limit'])
        if self.fixed():
            return self.bits[prev]
        w = 2 * p['window']
        first = i - w
        if first < 0:
            return self.bits[prev]
        t = w * p['spacing']
        actual = self.damped(i, first, t, tdiv(p['min'] * t, p['avg']), tdiv(p['max'] * t, p['avg']))
        nxt = (decode(self.bits[prev])[0] * actual) % M // t
        k = i - prev
        limit = p['limit']
        if k == 0:
            nxt = (nxt * 100) % M // 104
        for _ in range(k - 1):
            nxt = (nxt * 104) % M // 100
            if nxt > limit:
                nxt = limit
                break
        return encode(min(max(nxt, 1), limit))

    def valid_target(self, c):
        v, negative, overflow = decode(c)
        return None if negative or overflow or v == 0 or v > self.p['limit'] else v

    def work(self, i):
        p = self.p
        if i < p['rxh'] or i == 0:
            v, negative, overflow = decode(self.bits[i])
            return 0 if negative or overflow or v == 0 else M // (v + 1)
        if algo_of(self.version[i]) not in (0, 1):
            return 0
        product = 1
        for a in (0, 1):
            t = self.valid_target(self.next_work(i - 1, a))
            if t is None:
                return 0
            # Square root of the top 64 bits (at most), as the fixed-width code keeps them.
            shift = max((t.bit_length() - 1) // 2 - 32 + 1, 0)
            root = isqrt((t >> (2 * shift)) & (2 ** 64 - 1)) << shift
            if root == 0:
                return 0
            product = (product * root) % M
        if product == 0:
            return 0
        w = M // (product + 1)
        n, d = p['num'], p['den']
        if w == 0 or n == 0 or d == 0:
            return 0
        if n == d:
            return w
        scaled = w * n // d
        return 0 if scaled >= M else scaled

def run():
    lines = sys.stdin.read().split('\n')
    pos = 0
    out = []
    while pos < len(lines) and lines[pos]:
        f = lines[pos].split()
        pos += 1
        keys = ['window', 'spacing', 'avg', 'min', 'max', 'asert', 'halflife', 'emergency', 'rxh', 'noretarget',
                'easypow', 'limit', 'limitrx', 'num', 'den', 'count']
        p = {k: int(v, 16) if k in ('limit', 'limitrx') else int(v) for k, v in zip(keys, f[1:])}
        blocks = []
        for _ in range(p['count']):
            t, v, b = lines[pos].split()
            pos += 1
            blocks.append((int(t), int(v), int(b)))
        c = Chain(p, blocks)
        out.append('%d %d' % (c.next_work(None, 0), c.next_work(None, 1)))
        for i in range(len(blocks)):
            l0, l1 = c.latest(i, 0), c.latest(i, 1)
            out.append('%d %d %d %d %d %d %x' % (c.next_work(i, 0), c.next_work(i, 1), c.next_work(i, 2), c.asert(i),
                                                 -1 if l0 is None else l0, -1 if l1 is None else l1, c.work(i)))
    print('\n'.join(out))

run()
)PY";

// As an activation height this lies beyond the longest chain here, 110 blocks, so the era does not
// begin.
constexpr int NEVER = std::numeric_limits<int>::max();

/** Random parameters around the main network's, with the eras moved close to
 *  the genesis block so that short chains cross them. */
Consensus::Params RandomParams(std::mt19937_64& rng)
{
    // Both ends are included. Each call advances rng, so adding, removing or reordering draws
    // changes all the scenarios that follow.
    const auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    const auto chance = [&](int percent) { return pick(1, 100) <= percent; };
    Consensus::Params p = test::NetworkConsensus(CBaseChainParams::MAIN);
    if (chance(30)) p.nTargetSpacing = pick(30, 1200);
    if (chance(30)) p.nAveragingWindow = pick(1, 12);
    // The three timespans depend on the spacing and window drawn above and must be set after them.
    // Division truncates: window 1 and spacing 30 give 30, with limits of 27 and 34.
    p.nAveragingTimespan = p.nAveragingWindow * p.nTargetSpacing;
    p.nMinActualTimespan = p.nAveragingTimespan * 92 / 100;
    p.nMaxActualTimespan = p.nAveragingTimespan * 116 / 100;
    // The model anchors at the block below this height and also reads the time of that block's
    // parent. Height 2 is the lowest that has both: anchor 1, parent 0.
    p.nASERTHeight = chance(15) ? NEVER : static_cast<int>(pick(2, 60));
    if (chance(50)) p.nASERTHalfLife = pick(600, 20000);
    // The heights are drawn independently, so eras may come in any order or be skipped. In the
    // model the emergency rule applies only within the ASERT era, and the RandomX era takes
    // precedence over both.
    p.nEmergencyHeight = chance(60) ? NEVER : static_cast<int>(pick(0, 60));
    p.nRandomXHeight = chance(15) ? NEVER : static_cast<int>(pick(0, 90));
    p.fNoRetargeting = chance(8);
    p.fEasyPow = chance(5);
    // An easier limit lets the 256-bit products wrap.
    if (chance(20)) p.targetLimit = uint256S("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
    // Comes after the limit may have been eased, so both algorithms share the one in use.
    if (chance(30)) p.targetLimitRandomX = p.targetLimit;
    switch (pick(0, 3)) {
    case 0: break; // the main network's ratio
    case 1: p.nWorkRatioNumerator = p.nWorkRatioDenominator = 1; break;
    case 2:
        // A zero numerator gives no work, and a large ratio can push the scaled work past 256
        // bits, which the model also counts as 0.
        p.nWorkRatioNumerator = static_cast<uint32_t>(pick(0, 0xffffffff));
        p.nWorkRatioDenominator = static_cast<uint32_t>(pick(1, 0xffffffff));
        break;
    case 3:
        p.nWorkRatioNumerator = static_cast<uint32_t>(pick(1, 5));
        // With a zero denominator the expected work is 0, not a division.
        p.nWorkRatioDenominator = 0;
        break;
    }
    return p;
}

/** A random target encoding: mostly what the rules require, sometimes any valid
 *  target, sometimes any 32-bit value. */
uint32_t RandomBits(std::mt19937_64& rng, uint32_t required, const Consensus::Params& p)
{
    const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
    if (kind < 7) return required;
    if (kind < 9) {
        arith_uint256 target;
        for (int i = 0; i < 4; ++i) target = (target << 64) | arith_uint256(rng());
        // Without the shift nearly all draws would have about 256 bits and be cut to the limit;
        // shifting by 0 to 250 spreads targets over many sizes.
        target >>= std::uniform_int_distribution<int>(0, 250)(rng);
        const arith_uint256 limit = UintToArith256(p.targetLimit);
        if (target > limit) target = limit;
        if (target == 0) target = 1;
        // The compact form keeps only the leading bytes and rounds down, so the target stays
        // within the limit: 0x12345678 becomes 0x04123456, which decodes to 0x12345600.
        return target.GetCompact();
    }
    // Such a value may decode as negative, zero or overflowing; below the RandomX height the model
    // gives these blocks no work.
    return static_cast<uint32_t>(rng());
}

int64_t RandomGap(std::mt19937_64& rng, int64_t spacing)
{
    const auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    switch (pick(0, 9)) {
    case 0: return spacing;
    case 1:
    // In the model the emergency rule needs at least three of the last four gaps below a fifth of
    // the spacing. At the smallest spacing drawn, 30, that means below 6, so each of these gaps
    // counts.
    case 2: return pick(0, 5);
    // Time may run backwards, which tests the median time and the rounding of negative
    // differences.
    case 3: return pick(-3000, 0);
    case 4: return pick(-400000, 400000);
    case 5: return pick(0, 3 * spacing);
    default: return spacing + pick(-60, 60);
    }
}

int32_t RandomVersion(std::mt19937_64& rng)
{
    // Bits 0x200 and 0x400 select the algorithms. Repeating those entries gives each 2 chances in
    // 7; the other three versions, 0x20000600 with both bits among them, select neither and earn
    // no work in the RandomX era above genesis.
    static const int32_t versions[] = {0x20000200, 0x20000200, 0x20000400, 0x20000400, 1, 0x20000600, 0x20000000};
    return versions[std::uniform_int_distribution<size_t>(0, std::size(versions) - 1)(rng)];
}

TEST(DifficultyModel, RandomChainsMatchThePythonModel)
{
    // The seed makes runs repeatable, though the standard leaves the distributions to the library,
    // so another one may draw other chains.
    std::mt19937_64 rng(20240917);
    std::vector<std::string> input;
    std::vector<std::string> actual;
    // Trees own the nodes; keep them until all chains are compared.
    std::vector<std::unique_ptr<test::BlockTree>> trees;
    for (int scenario = 0; scenario < 300; ++scenario) {
        const Consensus::Params p = RandomParams(rng);
        const int count = std::uniform_int_distribution<int>(1, 110)(rng);
        // The 16 values after the P must match keys in the model one for one; the two limits are
        // read as hexadecimal, the rest as decimal.
        input.push_back(strprintf("P %d %d %d %d %d %d %d %d %d %d %d %s %s %u %u %d", p.nAveragingWindow,
                                  p.nTargetSpacing, p.nAveragingTimespan, p.nMinActualTimespan, p.nMaxActualTimespan,
                                  p.nASERTHeight, p.nASERTHalfLife, p.nEmergencyHeight, p.nRandomXHeight,
                                  int{p.fNoRetargeting}, int{p.fEasyPow}, p.targetLimit.GetHex(), p.targetLimitRandomX.GetHex(),
                                  p.nWorkRatioNumerator, p.nWorkRatioDenominator, count));
        auto& tree = *trees.emplace_back(std::make_unique<test::BlockTree>(p.nRandomXHeight));
        actual.push_back(strprintf("%u %u", GetNextWorkRequired(nullptr, nullptr, p, ALGO_SHA256D),
                                   GetNextWorkRequired(nullptr, nullptr, p, ALGO_RANDOMX)));
        CBlockIndex* prev = nullptr;
        int64_t time = 1'700'000'000;
        for (int h = 0; h < count; ++h) {
            // The clamp keeps time within 32 bits, so the cast below loses nothing and the model
            // reads the same time as the tree holds.
            if (h) time = std::clamp<int64_t>(time + RandomGap(rng, p.nTargetSpacing), 0, 0xffffffff);
            const int32_t version = RandomVersion(rng);
            // Below the RandomX height a block counts as ALGO_SHA256D whatever its version says.
            const int algo = h < p.nRandomXHeight ? ALGO_SHA256D : GetVersionAlgo(version);
            const uint32_t bits = RandomBits(rng, GetNextWorkRequired(prev, nullptr, p, algo), p);
            prev = tree.Add(prev, static_cast<uint32_t>(time), version, bits);
            input.push_back(strprintf("%d %d %u", time, version, bits));

            const CBlockIndex* last0 = GetLastBlockIndexForAlgoFast(prev, ALGO_SHA256D);
            const CBlockIndex* last1 = GetLastBlockIndexForAlgoFast(prev, ALGO_RANDOMX);
            // Asks for both algorithms after every block, whichever one it used, and for 2, which
            // is neither. CalculateASERT is called outside its era too; with no usable anchor the
            // model expects the bits of prev back.
            actual.push_back(strprintf("%u %u %u %u %d %d %s", GetNextWorkRequired(prev, nullptr, p, ALGO_SHA256D),
                                       GetNextWorkRequired(prev, nullptr, p, ALGO_RANDOMX),
                                       GetNextWorkRequired(prev, nullptr, p, 2), CalculateASERT(prev, p),
                                       last0 ? last0->nHeight : -1, last1 ? last1->nHeight : -1,
                                       GetBlockProof(*prev, p).GetHex()));
        }
    }
    std::vector<std::string> expected = test::RunPython(MODEL, input);
    // A chain gives one line for the empty start and one per block, 111 for 110 blocks. Equal
    // counts also keep expected[i] in range below.
    ASSERT_EQ(expected.size(), actual.size());
    int mismatches = 0;
    for (size_t i = 0; i < actual.size() && mismatches < 10; ++i) {
        // The model prints work without leading zeros.
        std::string got = actual[i];
        const size_t space = got.rfind(' ');
        // 65 is the space plus the 64 digits of GetHex, so the two-number line that opens each
        // chain is left alone. Work of 64 zeros becomes a single 0.
        if (space != std::string::npos && got.size() - space == 65) {
            const std::string hex = got.substr(space + 1);
            const size_t nz = hex.find_first_not_of('0');
            got = got.substr(0, space + 1) + (nz == std::string::npos ? "0" : hex.substr(nz));
        }
        if (got != expected[i]) {
            ADD_FAILURE() << "line " << i << ": got " << got << ", model " << expected[i];
            ++mismatches;
        }
    }
}

} // namespace
