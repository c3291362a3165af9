#ifndef ZELNO_TEST_UTIL_ARGS_HELPERS_H
#define ZELNO_TEST_UTIL_ARGS_HELPERS_H

#include <util/args.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace test {

/** ParseParameters over words, as if they followed the program name. */
inline bool ParseArgs(ArgsManager& args, const std::vector<std::string>& words, std::string& error)
{
    std::vector<const char*> argv{"zelno-qt"};
    for (const std::string& word : words) argv.push_back(word.c_str());
    return args.ParseParameters(static_cast<int>(argv.size()), argv.data(), error);
}

/** Replaces the file at path with text. */
inline void WriteTextFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace test

#endif // ZELNO_TEST_UTIL_ARGS_HELPERS_H
