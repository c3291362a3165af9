#!/usr/bin/python3
"""The wallet's records as stored in a wallet file, from first principles.

Encodes and decodes every record type (key: CompactSize-prefixed type string and
key fields; value: the type's layout) and the value of a "tx" record, and reads and
writes wallet files through sqlite3. Standard library only.

    wallet_records.py --selftest           round-trips every record type
    wallet_records.py --decode FILE        prints every record of FILE as one line
    wallet_records.py --write FILE         writes records given on stdin (JSON lines)
    wallet_records.py --encode             prints key and value hex of records on stdin
    wallet_records.py --txids              prints the txid of each raw transaction (hex) on stdin
    wallet_records.py --make KIND FILE     writes a whole wallet file (KIND: descriptor,
                                           legacy, descriptor-encrypted, legacy-encrypted)
    wallet_records.py --make-spec KIND     prints that wallet's records as JSON lines
    wallet_records.py --make-legacy DIR --keys N [--seed S] [--watch-only]
                                           writes DIR/wallet.dat: a legacy wallet with an HD
                                           seed, N keys, a key pool, a label and a redeem
                                           script (keys from counter S, default 1); prints
                                           each key as a JSON line {"secret", "pubkey",
                                           "compressed"} (hex). --watch-only: private keys
                                           disabled, one watched script, no keys

WalletSpec builds whole wallet files from the record layouts alone: keys (secp256k1
in pure Python), encrypted keys and master keys (AES-256-CBC through the openssl
tool), HD chains and key pools, ranged descriptors with their caches, transactions
in each confirmation state and the address book.

src/test/fuzz/make_corpus.py writes the seeds of the fuzz target wallet_records
from SAMPLES: a byte selecting the record type (its position in sorted(RECORDS)),
then the value.
"""

import hashlib
import hmac
import json
import os
import sqlite3
import struct
import subprocess
import sys

# The node's encoding helpers, shared with the other tools and test oracles; found
# by this file's place in the tree, so the script also runs on its own.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "src", "test", "lib"))
import zelno_ser  # noqa: E402
from zelno_ser import dsha256  # noqa: E402,F401

CLIENT_VERSION = 301
ABANDONED_BLOCK_HASH = b"\x01" + b"\x00" * 31
NULL_HASH = b"\x00" * 32


class DecodeError(Exception):
    pass


# --- primitive encodings ---------------------------------------------------------

ser_compact = zelno_ser.compact_size
ser_bytes = zelno_ser.with_length


def ser_str(s):
    return ser_bytes(s.encode() if isinstance(s, str) else bytes(s))


def pubkey_len(first):
    return {2: 33, 3: 33, 4: 65, 6: 65, 7: 65}.get(first, 0)


# The wallet refuses lengths above the serializer's limit.
MAX_SIZE = 0x02000000


class Reader(zelno_ser.Reader):
    """The shared reader with the wallet's errors: every malformed value is a
    DecodeError, and lengths above MAX_SIZE are refused."""

    def __init__(self, data):
        super().__init__(bytes(data))

    def take(self, n):
        if n < 0:
            raise DecodeError("end of data")
        try:
            return super().take(n)
        except zelno_ser.ShortRead as e:
            raise DecodeError(str(e)) from None

    def end(self):
        return self.left() == 0

    def boolean(self):
        return self.u8() != 0

    def compact(self):
        try:
            n = super().compact()
        except zelno_ser.NonCanonical:
            raise DecodeError("non-canonical CompactSize") from None
        if n > MAX_SIZE:
            raise DecodeError("CompactSize too large")
        return n

    def bytes_(self):
        return self.var_bytes()

    def string(self):
        return self.bytes_().decode("latin-1")

    def pubkey(self):
        raw = self.bytes_()
        if not raw or len(raw) != pubkey_len(raw[0]):
            return b""  # an invalid key reads as empty
        return raw


# --- shared value types ------------------------------------------------------------

def enc_keymeta(m):
    v = m.get("version", 12)
    out = struct.pack("<iq", v, m.get("create_time", 0))
    if v >= 10:
        out += ser_str(m.get("hdkeypath", "")) + bytes.fromhex(m.get("seed_id", "00" * 20))
    if v >= 12:
        out += bytes.fromhex(m.get("fingerprint", "00000000"))
        path = m.get("path", [])
        out += ser_compact(len(path)) + b"".join(struct.pack("<I", p) for p in path)
        out += bytes([1 if m.get("has_key_origin", False) else 0])
    return out


def dec_keymeta(r):
    m = {"version": r.i32(), "create_time": r.i64()}
    if m["version"] >= 10:
        m["hdkeypath"] = r.string()
        m["seed_id"] = r.take(20).hex()
    if m["version"] >= 12:
        m["fingerprint"] = r.take(4).hex()
        m["path"] = [r.u32() for _ in range(r.compact())]
        m["has_key_origin"] = r.boolean()
    return m


def enc_hdchain(c):
    v = c.get("version", 2)
    out = struct.pack("<iI", v, c.get("external", 0)) + bytes.fromhex(c.get("seed_id", "00" * 20))
    if v >= 2:
        out += struct.pack("<I", c.get("internal", 0))
    return out


def dec_hdchain(r):
    c = {"version": r.i32(), "external": r.u32(), "seed_id": r.take(20).hex()}
    if c["version"] >= 2:
        c["internal"] = r.u32()
    return c


def enc_pqhdchain(c):
    return struct.pack("<II", c.get("mldsa_index", 0), c.get("slhdsa_index", 0)) + bytes.fromhex(c.get("seed_id", "00" * 20))


def dec_pqhdchain(r):
    return {"mldsa_index": r.u32(), "slhdsa_index": r.u32(), "seed_id": r.take(20).hex()}


def enc_keypool(p):
    out = struct.pack("<iq", CLIENT_VERSION, p.get("time", 0)) + ser_bytes(bytes.fromhex(p["pubkey"]))
    if "internal" in p:
        out += bytes([1 if p["internal"] else 0])
        if "pre_split" in p:
            out += bytes([1 if p["pre_split"] else 0])
    return out


