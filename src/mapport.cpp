/*
 * Keeps one router mapping alive from a background thread and steers that thread through two
 * atomics: the enabled set, which the public calls write, and the protocol in use, which the
 * thread writes. ThreadMapPort tries UPnP, then NAT-PMP; each Process function stays in its
 * renewal loop until a request fails or g_mapport_interrupt fires, then asks the router to drop
 * the mapping. DispatchMapPort compares the two atomics to decide whether to start, leave alone,
 * interrupt or stop. At shutdown InterruptMapPort has to come before StopMapPort, since the join
 * waits for the thread to leave its loop.
 */
#include <mapport.h>

#include <clientversion.h>
#include <logging.h>
#include <net/local.h>
#include <netaddress.h>
#include <netbase.h>
#include <threadinterrupt.h>
#include <util/thread.h>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#include <natpmp.h>

#include <sys/select.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// In seconds. The default renewal period is 20 minutes (1200 s), so a renewal goes out with two
// thirds of the lifetime left; a reannounce_period above 3600 s would let the mapping lapse
// between renewals.
constexpr int NATPMP_LIFETIME = 3600;
constexpr int UPNP_DISCOVER_DELAY_MS = 2000;

std::atomic<unsigned int> g_mapport_enabled_protos{static_cast<unsigned int>(MapPortProto::NONE)};
// Also NONE while the thread waits to retry, so it does not tell whether a thread exists;
// g_mapport_running does.
std::atomic<MapPortProto> g_mapport_current_proto{MapPortProto::NONE};
uint16_t g_mapport_external_port{0}; // the thread's own
std::thread g_mapport_thread;
/** False once the thread's body has returned, so the next start joins it first. */
std::atomic<bool> g_mapport_running{false};
// Stays set once fired, so whoever has handled it must call reset(), or the next sleep_for()
// returns false at once.
CThreadInterrupt g_mapport_interrupt;
// Read by the thread without a lock, hence the rule that it changes only while no thread runs.
MapPortSettings g_settings;

bool Enabled(MapPortProto proto)
{
    return g_mapport_enabled_protos & static_cast<unsigned int>(proto);
}

/** Reads a NAT-PMP response, waiting on the handle's socket between tries
 *  rather than spinning. */
int ReadNatpmpResponse(natpmp_t& natpmp, natpmpresp_t& response)
{
    for (;;) {
        const int r = readnatpmpresponseorretry(&natpmp, &response);
        if (r != NATPMP_TRYAGAIN) return r;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(natpmp.s, &fds);
        struct timeval timeout;
        // With no timeout to wait for, the caller gets NATPMP_TRYAGAIN and treats it like any
        // other error.
        if (getnatpmprequesttimeout(&natpmp, &timeout) < 0) return r;
        // The result does not matter: on data or on timeout the next pass calls the library again,
        // which reads the reply or resends the request.
        select(natpmp.s + 1, &fds, nullptr, nullptr, &timeout);
    }
}

bool NatpmpDiscover(natpmp_t& natpmp, struct in_addr& external_ipv4_addr)
{
    const int r_send = sendpublicaddressrequest(&natpmp);
    // The send functions return the number of bytes sent; an address request is 2 bytes long, a
    // mapping request 12.
    if (r_send != 2) {
        LogPrintf("natpmp: sendpublicaddressrequest() failed with %d error.\n", r_send);
        return false;
    }
    natpmpresp_t response;
    const int r_read = ReadNatpmpResponse(natpmp, response);
    if (r_read == 0) {
        external_ipv4_addr = response.pnu.publicaddress.addr;
        return true;
    }
    if (r_read == NATPMP_ERR_NOGATEWAYSUPPORT) {
        LogPrintf("natpmp: The gateway does not support NAT-PMP.\n");
    } else {
        LogPrintf("natpmp: readnatpmpresponseorretry() for public address failed with %d error.\n", r_read);
    }
    return false;
}

bool NatpmpMapping(natpmp_t& natpmp, const struct in_addr& external_ipv4_addr, uint16_t private_port,
                   bool& external_ip_discovered)
{
    // A renewal asks for the port granted last time, so the external port stays stable; the first
    // request suggests the listening port itself.
    const uint16_t suggested_external_port = g_mapport_external_port ? g_mapport_external_port : private_port;
    const int r_send = sendnewportmappingrequest(&natpmp, NATPMP_PROTOCOL_TCP, private_port, suggested_external_port,
                                                 NATPMP_LIFETIME);
    if (r_send != 12) {
        LogPrintf("natpmp: sendnewportmappingrequest() failed with %d error.\n", r_send);
        return false;
    }
    natpmpresp_t response;
    const int r_read = ReadNatpmpResponse(natpmp, response);
    if (r_read == 0) {
        const auto& pm = response.pnu.newportmapping;
        // The reply must be for our port, and a lifetime of 0 would mean that no mapping exists.
        if (private_port == pm.privateport && pm.lifetime > 0) {
            // The gateway may grant another port than the one suggested, so the granted one is
            // kept for renewals and for the removal.
            g_mapport_external_port = pm.mappedpublicport;
            const CService external{external_ipv4_addr, pm.mappedpublicport};
            // The flag belongs to ProcessNatpmp and outlives one call, so renewals do not add the
            // address again.
            if (!external_ip_discovered && fDiscover) {
                AddLocal(external, LOCAL_MAPPED);
                external_ip_discovered = true;
            }
            LogPrintf("natpmp: Port mapping successful. External address = %s\n", external.ToString());
            return true;
        }
        LogPrintf("natpmp: Port mapping failed.\n");
    } else if (r_read == NATPMP_ERR_NOGATEWAYSUPPORT) {
        LogPrintf("natpmp: The gateway does not support NAT-PMP.\n");
    } else {
        LogPrintf("natpmp: readnatpmpresponseorretry() for port mapping failed with %d error.\n", r_read);
    }
    return false;
}

