#ifndef ZELNO_COMPAT_LOCKEDPAGES_H
#define ZELNO_COMPAT_LOCKEDPAGES_H

#include <support/lockedpool.h>

#include <cstddef>

/** The system's source of lockable pages for LockedPool: anonymous private
 *  mappings locked into RAM with mlock and kept out of core dumps where the
 *  system allows it. */
class PosixLockedPageAllocator final : public LockedPageAllocator
{
public:
    PosixLockedPageAllocator();

    /** Maps len bytes (raised to whole pages) of zeroed read-write memory and tries
     *  to lock them. Returns null, leaving *locked untouched, when mapping fails. */
    void* AllocateLocked(size_t len, bool* locked) override;

    /** Wipes, unlocks and unmaps what AllocateLocked returned for the same len. */
    void FreeLocked(void* addr, size_t len) override;

    /** The soft RLIMIT_MEMLOCK in bytes; the largest size_t when unlimited or unknown. */
    size_t GetLimit() override;

private:
    size_t m_page_size;
};

#endif // ZELNO_COMPAT_LOCKEDPAGES_H
