#ifndef ZELNO_PREVECTOR_H
#define ZELNO_PREVECTOR_H

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>

/** A vector that keeps up to N elements inside the object and moves them to one
 *  heap block (malloc/realloc/free) only when it grows beyond N.
 *
 *  Layout: the inline space doubles as the heap pointer and heap capacity, and one
 *  size word follows it. The size word is the element count while the storage is
 *  inline (so it is at most N) and count + N + 1 while it is on the heap; an empty
 *  vector that still owns a heap block has the size word N + 1.
 *
 *  Growth: an insertion that overflows the capacity grows it to 1.5 times the new
 *  count; resize, reserve, assignment and copying allocate exactly what they need.
 *  Nothing shrinks a heap block: dropping elements keeps it.
 *
 *  Elements must be trivially copyable: they are moved with raw memory copies.
 *  Iterators are plain pointers and, as with std::vector, any growth invalidates
 *  them. Failure to get heap memory is fatal (an assertion). */
template <unsigned int N, typename T, typename Size = uint32_t, typename Diff = int32_t>
class prevector
{
    static_assert(std::is_trivially_copyable_v<T>, "prevector moves its elements with memcpy");
    static_assert(N > 0);

public:
    using value_type = T;
    using size_type = Size;
    using difference_type = Diff;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

private:
#pragma pack(push, 1)
    union direct_or_indirect {
        char direct[sizeof(T) * N];
        struct {
            char* indirect;
            size_type capacity;
        } indirect_contents;
    };
#pragma pack(pop)
    alignas(char*) direct_or_indirect _union = {};
    size_type _size = 0;

    bool is_direct() const { return _size <= N; }
    T* direct_ptr(difference_type pos) { return reinterpret_cast<T*>(_union.direct) + pos; }
    const T* direct_ptr(difference_type pos) const { return reinterpret_cast<const T*>(_union.direct) + pos; }
    T* indirect_ptr(difference_type pos) { return reinterpret_cast<T*>(_union.indirect_contents.indirect) + pos; }
    const T* indirect_ptr(difference_type pos) const { return reinterpret_cast<const T*>(_union.indirect_contents.indirect) + pos; }
    T* item_ptr(difference_type pos) { return is_direct() ? direct_ptr(pos) : indirect_ptr(pos); }
    const T* item_ptr(difference_type pos) const { return is_direct() ? direct_ptr(pos) : indirect_ptr(pos); }

    /** Sets the element count, keeping the storage where it is. */
    void set_count(size_type n) { _size = is_direct() ? n : n + N + 1; }

    /** Moves the elements to storage for new_capacity elements and returns it. */
    T* change_capacity(size_type new_capacity)
    {
        if (new_capacity <= N) {
            if (!is_direct()) {
                // Only asked for when the elements fit inline.
                char* indirect = _union.indirect_contents.indirect;
                const size_type count = size();
                std::memcpy(_union.direct, indirect, count * sizeof(T));
                std::free(indirect);
                _size -= N + 1;
            }
            return direct_ptr(0);
        }
        if (!is_direct()) {
            _union.indirect_contents.indirect =
                static_cast<char*>(std::realloc(_union.indirect_contents.indirect, size_t(sizeof(T)) * new_capacity));
            assert(_union.indirect_contents.indirect);
            _union.indirect_contents.capacity = new_capacity;
            return indirect_ptr(0);
        }
        char* new_indirect = static_cast<char*>(std::malloc(size_t(sizeof(T)) * new_capacity));
        assert(new_indirect);
        std::memcpy(new_indirect, _union.direct, size() * sizeof(T));
        _union.indirect_contents.indirect = new_indirect;
        _union.indirect_contents.capacity = new_capacity;
        _size += N + 1;
        return reinterpret_cast<T*>(new_indirect);
    }

    /** Grows the capacity to exactly n when it is smaller; returns the element array. */
    T* ensure_capacity(size_type n) { return n > capacity() ? change_capacity(n) : item_ptr(0); }

    /** Makes room for n more elements at pos (growing by half again when full) and
     *  returns the gap. */
    T* open_gap(size_type pos, size_type n)
    {
        const size_type count = size();
        const size_type new_count = count + n;
        T* p = (new_count > capacity() ? change_capacity(new_count + (new_count >> 1)) : item_ptr(0)) + pos;
        std::memmove(p + n, p, (count - pos) * sizeof(T));
        set_count(new_count);
        return p;
    }

    size_type index_of(const_iterator pos) const { return static_cast<size_type>(pos - begin()); }

public:
    prevector() = default;
    explicit prevector(size_type n) { resize(n); }
    prevector(size_type n, const T& value) { assign(n, value); }
    template <typename InputIt, typename = std::enable_if_t<!std::is_integral_v<InputIt>>>
    prevector(InputIt first, InputIt last) { assign(first, last); }

    prevector(const prevector& other)
    {
        const size_type n = other.size();
        std::memcpy(change_capacity(n), other.item_ptr(0), n * sizeof(T));
        set_count(n);
    }

