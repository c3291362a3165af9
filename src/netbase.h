#ifndef ZELNO_NETBASE_H
#define ZELNO_NETBASE_H

// Turning text into addresses (host names through one replaceable resolver, which
// is asked only when the caller allows it), network names, the process-wide proxy
// settings, and opening outbound TCP connections directly or through a SOCKS5
// proxy. Lookups and connects report failure by their result and never throw.

#include <compat/socket.h>
#include <netaddress.h>
#include <util/sock.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/** Default of -timeout: milliseconds an outbound connect may take. */
static constexpr int DEFAULT_CONNECT_TIMEOUT = 5000;
/** Default of -dns. */
static constexpr bool DEFAULT_NAME_LOOKUP = true;

/** Milliseconds an outbound connect may take; start-up sets it from -timeout. */
extern int nConnectTimeout;
/** Whether callers may send DNS queries; start-up sets it from -dns. Read by the
 *  callers, which pass it on as the lookup-allowed flag below. */
extern bool fNameLookup;

/** Resolves a host name to its addresses; the flag says whether a DNS query may be
 *  sent (when false only a numeric address literal resolves). Empty when nothing
 *  was found. */
using DNSLookupFn = std::function<std::vector<CNetAddr>(const std::string&, bool)>;

/** The system resolver (getaddrinfo): IPv4 and IPv6 answers in its order, the
 *  scope id kept, duplicates kept; a resolver error gives an empty answer. */
std::vector<CNetAddr> WrappedGetAddrInfo(const std::string& name, bool allow_lookup);

/** The resolver every lookup uses unless given another; WrappedGetAddrInfo.
 *  Set during start-up (or by a test) before other threads look names up. */
extern DNSLookupFn g_dns_lookup;

// Every lookup below refuses a name holding a NUL character. Onion (".onion") and
// I2P (".b32.i2p") names are decoded directly and never reach the resolver;
// answers that are internal addresses are dropped, so a resolver cannot make one.
// A max count of 0 means no limit.

/** The addresses of name (square brackets around it are dropped), at most
 *  max_count. False, with out empty, when none was found. */
bool LookupHost(const std::string& name, std::vector<CNetAddr>& out, unsigned int max_count, bool allow_lookup, DNSLookupFn dns_lookup = g_dns_lookup);
/** The first address of name. */
bool LookupHost(const std::string& name, CNetAddr& out, bool allow_lookup, DNSLookupFn dns_lookup = g_dns_lookup);

/** The services of "host", "host:port", "[host]" or "[host]:port"; a bare IPv6
 *  literal keeps its colons, and a port that is no number from 0 to 65535 is not
 *  split off. The port is default_port when the text names none. On false out is
 *  left as it was. */
bool Lookup(const std::string& name, std::vector<CService>& out, uint16_t default_port, bool allow_lookup, unsigned int max_count, DNSLookupFn dns_lookup = g_dns_lookup);
/** The first service of name. */
bool Lookup(const std::string& name, CService& out, uint16_t default_port, bool allow_lookup, DNSLookupFn dns_lookup = g_dns_lookup);

/** The service of a numeric address or special name with an optional port, never
 *  asking DNS; an unset CService when name is neither. */
CService LookupNumeric(const std::string& name, uint16_t default_port = 0, DNSLookupFn dns_lookup = g_dns_lookup);

/** Parses "address", "address/prefix-length" or "address/netmask-address"
 *  (numeric or special names only, never asking DNS). Returns the validity of the
 *  resulting subnet; out is left untouched when the text does not parse. */
bool LookupSubNet(const std::string& text, CSubNet& out, DNSLookupFn dns_lookup = g_dns_lookup);

/** The network named (any case) "ipv4", "ipv6", "onion", "i2p", or "tor" (onion,
 *  with a deprecation warning logged); NET_UNROUTABLE for every other text. */
enum Network ParseNetwork(const std::string& name);
/** The name of a real network (not NET_MAX). */
std::string GetNetworkName(enum Network net);
/** The names a user may give: "ipv4", "ipv6", "onion", "i2p", and with the flag
 *  "not_publicly_routable" last. */
std::vector<std::string> GetNetworkNames(bool append_unroutable = false);

/** A proxy setting: where the proxy listens, and whether each connection through
 *  it authenticates with fresh credentials (Tor puts each such connection on its
 *  own circuit). Valid when its address is. */
class proxyType
{
public:
    proxyType() = default;
    explicit proxyType(const CService& address, bool randomize_credentials = false)
        : m_address(address), m_randomize_credentials(randomize_credentials) {}

    bool IsValid() const { return m_address.IsValid(); }

    CService m_address;
    bool m_randomize_credentials{false};
};

/** Username and password for a SOCKS5 proxy. */
struct ProxyCredentials {
    std::string username;
    std::string password;
};

// The proxy table: one setting per network, and the name proxy used for
// destinations given as host names. Entries are only ever set; an invalid setting
// is refused and the old one kept. Safe from any thread. net must be a real network.

bool SetProxy(enum Network net, const proxyType& proxy);
/** False, out untouched, when no proxy is set for net. */
bool GetProxy(enum Network net, proxyType& out);
bool SetNameProxy(const proxyType& proxy);
bool GetNameProxy(proxyType& out);
bool HaveNameProxy();
/** Whether addr (any port) is the address of a proxy in the table; the name proxy
 *  is not consulted. */
bool IsProxy(const CNetAddr& addr);
/** Forgets every proxy setting, the name proxy too. Tests only: the node itself
 *  never clears one. */
void ClearProxiesForTesting();

/** A new non-blocking TCP socket of address's family with Nagle's algorithm off;
 *  null (logged) for a network without sockets or when it cannot be made. */
std::unique_ptr<Sock> CreateSockTCP(const CService& address);

/** Makes every outbound and listening peer socket and every I2P bridge connection;
 *  CreateSockTCP unless replaced during start-up or by a test. */
extern std::function<std::unique_ptr<Sock>(const CService&)> CreateSock;

bool SetSocketNonBlocking(const SOCKET& socket, bool non_blocking);
/** Turns Nagle's algorithm off. */
bool SetSocketNoDelay(const SOCKET& socket);

/** Connects sock to address, waiting up to timeout_ms for a connect under way.
 *  Failures are logged: a refused or failed connect always when is_manual (a
 *  connection the user asked for), else only under the "net" category. */
bool ConnectSocketDirectly(const CService& address, const Sock& sock, int timeout_ms, bool is_manual);

/** Connects sock to the proxy and asks it, over SOCKS5, to connect to host:port
 *  (host sent as text, also when numeric). Sets proxy_failed, and only then, when
 *  the proxy itself could not be reached; the caller initialises it. On success
 *  sock carries the destination's byte stream. */
bool ConnectThroughProxy(const proxyType& proxy, const std::string& host, uint16_t port, const Sock& sock, int timeout_ms, bool& proxy_failed);

/** Makes SOCKS5 receives in progress or to come give up at their next step (true),
 *  or lets them run again (false). */
void InterruptSocks5(bool interrupt);

/** Milliseconds each receive step of a SOCKS5 exchange may take. */
extern int g_socks5_recv_timeout;

/** The SOCKS5 exchange on a socket already connected to the proxy: asks it to
 *  connect to host:port, authenticating with auth when given and the proxy asks
 *  for it. Every failure is logged and gives false; the socket stays connected to
 *  the proxy. */
bool Socks5(const std::string& host, uint16_t port, const ProxyCredentials* auth, const Sock& sock);

#endif // ZELNO_NETBASE_H
