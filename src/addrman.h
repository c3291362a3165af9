#ifndef ZELNO_ADDRMAN_H
#define ZELNO_ADDRMAN_H

// The address manager: the node's store of peer addresses it may connect to, in a
// "new" table (heard of, never connected) and a "tried" table (connected once).
// Where an entry sits is chosen by hashes keyed with a secret, over the address's
// group and, in the new table, the group of the peer that told us, so one group can
// only fill a small, unpredictable part of each table.

#include <fs.h>
#include <netaddress.h>
#include <protocol.h>
#include <random.h>
#include <serialize.h>
#include <streams.h>
#include <sync.h>
#include <uint256.h>
#include <util/strprintf.h>

#include <cstdint>
#include <ios>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

class AddrManTestAccess;

/** One entry of the address manager: an address with what we know of our own
 *  attempts to reach it. */
class CAddrInfo : public CAddress
{
public:
    //! Our last connection attempt, successful or not; 0 = never.
    int64_t nLastTry{0};
    //! The last attempt that counted in nAttempts.
    int64_t nLastCountAttempt{0};

private:
    //! The peer (or pseudo-source) that first told us about this address.
    CNetAddr source;
    //! Our last successful connection; 0 = never.
    int64_t nLastSuccess{0};
    //! Attempts since the last success.
    int nAttempts{0};
    //! New-table slots holding this entry (0 to 8).
    int nRefCount{0};
    bool fInTried{false};
    //! Index of this entry's id in vRandom; -1 when not placed.
    int nRandomPos{-1};

    friend class CAddrMan;
    friend class AddrManTestAccess;

public:
    CAddrInfo() = default;
    CAddrInfo(const CAddress& addrIn, const CNetAddr& addrSource) : CAddress(addrIn), source(addrSource) {}

    SERIALIZE_METHODS(CAddrInfo, obj)
    {
        READWRITE(AsBase<CAddress>(obj), obj.source, obj.nLastSuccess, obj.nAttempts);
    }

    //! The tried bucket, in [0, 256).
    int GetTriedBucket(const uint256& nKey, const std::vector<bool>& asmap) const;
    //! The new bucket for an announcement from src, in [0, 1024).
    int GetNewBucket(const uint256& nKey, const CNetAddr& src, const std::vector<bool>& asmap) const;
    //! The new bucket for the entry's own source.
    int GetNewBucket(const uint256& nKey, const std::vector<bool>& asmap) const { return GetNewBucket(nKey, source, asmap); }
    //! The slot in a bucket, in [0, 64).
    int GetBucketPosition(const uint256& nKey, bool fNew, int nBucket) const;

    //! Whether the entry is worthless: may be overwritten and is left out of replies.
    bool IsTerrible(int64_t nNow) const;
    //! The relative chance of being picked by Select, about 0.00036 to 1.
    double GetChance(int64_t nNow) const;
};

/** The SipHash of an address keyed with salts drawn per map, for mapAddr. */
class CNetAddrHash
{
public:
    CNetAddrHash();
    size_t operator()(const CNetAddr& addr) const;

private:
    uint64_t m_salt_k0;
    uint64_t m_salt_k1;
};

static constexpr int ADDRMAN_TRIED_BUCKET_COUNT = 256;
static constexpr int ADDRMAN_NEW_BUCKET_COUNT = 1024;
static constexpr int ADDRMAN_BUCKET_SIZE = 64;
static constexpr int ADDRMAN_TRIED_BUCKETS_PER_GROUP = 8;
static constexpr int ADDRMAN_NEW_BUCKETS_PER_SOURCE_GROUP = 64;
static constexpr int ADDRMAN_NEW_BUCKETS_PER_ADDRESS = 8;
static constexpr size_t ADDRMAN_SET_TRIED_COLLISION_SIZE = 10;
//! A tried entry is never terrible within this many seconds of its last try.
static constexpr int64_t ADDRMAN_TEST_WINDOW = 60;
//! A time stamp up to this far in the future is believed.
static constexpr int64_t ADDRMAN_FUTURE_SECONDS = 10 * 60;
//! Not heard of for this long: terrible.
static constexpr int64_t ADDRMAN_HORIZON_SECONDS = 30 * 24 * 60 * 60;
//! Failures without any success that make an entry terrible.
static constexpr int ADDRMAN_RETRIES = 3;
//! Within this window, this many failures make an entry terrible.
static constexpr int64_t ADDRMAN_MIN_FAIL_SECONDS = 7 * 24 * 60 * 60;
static constexpr int ADDRMAN_MAX_FAILURES = 10;
//! Connected refreshes the time stamp at most this often.
static constexpr int64_t ADDRMAN_CONNECTED_UPDATE_INTERVAL = 20 * 60;
//! ResolveCollisions: an occupant that succeeded (or was tested) this recently counts as alive.
static constexpr int64_t ADDRMAN_REPLACEMENT_SECONDS = 4 * 60 * 60;
//! ResolveCollisions: replace an untested occupant once the newcomer's success is this old.
static constexpr int64_t ADDRMAN_UNTESTED_REPLACE_SECONDS = 40 * 60;

