#ifndef ZELNO_SUPPORT_ALLOCATORS_ZEROAFTERFREE_H
#define ZELNO_SUPPORT_ALLOCATORS_ZEROAFTERFREE_H

#include <support/cleanse.h>

#include <cstddef>
#include <memory>

/** The standard allocator, except that every block is wiped with memory_cleanse
 *  before it is returned, so bytes that passed through a buffer (a vector growing
 *  into a new block, or being destroyed) do not linger in freed memory. */
template <typename T>
struct zero_after_free_allocator : public std::allocator<T> {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = zero_after_free_allocator<U>;
    };

    zero_after_free_allocator() noexcept = default;
    zero_after_free_allocator(const zero_after_free_allocator&) noexcept = default;
    template <typename U>
    zero_after_free_allocator(const zero_after_free_allocator<U>&) noexcept {}

    void deallocate(T* p, std::size_t n)
    {
        if (p != nullptr) memory_cleanse(p, sizeof(T) * n);
        std::allocator<T>::deallocate(p, n);
    }

    friend bool operator==(const zero_after_free_allocator&, const zero_after_free_allocator&) noexcept { return true; }
};

#endif // ZELNO_SUPPORT_ALLOCATORS_ZEROAFTERFREE_H
