/*
 * Assigns peer addresses to table slots and moves entries between the new and tried tables as
 * announcements, attempts and successes come in. Each entry is stored in mapInfo under an integer
 * id, while mapAddr, vRandom and the two tables refer to it by that id, so adding or removing one
 * must keep them all in step, along with nNew and nTried. Public methods that change entries take
 * the lock and hand over to a twin ending in an underscore, which expects it held. An address
 * comes in through Add_ and is promoted by Good_ and MakeTried.
 */
#include <addrman.h>

#include <clientversion.h>
#include <crypto/siphash.h>
#include <hash.h>
#include <logging.h>
#include <timedata.h>
#include <util/asmap.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

// Two hashes bound the spread of a group. The first turns the address's own key into one of 8
// values (21 gives 21 % 8 = 5), and the second sees only the group and that value, so one group
// reaches at most 8 of the 256 buckets. The integer widths fed to the hasher are part of the
// result: changing one would move entries to other buckets.
int CAddrInfo::GetTriedBucket(const uint256& nKey, const std::vector<bool>& asmap) const
{
    const uint64_t hash1 = (CHashWriter(SER_GETHASH, 0) << nKey << GetKey()).GetShortHash();
    const uint64_t hash2 = (CHashWriter(SER_GETHASH, 0) << nKey << GetGroup(asmap) << (hash1 % ADDRMAN_TRIED_BUCKETS_PER_GROUP)).GetShortHash();
    const int tried_bucket = hash2 % ADDRMAN_TRIED_BUCKET_COUNT;
    if (LogAcceptCategory(BCLog::NET)) {
        LogPrint(BCLog::NET, "IP %s mapped to AS%i belongs to tried bucket %i\n", ToStringIP(), GetMappedAS(asmap), tried_bucket);
    }
    return tried_bucket;
}

// The address's own key is not hashed here, only its group. All addresses of one group announced
// by one source group therefore share a single bucket, and one source group reaches at most 64 of
// the 1024 buckets. Announcements from other source groups can give the same address further
// buckets.
int CAddrInfo::GetNewBucket(const uint256& nKey, const CNetAddr& src, const std::vector<bool>& asmap) const
{
    const std::vector<unsigned char> vchSourceGroupKey = src.GetGroup(asmap);
    const uint64_t hash1 = (CHashWriter(SER_GETHASH, 0) << nKey << GetGroup(asmap) << vchSourceGroupKey).GetShortHash();
    const uint64_t hash2 = (CHashWriter(SER_GETHASH, 0) << nKey << vchSourceGroupKey << (hash1 % ADDRMAN_NEW_BUCKETS_PER_SOURCE_GROUP)).GetShortHash();
    const int new_bucket = hash2 % ADDRMAN_NEW_BUCKET_COUNT;
    if (LogAcceptCategory(BCLog::NET)) {
        LogPrint(BCLog::NET, "IP %s mapped to AS%i belongs to new bucket %i\n", ToStringIP(), GetMappedAS(asmap), new_bucket);
    }
    return new_bucket;
}

// An entry has exactly one possible slot in a given bucket, so looking for it there takes a single
// probe. The table letter and the bucket number are hashed too, so the slot differs from bucket to
// bucket.
int CAddrInfo::GetBucketPosition(const uint256& nKey, bool fNew, int nBucket) const
{
    const uint64_t hash1 = (CHashWriter(SER_GETHASH, 0) << nKey << (fNew ? uint8_t{'N'} : uint8_t{'K'}) << int32_t{nBucket} << GetKey()).GetShortHash();
    return hash1 % ADDRMAN_BUCKET_SIZE;
}

bool CAddrInfo::IsTerrible(int64_t nNow) const
{
    if (nLastTry && nLastTry >= nNow - ADDRMAN_TEST_WINDOW) return false; // tried in the last minute
    // Widened to signed 64 bits so that the subtractions below can go negative instead of
    // wrapping.
    const int64_t time = nTime;
    if (time > nNow + ADDRMAN_FUTURE_SECONDS || time == 0) return true;   // from the future, or never
    if (nNow - time > ADDRMAN_HORIZON_SECONDS) return true;               // not heard of for a month
    if (nLastSuccess == 0 && nAttempts >= ADDRMAN_RETRIES) return true;   // never worked
    // Entries that never succeeded were already dropped at 3 attempts, so this concerns those that
    // once worked. With 10 failures, a last success 8 days ago makes the entry terrible, one 6
    // days ago does not.
    if (nNow - nLastSuccess > ADDRMAN_MIN_FAIL_SECONDS && nAttempts >= ADDRMAN_MAX_FAILURES) return true;
    return false;
}

