/*
 * Checks the hash writers, the hashing stream reader and the standalone hash helpers against
 * independent answers. Most expected digests come from Python's hashlib and hmac, computed in one
 * run per test over the same bytes passed as hex; the rest are fixed values or other hash
 * functions already compared here. Digests are compared in memory byte order, as Python prints
 * them. Inputs are often split or written in pieces, since the result must depend on the
 * concatenated bytes and not on how they arrived.
 */
#include <fs.h>
#include <hash.h>
#include <streams.h>
#include <test/lib/paths.h>
#include <test/lib/python_oracle.h>
#include <test/lib/stream_failure.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string DigestHex(const uint256& h) { return HexStr(h); } // digest byte order
std::vector<unsigned char> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

} // namespace

TEST(HashWriterTest, DoubleSingleAndShortHashes)
{
    // With nothing written, the result is the double SHA-256 of zero bytes.
    CHashWriter empty(SER_GETHASH, 0);
    EXPECT_EQ(DigestHex(empty.GetHash()), "5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456");

    const auto msg = test::TestBytes(300);
    CHashWriter w(SER_GETHASH, 0), single(SER_GETHASH, 0), shortw(SER_GETHASH, 0);
    // Asking for a hash finishes a writer's state, so each of the three result forms gets its own
    // writer fed with the same 300 bytes.
    for (CHashWriter* x : {&w, &single, &shortw}) x->write(reinterpret_cast<const char*>(msg.data()), msg.size());
    const uint256 dbl = w.GetHash();
    // The short hash is the first 8 bytes of the double hash read as a little-endian number.
    EXPECT_EQ(shortw.GetShortHash(), ReadLE64(dbl.data()));
    EXPECT_EQ(dbl, Hash(msg));
    EXPECT_EQ(dbl, Hash(Span(msg).first(100), Span(msg).subspan(100)));

    // One Python run checks the double, single and 160-bit hashes and SHA256Uint256.
    uint256 val;
    // SHA256Uint256 hashes exactly 32 bytes once, so its input is the start of the message and its
    // counterpart in the script is s(m[:32]).
    std::copy(msg.begin(), msg.begin() + 32, val.begin());
    const auto expected = test::RunPython(
        "import hashlib\n"
        "m = bytes.fromhex('" + HexStr(msg) + "')\n"
        "s = lambda b: hashlib.sha256(b).digest()\n"
        "print(s(s(m)).hex()); print(s(m).hex()); print(s(m[:32]).hex())\n"
        "print(hashlib.new('ripemd160', s(m)).hexdigest()); print(hashlib.new('ripemd160', s(b'')).hexdigest())\n");
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_EQ(DigestHex(dbl), expected[0]);
    EXPECT_EQ(DigestHex(single.GetSingleHash()), expected[1]);
    EXPECT_EQ(DigestHex(SHA256Uint256(val)), expected[2]);
    EXPECT_EQ(HexStr(Hash160(msg)), expected[3]);
    // Splitting after 7 bytes must give the same digest as the whole message, hence the same
    // expected line as above.
    EXPECT_EQ(HexStr(Hash160(Span(msg).first(7), Span(msg).subspan(7))), expected[3]);
    EXPECT_EQ(HexStr(Hash160(std::vector<unsigned char>{})), "b472a266d0bd89c13706a4132ccfb16f7c3b9fcb");
    EXPECT_EQ(expected[4], "b472a266d0bd89c13706a4132ccfb16f7c3b9fcb");

    // The incremental form: written in pieces, reset and reused.
    CDoubleSHA256 inc;
    // Unrelated bytes are hashed and finalized first, so the comparison below fails if Reset
    // leaves any trace of them.
    inc.Write(Bytes("something else"));
    uint256 out;
    inc.Finalize(out);
    inc.Reset().Write(Span(msg).first(1)).Write(Span(msg).subspan(1));
    inc.Finalize(out);
    EXPECT_EQ(out, dbl);
}