// Returns true when an interrupt ended a working mapping and false when a step failed.
// ThreadMapPort relies on this: true means look at the enabled set again at once, false means try
// something else or wait.
bool ProcessNatpmp()
{
    bool ret = false;
    natpmp_t natpmp;
    struct in_addr external_ipv4_addr;
    const int r_init = g_settings.natpmp_gateway ? initnatpmp(&natpmp, 1, g_settings.natpmp_gateway)
                                                 : initnatpmp(&natpmp, 0, 0);
    if (r_init != 0) {
        LogPrintf("natpmp: initnatpmp() failed with %d error.\n", r_init);
        return false;
    }
    if (NatpmpDiscover(natpmp, external_ipv4_addr)) {
        bool external_ip_discovered = false;
        const uint16_t private_port = GetListenPort();
        do {
            // A failed request leaves the loop without sleeping; an interrupt leaves it with ret
            // still true.
            ret = NatpmpMapping(natpmp, external_ipv4_addr, private_port, external_ip_discovered);
        } while (ret && g_mapport_interrupt.sleep_for(g_settings.reannounce_period));
        // Needed before the thread goes on to another protocol, whose first renewal wait would
        // otherwise end immediately.
        g_mapport_interrupt.reset();

        // In NAT-PMP a mapping is deleted by requesting it again with lifetime 0.
        const int r_send = sendnewportmappingrequest(&natpmp, NATPMP_PROTOCOL_TCP, private_port,
                                                     g_mapport_external_port, /*lifetime=*/0);
        g_mapport_external_port = 0;
        if (r_send == 12) {
            LogPrintf("natpmp: Port mapping removed successfully.\n");
        } else {
            LogPrintf("natpmp: sendnewportmappingrequest(0) failed with %d error.\n", r_send);
        }
    }
    closenatpmp(&natpmp);
    return ret;
}

// Has the same result convention as ProcessNatpmp: true after an interrupt, false after a failure,
// including a failed renewal of a mapping that worked before.
bool ProcessUpnp()
{
    bool ret = false;
    const std::string port = strprintf("%u", GetListenPort());
    struct UPNPUrls urls;
    struct IGDdatas data;
    char lanaddr[64];
    std::memset(&urls, 0, sizeof(urls));
    std::memset(&data, 0, sizeof(data));
    lanaddr[0] = '\0';

    // Stays null when a fixed URL is configured; the list is freed on both paths below.
    struct UPNPDev* devlist = nullptr;
    int r;
    if (g_settings.upnp_igd_url.empty()) {
        int error = 0;
        devlist = upnpDiscover(UPNP_DISCOVER_DELAY_MS, nullptr, nullptr, 0, 0, 2, &error);
        r = UPNP_GetValidIGD(devlist, &urls, &data, lanaddr, sizeof(lanaddr));
    } else {
        r = UPNP_GetIGDFromUrl(g_settings.upnp_igd_url.c_str(), &urls, &data, lanaddr, sizeof(lanaddr));
    }
    // Only 1 means a connected IGD. Other nonzero results can still have filled urls, so these are
    // freed before giving up.
    if (r != 1) {
        LogPrintf("No valid UPnP IGDs found\n");
        freeUPNPDevlist(devlist);
        if (r != 0) FreeUPNPUrls(&urls);
        return false;
    }

    // Learning the external address is optional: a failure here is only logged and the port is
    // still mapped.
    if (fDiscover) {
        char externalIPAddress[40];
        externalIPAddress[0] = '\0';
        r = UPNP_GetExternalIPAddress(urls.controlURL, data.first.servicetype, externalIPAddress);
        if (r != UPNPCOMMAND_SUCCESS) {
            LogPrintf("UPnP: GetExternalIPAddress() returned %d\n", r);
        } else if (externalIPAddress[0]) {
            CNetAddr resolved;
            if (LookupHost(externalIPAddress, resolved, false)) {
                LogPrintf("UPnP: ExternalIPAddress = %s\n", resolved.ToString());
                AddLocal(resolved, LOCAL_MAPPED);
            }
        } else {
            LogPrintf("UPnP: GetExternalIPAddress failed.\n");
        }
    }

    const std::string description = "Zelno Core " + FormatFullVersion();
    do {
        // The lease "0" does not expire by itself, so the mapping must be deleted explicitly
        // below; the repeats restore it if the router has lost it.
        r = UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, port.c_str(), port.c_str(), lanaddr,
                                description.c_str(), "TCP", nullptr, "0");
        if (r != UPNPCOMMAND_SUCCESS) {
            ret = false;
            LogPrintf("AddPortMapping(%s, %s, %s) failed with code %d (%s)\n", port, port, lanaddr, r, strupnperror(r));
            break;
        }
        ret = true;
        LogPrintf("UPnP Port Mapping successful.\n");
    } while (g_mapport_interrupt.sleep_for(g_settings.reannounce_period));
    g_mapport_interrupt.reset();

    r = UPNP_DeletePortMapping(urls.controlURL, data.first.servicetype, port.c_str(), "TCP", nullptr);
    LogPrintf("UPNP_DeletePortMapping() returned: %d\n", r);
    freeUPNPDevlist(devlist);
    FreeUPNPUrls(&urls);
    return ret;
}

