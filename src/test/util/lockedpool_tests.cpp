/*
 * Exercises the locked-memory code from the bottom up: an arena over plain heap memory, a pool
 * over a recording page allocator, the POSIX page allocator against the kernel's and the shell's
 * figures, and the secure containers over the process-wide pool. For the pool tests a PageLog sets
 * how locking turns out and which limit is reported, and collects the pages handed out and taken
 * back, to be compared with the pool's statistics. The log has to outlive its pool, because pages
 * are still recorded while the pool is being destroyed.
 */
#include <compat/lockedpages.h>
#include <logging.h>
#include <support/allocators/secure.h>
#include <support/lockedpool.h>

#include <test/lib/paths.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs f and returns the what() text of the std::runtime_error it throws.
template <typename F>
std::string RuntimeErrorText(F f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    // Returned when f completes, so a missing exception shows up as a text mismatch. Exceptions of
    // other types pass through to the test framework.
    return "(nothing thrown)";
}

// Heap memory for one arena. The tests declare it ahead of the Arena that works on it, so it is
// released after that Arena is gone.
struct ArenaBuffer {
    static constexpr size_t SIZE = LOCKED_ARENA_SIZE;
    // The size given to aligned_alloc has to be a multiple of the alignment, and the memory has to
    // go back through std::free, hence the custom deleter.
    std::unique_ptr<char, decltype(&std::free)> mem{static_cast<char*>(std::aligned_alloc(4096, SIZE)), &std::free};
    char* base() const { return mem.get(); }
};

} // namespace

TEST(ArenaTest, CutsBlocksFromTheEndAndRoundsSizes)
{
    ArenaBuffer buf;
    Arena arena(buf.base(), ArenaBuffer::SIZE, LOCKED_ARENA_ALIGN);

    EXPECT_EQ(arena.alloc(0), nullptr);
    // Sizes are rounded up to multiples of 16: 1 takes 16, 16 takes 16 and 17 takes 32, which
    // makes the 64 bytes in the statistics below. Each block lies directly under the one before
    // it.
    char* a = static_cast<char*>(arena.alloc(1));
    char* b = static_cast<char*>(arena.alloc(16));
    char* c = static_cast<char*>(arena.alloc(17));
    EXPECT_EQ(a, buf.base() + ArenaBuffer::SIZE - 16);
    EXPECT_EQ(b, a - 16);
    EXPECT_EQ(c, b - 32);

    Arena::Stats s = arena.stats();
    EXPECT_EQ(s.used, 64u);
    EXPECT_EQ(s.free, ArenaBuffer::SIZE - 64);
    EXPECT_EQ(s.total, ArenaBuffer::SIZE);
    EXPECT_EQ(s.chunks_used, 3u);
    EXPECT_EQ(s.chunks_free, 1u);

    EXPECT_TRUE(arena.addressInArena(buf.base()));
    // a starts 16 bytes below the end, so a + 15 is the arena's last byte. The end address itself
    // is already outside.
    EXPECT_TRUE(arena.addressInArena(a + 15));
    EXPECT_FALSE(arena.addressInArena(buf.base() + ArenaBuffer::SIZE));

    // The whole rest of the arena in one block leaves no free chunk; then nothing fits.
    void* rest = arena.alloc(ArenaBuffer::SIZE - 64);
    EXPECT_EQ(rest, buf.base());
    EXPECT_EQ(arena.stats().chunks_free, 0u);
    EXPECT_EQ(arena.alloc(1), nullptr);
    EXPECT_EQ(arena.alloc(ArenaBuffer::SIZE + 1), nullptr);
}

