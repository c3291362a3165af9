#include <netbase.h>

#include <util/strencodings.h>

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

namespace {

/** A numeric address or a special (onion, I2P) name; never a DNS query. Square
 *  brackets around the name are dropped; internal addresses are refused. */
bool LookupNumericHost(std::string name, CNetAddr& out)
{
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    CNetAddr special;
    if (special.SetSpecial(name)) {
        out = special;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* res = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0) return false;
    bool found = false;
    for (const addrinfo* ai = res; ai && !found; ai = ai->ai_next) {
        CNetAddr addr;
        if (ai->ai_family == AF_INET) {
            addr = CNetAddr(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr);
        } else if (ai->ai_family == AF_INET6) {
            const auto* s6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
            addr = CNetAddr(s6->sin6_addr, s6->sin6_scope_id);
        } else {
            continue;
        }
        if (addr.IsInternal()) continue;
        out = addr;
        found = true;
    }
    freeaddrinfo(res);
    return found;
}

} // namespace

bool LookupSubNet(const std::string& subnet_str, CSubNet& subnet_out)
{
    if (subnet_str.find('\0') != std::string::npos) return false;
    const size_t slash = subnet_str.find_last_of('/');
    CNetAddr network;
    if (!LookupNumericHost(subnet_str.substr(0, slash), network)) return false;
    if (slash == std::string::npos) {
        subnet_out = CSubNet(network);
        return subnet_out.IsValid();
    }
    const std::string suffix = subnet_str.substr(slash + 1);
    uint8_t n;
    if (ParseUInt8(suffix, &n)) {
        subnet_out = CSubNet(network, n);
        return subnet_out.IsValid();
    }
    CNetAddr netmask;
    if (!LookupNumericHost(suffix, netmask)) return false;
    subnet_out = CSubNet(network, netmask);
    return subnet_out.IsValid();
}
