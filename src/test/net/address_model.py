# Expected address facts from Python's standard library, one line per case, for
# the address tests to check: range membership and IPv6 text from ipaddress
# (Teredo and 6to4 embedded addresses from its own properties), onion names and
# checksums from hashlib.sha3_256 and base64.b32encode, I2P and internal names,
# address hashes, and subnet forms, matches and order.
#
# Lines (fields separated by one blank, bytes in lower-case hex):
#   ip <bytes> <text> <range flags> <valid> <routable> <local> <network> <netclass> <linked ipv4|-> <group>
#   scoped <bytes> <scope> <text>
#   cjdns <bytes> <text> <valid> <routable> <netclass> <group>
#   onion <key> <name>         a name SetSpecial accepts and ToString gives back
#   i2p <bytes> <name>         likewise (the name may have an upper-case suffix; the printed one is lower case)
#   badname <name>             a name SetSpecial refuses
#   internal <name> <bytes> <text>
#   hash <network> <bytes> <hash>
#   subnet <id> <bytes> <prefix> <text>
#   mask <bytes> <mask bytes> <text|invalid>
#   match <id> <bytes> <0|1>
#   order <ids in sorted order>
import base64
import hashlib
import ipaddress
import random

rng = random.Random(25)

# The range tests in the order of the flags.
RANGES = [
    ("RFC1918", ["10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"]),
    ("RFC2544", ["198.18.0.0/15"]),
    ("RFC3927", ["169.254.0.0/16"]),
    ("RFC6598", ["100.64.0.0/10"]),
    ("RFC5737", ["192.0.2.0/24", "198.51.100.0/24", "203.0.113.0/24"]),
    ("RFC3849", ["2001:db8::/32"]),
    ("RFC3964", ["2002::/16"]),
    ("RFC6052", ["64:ff9b::/96"]),
    ("RFC4380", ["2001::/32"]),
    ("RFC4862", ["fe80::/64"]),
    ("RFC4193", ["fc00::/7"]),
    ("RFC6145", ["::ffff:0:0:0/96"]),
    ("RFC4843", ["2001:10::/28"]),
    ("RFC7343", ["2001:20::/28"]),
    ("HeNet", ["2001:470::/32"]),
]
RANGE_NETS = [[ipaddress.ip_network(n) for n in nets] for _, nets in RANGES]
NOT_ROUTABLE = {"RFC1918", "RFC2544", "RFC3927", "RFC4862", "RFC6598", "RFC5737", "RFC4193", "RFC4843", "RFC7343"}
OTHER_SAMPLES = ["127.0.0.0/8", "0.0.0.0/8", "255.255.255.255/32", "::/128", "::1/128", "1.0.0.0/8",
                 "2a01::/16", "::/96", "4000::/2"]

NET_UNROUTABLE, NET_IPV4, NET_IPV6, NET_CJDNS = 0, 1, 2, 5

# 16-byte forms that the legacy reader turns into another network: IPv4-mapped,
# Tor version 2 and internal prefixes.
LEGACY_SPECIAL = [ipaddress.ip_network("::ffff:0:0/96"), ipaddress.ip_network("fd87:d87e:eb43::/48"),
                  ipaddress.ip_network("fd6b:88c0:8724::/48")]


def in_range(ip, i):
    return any(ip.version == n.version and ip in n for n in RANGE_NETS[i])


def flags(ip):
    return "".join("1" if in_range(ip, i) else "0" for i in range(len(RANGES)))


def is_valid(ip):
    if ip.version == 4:
        return ip not in (ipaddress.ip_address("0.0.0.0"), ipaddress.ip_address("255.255.255.255"))
    return ip != ipaddress.ip_address("::") and ip not in ipaddress.ip_network("2001:db8::/32")


def is_local(ip):
    if ip.version == 4:
        return ip in ipaddress.ip_network("127.0.0.0/8") or ip in ipaddress.ip_network("0.0.0.0/8")
    return ip == ipaddress.ip_address("::1")


def is_routable(ip):
    if not is_valid(ip) or is_local(ip):
        return False
    return not any(in_range(ip, i) for i, (name, _) in enumerate(RANGES) if name in NOT_ROUTABLE)


