/*
 * Checks the SHA-256 hasher, the lane transform and the double hash of 64-byte blocks against
 * fixed digests, Python's hashlib and the portable transform. The fixture installs one transform
 * set before a test body, and as the installed set is global state, it runs detection again
 * afterwards. Tests that compare with the portable set first collect their results under the set
 * being tested and then switch, because one set is installed at a time. Random inputs come from
 * fixed seeds, so a failure repeats with the same bytes. The detection tests at the end stand
 * outside the fixture.
 */
#include <crypto/sha256.h>
#include <crypto/sha256_lanes.h>

#include <test/crypto/sha256_sets.h>
#include <test/lib/paths.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

std::string Hex(const unsigned char* p, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Hashes in one Write with a fresh hasher, which makes it the reference for the tests that split,
// copy or batch the same input.
Bytes Sha256(const unsigned char* p, size_t n)
{
    Bytes out(CSHA256::OUTPUT_SIZE);
    CSHA256().Write(p, n).Finalize(out.data());
    return out;
}
Bytes Sha256(const Bytes& m) { return Sha256(m.data(), m.size()); }
std::string Sha256Hex(const std::string& m)
{
    const Bytes d = Sha256(reinterpret_cast<const unsigned char*>(m.data()), m.size());
    return Hex(d.data(), d.size());
}

Bytes RandomBytes(std::mt19937& rng, size_t n)
{
    Bytes out(n);
    // Keeps the low byte of each 32-bit output. The sequence of mt19937 is fixed by the C++
    // standard, so a seed gives the same bytes on every platform.
    for (auto& b : out) b = static_cast<unsigned char>(rng());
    return out;
}


// Every case runs once per transform set, with that set installed; sets this
// processor cannot run are skipped. The detected set is put back afterwards.
class SHA256Test : public ::testing::TestWithParam<SHA256Implementation>
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so a set the processor lacks is never installed and the
        // test body does not run. TearDown still runs after a skip, which is harmless as it just
        // detects again.
        if (!SHA256ImplementationSupported(GetParam())) GTEST_SKIP() << "this processor lacks " << SHA256SetName(GetParam());
        SHA256UseImplementation(GetParam());
    }
    // Also undoes the switch to the portable set that some test bodies make, so the next test does
    // not inherit it.
    void TearDown() override { SHA256AutoDetect(); }
};

INSTANTIATE_TEST_SUITE_P(Transforms, SHA256Test, ALL_SHA256_SETS, SHA256SetParamName);

