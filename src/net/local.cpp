/*
 * Keeps the table of this node's own addresses and decides which of them a peer is told. AddLocal
 * fills mapLocalHost from binds, the I2P session and Discover, and SeenLocal raises an entry's
 * score. GetLocal picks the best entry for a given peer, and GetLocalAddrForPeer sometimes puts
 * the address that peer sees us under in its place. The table and the reachability flags share
 * cs_mapLocalHost.
 */
#include <net/local.h>

#include <chainparams.h>
#include <logging.h>
#include <net/node.h>
#include <netbase.h>
#include <random.h>
#include <timedata.h>
#include <util/args.h>
#include <util/port_arg.h>

#include <unistd.h>

#include <vector>

bool fListen = true;
bool fDiscover = true;
RecursiveMutex cs_mapLocalHost;
std::map<CNetAddr, LocalServiceInfo> mapLocalHost;
// Zero means not limited, so each network counts as reachable until SetReachable turns it off.
static bool vfLimited[NET_MAX] = {};

uint16_t GetListenPort()
{
    return PortArg(gArgs, "-port", Params().GetDefaultPort());
}

// An invalid socket or a failed getsockname gives a default-constructed address, not an error.
CAddress GetBindAddress(SOCKET sock)
{
    CAddress addr_bind;
    if (sock == INVALID_SOCKET) return addr_bind;
    sockaddr_storage storage{};
    socklen_t len = sizeof(storage);
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&storage), &len) == 0) {
        addr_bind.SetSockAddr(reinterpret_cast<const sockaddr*>(&storage));
    } else {
        LogPrint(BCLog::NET, "Warning: getsockname failed\n");
    }
    return addr_bind;
}

bool AddLocal(const CService& addr, int score)
{
    if (!addr.IsRoutable()) return false;
    // With discovery off, only addresses scored LOCAL_MANUAL or higher get in.
    if (!fDiscover && score < LOCAL_MANUAL) return false;
    if (!IsReachable(addr)) return false;

    LogPrintf("AddLocal(%s,%i)\n", addr.ToString(), score);
    LOCK(cs_mapLocalHost);
    // The key is the address without its port, so two ports on one host share an entry.
    const auto [it, is_new] = mapLocalHost.emplace(addr, LocalServiceInfo{score, addr.GetPort()});
    LocalServiceInfo& info = it->second;
    if (!is_new && score >= info.nScore) {
        // Adding a known address again counts as confirmation: score 1 added to an entry at 1
        // makes it 2 and takes over the new port. A lower score changes nothing, yet the call
        // still returns true.
        info.nScore = score + 1;
        info.nPort = addr.GetPort();
    }
    return true;
}

bool AddLocal(const CNetAddr& addr, int score)
{
    return AddLocal(CService(addr, GetListenPort()), score);
}

void RemoveLocal(const CService& addr)
{
    LOCK(cs_mapLocalHost);
    LogPrintf("RemoveLocal(%s)\n", addr.ToString());
    mapLocalHost.erase(addr);
}

bool SeenLocal(const CService& addr)
{
    LOCK(cs_mapLocalHost);
    const auto it = mapLocalHost.find(addr);
    if (it == mapLocalHost.end()) return false;
    // Each sighting makes GetLocal prefer this address over others that are equally reachable.
    ++it->second.nScore;
    return true;
}

bool IsLocal(const CService& addr)
{
    LOCK(cs_mapLocalHost);
    return mapLocalHost.count(addr) > 0;
}

bool GetLocal(CService& addr, const CNetAddr* peer)
{
    if (!fListen) return false;
    int best_score = -1;
    int best_reachability = -1;
    LOCK(cs_mapLocalHost);
    for (const auto& [local, info] : mapLocalHost) {
        const int reachability = local.GetReachabilityFrom(peer);
        // Reachability outranks score: an entry with reachability 4 and score 1 beats one with 3
        // and 100. On a full tie the first in map order stays.
        if (reachability > best_reachability || (reachability == best_reachability && info.nScore > best_score)) {
            addr = CService(local, info.nPort);
            best_reachability = reachability;
            best_score = info.nScore;
        }
    }
    // Still -1 if the table was empty, and addr is then untouched.
    return best_score >= 0;
}

CAddress GetLocalAddress(const CNetAddr* peer, ServiceFlags services)
{
    // The fallback has no usable IP but carries the port, services and time, so callers must test
    // IsRoutable.
    CAddress ret(CService(CNetAddr(), GetListenPort()), services);
    CService local;
    if (GetLocal(local, peer)) ret = CAddress(local, services);
    ret.nTime = static_cast<uint32_t>(GetAdjustedTime());
    return ret;
}

bool IsPeerAddrLocalGood(CNode* peer)
{
    const CService addr_local = peer->GetAddrLocal();
    return fDiscover && peer->m_addr.IsRoutable() && addr_local.IsRoutable() && IsReachable(addr_local.GetNetwork());
}

std::optional<CAddress> GetLocalAddrForPeer(CNode* peer)
{
    CAddress addr_local = GetLocalAddress(&peer->m_addr, peer->GetLocalServices());
    const bool addrman_test = gArgs.GetBoolArg("-addrmantest", false);
    if (addrman_test) {
        // Lets address relay be exercised on one host.
        addr_local = CAddress(LookupNumeric("127.0.0.1", GetListenPort()), peer->GetLocalServices());
        addr_local.nTime = 100000000;
    }
    if (IsPeerAddrLocalGood(peer)) {
        bool replace = !addr_local.IsRoutable();
        if (!replace) {
            int score = LOCAL_NONE;
            {
                LOCK(cs_mapLocalHost);
                const auto it = mapLocalHost.find(addr_local);
                if (it != mapLocalHost.end()) score = it->second.nScore;
            }
            FastRandomContext rng;
            // Our own address is replaced with a chance of 1 in 2, or 1 in 8 when its score is
            // above LOCAL_MANUAL, so a well-confirmed address is given up less often.
            replace = rng.randbits(score > LOCAL_MANUAL ? 3 : 1) == 0;
        }
        // Only the IP is taken from the peer's view; the port stays ours.
        if (replace) addr_local.SetIP(peer->GetAddrLocal());
    }
    if (addr_local.IsRoutable() || addrman_test) {
        LogPrint(BCLog::NET, "Advertising address %s to peer=%d\n", addr_local.ToString(), peer->GetId());
        return addr_local;
    }
    return std::nullopt;
}

void SetReachable(Network net, bool reachable)
{
    // These two can never be limited, so IsReachable stays true for them.
    if (net == NET_UNROUTABLE || net == NET_INTERNAL) return;
    LOCK(cs_mapLocalHost);
    vfLimited[net] = !reachable;
}

bool IsReachable(Network net)
{
    LOCK(cs_mapLocalHost);
    // net indexes the array directly and must be below NET_MAX.
    return !vfLimited[net];
}

bool IsReachable(const CNetAddr& addr)
{
    return IsReachable(addr.GetNetwork());
}

void Discover()
{
    if (!fDiscover) return;
    char host[256] = {};
    // One byte is held back so the zero-filled buffer stays terminated even if the name is cut
    // off.
    if (gethostname(host, sizeof(host) - 1) != 0) return;
    std::vector<CNetAddr> addrs;
    if (!LookupHost(host, addrs, 0, true)) return;
    for (const CNetAddr& addr : addrs) {
        if (AddLocal(addr, LOCAL_INTERFACE)) LogPrintf("%s: %s - %s\n", __func__, host, addr.ToString());
    }
}
