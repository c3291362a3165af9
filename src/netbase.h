#ifndef ZELNO_NETBASE_H
#define ZELNO_NETBASE_H

// Name resolution. So far only the numeric form the ban list needs: subnets from
// text, never through a DNS query.

#include <netaddress.h>

#include <string>

/** An address ("1.2.3.4", "2001:db8::1", an onion or I2P name), optionally
 *  followed by "/" and a prefix length or a netmask address, as a subnet. Host names
 *  are never looked up. True when the text gave a valid subnet (the output is set);
 *  false otherwise, the output then unchanged unless the address part parsed. */
bool LookupSubNet(const std::string& subnet_str, CSubNet& subnet_out);

#endif // ZELNO_NETBASE_H