double CAddrInfo::GetChance(int64_t nNow) const
{
    double fChance = 1.0;
    // A try in the future counts as recent.
    if (nNow - nLastTry < 60 * 10) fChance *= 0.01;
    // The exponent stops at 8 so that a long-failing entry keeps some chance. Two failures and a
    // try five minutes ago give 0.01 * 0.66 * 0.66, about 0.0044.
    fChance *= std::pow(0.66, std::min(nAttempts, 8));
    return fChance;
}

CNetAddrHash::CNetAddrHash()
    : m_salt_k0(GetRand(std::numeric_limits<uint64_t>::max())),
      m_salt_k1(GetRand(std::numeric_limits<uint64_t>::max()))
{
}

size_t CNetAddrHash::operator()(const CNetAddr& addr) const
{
    CSipHasher hasher(m_salt_k0, m_salt_k1);
    // The integer form of Write is valid only while the bytes hashed so far are a multiple of
    // eight, so the network goes in before the variable-length address bytes.
    hasher.Write(static_cast<uint64_t>(addr.GetNetwork()));
    const std::vector<unsigned char> bytes = addr.GetAddrBytes();
    hasher.Write(bytes.data(), bytes.size());
    return static_cast<size_t>(hasher.Finalize());
}

CAddrMan::CAddrMan(bool deterministic) : insecure_rand(deterministic)
{
    Reset();
}

CAddrMan::~CAddrMan()
{
    nKey.SetNull();
}

void CAddrMan::Reset()
{
    LOCK(cs);
    Reset_();
}

// Slots use -1 for empty because 0 is a valid id. The new key changes every bucket and position,
// so the tables must be emptied along with it.
void CAddrMan::Reset_()
{
    std::vector<int>().swap(vRandom);
    nKey = insecure_rand.rand256();
    for (auto& bucket : vvNew) {
        for (int& slot : bucket) slot = -1;
    }
    for (auto& bucket : vvTried) {
        for (int& slot : bucket) slot = -1;
    }
    nIdCount = 0;
    nTried = 0;
    nNew = 0;
    nLastGood = 1; // so that an attempt time of 0 (never) is earlier
    mapInfo.clear();
    mapAddr.clear();
}

size_t CAddrMan::size() const
{
    LOCK(cs);
    return vRandom.size();
}

// Looks up by address alone; the port plays no part, so callers that care about it compare it
// themselves or use FindExact. pnId is left untouched when the address is unknown. The pointer
// stays good until that entry is erased, even if the map grows.
CAddrInfo* CAddrMan::Find(const CNetAddr& addr, int* pnId)
{
    const auto it = mapAddr.find(addr);
    if (it == mapAddr.end()) return nullptr;
    if (pnId) *pnId = it->second;
    const auto it2 = mapInfo.find(it->second);
    if (it2 != mapInfo.end()) return &it2->second;
    return nullptr;
}

// The address must not be known yet, or mapAddr would be redirected and the older entry orphaned.
// The new entry has no slot and is not yet counted: the caller raises nNew and then either places
// it or calls Delete.
CAddrInfo* CAddrMan::Create(const CAddress& addr, const CNetAddr& addrSource, int* pnId)
{
    const int nId = nIdCount++;
    mapInfo[nId] = CAddrInfo(addr, addrSource);
    mapAddr[addr] = nId;
    mapInfo[nId].nRandomPos = vRandom.size();
    vRandom.push_back(nId);
    if (pnId) *pnId = nId;
    return &mapInfo[nId];
}

void CAddrMan::SwapRandom(unsigned int nRndPos1, unsigned int nRndPos2)
{
    if (nRndPos1 == nRndPos2) return;
    assert(nRndPos1 < vRandom.size() && nRndPos2 < vRandom.size());
    const int nId1 = vRandom[nRndPos1];
    const int nId2 = vRandom[nRndPos2];
    assert(mapInfo.count(nId1) == 1);
    assert(mapInfo.count(nId2) == 1);
    mapInfo[nId1].nRandomPos = nRndPos2;
    mapInfo[nId2].nRandomPos = nRndPos1;
    vRandom[nRndPos1] = nId2;
    vRandom[nRndPos2] = nId1;
}

