#!/usr/bin/python3
"""An independent reader and writer of the node's address files, for the tests.

peers.dat and anchors.dat: 4 bytes of network magic, a payload, and the double
SHA-256 of magic and payload. The peers payload is the address manager's body;
the anchors payload a CompactSize count of address records.

Commands (one per run; JSON on standard input and output):
  read-peers  {"path", "magic"}            -> the body, or {"error": text}
  write-peers {"path", "magic", "body"}    -> {} (body as read-peers gives it)
  read-anchors  {"path", "magic"}          -> {"addrs": [...]} or {"error": text}
  write-anchors {"path", "magic", "addrs"} -> {}

An address is {"net": id, "addr": hex, "port": n, "time": n, "services": n};
an entry adds "source": {"net": id, "addr": hex}, "last_success", "attempts".
Network ids: 1 IPv4 (4 bytes), 2 IPv6 (16), 4 onion (32), 5 I2P (32), 6 CJDNS (16).
"""

import json
import os
import struct
import sys

# The shared encoding helpers, found by their place in the tree.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from zelno_ser import Reader, ShortRead, compact_size, dsha256  # noqa: E402

ADDRV2_WORD = 0x20000000
DISK_WORD = 220000
LENGTHS = {1: 4, 2: 16, 4: 32, 5: 32, 6: 16}
IPV4_IN_IPV6 = bytes(10) + b"\xff\xff"


def legacy_to_net(b16):
    """The 16-byte form as (net, bytes): IPv4 when it carries the IPv4 prefix."""
    if b16[:12] == IPV4_IN_IPV6:
        return 1, b16[12:]
    return 2, b16


def net_to_legacy(net, b):
    if net == 1:
        return IPV4_IN_IPV6 + b
    if net == 2:
        return b
    return bytes(16)  # not expressible: reads back as the invalid address


def read_netaddr(r, v2):
    if not v2:
        net, b = legacy_to_net(r.take(16))
        return {"net": net, "addr": b.hex()}
    net = r.u8()
    length = r.compact()
    if length > 512:
        raise ValueError("address too long")
    b = r.take(length)
    if net not in LENGTHS:
        return {"net": 2, "addr": bytes(16).hex()}
    if LENGTHS[net] != length:
        raise ValueError("bad address length")
    return {"net": net, "addr": b.hex()}


def write_netaddr(a, v2):
    b = bytes.fromhex(a["addr"])
    if not v2:
        return net_to_legacy(a["net"], b)
    return bytes([a["net"]]) + compact_size(len(b)) + b


def read_address(r, v2_stream):
    word = r.u32()
    high = word & ~0x7FFFF
    if high == 0:
        v2 = False
    elif high == ADDRV2_WORD and v2_stream:
        v2 = True
    else:
        raise ValueError("Unsupported CAddress disk format version")
    t = r.u32()
    services = r.compact() if v2 else r.u64()
    a = read_netaddr(r, v2)
    a["port"] = struct.unpack(">H", r.take(2))[0]
    a["time"] = t
    a["services"] = services
    return a


def write_address(a, v2):
    out = struct.pack("<I", DISK_WORD | (ADDRV2_WORD if v2 else 0))
    out += struct.pack("<I", a["time"])
    out += compact_size(a["services"]) if v2 else struct.pack("<Q", a["services"])
    out += write_netaddr(a, v2) + struct.pack(">H", a["port"])
    return out


def read_entry(r, v2):
    e = read_address(r, v2)
    e["source"] = read_netaddr(r, v2)
    e["last_success"] = r.i64()
    e["attempts"] = r.i32()
    return e


def write_entry(e, v2):
    return (write_address(e, v2) + write_netaddr(e["source"], v2) +
            struct.pack("<q", e["last_success"]) + struct.pack("<i", e["attempts"]))


def read_body(r):
    fmt = r.u8()
    compat = r.u8()
    lowest = (compat - 32) & 0xFF
    if lowest > 3:
        raise ValueError("unsupported format, lowest %d" % lowest)
    v2 = fmt >= 3
    body = {"format": fmt, "compat": compat, "key": r.take(32).hex()}
    n_new, n_tried, buckets = r.i32(), r.i32(), r.i32()
    if fmt >= 1:
        buckets ^= 1 << 30
    if not 0 <= n_new <= 65536 or not 0 <= n_tried <= 16384:
        raise ValueError("counts out of range")
    body["new"] = [read_entry(r, v2) for _ in range(n_new)]
    body["tried"] = [read_entry(r, v2) for _ in range(n_tried)]
    lists = []
    for _ in range(buckets):
        count = r.i32()
        lists.append([r.i32() for _ in range(count)])
    body["buckets"] = lists
    body["asmap_version"] = r.take(32).hex() if fmt >= 2 else None
    return body


def write_body(body):
    fmt = body["format"]
    v2 = fmt >= 3
    buckets = body["buckets"]
    out = bytes([fmt, body["compat"]]) + bytes.fromhex(body["key"])
    out += struct.pack("<iii", len(body["new"]), len(body["tried"]),
                       len(buckets) ^ (1 << 30) if fmt >= 1 else len(buckets))
    out += b"".join(write_entry(e, v2) for e in body["new"])
    out += b"".join(write_entry(e, v2) for e in body["tried"])
    for lst in buckets:
        out += struct.pack("<i", len(lst)) + b"".join(struct.pack("<i", i) for i in lst)
    if fmt >= 2:
        out += bytes.fromhex(body["asmap_version"] or "00" * 32)
    return out


def open_envelope(path, magic):
    data = open(path, "rb").read()
    if data[:4] != bytes.fromhex(magic):
        raise ValueError("wrong magic")
    return data, Reader(data[4:])


def check_sum(data, r):
    end = 4 + r.pos
    stored = data[end:end + 32]
    if len(stored) != 32:
        raise ShortRead("end of data")
    if stored != dsha256(data[:end]):
        raise ValueError("checksum mismatch")


def seal(path, magic, payload):
    data = bytes.fromhex(magic) + payload
    with open(path, "wb") as f:
        f.write(data + dsha256(data))


def main():
    cmd = sys.argv[1]
    req = json.load(sys.stdin)
    try:
        if cmd == "read-peers":
            data, r = open_envelope(req["path"], req["magic"])
            body = read_body(r)
            check_sum(data, r)
            out = body
        elif cmd == "read-anchors":
            data, r = open_envelope(req["path"], req["magic"])
            addrs = [read_address(r, True) for _ in range(r.compact())]
            check_sum(data, r)
            out = {"addrs": addrs}
        elif cmd == "write-peers":
            seal(req["path"], req["magic"], write_body(req["body"]))
            out = {}
        elif cmd == "write-anchors":
            addrs = req["addrs"]
            seal(req["path"], req["magic"], compact_size(len(addrs)) + b"".join(write_address(a, True) for a in addrs))
            out = {}
        else:
            raise SystemExit("unknown command " + cmd)
    except (ShortRead, ValueError) as e:
        out = {"error": str(e)}
    json.dump(out, sys.stdout)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