TEST(HashWriterTest, SerializeHashHashesTheEncoding)
{
    const std::vector<unsigned char> bytes = test::TestBytes(40);
    const std::vector<bool> bits = {true, false, true, true};
    CHashWriter w(SER_GETHASH, PROTOCOL_VERSION);
    w << uint32_t{0x01020304} << bytes;
    // The integer 0x01020304 is serialized low byte first, as 4, 3, 2, 1. The vector's length of
    // 40 fits in a single CompactSize byte, which is why the script can write it as
    // bytes([len(v)]).
    const auto expected = test::RunPython(
        "import hashlib\n"
        "d = lambda b: hashlib.sha256(hashlib.sha256(b).digest()).hexdigest()\n"
        "v = bytes.fromhex('" + HexStr(bytes) + "')\n"
        "print(d(bytes([len(v)]) + v))\n"
        "print(d(bytes([4, 3, 2, 1, len(v)]) + v))\n"
        "print(d(bytes([4, 1, 0, 1, 1])))\n");
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(DigestHex(SerializeHash(bytes)), expected[0]); // CompactSize length, then the bytes
    EXPECT_EQ(DigestHex(w.GetHash()), expected[1]);
    EXPECT_EQ(DigestHex(SerializeHash(bits)), expected[2]); // a bit count, then one byte per bit
}

TEST(TaggedHashTest, TagPrefixAndSharedWriters)
{
    const auto msg = test::TestBytes(50);
    // A tagged hash is a single SHA-256 over the tag's own digest, repeated twice, and then the
    // message. For each tag the script prints one line with two digests, the first without a
    // message and the second with it, separated by a space.
    const auto expected = test::RunPython(
        "import hashlib\n"
        "s = lambda b: hashlib.sha256(b).digest()\n"
        "m = bytes.fromhex('" + HexStr(msg) + "')\n"
        "for tag in (b'TapLeaf', b'TapTweak', b'TapSighash', b'TapBranch'):\n"
        "    print(s(s(tag) * 2).hex(), s(s(tag) * 2 + m).hex())\n");
    ASSERT_EQ(expected.size(), 4u);

    const std::pair<const char*, const CHashWriter*> writers[] = {
        {"TapLeaf", &HASHER_TAPLEAF}, {"TapTweak", &HASHER_TAPTWEAK}, {"TapSighash", &HASHER_TAPSIGHASH}, {"TapBranch", &HASHER_TAPBRANCH}};
    for (size_t i = 0; i < 4; ++i) {
        const auto& [tag, shared] = writers[i];
        SCOPED_TRACE(tag);
        // Finishing without a message checks the 64-byte prefix alone, so a wrong tag shows up
        // apart from any error in handling the message.
        const std::string nothing = DigestHex(TaggedHash(tag).GetSingleHash());
        CHashWriter fresh = TaggedHash(tag);
        fresh.write(reinterpret_cast<const char*>(msg.data()), msg.size());
        EXPECT_EQ(nothing + " " + DigestHex(fresh.GetSingleHash()), expected[i]);
        EXPECT_EQ(fresh.GetType(), SER_GETHASH);
        EXPECT_EQ(fresh.GetVersion(), 0);

        // Copies of the shared writer give the tagged hash; the writer itself is untouched.
        for (int round = 0; round < 2; ++round) {
            // The copy carries on from the state after the tag prefix. Writing to the shared
            // object itself would corrupt later hashes for that tag, and the second round would
            // reveal it if the first had changed anything.
            CHashWriter copy = *shared;
            copy.write(reinterpret_cast<const char*>(msg.data()), msg.size());
            EXPECT_EQ(nothing + " " + DigestHex(copy.GetSingleHash()), expected[i]);
        }
    }
}

TEST(HashVerifierTest, HashesWhatItReadsAndSkips)
{
    const auto data = test::TestBytes(3000);
    {
        CDataStream src(data, SER_STORAGE, 7);
        CHashVerifier<CDataStream> v(&src);
        EXPECT_EQ(v.GetType(), src.GetType());
        EXPECT_EQ(v.GetVersion(), 7);
        v.ignore(3000); // in pieces of 1,024, 1,024 and 952
        EXPECT_TRUE(src.empty());
        EXPECT_EQ(v.GetHash(), Hash(data));
    }
    {
        CDataStream src(data, SER_STORAGE, 0);
        CHashVerifier<CDataStream> v(&src);
        // One byte more than the source holds: after two pieces of 1,024 the last asks for 953
        // with 952 left, and the source's own exception comes through.
        EXPECT_EQ(test::FailureOf([&] { v.ignore(3001); }), "CDataStream::read(): end of data");
    }
    {
        // The undo-record shape: a prefix written into the verifier, then a record read through it.
        CDataStream src(SER_STORAGE, 0);
        const std::vector<unsigned char> record = test::TestBytes(20, 2);
        src << record;
        const uint256 prefix = Hash(data);
        CHashVerifier<CDataStream> v(&src);
        // The prefix enters the hash ahead of whatever is read later, so the final digest covers
        // the prefix followed by the encoded record.
        v << prefix;
        std::vector<unsigned char> got;
        v >> got;
        EXPECT_EQ(got, record);
        // Braces make a vector with one element of value 20, the record's length byte; parentheses
        // would make twenty zero bytes.
        std::vector<unsigned char> encoded{20};
        encoded.insert(encoded.end(), record.begin(), record.end());
        EXPECT_EQ(v.GetHash(), Hash(prefix, encoded));
    }
}

