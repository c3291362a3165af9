#!/usr/bin/python3
"""A stand-in signing device for the -signer protocol, for tests.

Run as the -signer command with its state directory first:

    signer.py --state DIR [--fingerprint FP] [--chain CHAIN] [--stdin] VERB ...

DIR/signer.json describes the devices and how they behave:

    {"devices": [{"xprv": "<master extended private key>", "model": "...",
                  "fingerprint": "<reported instead of the key's own>"}],
     "signtx": "sign" | "elsewhere" | "error" | "exit" | "hang",
     "displayaddress": <the JSON answer to displayaddress>,
     "purposes": {"receive": [44, 84], "internal": [84]},
     "extra": {"receive": ["raw(51)"]}}

"purposes", when given, chooses the descriptors getdescriptors answers per chain
(44 pkh, 49 sh(wpkh), 84 wpkh) and leaves out a chain it does not name; "extra"
appends texts to a chain's list as they are.

Verbs: enumerate; getdescriptors --account N; displayaddress --desc D; and, with
--stdin, the line 'signtx "<base64 PSBT>"' on standard input. Signing adds a
partial signature to every input that has a key origin of the chosen device and
spends a P2PKH, P2WPKH or P2SH-P2WPKH output, with SIGHASH_ALL only; the PSBT is
otherwise written back record by record as it came. "elsewhere" is a device
gone bad: it first makes its first output pay a script of its own, then signs
that transaction. Every call appends
{"argv": [the words after --state DIR], "stdin": "..."} as one JSON line to
DIR/calls.log before it answers.

Standard library and python3-ecdsa only. The keys are test keys in a test's own
scratch directory.
"""

import base64
import hashlib
import hmac
import json
import os
import struct
import sys
import time

import ecdsa
from ecdsa.util import sigencode_der_canonize

CURVE = ecdsa.SECP256k1
N = CURVE.order
HARD = 0x80000000
B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
XPUB_VERSION = {"main": bytes.fromhex("0488b21e")}
TEST_XPUB_VERSION = bytes.fromhex("043587cf")
SIGHASH_ALL = 1


def sha256(b):
    return hashlib.sha256(b).digest()


def dsha256(b):
    return sha256(sha256(b))


def hash160(b):
    return hashlib.new("ripemd160", sha256(b)).digest()


def b58check_decode(s):
    n = 0
    for c in s:
        n = n * 58 + B58.index(c)
    raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
    raw = b"\0" * (len(s) - len(s.lstrip("1"))) + raw
    if dsha256(raw[:-4])[:4] != raw[-4:]:
        raise ValueError("bad checksum")
    return raw[:-4]


def b58check_encode(b):
    b += dsha256(b)[:4]
    n = int.from_bytes(b, "big")
    out = ""
    while n:
        n, r = divmod(n, 58)
        out = B58[r] + out
    return "1" * (len(b) - len(b.lstrip(b"\0"))) + out


def compact_size(n):
    if n < 253:
        return bytes([n])
    if n <= 0xFFFF:
        return b"\xfd" + struct.pack("<H", n)
    if n <= 0xFFFFFFFF:
        return b"\xfe" + struct.pack("<I", n)
    return b"\xff" + struct.pack("<Q", n)


def with_length(b):
    return compact_size(len(b)) + b


def pubkey_of(secret):
    pt = CURVE.generator * secret
    return bytes([2 + (pt.y() & 1)]) + pt.x().to_bytes(32, "big")


class ExtKey:
    """An extended private key: secret, chain code, depth, parent fingerprint, child."""

    def __init__(self, secret, chain, depth=0, parent=b"\0\0\0\0", child=0):
        self.secret, self.chain, self.depth, self.parent, self.child = secret, chain, depth, parent, child

    @staticmethod
    def decode(text):
        d = b58check_decode(text)
        if len(d) != 78 or d[45] != 0:
            raise ValueError("not an extended private key")
        return ExtKey(int.from_bytes(d[46:78], "big"), d[13:45], d[4], d[5:9], int.from_bytes(d[9:13], "big"))

    def pubkey(self):
        return pubkey_of(self.secret)

    def fingerprint(self):
        return hash160(self.pubkey())[:4]

    def derive(self, i):
        if i & HARD:
            data = b"\0" + self.secret.to_bytes(32, "big") + i.to_bytes(4, "big")
        else:
            data = self.pubkey() + i.to_bytes(4, "big")
        h = hmac.new(self.chain, data, hashlib.sha512).digest()
        secret = (self.secret + int.from_bytes(h[:32], "big")) % N
        return ExtKey(secret, h[32:], self.depth + 1, self.fingerprint(), i)

    def derive_path(self, path):
        key = self
        for i in path:
            key = key.derive(i)
        return key

    def xpub(self, chain):
        version = XPUB_VERSION.get(chain, TEST_XPUB_VERSION)
        return b58check_encode(version + bytes([self.depth]) + self.parent + self.child.to_bytes(4, "big") +
                               self.chain + self.pubkey())


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("short data")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def compact(self):
        first = self.take(1)[0]
        if first < 253:
            return first
        return int.from_bytes(self.take({253: 2, 254: 4, 255: 8}[first]), "little")

    def var_bytes(self):
        return self.take(self.compact())


