// What an address is good for: validity, routability, its network class, how well
// one of ours suits a partner, and the group it counts in.

#include <netaddress.h>

#include <crypto/common.h>
#include <util/asmap.h>

#include <algorithm>
#include <initializer_list>

namespace {

/** Whether bytes begins with the listed values. */
template <typename Bytes>
bool Prefix(const Bytes& bytes, std::initializer_list<uint8_t> prefix)
{
    // The size test runs first so that std::equal cannot read past a 4-byte IPv4 address when the
    // prefix is longer.
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

} // namespace

bool CNetAddr::IsRFC1918() const
{
    return IsIPv4() && (m_addr[0] == 10 || (m_addr[0] == 192 && m_addr[1] == 168) ||
                        (m_addr[0] == 172 && m_addr[1] >= 16 && m_addr[1] <= 31));
}

bool CNetAddr::IsRFC2544() const
{
    return IsIPv4() && m_addr[0] == 198 && (m_addr[1] == 18 || m_addr[1] == 19);
}

bool CNetAddr::IsRFC3927() const
{
    return IsIPv4() && Prefix(m_addr, {169, 254});
}

bool CNetAddr::IsRFC6598() const
{
    return IsIPv4() && m_addr[0] == 100 && m_addr[1] >= 64 && m_addr[1] <= 127;
}

bool CNetAddr::IsRFC5737() const
{
    return IsIPv4() && (Prefix(m_addr, {192, 0, 2}) || Prefix(m_addr, {198, 51, 100}) || Prefix(m_addr, {203, 0, 113}));
}

bool CNetAddr::IsRFC3849() const
{
    return IsIPv6() && Prefix(m_addr, {0x20, 0x01, 0x0D, 0xB8});
}

bool CNetAddr::IsRFC3964() const
{
    return IsIPv6() && Prefix(m_addr, {0x20, 0x02});
}

bool CNetAddr::IsRFC6052() const
{
    return IsIPv6() && Prefix(m_addr, {0x00, 0x64, 0xFF, 0x9B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
}

bool CNetAddr::IsRFC4380() const
{
    return IsIPv6() && Prefix(m_addr, {0x20, 0x01, 0x00, 0x00});
}

bool CNetAddr::IsRFC4862() const
{
    // All eight leading bytes are compared, so fe80::1 matches but fe80:0:0:1::1 does not.
    return IsIPv6() && Prefix(m_addr, {0xFE, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
}

bool CNetAddr::IsRFC4193() const
{
    // Masking off the lowest bit makes the test seven bits long: 0xFC and 0xFD both match.
    return IsIPv6() && (m_addr[0] & 0xFE) == 0xFC;
}

bool CNetAddr::IsRFC6145() const
{
    // Here the FFFF group sits in bytes 8 and 9, followed by two zero bytes; in the IPv4-mapped
    // prefix it sits in bytes 10 and 11.
    return IsIPv6() && Prefix(m_addr, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00});
}

bool CNetAddr::IsRFC4843() const
{
    // 28 bits are three whole bytes and the high half of the fourth: 2001:1f:: matches, 2001:20::
    // does not.
    return IsIPv6() && Prefix(m_addr, {0x20, 0x01, 0x00}) && (m_addr[3] & 0xF0) == 0x10;
}

bool CNetAddr::IsRFC7343() const
{
    return IsIPv6() && Prefix(m_addr, {0x20, 0x01, 0x00}) && (m_addr[3] & 0xF0) == 0x20;
}

bool CNetAddr::IsHeNet() const
{
    return IsIPv6() && Prefix(m_addr, {0x20, 0x01, 0x04, 0x70});
}

bool CNetAddr::IsLocal() const
{
    if (IsIPv4() && (m_addr[0] == 127 || m_addr[0] == 0)) return true;
    static const std::array<uint8_t, 16> loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // The network test must come first, because the comparison reads 16 bytes and an IPv4 address
    // has only 4.
    return IsIPv6() && std::equal(loopback.begin(), loopback.end(), m_addr.begin());
}

bool CNetAddr::IsValid() const
{
    // The unspecified address, which is also what a discarded address reads as.
    if (IsIPv6() && std::all_of(m_addr.begin(), m_addr.end(), [](uint8_t b) { return b == 0; })) return false;
    // CJDNS addresses all lie in fc00::/8, so another first byte cannot belong to that network.
    if (IsCJDNS() && m_addr[0] != 0xFC) return false;
    // Documentation addresses are never real hosts.
    if (IsRFC3849()) return false;
    if (IsInternal()) return false;
    if (IsIPv4()) {
        const uint32_t addr = ReadBE32(m_addr.data());
        if (addr == INADDR_ANY || addr == INADDR_NONE) return false;
    }
    return true;
}

bool CNetAddr::IsRoutable() const
{
    // Documentation IPv6 addresses need no test of their own here, since IsValid already refuses
    // them. The IPv4 documentation ranges count as valid and are excluded only at this point.
    return IsValid() && !(IsRFC1918() || IsRFC2544() || IsRFC3927() || IsRFC4862() || IsRFC6598() || IsRFC5737() ||
                          IsRFC4193() || IsRFC4843() || IsRFC7343() || IsLocal() || IsInternal());
}

Network CNetAddr::GetNetwork() const
{
    if (IsInternal()) return NET_INTERNAL;
    if (!IsRoutable()) return NET_UNROUTABLE;
    return m_net;
}

Network CNetAddr::GetNetClass() const
{
    if (IsInternal()) return NET_INTERNAL;
    if (!IsRoutable()) return NET_UNROUTABLE;
    // Must precede the return of m_net, which would report NET_IPV6 for a 6to4 or Teredo address.
    if (HasLinkedIPv4()) return NET_IPV4;
    return m_net;
}

bool CNetAddr::HasLinkedIPv4() const
{
    return IsRoutable() && (IsIPv4() || IsRFC6145() || IsRFC6052() || IsRFC3964() || IsRFC4380());
}

uint32_t CNetAddr::GetLinkedIPv4() const
{
    if (IsIPv4()) return ReadBE32(m_addr.data());
    // Both forms have a 96-bit prefix, which leaves the IPv4 address in the last four bytes.
    if (IsRFC6052() || IsRFC6145()) return ReadBE32(m_addr.data() + m_addr.size() - 4);
    // 6to4 puts the IPv4 address right after the 16-bit prefix: 2002:102:304:: gives 0x01020304,
    // that is 1.2.3.4.
    if (IsRFC3964()) return ReadBE32(m_addr.data() + 2);
    // Teredo keeps the client's address inverted.
    if (IsRFC4380()) return ~ReadBE32(m_addr.data() + m_addr.size() - 4);
    assert(false);
    return 0;
}

int CNetAddr::GetReachabilityFrom(const CNetAddr* paddrPartner) const
{
    // Kinds beyond the stored networks, for the table below.
    enum Kind { IPV4, IPV6, TEREDO, ONION, I2P, CJDNS, OTHER };
    if (!IsRoutable() || IsInternal()) return REACH_UNREACHABLE;

    Kind ours;
    switch (m_net) {
    case NET_IPV4: ours = IPV4; break;
    case NET_IPV6: ours = IsRFC4380() ? TEREDO : IPV6; break;
    case NET_ONION: ours = ONION; break;
    case NET_I2P: ours = I2P; break;
    case NET_CJDNS: ours = CJDNS; break;
    default: return REACH_UNREACHABLE;
    }

    // Absent, unroutable, internal and CJDNS partners share the last row.
    Kind theirs = OTHER;
    // The null test has to lead the chain because every later branch dereferences the pointer. An
    // empty branch keeps OTHER.
    if (paddrPartner == nullptr) {
    } else if (paddrPartner->IsRFC4380()) {
        // Tested ahead of the IsIPv6 branch, which would otherwise claim Teredo partners as plain
        // IPv6.
        theirs = TEREDO;
    } else if (paddrPartner->IsInternal() || !paddrPartner->IsRoutable()) {
    } else if (paddrPartner->IsIPv4()) {
        theirs = IPV4;
    } else if (paddrPartner->IsIPv6()) {
        theirs = IPV6;
    } else if (paddrPartner->IsTor()) {
        theirs = ONION;
    } else if (paddrPartner->IsI2P()) {
        theirs = I2P;
    }
    // Teredo is left out because it already has its own kind; the flag only matters in the IPv6
    // partner row.
    const bool tunnel = IsRFC3964() || IsRFC6052() || IsRFC6145();

    switch (theirs) {
    case IPV4:
        // An IPv4 partner gives all our non-IPv4 addresses the same low rank.
        return ours == IPV4 ? REACH_IPV4 : REACH_DEFAULT;
    case IPV6:
        switch (ours) {
        case IPV4: return REACH_IPV4;
        // A native IPv6 address outranks our IPv4 one for an IPv6 partner, while a tunnelled one
        // ranks below it.
        case IPV6: return tunnel ? REACH_IPV6_WEAK : REACH_IPV6_STRONG;
        case TEREDO: return REACH_TEREDO;
        default: return REACH_DEFAULT;
        }
    case ONION:
        switch (ours) {
        case IPV4: return REACH_IPV4;
        // For an onion partner our onion address beats IPv4, and everything else falls to the
        // default rank.
        case ONION: return REACH_PRIVATE;
        default: return REACH_DEFAULT;
        }
    case I2P:
        return ours == I2P ? REACH_PRIVATE : REACH_DEFAULT;
    case TEREDO:
        switch (ours) {
        case IPV4: return REACH_IPV4;
        case IPV6: return REACH_IPV6_WEAK;
        case TEREDO: return REACH_TEREDO;
        default: return REACH_DEFAULT;
        }
    default:
        // With nothing useful known about the partner, IPv4 is preferred to any IPv6 address, and
        // an onion address to both.
        switch (ours) {
        case IPV4: return REACH_IPV4;
        case IPV6: return REACH_IPV6_WEAK;
        case TEREDO: return REACH_TEREDO;
        case ONION: return REACH_PRIVATE;
        default: return REACH_DEFAULT;
        }
    }
}

uint32_t CNetAddr::GetMappedAS(const std::vector<bool>& asmap) const
{
    // The class, not m_net, is tested, so unroutable addresses also give 0.
    const Network net_class = GetNetClass();
    if (asmap.empty() || (net_class != NET_IPV4 && net_class != NET_IPV6)) return 0;

    std::array<uint8_t, ADDR_IPV6_SIZE> key;
    if (HasLinkedIPv4()) {
        // An IPv4 address and every IPv6 form embedding it share one AS.
        std::copy(IPV4_IN_IPV6_PREFIX.begin(), IPV4_IN_IPV6_PREFIX.end(), key.begin());
        WriteBE32(key.data() + IPV4_IN_IPV6_PREFIX.size(), GetLinkedIPv4());
    } else {
        // Only a routable IPv6 address reaches this branch, so its 16 bytes fill the key exactly.
        std::copy(m_addr.begin(), m_addr.end(), key.begin());
    }
    std::vector<bool> ip_bits(ADDR_IPV6_SIZE * 8);
    for (size_t i = 0; i < ADDR_IPV6_SIZE; ++i) {
        // Bits go in most significant first, the order in which a prefix is read: a first byte of
        // 0x20 sets only ip_bits[2].
        for (size_t bit = 0; bit < 8; ++bit) ip_bits[i * 8 + bit] = (key[i] >> (7 - bit)) & 1;
    }
    return Interpret(asmap, ip_bits);
}

std::vector<unsigned char> CNetAddr::GetGroup(const std::vector<bool>& asmap) const
{
    std::vector<unsigned char> vchRet;
    if (const uint32_t asn = GetMappedAS(asmap); asn != 0) {
        // IPv4 and IPv6 alike, so that both share the AS's group.
        vchRet.push_back(NET_IPV6);
        // Least significant byte first: AS 0x00010203 appends 03 02 01 00, making a five-byte key.
        for (int i = 0; i < 4; ++i) vchRet.push_back(static_cast<unsigned char>(asn >> (8 * i)));
        return vchRet;
    }

    // Local and other unroutable addresses have class NET_UNROUTABLE and get nothing appended, so
    // the key for both is the single byte 0.
    vchRet.push_back(static_cast<unsigned char>(GetNetClass()));
    if (IsLocal()) {
        // All local addresses share one group.
    } else if (IsInternal()) {
        // The whole address goes in, so each distinct internal address forms its own group.
        vchRet.insert(vchRet.end(), m_addr.begin(), m_addr.end());
    } else if (!IsRoutable()) {
        // All unroutable addresses share one group.
    } else if (HasLinkedIPv4()) {
        const uint32_t ipv4 = GetLinkedIPv4();
        vchRet.push_back(static_cast<unsigned char>(ipv4 >> 24));
        vchRet.push_back(static_cast<unsigned char>(ipv4 >> 16));
    } else if (IsTor() || IsI2P() || IsCJDNS()) {
        // Setting the low four bits leaves only the top four to tell groups apart: first bytes
        // 0xA3 and 0xAC both give 0xAF.
        vchRet.push_back(m_addr[0] | 0x0F);
    } else if (IsHeNet()) {
        // Hurricane Electric hands out /36 blocks to its tunnel users.
        vchRet.insert(vchRet.end(), m_addr.begin(), m_addr.begin() + 4);
        // Four whole bytes and the top half of the fifth make up the 36 bits.
        vchRet.push_back(m_addr[4] | 0x0F);
    } else {
        // Other IPv6 addresses are grouped by /32.
        vchRet.insert(vchRet.end(), m_addr.begin(), m_addr.begin() + 4);
    }
    return vchRet;
}