/** The address manager. One per node, allocated on the heap (the tables are about
 *  320 KiB) and never copied. Every public operation takes `cs` for its whole run;
 *  callers must not hold it. Under `cs` the manager calls only its own random
 *  source, the hashes, GetAdjustedTime and the logger, never back into a caller.
 *  Time arguments are seconds of network-adjusted time read by the caller. */
class CAddrMan
{
public:
    /** Body layouts of the stored form, as the format byte names them. */
    enum Format : uint8_t {
        V0_HISTORICAL = 0,    //!< bucket count stored as is, no map version
        V1_DETERMINISTIC = 1, //!< bucket count XOR 2^30
        V2_ASMAP = 2,         //!< plus the map version
        V3_ZLP155 = 3,        //!< plus addresses in the variable-length form
    };
    static constexpr Format FILE_FORMAT = V3_ZLP155;
    //! The compatibility byte is this plus the lowest format a reader must know.
    static constexpr uint8_t INCOMPATIBILITY_BASE = 32;

    /** An empty manager with a fresh random key. With `deterministic` (tests and
     *  benchmarks only) the key and every random choice are fixed. */
    explicit CAddrMan(bool deterministic = false);
    ~CAddrMan();
    CAddrMan(const CAddrMan&) = delete;
    CAddrMan& operator=(const CAddrMan&) = delete;

    /** The autonomous-system map program; empty when none is loaded. Set once at
     *  start-up before the peers file is read, never changed afterwards. */
    std::vector<bool> m_asmap;

    /** Writes the stored body (always the newest format). Holds `cs` for the whole body. */
    template <typename Stream>
    void Serialize(Stream& s_) const;

    /** Reads a stored body into this manager, which must be empty. Throws
     *  std::ios_base::failure on a bad body, leaving the manager partly filled:
     *  the caller resets it. m_asmap must be set before. */
    template <typename Stream>
    void Unserialize(Stream& s_);

    //! Empties the manager and draws a new key; keeps m_asmap.
    void Reset();

    //! Number of entries.
    size_t size() const;

    //! Adds or refreshes addr heard from source: true when a new entry was made.
    bool Add(const CAddress& addr, const CNetAddr& source, int64_t nTimePenalty = 0);
    //! Add for each address in order: true when at least one new entry was made.
    bool Add(const std::vector<CAddress>& vAddr, const CNetAddr& source, int64_t nTimePenalty = 0);

    //! A connection to addr succeeded.
    void Good(const CService& addr, bool test_before_evict, int64_t nTime);
    //! We are trying addr; fCountFailure says whether it may count as a failure.
    void Attempt(const CService& addr, bool fCountFailure, int64_t nTime);
    //! A connected outbound peer at addr is going away: refresh its time stamp.
    void Connected(const CService& addr, int64_t nTime);
    //! Replaces the service flags of a known address.
    void SetServices(const CService& addr, ServiceFlags nServices);

    //! Picks an address for the next outbound attempt (from the new table only with
    //! newOnly); the empty entry when there is none.
    CAddrInfo Select(bool newOnly = false);
    //! The tried entry that a random pending collision would evict, or the empty entry.
    CAddrInfo SelectTriedCollision();
    //! Settles the pending tried-table collisions that can be settled now.
    void ResolveCollisions();
    //! A random sample of non-terrible entries: at most max_addresses and
    //! max_pct percent of all (0: no bound), of one network class when given.
    std::vector<CAddress> GetAddr(size_t max_addresses, size_t max_pct, std::optional<Network> network);