def read_tx(data):
    """(version, [(outpoint, script_sig, sequence)], [(amount bytes, script)], locktime)."""
    r = Reader(data)
    version = r.take(4)
    count = r.compact()
    witness = False
    if count == 0:
        flag = r.take(1)[0]
        if flag != 1:
            raise ValueError("bad witness flag")
        witness = True
        count = r.compact()
    vin = [(r.take(36), r.var_bytes(), r.take(4)) for _ in range(count)]
    vout = [(r.take(8), r.var_bytes()) for _ in range(r.compact())]
    if witness:
        for _ in vin:
            for _ in range(r.compact()):
                r.var_bytes()
    return version, vin, vout, r.take(4)


def write_tx(tx):
    """The unsigned transaction's bytes (no witness)."""
    version, vin, vout, locktime = tx
    out = version + compact_size(len(vin))
    out += b"".join(outpoint + with_length(script_sig) + sequence for outpoint, script_sig, sequence in vin)
    out += compact_size(len(vout)) + b"".join(amount + with_length(script) for amount, script in vout)
    return out + locktime


def legacy_sighash(tx, n, script_code):
    version, vin, vout, locktime = tx
    s = version + compact_size(len(vin))
    for i, (outpoint, _, sequence) in enumerate(vin):
        s += outpoint + with_length(script_code if i == n else b"") + sequence
    s += compact_size(len(vout)) + b"".join(a + with_length(sc) for a, sc in vout)
    return dsha256(s + locktime + struct.pack("<I", SIGHASH_ALL))


def v0_sighash(tx, n, script_code, amount):
    version, vin, vout, locktime = tx
    prevouts = dsha256(b"".join(v[0] for v in vin))
    sequences = dsha256(b"".join(v[2] for v in vin))
    outputs = dsha256(b"".join(a + with_length(sc) for a, sc in vout))
    s = (version + prevouts + sequences + vin[n][0] + with_length(script_code) + amount + vin[n][2] + outputs +
         locktime + struct.pack("<I", SIGHASH_ALL))
    return dsha256(s)


def read_map(r):
    records = []
    while True:
        key = r.var_bytes()
        if not key:
            return records
        records.append((key, r.var_bytes()))


def write_map(records):
    return b"".join(with_length(k) + with_length(v) for k, v in records) + b"\0"


def p2pkh(keyhash):
    return b"\x76\xa9\x14" + keyhash + b"\x88\xac"


def sign_psbt(raw, master, elsewhere=False):
    if raw[:5] != b"psbt\xff":
        raise ValueError("not a PSBT")
    r = Reader(raw)
    r.take(5)
    global_map = read_map(r)
    tx = read_tx(dict(global_map)[b"\x00"])
    if elsewhere:
        version, vin, vout, locktime = tx
        vout = [(vout[0][0], b"\x00\x14" + hash160(b"elsewhere"))] + vout[1:]
        tx = (version, vin, vout, locktime)
        global_map = [(k, write_tx(tx) if k == b"\x00" else v) for k, v in global_map]
    inputs = [read_map(r) for _ in tx[1]]
    outputs = [read_map(r) for _ in tx[2]]
    rest = raw[r.pos:]
    my_fingerprint = master.fingerprint()
    for n, records in enumerate(inputs):
        fields = {}
        for k, v in records:
            fields.setdefault(k[0], []).append((k, v))
        if b"\x03" in dict(records) and struct.unpack("<I", dict(records)[b"\x03"])[0] != SIGHASH_ALL:
            raise ValueError("only SIGHASH_ALL is signed")
        if b"\x01" in dict(records):
            value = dict(records)[b"\x01"]
            amount, spent = value[:8], Reader(value[8:]).var_bytes()
        elif b"\x00" in dict(records):
            prev = read_tx(dict(records)[b"\x00"])
            amount, spent = prev[2][struct.unpack("<I", tx[1][n][0][32:])[0]]
        else:
            continue
        redeem = dict(records).get(b"\x04", b"")
        for k, v in fields.get(6, []):
            pub = k[1:]
            if v[:4] != my_fingerprint or (b"\x02" + pub) in dict(records):
                continue
            path = [struct.unpack("<I", v[i:i + 4])[0] for i in range(4, len(v), 4)]
            key = master.derive_path(path)
            if key.pubkey() != pub:
                continue
            keyhash = hash160(pub)
            if spent == p2pkh(keyhash):
                digest = legacy_sighash(tx, n, spent)
            elif spent == b"\x00\x14" + keyhash or (spent == b"\xa9\x14" + hash160(redeem) + b"\x87" and
                                                  redeem == b"\x00\x14" + keyhash):
                digest = v0_sighash(tx, n, p2pkh(keyhash), amount)
            else:
                continue
            sk = ecdsa.SigningKey.from_secret_exponent(key.secret, curve=CURVE)
            sig = sk.sign_digest_deterministic(digest, hashfunc=hashlib.sha256, sigencode=sigencode_der_canonize)
            records.append((b"\x02" + pub, sig + bytes([SIGHASH_ALL])))
    out = b"psbt\xff" + write_map(global_map)
    out += b"".join(write_map(m) for m in inputs) + b"".join(write_map(m) for m in outputs)
    return out + rest