    prevector(prevector&& other) noexcept
    {
        std::memcpy(static_cast<void*>(&_union), &other._union, sizeof(_union));
        _size = other._size;
        other._size = 0;
    }

    ~prevector()
    {
        if (!is_direct()) std::free(_union.indirect_contents.indirect);
    }

    prevector& operator=(const prevector& other)
    {
        if (&other == this) return *this;
        assign(other.begin(), other.end());
        return *this;
    }

    prevector& operator=(prevector&& other) noexcept
    {
        if (&other == this) return *this;
        if (!is_direct()) std::free(_union.indirect_contents.indirect);
        std::memcpy(static_cast<void*>(&_union), &other._union, sizeof(_union));
        _size = other._size;
        other._size = 0;
        return *this;
    }

    size_type size() const { return is_direct() ? _size : _size - N - 1; }
    bool empty() const { return size() == 0; }
    size_type capacity() const { return is_direct() ? N : _union.indirect_contents.capacity; }
    /** Bytes of heap memory owned (0 while inline). */
    size_t allocated_memory() const { return is_direct() ? 0 : size_t(sizeof(T)) * _union.indirect_contents.capacity; }

    iterator begin() { return item_ptr(0); }
    const_iterator begin() const { return item_ptr(0); }
    iterator end() { return item_ptr(size()); }
    const_iterator end() const { return item_ptr(size()); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    T* data() { return item_ptr(0); }
    const T* data() const { return item_ptr(0); }
    T& operator[](size_type pos) { return *item_ptr(pos); }
    const T& operator[](size_type pos) const { return *item_ptr(pos); }
    T& front() { return *item_ptr(0); }
    const T& front() const { return *item_ptr(0); }
    T& back() { return *item_ptr(size() - 1); }
    const T& back() const { return *item_ptr(size() - 1); }

    /** Empties the vector; a heap block stays allocated. */
    void clear() { set_count(0); }

    void assign(size_type n, const T& value)
    {
        clear();
        std::fill_n(ensure_capacity(n), n, value);
        set_count(n);
    }

    template <typename InputIt>
    void assign(InputIt first, InputIt last)
    {
        clear();
        if constexpr (std::is_base_of_v<std::forward_iterator_tag, typename std::iterator_traits<InputIt>::iterator_category>) {
            const size_type n = static_cast<size_type>(std::distance(first, last));
            std::copy(first, last, ensure_capacity(n));
            set_count(n);
        } else {
            for (; first != last; ++first) push_back(*first);
        }
    }

    /** Grows the capacity to exactly n when it is smaller. */
    void reserve(size_type n) { ensure_capacity(n); }

    /** New elements are zero (value-initialised). */
    void resize(size_type n)
    {
        const size_type count = size();
        if (n == count) return;
        if (n < count) {
            set_count(n);
            return;
        }
        std::fill_n(ensure_capacity(n) + count, n - count, T{});
        set_count(n);
    }

    /** Like a growing resize, but the new elements are left for the caller to fill. */
    void resize_uninitialized(size_type n)
    {
        ensure_capacity(n);
        set_count(n);
    }

    iterator insert(const_iterator pos, const T& value)
    {
        const T copy = value; // value may live inside this vector
        T* gap = open_gap(index_of(pos), 1);
        *gap = copy;
        return gap;
    }

    void insert(const_iterator pos, size_type n, const T& value)
    {
        const T copy = value;
        std::fill_n(open_gap(index_of(pos), n), n, copy);
    }

    /** The range must not lie inside this vector (as for std::vector). */
    template <typename ForwardIt, typename = std::enable_if_t<!std::is_integral_v<ForwardIt>>>
    void insert(const_iterator pos, ForwardIt first, ForwardIt last)
    {
        const size_type n = static_cast<size_type>(std::distance(first, last));
        std::copy(first, last, open_gap(index_of(pos), n));
    }

    void push_back(const T& value) { insert(end(), value); }

    template <typename... Args>
    T& emplace_back(Args&&... args)
    {
        const T value(std::forward<Args>(args)...);
        return *insert(end(), value);
    }

    void pop_back() { set_count(size() - 1); }

    iterator erase(const_iterator pos) { return erase(pos, pos + 1); }

    iterator erase(const_iterator first, const_iterator last)
    {
        const size_type from = index_of(first);
        const size_type to = index_of(last);
        const size_type count = size();
        T* p = item_ptr(from);
        std::memmove(p, item_ptr(to), (count - to) * sizeof(T));
        set_count(count - (to - from));
        return item_ptr(from);
    }

    void swap(prevector& other) noexcept
    {
        std::swap(_union, other._union);
        std::swap(_size, other._size);
    }

    friend bool operator==(const prevector& a, const prevector& b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

    /** Shorter orders first; equal lengths compare element by element. */
    friend bool operator<(const prevector& a, const prevector& b)
    {
        if (a.size() != b.size()) return a.size() < b.size();
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator>(const prevector& a, const prevector& b) { return b < a; }
    friend bool operator<=(const prevector& a, const prevector& b) { return !(b < a); }
    friend bool operator>=(const prevector& a, const prevector& b) { return !(a < b); }
};

#endif // ZELNO_PREVECTOR_H
