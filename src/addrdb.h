#ifndef ZELNO_ADDRDB_H
#define ZELNO_ADDRDB_H

// The node's address files and the ban list file.
//
// "peers.dat", "anchors.dat" and the legacy ban file "banlist.dat" share one
// envelope: the network's message start, the payload, and the double SHA-256 of
// both. Writers go to a temporary name in the same directory, flush it and rename
// it over the target, so a crash leaves the old file or the new one. The ban list
// itself lives in "banlist.json", written the same way.

#include <fs.h>
#include <netaddress.h>
#include <protocol.h>
#include <serialize.h>
#include <streams.h>

#include <univalue.h>

#include <cstdint>
#include <map>
#include <vector>

class CAddrMan;

/** The most anchors the connection manager keeps from the file and hands to it. */
static constexpr int MAX_ANCHOR_ADDRESSES = 2;

/** The peers file "peers.dat" of the network data directory (fixed when built). */
class CAddrDB
{
public:
    CAddrDB();
    /** Writes the whole manager; false (logged) on any failure, the old file intact. */
    bool Write(const CAddrMan& addr) const;
    /** Reads into an empty manager; false (logged) on a missing, foreign, corrupt or
     *  unreadable file. The manager may then hold part of the file: reset it. */
    bool Read(CAddrMan& addr) const;
    /** Reads magic and body from a memory stream (no checksum); on failure resets
     *  the manager itself and returns false. */
    static bool Read(CAddrMan& addr, CDataStream& ssPeers);

private:
    fs::path m_peers_path;
};

/** Writes the anchors (block-relay-only peers at a clean shutdown) to path; a
 *  failure is logged. An empty list still gives a file (37 bytes). */
void DumpAnchors(const fs::path& anchors_db_path, const std::vector<CAddress>& anchors);

/** Reads the anchors file and deletes it, so a crash before the next clean
 *  shutdown leaves none; an empty list after any failure. */
std::vector<CAddress> ReadAnchors(const fs::path& anchors_db_path);

/** Reads an anchors list from a memory stream holding magic and list (no
 *  checksum): false on any failure. For the fuzz target. */
bool ReadAnchors(CDataStream& stream, std::vector<CAddress>& anchors);

/** The entry format version of every ban the node makes. */
static constexpr int BAN_ENTRY_VERSION = 1;

/** One ban: when it was made and when it ends, seconds since the epoch. */
class CBanEntry
{
public:
    int32_t m_version{BAN_ENTRY_VERSION}; //!< carried and written back, never tested
    int64_t m_create_time{0};
    int64_t m_ban_until{0};

    CBanEntry() = default;
    explicit CBanEntry(int64_t create_time) : m_create_time(create_time) {}
    /** From the JSON form: "version" (32-bit), "ban_created" and "banned_until"
     *  (64-bit); throws std::runtime_error for a missing or mistyped key. */
    explicit CBanEntry(const UniValue& json);

    /** {"version", "ban_created", "banned_until"}, in that order. */
    UniValue ToJson() const;
};

/** The ban list: subnet to ban, ordered by subnet. */
using banmap_t = std::map<CSubNet, CBanEntry>;

/** The ban list files: "<base>.json", and the legacy "<base>.dat" read only while
 *  no JSON file exists. Holds no state but the paths; takes no lock. */
class CBanDB
{
public:
    explicit CBanDB(fs::path ban_list_path);

    /** Writes the JSON file through a temporary name, flushed and renamed over it;
     *  false (logged) on failure, the old file intact. */
    bool Write(const banmap_t& banSet);

    /** Fills banSet from the JSON file or, when there is none, from the legacy file
     *  (then dirty is set: the JSON file must be written). False (logged) when the
     *  file read cannot be used; a JSON file that fails to parse is first renamed
     *  to "<base>.json.bad", so the operator's list is kept for inspection. */
    bool Read(banmap_t& banSet, bool& dirty);

private:
    //! Reads the legacy file into banSet: false (logged) when missing or bad.
    bool ReadLegacy(banmap_t& banSet);

    const fs::path m_dat_path;
    const fs::path m_json_path;
};

/** The subnet of a legacy ban record: base address, the 16 stored mask bytes
 *  (an IPv4 mask in the last 4) and the stored validity. Invalid when the record
 *  says so, or when the base has bits outside the mask or the mask is not a
 *  prefix. */
CSubNet SubNetFromLegacyRecord(const CNetAddr& network, const uint8_t (&mask)[16], bool valid);

/** Reads a legacy ban map payload: a count, then per entry the subnet (base
 *  address in the 16-byte form, 16 mask bytes, a validity byte), the version, both
 *  times and a dropped reason byte. The first of two entries for one subnet stays.
 *  Throws std::ios_base::failure. The stream version must lack ADDRV2_FORMAT. */
template <typename Stream>
void UnserializeLegacyBanMap(Stream& s, banmap_t& bans)
{
    const uint64_t count = ReadCompactSize(s);
    for (uint64_t i = 0; i < count; i++) {
        CNetAddr network;
        uint8_t mask[16];
        uint8_t valid;
        CBanEntry entry;
        uint8_t reason;
        s >> network;
        s.read(reinterpret_cast<char*>(mask), sizeof(mask));
        s >> valid >> entry.m_version >> entry.m_create_time >> entry.m_ban_until >> reason;
        bans.emplace(SubNetFromLegacyRecord(network, mask, valid != 0), entry);
    }
}

#endif // ZELNO_ADDRDB_H
