/*
 * Tests a vector that keeps up to N elements inside the object and moves to a heap block beyond
 * that. Fixed cases pin the byte layout, the growth amounts and the ordering. A random run then
 * applies the same operations to a prevector and a std::vector and compares them after every step,
 * so storage changes must never alter the contents.
 */
#include <prevector.h>
#include <serialize.h>
#include <streams.h>
#include <version.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {
using Script = prevector<28, unsigned char>;

/** The size word that follows the inline space: count while inline, count + N + 1
 *  on the heap. */
uint32_t SizeWord(const Script& v)
{
    // Copied out byte by byte because the word is not reachable through the public interface; 28
    // is the inline space of Script in bytes.
    uint32_t word;
    std::memcpy(&word, reinterpret_cast<const char*>(&v) + 28, sizeof(word));
    return word;
}

Script Filled(size_t n, unsigned char value = 0xab) { return Script(static_cast<uint32_t>(n), value); }
Script S(std::initializer_list<unsigned char> bytes) { return Script(bytes.begin(), bytes.end()); }
} // namespace

TEST(PrevectorLayout, InlineSpacePlusOneSizeWord)
{
    EXPECT_EQ(sizeof(Script), 32u);
    // 16 + 4 = 20 bytes round up to 24 for 8-byte alignment; above, 28 + 4 = 32 needs no padding.
    EXPECT_EQ(sizeof(prevector<16, unsigned char>), 24u); // 20 bytes, aligned like a pointer

    Script v = Filled(28);
    EXPECT_EQ(v.allocated_memory(), 0u);
    EXPECT_EQ(SizeWord(v), 28u);
    // The 29th element no longer fits inline and forces the move to the heap, where the size word
    // becomes 29 + 29 = 58.
    v.push_back(1);
    EXPECT_EQ(v.capacity(), 43u); // 29 + 29 / 2
    EXPECT_EQ(SizeWord(v), 58u);
    v.clear();
    // 0 + 28 + 1: an empty vector on the heap stays distinct from an empty inline one, whose word
    // is 0.
    EXPECT_EQ(SizeWord(v), 29u); // empty, still owning its block
    EXPECT_EQ(v.capacity(), 43u);
}

TEST(PrevectorGrowth, ExactForResizeAssignCopyAndByHalfForInsert)
{
    Script big = Filled(100);
    // Shrinking keeps the block, so the word is 5 + 29 = 34 and not 5.
    big.resize(5);
    EXPECT_EQ(big.capacity(), 100u);
    EXPECT_EQ(SizeWord(big), 34u);
    // A copy is sized by the element count, not by the source's capacity: five elements fit inline
    // again. Equality looks at the elements, not at where they are stored.
    const Script copy = big;
    EXPECT_EQ(copy.allocated_memory(), 0u);
    EXPECT_EQ(copy, big);

    Script assigned;
    const std::vector<unsigned char> forty(40, 7);
    assigned.assign(forty.begin(), forty.end());
    EXPECT_EQ(assigned.capacity(), 40u);
    const Script copy40 = assigned;
    EXPECT_EQ(copy40.capacity(), 40u);

    Script ten = Filled(10);
    const std::vector<unsigned char> twenty(20, 1);
    // 10 + 20 = 30 elements exceed the inline space, and an insert reserves half as much again: 30
    // + 15 = 45.
    ten.insert(ten.end(), twenty.begin(), twenty.end());
    EXPECT_EQ(ten.capacity(), 45u);

    Script three = Filled(3);
    // Added elements are zero, not the earlier fill value.
    three.resize(10);
    EXPECT_EQ(three, S({0xab, 0xab, 0xab, 0, 0, 0, 0, 0, 0, 0}));
    // Resize allocates exactly 60, without the extra half that an insert adds.
    three.resize(60);
    EXPECT_EQ(three.capacity(), 60u);

    // Assigning a short value keeps the block.
    const Script two = Filled(2);
    assigned = two;
    EXPECT_EQ(assigned.capacity(), 40u);
    assigned = assigned; // self-assignment changes nothing
    EXPECT_EQ(assigned, Filled(2));
}

TEST(PrevectorOrder, ShorterFirstThenBytesUnsigned)
{
    // Length decides before content, unlike std::vector, which would put {0x00, 0x00} before
    // {0xff}.
    EXPECT_LT(S({0xff}), S({0x00, 0x00}));
    EXPECT_LT(S({0x01, 0x02}), S({0x01, 0x03}));
    // Fails if bytes are compared as signed, since 0x80 would then be -128.
    EXPECT_LT(S({0x7f}), S({0x80}));
    EXPECT_FALSE(S({1, 2}) < S({1, 2}));
    EXPECT_FALSE(S({1, 2}) > S({1, 2}));
    EXPECT_NE(S({1}), S({1, 0}));
}