def dec_keypool(r):
    r.i32()
    p = {"time": r.i64(), "pubkey": r.pubkey().hex(), "internal": False, "pre_split": False}
    if not r.end():
        p["internal"] = r.boolean()
        if not r.end():
            p["pre_split"] = r.boolean()
    return p


def enc_masterkey(m):
    return (ser_bytes(bytes.fromhex(m["encrypted_key"])) + ser_bytes(bytes.fromhex(m["salt"])) +
            struct.pack("<II", m.get("method", 0), m.get("iterations", 25000)) + ser_bytes(bytes.fromhex(m.get("other", ""))))


def dec_masterkey(r):
    return {"encrypted_key": r.bytes_().hex(), "salt": r.bytes_().hex(), "method": r.u32(),
            "iterations": r.u32(), "other": r.bytes_().hex()}


def enc_pqkeyrecord(p):
    return bytes([p["type"]]) + ser_bytes(bytes.fromhex(p["pubkey"])) + ser_bytes(bytes.fromhex(p["secret"]))


def dec_pqkeyrecord(r):
    return {"type": r.u8(), "pubkey": r.bytes_().hex(), "secret": r.bytes_().hex()}


def enc_descriptor(d):
    return (ser_str(d["descriptor"]) + struct.pack("<qiii", d.get("creation_time", 0), d.get("next_index", 0),
                                                   d.get("range_start", 0), d.get("range_end", 0)))


def dec_descriptor(r):
    d = {"descriptor": r.string(), "creation_time": r.i64(), "next_index": r.i32()}
    d["range_start"] = r.i32()
    d["range_end"] = r.i32()
    return d


def enc_locator(hashes):
    return struct.pack("<i", CLIENT_VERSION) + ser_compact(len(hashes)) + b"".join(bytes.fromhex(h) for h in hashes)


def dec_locator(r):
    r.i32()
    return [r.take(32).hex() for _ in range(r.compact())]


# --- transactions ------------------------------------------------------------------

def dec_tx_raw(r):
    """Reads one transaction (with witness if flagged) and returns its bytes."""
    start = r.pos
    r.i32()
    n_in = r.compact()
    witness = False
    if n_in == 0:
        flags = r.u8()
        if flags != 1:
            raise DecodeError("unknown transaction flags")
        witness = True
        n_in = r.compact()
    for _ in range(n_in):
        r.take(36)
        r.bytes_()
        r.u32()
    for _ in range(r.compact()):
        r.i64()
        r.bytes_()
    if witness:
        any_item = False
        for _ in range(n_in):
            items = r.compact()
            any_item |= items > 0
            for _ in range(items):
                r.bytes_()
        if not any_item:
            raise DecodeError("superfluous witness record")
    r.u32()
    return r.data[start:r.pos]


def tx_id(raw):
    """The txid: double SHA-256 of the encoding without witness."""
    r = Reader(raw)
    version = r.take(4)
    n_in = r.compact()
    witness = False
    if n_in == 0:
        r.u8()
        witness = True
        n_in = r.compact()
    body_start = r.pos
    for _ in range(n_in):
        r.take(36)
        r.bytes_()
        r.u32()
    for _ in range(r.compact()):
        r.i64()
        r.bytes_()
    body = r.data[body_start:r.pos]
    if witness:
        for _ in range(n_in):
            for _ in range(r.compact()):
                r.bytes_()
    locktime = r.take(4)
    return dsha256(version + ser_compact(n_in) + body + locktime)[::-1].hex()


def enc_wtx(w):
    """w: tx (hex), status, hash_block (hex, internal byte order), index, map_value,
    order_form, time_received_is_tx_time, time_received, from_me, order_pos, smart_time.
    A raw entry "stored_index" overrides the confirmation encoding."""
    mv = dict(w.get("map_value", {}))
    mv["fromaccount"] = ""
    if w.get("order_pos", -1) != -1:
        mv["n"] = str(w["order_pos"])
    if w.get("smart_time", 0) != 0:
        mv["timesmart"] = str(w["smart_time"])
    status = w.get("status", 0)
    block = bytes.fromhex(w.get("hash_block", NULL_HASH.hex()))
    index = w.get("index", 0)
    if status == 3:
        block, index = ABANDONED_BLOCK_HASH, -1
    elif status == 2:
        index = -1
    if "stored_index" in w:
        index = w["stored_index"]
    out = bytes.fromhex(w["tx"]) + block + b"\x00" + struct.pack("<i", index) + b"\x00"
    out += ser_compact(len(mv)) + b"".join(ser_str(k) + ser_str(v) for k, v in sorted(mv.items(), key=lambda kv: kv[0].encode()))
    of = w.get("order_form", [])
    out += ser_compact(len(of)) + b"".join(ser_str(k) + ser_str(v) for k, v in of)
    out += struct.pack("<II", w.get("time_received_is_tx_time", 0), w.get("time_received", 0))
    out += bytes([1 if w.get("from_me", False) else 0]) + b"\x00"
    return out


def atoi64(text):
    digits, i = "", 0
    text = text.lstrip(" \t\n\r\f\v")
    if text[:1] in "+-" and text:
        digits, i = text[0], 1
    while i < len(text) and text[i].isdigit():
        digits += text[i]
        i += 1
    try:
        n = int(digits)
    except ValueError:
        return 0
    return max(-2**63, min(2**63 - 1, n))


