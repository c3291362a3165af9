#include <crypto/keccak.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {
// A bare SHA3-256 sponge over the permutation, enough to check it against the
// standard's digests without depending on the hash classes built on top of it.
std::string Sha3_256Hex(void (*permute)(uint64_t (&)[25]), const std::string& msg)
{
    uint64_t st[25] = {};
    constexpr size_t rate = 136;
    std::string padded = msg;
    padded += '\x06';
    while (padded.size() % rate) padded += '\0';
    padded.back() = char(uint8_t(padded.back()) | 0x80);
    for (size_t off = 0; off < padded.size(); off += rate) {
        for (size_t i = 0; i < rate / 8; ++i) {
            uint64_t lane;
            std::memcpy(&lane, padded.data() + off + 8 * i, 8);
            st[i] ^= lane;
        }
        permute(st);
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(st);
    for (int i = 0; i < 32; ++i) {
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    return out;
}
} // namespace

TEST(KeccakTest, Sha3DigestsFromTheStandard)
{
    // The permutation in use and each build it chooses from.
    std::vector<std::pair<const char*, void (*)(uint64_t (&)[25])>> builds = {{"KeccakF", KeccakF},
                                                                              {"portable", keccak_build::Portable}};
    if (keccak_build::HasBmi()) builds.emplace_back("bmi", keccak_build::Bmi);
    for (const auto& [name, permute] : builds) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Sha3_256Hex(permute, ""), "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
        EXPECT_EQ(Sha3_256Hex(permute, "abc"), "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532");
        // Two blocks: 200 bytes of 0xa3, the standard's long-message example.
        EXPECT_EQ(Sha3_256Hex(permute, std::string(200, '\xa3')),
                  "79f38adec5c20307a98ef76e8324afbfd46cfd81b22e3973c65fa1bd9de31787");
    }
}
