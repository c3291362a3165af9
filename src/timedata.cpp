#include <timedata.h>

#include <logging.h>
#include <netaddress.h>
#include <node/ui_interface.h>
#include <sync.h>
#include <util/args.h>
#include <util/time.h>
#include <util/translation.h>
#include <warnings.h>

#include <set>

namespace {

Mutex g_timeoffset_mutex;
// All guarded by g_timeoffset_mutex.
int64_t nTimeOffset = 0;
std::set<CNetAddr> setKnown;
CMedianFilter<int64_t> vTimeOffsets(MAX_TIME_SAMPLES, 0);
bool fDone = false;

} // namespace

int64_t GetTimeOffset()
{
    LOCK(g_timeoffset_mutex);
    return nTimeOffset;
}

int64_t GetAdjustedTime()
{
    return GetTime() + GetTimeOffset();
}

void AddTimeData(const CNetAddr& ip, int64_t nOffsetSample)
{
    LOCK(g_timeoffset_mutex);

    if (setKnown.size() == MAX_TIME_SAMPLES) return;
    if (!setKnown.insert(ip).second) return;

    vTimeOffsets.input(nOffsetSample);
    LogPrint(BCLog::NET, "added time data, samples %d, offset %+d (%+d minutes)\n",
             vTimeOffsets.size(), nOffsetSample, nOffsetSample / 60);

    // The initial 0 stands for our own clock; recompute on odd counts only, so the
    // median is always one real sample.
    if (vTimeOffsets.size() < 5 || vTimeOffsets.size() % 2 != 1) return;

    const int64_t nMedian = vTimeOffsets.median();
    const std::vector<int64_t> vSorted = vTimeOffsets.sorted();
    const int64_t max_adjustment = std::max<int64_t>(0, gArgs.GetArg("-maxtimeadjustment", DEFAULT_MAX_TIME_ADJUSTMENT));
    if (nMedian >= -max_adjustment && nMedian <= max_adjustment) {
        nTimeOffset = nMedian;
    } else {
        nTimeOffset = 0;
        if (!fDone) {
            // A peer close to our clock suggests the others are wrong, not us.
            const bool fMatch = std::any_of(vSorted.begin(), vSorted.end(),
                                            [](int64_t v) { return v != 0 && v > -5 * 60 && v < 5 * 60; });
            if (!fMatch) {
                fDone = true;
                const bilingual_str strMessage = strprintf(_("Please check that your computer's date and time are correct! If your clock is wrong, %s will not work properly."), "Zelno Core");
                SetMiscWarning(strMessage);
                uiInterface.ThreadSafeMessageBox(strMessage, "", CClientUIInterface::STYLE_WARNING);
            }
        }
    }

    if (LogAcceptCategory(BCLog::NET)) {
        for (const int64_t n : vSorted) {
            LogPrint(BCLog::NET, "%+d  ", n);
        }
        LogPrint(BCLog::NET, "|  ");
        LogPrint(BCLog::NET, "nTimeOffset = %+d  (%+d minutes)\n", nTimeOffset, nTimeOffset / 60);
    }
}

void TestOnlyResetTimeData()
{
    LOCK(g_timeoffset_mutex);
    nTimeOffset = 0;
    setKnown.clear();
    vTimeOffsets = CMedianFilter<int64_t>(MAX_TIME_SAMPLES, 0);
    fDone = false;
}
