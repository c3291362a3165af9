#ifndef ZELNO_NETADDRESS_H
#define ZELNO_NETADDRESS_H

// Network addresses as values: CNetAddr (an address without a port, of any of
// the six kinds the node knows), CService (with a port), CSubNet (a range of
// addresses) and CAddress (a service with the time it was seen and the services
// it offers, as peers exchange and the address files store them).
//
// Everything here is a plain value type: no locks, no shared state. Two byte
// forms exist in streams: the legacy one, 16 IPv6-style bytes for every address,
// and the "addrv2" (ZLP155) one with a network id and a variable length, chosen
// by ADDRV2_FORMAT in the stream version. Readers never fail on an address they
// cannot use: they turn it into the all-zero IPv6 address, which is not valid,
// and the caller drops it.

#include <prevector.h>
#include <protocol.h>
#include <serialize.h>
#include <span.h>
#include <streams.h>
#include <version.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <ios>
#include <string>
#include <vector>

/** Stream-version bit asking for the ZLP155 ("addrv2") address form. */
static constexpr int ADDRV2_FORMAT = 0x20000000;

/** The networks an address can belong to. The values order addresses and appear
 *  in group keys, so they never change. */
enum Network {
    /** Only ever a classification result (GetNetwork, GetNetClass), never stored. */
    NET_UNROUTABLE = 0,
    NET_IPV4,
    NET_IPV6,
    /** Tor onion service, version 3. */
    NET_ONION,
    NET_I2P,
    NET_CJDNS,
    /** A name (DNS seed, fixed seeds) standing as the source of learned addresses;
     *  never connected to or relayed. */
    NET_INTERNAL,
    /** Number of networks; never stored. */
    NET_MAX,
};

