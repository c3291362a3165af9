#ifndef ZELNO_NET_PERMISSIONS_H
#define ZELNO_NET_PERMISSIONS_H

// Privileges an operator grants chosen inbound peers, and the parsers of the
// "-whitebind" and "-whitelist" values that attach them to a listening address or
// to a peer subnet. The parsers never throw: on failure they return false with the
// user-facing message in error and leave the output record untouched.

#include <netaddress.h>
#include <util/translation.h>

#include <cstdint>
#include <string>
#include <vector>

/** Help texts of the keywords, in the order option help lists them. */
extern const std::vector<std::string> NET_PERMISSIONS_DOC;

enum class NetPermissionFlags : uint32_t {
    None = 0,
    BloomFilter = (1U << 1),
    Relay = (1U << 3),
    // Implies Relay.
    ForceRelay = (1U << 2) | Relay,
    Mempool = (1U << 5),
    Download = (1U << 6),
    // Implies Download.
    NoBan = (1U << 4) | Download,
    Addr = (1U << 7),
    // The operator gave no permission list: the accept path substitutes the defaults.
    Implicit = (1U << 31),
    All = BloomFilter | ForceRelay | Relay | NoBan | Mempool | Download | Addr,
};

constexpr NetPermissionFlags operator|(NetPermissionFlags a, NetPermissionFlags b)
{
    return static_cast<NetPermissionFlags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

class NetPermissions
{
public:
    NetPermissionFlags m_flags{NetPermissionFlags::None};

    /** True when every bit of f is set in flags. */
    static bool HasFlag(NetPermissionFlags flags, NetPermissionFlags f)
    {
        return (static_cast<uint32_t>(flags) & static_cast<uint32_t>(f)) == static_cast<uint32_t>(f);
    }
    static void AddFlag(NetPermissionFlags& flags, NetPermissionFlags f) { flags = flags | f; }
    /** Only ever used to clear Implicit. */
    static void ClearFlag(NetPermissionFlags& flags, NetPermissionFlags f)
    {
        flags = static_cast<NetPermissionFlags>(static_cast<uint32_t>(flags) & ~static_cast<uint32_t>(f));
    }
    /** The keywords of flags, in a fixed order; Implicit is never named, All lists all seven. */
    static std::vector<std::string> ToStrings(NetPermissionFlags flags);
};

class NetWhitebindPermissions : public NetPermissions
{
public:
    /** Parses "[permissions@]addr:port" (address literals only, a port other than 0 required). */
    static bool TryParse(const std::string& str, NetWhitebindPermissions& output, bilingual_str& error);
    CService m_service;
};

class NetWhitelistPermissions : public NetPermissions
{
public:
    /** Parses "[permissions@]IP address or network". */
    static bool TryParse(const std::string& str, NetWhitelistPermissions& output, bilingual_str& error);
    CSubNet m_subnet;
};

#endif // ZELNO_NET_PERMISSIONS_H
