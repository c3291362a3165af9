#ifndef ZELNO_SUPPORT_LOCKEDPOOL_H
#define ZELNO_SUPPORT_LOCKEDPOOL_H

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

/** Size of every arena, and the largest block a LockedPool hands out. */
static constexpr size_t LOCKED_ARENA_SIZE = 256 * 1024;
/** Block sizes are raised to a multiple of this. */
static constexpr size_t LOCKED_ARENA_ALIGN = 16;

/** Source of pages that are kept out of swap. */
class LockedPageAllocator
{
public:
    virtual ~LockedPageAllocator() = default;
    /** Gets len bytes of fresh pages and tries to lock them; *locked tells whether
     *  locking worked. Returns null on failure (then *locked is not written). */
    virtual void* AllocateLocked(size_t len, bool* locked) = 0;
    /** Wipes and unlocks the pages AllocateLocked returned for the same len. */
    virtual void FreeLocked(void* addr, size_t len) = 0;
    /** Bytes the process may lock; the largest size_t when no limit is known. */
    virtual size_t GetLimit() = 0;
};

/** Best-fit block manager over one fixed region. Blocks are cut from the end of the
 *  smallest free chunk that fits; freeing merges a block with free neighbours, so
 *  no two free chunks ever touch. Not thread-safe: the owning pool locks. */
class Arena
{
public:
    /** Manages [base, base + size); block sizes become multiples of alignment,
     *  which must be a power of two. The region itself is neither owned nor touched. */
    Arena(void* base, size_t size, size_t alignment);
    virtual ~Arena();

    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    struct Stats {
        size_t used;
        size_t free;
        size_t total;
        size_t chunks_used;
        size_t chunks_free;
    };

    /** A block of at least size bytes, or null when size is 0 or nothing fits. */
    void* alloc(size_t size);
    /** Returns a block from alloc; null does nothing. Anything else throws
     *  std::runtime_error("Arena: invalid or double free"). */
    void free(void* ptr);

    Stats stats() const;

    bool addressInArena(void* ptr) const { return ptr >= m_base && ptr < m_end; }

private:
    using SizeToChunkMap = std::multimap<size_t, char*>;
    SizeToChunkMap m_free_by_size;
    std::unordered_map<char*, SizeToChunkMap::const_iterator> m_free_by_begin;
    std::unordered_map<char*, SizeToChunkMap::const_iterator> m_free_by_end;
    std::unordered_map<char*, size_t> m_used;
    char* m_base;
    char* m_end;
    size_t m_alignment;
};

/** Hands out blocks of up to LOCKED_ARENA_SIZE bytes from arenas of locked pages,
 *  adding an arena when none has room. Arenas are kept until the pool is destroyed,
 *  which wipes and releases their pages. All members are thread-safe. */
class LockedPool
{
public:
    /** Asked when an arena's pages could not be locked: true keeps the unlocked
     *  arena, false gives it back (the allocation then fails). */
    using LockingFailed_Callback = bool (*)();

    explicit LockedPool(std::unique_ptr<LockedPageAllocator> allocator, LockingFailed_Callback lf_cb = nullptr);
    ~LockedPool();

    LockedPool(const LockedPool&) = delete;
    LockedPool& operator=(const LockedPool&) = delete;

    struct Stats {
        size_t used;
        size_t free;
        size_t total;
        size_t locked; // bytes of arenas whose pages are locked
        size_t chunks_used;
        size_t chunks_free;
    };

    /** A block of size bytes (1 to LOCKED_ARENA_SIZE), or null when size is out of
     *  range or no new pages can be had. */
    void* alloc(size_t size);
    /** Returns a block from alloc; null does nothing. Throws std::runtime_error for
     *  an address outside every arena or one not handed out. */
    void free(void* ptr);

    Stats stats() const;

private:
    bool new_arena(size_t size, size_t align);

    class LockedPageArena : public Arena
    {
    public:
        LockedPageArena(LockedPageAllocator* allocator, void* base, size_t size, size_t align);
        ~LockedPageArena() override;

    private:
        void* m_page_base;
        size_t m_page_size_total;
        LockedPageAllocator* m_page_allocator;
    };

    std::unique_ptr<LockedPageAllocator> m_allocator;
    std::list<LockedPageArena> m_arenas;
    LockingFailed_Callback m_locking_failed_cb;
    size_t m_bytes_locked{0};
    mutable std::mutex m_mutex;
};

/** The process-wide pool behind secure_allocator. Made on first use, destroyed at
 *  exit after everything that used it. Unlocked arenas are kept (secrets still get
 *  wiped), with one warning in the log the first time locking fails. */
class LockedPoolManager : public LockedPool
{
public:
    static LockedPoolManager& Instance()
    {
        std::call_once(init_flag, CreateInstance);
        return *_instance;
    }

    /** The process-wide pool's answer when locking fails: logs the warning once,
     *  and keeps the arena. */
    static bool LockingFailed();

private:
    explicit LockedPoolManager(std::unique_ptr<LockedPageAllocator> allocator);
    static void CreateInstance();

    static LockedPoolManager* _instance;
    static std::once_flag init_flag;
};

#endif // ZELNO_SUPPORT_LOCKEDPOOL_H