def dec_wtx(r):
    raw = dec_tx_raw(r)
    block = r.take(32)
    for _ in range(r.compact()):
        r.take(32)
    index = r.i32()
    for _ in range(r.compact()):
        dec_tx_raw(r)
        r.take(32)
        for _ in range(r.compact()):
            r.take(32)
        r.i32()
    mv = {}
    for _ in range(r.compact()):
        k = r.string()
        mv[k] = r.string()
    of = []
    for _ in range(r.compact()):
        k = r.string()
        of.append([k, r.string()])
    w = {"tx": raw.hex(), "time_received_is_tx_time": r.u32(), "time_received": r.u32(), "from_me": r.boolean()}
    r.u8()  # spent
    status, hash_block, n_index = 0, block, 0
    if index == -1 and block == ABANDONED_BLOCK_HASH:
        status, hash_block = 3, NULL_HASH
    elif index == -1:
        status = 2
    elif block != NULL_HASH:
        status, n_index = 1, index
    w.update({"status": status, "hash_block": hash_block.hex(), "index": n_index,
              "order_pos": atoi64(mv["n"]) if "n" in mv else -1,
              "smart_time": (atoi64(mv["timesmart"]) & 0xFFFFFFFF) if "timesmart" in mv else 0,
              "order_form": of})
    for k in ("fromaccount", "spent", "n", "timesmart"):
        mv.pop(k, None)
    w["map_value"] = mv
    return w


# --- the record table ----------------------------------------------------------------
# type -> (key fields encoder, key fields decoder, value encoder, value decoder)

def _h(n):
    return (lambda f: bytes.fromhex(f)), (lambda r: r.take(n).hex())


def _pub():
    return (lambda f: ser_bytes(bytes.fromhex(f))), (lambda r: r.pubkey().hex())


def _string():
    return ser_str, (lambda r: r.string())


def _seq(*parts):
    def enc(fields):
        return b"".join(p[0](f) for p, f in zip(parts, fields))

    def dec(r):
        return [p[1](r) for p in parts]
    return enc, dec


def _single(part):
    return part


def _none():
    return (lambda f: b""), (lambda r: None)


def _fixed(fmt):
    size = struct.calcsize(fmt)
    return (lambda f: struct.pack(fmt, f)), (lambda r: struct.unpack(fmt, r.take(size))[0])


def _keyvalue(enc, dec):
    return enc, dec


_u8 = _fixed("<B")
_u32 = _fixed("<I")
_i64 = _fixed("<q")


def _plain_key_value():
    def enc(v):
        priv = bytes.fromhex(v["privkey"])
        return ser_bytes(priv) + bytes.fromhex(v["checksum"])

    def dec(r):
        return {"privkey": r.bytes_().hex(), "checksum": r.take(32).hex()}
    return enc, dec


def _crypted_key_value():
    def enc(v):
        return ser_bytes(bytes.fromhex(v["secret"])) + bytes.fromhex(v["checksum"])

    def dec(r):
        return {"secret": r.bytes_().hex(), "checksum": r.take(32).hex()}
    return enc, dec


def _bytes_value():
    return (lambda v: ser_bytes(bytes.fromhex(v))), (lambda r: r.bytes_().hex())


def _wrap(enc, dec):
    return (lambda v: enc(v)), (lambda r: dec(r))


RECORDS = {
    "activeexternalspk": (_u8, _h(32)),
    "activeinternalspk": (_u8, _h(32)),
    "bestblock": (_none(), _wrap(enc_locator, dec_locator)),
    "bestblock_nomerkle": (_none(), _wrap(enc_locator, dec_locator)),
    "ckey": (_pub(), _crypted_key_value()),
    "cpqkey": (_h(32), _wrap(enc_pqkeyrecord, dec_pqkeyrecord)),
    "cscript": (_h(20), _bytes_value()),
    "defaultkey": (_none(), _pub()),
    "destdata": (_seq(_string(), _string()), _string()),
    "flags": (_none(), _fixed("<Q")),
    "hdchain": (_none(), _wrap(enc_hdchain, dec_hdchain)),
    "keymeta": (_pub(), _wrap(enc_keymeta, dec_keymeta)),
    "key": (_pub(), _plain_key_value()),
    "mkey": (_u32, _wrap(enc_masterkey, dec_masterkey)),
    "minversion": (_none(), _fixed("<i")),
    "name": (_string(), _string()),
    "orderposnext": (_none(), _i64),
    "pool": (_i64, _wrap(enc_keypool, dec_keypool)),
    "pqhdchain": (_none(), _wrap(enc_pqhdchain, dec_pqhdchain)),
    "pqkey": (_h(32), _wrap(enc_pqkeyrecord, dec_pqkeyrecord)),
    "pqkeymeta": (_h(32), _wrap(enc_keymeta, dec_keymeta)),
    "pqrescanfrom": (_none(), _fixed("<i")),
    "purpose": (_string(), _string()),
    # the file's freed parts are to be rewritten (replaced or erased secrets)
    "rewritepending": (_none(), _none()),
    "tx": (_h(32), _wrap(enc_wtx, dec_wtx)),
    "version": (_none(), _fixed("<i")),
    "walletdescriptor": (_h(32), _wrap(enc_descriptor, dec_descriptor)),
    # parent entry: [id, exp]; derived entry: [id, exp, der]
    "walletdescriptorcache": (None, _bytes_value()),
    "walletdescriptorlhcache": (_seq(_h(32), _u32), _bytes_value()),
    "walletdescriptorckey": (_seq(_h(32), _pub()), _bytes_value()),
    "walletdescriptorkey": (_seq(_h(32), _pub()), _plain_key_value()),
    "watchmeta": (_bytes_value(), _wrap(enc_keymeta, dec_keymeta)),
    "watchs": (_bytes_value(), _u8),
}


def encode_key(rtype, fields):
    out = ser_str(rtype)
    if rtype == "walletdescriptorcache":
        out += bytes.fromhex(fields[0]) + b"".join(struct.pack("<I", f) for f in fields[1:])
        return out
    return out + RECORDS[rtype][0][0](fields)


def decode_key(key):
    r = Reader(key)
    rtype = r.string()
    if rtype not in RECORDS:
        raise DecodeError("unknown record type " + rtype)
    if rtype == "walletdescriptorcache":
        fields = [r.take(32).hex(), r.u32()]
        if not r.end():
            fields.append(r.u32())
    else:
        fields = RECORDS[rtype][0][1](r)
    if not r.end():
        raise DecodeError("trailing key bytes")
    return rtype, fields