// Takes out a new-table entry that no slot holds any more, and lowers nNew for it.
void CAddrMan::Delete(int nId)
{
    assert(mapInfo.count(nId) != 0);
    CAddrInfo& info = mapInfo[nId];
    assert(!info.fInTried);
    assert(info.nRefCount == 0);
    // Moving the id to the end lets it be popped without shifting the rest. With vRandom 7, 3, 9,
    // deleting id 3 gives 7, 9, 3 and then 7, 9.
    SwapRandom(info.nRandomPos, vRandom.size() - 1);
    vRandom.pop_back();
    // info lives inside mapInfo and serves as the key here, so this erase has to come before the
    // one that destroys it.
    mapAddr.erase(info);
    mapInfo.erase(nId);
    nNew--;
}

// Leaves the slot empty in every case. An entry that also sits in other slots merely loses one
// reference; the last reference takes the entry with it, and the count must reach 0 first because
// Delete asserts it.
void CAddrMan::ClearNew(int nUBucket, int nUBucketPos)
{
    const int nIdDelete = vvNew[nUBucket][nUBucketPos];
    if (nIdDelete == -1) return;
    assert(mapInfo.count(nIdDelete) == 1);
    CAddrInfo& infoDelete = mapInfo[nIdDelete];
    assert(infoDelete.nRefCount > 0);
    infoDelete.nRefCount--;
    vvNew[nUBucket][nUBucketPos] = -1;
    if (infoDelete.nRefCount == 0) Delete(nIdDelete);
}

// Expects an entry that is in the new table and counted in nNew. Which slots hold it is not
// recorded, so every bucket is probed at its one possible position.
void CAddrMan::MakeTried(CAddrInfo& info, int nId)
{
    for (int bucket = 0; bucket < ADDRMAN_NEW_BUCKET_COUNT; bucket++) {
        const int pos = info.GetBucketPosition(nKey, true, bucket);
        if (vvNew[bucket][pos] == nId) {
            vvNew[bucket][pos] = -1;
            info.nRefCount--;
        }
    }
    nNew--;
    assert(info.nRefCount == 0);

    const int nKBucket = info.GetTriedBucket(nKey, m_asmap);
    const int nKBucketPos = info.GetBucketPosition(nKey, false, nKBucket);
    if (vvTried[nKBucket][nKBucketPos] != -1) {
        // The occupant falls back to the new table, in its own source's bucket.
        const int nIdEvict = vvTried[nKBucket][nKBucketPos];
        assert(mapInfo.count(nIdEvict) == 1);
        CAddrInfo& infoOld = mapInfo[nIdEvict];
        infoOld.fInTried = false;
        vvTried[nKBucket][nKBucketPos] = -1;
        nTried--;

        const int nUBucket = infoOld.GetNewBucket(nKey, m_asmap);
        const int nUBucketPos = infoOld.GetBucketPosition(nKey, true, nUBucket);
        // This may delete a third entry, but neither info nor infoOld: at this point no new-table
        // slot holds either of them, so both references stay valid.
        ClearNew(nUBucket, nUBucketPos);
        assert(vvNew[nUBucket][nUBucketPos] == -1);
        infoOld.nRefCount = 1;
        vvNew[nUBucket][nUBucketPos] = nIdEvict;
        nNew++;
    }
    assert(vvTried[nKBucket][nKBucketPos] == -1);
    vvTried[nKBucket][nKBucketPos] = nId;
    nTried++;
    info.fInTried = true;
}