TEST(ArenaTest, FreeMergesNeighboursInAnyOrder)
{
    // Frees three neighbouring blocks (with a used block on each side, so the
    // merge stays among them) in every order; the result is always one chunk.
    std::vector<int> order{0, 1, 2};
    // The order starts sorted and next_permutation returns false after the last arrangement, so
    // the body runs 3! = 6 times, with a fresh buffer and arena each time.
    do {
        ArenaBuffer buf;
        Arena arena(buf.base(), ArenaBuffer::SIZE, LOCKED_ARENA_ALIGN);
        // Blocks are cut downwards, so the first one is the right-hand guard and blocks[2] has the
        // lowest address of the three. That is where the merged chunk begins.
        void* guard_right = arena.alloc(16);
        void* blocks[3];
        for (void*& p : blocks) p = arena.alloc(32);
        void* guard_left = arena.alloc(16);
        const Arena::Stats before = arena.stats();

        for (int i : order) arena.free(blocks[i]);
        const Arena::Stats after = arena.stats();
        // Three blocks of 32 bytes make 96; the two guards stay in use.
        EXPECT_EQ(after.used, before.used - 96);
        EXPECT_EQ(after.chunks_used, 2u);
        EXPECT_EQ(after.chunks_free, 2u); // the merged 96 bytes and the big chunk below guard_left
        // The merged chunk serves one 96-byte block exactly where the three were.
        EXPECT_EQ(arena.alloc(96), blocks[2]);

        arena.free(guard_left);
        arena.free(guard_right);
        // This address now belongs to the 96-byte block allocated just above, so one call releases
        // the space of all three. Both guards are free by then, and the chunks on either side join
        // it into one.
        arena.free(blocks[2]);
        EXPECT_EQ(arena.stats().chunks_free, 1u);
        EXPECT_EQ(arena.stats().free, ArenaBuffer::SIZE);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(ArenaTest, BestFitTakesTheSmallestChunkThatFits)
{
    ArenaBuffer buf;
    Arena arena(buf.base(), ArenaBuffer::SIZE, LOCKED_ARENA_ALIGN);
    // Layout from the top: [guard 16][48 free][guard 16][32 free][guard 16] ...
    void* g1 = arena.alloc(16);
    void* f48 = arena.alloc(48);
    void* g2 = arena.alloc(16);
    void* f32 = arena.alloc(32);
    void* g3 = arena.alloc(16);
    // The guards stay allocated, so the two freed chunks can merge neither with each other nor
    // with the big chunk below g3. Cutting 32 bytes from the end of the 48 later leaves 16 at its
    // start, which is why the last block is expected at f48 + 16.
    arena.free(f48);
    arena.free(f32);

    // 20 bytes become 32: the 32-byte chunk is used up exactly, not the 48 or the big one.
    EXPECT_EQ(arena.alloc(20), f32);
    // The next 20 bytes come from the end of the 48-byte chunk.
    EXPECT_EQ(arena.alloc(20), static_cast<char*>(f48) + 16);
    (void)g1, (void)g2, (void)g3;
}

TEST(ArenaTest, InvalidFrees)
{
    ArenaBuffer buf;
    Arena arena(buf.base(), ArenaBuffer::SIZE, LOCKED_ARENA_ALIGN);
    void* a = arena.alloc(16);
    // Freeing null is accepted quietly; an exception here would fail the test.
    arena.free(nullptr);
    arena.free(a);
    EXPECT_EQ(RuntimeErrorText([&] { arena.free(a); }), "Arena: invalid or double free");
    void* b = arena.alloc(32);
    // b + 16 is aligned and lies within a used block, but a block can be freed only by its start
    // address. The refused call leaves b allocated, as the count below shows.
    EXPECT_EQ(RuntimeErrorText([&] { arena.free(static_cast<char*>(b) + 16); }), "Arena: invalid or double free");
    EXPECT_EQ(arena.stats().chunks_used, 1u);
}

namespace {

// Pages from the heap, with a chosen locking outcome and limit; records what the pool does.
struct PageLog {
    // Reported through the locked flag; the pages are handed out in either case.
    bool lock_succeeds{true};
    // What GetLimit returns. With the default of 0 the first arena still gets its full size, as
    // ArenasAndStats relies on.
    size_t limit{0};
    // Once this many allocations are recorded, AllocateLocked returns null.
    size_t max_allocations{1000};
    // Holds the length the pool asked for, not the rounded one, so the entries can be compared
    // with those in freed.
    std::vector<std::pair<void*, size_t>> allocated;
    std::vector<std::pair<void*, size_t>> freed;
};

// The pool takes ownership of the allocator, so the test keeps no access to it and reads the
// results through the log, which is merely pointed to.
class TestPageAllocator : public LockedPageAllocator
{
public:
    explicit TestPageAllocator(PageLog* log) : m_log(log) {}
    void* AllocateLocked(size_t len, bool* locked) override
    {
        // A refused request leaves *locked untouched and adds nothing to the log.
        if (m_log->allocated.size() >= m_log->max_allocations) return nullptr;
        // Rounds up to whole 4096-byte pages, as aligned_alloc needs: a len of 100 gives 4195 /
        // 4096 * 4096 = 4096, and 4097 gives 8192.
        void* p = std::aligned_alloc(4096, (len + 4095) / 4096 * 4096);
        *locked = m_log->lock_succeeds;
        m_log->allocated.emplace_back(p, len);
        return p;
    }
    void FreeLocked(void* addr, size_t len) override
    {
        m_log->freed.emplace_back(addr, len);
        std::free(addr);
    }
    size_t GetLimit() override { return m_log->limit; }

private:
    PageLog* m_log;
};

} // namespace

TEST(LockedPoolTest, ArenasAndStats)
{
    PageLog log;
    {
        // The inner scope destroys the pool before the log, so the pages returned on destruction
        // can be checked afterwards.
        LockedPool pool(std::make_unique<TestPageAllocator>(&log));
        EXPECT_EQ(pool.alloc(0), nullptr);
        EXPECT_EQ(pool.alloc(LOCKED_ARENA_SIZE + 1), nullptr);
        // Empty and oversized requests are turned away before any pages are requested.
        EXPECT_TRUE(log.allocated.empty());

        void* small = pool.alloc(100);
        ASSERT_NE(small, nullptr);
        LockedPool::Stats s = pool.stats();
        // 100 is rounded up to 112, the next multiple of 16.
        EXPECT_EQ(s.used, 112u);
        EXPECT_EQ(s.free, LOCKED_ARENA_SIZE - 112);
        EXPECT_EQ(s.total, LOCKED_ARENA_SIZE);
        EXPECT_EQ(s.locked, LOCKED_ARENA_SIZE);
        EXPECT_EQ(s.chunks_used, 1u);
        EXPECT_EQ(s.chunks_free, 1u);

        // A whole-arena block needs a new arena while the first one is in use.
        void* whole = pool.alloc(LOCKED_ARENA_SIZE);
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(log.allocated.size(), 2u);
        EXPECT_EQ(whole, log.allocated[1].first);
        s = pool.stats();
        EXPECT_EQ(s.total, 2 * LOCKED_ARENA_SIZE);
        EXPECT_EQ(s.locked, 2 * LOCKED_ARENA_SIZE);
        // The one free chunk is the rest of the first arena; the second arena is completely
        // filled.
        EXPECT_EQ(s.chunks_free, 1u);

        // Empty arenas stay and are reused.
        pool.free(whole);
        pool.free(small);
        EXPECT_EQ(pool.alloc(LOCKED_ARENA_SIZE), log.allocated[0].first);
        EXPECT_EQ(log.allocated.size(), 2u);

        int outside;
        EXPECT_EQ(RuntimeErrorText([&] { pool.free(&outside); }), "LockedPool: invalid address not pointing to any arena");
        // whole lies in the second arena, which still exists but is empty now. The pool therefore
        // finds the arena, and the refusal comes from there, with the arena's text instead of the
        // pool's.
        EXPECT_EQ(RuntimeErrorText([&] { pool.free(whole); }), "Arena: invalid or double free");
        pool.free(nullptr);
        // Freeing blocks has returned no pages so far, even with an arena entirely empty.
        EXPECT_TRUE(log.freed.empty());
    }
    // Destroying the pool hands every arena's pages back, as they were allocated.
    std::sort(log.allocated.begin(), log.allocated.end());
    // The order in which arenas are given back does not matter, so both lists are sorted before
    // they are compared.
    std::sort(log.freed.begin(), log.freed.end());
    EXPECT_EQ(log.freed, log.allocated);
}

TEST(LockedPoolTest, FirstArenaKeptWithinTheLockLimit)
{
    PageLog log;
    // 64 KiB is less than LOCKED_ARENA_SIZE, so the limit decides the size of the first arena.
    log.limit = 64 * 1024;
    LockedPool pool(std::make_unique<TestPageAllocator>(&log));
    ASSERT_NE(pool.alloc(1000), nullptr);
    ASSERT_EQ(log.allocated.size(), 1u);
    EXPECT_EQ(log.allocated[0].second, 64u * 1024);
    EXPECT_EQ(pool.stats().total, 64u * 1024);
    // Later arenas take the full size; a block larger than the small first arena still fits in one.
    ASSERT_NE(pool.alloc(100 * 1024), nullptr);
    ASSERT_EQ(log.allocated.size(), 2u);
    EXPECT_EQ(log.allocated[1].second, LOCKED_ARENA_SIZE);
}

TEST(LockedPoolTest, LockingFailureFollowsTheCallback)
{
    // The callback is a plain function pointer, which only a lambda without captures converts to.
    // A static variable can be used in it without being captured.
    static bool answer;
    // Without a callback, or with one that answers true, the unlocked pages are kept and used. An
    // answer of false gives them back and makes alloc return null.
    struct Case {
        bool has_callback;
        bool callback_answer;
        bool kept;
    } cases[] = {{false, false, true}, {true, true, true}, {true, false, false}};
    for (const Case& c : cases) {
        PageLog log;
        log.lock_succeeds = false;
        answer = c.callback_answer;
        // The unary plus converts the lambda to a function pointer, a type nullptr converts to as
        // well.
        LockedPool pool(std::make_unique<TestPageAllocator>(&log), c.has_callback ? +[] { return answer; } : nullptr);
        void* p = pool.alloc(16);
        EXPECT_EQ(p != nullptr, c.kept);
        // Pages that could not be locked count towards total but not towards locked.
        EXPECT_EQ(pool.stats().locked, 0u);
        EXPECT_EQ(pool.stats().total, c.kept ? LOCKED_ARENA_SIZE : 0u);
        // Refused pages go back at once, while the pool still lives.
        EXPECT_EQ(log.freed.size(), c.kept ? 0u : 1u);
    }
    // An allocator that has no pages left makes alloc fail.
    PageLog log;
    log.max_allocations = 1;
    // The one permitted arena is filled by the first block, so even 16 bytes need a second arena,
    // which the allocator refuses.
    LockedPool pool(std::make_unique<TestPageAllocator>(&log));
    ASSERT_NE(pool.alloc(LOCKED_ARENA_SIZE), nullptr);
    EXPECT_EQ(pool.alloc(16), nullptr);
}

TEST(LockedPoolTest, ProcessPoolWarnsOnceWhenLockingFails)
{
    test::LogInstanceCapture capture;
    PageLog log;
    log.lock_succeeds = false;
    LockedPool pool(std::make_unique<TestPageAllocator>(&log), &LockedPoolManager::LockingFailed);
    // A whole-arena block needs an arena to itself, so locking fails three times here.
    for (int i = 0; i < 3; ++i) EXPECT_NE(pool.alloc(LOCKED_ARENA_SIZE), nullptr);
    EXPECT_EQ(log.allocated.size(), 3u);
    // A further direct call still answers true, yet the captured text holds the warning a single
    // time.
    EXPECT_TRUE(LockedPoolManager::LockingFailed());
    EXPECT_EQ(capture.Written(), "Warning: could not lock memory for secret data (keys, passphrases), so it may be written to swap. "
                                 "Raising the locked-memory limit (ulimit -l) avoids this.\n");
}

TEST(LockedPoolTest, ConcurrentUse)
{
    PageLog log;
    LockedPool pool(std::make_unique<TestPageAllocator>(&log));
    // Each worker fills its blocks with its own seed, so overlapping blocks would show up as bytes
    // of another value.
    auto worker = [&pool](unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<std::pair<unsigned char*, size_t>> held;
        for (int i = 0; i < 2000; ++i) {
            // About two turns in three allocate while fewer than 50 blocks are held; at 50 the
            // turn frees one instead.
            if (held.size() < 50 && rng() % 3 != 0) {
                const size_t size = 1 + rng() % 2000;
                auto* p = static_cast<unsigned char*>(pool.alloc(size));
                // ASSERT_NE leaves the function it stands in, here the lambda, which must
                // therefore return void.
                ASSERT_NE(p, nullptr);
                std::memset(p, static_cast<int>(seed), size);
                held.emplace_back(p, size);
            } else if (!held.empty()) {
                const size_t k = rng() % held.size();
                // No other thread wrote into this block while it was ours.
                const auto [p, size] = held[k];
                EXPECT_TRUE(std::all_of(p, p + size, [&](unsigned char b) { return b == static_cast<unsigned char>(seed); }));
                pool.free(p);
                held.erase(held.begin() + k);
            }
            // Takes statistics while other threads allocate and free, so that stats() is part of
            // the contention too.
            if (i % 100 == 0) (void)pool.stats();
        }
        for (const auto& [p, size] : held) pool.free(p);
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t <= 4; ++t) threads.emplace_back(worker, t);
    // The log has no lock of its own, so it and the final statistics are read after the workers
    // have ended.
    for (auto& t : threads) t.join();
    const LockedPool::Stats s = pool.stats();
    EXPECT_EQ(s.used, 0u);
    EXPECT_EQ(s.chunks_used, 0u);
    EXPECT_EQ(s.chunks_free, log.allocated.size()); // every arena merged back into one chunk
}

namespace {

// The sanitizers' runtimes turn mlock into a no-op that reports success.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool MLOCK_IS_REAL = false;
#elif defined(__has_feature)
// Where the compiler offers __has_feature, the sanitizers are looked up through it, the memory
// sanitizer included.
constexpr bool MLOCK_IS_REAL = !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer) && !__has_feature(memory_sanitizer);
#else
constexpr bool MLOCK_IS_REAL = true;
#endif

// Locked memory of this process in kB, as the kernel reports it.
long LockedKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // With start position 0, rfind matches only a prefix. From a line like "VmLck:   128 kB",
        // stol skips the blanks and stops at the unit, giving 128.
        if (line.rfind("VmLck:", 0) == 0) return std::stol(line.substr(6));
    }
    // Reached when the file or the line is absent; the test's ASSERT_GE on the first reading then
    // stops it.
    return -1;
}

} // namespace