def encode_value(rtype, value):
    return RECORDS[rtype][1][0](value)


def decode_value(rtype, value):
    r = Reader(value)
    out = RECORDS[rtype][1][1](r)
    if not r.end():
        raise DecodeError("trailing value bytes")
    return out


def plain_key_checksum(pubkey_hex, privkey_hex):
    return dsha256(bytes.fromhex(pubkey_hex) + bytes.fromhex(privkey_hex)).hex()


# --- files -------------------------------------------------------------------------

def read_records(path, writable=False):
    """Every record of a wallet file as (type, key fields, value); writable lets
    SQLite roll back a journal that a crash left beside the file."""
    con = sqlite3.connect(path) if writable else sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        rows = con.execute("SELECT key, value FROM main ORDER BY key").fetchall()
    finally:
        con.close()
    out = []
    for key, value in rows:
        rtype, fields = decode_key(key)
        out.append((rtype, fields, decode_value(rtype, value)))
    return out


def write_records(path, records):
    """Writes (type, key fields, value) records into an existing wallet file, in one
    transaction, replacing records with the same key."""
    con = sqlite3.connect(path)
    try:
        with con:
            for rtype, fields, value in records:
                con.execute("INSERT OR REPLACE INTO main VALUES(?, ?)",
                            (encode_key(rtype, fields), encode_value(rtype, value)))
    finally:
        con.close()


# --- whole wallet files ----------------------------------------------------------------

_P = 2**256 - 2**32 - 977
_N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141
_G = (0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798,
      0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8)
_DESC_INPUT = ("0123456789()[],'/*abcdefgh@:$%{}IJKLMNOPQRSTUVWXYZ&+-.;<=>?!^_|~"
               "ijklmnopqrstuvwxyzABCDEFGH`#\"\\ ")
_DESC_CHECKSUM = "qpzry9x8gf2tvdw0s3jn54khce6mua7l"
REGTEST_APPLICATION_ID = 0x5A4C4E52  # "ZLNR"
REGTEST_HRP = "zlnrt"
TEST_XPUB_VERSION = bytes.fromhex("043587cf")

FLAG_AVOID_REUSE = 1 << 0
FLAG_KEY_ORIGIN_METADATA = 1 << 1
FLAG_LAST_HARDENED_XPUB_CACHED = 1 << 2
FLAG_DISABLE_PRIVATE_KEYS = 1 << 32
FLAG_DESCRIPTORS = 1 << 34


def _pt_add(a, b):
    if a is None:
        return b
    if b is None:
        return a
    if a[0] == b[0] and (a[1] + b[1]) % _P == 0:
        return None
    if a == b:
        lam = 3 * a[0] * a[0] * pow(2 * a[1], -1, _P) % _P
    else:
        lam = (b[1] - a[1]) * pow(b[0] - a[0], -1, _P) % _P
    x = (lam * lam - a[0] - b[0]) % _P
    return (x, (lam * (a[0] - x) - a[1]) % _P)


def _pt_mul(k, pt=_G):
    r = None
    while k:
        if k & 1:
            r = _pt_add(r, pt)
        pt = _pt_add(pt, pt)
        k >>= 1
    return r


def _pt_ser(pt):
    return bytes([2 + (pt[1] & 1)]) + pt[0].to_bytes(32, "big")


def hash160(data):
    return hashlib.new("ripemd160", hashlib.sha256(data).digest()).digest()


def pubkey_of(secret):
    """The compressed public key of a secret (an int below the group order)."""
    return _pt_ser(_pt_mul(secret))


def der_privkey(secret):
    """The stored form of a compressed key: SEC 1 ECPrivateKey with the curve written out."""
    out = bytes.fromhex("3081d30201010420") + secret.to_bytes(32, "big")
    out += bytes.fromhex("a0818530818202010130" "2c06072a8648ce3d0101022100") + _P.to_bytes(32, "big")
    out += bytes.fromhex("3006040100040107" "042102") + _G[0].to_bytes(32, "big")
    out += bytes.fromhex("022100") + _N.to_bytes(32, "big") + bytes.fromhex("020101" "a124032200") + pubkey_of(secret)
    return out


b58check = zelno_ser.b58encode_check


def descriptor_checksum(text):
    def polymod(c, val):
        c0 = c >> 35
        c = ((c & 0x7FFFFFFFF) << 5) ^ val
        for bit, gen in enumerate((0xF5DEE51989, 0xA9FDCA3312, 0x1BAB10E32D, 0x3706B1677A, 0x644D626FFD)):
            if c0 >> bit & 1:
                c ^= gen
        return c
    c, group, count = 1, 0, 0
    for ch in text:
        pos = _DESC_INPUT.index(ch)
        c = polymod(c, pos & 31)
        group, count = group * 3 + (pos >> 5), count + 1
        if count == 3:
            c, group, count = polymod(c, group), 0, 0
    if count:
        c = polymod(c, group)
    for _ in range(8):
        c = polymod(c, 0)
    c ^= 1
    return "".join(_DESC_CHECKSUM[(c >> (5 * (7 - j))) & 31] for j in range(8))


def bech32_address(hrp, version, program):
    """A segwit address (bech32 for version 0, bech32m above)."""
    charset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l"

    def polymod(values):
        chk = 1
        for v in values:
            top = chk >> 25
            chk = (chk & 0x1ffffff) << 5 ^ v
            for i, g in enumerate((0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3)):
                chk ^= g if (top >> i) & 1 else 0
        return chk
    acc, bits, data = 0, 0, [version]
    for b in program:
        acc = (acc << 8) | b
        bits += 8
        while bits >= 5:
            bits -= 5
            data.append((acc >> bits) & 31)
    if bits:
        data.append((acc << (5 - bits)) & 31)
    const = 1 if version == 0 else 0x2bc830a3
    values = [ord(x) >> 5 for x in hrp] + [0] + [ord(x) & 31 for x in hrp] + data
    mod = polymod(values + [0] * 6) ^ const
    return hrp + "1" + "".join(charset[d] for d in data + [(mod >> 5 * (5 - i)) & 31 for i in range(6)])