/** Legacy-form prefixes (the first bytes of the 16). */
static const std::array<uint8_t, 12> IPV4_IN_IPV6_PREFIX{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
static const std::array<uint8_t, 6> TORV2_IN_IPV6_PREFIX{0xFD, 0x87, 0xD8, 0x7E, 0xEB, 0x43};
static const std::array<uint8_t, 6> INTERNAL_IN_IPV6_PREFIX{0xFD, 0x6B, 0x88, 0xC0, 0x87, 0x24};

/** Address lengths per network. */
static constexpr size_t ADDR_IPV4_SIZE = 4;
static constexpr size_t ADDR_IPV6_SIZE = 16;
/** The onion service's ed25519 public key. */
static constexpr size_t ADDR_TORV3_SIZE = 32;
/** The SHA-256 of the I2P destination. */
static constexpr size_t ADDR_I2P_SIZE = 32;
static constexpr size_t ADDR_CJDNS_SIZE = 16;
/** The first bytes of the SHA-256 of the name. */
static constexpr size_t ADDR_INTERNAL_SIZE = 10;

/** The greatest address length the ZLP155 form accepts. */
static constexpr size_t MAX_ADDRV2_SIZE = 512;

/** How well one of our addresses suits a remote partner (higher is better). */
enum Reachability {
    REACH_UNREACHABLE = 0,
    REACH_DEFAULT,
    REACH_TEREDO,
    REACH_IPV6_WEAK,
    REACH_IPV4,
    REACH_IPV6_STRONG,
    REACH_PRIVATE,
};

namespace torv3 {
static constexpr size_t CHECKSUM_LEN = 2;
static constexpr uint8_t VERSION = 3;
/** Key, checksum and version: the bytes behind an onion name. */
static constexpr size_t TOTAL_LEN = ADDR_TORV3_SIZE + CHECKSUM_LEN + 1;

/** The onion name's checksum: the first two bytes of SHA3-256 over ".onion checksum",
 *  the 32-byte key and the version byte. */
std::array<uint8_t, CHECKSUM_LEN> Checksum(Span<const uint8_t> key);
} // namespace torv3

/** The AS map check for the 128-bit keys that GetMappedAS builds. */
bool SanityCheckASMap(const std::vector<bool>& asmap);

/** Text form of 16 IPv6 bytes: lower-case groups, the first longest run of two or
 *  more zero groups as "::", and "%<scope>" when scope_id is not 0. */
std::string IPv6ToString(Span<const uint8_t> bytes, uint32_t scope_id);

/** An address without a port. The invariant: m_net is one of NET_IPV4 to
 *  NET_INTERNAL and m_addr has that network's length. */
class CNetAddr
{
    friend class CSubNet;

protected:
    /** Network order for IPv4, IPv6 and CJDNS; 16 bytes stay inline. */
    prevector<ADDR_IPV6_SIZE, uint8_t> m_addr{ADDR_IPV6_SIZE, 0x00};
    Network m_net{NET_IPV6};
    /** IPv6 zone; 0 means none. Not part of equality, order or any byte form. */
    uint32_t m_scope_id{0};

public:
    /** The all-zero IPv6 address: not valid, also the value of a discarded address. */
    CNetAddr();
    explicit CNetAddr(const in_addr& ipv4Addr);
    /** The scope is kept even when the bytes are IPv4-mapped and the result is IPv4. */
    explicit CNetAddr(const in6_addr& ipv6Addr, uint32_t scope = 0);

    /** Copies network and bytes; keeps this address's scope id. */
    void SetIP(const CNetAddr& ip);
    /** Reads the 16-byte legacy form (the input must be 16 bytes); the scope id stays. */
    void SetLegacyIPv6(Span<const uint8_t> ipv6);
    /** The internal address of a name: false, and nothing changed, for an empty name. */
    bool SetInternal(const std::string& name);
    /** Parses a Tor version 3 name ("<56 Base32>.onion") or an I2P name
     *  ("<52 Base32>.b32.i2p"); false, and nothing changed, for anything else. */
    bool SetSpecial(const std::string& addr);

    /** For IPv4: the 4 bytes and true; false for every other network. */
    bool GetInAddr(in_addr* pipv4Addr) const;
    /** For IPv6 only (not CJDNS): the 16 bytes and true. */
    bool GetIn6Addr(in6_addr* pipv6Addr) const;

    bool IsIPv4() const { return m_net == NET_IPV4; }
    bool IsIPv6() const { return m_net == NET_IPV6; }
    bool IsTor() const { return m_net == NET_ONION; }
    bool IsI2P() const { return m_net == NET_I2P; }
    bool IsCJDNS() const { return m_net == NET_CJDNS; }
    bool IsInternal() const { return m_net == NET_INTERNAL; }

    /** 0.0.0.0 or ::. */
    bool IsBindAny() const;
    /** IPv4, IPv6 and internal addresses: those the legacy form can carry. */
    bool IsAddrV1Compatible() const;
    /** The legacy 16 bytes when IsAddrV1Compatible, else the raw bytes: a key that
     *  tells networks apart. */
    std::vector<unsigned char> GetAddrBytes() const;
    /** The legacy form; 16 zero bytes for onion, I2P and CJDNS. */
    std::array<uint8_t, ADDR_IPV6_SIZE> SerializeV1Array() const;

    std::string ToStringIP() const;
    std::string ToString() const { return ToStringIP(); }

    /** Double SHA-256 of the address bytes alone, its first 8 bytes little-endian. */
    uint64_t GetHash() const;

    // Classification, reachability and grouping (netaddress/classify.cpp). Every
    // range test is false for an address of another network than its own.
    bool IsRFC1918() const; //!< 10/8, 172.16/12, 192.168/16
    bool IsRFC2544() const; //!< 198.18/15
    bool IsRFC3927() const; //!< 169.254/16
    bool IsRFC6598() const; //!< 100.64/10
    bool IsRFC5737() const; //!< 192.0.2/24, 198.51.100/24, 203.0.113/24
    bool IsRFC3849() const; //!< 2001:db8::/32
    bool IsRFC3964() const; //!< 2002::/16 (6to4)
    bool IsRFC6052() const; //!< 64:ff9b::/96
    bool IsRFC4380() const; //!< 2001::/32 (Teredo)
    bool IsRFC4862() const; //!< fe80::/64
    bool IsRFC4193() const; //!< fc00::/7
    bool IsRFC6145() const; //!< ::ffff:0:0:0/96
    bool IsRFC4843() const; //!< 2001:10::/28
    bool IsRFC7343() const; //!< 2001:20::/28
    bool IsHeNet() const;   //!< 2001:470::/32
    /** 127/8, 0/8 and ::1. */
    bool IsLocal() const;
    bool IsValid() const;
    bool IsRoutable() const;
    /** NET_INTERNAL, NET_UNROUTABLE when not routable, otherwise m_net. */
    Network GetNetwork() const;
    /** As GetNetwork, but NET_IPV4 for an IPv6 address that embeds an IPv4 one. */
    Network GetNetClass() const;
    /** Routable, and IPv4 or IPv6 in one of the forms that embed an IPv4 address. */
    bool HasLinkedIPv4() const;
    /** The embedded IPv4 address, first byte most significant. Only for IPv4 or an
     *  embedding IPv6 form (asserted). */
    uint32_t GetLinkedIPv4() const;
    /** The Reachability rank of this (local) address for the partner (null: unknown). */
    int GetReachabilityFrom(const CNetAddr* paddrPartner = nullptr) const;
    /** The AS number from the map; 0 for none, an empty map, or a network without AS. */
    uint32_t GetMappedAS(const std::vector<bool>& asmap) const;
    /** The group key: the AS number when the map gives one, else the network class
     *  and a prefix. Addresses in one group count as one operator. */
    std::vector<unsigned char> GetGroup(const std::vector<bool>& asmap) const;

    /** Network and bytes; the scope id is not compared. */
    friend bool operator==(const CNetAddr& a, const CNetAddr& b);
    friend bool operator!=(const CNetAddr& a, const CNetAddr& b) { return !(a == b); }
    /** By network value, then length, then bytes. */
    friend bool operator<(const CNetAddr& a, const CNetAddr& b);

    // Stream forms.

    /** ZLP155 network ids. Id 3 (Tor version 2) is no longer accepted. */
    enum ZLP155Network : uint8_t {
        IPV4 = 1,
        IPV6 = 2,
        TORV2 = 3,
        TORV3 = 4,
        I2P = 5,
        CJDNS = 6,
    };

    /** The id of this address's network; not for internal addresses (asserted). */
    ZLP155Network GetZLP155Network() const;
    /** For a known id of the right length sets m_net and returns true; a known id
     *  with another length throws; an unknown id (3 included) returns false. */
    bool SetNetFromZLP155Network(uint8_t possible_zlp155_net, size_t address_size);

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        if (s.GetVersion() & ADDRV2_FORMAT) {
            SerializeV2Stream(s);
        } else {
            SerializeV1Stream(s);
        }
    }

    template <typename Stream>
    void Unserialize(Stream& s)
    {
        if (s.GetVersion() & ADDRV2_FORMAT) {
            UnserializeV2Stream(s);
        } else {
            UnserializeV1Stream(s);
        }
    }

    template <typename Stream>
    void SerializeV1Stream(Stream& s) const
    {
        const auto bytes = SerializeV1Array();
        s.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    template <typename Stream>
    void UnserializeV1Stream(Stream& s)
    {
        std::array<uint8_t, ADDR_IPV6_SIZE> bytes;
        s.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
        SetLegacyIPv6(bytes);
    }

    template <typename Stream>
    void SerializeV2Stream(Stream& s) const
    {
        if (IsInternal()) {
            // No id of its own: id 2, the length 16 (one CompactSize byte) and the
            // legacy form, in one write.
            std::array<uint8_t, 2 + ADDR_IPV6_SIZE> bytes;
            bytes[0] = IPV6;
            bytes[1] = ADDR_IPV6_SIZE;
            const auto v1 = SerializeV1Array();
            std::copy(v1.begin(), v1.end(), bytes.begin() + 2);
            s.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return;
        }
        ser_writedata8(s, GetZLP155Network());
        WriteCompactSize(s, m_addr.size());
        s.write(reinterpret_cast<const char*>(m_addr.data()), m_addr.size());
    }

    template <typename Stream>
    void UnserializeV2Stream(Stream& s)
    {
        const uint8_t zlp155_net = ser_readdata8(s);
        const uint64_t address_size = ReadCompactSize(s);
        if (address_size > MAX_ADDRV2_SIZE) {
            throw std::ios_base::failure(AddressTooLongMessage(address_size));
        }
        m_scope_id = 0;
        if (SetNetFromZLP155Network(zlp155_net, address_size)) {
            m_addr.resize(address_size);
            s.read(reinterpret_cast<char*>(m_addr.data()), address_size);
            if (m_net != NET_IPV6) return;
            if (HasPrefix(INTERNAL_IN_IPV6_PREFIX)) {
                m_net = NET_INTERNAL;
                m_addr.assign(m_addr.begin() + INTERNAL_IN_IPV6_PREFIX.size(), m_addr.end());
                return;
            }
            if (!HasPrefix(IPV4_IN_IPV6_PREFIX) && !HasPrefix(TORV2_IN_IPV6_PREFIX)) return;
            // IPv4 and Tor version 2 are not accepted embedded in IPv6 here.
        } else {
            // An unknown network: skip its bytes so that a list stays aligned.
            SkipBytes(s, address_size);
        }
        m_net = NET_IPV6;
        m_addr.assign(ADDR_IPV6_SIZE, 0x00);
    }

protected:
    template <size_t N>
    bool HasPrefix(const std::array<uint8_t, N>& prefix) const
    {
        return m_addr.size() >= N && std::equal(prefix.begin(), prefix.end(), m_addr.begin());
    }

private:
    static std::string AddressTooLongMessage(uint64_t size);

    template <typename Stream>
    static void SkipBytes(Stream& s, size_t n)
    {
        if constexpr (requires(Stream& st) { st.ignore(n); }) {
            s.ignore(n);
        } else {
            char buf[64];
            while (n > 0) {
                const size_t chunk = std::min(n, sizeof(buf));
                s.read(buf, chunk);
                n -= chunk;
            }
        }
    }
};

/** An address with a port (host order). */
class CService : public CNetAddr
{
protected:
    uint16_t port{0};

public:
    CService();
    CService(const CNetAddr& ip, uint16_t port);
    CService(const in_addr& ipv4Addr, uint16_t port);
    CService(const in6_addr& ipv6Addr, uint16_t port);
    /** The family must be AF_INET (asserted). */
    explicit CService(const sockaddr_in& addr);
    /** The family must be AF_INET6 (asserted); takes the scope id. */
    explicit CService(const sockaddr_in6& addr);

    /** Replaces the whole service from an AF_INET or AF_INET6 structure; false, and
     *  nothing changed, for any other family. */
    bool SetSockAddr(const sockaddr* paddr);
    /** Fills an operating-system address for IPv4 or IPv6 when *addrlen is large
     *  enough, setting *addrlen to its size; false, with neither touched, otherwise. */
    bool GetSockAddr(sockaddr* paddr, socklen_t* addrlen) const;

    uint16_t GetPort() const { return port; }
    /** GetAddrBytes() and the port, high byte first. */
    std::vector<unsigned char> GetKey() const;
    std::string ToStringPort() const;
    /** "<ip>:<port>", with the address in brackets for IPv6 and CJDNS. */
    std::string ToStringIPPort() const;
    std::string ToString() const { return ToStringIPPort(); }

    /** Equal addresses (scope id ignored) and ports. */
    friend bool operator==(const CService& a, const CService& b);
    friend bool operator!=(const CService& a, const CService& b) { return !(a == b); }
    /** By address, then port. */
    friend bool operator<(const CService& a, const CService& b);

    SERIALIZE_METHODS(CService, obj) { READWRITE(AsBase<CNetAddr>(obj), Using<CustomUintFormatter<2, true>>(obj.port)); }
};

/** A range of addresses: a base address and a netmask for IPv4 and IPv6, one
 *  address for onion, I2P and CJDNS. Internal addresses have no subnets. */
class CSubNet
{
protected:
    /** The base address with every bit outside the mask cleared. */
    CNetAddr network;
    /** 4 bytes used for IPv4, 16 for IPv6, none for the overlay networks; the rest 0. */
    uint8_t netmask[16];
    bool valid;

public:
    /** Invalid, matching nothing; prints as "::/0". */
    CSubNet();
    /** Prefix-length form: valid for IPv4 up to 32 bits and IPv6 up to 128. */
    CSubNet(const CNetAddr& addr, uint8_t mask);
    /** Netmask form: valid for an IPv4 or IPv6 address with a contiguous mask of its
     *  own network. */
    CSubNet(const CNetAddr& addr, const CNetAddr& mask);
    /** The single address (invalid for an internal one). */
    explicit CSubNet(const CNetAddr& addr);

    /** False for an invalid subnet or address and across networks. */
    bool Match(const CNetAddr& addr) const;
    bool IsValid() const { return valid; }
    /** The stored base lies within its mask; false for internal addresses. */
    bool SanityCheck() const;
    /** "<base>/<prefix length>" for IPv4 and IPv6, the address alone otherwise. */
    std::string ToString() const;

    /** Same validity, base and mask. */
    friend bool operator==(const CSubNet& a, const CSubNet& b);
    friend bool operator!=(const CSubNet& a, const CSubNet& b) { return !(a == b); }
    /** By base, then mask bytes; validity takes no part. */
    friend bool operator<(const CSubNet& a, const CSubNet& b);
};

/** A service as peers announce it and the address files store it: when it was
 *  last seen and which services it offers. */
class CAddress : public CService
{
    /** Time of a record that carries none (before the version handshake). */
    static constexpr uint32_t TIME_INIT{100000000};
    /** Format word of disk records, before ADDRV2_FORMAT is added. */
    static constexpr uint32_t DISK_VERSION_INIT{220000};
    /** Bits of the format word that carry no meaning when read. */
    static constexpr uint32_t DISK_VERSION_IGNORE_MASK{0x0007FFFF};

public:
    CAddress() : CService{} {}
    CAddress(CService ipIn, ServiceFlags nServicesIn) : CService{ipIn}, nServices{nServicesIn} {}
    CAddress(CService ipIn, ServiceFlags nServicesIn, uint32_t nTimeIn)
        : CService{ipIn}, nTime{nTimeIn}, nServices{nServicesIn} {}

    /** Seconds since the epoch when the address was last seen or announced. */
    uint32_t nTime{TIME_INIT};
    ServiceFlags nServices{NODE_NONE};

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        const Layout layout = BaseLayout(s);
        if (layout.disk) {
            ser_writedata32(s, DISK_VERSION_INIT | (layout.v2 ? ADDRV2_FORMAT : 0));
        }
        if (layout.time) ser_writedata32(s, nTime);
        if (layout.v2) {
            WriteCompactSize(s, static_cast<uint64_t>(nServices));
        } else {
            ser_writedata64(s, static_cast<uint64_t>(nServices));
        }
        OverrideStream<Stream> os(&s, s.GetType(), layout.v2 ? ADDRV2_FORMAT : 0);
        ::Serialize(os, static_cast<const CService&>(*this));
    }

    template <typename Stream>
    void Unserialize(Stream& s)
    {
        Layout layout = BaseLayout(s);
        if (layout.disk) {
            const uint32_t stored = ser_readdata32(s) & ~DISK_VERSION_IGNORE_MASK;
            if (stored == 0) {
                layout.v2 = false;
            } else if (stored == static_cast<uint32_t>(ADDRV2_FORMAT) && (s.GetVersion() & ADDRV2_FORMAT)) {
                layout.v2 = true;
            } else {
                throw std::ios_base::failure("Unsupported CAddress disk format version");
            }
        }
        if (layout.time) nTime = ser_readdata32(s);
        if (layout.v2) {
            nServices = static_cast<ServiceFlags>(ReadCompactSize(s, false));
        } else {
            nServices = static_cast<ServiceFlags>(ser_readdata64(s));
        }
        OverrideStream<Stream> os(&s, s.GetType(), layout.v2 ? ADDRV2_FORMAT : 0);
        ::Unserialize(os, static_cast<CService&>(*this));
    }

private:
    struct Layout {
        bool disk;
        bool time;
        bool v2;
    };

    /** What the stream's type and version ask for. Hash streams never take an
     *  address record; streams of neither network nor disk type (size counters)
     *  get the network layout. */
    template <typename Stream>
    static Layout BaseLayout(const Stream& s)
    {
        assert(!(s.GetType() & SER_GETHASH));
        const bool v2 = (s.GetVersion() & ADDRV2_FORMAT) != 0;
        if (s.GetType() & SER_STORAGE) return {true, true, v2};
        return {false, s.GetVersion() != INIT_PROTO_VERSION, v2};
    }
};

#endif // ZELNO_NETADDRESS_H
