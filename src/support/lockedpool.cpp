/*
 * Hands out blocks for secrets from page-backed arenas, adding an arena when the existing ones
 * have no room. LockedPool guards alloc, free and stats with one mutex and passes the work to its
 * arenas, which do no locking themselves. An arena records each free chunk once by size, while the
 * begin and end indexes hold iterators to that record, so the three must change together.
 * LockedPoolManager is the process-wide pool and carries on with unlocked pages after a single
 * warning.
 */
#include <support/lockedpool.h>

#include <compat/lockedpages.h>
#include <logging.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <stdexcept>

LockedPoolManager* LockedPoolManager::_instance = nullptr;
std::once_flag LockedPoolManager::init_flag;

// Needs a power-of-two align, which the Arena constructor asserts. For 20 and 16: 35 with the low
// four bits cleared gives 32.
static size_t AlignUp(size_t x, size_t align)
{
    return (x + align - 1) & ~(align - 1);
}

Arena::Arena(void* base_in, size_t size_in, size_t alignment_in)
    : m_base(static_cast<char*>(base_in)), m_end(static_cast<char*>(base_in) + size_in), m_alignment(alignment_in)
{
    assert(m_alignment > 0 && (m_alignment & (m_alignment - 1)) == 0);
    auto it = m_free_by_size.emplace(size_in, m_base);
    m_free_by_begin[m_base] = it;
    m_free_by_end[m_end] = it;
}

Arena::~Arena() = default;

void* Arena::alloc(size_t size)
{
    size = AlignUp(size, m_alignment);
    if (size == 0) return nullptr;

    // Smallest chunk that fits; among equal sizes the oldest entry comes first.
    auto chunk = m_free_by_size.lower_bound(size);
    if (chunk == m_free_by_size.end()) return nullptr;

    const size_t chunk_size = chunk->first;
    char* const chunk_start = chunk->second;
    // The block comes from the chunk's tail, so the remainder keeps its start address: 32 bytes
    // from a 4096-byte chunk sit at offset 4064.
    char* const block = chunk_start + (chunk_size - size);
    m_used.emplace(block, size);

    m_free_by_end.erase(chunk_start + chunk_size);
    if (chunk_size == size) {
        m_free_by_begin.erase(chunk_start);
    } else {
        const size_t rest = chunk_size - size;
        auto it = m_free_by_size.emplace(rest, chunk_start);
        // Assignment, not emplace: the key chunk_start already exists and its iterator refers to
        // the record erased below.
        m_free_by_begin[chunk_start] = it;
        m_free_by_end.emplace(chunk_start + rest, it);
    }
    m_free_by_size.erase(chunk);
    return block;
}

void Arena::free(void* ptr)
{
    if (ptr == nullptr) return;

    // Only the exact address alloc returned is accepted; the rounded size comes from m_used, so
    // callers need not pass one.
    auto used = m_used.find(static_cast<char*>(ptr));
    if (used == m_used.end()) throw std::runtime_error("Arena: invalid or double free");
    char* start = used->first;
    size_t size = used->second;
    m_used.erase(used);

    // Merging both neighbours keeps free chunks from ever touching. Freeing 64 to 96 between free
    // chunks 0 to 64 and 96 to 128 leaves one chunk of 128 bytes.
    auto prev = m_free_by_end.find(start);
    if (prev != m_free_by_end.end()) {
        auto prev_chunk = prev->second;
        start = prev_chunk->second;
        size += prev_chunk->first;
        m_free_by_size.erase(prev_chunk);
        m_free_by_end.erase(prev);
    }
    auto next = m_free_by_begin.find(start + size);
    if (next != m_free_by_begin.end()) {
        auto next_chunk = next->second;
        size += next_chunk->first;
        m_free_by_size.erase(next_chunk);
        m_free_by_begin.erase(next);
    }

    auto it = m_free_by_size.emplace(size, start);
    // After a merge, the old begin key of the previous chunk and the old end key of the next one
    // still hold erased iterators; these two assignments replace them.
    m_free_by_begin[start] = it;
    m_free_by_end[start + size] = it;
}

Arena::Stats Arena::stats() const
{
    Stats r{0, 0, 0, m_used.size(), m_free_by_begin.size()};
    // Sizes here are after rounding, so used can exceed what callers asked for.
    for (const auto& [ptr, size] : m_used) r.used += size;
    for (const auto& [ptr, chunk] : m_free_by_begin) r.free += chunk->first;
    r.total = r.used + r.free;
    return r;
}