bool CAddrMan::Add_(const CAddress& addr, const CNetAddr& source, int64_t nTimePenalty)
{
    if (!addr.IsRoutable()) return false;

    const int64_t now = GetAdjustedTime();
    bool fNew = false;
    int nId;
    CAddrInfo* pinfo = Find(addr, &nId);

    // A peer announcing itself is not penalised.
    if (addr == source) nTimePenalty = 0;

    if (pinfo) {
        const int64_t addr_time = addr.nTime;
        const bool fCurrentlyOnline = now - addr_time < 24 * 60 * 60;
        const int64_t nUpdateInterval = fCurrentlyOnline ? 60 * 60 : 24 * 60 * 60;
        // The stored stamp moves only when it is clearly older. For a recent stamp T with a
        // penalty of 7200 seconds, it must lie before T - 3600 - 7200 = T - 10800, and it then
        // becomes T - 7200.
        if (addr_time && (!pinfo->nTime || int64_t{pinfo->nTime} < addr_time - nUpdateInterval - nTimePenalty)) {
            pinfo->nTime = static_cast<uint32_t>(std::max<int64_t>(0, addr_time - nTimePenalty));
        }
        // Announcements can only add service flags; SetServices_ is what replaces them.
        pinfo->nServices = ServiceFlags(pinfo->nServices | addr.nServices);

        if (!addr.nTime) return false;
        if (pinfo->nTime && addr.nTime <= pinfo->nTime) return false;
        if (pinfo->fInTried) return false;
        if (pinfo->nRefCount == ADDRMAN_NEW_BUCKETS_PER_ADDRESS) return false;

        // Each further reference is twice as hard to get.
        if (pinfo->nRefCount > 0) {
            // With 3 references the factor is 8, so one announcement in eight goes on to seek a
            // fourth slot.
            const uint64_t nFactor = uint64_t{1} << pinfo->nRefCount;
            if (insecure_rand.randrange(nFactor) != 0) return false;
        }
    } else {
        pinfo = Create(addr, source, &nId);
        // Clamped at zero because the stamp is unsigned: 5000 less a penalty of 7200 would
        // otherwise wrap to a date far in the future.
        pinfo->nTime = static_cast<uint32_t>(std::max<int64_t>(0, int64_t{pinfo->nTime} - nTimePenalty));
        nNew++;
        fNew = true;
    }

    // Uses the source of this announcement, not the one stored in the entry, which is how an
    // address comes to hold slots in several buckets.
    const int nUBucket = pinfo->GetNewBucket(nKey, source, m_asmap);
    const int nUBucketPos = pinfo->GetBucketPosition(nKey, true, nUBucket);
    if (vvNew[nUBucket][nUBucketPos] != nId) {
        bool fInsert = vvNew[nUBucket][nUBucketPos] == -1;
        if (!fInsert) {
            const CAddrInfo& infoExisting = mapInfo[vvNew[nUBucket][nUBucketPos]];
            // An occupant gives way if it is terrible, or if it has other slots while the newcomer
            // has none. One with 3 references drops to 2 and survives, and the newcomer gets its
            // first.
            if (infoExisting.IsTerrible(now) || (infoExisting.nRefCount > 1 && pinfo->nRefCount == 0)) {
                fInsert = true;
            }
        }
        if (fInsert) {
            ClearNew(nUBucket, nUBucketPos);
            pinfo->nRefCount++;
            vvNew[nUBucket][nUBucketPos] = nId;
        } else if (pinfo->nRefCount == 0) {
            // A just-created entry that won no slot must not remain, since each new entry needs at
            // least one reference. pinfo dangles after this call.
            Delete(nId);
        }
    }
    return fNew;
}

bool CAddrMan::Add(const CAddress& addr, const CNetAddr& source, int64_t nTimePenalty)
{
    LOCK(cs);
    const bool ret = Add_(addr, source, nTimePenalty);
    if (ret) {
        LogPrint(BCLog::ADDRMAN, "Added %s from %s: %i tried, %i new\n", addr.ToStringIPPort(), source.ToString(), nTried, nNew);
    }
    return ret;
}

bool CAddrMan::Add(const std::vector<CAddress>& vAddr, const CNetAddr& source, int64_t nTimePenalty)
{
    // One lock covers the whole batch, so no other operation sees it half added.
    LOCK(cs);
    int nAdd = 0;
    for (const CAddress& addr : vAddr) {
        nAdd += Add_(addr, source, nTimePenalty) ? 1 : 0;
    }
    if (nAdd) {
        LogPrint(BCLog::ADDRMAN, "Added %i addresses from %s: %i tried, %i new\n", nAdd, source.ToString(), nTried, nNew);
    }
    return nAdd > 0;
}

