/*
 * Builds address ranges, tests addresses against them, and orders and prints them. The
 * constructors that take arguments first delegate to the default one, so rejected input leaves an
 * invalid subnet with base :: and a zero mask. Accepted IPv4 and IPv6 bases are stored already
 * masked, which lets Match mask only the candidate. Onion, I2P and CJDNS subnets keep a zero mask
 * and are compared as whole addresses.
 */
#include <netaddress.h>

#include <util/strprintf.h>

#include <cstring>

namespace {

/** Prefix length of one mask byte: 0x80 = 1 ... 0xFF = 8; any other byte counts
 *  as 255, which subtracts one in the 8-bit sum. */
uint8_t NetmaskBits(uint8_t x)
{
    switch (x) {
    case 0x00: return 0;
    case 0x80: return 1;
    case 0xc0: return 2;
    case 0xe0: return 3;
    case 0xf0: return 4;
    case 0xf8: return 5;
    case 0xfc: return 6;
    case 0xfe: return 7;
    case 0xff: return 8;
    default: return 255;
    }
}

bool IsContiguousMaskByte(uint8_t x)
{
    return NetmaskBits(x) != 255;
}

} // namespace

CSubNet::CSubNet() : valid(false)
{
    std::memset(netmask, 0, sizeof(netmask));
}

CSubNet::CSubNet(const CNetAddr& addr, uint8_t mask) : CSubNet()
{
    valid = (addr.IsIPv4() && mask <= ADDR_IPV4_SIZE * 8) || (addr.IsIPv6() && mask <= ADDR_IPV6_SIZE * 8);
    if (!valid) return;

    assert(mask <= sizeof(netmask) * 8);
    network = addr;
    uint8_t n = mask;
    for (size_t i = 0; i < network.m_addr.size(); ++i) {
        const uint8_t bits = n < 8 ? n : 8;
        // A /20 gives FF FF F0 00: bits is 8, 8, 4, then 0, where the shift by 8 leaves a low byte
        // of 0.
        netmask[i] = static_cast<uint8_t>(0xFF << (8 - bits));
        network.m_addr[i] &= netmask[i];
        n -= bits;
    }
}

CSubNet::CSubNet(const CNetAddr& addr, const CNetAddr& mask) : CSubNet()
{
    valid = (addr.IsIPv4() || addr.IsIPv6()) && addr.m_net == mask.m_net;
    if (!valid) return;

    // Only a run of ones followed by zeros is a mask.
    bool zeros_found = false;
    for (const uint8_t b : mask.m_addr) {
        if (!IsContiguousMaskByte(b) || (zeros_found && b != 0x00)) {
            valid = false;
            return;
        }
        if (b != 0xFF) zeros_found = true;
    }

    assert(mask.m_addr.size() <= sizeof(netmask));
    std::memcpy(netmask, mask.m_addr.data(), mask.m_addr.size());
    network = addr;
    for (size_t i = 0; i < network.m_addr.size(); ++i) network.m_addr[i] &= netmask[i];
}

CSubNet::CSubNet(const CNetAddr& addr) : CSubNet()
{
    switch (addr.m_net) {
    case NET_IPV4:
    case NET_IPV6:
        valid = true;
        assert(addr.m_addr.size() <= sizeof(netmask));
        std::memset(netmask, 0xFF, addr.m_addr.size());
        break;
    case NET_ONION:
    case NET_I2P:
    case NET_CJDNS:
        valid = true;
        break;
    case NET_INTERNAL:
    case NET_UNROUTABLE:
    case NET_MAX:
        // Returns before the base is copied, so the subnet stays in its default invalid state.
        return;
    }
    network = addr;
}

bool CSubNet::Match(const CNetAddr& addr) const
{
    if (!valid || !addr.IsValid() || network.m_net != addr.m_net) return false;
    // The overlay networks have single-address subnets.
    if (!network.IsIPv4() && !network.IsIPv6()) return addr == network;

    assert(network.m_addr.size() == addr.m_addr.size());
    for (size_t i = 0; i < addr.m_addr.size(); ++i) {
        if ((addr.m_addr[i] & netmask[i]) != network.m_addr[i]) return false;
    }
    return true;
}

bool CSubNet::SanityCheck() const
{
    if (network.IsIPv4() || network.IsIPv6()) {
        for (size_t i = 0; i < network.m_addr.size(); ++i) {
            if (network.m_addr[i] & ~netmask[i]) return false;
        }
        return true;
    }
    return network.IsTor() || network.IsI2P() || network.IsCJDNS();
}

std::string CSubNet::ToString() const
{
    if (!network.IsIPv4() && !network.IsIPv6()) return network.ToString();
    assert(network.m_addr.size() <= sizeof(netmask));
    uint8_t cidr = 0;
    for (size_t i = 0; i < network.m_addr.size(); ++i) {
        if (netmask[i] == 0x00) break;
        cidr = static_cast<uint8_t>(cidr + NetmaskBits(netmask[i]));
    }
    return network.ToString() + strprintf("/%u", cidr);
}

bool operator==(const CSubNet& a, const CSubNet& b)
{
    // Comparing all 16 mask bytes works for IPv4 because the unused 12 stay zero.
    return a.valid == b.valid && a.network == b.network && std::memcmp(a.netmask, b.netmask, 16) == 0;
}

bool operator<(const CSubNet& a, const CSubNet& b)
{
    return a.network < b.network || (a.network == b.network && std::memcmp(a.netmask, b.netmask, 16) < 0);
}
