/*
 * Supplies whole pages from mmap. Allocation and release round len with the same page size, fixed
 * in the constructor, so equal lengths cover equal ranges. A failed mlock still yields memory and
 * shows only in *locked.
 */
#include <compat/lockedpages.h>

#include <support/cleanse.h>

#include <cassert>
#include <limits>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

static size_t AlignUp(size_t x, size_t align)
{
    // With align 4096, 5000 grows to 9095 and masking gives 8192; 4096 stays 4096.
    return (x + align - 1) & ~(align - 1);
}

PosixLockedPageAllocator::PosixLockedPageAllocator()
{
    const long size = sysconf(_SC_PAGESIZE);
    m_page_size = size > 0 ? static_cast<size_t>(size) : 4096;
    // AlignUp needs a power of two.
    assert((m_page_size & (m_page_size - 1)) == 0);
}

void* PosixLockedPageAllocator::AllocateLocked(size_t len, bool* locked)
{
    len = AlignUp(len, m_page_size);
    void* addr = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (addr == MAP_FAILED) return nullptr;
    *locked = mlock(addr, len) == 0;
#ifdef MADV_DONTDUMP
    // Secrets have no business in a core file; failure only loses that protection.
    madvise(addr, len, MADV_DONTDUMP);
#endif
    return addr;
}

void PosixLockedPageAllocator::FreeLocked(void* addr, size_t len)
{
    len = AlignUp(len, m_page_size);
    // Wiping comes before munlock, since unlocked pages could be swapped out with their contents
    // intact.
    memory_cleanse(addr, len);
    munlock(addr, len);
    munmap(addr, len);
}

size_t PosixLockedPageAllocator::GetLimit()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        return static_cast<size_t>(limit.rlim_cur);
    }
    return std::numeric_limits<size_t>::max();
}