void CAddrMan::Good(const CService& addr, bool test_before_evict, int64_t nTime)
{
    LOCK(cs);
    Good_(addr, test_before_evict, nTime);
}

void CAddrMan::Good_(const CService& addr, bool test_before_evict, int64_t nTime)
{
    // Set before the lookup, so a success with an unknown address also lets Attempt_ count
    // failures again.
    nLastGood = nTime;

    int nId;
    CAddrInfo* pinfo = Find(addr, &nId);
    if (!pinfo) return;
    CAddrInfo& info = *pinfo;
    // The lookup ignored the port, so a success on another port of the same address must not be
    // credited to this entry.
    if (static_cast<const CService&>(info) != addr) return;

    // The time stamp stays, so relayed stamps do not reveal current connections.
    info.nLastSuccess = nTime;
    info.nLastTry = nTime;
    info.nAttempts = 0;

    if (info.fInTried) return;

    // Some new bucket must hold it.
    int nUBucket = -1;
    const int nRnd = insecure_rand.randrange(ADDRMAN_NEW_BUCKET_COUNT);
    for (int n = 0; n < ADDRMAN_NEW_BUCKET_COUNT; n++) {
        const int nB = (n + nRnd) % ADDRMAN_NEW_BUCKET_COUNT;
        const int nBpos = info.GetBucketPosition(nKey, true, nB);
        if (vvNew[nB][nBpos] == nId) {
            nUBucket = nB;
            break;
        }
    }
    // Only whether a slot was found matters; MakeTried finds and clears all of them itself.
    if (nUBucket == -1) return;

    const int tried_bucket = info.GetTriedBucket(nKey, m_asmap);
    const int tried_bucket_pos = info.GetBucketPosition(nKey, false, tried_bucket);
    if (test_before_evict && vvTried[tried_bucket][tried_bucket_pos] != -1) {
        // Test the occupant first; the newcomer waits in the new table.
        const int colliding_entry = vvTried[tried_bucket][tried_bucket_pos];
        const auto it = mapInfo.find(colliding_entry);
        LogPrint(BCLog::ADDRMAN, "Collision inserting element into tried table (%s), moving %s to m_tried_collisions=%d\n",
                 it != mapInfo.end() ? it->second.ToString() : "", addr.ToString(), m_tried_collisions.size());
        // The set holds ids, so repeated successes do not queue an entry twice. When it is full
        // the newcomer is simply not queued and keeps its new-table slots.
        if (m_tried_collisions.size() < ADDRMAN_SET_TRIED_COLLISION_SIZE) m_tried_collisions.insert(nId);
    } else {
        LogPrint(BCLog::ADDRMAN, "Moving %s to tried\n", addr.ToString());
        MakeTried(info, nId);
    }
}

void CAddrMan::Attempt(const CService& addr, bool fCountFailure, int64_t nTime)
{
    LOCK(cs);
    Attempt_(addr, fCountFailure, nTime);
}

CAddrInfo* CAddrMan::FindExact(const CService& addr)
{
    CAddrInfo* pinfo = Find(addr);
    if (!pinfo || static_cast<const CService&>(*pinfo) != addr) return nullptr;
    return pinfo;
}

void CAddrMan::Attempt_(const CService& addr, bool fCountFailure, int64_t nTime)
{
    CAddrInfo* pinfo = FindExact(addr);
    if (!pinfo) return;
    CAddrInfo& info = *pinfo;

    info.nLastTry = nTime;
    // At most one failure counts between two successes of the node.
    if (fCountFailure && info.nLastCountAttempt < nLastGood) {
        info.nLastCountAttempt = nTime;
        info.nAttempts++;
    }
}

void CAddrMan::Connected(const CService& addr, int64_t nTime)
{
    LOCK(cs);
    Connected_(addr, nTime);
}

void CAddrMan::Connected_(const CService& addr, int64_t nTime)
{
    CAddrInfo* pinfo = FindExact(addr);
    // The stamp must be more than 1200 seconds old: one of 1000 stays at time 2200 and is replaced
    // at 2201.
    if (pinfo && nTime - int64_t{pinfo->nTime} > ADDRMAN_CONNECTED_UPDATE_INTERVAL) pinfo->nTime = static_cast<uint32_t>(nTime);
}