class ExtKey:
    """A private extended key and its non-hardened public derivation."""

    def __init__(self, secret, chain, depth=0, fingerprint=b"\0" * 4, child=0):
        self.secret, self.chain, self.depth, self.fingerprint, self.child = secret, chain, depth, fingerprint, child
        self.point = _pt_mul(secret) if secret is not None else None

    @staticmethod
    def from_seed(seed):
        # Any fixed key will do: the files store the keys, never the seed.
        h = hmac.new(b"wallet_records seed", seed, hashlib.sha512).digest()
        return ExtKey(int.from_bytes(h[:32], "big"), h[32:])

    def pubkey(self):
        return _pt_ser(self.point)

    def derive_pub(self, i):
        """The public child i (not hardened), as a public-only ExtKey."""
        h = hmac.new(self.chain, self.pubkey() + i.to_bytes(4, "big"), hashlib.sha512).digest()
        out = ExtKey(None, h[32:], self.depth + 1, hash160(self.pubkey())[:4], i)
        out.point = _pt_add(self.point, _pt_mul(int.from_bytes(h[:32], "big")))
        return out

    def encode74(self):
        """The 74-byte form the descriptor caches store."""
        return bytes([self.depth]) + self.fingerprint + self.child.to_bytes(4, "big") + self.chain + self.pubkey()

    def xpub(self):
        return b58check(TEST_XPUB_VERSION + self.encode74())


def _openssl_aes(key, iv, data, decrypt=False):
    args = ["openssl", "enc", "-aes-256-cbc", "-K", key.hex(), "-iv", iv.hex()]
    if decrypt:
        args.append("-d")
    return subprocess.run(args, input=data, capture_output=True, check=True).stdout


def passphrase_key(passphrase, salt, iterations):
    """The key and IV a passphrase gives: SHA-512 over passphrase and salt, iterated."""
    buf = hashlib.sha512(passphrase.encode() + salt).digest()
    for _ in range(iterations - 1):
        buf = hashlib.sha512(buf).digest()
    return buf[:32], buf[32:48]


def encrypt_secret(master_key, secret, pubkey):
    """A key's secret encrypted under the master key, its IV from the public key."""
    return _openssl_aes(master_key, dsha256(pubkey)[:16], secret)


def wallet_tx(n_in, outputs, seq=0xffffffff):
    """A version 2 transaction spending n_in (txid hex, index) pairs to outputs
    (amount, script hex), without witness."""
    out = struct.pack("<i", 2) + ser_compact(len(n_in))
    for txid, index in n_in:
        out += bytes.fromhex(txid)[::-1] + struct.pack("<I", index) + b"\x00" + struct.pack("<I", seq)
    out += ser_compact(len(outputs))
    for amount, script in outputs:
        out += struct.pack("<q", amount) + ser_bytes(bytes.fromhex(script))
    return (out + b"\x00" * 4).hex()


def p2wpkh_script(pubkey):
    return "0014" + hash160(pubkey).hex()


