#ifndef ZELNO_NET_LOCAL_H
#define ZELNO_NET_LOCAL_H

// The addresses under which the node believes it is reachable from outside, each
// with a confidence score, and one reachability flag per network. Process-wide,
// behind one lock that nothing else is taken under; fListen and fDiscover are set
// by start-up before the network threads run and read without a lock.

#include <compat/socket.h>
#include <netaddress.h>
#include <sync.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class CNode;

enum {
    LOCAL_NONE = 0,      // not in the table
    LOCAL_INTERFACE = 1, // a host address found by Discover
    LOCAL_BIND = 2,      // an address a listening socket is bound to
    LOCAL_MAPPED = 3,    // reported by a port-mapping gateway
    LOCAL_MANUAL = 4,    // -externalip, the onion service, the I2P destination
};

struct LocalServiceInfo {
    int nScore;
    uint16_t nPort;
};

extern bool fListen;
extern bool fDiscover;
extern RecursiveMutex cs_mapLocalHost;
// Guarded by cs_mapLocalHost.
extern std::map<CNetAddr, LocalServiceInfo> mapLocalHost;

/** "-port", else the chain's default port. */
uint16_t GetListenPort();

/** The local end of a socket; a default address with port 0 when unknown. */
CAddress GetBindAddress(SOCKET sock);

/** Adds or raises an address: false for unroutable addresses, unreachable networks,
 *  and scores below LOCAL_MANUAL while discovery is off. A known address takes the
 *  new score plus one when that is not lower than its own. */
bool AddLocal(const CService& addr, int score);
bool AddLocal(const CNetAddr& addr, int score);
void RemoveLocal(const CService& addr);
/** A peer saw us under addr: raises its score; false when it is not in the table. */
bool SeenLocal(const CService& addr);
/** Whether addr's address is in the table (any port). */
bool IsLocal(const CService& addr);
/** The best address to show peer (may be null): best reachability from it, then
 *  highest score, then first in address order. False when none or not listening. */
bool GetLocal(CService& addr, const CNetAddr* peer = nullptr);
/** GetLocal's choice (else the unroutable default with the listen port), with
 *  services and the adjusted time. */
CAddress GetLocalAddress(const CNetAddr* peer, ServiceFlags services);

/** Whether the address peer reported for us can stand in for our own: discovery
 *  on, the peer's address and its report routable, the report's network reachable. */
bool IsPeerAddrLocalGood(CNode* peer);
/** The address to advertise to peer, or nothing when it would not be routable.
 *  A good peer report replaces an unroutable choice always, a routable one now and
 *  then, so that peers learn which of our addresses others see. */
std::optional<CAddress> GetLocalAddrForPeer(CNode* peer);

/** NET_UNROUTABLE and NET_INTERNAL always stay reachable. */
void SetReachable(Network net, bool reachable);
bool IsReachable(Network net);
bool IsReachable(const CNetAddr& addr);

/** Adds the host name's addresses at LOCAL_INTERFACE, when discovery is on. */
void Discover();

#endif // ZELNO_NET_LOCAL_H