void CAddrMan::SetServices(const CService& addr, ServiceFlags nServices)
{
    LOCK(cs);
    SetServices_(addr, nServices);
}

void CAddrMan::SetServices_(const CService& addr, ServiceFlags nServices)
{
    CAddrInfo* pinfo = FindExact(addr);
    if (pinfo) pinfo->nServices = nServices;
}

void CAddrMan::RemoveInvalid()
{
    for (int bucket = 0; bucket < ADDRMAN_NEW_BUCKET_COUNT; bucket++) {
        for (int i = 0; i < ADDRMAN_BUCKET_SIZE; i++) {
            const int id = vvNew[bucket][i];
            // An entry with several slots loses one reference per slot met and disappears with the
            // last.
            if (id != -1 && !mapInfo[id].IsValid()) ClearNew(bucket, i);
        }
    }
    for (int bucket = 0; bucket < ADDRMAN_TRIED_BUCKET_COUNT; bucket++) {
        for (int i = 0; i < ADDRMAN_BUCKET_SIZE; i++) {
            const int id = vvTried[bucket][i];
            if (id == -1) continue;
            const CAddrInfo& info = mapInfo[id];
            if (info.IsValid()) continue;
            // Done by hand because Delete refuses tried entries and would lower nNew instead of
            // nTried.
            vvTried[bucket][i] = -1;
            nTried--;
            SwapRandom(info.nRandomPos, vRandom.size() - 1);
            vRandom.pop_back();
            mapAddr.erase(info);
            mapInfo.erase(id);
            m_tried_collisions.erase(id);
        }
    }
}

uint256 CAddrMan::AsmapVersion() const
{
    if (m_asmap.empty()) return uint256();
    return SerializeHash(m_asmap);
}

// Works on entries already in mapInfo, in three passes: give them slots, drop those left without
// one, then remove invalid addresses. Until the second pass ends, a reference count of -1 marks a
// repeated address.
void CAddrMan::PlaceReadEntries(const std::vector<std::pair<int, int>>& bucket_entries, bool use_stored_places, int lost_tried)
{
    if (!use_stored_places) {
        LogPrint(BCLog::ADDRMAN, "Bucketing method was updated, re-bucketing addrman entries from disk\n");
    }
    for (const auto& [bucket, entry_index] : bucket_entries) {
        CAddrInfo& info = mapInfo[entry_index];
        if (info.nRefCount < 0) continue; // a repeated address
        if (info.nRefCount >= ADDRMAN_NEW_BUCKETS_PER_ADDRESS) continue;
        if (use_stored_places) {
            // Only the bucket number comes from the stored body; the position is recomputed from
            // the key. If that slot is taken, the entry still gets a try in its own source's
            // bucket below.
            const int bucket_position = info.GetBucketPosition(nKey, true, bucket);
            if (vvNew[bucket][bucket_position] == -1) {
                vvNew[bucket][bucket_position] = entry_index;
                ++info.nRefCount;
                continue;
            }
        }
        // Placed afresh, in the bucket of its own source.
        const int new_bucket = info.GetNewBucket(nKey, m_asmap);
        const int new_bucket_position = info.GetBucketPosition(nKey, true, new_bucket);
        if (vvNew[new_bucket][new_bucket_position] == -1) {
            vvNew[new_bucket][new_bucket_position] = entry_index;
            ++info.nRefCount;
        }
    }

    // New entries that found no slot are dropped. A repeated address is dropped
    // without touching the address map, which belongs to its first record.
    int nLostUnk = 0;
    for (auto it = mapInfo.cbegin(); it != mapInfo.cend();) {
        const int id = it->first;
        const CAddrInfo& info = it->second;
        // Step on first: erasing an element of an unordered_map invalidates only iterators to that
        // element.
        ++it;
        if (info.fInTried || info.nRefCount > 0) continue;
        if (info.nRefCount < 0) {
            // Delete cannot be used, since it would erase the address's mapAddr slot and with it
            // the link to the first record.
            SwapRandom(info.nRandomPos, vRandom.size() - 1);
            vRandom.pop_back();
            mapInfo.erase(id);
            nNew--;
        } else {
            Delete(id);
        }
        nLostUnk++;
    }
    if (nLostUnk > 0 || lost_tried > 0) {
        LogPrint(BCLog::ADDRMAN, "addrman lost %i new and %i tried addresses due to collisions\n", nLostUnk, lost_tried);
    }
    RemoveInvalid();
}

