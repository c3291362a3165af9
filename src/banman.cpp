/*
 * Keeps timed subnet bans in a map that is mirrored to disk, and discouraged addresses in a filter
 * that is never written. A change to the map sets the dirty flag under m_cs_banned, then
 * DumpBanlist copies the map under that lock and writes the copy after releasing it. Dumps take
 * m_dump_mutex before m_cs_banned, so changing methods leave their locked block before they call
 * DumpBanlist. Expired entries are removed by sweeps, while the lookups only compare times.
 */
#include <banman.h>

#include <logging.h>
#include <node/ui_interface.h>
#include <util/time.h>
#include <util/translation.h>

BanMan::BanMan(fs::path ban_file, CClientUIInterface* client_interface, int64_t default_ban_time)
    : m_client_interface(client_interface), m_ban_db(std::move(ban_file)), m_default_ban_time(default_ban_time)
{
    if (m_client_interface) m_client_interface->InitMessage(_("Loading banlist…").translated);

    const int64_t n_start = GetTimeMillis();
    // Read is also handed the dirty flag, so loading can itself request the write at the end of
    // the constructor.
    if (m_ban_db.Read(m_banned, m_is_dirty)) {
        SweepBanned();
        LogPrint(BCLog::NET, "Loaded %d banned node addresses/subnets  %dms\n", m_banned.size(), GetTimeMillis() - n_start);
    } else {
        LogPrintf("Recreating the banlist database\n");
        m_banned = {};
        // Makes the dump below write a fresh, empty list even though no ban was changed.
        m_is_dirty = true;
    }
    DumpBanlist();
}

BanMan::~BanMan()
{
    DumpBanlist();
}

void BanMan::DumpBanlist()
{
    LOCK(m_dump_mutex);
    SweepBanned();

    banmap_t banmap;
    int64_t n_start;
    {
        LOCK(m_cs_banned);
        // Tested after the sweep, because dropping expired entries is itself a change that has to
        // reach the disk.
        if (!m_is_dirty) return;
        n_start = GetTimeMillis();
        GetBanned(banmap);
        // Cleared with the copy: a change after it sets the flag again and its own
        // dump, waiting for this one, writes it.
        m_is_dirty = false;
    }
    // A failed write marks the list dirty again, so a later dump, at the latest the destructor's,
    // retries it.
    if (!m_ban_db.Write(banmap)) SetBannedSetDirty(true);
    LogPrint(BCLog::NET, "Flushed %d banned node addresses/subnets to disk  %dms\n", banmap.size(), GetTimeMillis() - n_start);
}

void BanMan::ClearBanned()
{
    {
        LOCK(m_cs_banned);
        // Only bans are cleared; discouraged addresses stay in the filter.
        m_banned.clear();
        m_is_dirty = true;
    }
    DumpBanlist();
    NotifyBannedListChanged();
}

bool BanMan::IsDiscouraged(const CNetAddr& net_addr)
{
    LOCK(m_cs_banned);
    return m_discouraged.contains(net_addr.GetAddrBytes());
}

bool BanMan::IsBanned(const CNetAddr& net_addr)
{
    const int64_t current_time = GetTime();
    LOCK(m_cs_banned);
    for (const auto& [sub_net, ban_entry] : m_banned) {
        // Subnets may overlap, so an expired match does not end the search: another entry may
        // still ban the address.
        if (current_time < ban_entry.m_ban_until && sub_net.Match(net_addr)) return true;
    }
    return false;
}

bool BanMan::IsBanned(const CSubNet& sub_net)
{
    const int64_t current_time = GetTime();
    LOCK(m_cs_banned);
    // An exact key lookup: a ban on a wider subnet that contains this one does not count.
    const auto i = m_banned.find(sub_net);
    return i != m_banned.end() && current_time < i->second.m_ban_until;
}

void BanMan::Ban(const CNetAddr& net_addr, int64_t ban_time_offset, bool since_unix_epoch)
{
    Ban(CSubNet(net_addr), ban_time_offset, since_unix_epoch);
}

void BanMan::Discourage(const CNetAddr& net_addr)
{
    LOCK(m_cs_banned);
    m_discouraged.insert(net_addr.GetAddrBytes());
}

void BanMan::Ban(const CSubNet& sub_net, int64_t ban_time_offset, bool since_unix_epoch)
{
    CBanEntry ban_entry(GetTime());
    int64_t normalized_ban_time_offset = ban_time_offset;
    bool normalized_since_unix_epoch = since_unix_epoch;
    if (ban_time_offset <= 0) {
        normalized_ban_time_offset = m_default_ban_time;
        // The default is a duration. Were the flag left set, 86400 would be read as a moment in
        // January 1970 and the ban would have ended long ago.
        normalized_since_unix_epoch = false;
    }
    ban_entry.m_ban_until = (normalized_since_unix_epoch ? 0 : GetTime()) + normalized_ban_time_offset;

    {
        LOCK(m_cs_banned);
        CBanEntry& existing = m_banned[sub_net];
        if (existing.m_ban_until >= ban_entry.m_ban_until) return; // only ever lengthens
        existing = ban_entry;
        m_is_dirty = true;
    }
    NotifyBannedListChanged();
    // Runs with m_cs_banned released; calling it inside the block would take the two locks in the
    // opposite order to a running dump and could deadlock.
    DumpBanlist();
}

bool BanMan::Unban(const CNetAddr& net_addr)
{
    return Unban(CSubNet(net_addr));
}

bool BanMan::Unban(const CSubNet& sub_net)
{
    {
        LOCK(m_cs_banned);
        // Nothing was removed, so there is neither a notification nor a write.
        if (m_banned.erase(sub_net) == 0) return false;
        m_is_dirty = true;
    }
    NotifyBannedListChanged();
    DumpBanlist();
    return true;
}

void BanMan::GetBanned(banmap_t& banmap)
{
    LOCK(m_cs_banned);
    // The lock is already held here and taken again inside, which works because m_cs_banned is
    // recursive. Sweep and copy thus form one step.
    SweepBanned();
    banmap = m_banned;
}

void BanMan::SweepBanned()
{
    const int64_t now = GetTime();
    bool notify_ui = false;
    {
        LOCK(m_cs_banned);
        for (auto it = m_banned.begin(); it != m_banned.end();) {
            const CSubNet& sub_net = it->first;
            const CBanEntry& ban_entry = it->second;
            // An entry whose end equals the current second no longer bans, yet it is removed only
            // once that second has passed.
            if (!sub_net.IsValid() || now > ban_entry.m_ban_until) {
                // Logged before the erase, since sub_net refers into the map node that erase
                // destroys.
                LogPrint(BCLog::NET, "Removed banned node address/subnet: %s\n", sub_net.ToString());
                it = m_banned.erase(it);
                m_is_dirty = true;
                notify_ui = true;
            } else {
                ++it;
            }
        }
    }
    if (notify_ui) NotifyBannedListChanged();
}

void BanMan::SetBannedSetDirty(bool dirty)
{
    LOCK(m_cs_banned);
    m_is_dirty = dirty;
}

void BanMan::NotifyBannedListChanged()
{
    if (m_client_interface) m_client_interface->BannedListChanged();
}
