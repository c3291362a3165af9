#ifndef ZELNO_TEST_NET_ADDRMAN_TEST_UTIL_H
#define ZELNO_TEST_NET_ADDRMAN_TEST_UTIL_H

// Addresses by number and address records, for the address manager's, the
// address files' and the ban list's tests.

#include <netaddress.h>
#include <protocol.h>

#include <test/net/net_test_util.h>

#include <arpa/inet.h>

#include <cstdint>

namespace test {

/** The IPv4 address whose 32 bits are ip (1.2.3.4 is 0x01020304). */
inline CNetAddr IPv4(uint32_t ip)
{
    in_addr a;
    a.s_addr = htonl(ip);
    return CNetAddr(a);
}

inline CAddress Address(const CNetAddr& ip, uint16_t port, uint32_t time, ServiceFlags services = NODE_NETWORK)
{
    return CAddress(CService(ip, port), services, time);
}

} // namespace test

#endif // ZELNO_TEST_NET_ADDRMAN_TEST_UTIL_H
