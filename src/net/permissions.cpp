/*
 * Turns the operator's text for a listening address or a peer subnet into permission flags plus an
 * address, and turns flags back into keywords. Both public parsers first run a shared helper that
 * reads the list before the first "@" and reports where the rest starts, then each resolves that
 * rest as its own kind of address. The keywords are spelled out in the help texts, in the helper
 * and in ToStrings, so a new permission needs an entry in all three.
 */
#include <net/permissions.h>

#include <netbase.h>
#include <util/error.h>

const std::vector<std::string> NET_PERMISSIONS_DOC{
    "bloomfilter (allow requesting ZLP37 filtered blocks and transactions)",
    "noban (do not ban for misbehavior; implies download)",
    "forcerelay (relay transactions that are already in the mempool; implies relay)",
    "relay (relay even in -blocksonly mode, and unlimited transaction announcements)",
    "mempool (allow requesting ZLP35 mempool contents)",
    "download (allow getheaders during IBD, no disconnect after maxuploadtarget limit)",
    "addr (responses to GETADDR avoid hitting the cache and contain random records with the most up-to-date info)",
};

namespace {

// The permission list before the first "@"; consumed is where the address part starts.
bool TryParsePermissionFlags(const std::string& str, NetPermissionFlags& output, size_t& consumed, bilingual_str& error)
{
    NetPermissionFlags flags = NetPermissionFlags::None;
    const auto at = str.find('@');
    if (at == std::string::npos) {
        output = NetPermissionFlags::Implicit;
        consumed = 0;
        return true;
    }
    const std::string list = str.substr(0, at);
    size_t pos = 0;
    while (pos < list.size()) {
        // For "noban,,relay" the entries are "noban" (pos moves to 6), an empty one (pos 7) and
        // "relay" (pos 12, the list's size, which ends the loop).
        const auto comma = list.find(',', pos);
        const size_t len = comma == std::string::npos ? list.size() - pos : comma - pos;
        const std::string entry = list.substr(pos, len);
        pos += len;
        // pos must be past the comma before the keyword tests, because the empty-entry branch
        // continues and would otherwise loop on the same comma forever.
        if (comma != std::string::npos) ++pos;

        // Entries add up by OR, so order and repeats do not matter. The match is exact: capitals
        // or spaces around a keyword make it invalid.
        if (entry == "bloomfilter" || entry == "bloom") NetPermissions::AddFlag(flags, NetPermissionFlags::BloomFilter);
        else if (entry == "noban") NetPermissions::AddFlag(flags, NetPermissionFlags::NoBan);
        else if (entry == "forcerelay") NetPermissions::AddFlag(flags, NetPermissionFlags::ForceRelay);
        else if (entry == "mempool") NetPermissions::AddFlag(flags, NetPermissionFlags::Mempool);
        else if (entry == "download") NetPermissions::AddFlag(flags, NetPermissionFlags::Download);
        else if (entry == "all") NetPermissions::AddFlag(flags, NetPermissionFlags::All);
        else if (entry == "relay") NetPermissions::AddFlag(flags, NetPermissionFlags::Relay);
        else if (entry == "addr") NetPermissions::AddFlag(flags, NetPermissionFlags::Addr);
        else if (entry.empty()) continue;
        else {
            error = strprintf(_("Invalid P2P permission: '%s'"), entry);
            return false;
        }
    }
    output = flags;
    consumed = list.size() + 1;
    error = Untranslated("");
    return true;
}

} // namespace

// HasFlag wants all bits of a flag, so NoBan is listed as both "noban" and "download", while Relay
// alone (8) does not match ForceRelay (12).
std::vector<std::string> NetPermissions::ToStrings(NetPermissionFlags flags)
{
    std::vector<std::string> strings;
    if (HasFlag(flags, NetPermissionFlags::BloomFilter)) strings.emplace_back("bloomfilter");
    if (HasFlag(flags, NetPermissionFlags::NoBan)) strings.emplace_back("noban");
    if (HasFlag(flags, NetPermissionFlags::ForceRelay)) strings.emplace_back("forcerelay");
    if (HasFlag(flags, NetPermissionFlags::Relay)) strings.emplace_back("relay");
    if (HasFlag(flags, NetPermissionFlags::Mempool)) strings.emplace_back("mempool");
    if (HasFlag(flags, NetPermissionFlags::Download)) strings.emplace_back("download");
    if (HasFlag(flags, NetPermissionFlags::Addr)) strings.emplace_back("addr");
    return strings;
}

bool NetWhitebindPermissions::TryParse(const std::string& str, NetWhitebindPermissions& output, bilingual_str& error)
{
    NetPermissionFlags flags;
    size_t offset;
    // flags and offset have no value until the helper succeeds, so nothing may read them before
    // this return.
    if (!TryParsePermissionFlags(str, flags, offset, error)) return false;

    const std::string addr = str.substr(offset);
    CService service;
    // The 0 is the port used when the text names none, which lets the next check catch a missing
    // port and an explicit 0 alike.
    if (!Lookup(addr, service, 0, false)) {
        error = ResolveErrMsg("whitebind", addr);
        return false;
    }
    if (service.GetPort() == 0) {
        error = strprintf(_("Need to specify a port with -whitebind: '%s'"), addr);
        return false;
    }
    output.m_flags = flags;
    output.m_service = service;
    error = Untranslated("");
    return true;
}

bool NetWhitelistPermissions::TryParse(const std::string& str, NetWhitelistPermissions& output, bilingual_str& error)
{
    NetPermissionFlags flags;
    size_t offset;
    if (!TryParsePermissionFlags(str, flags, offset, error)) return false;

    const std::string net = str.substr(offset);
    CSubNet subnet;
    LookupSubNet(net, subnet);
    // The lookup's own result is not used; the validity of subnet decides.
    if (!subnet.IsValid()) {
        error = strprintf(_("Invalid netmask specified in -whitelist: '%s'"), net);
        return false;
    }
    output.m_flags = flags;
    output.m_subnet = subnet;
    error = Untranslated("");
    return true;
}
