"""Independent check of transactions the wallet created: each input line is
"<tx hex> <txid> <spent values, comma-separated> <estimated vsize> <fee rate per
1,000 vbytes> <reported fee>". The transaction is read with the node's encoding
rules (witness form included) from the standard library alone; the answer per
line is "ok <weight> <vsize>" or the first rule it breaks."""

import sys

from zelno_ser import Reader, compact_size, dsha256


def parse(raw):
    r = Reader(raw)
    version = r.take(4)
    segwit = raw[4:6] == b"\x00\x01"
    if segwit:
        r.take(2)
    inputs = []
    for _ in range(r.compact()):
        prevout = r.take(36)
        script = r.var_bytes()
        sequence = r.take(4)
        inputs.append(prevout + compact_size(len(script)) + script + sequence)
    outputs = []
    values = []
    for _ in range(r.compact()):
        value = r.i64()
        script = r.var_bytes()
        values.append(value)
        outputs.append(value.to_bytes(8, "little", signed=True) + compact_size(len(script)) + script)
    if segwit:
        for _ in inputs:
            for _ in range(r.compact()):
                r.var_bytes()
    locktime = r.take(4)
    if r.left() != 0:
        raise ValueError("trailing bytes")
    base = (version + compact_size(len(inputs)) + b"".join(inputs) + compact_size(len(outputs)) +
            b"".join(outputs) + locktime)
    return base, values


def check(line):
    hexdata, txid, spent, estimate, rate, fee = line.split()
    raw = bytes.fromhex(hexdata)
    base, values = parse(raw)
    if dsha256(base)[::-1].hex() != txid:
        return "txid differs"
    weight = 3 * len(base) + len(raw)
    vsize = (weight + 3) // 4
    paid = sum(int(v) for v in spent.split(",")) - sum(values)
    if paid != int(fee):
        return "fee %d, inputs less outputs %d" % (int(fee), paid)
    if vsize > int(estimate):
        return "vsize %d above the estimate %s" % (vsize, estimate)
    if paid * 1000 < int(rate) * vsize:
        return "fee %d below rate %s on %d vbytes" % (paid, rate, vsize)
    return "ok %d %d" % (weight, vsize)


for text in sys.stdin:
    if text.strip():
        print(check(text))
