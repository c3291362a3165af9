#ifndef ZELNO_BENCH_SHA256_SET_H
#define ZELNO_BENCH_SHA256_SET_H

#include <crypto/sha256.h>

#include <benchmark/benchmark.h>

namespace bench {

/** Installs one SHA-256 transform set for the life of the object, naming it in the
 *  benchmark's label, and then puts back the set start-up chose, so no later
 *  benchmark runs on it. Rows of a set the processor lacks are skipped before they
 *  register (cpu_rows.h): one that gets here anyway is a fault of the benchmark,
 *  reported as an error (ok() false). */
class ScopedSHA256Set
{
public:
    ScopedSHA256Set(benchmark::State& state, SHA256Implementation impl) : m_ok(SHA256ImplementationSupported(impl))
    {
        if (m_ok) {
            state.SetLabel(SHA256UseImplementation(impl));
        } else {
            state.SkipWithError("not supported by this processor");
        }
    }
    ~ScopedSHA256Set()
    {
        if (m_ok) SHA256AutoDetect();
    }
    ScopedSHA256Set(const ScopedSHA256Set&) = delete;
    ScopedSHA256Set& operator=(const ScopedSHA256Set&) = delete;

    bool ok() const { return m_ok; }

private:
    const bool m_ok;
};

} // namespace bench

#endif // ZELNO_BENCH_SHA256_SET_H
