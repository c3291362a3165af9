# An independent model of a new wallet's default descriptor texts, from the
# published key-derivation and descriptor-checksum definitions with hashlib
# only. One request per input line, "<master xprv> <main|test>"; one answer per
# line: the six texts with their checksums, blank-separated, receiving chain
# first, each chain in the order legacy, p2sh-segwit, bech32.
import hashlib
import sys

P = 2**256 - 2**32 - 977
G = (0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798,
     0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8)
B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
XPUB = {"main": bytes.fromhex("0488b21e"), "test": bytes.fromhex("043587cf")}
INPUT_CHARSET = ("0123456789()[],'/*abcdefgh@:$%{}"
                 "IJKLMNOPQRSTUVWXYZ&+-.;<=>?!^_|~"
                 "ijklmnopqrstuvwxyzABCDEFGH`#\"\\ ")
CHECKSUM_CHARSET = "qpzry9x8gf2tvdw0s3jn54khce6mua7l"


def add(a, b):
    if a is None:
        return b
    if b is None:
        return a
    if a[0] == b[0] and (a[1] + b[1]) % P == 0:
        return None
    if a == b:
        lam = 3 * a[0] * a[0] * pow(2 * a[1], -1, P) % P
    else:
        lam = (b[1] - a[1]) * pow(b[0] - a[0], -1, P) % P
    x = (lam * lam - a[0] - b[0]) % P
    return (x, (lam * (a[0] - x) - a[1]) % P)


def mul(k):
    r, pt = None, G
    while k:
        if k & 1:
            r = add(r, pt)
        pt = add(pt, pt)
        k >>= 1
    return r


def dsha256(b):
    return hashlib.sha256(hashlib.sha256(b).digest()).digest()


def b58decode_check(s):
    n = 0
    for c in s:
        n = n * 58 + B58.index(c)
    raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
    raw = b"\0" * (len(s) - len(s.lstrip("1"))) + raw
    assert dsha256(raw[:-4])[:4] == raw[-4:], "bad checksum"
    return raw[:-4]


def b58encode_check(b):
    b += dsha256(b)[:4]
    n, out = int.from_bytes(b, "big"), ""
    while n:
        n, r = divmod(n, 58)
        out = B58[r] + out
    return "1" * (len(b) - len(b.lstrip(b"\0"))) + out


def neuter(xprv, network):
    d = b58decode_check(xprv)
    pt = mul(int.from_bytes(d[46:78], "big"))
    pub = bytes([2 + (pt[1] & 1)]) + pt[0].to_bytes(32, "big")
    return b58encode_check(XPUB[network] + d[4:45] + pub)


def polymod(c, val):
    c0 = c >> 35
    c = ((c & 0x7FFFFFFFF) << 5) ^ val
    for bit, gen in enumerate((0xF5DEE51989, 0xA9FDCA3312, 0x1BAB10E32D, 0x3706B1677A, 0x644D626FFD)):
        if c0 >> bit & 1:
            c ^= gen
    return c


def checksum(text):
    c, group, count = 1, 0, 0
    for ch in text:
        pos = INPUT_CHARSET.index(ch)
        c = polymod(c, pos & 31)
        group, count = group * 3 + (pos >> 5), count + 1
        if count == 3:
            c, group, count = polymod(c, group), 0, 0
    if count:
        c = polymod(c, group)
    for _ in range(8):
        c = polymod(c, 0)
    c ^= 1
    return "".join(CHECKSUM_CHARSET[(c >> (5 * (7 - j))) & 31] for j in range(8))


for line in sys.stdin:
    xprv, network = line.split()
    xpub = neuter(xprv, network)
    coin = "0'" if network == "main" else "1'"
    texts = []
    for chain in ("0", "1"):
        for form in ("pkh(%s/44'/%s/0'/%s/*)", "sh(wpkh(%s/49'/%s/0'/%s/*))", "wpkh(%s/84'/%s/0'/%s/*)"):
            text = form % (xpub, coin, chain)
            texts.append(text + "#" + checksum(text))
    print(" ".join(texts))