    /** Reads an AS map file; empty when it cannot be opened or fails the sanity
     *  check (both logged). A file that shrinks while read throws. */
    static std::vector<bool> DecodeAsmap(fs::path path);

    /** Checks every invariant of the tables: 0 when all hold, else the number of the
     *  first one broken (negative for a table-level break). For tests. */
    int CheckConsistency() const;

private:
    friend class AddrManTestAccess;

    uint256 nKey;
    mutable FastRandomContext insecure_rand;
    mutable Mutex cs;

    int nIdCount;
    std::unordered_map<int, CAddrInfo> mapInfo;
    std::unordered_map<CNetAddr, int, CNetAddrHash> mapAddr;
    std::vector<int> vRandom;
    int nTried;
    int vvTried[ADDRMAN_TRIED_BUCKET_COUNT][ADDRMAN_BUCKET_SIZE];
    int nNew;
    int vvNew[ADDRMAN_NEW_BUCKET_COUNT][ADDRMAN_BUCKET_SIZE];
    int64_t nLastGood;
    std::set<int> m_tried_collisions;

    // The internal operations require cs held.
    CAddrInfo* Find(const CNetAddr& addr, int* pnId = nullptr);
    //! The entry with exactly this address and port, or null.
    CAddrInfo* FindExact(const CService& addr);
    CAddrInfo* Create(const CAddress& addr, const CNetAddr& addrSource, int* pnId = nullptr);
    void SwapRandom(unsigned int nRndPos1, unsigned int nRndPos2);
    void Delete(int nId);
    void ClearNew(int nUBucket, int nUBucketPos);
    void MakeTried(CAddrInfo& info, int nId);
    void Reset_();
    bool Add_(const CAddress& addr, const CNetAddr& source, int64_t nTimePenalty);
    void Good_(const CService& addr, bool test_before_evict, int64_t nTime);
    void Attempt_(const CService& addr, bool fCountFailure, int64_t nTime);
    void Connected_(const CService& addr, int64_t nTime);
    void SetServices_(const CService& addr, ServiceFlags nServices);
    void RemoveInvalid();
    CAddrInfo Select_(bool newOnly);
    CAddrInfo SelectTriedCollision_();
    void ResolveCollisions_();
    std::vector<CAddress> GetAddr_(size_t max_addresses, size_t max_pct, std::optional<Network> network);
    //! The map version that the stored body keeps: zero without a map.
    uint256 AsmapVersion() const;
    //! Places the entries of a body just read (the tail of Unserialize).
    void PlaceReadEntries(const std::vector<std::pair<int, int>>& bucket_entries, bool use_stored_places, int lost_tried);
};

template <typename Stream>
void CAddrMan::Serialize(Stream& s_) const
{
    LOCK(cs);
    // Every address of the body goes out in the variable-length form.
    OverrideStream<Stream> s(&s_, s_.GetType(), s_.GetVersion() | ADDRV2_FORMAT);
    s << static_cast<uint8_t>(FILE_FORMAT);
    s << static_cast<uint8_t>(INCOMPATIBILITY_BASE + FILE_FORMAT);
    s << nKey;
    s << nNew;
    s << nTried;
    s << static_cast<int32_t>(ADDRMAN_NEW_BUCKET_COUNT ^ (1 << 30));

    std::unordered_map<int, int> mapUnkIds;
    int nIds = 0;
    for (const auto& [id, info] : mapInfo) {
        mapUnkIds[id] = nIds;
        if (info.nRefCount) {
            assert(nIds != nNew); // the new count must match the entries
            s << info;
            nIds++;
        }
    }
    nIds = 0;
    for (const auto& [id, info] : mapInfo) {
        if (info.fInTried) {
            assert(nIds != nTried);
            s << info;
            nIds++;
        }
    }
    for (int bucket = 0; bucket < ADDRMAN_NEW_BUCKET_COUNT; bucket++) {
        int nSize = 0;
        for (int i = 0; i < ADDRMAN_BUCKET_SIZE; i++) {
            if (vvNew[bucket][i] != -1) nSize++;
        }
        s << nSize;
        for (int i = 0; i < ADDRMAN_BUCKET_SIZE; i++) {
            if (vvNew[bucket][i] != -1) {
                const int nIndex = mapUnkIds[vvNew[bucket][i]];
                s << nIndex;
            }
        }
    }
    s << AsmapVersion();
}

