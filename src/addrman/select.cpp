// The address manager's read side: choosing an address to connect to, sampling
// addresses for replies, and the test-before-evict rule of the tried table.

#include <addrman.h>

#include <logging.h>
#include <timedata.h>

#include <iterator>

// Draws addresses at random from the new and tried tables and settles which of two addresses keeps
// a contested tried slot. Each public method takes cs and hands over to a twin with a trailing
// underscore, which takes no lock itself and relies on cs being held. The tables hold ids, with -1
// for an empty slot, and mapInfo turns an id into its entry. SelectTriedCollision returns the
// occupant that a waiting address would displace; ResolveCollisions later reads that occupant's
// nLastSuccess and nLastTry to decide which one stays.
CAddrInfo CAddrMan::Select(bool newOnly)
{
    LOCK(cs);
    return Select_(newOnly);
}

CAddrInfo CAddrMan::Select_(bool newOnly)
{
    // These two exits also keep the search finite: in a table without entries the inner loop would
    // never meet a slot other than -1.
    if (vRandom.empty()) return CAddrInfo();
    if (newOnly && nNew == 0) return CAddrInfo();

    // With entries in both tables this is an even coin flip, whatever their sizes: with 10 tried
    // and 5000 new entries, half the calls still go to the tried table.
    const bool use_tried = !newOnly && nTried > 0 && (nNew == 0 || insecure_rand.randbits(1) == 0);
    const int bucket_count = use_tried ? ADDRMAN_TRIED_BUCKET_COUNT : ADDRMAN_NEW_BUCKET_COUNT;
    // The widths have to agree with the bucket counts, since the first draw indexes the table
    // unchecked: 8 bits give 0 to 255, 10 bits give 0 to 1023.
    const int bucket_bits = use_tried ? 8 : 10;
    // Every rejection raises the odds of the next draw, so even the least likely
    // entry (chance about 0.00036) is taken after at most 44 rejections.
    double fChanceFactor = 1.0;
    while (true) {
        int nBucket = insecure_rand.randbits(bucket_bits);
        int nBucketPos = insecure_rand.randbits(6);
        const auto slot = [&]() { return use_tried ? vvTried[nBucket][nBucketPos] : vvNew[nBucket][nBucketPos]; };
        // The lambda captures by reference, so each test sees the bucket and position just moved
        // by a random step.
        while (slot() == -1) {
            nBucket = (nBucket + insecure_rand.randbits(bucket_bits)) % bucket_count;
            nBucketPos = (nBucketPos + insecure_rand.randbits(6)) % ADDRMAN_BUCKET_SIZE;
        }
        const int nId = slot();
        assert(mapInfo.count(nId) == 1);
        const CAddrInfo& info = mapInfo[nId];
        // Accepts with probability factor x chance. A chance of 0.5 passes half of the 30-bit
        // draws at first; after two rejections the factor is 1.44 and 72 percent pass.
        if (insecure_rand.randbits(30) < fChanceFactor * info.GetChance(GetAdjustedTime()) * (1 << 30)) return info;
        fChanceFactor *= 1.2;
    }
}

CAddrInfo CAddrMan::SelectTriedCollision()
{
    LOCK(cs);
    return SelectTriedCollision_();
}

CAddrInfo CAddrMan::SelectTriedCollision_()
{
    if (m_tried_collisions.empty()) return CAddrInfo();

    auto it = m_tried_collisions.begin();
    std::advance(it, insecure_rand.randrange(m_tried_collisions.size()));
    const int id_new = *it;

    const auto info_it = mapInfo.find(id_new);
    if (info_it == mapInfo.end()) {
        // The waiting entry no longer exists, so its id is dropped and this call yields nothing.
        m_tried_collisions.erase(it);
        return CAddrInfo();
    }
    const CAddrInfo& newInfo = info_it->second;
    // The contested slot is not stored with the collision; it is worked out again from the waiting
    // entry, nKey and m_asmap.
    const int tried_bucket = newInfo.GetTriedBucket(nKey, m_asmap);
    const int tried_bucket_pos = newInfo.GetBucketPosition(nKey, false, tried_bucket);
    const int id_old = vvTried[tried_bucket][tried_bucket_pos];
    if (id_old == -1) return CAddrInfo();
    return mapInfo[id_old];
}

