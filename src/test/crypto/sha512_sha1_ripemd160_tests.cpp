/*
 * Runs SHA-512, SHA-1 and RIPEMD-160 through the same checks: fixed digests, Python's hashlib,
 * split writes, and reuse after Reset. Two templates carry the work, Digest with one write and
 * SplitDigest with many, and the first is the reference for the second. They rely on the three
 * hashers sharing one interface: OUTPUT_SIZE, a chainable Write, and Finalize into a raw buffer.
 */
#include <crypto/ripemd160.h>
#include <crypto/sha1.h>
#include <crypto/sha512.h>
#include <test/crypto/oracle.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using test::Hex;

namespace {

// H must be default-constructible, and its Write must return the hasher so that Finalize can
// follow in the same expression.
template <typename H>
std::string Digest(const std::vector<unsigned char>& msg)
{
    unsigned char out[H::OUTPUT_SIZE];
    H().Write(msg.data(), msg.size()).Finalize(out);
    return Hex(out, sizeof(out));
}

/** The same message fed in runs that start and end at odd places in the blocks. */
template <typename H>
std::string SplitDigest(const std::vector<unsigned char>& msg)
{
    H h;
    size_t pos = 0;
    for (size_t run : {1, 62, 200, 64, 128, 60, 0}) {
        // Cuts a run to what is left, so short messages work too: 127 bytes are written as 1, 62
        // and 64, and the remaining runs become empty writes.
        run = std::min(run, msg.size() - pos);
        h.Write(msg.data() + pos, run);
        pos += run;
    }
    // The runs cover at most 515 bytes; this writes the rest, 485 bytes for a message of 1000, or
    // nothing.
    h.Write(msg.data() + pos, msg.size() - pos);
    unsigned char out[H::OUTPUT_SIZE];
    h.Finalize(out);
    return Hex(out, sizeof(out));
}

const std::string MILLION_A(1000000, 'a');

} // namespace

TEST(HashFunctionsTest, PublishedVectors)
{
    struct Case {
        std::string msg, sha512, sha1, ripemd160;
    };
    // FIPS 180-4 examples and the RIPEMD-160 authors' table; "-" where a source gives none.
    const Case cases[] = {
        {"",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e",
         "da39a3ee5e6b4b0d3255bfef95601890afd80709", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
         "a9993e364706816aba3e25717850c26c9cd0d89d", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "-",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1", "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909",
         "-", "-"},
        {"a", "-", "-", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"message digest", "-", "-", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "-", "-", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "-", "-", "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890", "-", "-",
         "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
        {MILLION_A,
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b",
         "34aa973cd4c4daa4f61eeb2bdbad27316534016f", "52783243c1697bdbe16d37f97f68f08325dc1528"},
    };
    for (const auto& c : cases) {
        const auto msg = test::Bytes(c.msg);
        // Names the message in a failure report, cut to 40 characters because one of them is a
        // million long.
        SCOPED_TRACE(c.msg.substr(0, 40));
        // "-" marks a digest the table does not have, so that hash is skipped for this message.
        if (c.sha512 != "-") {
            EXPECT_EQ(Digest<CSHA512>(msg), c.sha512);
        }
        if (c.sha1 != "-") {
            EXPECT_EQ(Digest<CSHA1>(msg), c.sha1);
        }
        if (c.ripemd160 != "-") {
            EXPECT_EQ(Digest<CRIPEMD160>(msg), c.ripemd160);
        }
    }
}

TEST(HashFunctionsTest, MatchPythonAtEveryLengthThroughThreeBlocks)
{
    // Every padding case: 55/56 and 63/64 bytes for the 64-byte blocks, 111/112 and
    // 127/128 for SHA-512, and the lengths around two and three blocks.
    std::vector<std::string> input;
    // 400 bytes go past three blocks of 128 (384), and so past six blocks of 64.
    for (size_t n = 0; n <= 400; ++n) input.push_back(Hex(test::TestBytes(n, n)));
    // Prints the three digests on one line with single spaces; the comparison below joins its own
    // in the same order. Python can offer ripemd160 only if the OpenSSL library behind hashlib
    // provides it.
    const auto expected = test::RunPython(
        "import sys, hashlib\n"
        "for line in sys.stdin:\n"
        "    m = bytes.fromhex(line.strip())\n"
        "    print(' '.join(hashlib.new(h, m).hexdigest() for h in ('sha512', 'sha1', 'ripemd160')))\n",
        input);
    ASSERT_EQ(expected.size(), input.size());
    for (size_t n = 0; n < input.size(); ++n) {
        const auto msg = test::TestBytes(n, n);
        EXPECT_EQ(Digest<CSHA512>(msg) + " " + Digest<CSHA1>(msg) + " " + Digest<CRIPEMD160>(msg), expected[n])
            << "length " << n;
    }
}

TEST(HashFunctionsTest, SplitWritesGiveTheSameDigest)
{
    // 0 makes every write empty, 515 ends exactly with the listed runs, and 1000 leaves a tail for
    // the last write.
    for (size_t n : {0, 1, 63, 127, 515, 1000}) {
        const auto msg = test::TestBytes(n);
        EXPECT_EQ(SplitDigest<CSHA512>(msg), Digest<CSHA512>(msg)) << n;
        EXPECT_EQ(SplitDigest<CSHA1>(msg), Digest<CSHA1>(msg)) << n;
        EXPECT_EQ(SplitDigest<CRIPEMD160>(msg), Digest<CRIPEMD160>(msg)) << n;
    }
}

TEST(HashFunctionsTest, ResetAndCopiesStartOrContinueTheComputation)
{
    const auto msg = test::TestBytes(300);
    CSHA512 h;
    // 130 bytes are one 128-byte block and 2 bytes more, so the copy taken below must carry the
    // partly filled block and the byte count as well as the chaining state.
    h.Write(msg.data(), 130);
    EXPECT_EQ(h.Size(), 130u); // counts bytes written, not bytes compressed
    CSHA512 copy = h;
    copy.Write(msg.data() + 130, msg.size() - 130);
    unsigned char out[CSHA512::OUTPUT_SIZE];
    copy.Finalize(out);
    EXPECT_EQ(Hex(out, sizeof(out)), Digest<CSHA512>(msg));

    // Finishes the original after its copy went on. This digest is not compared; the call just
    // leaves h spent, so that Reset has something to clear.
    h.Finalize(out);
    EXPECT_EQ(h.Reset().Size(), 0u);
    h.Write(msg.data(), msg.size()).Finalize(out);
    EXPECT_EQ(Hex(out, sizeof(out)), Digest<CSHA512>(msg));

    CRIPEMD160 r;
    unsigned char r_out[CRIPEMD160::OUTPUT_SIZE];
    // Ten bytes leave a partly filled block. The digest is overwritten below, and a Reset that
    // kept the old bytes or their count would change the second one.
    r.Write(msg.data(), 10).Finalize(r_out);
    r.Reset().Write(msg.data(), msg.size()).Finalize(r_out);
    EXPECT_EQ(Hex(r_out, sizeof(r_out)), Digest<CRIPEMD160>(msg));

    CSHA1 s;
    unsigned char s_out[CSHA1::OUTPUT_SIZE];
    // The same sequence for SHA-1: spend the hasher on a short message, reset it, then hash the
    // full one.
    s.Write(msg.data(), 10).Finalize(s_out);
    s.Reset().Write(msg.data(), msg.size()).Finalize(s_out);
    EXPECT_EQ(Hex(s_out, sizeof(s_out)), Digest<CSHA1>(msg));
}