namespace {
// Random operations on a prevector and a std::vector (the oracle) side by side.
template <unsigned int N, typename T>
void CompareWithVector(uint32_t seed)
{
    std::mt19937 rng(seed);
    // Yields 0 to n - 1, so n must not be zero; this is why positions use size + 1 and why element
    // picks are guarded by if (size).
    auto rnd = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    prevector<N, T> p;
    std::vector<T> v;
    for (int step = 0; step < 3000; ++step) {
        const T value = static_cast<T>(rng());
        const uint32_t size = static_cast<uint32_t>(v.size());
        switch (rnd(14)) {
        case 0: {
            const uint32_t at = rnd(size + 1);
            p.insert(p.begin() + at, value);
            v.insert(v.begin() + at, value);
            break;
        }
        case 1: {
            const uint32_t at = rnd(size + 1), n = rnd(7);
            p.insert(p.begin() + at, n, value);
            v.insert(v.begin() + at, n, value);
            break;
        }
        case 2: {
            const uint32_t at = rnd(size + 1);
            std::vector<T> src(rnd(40), value);
            p.insert(p.begin() + at, src.begin(), src.end());
            v.insert(v.begin() + at, src.begin(), src.end());
            break;
        }
        case 3:
            if (size) {
                const uint32_t at = rnd(size);
                // The two iterator types cannot be compared, so the returned positions are
                // compared as offsets.
                EXPECT_EQ(p.erase(p.begin() + at) - p.begin(), v.erase(v.begin() + at) - v.begin());
            }
            break;
        case 4: {
            // b lies between a and size; a == b gives an empty range, which must erase nothing.
            const uint32_t a = rnd(size + 1), b = a + rnd(size + 1 - a);
            p.erase(p.begin() + a, p.begin() + b);
            v.erase(v.begin() + a, v.begin() + b);
            break;
        }
        case 5: {
            // The range reaches well past N, so resizes cross between inline and heap storage in
            // both directions.
            const uint32_t n = rnd(2 * N + 20);
            p.resize(n);
            v.resize(n);
            break;
        }
        case 6:
            p.push_back(value);
            v.push_back(value);
            break;
        case 7:
            if (size) {
                p.pop_back();
                v.pop_back();
            }
            break;
        case 8: {
            const uint32_t n = rnd(3 * N);
            p.assign(n, value);
            v.assign(n, value);
            break;
        }
        case 9: {
            // The contents leave p by copy and return by move; p is emptied in between so that
            // nothing old can pass for a successful move.
            prevector<N, T> copy(p);
            p = prevector<N, T>();
            p = std::move(copy);
            break;
        }
        case 10: {
            // Both sides hold equal elements but may differ in storage, so the swap can pair an
            // inline vector with a heap one.
            prevector<N, T> other(v.begin(), v.end());
            p.swap(other);
            EXPECT_TRUE(other == p);
            break;
        }
        case 11:
            // No counterpart for v: reserving may change the capacity but not the contents.
            p.reserve(rnd(4 * N));
            break;
        case 12:
            if (size) {
                const uint32_t at = rnd(size);
                p[at] = value;
                v[at] = value;
            }
            break;
        case 13: {
            const uint32_t n = size + rnd(N);
            // The new slots have no defined value, so each is written before the comparison below
            // reads it.
            p.resize_uninitialized(n);
            for (uint32_t i = size; i < n; ++i) p[i] = value;
            v.resize(n, value);
            break;
        }
        }
        // A fatal check leaves this function at the first difference, as later steps would only
        // build on it.
        ASSERT_EQ(p.size(), v.size()) << "step " << step;
        ASSERT_TRUE(std::equal(p.begin(), p.end(), v.begin(), v.end())) << "step " << step;
        ASSERT_GE(p.capacity(), p.size());
        ASSERT_EQ(p.empty(), v.empty());
        ASSERT_EQ(p.data(), &*p.begin());
        if (!v.empty()) {
            ASSERT_EQ(p.front(), v.front());
            ASSERT_EQ(p.back(), v.back());
        }
        // Inline storage owns no heap memory; the heap never holds N or fewer slots.
        ASSERT_TRUE(p.allocated_memory() == 0 || p.capacity() > N);
    }
    // Both encode the same way.
    CDataStream a(SER_NETWORK, PROTOCOL_VERSION), b(SER_NETWORK, PROTOCOL_VERSION);
    a << p;
    b << v;
    EXPECT_EQ(a.str(), b.str());
}
} // namespace

TEST(PrevectorRandom, BehavesLikeStdVector)
{
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        // The three runs vary element size and inline space; with N = 1 the second element already
        // needs the heap.
        CompareWithVector<28, unsigned char>(seed);
        CompareWithVector<8, int>(seed);
        CompareWithVector<1, uint16_t>(seed);
    }
}
