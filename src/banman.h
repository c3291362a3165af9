#ifndef ZELNO_BANMAN_H
#define ZELNO_BANMAN_H

// The ban manager: subnets an operator banned until a time, kept in the ban list
// file, and addresses of misbehaving peers, discouraged in a bounded in-memory
// filter. Banning disconnects nobody by itself: callers that ban also drop peers.

#include <addrdb.h>
#include <bloom.h>
#include <fs.h>
#include <netaddress.h>
#include <sync.h>

#include <cstdint>

class CClientUIInterface;

/** Default of -bantime: seconds a ban lasts when made without a positive duration. */
static constexpr int64_t DEFAULT_MISBEHAVING_BANTIME = 60 * 60 * 24;

/** Every operation may be called from any thread and takes the manager's own
 *  locks; callers hold none of them. BannedListChanged is raised after an
 *  operation has released its lock, except from the sweep inside GetBanned, which
 *  raises it with the lock held: listeners must not wait on threads that use the
 *  ban manager. */
class BanMan
{
public:
    /** Reads the ban list from "<ban_file>.json" (or the legacy "<ban_file>.dat"),
     *  drops expired entries and writes the JSON file back when anything changed or
     *  could not be read. ui may be null. */
    BanMan(fs::path ban_file, CClientUIInterface* client_interface, int64_t default_ban_time);
    /** Writes pending changes. */
    ~BanMan();
    BanMan(const BanMan&) = delete;
    BanMan& operator=(const BanMan&) = delete;

    /** Bans the subnet until now + ban_time_offset, or until ban_time_offset itself
     *  with since_unix_epoch; a duration of 0 or less means the default duration.
     *  A ban only ever lengthens: an earlier or equal end changes nothing. */
    void Ban(const CSubNet& sub_net, int64_t ban_time_offset = 0, bool since_unix_epoch = false);
    void Ban(const CNetAddr& net_addr, int64_t ban_time_offset = 0, bool since_unix_epoch = false);
    /** Removes exactly this subnet (an address: its single-address subnet); false
     *  when it was not listed. */
    bool Unban(const CSubNet& sub_net);
    bool Unban(const CNetAddr& net_addr);
    void ClearBanned();

    /** Whether exactly this subnet has an unexpired ban. */
    bool IsBanned(const CSubNet& sub_net);
    /** Whether some unexpired ban's subnet contains the address. */
    bool IsBanned(const CNetAddr& net_addr);

    void Discourage(const CNetAddr& net_addr);
    /** May answer yes for a never discouraged address (about one in a million). */
    bool IsDiscouraged(const CNetAddr& net_addr);

    /** Drops expired entries, then copies the list into banmap. */
    void GetBanned(banmap_t& banmap);

    /** Writes the list to its file when it changed since the last write. Dumps run
     *  one at a time; a change made during a dump stays pending for the next one. */
    void DumpBanlist();

private:
    void SetBannedSetDirty(bool dirty = true);
    //! Drops entries that expired or are not valid subnets.
    void SweepBanned();
    void NotifyBannedListChanged();

    RecursiveMutex m_cs_banned;
    banmap_t m_banned;       // guarded by m_cs_banned
    bool m_is_dirty{false};  // guarded by m_cs_banned
    CClientUIInterface* m_client_interface = nullptr;
    CBanDB m_ban_db;
    const int64_t m_default_ban_time;
    CRollingBloomFilter m_discouraged{50000, 0.000001}; // guarded by m_cs_banned
    //! Held across the copy, the write and the clearing of the dirty flag.
    Mutex m_dump_mutex;
};

#endif // ZELNO_BANMAN_H