// Returns 1 for a slot naming an unknown id, 2 for a fault in a tried entry, 3 in a new one, 4 in
// vRandom, 5 in mapAddr, 6 in the counters and 7 for an id out of range.
int CAddrMan::CheckConsistency() const
{
    LOCK(cs);
    std::unordered_map<int, int> new_refs;
    std::set<int> tried_ids;
    for (int b = 0; b < ADDRMAN_TRIED_BUCKET_COUNT; b++) {
        for (int i = 0; i < ADDRMAN_BUCKET_SIZE; i++) {
            const int id = vvTried[b][i];
            if (id == -1) continue;
            const auto it = mapInfo.find(id);
            if (it == mapInfo.end()) return 1;
            const CAddrInfo& info = it->second;
            if (!info.fInTried || info.nRefCount != 0) return 2;
            if (info.GetTriedBucket(nKey, m_asmap) != b || info.GetBucketPosition(nKey, false, b) != i) return 2;
            if (!tried_ids.insert(id).second) return 2;
        }
    }
    for (int b = 0; b < ADDRMAN_NEW_BUCKET_COUNT; b++) {
        for (int i = 0; i < ADDRMAN_BUCKET_SIZE; i++) {
            const int id = vvNew[b][i];
            if (id == -1) continue;
            const auto it = mapInfo.find(id);
            if (it == mapInfo.end()) return 1;
            // The bucket itself cannot be recomputed, because an entry keeps only its first source
            // and further slots may come from others. Only the position within the bucket is
            // checked.
            if (it->second.fInTried || it->second.GetBucketPosition(nKey, true, b) != i) return 3;
            new_refs[id]++;
        }
    }
    int counted_tried = 0;
    for (const auto& [id, info] : mapInfo) {
        if (info.fInTried) {
            counted_tried++;
            if (!tried_ids.count(id)) return 2;
        } else {
            const int refs = new_refs.count(id) ? new_refs[id] : 0;
            if (refs < 1 || refs > ADDRMAN_NEW_BUCKETS_PER_ADDRESS || refs != info.nRefCount) return 3;
        }
        if (info.nRandomPos < 0 || static_cast<size_t>(info.nRandomPos) >= vRandom.size() || vRandom[info.nRandomPos] != id) return 4;
        const auto a = mapAddr.find(info);
        if (a == mapAddr.end() || a->second != id) return 5;
        if (id < 0 || id >= nIdCount) return 7;
    }
    // Each entry was matched to its own place above, so equal sizes prove that no stale ids are
    // left over in either index.
    if (vRandom.size() != mapInfo.size()) return 4;
    if (mapAddr.size() != mapInfo.size()) return 5;
    if (counted_tried != nTried || static_cast<size_t>(nNew + nTried) != mapInfo.size()) return 6;
    return 0;
}

std::vector<bool> CAddrMan::DecodeAsmap(fs::path path)
{
    std::vector<bool> bits;
    FILE* filestr = fsbridge::fopen(path, "rb");
    // The wrapper takes over the handle and closes it on every way out, including a throw; filestr
    // is used directly only for seeking.
    CAutoFile file(filestr, SER_STORAGE, CLIENT_VERSION);
    if (file.IsNull()) {
        LogPrintf("Failed to open asmap file from disk\n");
        return bits;
    }
    std::fseek(filestr, 0, SEEK_END);
    const int length = static_cast<int>(std::ftell(filestr));
    LogPrintf("Opened asmap file %s (%d bytes) from disk\n", ("\"" + path.string() + "\""), length);
    std::fseek(filestr, 0, SEEK_SET);
    uint8_t cur_byte;
    for (int i = 0; i < length; ++i) {
        file >> cur_byte;
        for (int bit = 0; bit < 8; ++bit) {
            // Lowest bit first: a byte of 5 gives 1, 0, 1 and then five zeros.
            bits.push_back((cur_byte >> bit) & 1);
        }
    }
    file.fclose();
    if (!SanityCheckASMap(bits, 128)) {
        LogPrintf("Sanity check of asmap file %s failed\n", ("\"" + path.string() + "\""));
        return {};
    }
    return bits;
}
