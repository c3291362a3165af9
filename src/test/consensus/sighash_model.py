# An independent model of the four signature digests, written from their
# definitions with hashlib and the shared encoding helpers (zelno_ser, on the
# PYTHONPATH that test::RunPython sets) only. One request per input line, one answer per line:
#   legacy  <tx> <in> <hash type> x<script code>
#   v0      <tx> <in> <hash type> <amount> x<script code>
#   taproot <tx> <in> <hash type> <spent outputs> <ext flag> <annex|-> <leaf hash|-> <separator position>
#   pqr     <tx> <in> <witness version> <program> <amount>
# Byte strings are hex (script codes after an "x", as they may be empty);
# <spent outputs> is their concatenated encodings; digests
# are printed in stored byte order, or "fail" when the taproot digest refuses.
import hashlib
import struct
import sys

from zelno_ser import Reader, compact_size, dsha256, with_length


def sha256(b):
    return hashlib.sha256(b).digest()


def parse_outputs(r, count):
    return [(struct.unpack("<q", r.take(8))[0], r.var_bytes()) for _ in range(count)]


def parse_tx(data):
    r = Reader(data)
    tx = {"version": struct.unpack("<i", r.take(4))[0]}
    count = r.compact()
    has_witness = False
    if count == 0:
        assert r.take(1) == b"\x01"
        has_witness = True
        count = r.compact()
    tx["vin"] = []
    for _ in range(count):
        txid = r.take(32)
        n = r.take(4)
        script = r.var_bytes()
        seq = struct.unpack("<I", r.take(4))[0]
        tx["vin"].append({"outpoint": txid + n, "script": script, "sequence": seq})
    tx["vout"] = parse_outputs(r, r.compact())
    if has_witness:
        for vin in tx["vin"]:
            vin["witness"] = [r.var_bytes() for _ in range(r.compact())]
    tx["locktime"] = struct.unpack("<I", r.take(4))[0]
    assert r.pos == len(data)
    return tx


def ser_output(out):
    return struct.pack("<q", out[0]) + with_length(out[1])


def strip_codeseparators(script):
    # Walk the opcodes; drop each OP_CODESEPARATOR. Bytes from an unreadable
    # (truncated) push on are kept as they are.
    out = b""
    i = 0
    while i < len(script):
        op = script[i]
        start = i
        i += 1
        if op <= 0x4E:
            if op < 0x4C:
                n = op
            else:
                width = {0x4C: 1, 0x4D: 2, 0x4E: 4}[op]
                if len(script) - i < width:
                    return out + script[start:]
                n = int.from_bytes(script[i:i + width], "little")
                i += width
            if len(script) - i < n:
                return out + script[start:]
            i += n
        if op != 0xAB:
            out += script[start:i]
    return out


def legacy(tx, n_in, hash_type, script_code):
    base = hash_type & 0x1F
    anyone = hash_type & 0x80
    if base == 3 and n_in >= len(tx["vout"]):
        return b"\x01" + b"\x00" * 31
    code = strip_codeseparators(script_code)
    s = struct.pack("<i", tx["version"])
    inputs = [n_in] if anyone else range(len(tx["vin"]))
    s += compact_size(len(inputs))
    for i in inputs:
        vin = tx["vin"][i]
        s += vin["outpoint"]
        s += with_length(code) if i == n_in else b"\x00"
        s += struct.pack("<I", 0 if (i != n_in and base in (2, 3)) else vin["sequence"])
    if base == 2:
        s += compact_size(0)
    elif base == 3:
        s += compact_size(n_in + 1)
        for i in range(n_in + 1):
            s += ser_output(tx["vout"][i]) if i == n_in else b"\xff" * 8 + b"\x00"
    else:
        s += compact_size(len(tx["vout"]))
        s += b"".join(ser_output(o) for o in tx["vout"])
    s += struct.pack("<I", tx["locktime"]) + struct.pack("<i", hash_type)
    return dsha256(s)


def v0_hashes(tx):
    prevouts = dsha256(b"".join(v["outpoint"] for v in tx["vin"]))
    sequences = dsha256(b"".join(struct.pack("<I", v["sequence"]) for v in tx["vin"]))
    outputs = dsha256(b"".join(ser_output(o) for o in tx["vout"]))
    return prevouts, sequences, outputs


