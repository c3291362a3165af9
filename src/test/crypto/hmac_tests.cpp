/*
 * Checks HMAC-SHA256 and HMAC-SHA512 against RFC 4231 values and Python's hmac module. One list of
 * key and message pairs feeds both hashes, through templates that compute the MAC either in a
 * single write or byte by byte. The published values are looked up by position in that list, while
 * the Python comparison runs over the whole of it. A separate test pins down what Reset does to
 * the key.
 */
#include <crypto/hmac_sha256.h>
#include <crypto/hmac_sha512.h>
#include <test/crypto/oracle.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using test::Hex;

namespace {

struct MacInput {
    std::vector<unsigned char> key, data;
};

// M must offer OUTPUT_SIZE, a constructor taking key and length, and a Write that returns the
// object for chaining. The temporary lives until the end of the statement, so Finalize still works
// on a live object.
template <typename M>
std::string Mac(const MacInput& in)
{
    unsigned char out[M::OUTPUT_SIZE];
    M(in.key.data(), in.key.size()).Write(in.data.data(), in.data.size()).Finalize(out);
    return Hex(out, sizeof(out));
}

// Feeds the message one byte per call, so partial blocks have to be buffered across calls. The
// result must equal that of the single write.
template <typename M>
std::string SplitMac(const MacInput& in)
{
    M mac(in.key.data(), in.key.size());
    for (size_t i = 0; i < in.data.size(); ++i) mac.Write(&in.data[i], 1);
    unsigned char out[M::OUTPUT_SIZE];
    mac.Finalize(out);
    return Hex(out, sizeof(out));
}

/** The RFC 4231 inputs, then keys around both block sizes and the empty key. */
std::vector<MacInput> Inputs()
{
    using test::Bytes;
    // The order matters: the vector tests use entries 0, 1, 4 and 5 by index, so new inputs belong
    // after these. The 131-byte keys exceed both block sizes and are therefore hashed first under
    // either hash.
    std::vector<MacInput> v = {
        {std::vector<unsigned char>(20, 0x0b), Bytes("Hi There")},
        {Bytes("Jefe"), Bytes("what do ya want for nothing?")},
        {std::vector<unsigned char>(20, 0xaa), std::vector<unsigned char>(50, 0xdd)},
        {test::Unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::vector<unsigned char>(50, 0xcd)},
        {std::vector<unsigned char>(20, 0x0c), Bytes("Test With Truncation")},
        {std::vector<unsigned char>(131, 0xaa), Bytes("Test Using Larger Than Block-Size Key - Hash Key First")},
        {std::vector<unsigned char>(131, 0xaa),
         Bytes("This is a test using a larger than block-size key and a larger than block-size data. "
               "The key needs to be hashed before being used by the HMAC algorithm.")},
    };
    // SHA-256 has 64-byte blocks and SHA-512 has 128-byte ones. A key of exactly one block is used
    // as it is and one byte more causes it to be hashed, so 64 and 65 test that switch for the
    // first hash, 128 and 129 for the second.
    for (size_t keylen : {0, 1, 63, 64, 65, 127, 128, 129, 300}) {
        v.push_back({test::TestBytes(keylen, 7), test::TestBytes(keylen + 90, 9)});
    }
    return v;
}

std::vector<std::string> PythonMacs(const std::string& hash, const std::vector<MacInput>& inputs)
{
    std::vector<std::string> lines;
    // An empty key produces a line that begins with the space, and the script has to keep that
    // apart from a missing field.
    for (const auto& in : inputs) lines.push_back(Hex(in.key) + " " + Hex(in.data));
    // partition splits at the first space and so returns an empty key for such a line, where a
    // plain split() would yield one field. For the same reason rstrip removes just the newline.
    return test::RunPython(
        "import sys, hmac\n"
        "for line in sys.stdin:\n"
        "    k, _, m = line.rstrip('\\n').partition(' ')\n"
        "    print(hmac.new(bytes.fromhex(k), bytes.fromhex(m), '" + hash + "').hexdigest())\n",
        lines);
}

} // namespace

TEST(HMACSHA256Test, Rfc4231Vectors)
{
    const auto in = Inputs();
    EXPECT_EQ(Mac<CHMAC_SHA256>(in[0]), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(Mac<CHMAC_SHA256>(in[1]), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // 32 hex digits are 16 bytes; the RFC publishes no more than that for this case.
    EXPECT_EQ(Mac<CHMAC_SHA256>(in[4]).substr(0, 32), "a3b6167473100ee06e0c796c2955552b"); // truncated to 128 bits
    EXPECT_EQ(Mac<CHMAC_SHA256>(in[5]), "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(HMACSHA256Test, MatchesPythonForKeysOfEveryShape)
{
    const auto in = Inputs();
    const auto expected = PythonMacs("sha256", in);
    // Guards the indexing below, which pairs inputs and results by position.
    ASSERT_EQ(expected.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(Mac<CHMAC_SHA256>(in[i]), expected[i]) << "case " << i << ", key of " << in[i].key.size() << " bytes";
        EXPECT_EQ(SplitMac<CHMAC_SHA256>(in[i]), expected[i]) << "case " << i;
    }
}

TEST(HMACSHA256Test, ResetDiscardsTheKey)
{
    // With both hashers back to plain SHA-256 the result is SHA-256 of SHA-256.
    const auto key = test::TestBytes(32);
    const auto msg = test::Bytes("abc");
    unsigned char out[CHMAC_SHA256::OUTPUT_SIZE];
    // After Reset the object no longer computes a keyed MAC, so a second message under the same
    // key needs a newly constructed object.
    CHMAC_SHA256(key.data(), key.size()).Reset().Write(msg.data(), msg.size()).Finalize(out);
    EXPECT_EQ(Hex(out, sizeof(out)), "4f8b42c22dd3729b519ba6f68d2da7cc5b2d606d05daed5ad5128cc03e6c6358");
}

TEST(HMACSHA512Test, Rfc4231Vectors)
{
    // The same inputs take different paths here: the 65-byte and 127-byte keys, hashed first under
    // SHA-256, fit into a 128-byte block and are used directly.
    const auto in = Inputs();
    EXPECT_EQ(Mac<CHMAC_SHA512>(in[0]), "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854");
    EXPECT_EQ(Mac<CHMAC_SHA512>(in[1]), "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737");
    EXPECT_EQ(Mac<CHMAC_SHA512>(in[4]).substr(0, 32), "415fad6271580a531d4179bc891d87a6"); // truncated to 128 bits
    EXPECT_EQ(Mac<CHMAC_SHA512>(in[5]), "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598");
}

TEST(HMACSHA512Test, MatchesPythonForKeysOfEveryShape)
{
    const auto in = Inputs();
    const auto expected = PythonMacs("sha512", in);
    ASSERT_EQ(expected.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(Mac<CHMAC_SHA512>(in[i]), expected[i]) << "case " << i << ", key of " << in[i].key.size() << " bytes";
        // The messages run up to 390 bytes, so writing byte by byte crosses several 128-byte block
        // boundaries.
        EXPECT_EQ(SplitMac<CHMAC_SHA512>(in[i]), expected[i]) << "case " << i;
    }
}
