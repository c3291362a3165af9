#ifndef ZELNO_POLICY_FEERATE_H
#define ZELNO_POLICY_FEERATE_H

#include <consensus/amount.h>
#include <util/fees.h>

#include <cstdint>
#include <string>

/** A fee rate in zelnits per 1,000 virtual bytes (kvB). Compared by that number. */
class CFeeRate
{
    CAmount nZelnitsPerK{0};

public:
    CFeeRate() = default;
    /** rate zelnits per kvB. */
    explicit CFeeRate(CAmount rate) : nZelnitsPerK(rate) {}
    /** The rate of nFeePaid for num_bytes: nFeePaid * 1000 / num_bytes, truncated
     *  toward zero (exact for every fee; a rate beyond the 64-bit range saturates);
     *  0 when num_bytes is 0. */
    CFeeRate(const CAmount& nFeePaid, uint32_t num_bytes);

    /** The fee for num_bytes, rounded up (toward positive infinity); a non-zero rate
     *  never gives a zero fee for a non-zero size (1 or -1 instead). A fee beyond the
     *  64-bit range saturates. */
    CAmount GetFee(uint32_t num_bytes) const;

    /** The fee for 1,000 bytes: the rate itself. */
    CAmount GetFeePerK() const { return nZelnitsPerK; }

    /** "1.23456789 ZLN/kvB", or with ZELNIT_VB "1.234 zelnit/vB"; a negative rate
     *  gets a leading "-". */
    std::string ToString(const FeeEstimateMode& fee_estimate_mode = FeeEstimateMode::ZLN_KVB) const;

    friend bool operator==(const CFeeRate& a, const CFeeRate& b) = default;
    friend auto operator<=>(const CFeeRate& a, const CFeeRate& b) = default;
};

#endif // ZELNO_POLICY_FEERATE_H