def linked_ipv4(ip):
    """The embedded IPv4 address by ipaddress's own reading, or None."""
    if not is_routable(ip):
        return None
    if ip.version == 4:
        return ip
    if ip.teredo is not None:
        return ip.teredo[1]
    if ip.sixtofour is not None:
        return ip.sixtofour
    if in_range(ip, 7) or in_range(ip, 11):  # NAT64 and SIIT keep it in the last 32 bits
        return ipaddress.IPv4Address(ip.packed[12:])
    return None


def classify(ip):
    routable = is_routable(ip)
    network = (NET_IPV4 if ip.version == 4 else NET_IPV6) if routable else NET_UNROUTABLE
    linked = linked_ipv4(ip)
    netclass = NET_IPV4 if linked is not None else network
    group = bytes([netclass])
    if is_local(ip) or not routable:
        pass
    elif linked is not None:
        group += linked.packed[:2]
    elif in_range(ip, 14):
        group += ip.packed[:4] + bytes([ip.packed[4] | 0x0F])
    else:
        group += ip.packed[:4]
    return network, netclass, linked, group


def emit_ip(ip):
    if ip.version == 6 and any(ip in n for n in LEGACY_SPECIAL):
        return
    network, netclass, linked, group = classify(ip)
    print("ip", ip.packed.hex(), str(ip), flags(ip), int(is_valid(ip)), int(is_routable(ip)), int(is_local(ip)),
          network, netclass, linked.packed.hex() if linked is not None else "-", group.hex())


def samples_of(net):
    first, last = int(net.network_address), int(net.broadcast_address)
    top = (1 << net.max_prefixlen) - 1
    values = {first, last, max(first - 1, 0), min(last + 1, top)}
    for _ in range(3):
        values.add(rng.randint(first, last))
    return [ipaddress.ip_address(v) if net.version == 6 else ipaddress.IPv4Address(v) for v in sorted(values)]


def v6(v):
    return ipaddress.IPv6Address(v)


# Range boundaries, neighbours and insides, then random addresses.
for _, nets in RANGES:
    for n in nets:
        for ip in samples_of(ipaddress.ip_network(n)):
            emit_ip(ipaddress.ip_address(int(ip)) if ip.version == 4 else v6(int(ip)))
for n in OTHER_SAMPLES:
    for ip in samples_of(ipaddress.ip_network(n)):
        emit_ip(ip)
for _ in range(150):
    emit_ip(ipaddress.IPv4Address(rng.getrandbits(32)))
for _ in range(150):
    emit_ip(v6(rng.getrandbits(128)))
# IPv6 text: zero runs of every length and place, so that compression is exercised.
for _ in range(300):
    groups = [0 if rng.random() < 0.5 else rng.choice([rng.getrandbits(16), rng.getrandbits(4), 1]) for _ in range(8)]
    ip = v6(int.from_bytes(b"".join(g.to_bytes(2, "big") for g in groups), "big"))
    emit_ip(ip)

for text, scope in [("fe80::1", 3), ("fe80::1", 4294967295), ("ff02::1:2", 12), ("2a01::1", 1)]:
    ip = ipaddress.IPv6Address(text)
    print("scoped", ip.packed.hex(), scope, str(ipaddress.IPv6Address(f"{text}%{scope}")))

# CJDNS: valid only with the first byte 0xfc; grouped by its first 4 bits.
for first in [0xFC, 0xFC, 0xFC, 0xFD, 0x00, 0x20]:
    raw = bytes([first]) + rng.randbytes(15)
    valid = first == 0xFC
    netclass = NET_CJDNS if valid else NET_UNROUTABLE
    group = bytes([netclass]) + (bytes([raw[0] | 0x0F]) if valid else b"")
    print("cjdns", raw.hex(), str(v6(int.from_bytes(raw, "big"))), int(valid), int(valid), netclass, group.hex())


def b32(data):
    return base64.b32encode(data).decode().lower()


def onion_checksum(key, version=3):
    return hashlib.sha3_256(b".onion checksum" + key + bytes([version])).digest()[:2]


def onion_name(key, version=3, checksum=None):
    checksum = onion_checksum(key, version) if checksum is None else checksum
    return b32(key + checksum + bytes([version])) + ".onion"


keys = [rng.randbytes(32) for _ in range(20)] + [bytes(32), bytes([0xFF] * 32)]
for key in keys:
    name = onion_name(key)
    print("onion", key.hex(), name)
    # The Base32 part may be upper case; the printed form is lower case.
    print("onion", key.hex(), name[:-6].upper() + ".onion")