TEST(HashVerifierTest, FileSourceFailsWithTheFileReadMessage)
{
    test::TempDir dir;
    const fs::path path((dir.path() / "record").string());
    {
        // The inner scope closes the output file, so all 100 bytes are written out before it is
        // opened for reading.
        CAutoFile out(fsbridge::fopen(path, "wb"), SER_STORAGE, 0);
        const auto bytes = test::TestBytes(100);
        out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    CAutoFile in(fsbridge::fopen(path, "rb"), SER_STORAGE, 0);
    CHashVerifier<CAutoFile> v(&in);
    v.ignore(60);
    // After 60 of the 100 bytes, 40 remain, so asking for 41 runs into the end of the file.
    EXPECT_EQ(test::FailureOf([&] { v.ignore(41); }), "CAutoFile::read: end of file");
}

TEST(HashHelpersTest, ZLP32HashKeysWithTheChainCodeOverThirtySevenBytes)
{
    uint256 chaincode;
    const auto cc = test::TestBytes(32, 3), data = test::TestBytes(32, 4);
    std::copy(cc.begin(), cc.end(), chaincode.begin());
    unsigned char out[64];
    // The chain code is the HMAC-SHA512 key. The message is the header byte, 32 data bytes and the
    // child number in big-endian order (80 00 00 02), which makes 1 + 32 + 4 = 37 bytes, and the
    // result fills all 64 bytes of out.
    ZLP32Hash(chaincode, 0x80000002u, 0x00, data.data(), out);
    const auto expected = test::RunPython(
        "import hmac\n"
        "msg = b'\\x00' + bytes.fromhex('" + HexStr(data) + "') + (0x80000002).to_bytes(4, 'big')\n"
        "assert len(msg) == 37\n"
        "print(hmac.new(bytes.fromhex('" + HexStr(cc) + "'), msg, 'sha512').hexdigest())\n");
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(HexStr(out), expected[0]);
}

TEST(HashHelpersTest, MurmurHash3PublishedValues)
{
    struct Case {
        uint32_t seed;
        std::string hex;
        uint32_t expected;
    };
    // The data lengths run from 0 to 4 bytes because the algorithm works on 4-byte blocks: four
    // bytes make one full block, while one to three go through the separate tail step.
    const Case cases[] = {
        {0, "", 0},
        {1, "", 0x514E28B7},
        {0xffffffff, "", 0x81F16F39},
        {0, "00", 0x514E28B7}, // the length enters the final mix: as empty data with seed 1
        {0, "0000", 0x30F4C306},
        {0, "000000", 0x85F0B427},
        {0, "00000000", 0x2362F9DE},
        {0, "ffffffff", 0x76293B50},
        {0, "21436587", 0xF55B516B},
        {0x5082EDEE, "21436587", 0x2362F9DE},
        {0, "214365", 0x7E4A8634},
        {0, "2143", 0xA0F7B07A},
        {0, "21", 0x72661CF4},
    };
    for (const auto& c : cases) EXPECT_EQ(MurmurHash3(c.seed, ParseHex(c.hex)), c.expected) << c.hex << " seed " << c.seed;

    // The algorithm's own verification value: hash i bytes 0, 1, .. with seed 256 - i
    // for i < 256, then the 1,024 bytes of those results with seed 0.
    std::vector<unsigned char> key(256), results;
    for (int i = 0; i < 256; ++i) {
        key[i] = (unsigned char)i;
        // The span covers i bytes, so key[i], set just above, first counts in the next round.
        // Round 0 hashes nothing with seed 256, and round 255 hashes the bytes 0 to 254 with seed
        // 1.
        const uint32_t h = MurmurHash3(256 - i, Span(key.data(), i));
        // Each result is stored low byte first by shifting, which gives the same 1,024 bytes
        // whatever the machine's byte order.
        for (int b = 0; b < 4; ++b) results.push_back((unsigned char)(h >> (8 * b)));
    }
    EXPECT_EQ(MurmurHash3(0, results), 0xB0F57EE3u);
}