class WalletSpec:
    """The records of one whole wallet file, made from the record layouts. Keys come
    from a deterministic counter so two runs write the same file."""

    def __init__(self, descriptors=True, passphrase=None, flags=0, seed=1):
        self.descriptors = descriptors
        self.passphrase = passphrase
        self.flags = flags | (FLAG_DESCRIPTORS | FLAG_LAST_HARDENED_XPUB_CACHED if descriptors else FLAG_KEY_ORIGIN_METADATA)
        self.records = []
        self.secrets = {}  # public key hex -> secret, of every legacy key
        self._next = seed * 1000003
        self.master_key = None
        self.scripts = []  # output scripts the wallet owns (hex)
        self.add("flags", None, self.flags)
        self.add("version", None, CLIENT_VERSION)
        if not descriptors:
            self.add("minversion", None, 169900)
        if passphrase is not None:
            self.master_key = hashlib.sha256(b"master" + bytes([seed])).digest()
            salt = hashlib.sha256(b"salt" + bytes([seed])).digest()[:8]
            key, iv = passphrase_key(passphrase, salt, 25)
            self.add("mkey", 1, {"encrypted_key": _openssl_aes(key, iv, self.master_key).hex(), "salt": salt.hex(),
                                 "method": 0, "iterations": 25, "other": ""})

    def add(self, rtype, fields, value):
        self.records.append([rtype, fields, value])

    def new_secret(self):
        self._next += 1
        return int.from_bytes(hashlib.sha256(b"key" + self._next.to_bytes(8, "little")).digest(), "big") % _N

    # legacy parts

    def add_legacy_key(self, meta=None):
        """A plain or encrypted key with its metadata; returns the public key."""
        secret = self.new_secret()
        pub = pubkey_of(secret)
        self.secrets[pub.hex()] = secret
        if self.master_key is None:
            priv = der_privkey(secret)
            self.add("key", pub.hex(), {"privkey": priv.hex(), "checksum": plain_key_checksum(pub.hex(), priv.hex())})
        else:
            crypted = encrypt_secret(self.master_key, secret.to_bytes(32, "big"), pub)
            self.add("ckey", pub.hex(), {"secret": crypted.hex(), "checksum": dsha256(crypted).hex()})
        self.add("keymeta", pub.hex(), meta or {"version": 12, "create_time": 1700000000})
        self.scripts.append(p2wpkh_script(pub))
        return pub

    def add_hd_chain(self, external=3, internal=2):
        """A seed with its chain and the derived-looking keys of both chains."""
        seed = self.add_legacy_key({"version": 12, "create_time": 1700000000, "hdkeypath": "s"})
        seed_id = hash160(seed).hex()
        for chain, count in ((0, external), (1, internal)):
            for i in range(count):
                path = [0x80000000, 0x80000000 + chain, 0x80000000 + i]
                self.add_legacy_key({"version": 12, "create_time": 1700000000, "hdkeypath": "m/0'/%d'/%d'" % (chain, i),
                                     "seed_id": seed_id, "fingerprint": hash160(seed)[:4].hex(), "path": path,
                                     "has_key_origin": True})
        # the metadata of the seed itself names it
        self.records = [r if not (r[0] == "keymeta" and r[1] == seed.hex()) else
                        ["keymeta", seed.hex(), {"version": 12, "create_time": 1700000000, "hdkeypath": "s",
                                                 "seed_id": seed_id}] for r in self.records]
        self.add("hdchain", None, {"version": 2, "external": external, "seed_id": seed_id, "internal": internal})
        return seed_id

    def add_pool(self, count=2, internal=False, start=1):
        for i in range(count):
            pub = self.add_legacy_key()
            self.add("pool", start + i, {"time": 1700000000 + i, "pubkey": pub.hex(), "internal": internal, "pre_split": False})

    def add_watch_only(self, script_hex):
        self.add("watchmeta", script_hex, {"version": 12, "create_time": 1700000005})
        self.add("watchs", script_hex, 0x31)

    def add_watched_key(self):
        """Watches a fresh key's pay-to-key and key-hash witness scripts (the first
        makes the second solvable) without holding the key. Returns the secret, the
        witness script's hex and its regtest address."""
        secret = self.new_secret()
        pub = pubkey_of(secret)
        script = p2wpkh_script(pub)
        self.add_watch_only("21" + pub.hex() + "ac")
        self.add_watch_only(script)
        return secret, script, bech32_address(REGTEST_HRP, 0, bytes.fromhex(script)[2:])

    # descriptor parts

    def add_descriptor(self, form="wpkh(%s/0/*)", positions=5, next_index=2, active=None):
        """A ranged descriptor over a fresh extended key with its key record and its
        cache of every position; active: (output type, internal) or None. Returns
        the descriptor id."""
        root = ExtKey.from_seed(self.new_secret().to_bytes(32, "big"))
        text = form % root.xpub()
        text += "#" + descriptor_checksum(text)
        desc_id = hashlib.sha256(text.encode()).hexdigest()
        self.add("walletdescriptor", desc_id, {"descriptor": text, "creation_time": 1700000000, "next_index": next_index,
                                               "range_start": 0, "range_end": positions})
        pub = root.pubkey()
        if self.flags & FLAG_DISABLE_PRIVATE_KEYS:
            pass
        elif self.master_key is None:
            priv = der_privkey(root.secret)
            self.add("walletdescriptorkey", [desc_id, pub.hex()],
                     {"privkey": priv.hex(), "checksum": plain_key_checksum(pub.hex(), priv.hex())})
        else:
            self.add("walletdescriptorckey", [desc_id, pub.hex()],
                     encrypt_secret(self.master_key, root.secret.to_bytes(32, "big"), pub).hex())
        parent = root.derive_pub(0)
        self.add("walletdescriptorcache", [desc_id, 0], parent.encode74().hex())
        for i in range(positions):
            child = parent.derive_pub(i)
            self.add("walletdescriptorcache", [desc_id, 0, i], child.encode74().hex())
            if form.startswith("wpkh("):
                self.scripts.append(p2wpkh_script(child.pubkey()))
        if active is not None:
            output_type, internal = active
            self.add("activeinternalspk" if internal else "activeexternalspk", output_type, desc_id)
        return desc_id

    # shared parts

    def add_address(self, script_hex, label, purpose="receive"):
        program = bytes.fromhex(script_hex)[2:]
        address = bech32_address(REGTEST_HRP, 0, program)
        self.add("name", address, label)
        self.add("purpose", address, purpose)
        return address

    def add_tx(self, outputs, status=0, order_pos=-1, time_received=1700000100, inputs=None, **extra):
        """A transaction paying outputs (amount, script hex); returns its txid as shown
        (byte-reversed)."""
        if inputs is None:
            self._next += 1
            inputs = [(hashlib.sha256(b"prev" + self._next.to_bytes(8, "little")).hexdigest(), 0)]
        raw = wallet_tx(inputs, outputs)
        w = {"tx": raw, "status": status, "hash_block": extra.pop("hash_block", ("ab" * 32) if status in (1, 2) else NULL_HASH.hex()),
             "index": extra.pop("index", 1 if status == 1 else 0), "map_value": extra.pop("map_value", {}),
             "order_form": extra.pop("order_form", []), "time_received_is_tx_time": extra.pop("time_received_is_tx_time", 1),
             "time_received": time_received, "from_me": extra.pop("from_me", False), "order_pos": order_pos,
             "smart_time": extra.pop("smart_time", 0)}
        w.update(extra)
        txid = tx_id(bytes.fromhex(raw))
        self.add("tx", bytes.fromhex(txid)[::-1].hex(), w)  # the key holds the txid's bytes
        return txid

    def write(self, path):
        """Creates the wallet file at path (which must not exist) with these records."""
        con = sqlite3.connect(path)
        try:
            con.execute("PRAGMA application_id = %d" % REGTEST_APPLICATION_ID)
            con.execute("PRAGMA user_version = 0")
            con.execute("CREATE TABLE main(key BLOB PRIMARY KEY NOT NULL, value BLOB NOT NULL)")
            con.commit()
        finally:
            con.close()
        write_records(path, [tuple(r) for r in self.records])


