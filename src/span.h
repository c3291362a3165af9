#ifndef ZELNO_SPAN_H
#define ZELNO_SPAN_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

/** A non-owning view over count contiguous elements of type T, starting at data.
 *  Built from a pointer and a count, two pointers, a C array, or any container with
 *  data() and size() (vector, string, array, prevector). It never owns or frees the
 *  elements, and is valid only while the viewed container is unchanged.
 *  Span<const T> converts from Span<T>. Out-of-range access is an assertion. */
template <typename C>
class Span
{
    C* m_data{nullptr};
    std::size_t m_size{0};

    template <class T>
    struct is_span_convertible : std::is_convertible<T (*)[], C (*)[]> {};

public:
    using element_type = C;
    using value_type = std::remove_cv_t<C>;
    using iterator = C*;

    constexpr Span() noexcept = default;
    constexpr Span(C* data, std::size_t size) noexcept : m_data(data), m_size(size) {}
    constexpr Span(C* begin, C* end) noexcept : m_data(begin), m_size(static_cast<std::size_t>(end - begin)) {}

    template <typename O, typename std::enable_if_t<is_span_convertible<O>::value, int> = 0>
    constexpr Span(const Span<O>& other) noexcept : m_data(other.data()), m_size(other.size()) {}

    template <std::size_t N>
    constexpr Span(C (&a)[N]) noexcept : m_data(a), m_size(N) {}

    template <typename V,
              typename std::enable_if_t<!std::is_same_v<std::remove_cvref_t<V>, Span> &&
                                            std::is_convertible_v<std::remove_pointer_t<decltype(std::declval<V&>().data())> (*)[], C (*)[]> &&
                                            std::is_convertible_v<decltype(std::declval<V&>().size()), std::size_t>,
                                        int> = 0>
    constexpr Span(V& other) noexcept : m_data(other.data()), m_size(other.size()) {}

    // Only a view over constant elements may be built from a temporary container.
    template <typename V,
              typename std::enable_if_t<!std::is_lvalue_reference_v<V> && std::is_const_v<C> &&
                                            !std::is_same_v<std::remove_cvref_t<V>, Span> &&
                                            std::is_convertible_v<std::remove_pointer_t<decltype(std::declval<const V&>().data())> (*)[], C (*)[]> &&
                                            std::is_convertible_v<decltype(std::declval<const V&>().size()), std::size_t>,
                                        int> = 0>
    constexpr Span(V&& other) noexcept : m_data(other.data()), m_size(other.size()) {}

    constexpr C* data() const noexcept { return m_data; }
    constexpr C* begin() const noexcept { return m_data; }
    constexpr C* end() const noexcept { return m_data + m_size; }
    constexpr std::size_t size() const noexcept { return m_size; }
    constexpr std::size_t size_bytes() const noexcept { return sizeof(C) * m_size; }
    constexpr bool empty() const noexcept { return m_size == 0; }

    constexpr C& operator[](std::size_t pos) const { assert(pos < m_size); return m_data[pos]; }
    constexpr C& front() const { assert(m_size > 0); return m_data[0]; }
    constexpr C& back() const { assert(m_size > 0); return m_data[m_size - 1]; }

    /** The elements from offset to the end; offset may equal size(). */
    constexpr Span<C> subspan(std::size_t offset) const { assert(offset <= m_size); return {m_data + offset, m_size - offset}; }
    /** count elements from offset; the range must lie inside the view. */
    constexpr Span<C> subspan(std::size_t offset, std::size_t count) const
    {
        assert(offset <= m_size && count <= m_size - offset);
        return {m_data + offset, count};
    }
    constexpr Span<C> first(std::size_t count) const { assert(count <= m_size); return {m_data, count}; }
    constexpr Span<C> last(std::size_t count) const { assert(count <= m_size); return {m_data + m_size - count, count}; }

    /** Element-wise comparison, as for the containers the views come from. */
    friend constexpr bool operator==(const Span& a, const Span& b) noexcept
    {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!(a.m_data[i] == b.m_data[i])) return false;
        }
        return true;
    }
};

template <typename T, std::size_t N>
Span(T (&)[N]) -> Span<T>;
template <typename T>
Span(T*, std::size_t) -> Span<T>;
template <typename V>
Span(V&) -> Span<std::remove_pointer_t<decltype(std::declval<V&>().data())>>;
template <typename V>
Span(const V&) -> Span<std::remove_pointer_t<decltype(std::declval<const V&>().data())>>;

template <typename V>
constexpr auto MakeSpan(V&& v) noexcept { return Span(std::forward<V>(v)); }

/** Views of any contiguous container or array as bytes (unsigned char). */
inline const unsigned char* UCharCast(const char* c) { return reinterpret_cast<const unsigned char*>(c); }
inline unsigned char* UCharCast(char* c) { return reinterpret_cast<unsigned char*>(c); }
inline const unsigned char* UCharCast(const unsigned char* c) { return c; }
inline unsigned char* UCharCast(unsigned char* c) { return c; }
inline const unsigned char* UCharCast(const std::byte* c) { return reinterpret_cast<const unsigned char*>(c); }
inline unsigned char* UCharCast(std::byte* c) { return reinterpret_cast<unsigned char*>(c); }
inline const unsigned char* UCharCast(const int8_t* c) { return reinterpret_cast<const unsigned char*>(c); }

/** A span of bytes over the same memory as a span of one-byte characters. */
template <typename V>
constexpr auto MakeUCharSpan(V&& v) -> decltype(Span(UCharCast(Span(std::forward<V>(v)).data()), Span(std::forward<V>(v)).size()))
{
    auto s = Span(std::forward<V>(v));
    return Span(UCharCast(s.data()), s.size());
}

/** The bytes behind a span of any trivially copyable type. */
template <typename T>
Span<const unsigned char> AsBytes(Span<T> s) noexcept
{
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size_bytes()};
}
template <typename T>
Span<unsigned char> AsWritableBytes(Span<T> s) noexcept
{
    static_assert(!std::is_const_v<T>);
    return {reinterpret_cast<unsigned char*>(s.data()), s.size_bytes()};
}

#endif // ZELNO_SPAN_H
