#ifndef ZELNO_TEST_LIB_PQ_RANDOM_SOURCE_H
#define ZELNO_TEST_LIB_PQ_RANDOM_SOURCE_H

// A deterministic random source for tests that make post-quantum keys or
// signatures, so their results repeat from run to run.

#include <crypto/pq/randombytes.h>
#include <span.h>

#include <cstdint>

namespace test {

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

} // namespace test

#endif // ZELNO_TEST_LIB_PQ_RANDOM_SOURCE_H
