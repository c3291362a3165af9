// Port mapping: asks the home router, by UPnP IGD (preferred) or NAT-PMP, to
// forward the node's listening port, on the "mapport" thread. While a mapping
// holds it is renewed every 20 minutes and the router's external address is
// added as a local address; switching mapping off or shutting down removes it.
// Start/Interrupt/Stop are called one after another (start-up, the GUI,
// shutdown), never concurrently with each other.

#ifndef ZELNO_MAPPORT_H
#define ZELNO_MAPPORT_H

#include <chrono>
#include <cstdint>
#include <string>

static constexpr bool DEFAULT_UPNP = false;
static constexpr bool DEFAULT_NATPMP = false;

/** A port-mapping protocol; the values are bits of the enabled set. */
enum class MapPortProto : unsigned int {
    NONE = 0x00,
    UPNP = 0x01,
    NAT_PMP = 0x02,
};

/** Sets the enabled protocols and starts, switches or stops the thread to match. */
void StartMapPort(bool use_upnp, bool use_natpmp);
/** Disables every protocol and wakes the thread, which removes its mapping. */
void InterruptMapPort();
/** Joins the thread, if one runs. */
void StopMapPort();

/** Where the gateway is found and how long the waits are; tests point both
 *  protocols at a gateway on loopback in place of discovery on the LAN. */
struct MapPortSettings {
    /** Root description URL of the IGD; empty: discover by SSDP multicast. */
    std::string upnp_igd_url;
    /** IPv4 address of the NAT-PMP gateway in network order; 0: the default route's. */
    uint32_t natpmp_gateway{0};
    std::chrono::milliseconds reannounce_period{std::chrono::minutes{20}};
    std::chrono::milliseconds retry_period{std::chrono::minutes{5}};
};
/** Only while no "mapport" thread runs. */
void SetMapPortSettings(const MapPortSettings& settings);

#endif // ZELNO_MAPPORT_H
