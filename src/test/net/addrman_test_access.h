#ifndef ZELNO_TEST_NET_ADDRMAN_TEST_ACCESS_H
#define ZELNO_TEST_NET_ADDRMAN_TEST_ACCESS_H

// What the address manager's tests read and set of its private state.

#include <addrman.h>

#include <optional>
#include <set>
#include <vector>

class AddrManTestAccess
{
public:
    static uint256 Key(const CAddrMan& am) { return am.nKey; }
    static int Tried(const CAddrMan& am) { return WITH_LOCK(am.cs, return am.nTried;); }
    static int New(const CAddrMan& am) { return WITH_LOCK(am.cs, return am.nNew;); }
    static size_t Collisions(const CAddrMan& am) { return WITH_LOCK(am.cs, return am.m_tried_collisions.size();); }

    /** A copy of the entry of addr's network address, if there is one. */
    static std::optional<CAddrInfo> Entry(CAddrMan& am, const CNetAddr& addr)
    {
        LOCK(am.cs);
        const CAddrInfo* info = am.Find(addr);
        if (!info) return std::nullopt;
        return *info;
    }
    static int RefCount(const CAddrInfo& info) { return info.nRefCount; }
    static bool InTried(const CAddrInfo& info) { return info.fInTried; }
    static int64_t LastSuccess(const CAddrInfo& info) { return info.nLastSuccess; }
    static int Attempts(const CAddrInfo& info) { return info.nAttempts; }
    static const CNetAddr& Source(const CAddrInfo& info) { return info.source; }

    static CAddrInfo MakeInfo(const CAddress& addr, const CNetAddr& source, int64_t last_try, int64_t last_success, int attempts)
    {
        CAddrInfo info(addr, source);
        info.nLastTry = last_try;
        info.nLastSuccess = last_success;
        info.nAttempts = attempts;
        return info;
    }

    /** Per new bucket, the services (address and port) its slots hold. */
    static std::vector<std::set<CService>> NewBuckets(const CAddrMan& am)
    {
        LOCK(am.cs);
        std::vector<std::set<CService>> out(ADDRMAN_NEW_BUCKET_COUNT);
        for (int b = 0; b < ADDRMAN_NEW_BUCKET_COUNT; b++) {
            for (int i = 0; i < ADDRMAN_BUCKET_SIZE; i++) {
                if (am.vvNew[b][i] != -1) out[b].insert(am.mapInfo.at(am.vvNew[b][i]));
            }
        }
        return out;
    }

    /** Every entry with the tried flag, as services. */
    static std::set<CService> TriedEntries(const CAddrMan& am)
    {
        LOCK(am.cs);
        std::set<CService> out;
        for (const auto& [id, info] : am.mapInfo) {
            if (info.fInTried) out.insert(info);
        }
        return out;
    }
};

#endif // ZELNO_TEST_NET_ADDRMAN_TEST_ACCESS_H
