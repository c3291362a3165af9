#include <serialize.h>

#include <cmath>

// Both directions work on the value, not on its bytes, so files written on any
// machine read back the same.

uint64_t EncodeDouble(double f) noexcept
{
    if (std::isnan(f)) return 0x7FF8000000000000ULL;
    const uint64_t sign = std::signbit(f) ? 0x8000000000000000ULL : 0;
    f = std::fabs(f);
    if (f == 0) return sign;
    if (std::isinf(f)) return sign | 0x7FF0000000000000ULL;

    int e;
    const double m = std::frexp(f, &e); // f = m * 2^e, m in [0.5, 1)
    const uint64_t mantissa = static_cast<uint64_t>(std::llround(std::ldexp(m, 53)));
    if (e < -1021) {
        if (e < -1084) return sign;             // too small even for a subnormal
        return sign | (mantissa >> (-1021 - e)); // subnormal
    }
    if (e > 1024) return sign | 0x7FF0000000000000ULL;
    return sign | (static_cast<uint64_t>(e + 1022) << 52) | (mantissa & 0xFFFFFFFFFFFFFULL);
}

double DecodeDouble(uint64_t v) noexcept
{
    const bool negative = (v & 0x8000000000000000ULL) != 0;
    v &= ~0x8000000000000000ULL;
    if (v == 0) return negative ? -0.0 : 0.0;
    if (v == 0x7FF0000000000000ULL) return negative ? -INFINITY : INFINITY;
    const unsigned exponent = static_cast<unsigned>(v >> 52);
    const uint64_t mantissa = v & 0xFFFFFFFFFFFFFULL;
    if (exponent == 2047) return std::numeric_limits<double>::quiet_NaN();
    const double magnitude = exponent == 0 ? std::ldexp(static_cast<double>(mantissa), -1074)
                                           : std::ldexp(static_cast<double>(mantissa + 0x10000000000000ULL), static_cast<int>(exponent) - 1075);
    return negative ? -magnitude : magnitude;
}
