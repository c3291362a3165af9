#include <netaddress.h>

#include <crypto/common.h>
#include <crypto/sha256.h>
#include <crypto/sha3.h>
#include <hash.h>
#include <util/asmap.h>
#include <util/strencodings.h>
#include <util/strprintf.h>

#include <cstring>

namespace {

/** The length of each stored network's address; 0 for the values never stored. */
size_t AddressSize(Network net)
{
    switch (net) {
    case NET_IPV4: return ADDR_IPV4_SIZE;
    case NET_IPV6: return ADDR_IPV6_SIZE;
    case NET_ONION: return ADDR_TORV3_SIZE;
    case NET_I2P: return ADDR_I2P_SIZE;
    case NET_CJDNS: return ADDR_CJDNS_SIZE;
    case NET_INTERNAL: return ADDR_INTERNAL_SIZE;
    case NET_UNROUTABLE:
    case NET_MAX: break;
    }
    assert(false);
    return 0;
}

template <size_t N>
bool StartsWith(Span<const uint8_t> bytes, const std::array<uint8_t, N>& prefix)
{
    return bytes.size() >= N && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

const std::string ONION_SUFFIX{".onion"};
const std::string I2P_SUFFIX{".b32.i2p"};
constexpr size_t I2P_NAME_LENGTH = 52 + 8;

} // namespace

namespace torv3 {
std::array<uint8_t, CHECKSUM_LEN> Checksum(Span<const uint8_t> key)
{
    static const char prefix[] = ".onion checksum";
    uint8_t digest[SHA3_256::OUTPUT_SIZE];
    SHA3_256()
        .Write(Span<const unsigned char>(reinterpret_cast<const unsigned char*>(prefix), sizeof(prefix) - 1))
        .Write(key)
        .Write(Span<const unsigned char>(&VERSION, 1))
        .Finalize(digest);
    return {digest[0], digest[1]};
}
} // namespace torv3

bool SanityCheckASMap(const std::vector<bool>& asmap)
{
    return SanityCheckASMap(asmap, 128);
}

std::string IPv6ToString(Span<const uint8_t> bytes, uint32_t scope_id)
{
    assert(bytes.size() == ADDR_IPV6_SIZE);
    uint16_t groups[8];
    for (size_t i = 0; i < 8; ++i) groups[i] = ReadBE16(bytes.data() + 2 * i);

    // The first of the longest runs of zero groups.
    size_t best_start = 0, best_len = 0;
    for (size_t i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < 8 && groups[j] == 0) ++j;
        if (j - i > best_len) {
            best_start = i;
            best_len = j - i;
        }
        i = j;
    }

    std::string out;
    for (size_t i = 0; i < 8; ++i) {
        if (best_len >= 2 && i == best_start) {
            out += "::";
            i += best_len - 1;
            continue;
        }
        out += strprintf("%s%x", (out.empty() || out.back() == ':') ? "" : ":", groups[i]);
    }
    if (scope_id != 0) out += strprintf("%%%u", scope_id);
    return out;
}

CNetAddr::CNetAddr() = default;

CNetAddr::CNetAddr(const in_addr& ipv4Addr)
{
    m_net = NET_IPV4;
    const auto* ptr = reinterpret_cast<const uint8_t*>(&ipv4Addr);
    m_addr.assign(ptr, ptr + ADDR_IPV4_SIZE);
}

CNetAddr::CNetAddr(const in6_addr& ipv6Addr, uint32_t scope)
{
    SetLegacyIPv6(Span<const uint8_t>(reinterpret_cast<const uint8_t*>(&ipv6Addr), sizeof(ipv6Addr)));
    m_scope_id = scope;
}

void CNetAddr::SetIP(const CNetAddr& ipIn)
{
    m_net = ipIn.m_net;
    m_addr = ipIn.m_addr;
}

void CNetAddr::SetLegacyIPv6(Span<const uint8_t> ipv6)
{
    assert(ipv6.size() == ADDR_IPV6_SIZE);
    if (StartsWith(ipv6, IPV4_IN_IPV6_PREFIX)) {
        m_net = NET_IPV4;
        m_addr.assign(ipv6.begin() + IPV4_IN_IPV6_PREFIX.size(), ipv6.end());
    } else if (StartsWith(ipv6, TORV2_IN_IPV6_PREFIX)) {
        // Tor version 2 is no longer supported: the discarded-address value.
        m_net = NET_IPV6;
        m_addr.assign(ADDR_IPV6_SIZE, 0x00);
    } else if (StartsWith(ipv6, INTERNAL_IN_IPV6_PREFIX)) {
        m_net = NET_INTERNAL;
        m_addr.assign(ipv6.begin() + INTERNAL_IN_IPV6_PREFIX.size(), ipv6.end());
    } else {
        m_net = NET_IPV6;
        m_addr.assign(ipv6.begin(), ipv6.end());
    }
}

