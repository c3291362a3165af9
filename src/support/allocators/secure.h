#ifndef ZELNO_SUPPORT_ALLOCATORS_SECURE_H
#define ZELNO_SUPPORT_ALLOCATORS_SECURE_H

#include <support/cleanse.h>
#include <support/lockedpool.h>

#include <cstddef>
#include <new>
#include <string>
#include <vector>

/** Standard-library allocator for secrets: storage comes from the process-wide
 *  locked pool and is wiped before it is given back. One allocation holds at most
 *  LOCKED_ARENA_SIZE bytes; a larger (or empty) request throws std::bad_alloc. */
template <typename T>
struct secure_allocator {
    using value_type = T;

    secure_allocator() noexcept = default;
    template <typename U>
    secure_allocator(const secure_allocator<U>&) noexcept {}

    T* allocate(std::size_t n)
    {
        if (n > LOCKED_ARENA_SIZE / sizeof(T)) throw std::bad_alloc();
        T* p = static_cast<T*>(LockedPoolManager::Instance().alloc(sizeof(T) * n));
        if (p == nullptr) throw std::bad_alloc();
        return p;
    }

    void deallocate(T* p, std::size_t n)
    {
        if (p == nullptr) return;
        memory_cleanse(p, sizeof(T) * n);
        LockedPoolManager::Instance().free(p);
    }

    template <typename U>
    bool operator==(const secure_allocator<U>&) const noexcept { return true; }
};

/** A string whose heap storage is locked and wiped. Short contents live inside the
 *  object itself (small-string storage), which is not locked: keep the object on
 *  the heap or reserve() room first when the text must never leave locked memory. */
using SecureString = std::basic_string<char, std::char_traits<char>, secure_allocator<char>>;

/** A byte vector in locked memory, wiped when released. */
using SecureBytes = std::vector<unsigned char, secure_allocator<unsigned char>>;

#endif // ZELNO_SUPPORT_ALLOCATORS_SECURE_H