void CAddrMan::ResolveCollisions()
{
    LOCK(cs);
    ResolveCollisions_();
}

void CAddrMan::ResolveCollisions_()
{
    for (auto it = m_tried_collisions.begin(); it != m_tried_collisions.end();) {
        const int id_new = *it;
        bool erase_collision = false;

        const auto info_it = mapInfo.find(id_new);
        if (info_it == mapInfo.end()) {
            erase_collision = true; // deleted meanwhile
        } else {
            const CAddrInfo& info_new = info_it->second;
            // Copied so that the argument of Good_ does not refer into mapInfo, which Good_ may
            // change.
            const CService addr_new = info_new;
            const int tried_bucket = info_new.GetTriedBucket(nKey, m_asmap);
            const int tried_bucket_pos = info_new.GetBucketPosition(nKey, false, tried_bucket);
            if (!info_new.IsValid()) {
                erase_collision = true;
            } else if (vvTried[tried_bucket][tried_bucket_pos] != -1) {
                const CAddrInfo& info_old = mapInfo[vvTried[tried_bucket][tried_bucket_pos]];
                // The order of tests matters: a recent success protects the occupant before any
                // failed attempt is considered.
                if (GetAdjustedTime() - info_old.nLastSuccess < ADDRMAN_REPLACEMENT_SECONDS) {
                    erase_collision = true; // the occupant is alive: it stays
                } else if (GetAdjustedTime() - info_old.nLastTry < ADDRMAN_REPLACEMENT_SECONDS) {
                    // Tested recently: replace it once the test had its minute and failed.
                    if (GetAdjustedTime() - info_old.nLastTry > 60) {
                        LogPrint(BCLog::ADDRMAN, "Replacing %s with %s in tried table\n", info_old.ToString(), info_new.ToString());
                        Good_(addr_new, false, GetAdjustedTime());
                        erase_collision = true;
                    }
                } else if (GetAdjustedTime() - info_new.nLastSuccess > ADDRMAN_UNTESTED_REPLACE_SECONDS) {
                    LogPrint(BCLog::ADDRMAN, "Unable to test; replacing %s with %s in tried table anyway\n", info_old.ToString(), info_new.ToString());
                    Good_(addr_new, false, GetAdjustedTime());
                    erase_collision = true;
                }
            } else {
                // The slot is free again: the collision has gone away.
                Good_(addr_new, false, GetAdjustedTime());
                erase_collision = true;
            }
        }
        // Erasing invalidates the iterator, so the loop continues from the one that erase returns.
        it = erase_collision ? m_tried_collisions.erase(it) : std::next(it);
    }
}

std::vector<CAddress> CAddrMan::GetAddr(size_t max_addresses, size_t max_pct, std::optional<Network> network)
{
    LOCK(cs);
    return GetAddr_(max_addresses, max_pct, network);
}

std::vector<CAddress> CAddrMan::GetAddr_(size_t max_addresses, size_t max_pct, std::optional<Network> network)
{
    size_t nNodes = vRandom.size();
    // Rounds down: 23 percent of 1010 entries is 232, and of 3 entries 0, which gives an empty
    // reply. A limit of 0 means no limit.
    if (max_pct != 0) nNodes = max_pct * nNodes / 100;
    if (max_addresses != 0) nNodes = std::min(nNodes, max_addresses);

    const int64_t now = GetAdjustedTime();
    std::vector<CAddress> addresses;
    // A partial shuffle of vRandom: it touches only the places the sample needs.
    for (unsigned int n = 0; n < vRandom.size(); n++) {
        if (addresses.size() >= nNodes) break;
        // Draws from places n to the end only, so an entry already visited cannot come up again.
        const int nRndPos = insecure_rand.randrange(vRandom.size() - n) + n;
        SwapRandom(n, nRndPos);
        assert(mapInfo.count(vRandom[n]) == 1);
        const CAddrInfo& ai = mapInfo[vRandom[n]];
        // Skipped entries do not count towards nNodes, so a filter that matches little can walk
        // all of vRandom and return fewer addresses than the limit.
        if (network.has_value() && ai.GetNetClass() != network.value()) continue;
        if (ai.IsTerrible(now)) continue;
        addresses.push_back(ai);
    }
    return addresses;
}
