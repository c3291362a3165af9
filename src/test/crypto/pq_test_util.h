#ifndef ZELNO_TEST_CRYPTO_PQ_TEST_UTIL_H
#define ZELNO_TEST_CRYPTO_PQ_TEST_UTIL_H

// Helpers of the post-quantum tests: the shared known-answer files (upper-case
// hex in JSON) and the deterministic random source.

#include <test/crypto/oracle.h>
#include <test/lib/paths.h>
#include <test/lib/pq_random_source.h>

#include <gtest/gtest.h>
#include <univalue.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test::pqvec {

/** The hex field key of obj as bytes. */
inline std::vector<unsigned char> Field(const UniValue& obj, const std::string& key)
{
    EXPECT_TRUE(obj.exists(key)) << "missing field " << key;
    return Unhex(obj[key].get_str());
}

/** The parsed JSON of a file in the shared vectors directory; fails the test when unreadable. */
inline UniValue Load(const std::string& name)
{
    UniValue v;
    const std::string text = ReadFileToString(VectorsDir() / name);
    EXPECT_TRUE(v.read(text)) << name << " is not valid JSON";
    return v;
}

/** The deterministic random source, shared with the other layers' tests. */
using test::ScopedTestRandomSource;

} // namespace test::pqvec

#endif // ZELNO_TEST_CRYPTO_PQ_TEST_UTIL_H
