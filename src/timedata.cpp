#include <timedata.h>

#include <util/time.h>

#include <atomic>

namespace {

/** Set from the peers' time samples by the connection code. */
std::atomic<int64_t> g_time_offset{0};

} // namespace

int64_t GetTimeOffset()
{
    return g_time_offset.load();
}

int64_t GetAdjustedTime()
{
    return GetTime() + GetTimeOffset();
}
