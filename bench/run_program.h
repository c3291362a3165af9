#ifndef ZELNO_BENCH_RUN_PROGRAM_H
#define ZELNO_BENCH_RUN_PROGRAM_H

#include <optional>
#include <string>
#include <vector>

namespace bench {

/** Runs the program at path with the arguments words (words[0] its name), in
 *  this process's environment, and returns all it wrote to its descriptor fd
 *  (a pipe; its other descriptors are this process's). Empty when it could not
 *  be started or did not exit with status 0. */
std::optional<std::string> RunProgram(const char* path, std::vector<std::string> words, int fd);

} // namespace bench

#endif // ZELNO_BENCH_RUN_PROGRAM_H
