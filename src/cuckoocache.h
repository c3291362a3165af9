#ifndef ZELNO_CUCKOOCACHE_H
#define ZELNO_CUCKOOCACHE_H

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// A fixed-size set of small elements for caches whose entries are cheap to lose:
// every element has eight candidate slots, inserts evict (cuckoo style) and may
// drop an element, and old elements age out by epochs. The caller provides the
// locking: lookups may run concurrently with each other (flagging an element as
// erasable is an atomic bit operation), inserts and setup need exclusive access.

namespace CuckooCache {

/** One bit per slot in atomically updated bytes (bit i in byte i / 8). Setting and
 *  clearing bits is safe from several threads at once. */
class bit_packed_atomic_flags
{
    std::unique_ptr<std::atomic<uint8_t>[]> mem;

public:
    bit_packed_atomic_flags() = default;

    /** Makes room for size bits, every one set. */
    void setup(uint32_t size)
    {
        const uint32_t bytes = (size + 7) / 8;
        mem.reset(new std::atomic<uint8_t>[bytes]);
        for (uint32_t i = 0; i < bytes; ++i) mem[i].store(0xff, std::memory_order_relaxed);
    }

    void bit_set(uint32_t s) const { mem[s >> 3].fetch_or(uint8_t(1u << (s & 7)), std::memory_order_relaxed); }
    void bit_unset(uint32_t s) const { mem[s >> 3].fetch_and(uint8_t(~(1u << (s & 7))), std::memory_order_relaxed); }
    bool bit_is_set(uint32_t s) const { return (mem[s >> 3].load(std::memory_order_relaxed) >> (s & 7)) & 1; }
};

/** The set. Hash must be callable as hash(i, element) for i in 0..7, giving eight
 *  32-bit hashes of the element; Element must be trivially copyable, comparable
 *  with ==, and its value-initialised form must be all zero bytes (the hash blobs
 *  it holds are). A slot's collection bit set means the slot is free or may be
 *  overwritten; its epoch bit set means its element was (re)inserted in the
 *  current epoch. Before setup the set has no slots: it holds nothing and ignores
 *  inserts. */
template <typename Element, typename Hash>
class cache
{
    static_assert(std::is_trivially_copyable_v<Element> && std::is_trivially_destructible_v<Element>);
    struct Free {
        void operator()(Element* p) const { std::free(p); }
    };
    // Zeroed memory from calloc: the operating system supplies zero pages as the
    // slots are first touched, instead of setup writing every slot of a cache of
    // many megabytes. An untouched slot holds Element{}, as a constructed one would.
    std::unique_ptr<Element[], Free> table;
    uint32_t size = 0;
    bit_packed_atomic_flags collection_flags;
    std::vector<bool> epoch_flags;
    uint32_t epoch_heuristic_counter = 0;
    uint32_t epoch_size = 0;
    uint8_t depth_limit = 0;
    const Hash hash_function{};

    using Positions = std::array<uint32_t, 8>;

    /** The eight slots of e: each hash scaled into [0, size) by multiply-shift. */
    Positions compute_hashes(const Element& e) const
    {
        Positions p;
        for (uint32_t i = 0; i < 8; ++i) {
            p[i] = static_cast<uint32_t>((uint64_t{hash_function(i, e)} * uint64_t{size}) >> 32);
        }
        return p;
    }

    /** Starts a new epoch once the current one holds epoch_size live elements, so
     *  elements two epochs old become overwritable. Scans the table only when the
     *  counter of inserts left runs out. */
    void epoch_check()
    {
        if (epoch_heuristic_counter != 0) {
            --epoch_heuristic_counter;
            return;
        }
        uint32_t live_in_epoch = 0;
        for (uint32_t i = 0; i < size; ++i) {
            live_in_epoch += epoch_flags[i] && !collection_flags.bit_is_set(i);
        }
        if (live_in_epoch >= epoch_size) {
            for (uint32_t i = 0; i < size; ++i) {
                if (epoch_flags[i]) {
                    epoch_flags[i] = false;
                } else {
                    collection_flags.bit_set(i);
                }
            }
            epoch_heuristic_counter = epoch_size;
        } else {
            epoch_heuristic_counter = std::max(epoch_size / 16, epoch_size - live_in_epoch);
        }
    }

    static bool ZeroIsDefault()
    {
        const Element value{};
        unsigned char bytes[sizeof(Element)];
        std::memcpy(bytes, &value, sizeof(Element));
        for (unsigned char b : bytes) {
            if (b != 0) return false;
        }
        return true;
    }

public:
    cache() = default;

    /** Makes max(2, n) slots, all free, and returns that number. An insert then
     *  makes at most floor(log2 n) evictions (1 for n <= 2). Allocation failure
     *  throws. */
    uint32_t setup(uint32_t n)
    {
        assert(ZeroIsDefault());
        depth_limit = n > 2 ? static_cast<uint8_t>(std::log2(static_cast<float>(n))) : 1;
        const uint32_t old_size = size;
        size = std::max<uint32_t>(2, n);
        std::unique_ptr<Element[], Free> fresh(static_cast<Element*>(std::calloc(size, sizeof(Element))));
        if (!fresh) throw std::bad_alloc();
        // A second setup keeps the slots both sizes have, as resizing would.
        if (table) std::memcpy(fresh.get(), table.get(), sizeof(Element) * std::min(old_size, size));
        table = std::move(fresh);
        collection_flags.setup(size);
        epoch_flags.resize(size);
        epoch_size = std::max<uint32_t>(1, static_cast<uint32_t>(uint64_t{45} * size / 100));
        epoch_heuristic_counter = epoch_size;
        return size;
    }

    /** Adds e, or refreshes it when present (it stays in its slot). May drop some
     *  element, e itself included, when all candidate slots along the eviction path
     *  are taken. Needs exclusive access. */
    void insert(Element e)
    {
        if (size == 0) return;
        epoch_check();
        Positions locs = compute_hashes(e);
        for (const uint32_t loc : locs) {
            if (table[loc] == e) {
                collection_flags.bit_unset(loc);
                epoch_flags[loc] = true;
                return;
            }
        }
        bool last_epoch = true;
        uint32_t last_loc = 0;
        bool have_last = false;
        for (uint8_t depth = 0; depth < depth_limit; ++depth) {
            for (const uint32_t loc : locs) {
                if (!collection_flags.bit_is_set(loc)) continue;
                table[loc] = std::move(e);
                collection_flags.bit_unset(loc);
                epoch_flags[loc] = last_epoch;
                return;
            }
            // Evict the slot after the one the previous round filled, so a chain of
            // evictions does not swap the same two elements back and forth.
            size_t k = 8;
            if (have_last) k = std::find(locs.begin(), locs.end(), last_loc) - locs.begin();
            last_loc = locs[(k + 1) & 7];
            have_last = true;
            std::swap(table[last_loc], e);
            const bool displaced_epoch = epoch_flags[last_loc];
            epoch_flags[last_loc] = last_epoch;
            last_epoch = displaced_epoch;
            locs = compute_hashes(e);
        }
    }

    /** Whether e is in the set. With erase, its slot becomes overwritable (it stays
     *  findable until an insert reuses the slot). Safe alongside other lookups. */
    bool contains(const Element& e, bool erase) const
    {
        if (size == 0) return false;
        for (const uint32_t loc : compute_hashes(e)) {
            if (table[loc] == e) {
                if (erase) collection_flags.bit_set(loc);
                return true;
            }
        }
        return false;
    }
};

} // namespace CuckooCache

#endif // ZELNO_CUCKOOCACHE_H