TEST_P(SHA256Test, DigestsFromTheStandard)
{
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Sha256Hex("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"),
              "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
    // A million bytes are exactly 15625 blocks of 64, so the padding falls into a block of its own
    // after a long run of full blocks.
    EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Python's hashlib on random messages around every padding boundary and over
// many blocks; the message is read from unaligned memory.
TEST_P(SHA256Test, MatchesPythonHashlib)
{
    std::mt19937 rng(2101);
    const Bytes data = RandomBytes(rng, 5000);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    // The longest length is 4999 because the message starts at offset 1 of the 5000 bytes.
    for (size_t n : {255, 256, 257, 1000, 1023, 1024, 4095, 4999}) lengths.push_back(n);

    test::TempDir dir;
    const auto path = dir.path() / "data";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python opens it. The script below is written the same way.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    // The slice d[1:1+n] skips the first byte just as data.data() + 1 does below; both sides must
    // use the same offset. One digest is printed per length, in argument order.
    std::string script = "import hashlib,sys\nd=open(sys.argv[1],'rb').read()\nfor n in sys.argv[2:]: print(hashlib.sha256(d[1:1+int(n)]).hexdigest())\n";
    std::ofstream(dir.path() / "oracle.py") << script;
    std::string cmd = test::Python3() + " " + (dir.path() / "oracle.py").string() + " " + path.string();
    for (size_t n : lengths) cmd += " " + std::to_string(n);
    int status = -1;
    std::istringstream expected(test::RunCommand(cmd, &status));
    // A failed Python run stops the test here, before its output is taken for digests.
    ASSERT_EQ(status, 0);

    for (size_t n : lengths) {
        std::string want;
        ASSERT_TRUE(std::getline(expected, want));
        const Bytes got = Sha256(data.data() + 1, n);
        EXPECT_EQ(Hex(got.data(), got.size()), want) << "length " << n;
    }
}

// Against the portable transforms: every message length up to several blocks.
TEST_P(SHA256Test, MatchesPortableTransform)
{
    std::mt19937 rng(7);
    const Bytes data = RandomBytes(rng, 700);
    std::vector<Bytes> got;
    // The offset n % 7 varies the alignment of the message from length to length. The furthest
    // read ends at 5 + 600 = 605, inside the 700 bytes (600 % 7 is 5).
    for (size_t n = 0; n <= 600; ++n) got.push_back(Sha256(data.data() + n % 7, n));
    // The results above must all be collected before this switch; after it, Sha256 runs on the
    // portable set and gives the expected values.
    SHA256UseImplementation(SHA256Implementation::STANDARD);
    for (size_t n = 0; n <= 600; ++n) EXPECT_EQ(got[n], Sha256(data.data() + n % 7, n)) << "length " << n;
}

TEST_P(SHA256Test, SplitWritesGiveTheSameDigest)
{
    std::mt19937 rng(11);
    const Bytes msg = RandomBytes(rng, 515);
    const Bytes whole = Sha256(msg);

    // Each row adds up to the 515 bytes of msg. The second mixes in empty writes and writes that
    // end exactly on a block; the third stops at 55 bytes, fills the first block with 1 + 8 more,
    // then writes the rest at once.
    const std::vector<std::vector<size_t>> splits = {
        {1, 62, 200, 64, 128, 60}, // crosses block boundaries at odd places
        {0, 64, 0, 63, 1, 65, 322},
        {55, 1, 8, 451},
        {515},
    };
    for (const auto& runs : splits) {
        CSHA256 h;
        size_t off = 0;
        for (size_t n : runs) {
            h.Write(msg.data() + off, n);
            off += n;
        }
        // Guards the table itself: a row with the wrong sum would otherwise show up as a digest
        // mismatch.
        ASSERT_EQ(off, msg.size());
        Bytes d(32);
        h.Finalize(d.data());
        EXPECT_EQ(d, whole);
    }

    // Single bytes make the hasher pass through every fill level of its block buffer.
    CSHA256 bytewise;
    for (unsigned char b : msg) bytewise.Write(&b, 1);
    Bytes d(32);
    bytewise.Finalize(d.data());
    EXPECT_EQ(d, whole);

    // Reset makes a spent hasher fresh again.
    bytewise.Reset().Write(msg.data(), msg.size()).Finalize(d.data());
    EXPECT_EQ(d, whole);
}

// A copy taken after a common prefix (a saved midstate) continues on its own.
TEST_P(SHA256Test, CopiedHasherContinuesIndependently)
{
    std::mt19937 rng(13);
    // The prefix is one whole block, so both copies go on from a block boundary. The tails differ
    // in length as well as content, so any state shared between the copies would spoil a digest or
    // its length padding.
    const Bytes prefix = RandomBytes(rng, 64), a = RandomBytes(rng, 100), b = RandomBytes(rng, 3);
    CSHA256 mid;
    mid.Write(prefix.data(), prefix.size());
    CSHA256 first = mid, second = mid;
    Bytes da(32), db(32);
    first.Write(a.data(), a.size()).Finalize(da.data());
    second.Write(b.data(), b.size()).Finalize(db.data());

    Bytes pa = prefix, pb = prefix;
    pa.insert(pa.end(), a.begin(), a.end());
    pb.insert(pb.end(), b.begin(), b.end());
    EXPECT_EQ(da, Sha256(pa));
    EXPECT_EQ(db, Sha256(pb));
}

// Every batch size takes the multi-way paths and the single remainder in turn:
// each output must be the double hash of its own input, also when run in place.
TEST_P(SHA256Test, SHA256D64MatchesDoubleHashing)
{
    std::mt19937 rng(17);
    // Zero blocks is included: the call must then write nothing, and the sentinel check below
    // still has a byte to look at.
    for (size_t blocks = 0; blocks <= 20; ++blocks) {
        // The extra byte makes room for starting at offset 1, and keeps the vector non-empty for
        // zero blocks.
        const Bytes in = RandomBytes(rng, 64 * blocks + 1);
        const unsigned char* src = in.data() + 1; // unaligned
        Bytes expected;
        for (size_t i = 0; i < blocks; ++i) {
            // The second hash runs over the 32-byte digest of the first, so each 64-byte input
            // yields 32 bytes of output.
            const Bytes d = Sha256(Sha256(src + 64 * i, 64));
            expected.insert(expected.end(), d.begin(), d.end());
        }

        // The last byte is a sentinel just past the 32 * blocks bytes of output; it must still be
        // 0xee after the call.
        Bytes out(32 * blocks + 1, 0xee);
        SHA256D64(out.data(), src, blocks);
        EXPECT_EQ(Bytes(out.begin(), out.end() - 1), expected) << blocks << " blocks";
        EXPECT_EQ(out.back(), 0xee) << "wrote past the output of " << blocks << " blocks";

        // In place, output i lands at 32 * i while input i sits at 64 * i. Output 3 covers bytes
        // 96 to 127, the second half of input 1, so an implementation must have read an input
        // before a later store reaches it. The results fill the first half of the buffer.
        Bytes inplace(src, src + 64 * blocks);
        SHA256D64(inplace.data(), inplace.data(), blocks);
        EXPECT_EQ(Bytes(inplace.begin(), inplace.begin() + 32 * blocks), expected) << blocks << " blocks in place";
    }
}

// Lanes from random chaining values with random blocks, at a packed and an odd
// stride, for every count around the multi-way group sizes, against the portable
// transform; nothing is written past the last lane.
TEST_P(SHA256Test, TransformLanesMatchesPortableTransform)
{
    std::mt19937 rng(19);
    // Holds the inputs of a run together with its result, because the portable run on the same
    // inputs comes later, after the switch of sets.
    struct Case {
        size_t lanes, stride;
        std::vector<uint32_t> start;
        Bytes blocks;
        std::vector<uint32_t> got;
    };
    std::vector<Case> cases;
    for (size_t lanes = 0; lanes <= 19; ++lanes) {
        // 64 packs the blocks back to back; 101 leaves a gap and gives neighbouring lanes
        // different alignments.
        for (size_t stride : {size_t(64), size_t(101)}) {
            // Each lane has eight state words. The buffer holds stride bytes per lane plus 65: one
            // for the offset of 1 and 64 that keep it non-empty and long enough when there are no
            // lanes.
            Case c{lanes, stride, std::vector<uint32_t>(8 * lanes), RandomBytes(rng, stride * lanes + 64 + 1), {}};
            for (auto& w : c.start) w = rng();
            c.got = c.start;
            // A sentinel word after the last lane's state. It is checked after the call and then
            // removed, so that got and want have equal length when compared.
            c.got.push_back(0xeeeeeeee);
            SHA256TransformLanes(c.got.data(), c.blocks.data() + 1, stride, lanes);
            EXPECT_EQ(c.got.back(), 0xeeeeeeee) << "wrote past " << lanes << " lanes";
            c.got.pop_back();
            cases.push_back(std::move(c));
        }
    }
    // From here on the calls give the expected values, so every case must already have run under
    // the tested set.
    SHA256UseImplementation(SHA256Implementation::STANDARD);
    for (const Case& c : cases) {
        std::vector<uint32_t> want = c.start;
        SHA256TransformLanes(want.data(), c.blocks.data() + 1, c.stride, c.lanes);
        EXPECT_EQ(c.got, want) << c.lanes << " lanes, stride " << c.stride;
    }
}

// One prepadded block per lane from the initial state gives each lane's digest.
TEST_P(SHA256Test, TransformLanesOfPaddedBlocksGiveDigests)
{
    std::mt19937 rng(23);
    constexpr size_t LANES = 11;
    std::vector<Bytes> msgs;
    // Zero-filled, which supplies the padding zeros and the upper six bytes of the length field
    // written below.
    Bytes blocks(64 * LANES);
    for (size_t i = 0; i < LANES; ++i) {
        msgs.push_back(RandomBytes(rng, i * 5)); // 0 .. 50 bytes: one block with its padding
        unsigned char* b = blocks.data() + 64 * i;
        if (!msgs[i].empty()) std::memcpy(b, msgs[i].data(), msgs[i].size()); // an empty vector may have no data
        b[msgs[i].size()] = 0x80;
        // The length in bits, big-endian, in the last two bytes of the block. For 50 bytes it is
        // 400 = 0x0190, so b[62] is 0x01 and b[63] is 0x90.
        b[62] = static_cast<unsigned char>((msgs[i].size() * 8) >> 8);
        b[63] = static_cast<unsigned char>(msgs[i].size() * 8);
    }
    std::vector<uint32_t> s;
    // The states lie one after another, eight words per lane; the transform updates them in place.
    for (size_t i = 0; i < LANES; ++i) s.insert(s.end(), SHA256_INITIAL_STATE, SHA256_INITIAL_STATE + 8);
    SHA256TransformLanes(s.data(), blocks.data(), 64, LANES);
    for (size_t i = 0; i < LANES; ++i) {
        Bytes digest(32);
        for (size_t j = 0; j < 8; ++j) {
            // Writes each state word with its most significant byte first, as the digest format
            // requires: k = 0 shifts by 24, k = 3 by 0.
            for (size_t k = 0; k < 4; ++k) digest[4 * j + k] = static_cast<unsigned char>(s[8 * i + j] >> (24 - 8 * k));
        }
        EXPECT_EQ(digest, Sha256(msgs[i])) << "lane " << i;
    }
}

TEST_P(SHA256Test, SelfTestPasses)
{
    EXPECT_TRUE(SHA256SelfTest());
}

// Passes made-up register values as arguments, so every choice can be checked on any processor and
// the installed set is not touched.
TEST(SHA256Detect, ChoosesByProcessorReport)
{
    constexpr uint32_t SSE41 = 1u << 19, OSXSAVE = 1u << 27, AVX = 1u << 28; // leaf 1 ECX
    constexpr uint32_t AVX2 = 1u << 5, SHA = 1u << 29;                       // leaf 7 EBX
    // 6 is bits 1 and 2 together. The row with an xcr0 of 2 has just one of them and must fall
    // back to SSE4.
    constexpr uint64_t YMM = 6;                                              // XCR0 state bits
    const uint32_t avx_ecx = SSE41 | OSXSAVE | AVX;
    struct Case {
        uint32_t ecx, ebx;
        uint64_t xcr0;
        SHA256Implementation want;
    };
    const Case cases[] = {
        {0, 0, 0, SHA256Implementation::STANDARD},
        {OSXSAVE | AVX, AVX2 | SHA, YMM, SHA256Implementation::STANDARD}, // no SSE4.1: nothing else counts
        {SSE41, 0, 0, SHA256Implementation::SSE4},
        {SSE41, SHA, 0, SHA256Implementation::SHANI},
        {avx_ecx, AVX2 | SHA, YMM, SHA256Implementation::SHANI}, // SHA extensions win over AVX2
        {avx_ecx, AVX2, YMM, SHA256Implementation::SSE4_AVX2},
        {avx_ecx, AVX2, 2, SHA256Implementation::SSE4},            // OS has not enabled YMM state
        {SSE41 | AVX, AVX2, YMM, SHA256Implementation::SSE4},      // no OSXSAVE: XCR0 is not looked at
        {SSE41 | OSXSAVE, AVX2, YMM, SHA256Implementation::SSE4},  // AVX2 without AVX
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SHA256ChooseImplementation(c.ecx, c.ebx, c.xcr0), c.want)
            << std::hex << "ecx " << c.ecx << " ebx " << c.ebx << " xcr0 " << c.xcr0;
    }
}

TEST(SHA256Detect, AutoDetectInstallsASupportedSet)
{
    const std::string name = SHA256AutoDetect();
    // Pairs each name that detection may return with its set. These strings must change together
    // with the ones the library returns.
    const std::pair<std::string, SHA256Implementation> sets[] = {
        {"standard", SHA256Implementation::STANDARD},
        {"sse4(1way),sse41(4way)", SHA256Implementation::SSE4},
        {"sse4(1way),sse41(4way),avx2(8way)", SHA256Implementation::SSE4_AVX2},
        {"shani(1way,2way)", SHA256Implementation::SHANI},
    };
    // Without this flag a name that is not in the table would pass, as the loop would skip every
    // row.
    bool known = false;
    for (const auto& [n, impl] : sets) {
        if (n != name) continue;
        known = true;
        EXPECT_TRUE(SHA256ImplementationSupported(impl));
        // Installing the detected set by hand must report the same name. It also leaves that set
        // in place, so there is nothing to restore.
        EXPECT_EQ(SHA256UseImplementation(impl), name);
    }
    EXPECT_TRUE(known) << name;
    EXPECT_TRUE(SHA256SelfTest());
}

} // namespace