bool CNetAddr::SetInternal(const std::string& name)
{
    if (name.empty()) return false;
    uint8_t hash[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(reinterpret_cast<const unsigned char*>(name.data()), name.size()).Finalize(hash);
    m_net = NET_INTERNAL;
    m_addr.assign(hash, hash + ADDR_INTERNAL_SIZE);
    return true;
}

namespace {

/** The key of a version 3 onion name, if it is one. */
bool ParseTorV3(const std::string& addr, std::vector<unsigned char>& key)
{
    if (addr.size() <= ONION_SUFFIX.size() ||
        addr.compare(addr.size() - ONION_SUFFIX.size(), ONION_SUFFIX.size(), ONION_SUFFIX) != 0) {
        return false;
    }
    bool invalid;
    const std::vector<unsigned char> input =
        DecodeBase32(addr.substr(0, addr.size() - ONION_SUFFIX.size()).c_str(), &invalid);
    if (invalid || input.size() != torv3::TOTAL_LEN) return false;

    const Span<const uint8_t> input_key(input.data(), ADDR_TORV3_SIZE);
    const Span<const uint8_t> input_checksum(input.data() + ADDR_TORV3_SIZE, torv3::CHECKSUM_LEN);
    if (input[ADDR_TORV3_SIZE + torv3::CHECKSUM_LEN] != torv3::VERSION) return false;
    const auto checksum = torv3::Checksum(input_key);
    if (!std::equal(checksum.begin(), checksum.end(), input_checksum.begin())) return false;
    key.assign(input_key.begin(), input_key.end());
    return true;
}

/** The 32 bytes of an I2P name, if it is one. */
bool ParseI2P(const std::string& addr, std::vector<unsigned char>& bytes)
{
    if (addr.size() != I2P_NAME_LENGTH || ToLower(addr.substr(addr.size() - I2P_SUFFIX.size())) != I2P_SUFFIX) {
        return false;
    }
    // The name leaves out the padding that Base32 of 32 bytes ends with.
    const std::string b32_padded = addr.substr(0, addr.size() - I2P_SUFFIX.size()) + "====";
    bool invalid;
    std::vector<unsigned char> decoded = DecodeBase32(b32_padded.c_str(), &invalid);
    if (invalid || decoded.size() != ADDR_I2P_SIZE) return false;
    bytes = std::move(decoded);
    return true;
}

} // namespace

bool CNetAddr::SetSpecial(const std::string& addr)
{
    if (addr.size() != std::strlen(addr.c_str())) return false;
    std::vector<unsigned char> bytes;
    if (ParseTorV3(addr, bytes)) {
        m_net = NET_ONION;
    } else if (ParseI2P(addr, bytes)) {
        m_net = NET_I2P;
    } else {
        return false;
    }
    m_addr.assign(bytes.begin(), bytes.end());
    return true;
}

bool CNetAddr::GetInAddr(in_addr* pipv4Addr) const
{
    if (!IsIPv4()) return false;
    assert(sizeof(*pipv4Addr) == m_addr.size());
    std::memcpy(pipv4Addr, m_addr.data(), m_addr.size());
    return true;
}

bool CNetAddr::GetIn6Addr(in6_addr* pipv6Addr) const
{
    if (!IsIPv6()) return false;
    assert(sizeof(*pipv6Addr) == m_addr.size());
    std::memcpy(pipv6Addr, m_addr.data(), m_addr.size());
    return true;
}

bool CNetAddr::IsBindAny() const
{
    if (!IsIPv4() && !IsIPv6()) return false;
    return std::all_of(m_addr.begin(), m_addr.end(), [](uint8_t b) { return b == 0; });
}

bool CNetAddr::IsAddrV1Compatible() const
{
    switch (m_net) {
    case NET_IPV4:
    case NET_IPV6:
    case NET_INTERNAL: return true;
    case NET_ONION:
    case NET_I2P:
    case NET_CJDNS: return false;
    case NET_UNROUTABLE:
    case NET_MAX: break;
    }
    assert(false);
    return false;
}

std::array<uint8_t, ADDR_IPV6_SIZE> CNetAddr::SerializeV1Array() const
{
    std::array<uint8_t, ADDR_IPV6_SIZE> out{};
    switch (m_net) {
    case NET_IPV6:
        std::copy(m_addr.begin(), m_addr.end(), out.begin());
        break;
    case NET_IPV4:
        std::copy(IPV4_IN_IPV6_PREFIX.begin(), IPV4_IN_IPV6_PREFIX.end(), out.begin());
        std::copy(m_addr.begin(), m_addr.end(), out.begin() + IPV4_IN_IPV6_PREFIX.size());
        break;
    case NET_INTERNAL:
        std::copy(INTERNAL_IN_IPV6_PREFIX.begin(), INTERNAL_IN_IPV6_PREFIX.end(), out.begin());
        std::copy(m_addr.begin(), m_addr.end(), out.begin() + INTERNAL_IN_IPV6_PREFIX.size());
        break;
    case NET_ONION:
    case NET_I2P:
    case NET_CJDNS:
        // Not expressible in the legacy form.
        break;
    case NET_UNROUTABLE:
    case NET_MAX: assert(false);
    }
    return out;
}

std::vector<unsigned char> CNetAddr::GetAddrBytes() const
{
    if (IsAddrV1Compatible()) {
        const auto bytes = SerializeV1Array();
        return {bytes.begin(), bytes.end()};
    }
    return {m_addr.begin(), m_addr.end()};
}

std::string CNetAddr::ToStringIP() const
{
    switch (m_net) {
    case NET_IPV4: return strprintf("%u.%u.%u.%u", m_addr[0], m_addr[1], m_addr[2], m_addr[3]);
    case NET_IPV6: return IPv6ToString(Span<const uint8_t>(m_addr.data(), m_addr.size()), m_scope_id);
    case NET_ONION: {
        const Span<const uint8_t> key(m_addr.data(), m_addr.size());
        const auto checksum = torv3::Checksum(key);
        std::vector<uint8_t> data(m_addr.begin(), m_addr.end());
        data.insert(data.end(), checksum.begin(), checksum.end());
        data.push_back(torv3::VERSION);
        return EncodeBase32(data) + ONION_SUFFIX;
    }
    case NET_I2P: return EncodeBase32(Span<const uint8_t>(m_addr.data(), m_addr.size()), false) + I2P_SUFFIX;
    case NET_CJDNS: return IPv6ToString(Span<const uint8_t>(m_addr.data(), m_addr.size()), 0);
    case NET_INTERNAL: return EncodeBase32(Span<const uint8_t>(m_addr.data(), m_addr.size())) + ".internal";
    case NET_UNROUTABLE:
    case NET_MAX: break;
    }
    assert(false);
    return {};
}

uint64_t CNetAddr::GetHash() const
{
    uint256 hash;
    CDoubleSHA256().Write(Span<const unsigned char>(m_addr.data(), m_addr.size())).Finalize(Span<unsigned char>(hash.data(), hash.size()));
    return ReadLE64(hash.data());
}

bool operator==(const CNetAddr& a, const CNetAddr& b)
{
    return a.m_net == b.m_net && a.m_addr == b.m_addr;
}

bool operator<(const CNetAddr& a, const CNetAddr& b)
{
    if (a.m_net != b.m_net) return a.m_net < b.m_net;
    if (a.m_addr.size() != b.m_addr.size()) return a.m_addr.size() < b.m_addr.size();
    return std::lexicographical_compare(a.m_addr.begin(), a.m_addr.end(), b.m_addr.begin(), b.m_addr.end());
}

CNetAddr::ZLP155Network CNetAddr::GetZLP155Network() const
{
    switch (m_net) {
    case NET_IPV4: return ZLP155Network::IPV4;
    case NET_IPV6: return ZLP155Network::IPV6;
    case NET_ONION: return ZLP155Network::TORV3;
    case NET_I2P: return ZLP155Network::I2P;
    case NET_CJDNS: return ZLP155Network::CJDNS;
    case NET_INTERNAL: // Writers handle internal addresses first.
    case NET_UNROUTABLE:
    case NET_MAX: break;
    }
    assert(false);
    return ZLP155Network::IPV6;
}

bool CNetAddr::SetNetFromZLP155Network(uint8_t possible_zlp155_net, size_t address_size)
{
    Network net;
    const char* name;
    switch (possible_zlp155_net) {
    case ZLP155Network::IPV4: net = NET_IPV4, name = "IPv4"; break;
    case ZLP155Network::IPV6: net = NET_IPV6, name = "IPv6"; break;
    case ZLP155Network::TORV3: net = NET_ONION, name = "TORv3"; break;
    case ZLP155Network::I2P: net = NET_I2P, name = "I2P"; break;
    case ZLP155Network::CJDNS: net = NET_CJDNS, name = "CJDNS"; break;
    default: return false; // Tor version 2 (id 3) included.
    }
    const size_t expected = AddressSize(net);
    if (address_size != expected) {
        throw std::ios_base::failure(strprintf("ZLP155 %s address with length %u (should be %u)", name,
                                               address_size, expected));
    }
    m_net = net;
    return true;
}

std::string CNetAddr::AddressTooLongMessage(uint64_t size)
{
    return strprintf("Address too long: %u > %u", size, MAX_ADDRV2_SIZE);
}

// CService

CService::CService() = default;

CService::CService(const CNetAddr& cip, uint16_t portIn) : CNetAddr(cip), port(portIn) {}

CService::CService(const in_addr& ipv4Addr, uint16_t portIn) : CNetAddr(ipv4Addr), port(portIn) {}

CService::CService(const in6_addr& ipv6Addr, uint16_t portIn) : CNetAddr(ipv6Addr), port(portIn) {}

CService::CService(const sockaddr_in& addr) : CNetAddr(addr.sin_addr), port(ntohs(addr.sin_port))
{
    assert(addr.sin_family == AF_INET);
}

CService::CService(const sockaddr_in6& addr)
    : CNetAddr(addr.sin6_addr, addr.sin6_scope_id), port(ntohs(addr.sin6_port))
{
    assert(addr.sin6_family == AF_INET6);
}

bool CService::SetSockAddr(const sockaddr* paddr)
{
    switch (paddr->sa_family) {
    case AF_INET: *this = CService(*reinterpret_cast<const sockaddr_in*>(paddr)); return true;
    case AF_INET6: *this = CService(*reinterpret_cast<const sockaddr_in6*>(paddr)); return true;
    default: return false;
    }
}

bool CService::GetSockAddr(sockaddr* paddr, socklen_t* addrlen) const
{
    if (IsIPv4()) {
        if (*addrlen < static_cast<socklen_t>(sizeof(sockaddr_in))) return false;
        *addrlen = sizeof(sockaddr_in);
        auto* paddrin = reinterpret_cast<sockaddr_in*>(paddr);
        std::memset(paddrin, 0, *addrlen);
        if (!GetInAddr(&paddrin->sin_addr)) return false;
        paddrin->sin_family = AF_INET;
        paddrin->sin_port = htons(port);
        return true;
    }
    if (IsIPv6()) {
        if (*addrlen < static_cast<socklen_t>(sizeof(sockaddr_in6))) return false;
        *addrlen = sizeof(sockaddr_in6);
        auto* paddrin6 = reinterpret_cast<sockaddr_in6*>(paddr);
        std::memset(paddrin6, 0, *addrlen);
        if (!GetIn6Addr(&paddrin6->sin6_addr)) return false;
        paddrin6->sin6_scope_id = m_scope_id;
        paddrin6->sin6_family = AF_INET6;
        paddrin6->sin6_port = htons(port);
        return true;
    }
    return false;
}

std::vector<unsigned char> CService::GetKey() const
{
    std::vector<unsigned char> key = GetAddrBytes();
    key.push_back(static_cast<unsigned char>(port >> 8));
    key.push_back(static_cast<unsigned char>(port & 0xFF));
    return key;
}

std::string CService::ToStringPort() const
{
    return strprintf("%u", port);
}

std::string CService::ToStringIPPort() const
{
    if (IsIPv6() || IsCJDNS()) return "[" + ToStringIP() + "]:" + ToStringPort();
    return ToStringIP() + ":" + ToStringPort();
}

bool operator==(const CService& a, const CService& b)
{
    return static_cast<const CNetAddr&>(a) == static_cast<const CNetAddr&>(b) && a.port == b.port;
}

bool operator<(const CService& a, const CService& b)
{
    const CNetAddr& na = a;
    const CNetAddr& nb = b;
    return na < nb || (na == nb && a.port < b.port);
}
