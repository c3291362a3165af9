// Name resolution and network names.
#include <netbase.h>

#include <logging.h>
#include <util/strencodings.h>

#include <cassert>

int nConnectTimeout = DEFAULT_CONNECT_TIMEOUT;
bool fNameLookup = DEFAULT_NAME_LOOKUP;

std::vector<CNetAddr> WrappedGetAddrInfo(const std::string& name, bool allow_lookup)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // Without permission to look up, only a numeric literal parses and no DNS
    // query is sent.
    hints.ai_flags = allow_lookup ? AI_ADDRCONFIG : AI_NUMERICHOST;

    addrinfo* res = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0) return {};

    std::vector<CNetAddr> out;
    for (const addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET) {
            assert(ai->ai_addrlen >= sizeof(sockaddr_in));
            out.emplace_back(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr);
        } else if (ai->ai_family == AF_INET6) {
            assert(ai->ai_addrlen >= sizeof(sockaddr_in6));
            const auto* s6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
            out.emplace_back(s6->sin6_addr, s6->sin6_scope_id);
        }
    }
    freeaddrinfo(res);
    return out;
}

DNSLookupFn g_dns_lookup{WrappedGetAddrInfo};

namespace {

bool HasNoNul(const std::string& s) { return s.find('\0') == std::string::npos; }

bool LookupIntern(const std::string& name, std::vector<CNetAddr>& out, unsigned int max_count, bool allow_lookup, const DNSLookupFn& dns_lookup)
{
    out.clear();
    if (!HasNoNul(name)) return false;
    {
        CNetAddr special;
        if (special.SetSpecial(name)) {
            out.push_back(special);
            return true;
        }
    }
    for (const CNetAddr& addr : dns_lookup(name, allow_lookup)) {
        if (max_count > 0 && out.size() >= max_count) break;
        // An internal address only ever comes from a name's hash, never from a resolver.
        if (addr.IsInternal()) continue;
        out.push_back(addr);
    }
    return !out.empty();
}

} // namespace

bool LookupHost(const std::string& name, std::vector<CNetAddr>& out, unsigned int max_count, bool allow_lookup, DNSLookupFn dns_lookup)
{
    if (name.empty() || !HasNoNul(name)) return false;
    std::string host = name;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return LookupIntern(host, out, max_count, allow_lookup, dns_lookup);
}

bool LookupHost(const std::string& name, CNetAddr& out, bool allow_lookup, DNSLookupFn dns_lookup)
{
    if (!HasNoNul(name)) return false;
    std::vector<CNetAddr> found;
    if (!LookupHost(name, found, 1, allow_lookup, dns_lookup)) return false;
    out = found.front();
    return true;
}

bool Lookup(const std::string& name, std::vector<CService>& out, uint16_t default_port, bool allow_lookup, unsigned int max_count, DNSLookupFn dns_lookup)
{
    if (name.empty() || !HasNoNul(name)) return false;
    uint16_t port{default_port};
    std::string host;
    SplitHostPort(name, port, host);

    std::vector<CNetAddr> found;
    if (!LookupIntern(host, found, max_count, allow_lookup, dns_lookup)) return false;
    out.resize(found.size());
    for (size_t i = 0; i < found.size(); ++i) out[i] = CService(found[i], port);
    return true;
}

bool Lookup(const std::string& name, CService& out, uint16_t default_port, bool allow_lookup, DNSLookupFn dns_lookup)
{
    if (!HasNoNul(name)) return false;
    std::vector<CService> found;
    if (!Lookup(name, found, default_port, allow_lookup, 1, dns_lookup)) return false;
    out = found.front();
    return true;
}

CService LookupNumeric(const std::string& name, uint16_t default_port, DNSLookupFn dns_lookup)
{
    if (!HasNoNul(name)) return {};
    CService addr;
    // A fresh value on failure, so that a half-parsed port never leaks out.
    if (!Lookup(name, addr, default_port, false, dns_lookup)) return {};
    return addr;
}

bool LookupSubNet(const std::string& text, CSubNet& out, DNSLookupFn dns_lookup)
{
    if (!HasNoNul(text)) return false;
    const size_t slash = text.find_last_of('/');
    const std::string addr_text = text.substr(0, slash);

    std::vector<CNetAddr> found;
    if (!LookupHost(addr_text, found, 1, false, dns_lookup)) return false;
    const CNetAddr& network = found.front();
    if (slash == std::string::npos) {
        out = CSubNet(network);
        return out.IsValid();
    }
    const std::string mask_text = text.substr(slash + 1);
    uint8_t bits;
    if (ParseUInt8(mask_text, &bits)) {
        out = CSubNet(network, bits);
        return out.IsValid();
    }
    CNetAddr mask;
    if (LookupHost(mask_text, mask, false, dns_lookup)) {
        out = CSubNet(network, mask);
        return out.IsValid();
    }
    return false;
}

enum Network ParseNetwork(const std::string& name)
{
    const std::string net = ToLower(name);
    if (net == "ipv4") return NET_IPV4;
    if (net == "ipv6") return NET_IPV6;
    if (net == "onion") return NET_ONION;
    if (net == "tor") {
        LogPrintf("Warning: net name 'tor' is deprecated and will be removed in the future. You should use 'onion' instead.\n");
        return NET_ONION;
    }
    if (net == "i2p") return NET_I2P;
    return NET_UNROUTABLE;
}

std::string GetNetworkName(enum Network net)
{
    switch (net) {
    case NET_UNROUTABLE: return "not_publicly_routable";
    case NET_IPV4: return "ipv4";
    case NET_IPV6: return "ipv6";
    case NET_ONION: return "onion";
    case NET_I2P: return "i2p";
    case NET_CJDNS: return "cjdns";
    case NET_INTERNAL: return "internal";
    case NET_MAX: break;
    }
    assert(false);
    return {};
}

std::vector<std::string> GetNetworkNames(bool append_unroutable)
{
    std::vector<std::string> names{"ipv4", "ipv6", "onion", "i2p"};
    if (append_unroutable) names.push_back(GetNetworkName(NET_UNROUTABLE));
    return names;
}