def make_wallet(kind):
    """The standard whole wallets: "descriptor" or "legacy", with "-encrypted"."""
    encrypted = kind.endswith("-encrypted")
    descriptors = kind.startswith("descriptor")
    spec = WalletSpec(descriptors=descriptors, passphrase="correct horse" if encrypted else None)
    if descriptors:
        spec.add_descriptor("pkh(%s/0/*)", active=(0, False))
        spec.add_descriptor("wpkh(%s/0/*)", active=(2, False))
        spec.add_descriptor("wpkh(%s/1/*)", active=(2, True), next_index=0)
    else:
        spec.add_hd_chain()
        spec.add_pool(2, internal=False, start=1)
        spec.add_pool(1, internal=True, start=3)
        spec.add_watch_only("51" + "0014" + "77" * 20)
    mine = spec.scripts[-1]
    spec.add_address(mine, "savings")
    first = spec.add_tx([(50000, mine)], status=1, order_pos=0, time_received=1700000100)
    spec.add_tx([(40000, mine)], status=0, order_pos=1, time_received=1700000200, inputs=[(first, 0)],
                map_value={"comment": "rent"}, from_me=True)
    spec.add_tx([(30000, mine)], status=2, order_pos=2, time_received=1700000300, hash_block="cd" * 32)
    spec.add_tx([(20000, mine)], status=3, order_pos=3, time_received=1700000400)
    spec.add("orderposnext", None, 4)
    return spec


def make_legacy(keys, seed=1, watch_only=False):
    """A legacy wallet of keys keys (seed and HD keys first, then loose ones),
    two pool keys, a labelled address and a P2WPKH redeem script; or, watch_only,
    one with private keys disabled that watches one script."""
    if watch_only:
        spec = WalletSpec(descriptors=False, flags=FLAG_DISABLE_PRIVATE_KEYS, seed=seed)
        spec.add_watch_only("0014" + "66" * 20)
        return spec
    spec = WalletSpec(descriptors=False, seed=seed)
    spec.add_hd_chain(external=max(0, min(keys - 1, 3)), internal=0)
    while len(spec.secrets) < keys:
        spec.add_legacy_key()
    spec.add_pool(2, internal=False, start=1)
    labelled = list(spec.secrets)[min(1, len(spec.secrets) - 1)]  # not the seed, when there is another key
    spec.add_address(p2wpkh_script(bytes.fromhex(labelled)), "dumped")
    witness = p2wpkh_script(bytes.fromhex(list(spec.secrets)[-1]))
    spec.add("cscript", hash160(bytes.fromhex(witness)).hex(), witness)
    return spec


# --- self-test and seeds -------------------------------------------------------------

PUB_C = "02" + "11" * 32
PUB_U = "04" + "22" * 64
# version 2, one input, one output, no witness; and the same with a witness
TX_PLAIN = ("02000000" + "01" + "33" * 32 + "01000000" + "00" + "ffffffff" +
            "01" + "e803000000000000" + "0151" + "00000000")
TX_WITNESS = ("02000000" + "0001" + "01" + "44" * 32 + "00000000" + "00" + "feffffff" +
              "01" + "d007000000000000" + "0151" + "0201aa0201bb" + "00000000")

SAMPLES = [
    ("activeexternalspk", 2, "ab" * 32),
    ("activeinternalspk", 5, "cd" * 32),
    ("bestblock", None, []),
    ("bestblock_nomerkle", None, ["01" * 32, "02" * 32]),
    ("ckey", PUB_C, {"secret": "55" * 48, "checksum": dsha256(b"\x55" * 48).hex()}),
    ("cpqkey", "66" * 32, {"type": 4, "pubkey": "77" * 40, "secret": "88" * 48}),
    ("cscript", "99" * 20, "5187"),
    ("defaultkey", None, PUB_U),
    ("destdata", ["zlnrt1qaddr", "rr0"], "value"),
    ("flags", None, 0x200000004),
    ("hdchain", None, {"version": 2, "external": 7, "seed_id": "aa" * 20, "internal": 3}),
    ("hdchain", None, {"version": 1, "external": 9, "seed_id": "ab" * 20}),
    ("keymeta", PUB_C, {"version": 12, "create_time": 1700000000, "hdkeypath": "m/0'/0'/5'", "seed_id": "bb" * 20,
                        "fingerprint": "01020304", "path": [0x80000000, 0x80000000, 0x80000005], "has_key_origin": True}),
    ("keymeta", PUB_U, {"version": 1, "create_time": 42}),
    ("keymeta", PUB_C, {"version": 10, "create_time": 43, "hdkeypath": "m", "seed_id": "cc" * 20}),
    ("key", PUB_C, {"privkey": "dd" * 214, "checksum": plain_key_checksum(PUB_C, "dd" * 214)}),
    ("mkey", 1, {"encrypted_key": "ee" * 48, "salt": "0102030405060708", "method": 0, "iterations": 25000, "other": ""}),
    ("minversion", None, 169900),
    ("name", "zlnrt1qname", "label"),
    ("orderposnext", None, 12),
    ("pool", 3, {"time": 1600000000, "pubkey": PUB_C, "internal": True, "pre_split": False}),
    ("pool", 4, {"time": 1600000001, "pubkey": PUB_C, "internal": False, "pre_split": False}),
    ("pqhdchain", None, {"mldsa_index": 1, "slhdsa_index": 2, "seed_id": "ff" * 20}),
    ("pqkey", "12" * 32, {"type": 5, "pubkey": "34" * 32, "secret": "56" * 64}),
    ("pqkeymeta", "12" * 32, {"version": 12, "create_time": 5, "hdkeypath": "pq/slhdsa/0", "seed_id": "ff" * 20,
                              "fingerprint": "00000000", "path": [], "has_key_origin": False}),
    ("pqrescanfrom", None, 1234),
    ("purpose", "zlnrt1qname", "receive"),
    ("rewritepending", None, None),
    ("tx", None, {"tx": TX_WITNESS, "status": 1, "hash_block": "78" * 32, "index": 5, "map_value": {"comment": "hi"},
                  "order_form": [["a", "b"]], "time_received_is_tx_time": 1, "time_received": 1700000001, "from_me": True,
                  "order_pos": 9, "smart_time": 1700000002}),
    ("tx", None, {"tx": TX_PLAIN, "status": 3, "hash_block": NULL_HASH.hex(), "index": 0, "map_value": {},
                  "order_form": [], "time_received_is_tx_time": 0, "time_received": 0, "from_me": False,
                  "order_pos": -1, "smart_time": 0}),
    ("version", None, 301),
    ("walletdescriptor", "9a" * 32, {"descriptor": "raw(51)#8lvh9jxk", "creation_time": 7, "next_index": 3,
                                     "range_start": 0, "range_end": 10}),
    ("walletdescriptorcache", ["9a" * 32, 0], "bc" * 74),
    ("walletdescriptorcache", ["9a" * 32, 0, 17], "bd" * 74),
    ("walletdescriptorlhcache", ["9a" * 32, 1], "be" * 74),
    ("walletdescriptorckey", ["9a" * 32, PUB_C], "bf" * 48),
    ("walletdescriptorkey", ["9a" * 32, PUB_C], {"privkey": "c0" * 214, "checksum": plain_key_checksum(PUB_C, "c0" * 214)}),
    ("watchmeta", "5187", {"version": 12, "create_time": 8, "hdkeypath": "", "seed_id": "00" * 20,
                           "fingerprint": "00000000", "path": [], "has_key_origin": False}),
    ("watchs", "5187", 0x31),
]


