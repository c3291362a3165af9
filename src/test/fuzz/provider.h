#ifndef ZELNO_TEST_FUZZ_PROVIDER_H
#define ZELNO_TEST_FUZZ_PROVIDER_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

/** Splits one fuzz input into typed values. Integers are taken from the end of the
 *  input and byte strings from the front, so a mutation of one rarely shifts the
 *  other. When the input runs out, every getter returns zeros or empty values. */
class FuzzedDataProvider
{
public:
    explicit FuzzedDataProvider(std::span<const uint8_t> data) : m_data(data.data()), m_size(data.size()) {}

    size_t remaining_bytes() const { return m_size; }

    template <typename T>
    T ConsumeIntegral() { return ConsumeIntegralInRange<T>(std::numeric_limits<T>::min(), std::numeric_limits<T>::max()); }

    /** A value in [min, max]; min when the input is exhausted. */
    template <typename T>
    T ConsumeIntegralInRange(T min, T max)
    {
        static_assert(std::is_integral_v<T>);
        if (min > max) std::swap(min, max);
        using U = std::make_unsigned_t<T>;
        const uint64_t range = static_cast<uint64_t>(static_cast<U>(max) - static_cast<U>(min));
        uint64_t result = 0;
        size_t offset = 0;
        while (offset < sizeof(T) * 8 && (range >> offset) > 0 && m_size != 0) {
            --m_size;
            result = (result << 8) | m_data[m_size];
            offset += 8;
        }
        if (range != std::numeric_limits<uint64_t>::max()) result = result % (range + 1);
        return static_cast<T>(static_cast<U>(static_cast<U>(min) + static_cast<U>(result)));
    }

    bool ConsumeBool() { return (ConsumeIntegral<uint8_t>() & 1) == 1; }

    template <typename T>
    T PickValueInArray(std::span<const T> values) { return values[ConsumeIntegralInRange<size_t>(0, values.size() - 1)]; }
    template <typename T, size_t N>
    T PickValueInArray(const T (&values)[N]) { return values[ConsumeIntegralInRange<size_t>(0, N - 1)]; }

    /** Up to n bytes from the front (fewer when the input runs out). */
    std::vector<uint8_t> ConsumeBytes(size_t n)
    {
        n = std::min(n, m_size);
        std::vector<uint8_t> out(m_data, m_data + n);
        Advance(n);
        return out;
    }

    /** A string of up to max_length bytes; a backslash not followed by another ends it. */
    std::string ConsumeRandomLengthString(size_t max_length = std::numeric_limits<size_t>::max())
    {
        std::string out;
        for (size_t i = 0; i < max_length && m_size != 0; ++i) {
            char c = static_cast<char>(m_data[0]);
            Advance(1);
            if (c == '\\' && m_size != 0) {
                c = static_cast<char>(m_data[0]);
                Advance(1);
                if (c != '\\') break;
            }
            out += c;
        }
        return out;
    }

    std::vector<uint8_t> ConsumeRandomLengthBytes(size_t max_length = std::numeric_limits<size_t>::max())
    {
        const std::string s = ConsumeRandomLengthString(max_length);
        return {s.begin(), s.end()};
    }

    std::vector<uint8_t> ConsumeRemainingBytes() { return ConsumeBytes(m_size); }
    std::string ConsumeRemainingBytesAsString()
    {
        std::string out(reinterpret_cast<const char*>(m_data), m_size);
        Advance(m_size);
        return out;
    }

private:
    void Advance(size_t n) { m_data += n; m_size -= n; }

    const uint8_t* m_data;
    size_t m_size;
};

#endif // ZELNO_TEST_FUZZ_PROVIDER_H
