#ifndef ZELNO_TEST_CRYPTO_PQ_TEST_UTIL_H
#define ZELNO_TEST_CRYPTO_PQ_TEST_UTIL_H

// Helpers of the post-quantum tests: the shared known-answer files (upper-case
// hex in JSON) and a deterministic random source.

#include <crypto/pq/randombytes.h>
#include <test/crypto/oracle.h>
#include <test/lib/paths.h>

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

/** Installs a deterministic stand-in for the program's strong generator while it
 *  lives, and puts the previous source back afterwards. */
class ScopedTestRandomSource
{
public:
    explicit ScopedTestRandomSource(uint64_t seed) : m_previous(pq::SetRandomSource(Draw)) { Reseed(seed); }
    ~ScopedTestRandomSource() { pq::SetRandomSource(m_previous); }
    ScopedTestRandomSource(const ScopedTestRandomSource&) = delete;
    ScopedTestRandomSource& operator=(const ScopedTestRandomSource&) = delete;

    /** Restarts the byte stream: the next draws repeat those after construction with seed. */
    static void Reseed(uint64_t seed) { State() = seed; }

private:
    static uint64_t& State()
    {
        static uint64_t state = 0;
        return state;
    }
    static void Draw(Span<unsigned char> out)
    {
        for (auto& b : out) {
            State() = State() * 6364136223846793005ULL + 1442695040888963407ULL;
            b = (unsigned char)(State() >> 56);
        }
    }
    pq::RandomSource m_previous;
};

} // namespace test::pqvec

#endif // ZELNO_TEST_CRYPTO_PQ_TEST_UTIL_H