template <typename Stream>
void CAddrMan::Unserialize(Stream& s_)
{
    LOCK(cs);
    assert(vRandom.empty());

    uint8_t format_byte;
    s_ >> format_byte;
    const Format format = static_cast<Format>(format_byte);
    OverrideStream<Stream> s(&s_, s_.GetType(), s_.GetVersion() | (format >= V3_ZLP155 ? ADDRV2_FORMAT : 0));

    uint8_t compat;
    s >> compat;
    const uint8_t lowest_compatible = compat - INCOMPATIBILITY_BASE;
    if (lowest_compatible > FILE_FORMAT) {
        throw std::ios_base::failure(strprintf(
            "Unsupported format of addrman database: %u. It is compatible with formats >=%u, "
            "but the maximum supported by this version of %s is %u.",
            format_byte, lowest_compatible, "Zelno Core", static_cast<uint8_t>(FILE_FORMAT)));
    }

    s >> nKey;
    s >> nNew;
    s >> nTried;
    int nUBuckets = 0;
    s >> nUBuckets;
    if (format >= V1_DETERMINISTIC) nUBuckets ^= (1 << 30);

    if (static_cast<uint32_t>(nNew) > ADDRMAN_NEW_BUCKET_COUNT * ADDRMAN_BUCKET_SIZE) {
        throw std::ios_base::failure(strprintf("Corrupt CAddrMan serialization: nNew=%d, should be in [0, %u]",
                                               nNew, ADDRMAN_NEW_BUCKET_COUNT * ADDRMAN_BUCKET_SIZE));
    }
    if (static_cast<uint32_t>(nTried) > ADDRMAN_TRIED_BUCKET_COUNT * ADDRMAN_BUCKET_SIZE) {
        throw std::ios_base::failure(strprintf("Corrupt CAddrMan serialization: nTried=%d, should be in [0, %u]",
                                               nTried, ADDRMAN_TRIED_BUCKET_COUNT * ADDRMAN_BUCKET_SIZE));
    }

    // New entries get the ids 0 to nNew - 1, the places the bucket lists refer to.
    // A record whose address is already known keeps its id (so the places stay
    // right) but gets no address-map slot and no references; it is dropped below.
    for (int n = 0; n < nNew; n++) {
        CAddrInfo& info = mapInfo[n];
        s >> info;
        if (!mapAddr.emplace(info, n).second) info.nRefCount = -1; // marks the duplicate
        info.nRandomPos = vRandom.size();
        vRandom.push_back(n);
    }
    nIdCount = nNew;

    int nLost = 0;
    for (int n = 0; n < nTried; n++) {
        CAddrInfo info;
        s >> info;
        const int nKBucket = info.GetTriedBucket(nKey, m_asmap);
        const int nKBucketPos = info.GetBucketPosition(nKey, false, nKBucket);
        if (vvTried[nKBucket][nKBucketPos] == -1 && mapAddr.count(info) == 0) {
            info.nRandomPos = vRandom.size();
            info.fInTried = true;
            vRandom.push_back(nIdCount);
            mapInfo[nIdCount] = info;
            mapAddr[info] = nIdCount;
            vvTried[nKBucket][nKBucketPos] = nIdCount;
            nIdCount++;
        } else {
            nLost++;
        }
    }
    nTried -= nLost;

    // Remember (bucket, entry index) pairs; indexes outside the new entries are ignored.
    std::vector<std::pair<int, int>> bucket_entries;
    for (int bucket = 0; bucket < nUBuckets; bucket++) {
        int num_entries = 0;
        s >> num_entries;
        for (int n = 0; n < num_entries; n++) {
            int entry_index = 0;
            s >> entry_index;
            if (entry_index >= 0 && entry_index < nNew) bucket_entries.emplace_back(bucket, entry_index);
        }
    }

    uint256 supplied_asmap_version;
    if (format >= V2_ASMAP) s >> supplied_asmap_version;
    const bool use_stored_places = nUBuckets == ADDRMAN_NEW_BUCKET_COUNT && supplied_asmap_version == AsmapVersion();
    PlaceReadEntries(bucket_entries, use_stored_places, nLost);
}

#endif // ZELNO_ADDRMAN_H
