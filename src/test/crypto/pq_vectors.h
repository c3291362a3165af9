#ifndef ZELNO_TEST_CRYPTO_PQ_VECTORS_H
#define ZELNO_TEST_CRYPTO_PQ_VECTORS_H

// Loading of the shared post-quantum known-answer files (upper-case hex in JSON).

#include <test/lib/paths.h>

#include <gtest/gtest.h>
#include <univalue.h>

#include <string>
#include <string_view>
#include <vector>

namespace test::pqvec {

inline std::vector<unsigned char> FromHex(std::string_view hex)
{
    EXPECT_EQ(hex.size() % 2, 0u) << "odd-length hex in a vector file";
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::vector<unsigned char> out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back((unsigned char)(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return out;
}

/** The hex field key of obj as bytes. */
inline std::vector<unsigned char> Field(const UniValue& obj, const std::string& key)
{
    EXPECT_TRUE(obj.exists(key)) << "missing field " << key;
    return FromHex(obj[key].get_str());
}

/** The parsed JSON of a file in the shared vectors directory; fails the test when unreadable. */
inline UniValue Load(const std::string& name)
{
    UniValue v;
    const std::string text = ReadFileToString(VectorsDir() / name);
    EXPECT_TRUE(v.read(text)) << name << " is not valid JSON";
    return v;
}

} // namespace test::pqvec

#endif // ZELNO_TEST_CRYPTO_PQ_VECTORS_H
