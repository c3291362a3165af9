#ifndef ZELNO_TEST_CRYPTO_MLDSA_PATHS_H
#define ZELNO_TEST_CRYPTO_MLDSA_PATHS_H

#include <crypto/pq/mldsa/cpu_path.h>

#include <vector>

namespace test::mldsa {

/** Every ML-DSA path this processor runs, narrowest first. */
inline std::vector<pq::mldsa::CpuPath> SupportedPaths()
{
    std::vector<pq::mldsa::CpuPath> paths;
    for (auto path : {pq::mldsa::CpuPath::PORTABLE, pq::mldsa::CpuPath::AVX2, pq::mldsa::CpuPath::AVX512}) {
        if (path <= pq::mldsa::WidestPath()) paths.push_back(path);
    }
    return paths;
}

/** Runs the ML-DSA functions on one path while it lives, then the start-up one again. */
class ScopedPath
{
public:
    explicit ScopedPath(pq::mldsa::CpuPath path) : m_selected(pq::mldsa::SelectPath(path)) {}
    ~ScopedPath() { pq::mldsa::SelectStartPath(); }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;
    bool Selected() const { return m_selected; }

private:
    bool m_selected;
};

} // namespace test::mldsa

#endif // ZELNO_TEST_CRYPTO_MLDSA_PATHS_H
