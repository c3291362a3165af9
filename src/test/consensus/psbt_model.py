#!/usr/bin/python3
"""An independent reader and writer of the PSBT byte format (version 0), standard
library and the shared encoding helpers (zelno_ser) only, for the differential
test in psbt_python_tests.cpp.

Input lines:
  D <hex>          decode the bytes; answer "ok <hex of the bytes written back>"
                   or "err <error text>"
  G <seed> <n>     answer n lines "<hex> <answer as for D>" for generated PSBTs,
                   valid and damaged, written in non-normal forms as well
"""

import hashlib
import random
import sys

import zelno_ser
from zelno_ser import compact_size, dsha256, with_length

MAX_SIZE = 0x02000000
SUFFIX = ": iostream error"
P = 2**256 - 2**32 - 977
NO_WITNESS, WITH_WITNESS = False, True


class Fail(Exception):
    pass


class Reader(zelno_ser.Reader):
    """The shared reader with the node's own error texts."""

    def take(self, n):
        if n > self.left():
            raise Fail("CDataStream::read(): end of data")
        return super().take(n)

    read = take

    def compact(self, range_check=True):
        try:
            n = super().compact()
        except zelno_ser.NonCanonical as e:
            raise Fail(str(e))
        if range_check and n > MAX_SIZE:
            raise Fail("ReadCompactSize(): size too large")
        return n

    def bytestr(self):
        return self.read(self.compact())


def hash160(b):
    return hashlib.new("ripemd160", hashlib.sha256(b).digest()).digest()


# Transactions: (version bytes, [(prevout 36 bytes, script, sequence bytes, [witness items])], [(amount bytes, script)], locktime bytes)

def read_tx(r, allow_witness):
    version = r.read(4)

    def read_vin():
        return [[r.read(36), r.bytestr(), r.read(4), []] for _ in range(r.compact())]

    def read_vout():
        return [(r.read(8), r.bytestr()) for _ in range(r.compact())]

    flags = 0
    vin = read_vin()
    vout = []
    if not vin and allow_witness:
        flags = r.u8()
        if flags != 0:
            vin = read_vin()
            vout = read_vout()
    else:
        vout = read_vout()
    if flags & 1 and allow_witness:
        flags ^= 1
        for txin in vin:
            txin[3] = [r.bytestr() for _ in range(r.compact())]
        if not any(txin[3] for txin in vin):
            raise Fail("Superfluous witness record")
    if flags:
        raise Fail("Unknown transaction optional data")
    locktime = r.read(4)
    return (version, vin, vout, locktime)


def write_tx(tx, with_witness):
    version, vin, vout, locktime = tx
    witness = with_witness and any(txin[3] for txin in vin)
    out = version
    if witness:
        out += b"\x00\x01"
    out += compact_size(len(vin)) + b"".join(p + with_length(s) + q for p, s, q, _ in vin)
    out += compact_size(len(vout)) + b"".join(a + with_length(s) for a, s in vout)
    if witness:
        for txin in vin:
            out += compact_size(len(txin[3])) + b"".join(with_length(i) for i in txin[3])
    return out + locktime


def txid(tx):
    return dsha256(write_tx(tx, False))


def read_value_object(r, parse):
    expected = r.compact()
    before = r.left()
    obj = parse()
    if before - r.left() != expected:
        raise Fail("Size of value was not the stated size")
    return obj


