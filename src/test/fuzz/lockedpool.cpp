#include <support/lockedpool.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <cstring>
#include <stdexcept>
#include <vector>

// Random allocations and frees on one arena, checked against a byte-by-byte model of
// who owns what: blocks never overlap, never leave the arena, are aligned, and the
// statistics always add up; freeing everything merges back into one chunk.
FUZZ_TARGET(lockedpool_arena)
{
    FuzzedDataProvider provider(buffer);
    const size_t size = 16 * provider.ConsumeIntegralInRange<size_t>(1, 512);
    std::vector<char> memory(size);
    std::vector<int> owner(size, -1);
    Arena arena(memory.data(), size, LOCKED_ARENA_ALIGN);

    struct Block {
        char* ptr;
        size_t size;
    };
    std::vector<Block> blocks;
    size_t used = 0;
    for (int step = 0; step < 2000 && provider.remaining_bytes() > 0; ++step) {
        if (provider.ConsumeBool()) {
            const size_t request = provider.ConsumeIntegralInRange<size_t>(0, size + 32);
            char* p = static_cast<char*>(arena.alloc(request));
            const size_t rounded = (request + 15) / 16 * 16;
            // Fragmentation may refuse a request that would fit in total, never one that cannot.
            if (p == nullptr) continue;
            assert(request > 0 && rounded <= size - used);
            assert(p >= memory.data() && p + rounded <= memory.data() + size);
            assert((p - memory.data()) % 16 == 0);
            for (size_t i = 0; i < rounded; ++i) {
                assert(owner[p - memory.data() + i] == -1);
                owner[p - memory.data() + i] = step;
            }
            blocks.push_back({p, rounded});
            used += rounded;
        } else if (!blocks.empty()) {
            const size_t k = provider.ConsumeIntegralInRange<size_t>(0, blocks.size() - 1);
            const Block b = blocks[k];
            arena.free(b.ptr);
            for (size_t i = 0; i < b.size; ++i) owner[b.ptr - memory.data() + i] = -1;
            used -= b.size;
            blocks.erase(blocks.begin() + k);
            bool threw = false;
            try {
                arena.free(b.ptr);
            } catch (const std::runtime_error&) {
                threw = true;
            }
            assert(threw);
        }
        const Arena::Stats s = arena.stats();
        assert(s.used == used && s.total == size && s.free == size - used);
        assert(s.chunks_used == blocks.size());
        // Free chunks never touch, so there are at most one more than used blocks.
        assert(s.chunks_free <= blocks.size() + 1);
    }
    for (const Block& b : blocks) arena.free(b.ptr);
    const Arena::Stats s = arena.stats();
    assert(s.used == 0 && s.chunks_used == 0 && s.chunks_free == 1 && s.free == size);
    assert(arena.alloc(size) == memory.data());
}
