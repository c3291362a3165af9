#ifndef ZELNO_TEST_CONSENSUS_DESCRIPTOR_TEST_UTIL_H
#define ZELNO_TEST_CONSENSUS_DESCRIPTOR_TEST_UTIL_H

// Shared pieces of the descriptor tests: a fixture on the main network with the
// signing context, test keys, and short forms of parsing and expanding.

#include <chainparams.h>
#include <chainparamsbase.h>
#include <key_io.h>
#include <script/descriptor.h>
#include <test/consensus/ecc_fixture.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace test {

/** The first published extended-key chain: master and m/0'. */
inline const std::string XPRV_MASTER =
    "xprv9s21ZrQH143K3QTDL4LXw2F7HEK3wJUD2nW2nRk4stbPy6cq3jPPqjiChkVvvNKmPGJxWUtg6LnF5kejMRNNU3TGtRBeJgk33yuGBxrMPHi";
inline const std::string XPUB_MASTER =
    "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD265TMg7usUDFdp6W1EGMcet8";
inline const std::string XPUB_0H =
    "xpub68Gmy5EdvgibQVfPdqkBBCHxA5htiqg55crXYuXoQRKfDBFA1WEjWgP6LHhwBZeNK1VTsfTFUHCdrfp1bgwQ9xv5ski8PX9rL2dZXvgGDnw";

class DescriptorTest : public EccTest
{
protected:
    void SetUp() override { SelectParams(CBaseChainParams::MAIN); }
};

/** A key whose secret is 32 bytes of n (1 to 200). */
inline CKey TestKey(int n, bool compressed = true)
{
    const std::vector<unsigned char> secret(32, static_cast<unsigned char>(n));
    CKey key;
    key.Set(secret.begin(), secret.end(), compressed);
    return key;
}

inline std::string PubHex(int n, bool compressed = true)
{
    const CPubKey pub = TestKey(n, compressed).GetPubKey();
    return HexStr(Span<const unsigned char>(pub.data(), pub.size()));
}

/** The text without its "#" checksum. */
inline std::string WithoutChecksum(const std::string& text)
{
    return text.substr(0, text.find('#'));
}

/** Parses text or fails the test with the parser's message. */
inline std::unique_ptr<Descriptor> MustParse(const std::string& text, FlatSigningProvider& keys)
{
    std::string error;
    auto desc = Parse(text, keys, error);
    EXPECT_TRUE(desc) << text << ": " << error;
    return desc;
}

/** The parser's message for text, or "" when it parses. */
inline std::string ParseError(const std::string& text)
{
    FlatSigningProvider keys;
    std::string error;
    return Parse(text, keys, error) ? "" : error;
}

/** Whether text holds any 8 consecutive characters of key. */
inline bool QuotesKeyText(const std::string& text, const std::string& key)
{
    for (size_t i = 0; i + 8 <= key.size(); ++i) {
        if (text.find(key.substr(i, 8)) != std::string::npos) return true;
    }
    return false;
}

/** The scripts at pos in hex, blank-separated; "fail" when expansion fails. */
inline std::string ExpandHex(const Descriptor& desc, int pos, const SigningProvider& provider,
                             FlatSigningProvider* out = nullptr, DescriptorCache* cache = nullptr)
{
    std::vector<CScript> scripts;
    FlatSigningProvider scratch;
    if (!desc.Expand(pos, provider, scripts, out ? *out : scratch, cache)) return "fail";
    std::string ret;
    for (const CScript& s : scripts) ret += (ret.empty() ? "" : " ") + HexStr(s);
    return ret;
}

} // namespace test

#endif // ZELNO_TEST_CONSENSUS_DESCRIPTOR_TEST_UTIL_H