def v0(tx, n_in, hash_type, amount, script_code):
    base = hash_type & 0x1F
    anyone = hash_type & 0x80
    prevouts, sequences, outputs = v0_hashes(tx)
    zero = b"\x00" * 32
    hp = zero if anyone else prevouts
    hs = sequences if (not anyone and base not in (2, 3)) else zero
    if base not in (2, 3):
        ho = outputs
    elif base == 3 and n_in < len(tx["vout"]):
        ho = dsha256(ser_output(tx["vout"][n_in]))
    else:
        ho = zero
    vin = tx["vin"][n_in]
    s = struct.pack("<i", tx["version"]) + hp + hs + vin["outpoint"] + with_length(script_code)
    s += struct.pack("<q", amount) + struct.pack("<I", vin["sequence"]) + ho
    s += struct.pack("<I", tx["locktime"]) + struct.pack("<i", hash_type)
    return dsha256(s)


def tagged(tag, msg):
    t = sha256(tag.encode())
    return sha256(t + t + msg)


def taproot(tx, n_in, hash_type, spent, ext_flag, annex, leaf_hash, codesep_pos):
    if hash_type not in (0x00, 0x01, 0x02, 0x03, 0x81, 0x82, 0x83):
        return None
    out_type = 1 if hash_type == 0 else hash_type & 3
    anyone = hash_type & 0x80
    m = b"\x00" + bytes([hash_type]) + struct.pack("<i", tx["version"]) + struct.pack("<I", tx["locktime"])
    if not anyone:
        m += sha256(b"".join(v["outpoint"] for v in tx["vin"]))
        m += sha256(b"".join(struct.pack("<q", o[0]) for o in spent))
        m += sha256(b"".join(with_length(o[1]) for o in spent))
        m += sha256(b"".join(struct.pack("<I", v["sequence"]) for v in tx["vin"]))
    if out_type == 1:
        m += sha256(b"".join(ser_output(o) for o in tx["vout"]))
    m += bytes([2 * ext_flag + (1 if annex is not None else 0)])
    if anyone:
        vin = tx["vin"][n_in]
        m += vin["outpoint"] + ser_output(spent[n_in]) + struct.pack("<I", vin["sequence"])
    else:
        m += struct.pack("<I", n_in)
    if annex is not None:
        m += sha256(with_length(annex))
    if out_type == 3:
        if n_in >= len(tx["vout"]):
            return None
        m += sha256(ser_output(tx["vout"][n_in]))
    if ext_flag == 1:
        m += leaf_hash + b"\x00" + struct.pack("<I", codesep_pos)
    return tagged("TapSighash", m)


def pqr(tx, n_in, version, program, amount):
    prevouts, sequences, outputs = v0_hashes(tx)
    code = bytes([0x50 + version, 0x20]) + program
    vin = tx["vin"][n_in]
    s = b"\x00" + struct.pack("<i", tx["version"]) + prevouts + sequences + vin["outpoint"] + with_length(code)
    s += struct.pack("<q", amount) + struct.pack("<I", vin["sequence"]) + outputs
    s += struct.pack("<I", tx["locktime"]) + struct.pack("<I", 1)
    assert len(s) == 192
    return dsha256(s)


def main():
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        tx = parse_tx(bytes.fromhex(f[1]))
        n_in = int(f[2])
        if f[0] == "legacy":
            digest = legacy(tx, n_in, int(f[3]), bytes.fromhex(f[4][1:]))
        elif f[0] == "v0":
            digest = v0(tx, n_in, int(f[3]), int(f[4]), bytes.fromhex(f[5][1:]))
        elif f[0] == "taproot":
            spent_bytes = bytes.fromhex(f[4])
            r = Reader(spent_bytes)
            spent = parse_outputs(r, len(tx["vin"]))
            assert r.pos == len(spent_bytes)
            annex = None if f[6] == "-" else bytes.fromhex(f[6])
            leaf = None if f[7] == "-" else bytes.fromhex(f[7])
            digest = taproot(tx, n_in, int(f[3]), spent, int(f[5]), annex, leaf, int(f[8]))
        elif f[0] == "pqr":
            digest = pqr(tx, n_in, int(f[3]), bytes.fromhex(f[4]), int(f[5]))
        else:
            raise ValueError(f[0])
        print("fail" if digest is None else digest.hex())


main()
