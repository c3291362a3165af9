"""Payloads of the address and negotiation messages, written from the protocol's
own rules: "addr" (16-byte addresses), "addrv2" (network id and variable-length
address), and readers for what a node sends back. Standard library only.
"""

import socket
import struct

from test_framework.p2p import compact_size, read_compact_size

# Network ids of the variable-length address form, with the address length each
# must have.
NET_IPV4 = 1
NET_IPV6 = 2
NET_TORV3 = 4
NET_I2P = 5
NET_CJDNS = 6
ADDRV2_LENGTHS = {NET_IPV4: 4, NET_IPV6: 16, NET_TORV3: 32, NET_I2P: 32, NET_CJDNS: 16}
IPV4_IN_IPV6 = b"\0" * 10 + b"\xff\xff"

# A received time at or below this means "none".
TIME_NONE = 100_000_000


class Address:
    """One address record: time, services, network id, address bytes, port."""

    def __init__(self, ip="0.0.0.0", port=0, services=0, time=0, net=None, raw=None):
        self.time = time
        self.services = services
        self.port = port
        if raw is not None:
            self.net, self.raw = net, raw
        elif ":" in ip:
            self.net, self.raw = NET_IPV6, socket.inet_pton(socket.AF_INET6, ip)
        else:
            self.net, self.raw = NET_IPV4, socket.inet_aton(ip)

    def legacy16(self):
        """The 16-byte form (IPv4 mapped into IPv6); None when it does not fit."""
        if self.net == NET_IPV4:
            return IPV4_IN_IPV6 + self.raw
        if self.net == NET_IPV6:
            return self.raw
        return None

    def ip(self):
        if self.net == NET_IPV4:
            return socket.inet_ntoa(self.raw)
        if self.net == NET_IPV6:
            return socket.inet_ntop(socket.AF_INET6, self.raw)
        return self.raw.hex()

    def __repr__(self):
        return "Address(%s:%d, services=%#x, time=%d)" % (self.ip(), self.port, self.services, self.time)


def addr_payload(addresses, count=None):
    """An "addr" payload; count overrides the announced number of entries."""
    out = compact_size(len(addresses) if count is None else count)
    for a in addresses:
        legacy = a.legacy16()
        if legacy is None:
            raise ValueError("address does not fit the 16-byte form")
        out += struct.pack("<IQ", a.time, a.services) + legacy + struct.pack(">H", a.port)
    return out


def addrv2_payload(addresses):
    out = compact_size(len(addresses))
    for a in addresses:
        out += struct.pack("<I", a.time) + compact_size(a.services)
        out += struct.pack("<B", a.net) + compact_size(len(a.raw)) + a.raw + struct.pack(">H", a.port)
    return out


def parse_addr(payload):
    n, pos = read_compact_size(payload, 0)
    out = []
    for _ in range(n):
        t, services = struct.unpack_from("<IQ", payload, pos)
        raw = payload[pos + 12:pos + 28]
        (port,) = struct.unpack_from(">H", payload, pos + 28)
        pos += 30
        if raw[:12] == IPV4_IN_IPV6:
            out.append(Address(net=NET_IPV4, raw=raw[12:], port=port, services=services, time=t))
        else:
            out.append(Address(net=NET_IPV6, raw=raw, port=port, services=services, time=t))
    if pos != len(payload):
        raise ValueError("trailing bytes in addr")
    return out


def parse_addrv2(payload):
    n, pos = read_compact_size(payload, 0)
    out = []
    for _ in range(n):
        (t,) = struct.unpack_from("<I", payload, pos)
        services, pos = read_compact_size(payload, pos + 4)
        net = payload[pos]
        length, pos = read_compact_size(payload, pos + 1)
        if ADDRV2_LENGTHS.get(net, length) != length:
            raise ValueError("address length %d does not fit network %d" % (length, net))
        raw = payload[pos:pos + length]
        (port,) = struct.unpack_from(">H", payload, pos + length)
        pos += length + 2
        out.append(Address(net=net, raw=raw, port=port, services=services, time=t))
    if pos != len(payload):
        raise ValueError("trailing bytes in addrv2")
    return out


def parse_sendcmpct(payload):
    """(announce, version) of a "sendcmpct" payload."""
    if len(payload) != 9 or payload[0] > 1:
        raise ValueError("bad sendcmpct payload")
    announce, version = struct.unpack("<BQ", payload)
    return bool(announce), version
