// Prints which crypto paths and SHA-256 transform sets this processor runs, and
// which compiled-in ones it does not, so that a test run shows what it could not
// cover. A test helper, not part of the product; it never fails for a missing
// feature.

#include <crypto/pq/mldsa/cpu_path.h>
#include <test/crypto/mldsa_paths.h>
#include <test/crypto/sha256_sets.h>

#include <cstdio>
#include <string>

int main()
{
    std::string error;
    const pq::mldsa::CpuPath start = pq::mldsa::StartPath(error);
    std::printf("%s\n", test::mldsa::PathsRunLine(pq::mldsa::WidestPath(), start).c_str());
    if (!error.empty()) std::printf("%s\n", error.c_str());
    std::printf("%s\n", SHA256SetsRunLine().c_str());
    return 0;
}