def sample_key_fields(rtype, fields, value):
    if rtype == "tx":
        return tx_id(bytes.fromhex(value["tx"]))
    return fields


def selftest():
    import tempfile
    failures = 0
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "wallet.dat")
        con = sqlite3.connect(path)
        con.execute("CREATE TABLE main(key BLOB PRIMARY KEY NOT NULL, value BLOB NOT NULL)")
        con.commit()
        con.close()
        records = [(t, sample_key_fields(t, f, v), v) for t, f, v in SAMPLES]
        for rtype, fields, value in records:
            key = encode_key(rtype, fields)
            val = encode_value(rtype, value)
            if decode_key(key) != (rtype, fields):
                print("key round trip failed:", rtype)
                failures += 1
            if decode_value(rtype, val) != value:
                print("value round trip failed:", rtype, decode_value(rtype, val), value)
                failures += 1
        write_records(path, records)
        back = read_records(path)
        if len(back) != len({encode_key(t, f) for t, f, _ in records}):
            print("file round trip lost records")
            failures += 1
        # whole wallets: every record decodes back, keys are unique, and each tx
        # record's key is its transaction's txid
        for kind in ("legacy", "descriptor-encrypted"):
            whole = os.path.join(d, kind + ".dat")
            spec = make_wallet(kind)
            spec.write(whole)
            back = read_records(whole)
            if len(back) != len(spec.records):
                print("whole wallet lost records:", kind)
                failures += 1
            for rtype, fields, value in back:
                if rtype == "tx" and bytes.fromhex(fields)[::-1].hex() != tx_id(bytes.fromhex(value["tx"])):
                    print("tx record under another txid:", kind)
                    failures += 1
    # fixed facts
    facts = [
        (encode_value("bestblock", []).hex(), "2d01000000"),
        (encode_value("watchs", 0x31).hex(), "31"),
        (len(encode_value("pqhdchain", {"seed_id": "00" * 20})), 28),
        (len(encode_key("walletdescriptorcache", ["00" * 32, 0, 0])) - len(encode_key("walletdescriptorcache", ["00" * 32, 0])), 4),
        (decode_value("pool", struct.pack("<iq", 301, 1) + ser_bytes(bytes.fromhex(PUB_C)))["internal"], False),
    ]
    for got, want in facts:
        if got != want:
            print("fact failed:", got, want)
            failures += 1
    types = {t for t, _, _ in SAMPLES}
    missing = set(RECORDS) - types
    if missing:
        print("no sample for:", sorted(missing))
        failures += 1
    checks = 2 * len(SAMPLES) + 1 + len(facts) + 1
    print(f"{checks - failures} passed, {failures} failed")
    return 1 if failures else 0


def _jsonable(x):
    if isinstance(x, (bytes, bytearray)):
        return x.hex()
    return x


def main(argv):
    if len(argv) >= 2 and argv[1] == "--selftest":
        return selftest()
    if len(argv) >= 3 and argv[1] == "--decode":
        for rtype, fields, value in read_records(argv[2]):
            print(json.dumps([rtype, fields, value], default=_jsonable, sort_keys=True))
        return 0
    if len(argv) >= 3 and argv[1] == "--write":
        records = []
        for line in sys.stdin:
            if line.strip():
                rtype, fields, value = json.loads(line)
                records.append((rtype, fields, value))
        write_records(argv[2], records)
        return 0
    if len(argv) >= 4 and argv[1] == "--make":
        make_wallet(argv[2]).write(argv[3])
        return 0
    if len(argv) >= 5 and argv[1] == "--make-legacy" and argv[3] == "--keys":
        seed = int(argv[argv.index("--seed") + 1]) if "--seed" in argv else 1
        spec = make_legacy(int(argv[4]), seed, "--watch-only" in argv)
        os.makedirs(argv[2], exist_ok=True)
        spec.write(os.path.join(argv[2], "wallet.dat"))
        for pub, secret in spec.secrets.items():
            print(json.dumps({"secret": secret.to_bytes(32, "big").hex(), "pubkey": pub, "compressed": len(pub) == 66}))
        return 0
    if len(argv) >= 3 and argv[1] == "--make-spec":
        for record in make_wallet(argv[2]).records:
            print(json.dumps(record, sort_keys=True))
        return 0
    if len(argv) >= 2 and argv[1] == "--encode":
        for line in sys.stdin:
            if line.strip():
                rtype, fields, value = json.loads(line)
                print(encode_key(rtype, fields).hex().upper(), encode_value(rtype, value).hex().upper())
        return 0
    if len(argv) >= 2 and argv[1] == "--txids":
        for line in sys.stdin:
            if line.strip():
                print(tx_id(bytes.fromhex(line.strip())))
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
