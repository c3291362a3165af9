#include <support/lockedpool.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

// Key-sized blocks taken and returned in a shuffled order against a pool that already
// holds a few hundred live secrets, as a busy wallet would.
static void LockedPoolAllocFree(benchmark::State& state)
{
    LockedPool& pool = LockedPoolManager::Instance();
    std::vector<void*> live(512, nullptr);
    uint32_t x = 12345;
    for (void*& p : live) p = pool.alloc(32 + (x = x * 1103515245 + 12345) % 96);
    for (auto _ : state) {
        x = x * 1103515245 + 12345;
        void*& slot = live[(x >> 8) % live.size()];
        pool.free(slot);
        slot = pool.alloc(32 + (x >> 20) % 96);
        benchmark::DoNotOptimize(slot);
    }
    for (void* p : live) pool.free(p);
}
BENCHMARK(LockedPoolAllocFree);
