/*
 * Checks the RandomX hasher against known digests, then how it behaves when moved, when executable
 * memory is refused and when no cache can be allocated. The ordinary tests mostly share hashers
 * through SharedHasher and compare hex digests made by HashHex. The two Linux death tests run
 * their helpers in a child process, because the limits they set on the process cannot be lifted
 * again. A helper returns 0 on success or names the failed step through Fail, and the child's exit
 * code carries that result back to the test.
 */
#include <randomx_hasher.h>

#include <util/strencodings.h>

#include <gtest/gtest.h>
#include <randomx.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#ifdef __linux__
#include <cstddef>
#include <cerrno>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

using Bytes = std::vector<unsigned char>;
using Digest = std::array<unsigned char, ZelnoRandomXHasher::OUTPUT_SIZE>;

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Each test runs in its own process and a cache fill takes about a second, so the
// hashers are built on first use and shared by the cases of one process.
ZelnoRandomXHasher& SharedHasher(const std::string& key)
{
    // A new entry starts as a null pointer, which is how first use is told from reuse. References
    // handed out stay valid when later keys are added, so a test can hold two hashers at once.
    static std::map<std::string, std::unique_ptr<ZelnoRandomXHasher>> hashers;
    auto& h = hashers[key];
    // The test is for a null pointer, not for IsValid(), so a hasher that was moved from is handed
    // back as it is and not rebuilt.
    if (!h) h = std::make_unique<ZelnoRandomXHasher>(reinterpret_cast<const unsigned char*>(key.data()), key.size());
    return *h;
}

std::string HashHex(ZelnoRandomXHasher& hasher, const Bytes& input)
{
    Digest out{};
    // This text is not 64 hex digits, so a comparison with an expected digest fails and shows the
    // reason.
    if (!hasher.Hash(input.data(), input.size(), out.data())) return "(invalid hasher)";
    return HexStr(out);
}

// The RandomX library's own published test values (default configuration).
struct Vector {
    const char* key;
    Bytes input;
    const char* hash;
};
// The order of the entries matters: the one-shot and move tests take the first, the test without
// executable memory takes the last.
const std::vector<Vector>& PublishedVectors()
{
    static const std::vector<Vector> v{
        {"test key 000", FromText("This is a test"),
         "639183aae1bf4c9a35884cb46b09cad9175f04efd7684e7262a0ac1c2f0b4e3f"},
        {"test key 000", FromText("Lorem ipsum dolor sit amet"),
         "300a0adb47603dedb42228ccb2b211104f4da45af709cd7547cd049e9489c969"},
        {"test key 000", FromText("sed do eiusmod tempor incididunt ut labore et dolore magna aliqua"),
         "c36d4ed4191e617309867ed66a443be4075014e2b061bcdaf9ce7b721d2b77a8"},
        {"test key 001", FromText("sed do eiusmod tempor incididunt ut labore et dolore magna aliqua"),
         "e9ff4503201c0c2cca26d285c93ae883f9b1d30c9eb240b820756f2d5a7905fc"},
        {"test key 001", ParseHex("0b0b98bea7e805e0010a2126d287a2a0cc833d312cb786385a7c2f9de69d25537f584a9b"
                                  "c9977b00000000666fd8753bf61a8631f12984e3fd44f4014eca629276817b56f32e9b68"
                                  "bd82f416"),
         "c56414121acda1713c2f2a819d8ae38aed7c80c35c2a769298d34f03833cd5f1"},
    };
    return v;
}

Bytes Header80()
{
    Bytes header(80);
    // The values wrap at 256: byte 36 is 253, byte 37 is 260 - 256 = 4. No two of the 80 bytes are
    // equal, so a shifted or reordered read would change the input.
    for (size_t i = 0; i < header.size(); ++i) header[i] = static_cast<unsigned char>(i * 7 + 1);
    return header;
}

} // namespace

TEST(RandomXHasherTest, PublishedVectors)
{
    for (const Vector& v : PublishedVectors()) {
        ZelnoRandomXHasher& hasher = SharedHasher(v.key);
        ASSERT_TRUE(hasher.IsValid()) << v.key;
        EXPECT_EQ(HashHex(hasher, v.input), v.hash) << v.key << " / " << HexStr(v.input);
    }
}

TEST(RandomXHasherTest, OneShotHashBuildsItsOwnHasher)
{
    const Vector& v = PublishedVectors().front();
    const Bytes key = FromText(v.key);
    Digest out{};
    ASSERT_TRUE(ZelnoRandomXHash(v.input.data(), v.input.size(), key.data(), key.size(), out.data()));
    EXPECT_EQ(HexStr(out), v.hash);
}

TEST(RandomXHasherTest, SeedSelectsTheHashAndTheMachineKeepsNoState)
{
    ZelnoRandomXHasher& a = SharedHasher("test key 000");
    ZelnoRandomXHasher& b = SharedHasher("test key 001");
    const Bytes header = Header80();
    Bytes other = header;
    other[76] ^= 1; // the nonce

    const std::string first = HashHex(a, header);
    EXPECT_NE(first, HashHex(b, header));
    EXPECT_NE(first, HashHex(a, other));
    // Hashes in between leave the next result unchanged.
    EXPECT_EQ(first, HashHex(a, header));
    // Zero-length input from an empty container (no data pointer) is a valid input.
    EXPECT_EQ(HashHex(a, Bytes{}).size(), 64u);
}

