#ifndef ZELNO_CRYPTO_PQ_MLDSA_CPU_PATH_H
#define ZELNO_CRYPTO_PQ_MLDSA_CPU_PATH_H

#include <string>

// Which instruction sets the ML-DSA arithmetic and the multi-state Keccak of its
// sampling run on. A process starts on the widest path the processor has, or on a
// narrower one named by the environment variable ZELNO_CPU (for testing and
// measuring the narrower builds on a wide processor); it never runs a path the
// processor lacks.
namespace pq::mldsa {

/** Narrowest first: each path's processor also runs the ones before it. */
enum class CpuPath { PORTABLE, AVX2, AVX512 };

/** The name ZELNO_CPU takes for the path: "portable", "avx2" or "avx512". */
const char* PathName(CpuPath path);

/** The widest path this processor and its operating system support. */
CpuPath WidestPath();

/** The path a value of ZELNO_CPU asks for on a processor whose widest is widest:
 *  that widest for no value or an empty one. A value that names no path, or one
 *  wider than widest, is refused: error says why, and widest is returned. */
CpuPath ChoosePath(const char* value, CpuPath widest, std::string& error);

/** ChoosePath for this process's ZELNO_CPU and processor, read once: the path the
 *  process starts on. error is left empty when the value is accepted. */
CpuPath StartPath(std::string& error);

/** Runs the ML-DSA functions on path from now on, for comparing the builds; false,
 *  and nothing changed, when the processor lacks it. Safe to call at any time. */
bool SelectPath(CpuPath path);
/** Back to the path the process started on. */
void SelectStartPath();
/** The path in use. */
CpuPath SelectedPath();

} // namespace pq::mldsa

#endif // ZELNO_CRYPTO_PQ_MLDSA_CPU_PATH_H