void ThreadMapPort()
{
    bool ok;
    do {
        ok = false;
        if (Enabled(MapPortProto::UPNP)) {
            g_mapport_current_proto = MapPortProto::UPNP;
            ok = ProcessUpnp();
            // In a do-while loop, continue jumps to the condition, where ok being true skips the
            // retry wait. After a switch from UPnP to NAT-PMP the next pass thus finds UPnP
            // disabled and starts NAT-PMP without delay.
            if (ok) continue;
        }
        if (Enabled(MapPortProto::NAT_PMP)) {
            g_mapport_current_proto = MapPortProto::NAT_PMP;
            ok = ProcessNatpmp();
            if (ok) continue;
        }
        g_mapport_current_proto = MapPortProto::NONE;
        if (g_mapport_enabled_protos == static_cast<unsigned int>(MapPortProto::NONE)) return;
    } while (ok || g_mapport_interrupt.sleep_for(g_settings.retry_period));
}

void StartThreadMapPort()
{
    // A thread that ended by itself (mapping switched off, or its retry wait
    // interrupted) is still joinable; starting over it would terminate.
    if (g_mapport_thread.joinable() && !g_mapport_running) {
        g_mapport_thread.join();
        g_mapport_interrupt.reset();
    }
    if (!g_mapport_thread.joinable()) {
        // Set before the thread is created; set afterwards, it could overwrite the false stored by
        // a thread that has already finished.
        g_mapport_running = true;
        g_mapport_thread = std::thread(&util::TraceThread, "mapport", [] {
            ThreadMapPort();
            g_mapport_running = false;
        });
    }
}

// Example: with UPnP in use (1), StartMapPort(false, true) leaves the enabled set at 2; 2 & 1 is
// 0, so the thread is interrupted, removes its UPnP mapping and moves on to NAT-PMP.
void DispatchMapPort()
{
    const unsigned int enabled = g_mapport_enabled_protos;
    const MapPortProto current = g_mapport_current_proto;
    // A thread still in its retry wait finds the empty set when the wait ends and returns by
    // itself.
    if (current == MapPortProto::NONE && enabled == static_cast<unsigned int>(MapPortProto::NONE)) return;
    if (current == MapPortProto::NONE) {
        StartThreadMapPort();
        return;
    }
    if (enabled == static_cast<unsigned int>(MapPortProto::NONE)) {
        InterruptMapPort();
        StopMapPort();
        return;
    }
    if (enabled & static_cast<unsigned int>(current)) return; // the protocol in use stays
    // The protocol in use was switched off: end its renewal loop so the thread
    // goes on to the other one.
    g_mapport_interrupt();
}

void MapPortProtoSetEnabled(MapPortProto proto, bool enabled)
{
    if (enabled) {
        g_mapport_enabled_protos |= static_cast<unsigned int>(proto);
    } else {
        g_mapport_enabled_protos &= ~static_cast<unsigned int>(proto);
    }
}

} // namespace

void StartMapPort(bool use_upnp, bool use_natpmp)
{
    MapPortProtoSetEnabled(MapPortProto::UPNP, use_upnp);
    MapPortProtoSetEnabled(MapPortProto::NAT_PMP, use_natpmp);
    DispatchMapPort();
}

void InterruptMapPort()
{
    // Cleared before the wake-up, or the woken thread could still see its protocol enabled and map
    // the port again.
    g_mapport_enabled_protos = static_cast<unsigned int>(MapPortProto::NONE);
    if (g_mapport_thread.joinable()) g_mapport_interrupt();
}

void StopMapPort()
{
    if (g_mapport_thread.joinable()) {
        g_mapport_thread.join();
        // Reset only after the join, so the thread cannot miss the interrupt and the next thread
        // starts with a clear one.
        g_mapport_interrupt.reset();
    }
}

void SetMapPortSettings(const MapPortSettings& settings)
{
    g_settings = settings;
}
