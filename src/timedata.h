#ifndef ZELNO_TIMEDATA_H
#define ZELNO_TIMEDATA_H

// The network-adjusted clock: the node's clock (mockable) corrected by the median
// of the clock offsets its peers report, one sample per peer address.

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

class CNetAddr;

/** At most this many peer addresses ever give a sample, and the median window
 *  holds at most this many values. */
static constexpr int64_t MAX_TIME_SAMPLES = 200;
/** Default of -maxtimeadjustment: the largest median offset, in seconds, that is
 *  applied; a median beyond it resets the offset to 0. */
static constexpr int64_t DEFAULT_MAX_TIME_ADJUSTMENT = 70 * 60;

/** A sliding window over the last nSize values with their median. */
template <typename T>
class CMedianFilter
{
public:
    CMedianFilter(unsigned int size, T initial_value) : nSize(size)
    {
        vValues.reserve(size);
        vValues.push_back(initial_value);
        vSorted = vValues;
    }

    /** Appends value, dropping the oldest one when the window is full. */
    void input(T value)
    {
        if (vValues.size() == nSize) vValues.erase(vValues.begin());
        vValues.push_back(value);
        vSorted = vValues;
        std::sort(vSorted.begin(), vSorted.end());
    }

    /** The middle value; for an even count the mean of the two middle ones,
     *  truncated toward zero. */
    T median() const
    {
        const size_t vSortedSize = vSorted.size();
        assert(vSortedSize > 0);
        if (vSortedSize & 1) return vSorted[vSortedSize / 2];
        return (vSorted[vSortedSize / 2 - 1] + vSorted[vSortedSize / 2]) / 2;
    }

    int size() const { return static_cast<int>(vValues.size()); }
    std::vector<T> sorted() const { return vSorted; }

private:
    std::vector<T> vValues; // arrival order
    std::vector<T> vSorted;
    unsigned int nSize;
};

/** The offset in seconds of the network's time from the node's clock; 0 until
 *  enough peers have reported. Thread-safe. */
int64_t GetTimeOffset();

/** GetTime() plus GetTimeOffset(). Thread-safe. */
int64_t GetAdjustedTime();

/** Records the clock offset (peer time minus local time, seconds) that the peer at
 *  `ip` reported, once per address and for at most MAX_TIME_SAMPLES addresses, and
 *  recomputes the offset from the median when the window holds an odd count of at
 *  least 5 values. A median beyond -maxtimeadjustment resets the offset to 0 and,
 *  once per run, when no sample lies within 5 minutes of the local clock, raises
 *  the clock warning (miscellaneous warning plus a message box on uiInterface).
 *  The warning and log calls run under this module's lock; they must not call
 *  back into it. Thread-safe. */
void AddTimeData(const CNetAddr& ip, int64_t nOffsetSample);

/** Tests only: forgets every sample, the offset and the warning, as at start. */
void TestOnlyResetTimeData();

#endif // ZELNO_TIMEDATA_H