def pubkey_valid(b):
    lengths = {2: 33, 3: 33, 4: 65, 6: 65, 7: 65}
    if not b or lengths.get(b[0]) != len(b):
        return False
    x = int.from_bytes(b[1:33], "big")
    if x >= P:
        return False
    rhs = (x * x * x + 7) % P
    if len(b) == 33:
        return pow(rhs, (P - 1) // 2, P) in (0, 1)
    y = int.from_bytes(b[33:], "big")
    if y >= P or (y * y - rhs) % P != 0:
        return False
    return b[0] == 4 or (y & 1) == (b[0] & 1)


def read_pubkey_of_key(key, size_message):
    if len(key) not in (34, 66):
        raise Fail(size_message)
    if not pubkey_valid(key[1:]):
        raise Fail("Invalid pubkey")
    return key[1:]


def read_keypath(r, key, paths):
    pub = read_pubkey_of_key(key, "Size of key was not the expected size for the type ZLP32 keypath")
    if pub in paths:
        raise Fail("Duplicate Key, pubkey derivation path already provided")
    length = r.compact()
    if length == 0 or length % 4:
        raise Fail("Invalid length for HD key path")
    paths[pub] = r.read(length)


def read_unknown(r, key, unknown):
    if key in unknown:
        raise Fail("Duplicate Key, key for unknown value already provided")
    unknown[key] = r.bytestr()


INPUT_SINGLE = {
    0: ("non-witness utxo", "Non-witness utxo key is more than one byte type"),
    1: ("witness utxo", "Witness utxo key is more than one byte type"),
    3: ("sighash type", "Sighash type key is more than one byte type"),
    4: ("redeemScript", "Input redeemScript key is more than one byte type"),
    5: ("witnessScript", "Input witnessScript key is more than one byte type"),
    7: ("final scriptSig", "Final scriptSig key is more than one byte type"),
    8: ("final scriptWitness", "Final scriptWitness key is more than one byte type"),
}


def check_single(seen, key, duplicate, too_long):
    """The duplicate test of a single-value record, then its key-length test."""
    if key in seen:
        raise Fail(duplicate)
    seen.add(key)
    if len(key) != 1:
        raise Fail(too_long)


def read_map(r, missing, read_record):
    """Hands every key up to the separator to read_record."""
    while r.left():
        key = r.bytestr()
        if not key:
            return
        read_record(key)
    raise Fail(missing)


def read_input(r):
    m = {"sigs": {}, "paths": {}, "unknown": {}, "sighash": 0}
    seen = set()
    read_map(r, "Separator is missing at the end of an input map", lambda key: read_input_record(r, key, m, seen))
    return m


def read_input_record(r, key, m, seen):
    t = key[0]
    if t in INPUT_SINGLE:
        name, long_message = INPUT_SINGLE[t]
        check_single(seen, key, "Duplicate Key, input %s already provided" % name, long_message)
    if t == 0:
        m["nwu"] = read_value_object(r, lambda: read_tx(r, WITH_WITNESS))
    elif t == 1:
        m["wu"] = read_value_object(r, lambda: (r.read(8), r.bytestr()))
    elif t == 2:
        pub = read_pubkey_of_key(key, "Size of key was not the expected size for the type partial signature pubkey")
        if hash160(pub) in m["sigs"]:
            raise Fail("Duplicate Key, input partial signature for pubkey already provided")
        m["sigs"][hash160(pub)] = (pub, r.bytestr())
    elif t == 3:
        expected = r.compact()
        m["sighash"] = int.from_bytes(r.read(4), "little", signed=True)
        if expected != 4:
            raise Fail("Size of value was not the stated size")
    elif t in (4, 5, 7):
        m[t] = r.bytestr()
    elif t == 6:
        read_keypath(r, key, m["paths"])
    elif t == 8:
        m[8] = read_value_object(r, lambda: [r.bytestr() for _ in range(r.compact())])
    else:
        read_unknown(r, key, m["unknown"])


def read_output(r):
    m = {"paths": {}, "unknown": {}}
    seen = set()
    read_map(r, "Separator is missing at the end of an output map", lambda key: read_output_record(r, key, m, seen))
    return m


def read_output_record(r, key, m, seen):
    t = key[0]
    if t in (0, 1):
        name = "redeemScript" if t == 0 else "witnessScript"
        check_single(seen, key, "Duplicate Key, output %s already provided" % name,
                     "Output %s key is more than one byte type" % name)
        m[t] = r.bytestr()
    elif t == 2:
        read_keypath(r, key, m["paths"])
    else:
        read_unknown(r, key, m["unknown"])


def read_psbt(data):
    r = Reader(data)
    if r.read(5) != b"psbt\xff":
        raise Fail("Invalid PSBT magic bytes")
    g = {"tx": None, "unknown": {}}
    seen = set()

    def read_global_record(key):
        if key[0] != 0:
            return read_unknown(r, key, g["unknown"])
        check_single(seen, key, "Duplicate Key, unsigned tx already provided",
                     "Global unsigned tx key is more than one byte type")
        g["tx"] = read_value_object(r, lambda: read_tx(r, NO_WITNESS))
        if any(txin[1] or txin[3] for txin in g["tx"][1]):
            raise Fail("Unsigned tx does not have empty scriptSigs and scriptWitnesses.")

    read_map(r, "Separator is missing at the end of the global map", read_global_record)
    tx, unknown = g["tx"], g["unknown"]
    if tx is None:
        raise Fail("No unsigned transcation was provided")
    inputs, outputs = [], []
    while r.left() and len(inputs) < len(tx[1]):
        inputs.append(read_input(r))
        if "nwu" in inputs[-1] and txid(inputs[-1]["nwu"]) != tx[1][len(inputs) - 1][0][:32]:
            raise Fail("Non-witness UTXO does not match outpoint hash")
    if len(inputs) != len(tx[1]):
        raise Fail("Inputs provided does not match the number of inputs in transaction.")
    while r.left() and len(outputs) < len(tx[2]):
        outputs.append(read_output(r))
    if len(outputs) != len(tx[2]):
        raise Fail("Outputs provided does not match the number of outputs in transaction.")
    return {"tx": tx, "unknown": unknown, "inputs": inputs, "outputs": outputs}, r.left()


def record(key, value):
    return with_length(key) + with_length(value)


def write_maps(unknown):
    return b"".join(record(k, unknown[k]) for k in sorted(unknown))


def write_paths(t, paths):
    return b"".join(record(bytes([t]) + pub, paths[pub]) for pub in sorted(paths))


def write_psbt(p):
    out = b"psbt\xff" + record(b"\x00", write_tx(p["tx"], False)) + write_maps(p["unknown"]) + b"\x00"
    for m in p["inputs"]:
        if "nwu" in m:
            out += record(b"\x00", write_tx(m["nwu"], False))
        if "wu" in m and int.from_bytes(m["wu"][0], "little", signed=True) != -1:
            out += record(b"\x01", m["wu"][0] + with_length(m["wu"][1]))
        final = m.get(7) or m.get(8)
        if not final:
            for kid in sorted(m["sigs"]):
                pub, sig = m["sigs"][kid]
                out += record(b"\x02" + pub, sig)
            if m["sighash"] > 0:
                out += record(b"\x03", m["sighash"].to_bytes(4, "little"))
            for t in (4, 5):
                if m.get(t):
                    out += record(bytes([t]), m[t])
            out += write_paths(6, m["paths"])
        if m.get(7):
            out += record(b"\x07", m[7])
        if m.get(8):
            out += record(b"\x08", compact_size(len(m[8])) + b"".join(with_length(i) for i in m[8]))
        out += write_maps(m["unknown"]) + b"\x00"
    for m in p["outputs"]:
        for t in (0, 1):
            if m.get(t):
                out += record(bytes([t]), m[t])
        out += write_paths(2, m["paths"]) + write_maps(m["unknown"]) + b"\x00"
    return out


def answer(data):
    try:
        p, left = read_psbt(data)
    except Fail as e:
        return "err " + str(e) + SUFFIX
    if left:
        return "err extra data after PSBT"
    return "ok " + write_psbt(p).hex()


# Generation: records are produced as (key, value) lists and shuffled, so that the
# reader's order does not depend on the writer's.

def random_pubkey(rng):
    while True:
        x = rng.randrange(P)
        rhs = (x * x * x + 7) % P
        y = pow(rhs, (P + 1) // 4, P)
        if y * y % P == rhs:
            break
    kind = rng.choice([2, 4, 6])
    if kind == 2:
        return bytes([2 + (y & 1)]) + x.to_bytes(32, "big")
    header = 4 if kind == 4 else 6 + (y & 1)
    return bytes([header]) + x.to_bytes(32, "big") + y.to_bytes(32, "big")


def random_tx(rng, n_in, n_out, witness):
    vin = []
    for _ in range(n_in):
        items = [rng.randbytes(rng.randrange(3)) for _ in range(rng.randrange(3))] if witness else []
        vin.append([rng.randbytes(32) + rng.randbytes(4), b"", rng.randbytes(4), items])
    vout = [(rng.randrange(0, 2**40).to_bytes(8, "little"), rng.randbytes(rng.randrange(30))) for _ in range(n_out)]
    return (rng.randbytes(4), vin, vout, rng.randbytes(4))


def random_unknown(rng, lowest):
    return {bytes([rng.randrange(lowest, 256)]) + rng.randbytes(rng.randrange(3)): rng.randbytes(rng.randrange(5))
            for _ in range(rng.randrange(3))}


def random_paths(rng, t):
    return [(bytes([t]) + random_pubkey(rng), rng.randbytes(4 * rng.randrange(1, 4))) for _ in range(rng.randrange(3))]


def generate(rng):
    n_in, n_out = rng.randrange(4), rng.randrange(4)
    tx = random_tx(rng, n_in, n_out, False)
    maps = []
    for i in range(n_in):
        recs = []
        if rng.random() < 0.3:
            prev = random_tx(rng, rng.randrange(1, 3), rng.randrange(1, 3), rng.random() < 0.5)
            tx[1][i][0] = txid(prev) + tx[1][i][0][32:]
            recs.append((b"\x00", write_tx(prev, True)))
        if rng.random() < 0.5:
            script = with_length(rng.randbytes(rng.randrange(25)))
            recs.append((b"\x01", rng.randrange(0, 2**40).to_bytes(8, "little") + script))
        for _ in range(rng.randrange(3)):
            recs.append((b"\x02" + random_pubkey(rng), rng.randbytes(rng.randrange(1, 73))))
        if rng.random() < 0.4:
            recs.append((b"\x03", rng.choice([0, 1, 3, 0x81, -1]).to_bytes(4, "little", signed=True)))
        for t in (4, 5, 7):
            if rng.random() < 0.3:
                recs.append((bytes([t]), rng.randbytes(rng.randrange(1, 40))))
        if rng.random() < 0.3:
            items = [rng.randbytes(rng.randrange(40)) for _ in range(rng.randrange(1, 4))]
            recs.append((b"\x08", compact_size(len(items)) + b"".join(with_length(x) for x in items)))
        maps.append(recs + random_paths(rng, 6) + list(random_unknown(rng, 9).items()))
    for _ in range(n_out):
        recs = []
        for t in (0, 1):
            if rng.random() < 0.4:
                recs.append((bytes([t]), rng.randbytes(rng.randrange(1, 40))))
        maps.append(recs + random_paths(rng, 2) + list(random_unknown(rng, 3).items()))
    # The global map last: the non-witness UTXOs chose the outpoints.
    maps.insert(0, [(b"\x00", write_tx(tx, False))] + list(random_unknown(rng, 1).items()))
    out = b"psbt\xff"
    for recs in maps:
        rng.shuffle(recs)
        out += b"".join(record(k, v) for k, v in recs) + b"\x00"
    return out


def damage(rng, data):
    data = bytearray(data)
    kind = rng.randrange(4)
    if kind == 0 and data:
        del data[rng.randrange(len(data)):]
    elif kind == 1 and data:
        data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
    elif kind == 2:
        data.insert(rng.randrange(len(data) + 1), rng.randrange(256))
    elif data:
        a = rng.randrange(len(data))
        data[a:a] = data[a:a + rng.randrange(1, 12)]
    return bytes(data)


def main():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "D":
            print(answer(bytes.fromhex(parts[1]) if len(parts) > 1 else b""))
        elif parts[0] == "G":
            rng = random.Random(int(parts[1]))
            for _ in range(int(parts[2])):
                data = generate(rng)
                if rng.random() < 0.5:
                    data = damage(rng, data)
                print(data.hex(), answer(data))


if __name__ == "__main__":
    main()