TEST(RandomXHasherTest, MoveHandsOverCacheAndMachine)
{
    ZelnoRandomXHasher& shared = SharedHasher("test key 000");
    const Vector& v = PublishedVectors().front();

    // The map entry still points to the emptied object, so until the hasher is moved back,
    // SharedHasher would return an invalid one for this key.
    ZelnoRandomXHasher moved(std::move(shared));
    EXPECT_FALSE(shared.IsValid());
    EXPECT_TRUE(shared.Key().empty());
    Digest untouched;
    // 0xAA prints as "aa", so an untouched digest reads as 64 times 'a' and a changed byte shows
    // up.
    untouched.fill(0xAA);
    EXPECT_FALSE(shared.Hash(v.input.data(), v.input.size(), untouched.data()));
    EXPECT_EQ(HexStr(untouched), std::string(64, 'a'));

    ASSERT_TRUE(moved.IsValid());
    EXPECT_EQ(HexStr(moved.Key()), HexStr(FromText("test key 000")));
    EXPECT_EQ(HashHex(moved, v.input), v.hash);

    // Covers move assignment onto an emptied object, and gives the shared entry its hasher back
    // for later cases in the same process.
    shared = std::move(moved);
    EXPECT_FALSE(moved.IsValid());
    EXPECT_EQ(HashHex(shared, v.input), v.hash);
}

#ifdef __linux__

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
constexpr bool SANITIZED = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer);
#else
constexpr bool SANITIZED = false;
#endif

// Reports by return value because it is used in the child process, where the exit code is what the
// parent test examines.
int Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    return 1;
}

// From here on the kernel refuses every executable mapping, as a system that
// forbids run-time code generation does.
bool RefuseExecutableMemory()
{
    // Jump offsets count from the following instruction. The three system call matches skip 3, 2
    // and 1 instructions, so all land on the load of the protection argument; other calls fall
    // through to the first ALLOW. There, PROT_EXEC set leads to EPERM, and PROT_EXEC clear skips
    // one instruction to the last ALLOW.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mmap, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mprotect, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pkey_mprotect, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])), // prot
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, PROT_EXEC, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
    // The no-new-privileges bit has to be set first, since the kernel refuses a filter from an
    // unprivileged process without it.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

int HashWithoutExecutableMemory()
{
    if (!RefuseExecutableMemory()) return Fail("could not install the filter");
    // Proves that the filter is in force before hashing; otherwise a correct digest could have
    // come from compiled code.
    void* probe = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe != MAP_FAILED) return Fail("executable memory still granted");

    const Vector& v = PublishedVectors().back();
    // Built here and not taken from SharedHasher, whose entries may date from before the filter
    // was set.
    ZelnoRandomXHasher hasher(reinterpret_cast<const unsigned char*>(v.key), std::string(v.key).size());
    if (!hasher.IsValid()) return Fail("no interpreter fallback");
    if (HashHex(hasher, v.input) != v.hash) return Fail("interpreter hash differs");
    return 0;
}

// From here on the process cannot map another 64 MiB, so no cache fits.
bool LimitAddressSpace()
{
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    if (!(statm >> pages)) return false;
    // The first statm field is the current size in pages. With 50,000 pages of 4096 bytes the
    // limit is 204,800,000 + 67,108,864 = 271,908,864 bytes, while a default RandomX cache needs
    // 256 MiB on top of what is mapped.
    const rlim_t limit = rlim_t{pages} * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{64} << 20);
    const struct rlimit rl{limit, limit};
    return setrlimit(RLIMIT_AS, &rl) == 0;
}

int HashWithoutMemory()
{
    if (!LimitAddressSpace()) return Fail("could not limit the address space");
    const Bytes key = FromText("test key 000");
    const Bytes input = Header80();

    // Construction has to survive the failed allocation and still keep the key; the failure shows
    // through IsValid().
    ZelnoRandomXHasher hasher(key.data(), key.size());
    if (hasher.IsValid()) return Fail("hasher valid without a cache");
    if (HexStr(hasher.Key()) != HexStr(key)) return Fail("key lost");
    Digest out;
    // Both failing calls below get this same buffer, so the one comparison at the end covers them
    // together.
    out.fill(0xAA);
    if (hasher.Hash(input.data(), input.size(), out.data())) return Fail("Hash succeeded on an invalid hasher");
    if (ZelnoRandomXHash(input.data(), input.size(), key.data(), key.size(), out.data())) return Fail("one-shot hash succeeded");
    if (HexStr(out) != std::string(64, 'a')) return Fail("output written");
    return 0;
}

} // namespace

TEST(RandomXHasherDeathTest, InterpreterWhenTheSystemRefusesExecutableMemory)
{
    // Without a JIT the interpreter is the normal path, and the test would say nothing about
    // falling back.
    if (!(randomx_get_flags() & RANDOMX_FLAG_JIT)) GTEST_SKIP() << "the library offers no JIT here";
    // _Exit passes the helper's result on as the exit code without running static destructors or
    // exit handlers in the child.
    EXPECT_EXIT(std::_Exit(HashWithoutExecutableMemory()), ::testing::ExitedWithCode(0), "");
}

TEST(RandomXHasherDeathTest, InvalidWhenNoCacheCanBeAllocated)
{
    if (SANITIZED) GTEST_SKIP() << "sanitizer runtimes need more address space than the limit leaves";
    EXPECT_EXIT(std::_Exit(HashWithoutMemory()), ::testing::ExitedWithCode(0), "");
}

#endif // __linux__
