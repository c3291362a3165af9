// Entry point of the fuzz binary: libFuzzer's hooks with ZELNO_LIBFUZZER, else a
// small driver that runs a target over files and a seeded stream of inputs.
// Both list the targets (--list) and remove orphaned scratch directories
// (--remove-orphans).
#include <test/fuzz/fuzz.h>
#include <test/fuzz/scratch_dir.h>

#include <logging.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {
struct Target {
    FuzzTargetFn fn;
    FuzzInitFn init;
};

std::map<std::string, Target>& Registry()
{
    static std::map<std::string, Target> registry;
    return registry;
}

#ifdef ZELNO_LIBFUZZER
const FuzzTargetFn* g_target = nullptr;
#endif

/** Runs a target's set-up; a target that set up no logging of its own logs
 *  nowhere. Until logging starts, every line is kept in memory: over a run of
 *  millions of inputs that is a growing heap, and libFuzzer's leak check scans
 *  it after every input that logged. */
void InitTarget(const Target& target)
{
    target.init();
    BCLog::Logger& logger = LogInstance();
    if (!logger.m_to_file && !logger.m_to_console && logger.Enabled()) logger.StartLogging();
}
} // namespace

void FuzzRegisterTarget(const char* name, FuzzTargetFn target, FuzzInitFn init)
{
    const bool inserted = Registry().emplace(name, Target{std::move(target), std::move(init)}).second;
    if (!inserted) {
        std::fprintf(stderr, "fuzz target %s registered twice\n", name);
        std::abort();
    }
}

namespace {
/** xorshift64*: a fixed, portable stream, so a failing run repeats exactly. */
struct Stream {
    uint64_t s;
    uint64_t Next()
    {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 0x2545F4914F6CDD1DULL;
    }
};

void RunSeeded(const FuzzTargetFn& fn, unsigned iterations)
{
    Stream rng{0x9E3779B97F4A7C15ULL};
    std::vector<uint8_t> last;
    for (unsigned i = 0; i < iterations; ++i) {
        std::vector<uint8_t> input;
        const uint64_t kind = rng.Next() % 4;
        if (kind == 0 && !last.empty()) {
            // Mutate the previous input: flips, insertions and cuts find the
            // boundaries of length fields that pure noise rarely reaches.
            input = last;
            const unsigned edits = 1 + rng.Next() % 8;
            for (unsigned e = 0; e < edits && !input.empty(); ++e) {
                const size_t pos = rng.Next() % input.size();
                switch (rng.Next() % 3) {
                case 0: input[pos] ^= uint8_t(1u << (rng.Next() % 8)); break;
                case 1: input.insert(input.begin() + pos, uint8_t(rng.Next())); break;
                case 2: input.resize(pos); break;
                }
            }
        } else {
            // Lengths skewed to the small end, with an occasional large input.
            const size_t len = kind == 1 ? rng.Next() % 4096 : rng.Next() % 64;
            input.resize(len);
            const uint64_t bias = rng.Next() % 3;
            for (auto& b : input) {
                const uint64_t r = rng.Next();
                b = bias == 0 ? uint8_t(r) : bias == 1 ? uint8_t(r % 4 == 0 ? r >> 8 : 0) : uint8_t(r % 2 ? 0xff : r >> 16);
            }
        }
        fn(FuzzBufferType(input.data(), input.size()));
        last = std::move(input);
    }
}

/** The scratch directories of fuzz processes that are gone: what crashed runs left. */
int RemoveOrphans()
{
    int removed = fuzz_files::RemoveOrphanedScratchDirs(fuzz_files::ScratchBase());
    if (fuzz_files::ScratchBase() != std::filesystem::temp_directory_path()) {
        removed += fuzz_files::RemoveOrphanedScratchDirs(std::filesystem::temp_directory_path());
    }
    std::printf("removed %d scratch director%s of fuzz processes that are gone\n", removed, removed == 1 ? "y" : "ies");
    return 0;
}

/** The seeded stream's length: ZELNO_FUZZ_ITERATIONS, else fallback. */
unsigned SeededIterations(unsigned fallback)
{
    const char* env = std::getenv("ZELNO_FUZZ_ITERATIONS");
    return env ? unsigned(std::strtoul(env, nullptr, 10)) : fallback;
}
} // namespace

#ifdef ZELNO_LIBFUZZER
// libFuzzer's own flags start with a single "-"; the driver's, read here before
// libFuzzer parses its flags, with two. Under CTest the target runs the seeded
// stream here (ZELNO_FUZZ_ITERATIONS), then libFuzzer runs its corpus once
// (-runs=0), so a libFuzzer tree runs the same smoke tests as a plain one.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i) {
        const std::string arg = (*argv)[i];
        if (arg == "--list") {
            for (const auto& [n, t] : Registry()) std::printf("%s\n", n.c_str());
            std::exit(0);
        }
        if (arg == "--remove-orphans") std::exit(RemoveOrphans());
    }
    const char* name = std::getenv("FUZZ");
    if (!name) {
        std::fprintf(stderr, "set FUZZ to a target name; targets:\n");
        for (const auto& [n, t] : Registry()) std::fprintf(stderr, "  %s\n", n.c_str());
        std::exit(1);
    }
    auto it = Registry().find(name);
    if (it == Registry().end()) {
        std::fprintf(stderr, "no fuzz target named %s\n", name);
        std::exit(1);
    }
    InitTarget(it->second);
    g_target = &it->second.fn;
    if (const unsigned iterations = SeededIterations(0)) RunSeeded(*g_target, iterations);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (*g_target)(FuzzBufferType(data, size));
    return 0;
}
#else
namespace {
std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::string(argv[1]) == "--list") {
        for (const auto& [n, t] : Registry()) std::printf("%s\n", n.c_str());
        return argc < 2 ? 1 : 0;
    }
    if (std::string(argv[1]) == "--remove-orphans") return RemoveOrphans();
    auto it = Registry().find(argv[1]);
    if (it == Registry().end()) {
        std::fprintf(stderr, "no fuzz target named %s\n", argv[1]);
        return 1;
    }
    InitTarget(it->second);
    const FuzzTargetFn& fn = it->second.fn;

    std::vector<std::filesystem::path> inputs;
    for (int i = 2; i < argc; ++i) inputs.emplace_back(argv[i]);
    if (const char* src = std::getenv("ZELNO_SOURCE_DIR"); src && argc == 2) {
        const auto corpus = std::filesystem::path(src) / "src" / "test" / "fuzz" / "corpus" / argv[1];
        if (std::filesystem::is_directory(corpus)) inputs.push_back(corpus);
    }
    for (const auto& p : inputs) {
        if (std::filesystem::is_directory(p)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(p)) {
                if (e.is_regular_file()) {
                    const auto data = ReadFile(e.path());
                    fn(FuzzBufferType(data.data(), data.size()));
                }
            }
        } else {
            const auto data = ReadFile(p);
            fn(FuzzBufferType(data.data(), data.size()));
        }
    }
    if (argc == 2) {
        RunSeeded(fn, SeededIterations(3000));
    }
    std::printf("%s: ok\n", argv[1]);
    return 0;
}
#endif