def descriptors(master, chain, account, purposes=None, extra=None):
    coin = 0 if chain == "main" else 1
    fp = master.fingerprint().hex()
    if purposes is None:
        purposes = {"receive": [44, 49, 84], "internal": [44, 49, 84]}
    answer = {name: [] for name in ("receive", "internal") if name in purposes}
    for purpose, wrap in ((44, "pkh(%s)"), (49, "sh(wpkh(%s))"), (84, "wpkh(%s)")):
        acct = master.derive_path([purpose | HARD, coin | HARD, account | HARD])
        origin = "[%s/%d'/%d'/%d']%s" % (fp, purpose, coin, account, acct.xpub(chain))
        for name, branch in (("receive", 0), ("internal", 1)):
            if purpose in purposes.get(name, []):
                answer[name].append(wrap % (origin + "/%d/*" % branch))
    for name, texts in (extra or {}).items():
        answer.setdefault(name, []).extend(texts)
    return answer


def main():
    argv = sys.argv[1:]
    if len(argv) < 2 or argv[0] != "--state":
        print("usage: signer.py --state DIR ...", file=sys.stderr)
        return 2
    state_dir, words = argv[1], argv[2:]
    stdin = sys.stdin.read()
    with open(os.path.join(state_dir, "calls.log"), "a") as f:
        f.write(json.dumps({"argv": words, "stdin": stdin}) + "\n")
    with open(os.path.join(state_dir, "signer.json")) as f:
        state = json.load(f)

    opts, verb = {}, []
    i = 0
    while i < len(words):
        if words[i] in ("--fingerprint", "--chain", "--account", "--desc"):
            opts[words[i]] = words[i + 1]
            i += 2
        elif words[i] == "--stdin":
            opts["--stdin"] = True
            i += 1
        else:
            verb.append(words[i])
            i += 1
    if opts.get("--stdin"):
        line = stdin.strip()
        if not line.startswith('signtx "') or not line.endswith('"'):
            print(json.dumps({"error": "unknown request on standard input"}))
            return 0
        verb, psbt_b64 = ["signtx"], line[len('signtx "'):-1]

    devices = []
    for d in state.get("devices", []):
        master = ExtKey.decode(d["xprv"])
        devices.append((d.get("fingerprint", master.fingerprint().hex()), d.get("model", ""), master))
    if verb == ["enumerate"]:
        print(json.dumps([{"fingerprint": fp, "model": model} for fp, model, _ in devices]))
        return 0
    chosen = [m for fp, _, m in devices if fp == opts.get("--fingerprint")]
    if not chosen:
        print(json.dumps({"error": "no device with that fingerprint"}))
        return 0
    master, chain = chosen[0], opts.get("--chain", "main")
    if verb == ["getdescriptors"]:
        print(json.dumps(descriptors(master, chain, int(opts["--account"]), state.get("purposes"), state.get("extra"))))
    elif verb == ["displayaddress"]:
        # "displayaddress" in the state, when given, is the answer as it stands.
        print(json.dumps(state.get("displayaddress", {"displayed": opts["--desc"]})))
    elif verb == ["signtx"]:
        mode = state.get("signtx", "sign")
        if mode == "error":
            print(json.dumps({"error": "the user refused on the device"}))
        elif mode == "exit":
            print("device unplugged", file=sys.stderr)
            return 1
        elif mode == "hang":
            # A device waiting for a button nobody presses; the caller's
            # timeout ends it.
            time.sleep(60)
        else:
            signed = sign_psbt(base64.b64decode(psbt_b64, validate=True), master, elsewhere=mode == "elsewhere")
            print(json.dumps({"psbt": base64.b64encode(signed).decode()}))
    else:
        print(json.dumps({"error": "unknown command " + " ".join(verb)}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
