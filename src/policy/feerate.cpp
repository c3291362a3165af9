#include <policy/feerate.h>

#include <util/strprintf.h>

#include <cmath>
#include <limits>

namespace {
constexpr CAmount MAX_AMOUNT = std::numeric_limits<CAmount>::max();
constexpr CAmount MIN_AMOUNT = std::numeric_limits<CAmount>::min();
} // namespace

CFeeRate::CFeeRate(const CAmount& nFeePaid, uint32_t num_bytes)
{
    const int64_t size = num_bytes;
    if (size == 0) return;
    // nFeePaid * 1000 / size without forming the product, which a fee above about
    // 92 million ZLN would overflow: quotient and remainder share the fee's sign,
    // so the two truncated parts add up exactly. A rate that does not fit saturates.
    const int64_t whole = nFeePaid / size;
    const int64_t rest = (nFeePaid % size) * 1000 / size;
    if (__builtin_mul_overflow(whole, int64_t{1000}, &nZelnitsPerK) ||
        __builtin_add_overflow(nZelnitsPerK, rest, &nZelnitsPerK)) {
        nZelnitsPerK = nFeePaid > 0 ? MAX_AMOUNT : MIN_AMOUNT;
    }
}

CAmount CFeeRate::GetFee(uint32_t num_bytes) const
{
    const int64_t size = num_bytes;
    int64_t product;
    // Beyond any amount of money: saturate rather than overflow.
    if (__builtin_mul_overflow(nZelnitsPerK, size, &product)) return nZelnitsPerK > 0 ? MAX_AMOUNT : MIN_AMOUNT;
    CAmount nFee = static_cast<CAmount>(std::ceil(static_cast<double>(product) / 1000.0));
    if (nFee == 0 && size != 0) {
        if (nZelnitsPerK > 0) nFee = CAmount(1);
        if (nZelnitsPerK < 0) nFee = CAmount(-1);
    }
    return nFee;
}

std::string CFeeRate::ToString(const FeeEstimateMode& fee_estimate_mode) const
{
    // Whole and fractional parts of the magnitude, so a negative rate reads "-0.5"
    // rather than "0.-5".
    const char* sign = nZelnitsPerK < 0 ? "-" : "";
    const uint64_t rate = nZelnitsPerK < 0 ? -static_cast<uint64_t>(nZelnitsPerK) : static_cast<uint64_t>(nZelnitsPerK);
    if (fee_estimate_mode == FeeEstimateMode::ZELNIT_VB) {
        return strprintf("%s%d.%03d %s/vB", sign, rate / 1000, rate % 1000, CURRENCY_ATOM);
    }
    return strprintf("%s%d.%08d %s/kvB", sign, rate / COIN, rate % COIN, CURRENCY_UNIT);
}
