# An independent model of output descriptors for known-answer tests, written from
# the published descriptor and key-derivation standards with hashlib and hmac
# only. One request per input line, "<position> <descriptor>"; one answer per
# line: the output scripts at that position in hex, separated by blanks.
# Covers hex keys, x-only keys inside tr(), xpub/xprv keys with paths and
# wildcards, origins (ignored for scripts), and pk, pkh, wpkh, combo, multi,
# sortedmulti, sh, wsh, tr and raw. A trailing "#checksum" is ignored. A request
# "checksum <descriptor>" answers the eight-character checksum of the text.
import hashlib
import hmac
import sys

P = 2**256 - 2**32 - 977
N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141
G = (0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798,
     0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8)
B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
HARD = 0x80000000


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


def mul(k, pt=G):
    r = None
    while k:
        if k & 1:
            r = add(r, pt)
        pt = add(pt, pt)
        k >>= 1
    return r


def lift_x(x, odd=False):
    y = pow((x * x * x + 7) % P, (P + 1) // 4, P)
    assert (y * y - x * x * x - 7) % P == 0, "not on the curve"
    return (x, y if (y & 1) == odd else P - y)


def decode_point(b):
    if len(b) == 33 and b[0] in (2, 3):
        return lift_x(int.from_bytes(b[1:], "big"), b[0] == 3)
    assert len(b) == 65 and b[0] in (4, 6, 7)
    pt = (int.from_bytes(b[1:33], "big"), int.from_bytes(b[33:], "big"))
    assert (pt[1] ** 2 - pt[0] ** 3 - 7) % P == 0, "not on the curve"
    return pt


def ser(pt):
    return bytes([2 + (pt[1] & 1)]) + pt[0].to_bytes(32, "big")


def sha256(b):
    return hashlib.sha256(b).digest()


def hash160(b):
    return hashlib.new("ripemd160", sha256(b)).digest()


def tagged(tag, b):
    t = sha256(tag.encode())
    return sha256(t + t + b)


def b58check(s):
    n = 0
    for c in s:
        n = n * 58 + B58.index(c)
    raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
    raw = b"\0" * (len(s) - len(s.lstrip("1"))) + raw
    assert sha256(sha256(raw[:-4]))[:4] == raw[-4:], "bad checksum"
    return raw[:-4]


def push(b):
    assert len(b) < 76
    return bytes([len(b)]) + b


def num(n):
    return bytes([0x50 + n]) if 1 <= n <= 16 else push(bytes([n]))


class ExtKey:
    def __init__(self, text):
        d = b58check(text)
        self.chain = d[13:45]
        if d[45] == 0:
            self.secret = int.from_bytes(d[46:78], "big")
            self.point = mul(self.secret)
        else:
            self.secret = None
            self.point = decode_point(d[45:78])

    def child(self, i):
        if i & HARD:
            data = b"\0" + self.secret.to_bytes(32, "big") + i.to_bytes(4, "big")
        else:
            data = ser(self.point) + i.to_bytes(4, "big")
        h = hmac.new(self.chain, data, hashlib.sha512).digest()
        tweak = int.from_bytes(h[:32], "big")
        out = object.__new__(ExtKey)
        out.chain = h[32:]
        if self.secret is not None:
            out.secret = (self.secret + tweak) % N
            out.point = mul(out.secret)
        else:
            out.secret = None
            out.point = add(self.point, mul(tweak))
        return out


def parse_key(text, pos, in_tr):
    """The serialized public key (33 or 65 bytes) of a key expression at pos."""
    if "]" in text:
        text = text.split("]")[1]
    parts = text.split("/")
    if len(parts) == 1 and all(c in "0123456789abcdefABCDEF" for c in text):
        b = bytes.fromhex(text)
        if len(b) == 32 and in_tr:
            return ser(lift_x(int.from_bytes(b, "big")))
        decode_point(b)
        return b
    key = ExtKey(parts[0])
    for step in parts[1:]:
        hardened = step[-1] in "'h"
        step = step.rstrip("'h")
        index = pos if step == "*" else int(step)
        key = key.child(index | (HARD if hardened else 0))
    return ser(key.point)


def split_args(s):
    out, depth, cur = [], 0, ""
    for c in s:
        if c in "({":
            depth += 1
        elif c in ")}":
            depth -= 1
        if c == "," and depth == 0:
            out.append(cur)
            cur = ""
        else:
            cur += c
    out.append(cur)
    return out


def func(s):
    name, inside = s.split("(", 1)
    assert inside.endswith(")")
    return name, inside[:-1]


def p2sh(script):
    return b"\xa9" + push(hash160(script)) + b"\x87"


def p2wsh(script):
    return b"\x00" + push(sha256(script))


def p2pkh(key):
    return b"\x76\xa9" + push(hash160(key)) + b"\x88\xac"


def p2wpkh(key):
    return b"\x00" + push(hash160(key))


def tree_hash(node, pos):
    """The hash of a tr() tree written as text (a leaf, or {left,right})."""
    if node.startswith("{"):
        left, right = split_args(node[1:-1])
        a, b = tree_hash(left, pos), tree_hash(right, pos)
        return tagged("TapBranch", min(a, b) + max(a, b))
    leaf = script(node, pos, True)[0]
    return tagged("TapLeaf", b"\xc0" + bytes([len(leaf)]) + leaf)


def script(s, pos, in_tr=False):
    name, inside = func(s)
    args = split_args(inside)
    if name == "pk":
        key = parse_key(args[0], pos, in_tr)
        return [push(key[1:] if in_tr else key) + b"\xac"]
    if name == "pkh":
        return [p2pkh(parse_key(args[0], pos, in_tr))]
    if name == "wpkh":
        return [p2wpkh(parse_key(args[0], pos, in_tr))]
    if name == "combo":
        key = parse_key(args[0], pos, in_tr)
        out = [push(key) + b"\xac", p2pkh(key)]
        if len(key) == 33:
            out += [p2wpkh(key), p2sh(p2wpkh(key))]
        return out
    if name in ("multi", "sortedmulti"):
        keys = [parse_key(k, pos, in_tr) for k in args[1:]]
        if name == "sortedmulti":
            keys.sort()
        return [num(int(args[0])) + b"".join(push(k) for k in keys) + num(len(keys)) + b"\xae"]
    if name == "sh":
        return [p2sh(script(inside, pos)[0])]
    if name == "wsh":
        return [p2wsh(script(inside, pos)[0])]
    if name == "raw":
        return [bytes.fromhex(inside)]
    if name == "tr":
        internal = lift_x(int.from_bytes(parse_key(args[0], pos, True)[1:], "big"))
        data = internal[0].to_bytes(32, "big")
        if len(args) > 1:
            data += tree_hash(",".join(args[1:]), pos)
        tweak = int.from_bytes(tagged("TapTweak", data), "big")
        output = add(internal, mul(tweak))
        return [b"\x51" + push(output[0].to_bytes(32, "big"))]
    raise ValueError(name)


INPUT_CHARSET = ("0123456789()[],'/*abcdefgh@:$%{}"
                 "IJKLMNOPQRSTUVWXYZ&+-.;<=>?!^_|~"
                 "ijklmnopqrstuvwxyzABCDEFGH`#\"\\ ")
CHECKSUM_CHARSET = "qpzry9x8gf2tvdw0s3jn54khce6mua7l"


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
    position, desc = line.split()
    if position == "checksum":
        print(checksum(desc.split("#")[0]))
        continue
    print(" ".join(s.hex() for s in script(desc.split("#")[0], int(position))))