key = keys[0]
name = onion_name(key)
print("badname", name[:-6] + ".ONION")
print("badname", name[:-6] + ".Onion")
print("badname", onion_name(key, version=2))
bad_checksum = bytearray(onion_checksum(key))
bad_checksum[1] ^= 0x01
print("badname", onion_name(key, checksum=bytes(bad_checksum)))
print("badname", b32(rng.randbytes(10)) + ".onion")  # a version 2 name
print("badname", b32(key) + ".onion")  # no checksum or version
print("badname", ".onion")
print("badname", "x.onion")
print("badname", name + "=")
print("badname", name[:-6] + "=" + ".onion")

for _ in range(10):
    raw = hashlib.sha256(rng.randbytes(387)).digest()
    name = b32(raw).rstrip("=") + ".b32.i2p"
    print("i2p", raw.hex(), name)
    print("i2p", raw.hex(), name[:-8] + ".B32.I2P")
    print("i2p", raw.hex(), name[:-8].upper() + ".b32.I2p")
name = b32(raw).rstrip("=") + ".b32.i2p"
print("badname", name[1:])  # 59 characters
print("badname", "a" + name)  # 61 characters
for c in "018":
    print("badname", c + name[1:])
print("badname", name[:-8] + ".b32.i2q")
print("badname", name[:-8] + ".b33.i2p")

for text in ["seed.zelno.example", "a", "fixed seeds", "x" * 300, "ünïcode"]:
    raw = hashlib.sha256(text.encode()).digest()[:10]
    print("internal", text.encode().hex(), raw.hex(), b32(raw) + ".internal")


def hash_of(raw):
    return int.from_bytes(hashlib.sha256(hashlib.sha256(raw).digest()).digest()[:8], "little")


for net, raw in [(1, bytes([1, 2, 3, 4])), (2, rng.randbytes(16)), (3, keys[1]), (4, keys[2])]:
    print("hash", net, raw.hex(), hash_of(raw))

# Subnets in the prefix form, each with addresses at and beyond its edges.
subnets = []
for _ in range(60):
    if rng.random() < 0.5:
        addr = ipaddress.IPv4Address(rng.getrandbits(32))
        prefix = rng.choice([0, 1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, rng.randint(0, 32)])
    else:
        addr = v6(rng.getrandbits(128))
        if any(addr in n for n in LEGACY_SPECIAL):
            continue
        prefix = rng.choice([0, 1, 8, 16, 32, 48, 63, 64, 65, 96, 127, 128, rng.randint(0, 128)])
    net = ipaddress.ip_network(f"{addr}/{prefix}", strict=False)
    sid = len(subnets)
    subnets.append(net)
    print("subnet", sid, addr.packed.hex(), prefix, str(net))
    first, last = int(net.network_address), int(net.broadcast_address)
    top = (1 << net.max_prefixlen) - 1
    for v in {first, last, max(first - 1, 0), min(last + 1, top), rng.randint(first, last), int(addr)}:
        ip = ipaddress.ip_address(v) if net.version == 4 else v6(v)
        if ip.version == 6 and any(ip in n for n in LEGACY_SPECIAL):
            continue
        # A subnet never matches an address that is not valid.
        print("match", sid, ip.packed.hex(), int(ip in net and is_valid(ip)))
# Base address first, then the mask bytes (IPv4 before IPv6: the network's value).
order = sorted(range(len(subnets)), key=lambda i: (subnets[i].version, subnets[i].network_address.packed,
                                                   subnets[i].netmask.packed))
print("order", " ".join(str(i) for i in order))

# IPv4 subnets in the netmask form: ipaddress refuses a mask that is not contiguous.
masks = [0xFFFFFFFF, 0xFFFFFF00, 0xFFFF8000, 0xFF000000, 0, 0x80000000, 0xFFFFFFFE,
         0xFFFF00FF, 0x00FFFFFF, 0xFF00FF00, 0xFFFFFF01, 0x7FFFFFFF, 0xFFFE0000 | 0x100]
masks += [rng.getrandbits(32) for _ in range(10)]
for m in masks:
    addr = ipaddress.IPv4Address(rng.getrandbits(32))
    mask = ipaddress.IPv4Address(m)
    try:
        net = ipaddress.ip_network(f"{addr}/{mask}", strict=False)
        # ipaddress also takes a host mask (inverted); that is not a netmask here.
        text = str(net) if net.netmask == mask else "invalid"
    except ValueError:
        text = "invalid"
    print("mask", addr.packed.hex(), mask.packed.hex(), text)