LockedPool::LockedPool(std::unique_ptr<LockedPageAllocator> allocator_in, LockingFailed_Callback lf_cb_in)
    : m_allocator(std::move(allocator_in)), m_locking_failed_cb(lf_cb_in)
{
}

LockedPool::~LockedPool() = default;

void* LockedPool::alloc(size_t size)
{
    // Held across new_arena too, so the locking-failed callback runs under this mutex and must not
    // call back into the pool.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (size == 0 || size > LOCKED_ARENA_SIZE) return nullptr;

    for (auto& arena : m_arenas) {
        if (void* addr = arena.alloc(size)) return addr;
    }
    if (new_arena(LOCKED_ARENA_SIZE, LOCKED_ARENA_ALIGN)) {
        return m_arenas.back().alloc(size);
    }
    return nullptr;
}

void LockedPool::free(void* ptr)
{
    if (ptr == nullptr) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A list of a few arenas: a linear search is cheap enough.
    for (auto& arena : m_arenas) {
        if (arena.addressInArena(ptr)) {
            arena.free(ptr);
            return;
        }
    }
    throw std::runtime_error("LockedPool: invalid address not pointing to any arena");
}

LockedPool::Stats LockedPool::stats() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Locked bytes are counted per pool, not per arena; total also includes arenas whose pages
    // could not be locked.
    Stats r{0, 0, 0, m_bytes_locked, 0, 0};
    for (const auto& arena : m_arenas) {
        const Arena::Stats s = arena.stats();
        r.used += s.used;
        r.free += s.free;
        r.total += s.total;
        r.chunks_used += s.chunks_used;
        r.chunks_free += s.chunks_free;
    }
    return r;
}

bool LockedPool::new_arena(size_t size, size_t align)
{
    // Keep the first arena within the lockable limit, so at least it gets locked.
    if (m_arenas.empty()) {
        const size_t limit = m_allocator->GetLimit();
        // A limit of 0 leaves the size uncapped.
        if (limit > 0) size = std::min(size, limit);
    }
    bool locked = false;
    void* addr = m_allocator->AllocateLocked(size, &locked);
    if (!addr) return false;
    if (locked) {
        // Without a callback, unlocked pages are accepted; a callback returning false refuses
        // them, and they are handed back before the allocation fails.
        m_bytes_locked += size;
    } else if (m_locking_failed_cb && !m_locking_failed_cb()) {
        m_allocator->FreeLocked(addr, size);
        return false;
    }
    // From here the arena owns the pages and its destructor releases them, so it is built in place
    // rather than copied in.
    m_arenas.emplace_back(m_allocator.get(), addr, size, align);
    return true;
}

LockedPool::LockedPageArena::LockedPageArena(LockedPageAllocator* allocator_in, void* base_in, size_t size_in, size_t align_in)
    : Arena(base_in, size_in, align_in), m_page_base(base_in), m_page_size_total(size_in), m_page_allocator(allocator_in)
{
}

LockedPool::LockedPageArena::~LockedPageArena()
{
    // Returns the whole range at once, so blocks still in use become invalid with the arena.
    m_page_allocator->FreeLocked(m_page_base, m_page_size_total);
}

LockedPoolManager::LockedPoolManager(std::unique_ptr<LockedPageAllocator> allocator_in)
    : LockedPool(std::move(allocator_in), &LockedPoolManager::LockingFailed)
{
}

bool LockedPoolManager::LockingFailed()
{
    static std::atomic<bool> warned{false};
    // exchange returns the previous value, so just one caller logs even when several threads
    // arrive together.
    if (!warned.exchange(true)) {
        LogPrintf("Warning: could not lock memory for secret data (keys, passphrases), so it may be written to swap. "
                  "Raising the locked-memory limit (ulimit -l) avoids this.\n");
    }
    return true;
}

void LockedPoolManager::CreateInstance()
{
    // A function-local static is destroyed after every static object made after
    // it, including the one whose first secret created it, so those objects can
    // still release their secrets during exit.
    static LockedPoolManager instance(std::make_unique<PosixLockedPageAllocator>());
    _instance = &instance;
}