TEST(PosixLockedPageAllocatorTest, MapsLocksAndReleasesPages)
{
    PosixLockedPageAllocator allocator;
    const long before = LockedKilobytes();
    ASSERT_GE(before, 0);

    bool locked = false;
    // Asks for 100 bytes less than an arena. The mapping still consists of whole pages, so the
    // checks below may read and write the full LOCKED_ARENA_SIZE.
    auto* p = static_cast<unsigned char*>(allocator.AllocateLocked(LOCKED_ARENA_SIZE - 100, &locked));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
    EXPECT_TRUE(std::all_of(p, p + LOCKED_ARENA_SIZE, [](unsigned char b) { return b == 0; }));
    std::memset(p, 0xA5, LOCKED_ARENA_SIZE);
    // Locking may fail under a low limit, and then the kernel's figure does not grow; the
    // comparison is made only for a real lock.
    if (locked && MLOCK_IS_REAL) {
        EXPECT_EQ(LockedKilobytes(), before + long{LOCKED_ARENA_SIZE / 1024});
    }
    allocator.FreeLocked(p, LOCKED_ARENA_SIZE - 100);
    EXPECT_EQ(LockedKilobytes(), before);
}

TEST(PosixLockedPageAllocatorTest, LimitIsTheShellsLockedMemoryLimit)
{
    int status = -1;
    // The shell is a child process and inherits this process's limits, so its answer can be
    // compared with GetLimit().
    std::string out = test::RunCommand("ulimit -l", &status);
    ASSERT_EQ(status, 0);
    // Cuts after the last character that is not a newline: "8192\n" becomes "8192".
    out.erase(out.find_last_not_of("\n") + 1);
    PosixLockedPageAllocator allocator;
    if (out == "unlimited") {
        EXPECT_EQ(allocator.GetLimit(), std::numeric_limits<size_t>::max());
    } else {
        // The shell counts in units of 1024 bytes: an answer of 8192 means 8388608 bytes.
        EXPECT_EQ(allocator.GetLimit(), std::stoull(out) * 1024);
    }
}

TEST(SecureAllocatorTest, WipesMemoryBeforeReleasingIt)
{
    LockedPoolManager& pool = LockedPoolManager::Instance();
    // The process-wide pool may already hold memory for others, so usage is measured against this
    // starting value.
    const size_t used_before = pool.stats().used;

    unsigned char* bytes;
    {
        SecureBytes secret(1000, 0xAA);
        bytes = secret.data();
        // 1000 bytes take up 63 units of 16, which is 1008.
        EXPECT_EQ(pool.stats().used, used_before + 1008);
    }
    EXPECT_EQ(pool.stats().used, used_before);
    // The pool's pages stay mapped, so the released block can still be inspected.
    EXPECT_TRUE(std::all_of(bytes, bytes + 1000, [](unsigned char b) { return b == 0; }));

    const char* text;
    {
        SecureString passphrase("correct horse battery staple, long enough to leave small-string storage");
        text = passphrase.data();
        EXPECT_GT(pool.stats().used, used_before);
    }
    // The text is longer than 40 characters, so the range checked lies within the released block.
    EXPECT_TRUE(std::all_of(text, text + 40, [](char c) { return c == 0; }));
    EXPECT_EQ(pool.stats().used, used_before);
}

TEST(SecureAllocatorTest, LargestAllocation)
{
    SecureBytes fits;
    // A block cannot span two arenas, so one arena's size is the most a single allocation can get.
    fits.reserve(LOCKED_ARENA_SIZE);
    EXPECT_EQ(fits.capacity(), LOCKED_ARENA_SIZE);
    SecureBytes too_big;
    EXPECT_THROW(too_big.reserve(LOCKED_ARENA_SIZE + 1), std::bad_alloc);
    SecureString text;
    EXPECT_THROW(text.resize(LOCKED_ARENA_SIZE), std::bad_alloc); // one more byte for the terminator
    secure_allocator<uint64_t> words;
    // With a 64-bit size_t this asks for about 2^62 elements of 8 bytes, or 2^65 bytes, more than
    // size_t can express.
    EXPECT_THROW((void)words.allocate(std::numeric_limits<size_t>::max() / 4), std::bad_alloc);
}
