#!/usr/bin/python3
"""Reads a node's block files on its own and answers for the index tests.

  block_files.py txs <blocks dir> <magic hex>
      one line per transaction of every stored block, in file order:
      "<txid> <block hash> <file> <block offset> <tx start>", the block offset
      being that of the 80-byte header and the tx start counted from its end.
  block_files.py filters <blocks dir> <magic hex> <block hash>...
      for the given chain (genesis first), one line per block:
      "<filter hex> <filter hash> <filter header>", the basic compact filter built
      from the outputs the block creates and the outputs its inputs spend.
  block_files.py siphash
      SipHash-2-4 of the reference vector: key 00..0f, message 00..0e.
  block_files.py txindex <txindex db dir>
      the 't' records of a transaction index database (python3-plyvel):
      "<txid> <file> <block offset> <tx start>".

Hashes print in display order (byte-reversed).
"""

import os
import struct
import sys
from pathlib import Path

# The shared encoding helpers, found by their place in the tree.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "lib"))
from zelno_ser import Reader, compact_size, dsha256  # noqa: E402


def display(h):
    return h[::-1].hex()


def read_tx(r):
    """(txid, inputs as (prev txid, n), output scripts, size) of the next transaction."""
    start = r.pos
    version = r.take(4)
    witness = False
    if r.data[r.pos] == 0:
        flags = r.take(2)
        assert flags[1] == 1
        witness = True
    body_start = r.pos
    inputs = []
    for _ in range(r.compact()):
        prev = r.take(32)
        n = r.u32()
        r.take(r.compact())
        r.take(4)
        inputs.append((prev, n))
    outputs = []
    for _ in range(r.compact()):
        r.take(8)
        outputs.append(r.take(r.compact()))
    body_end = r.pos
    if witness:
        for _ in inputs:
            for _ in range(r.compact()):
                r.take(r.compact())
    locktime = r.take(4)
    txid = dsha256(version + r.data[body_start:body_end] + locktime)
    return txid, inputs, outputs, r.pos - start


def blocks(blocks_dir, magic):
    """(file number, header offset, raw block) of every stored block, in file order."""
    files = sorted(Path(blocks_dir).glob("blk*.dat"))
    for path in files:
        number = int(path.name[3:8])
        data = path.read_bytes()
        pos = 0
        while pos + 8 <= len(data):
            if data[pos:pos + 4] != magic:
                break
            size = struct.unpack("<I", data[pos + 4:pos + 8])[0]
            yield number, pos + 8, data[pos + 8:pos + 8 + size]
            pos += 8 + size


def parse_block(raw):
    r = Reader(raw, 80)
    txs = []
    starts = []
    for _ in range(r.compact()):
        starts.append(r.pos - 80)
        txs.append(read_tx(r))
    return dsha256(raw[:80]), txs, starts


# SipHash-2-4, written from the paper.
MASK = (1 << 64) - 1


def rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & MASK


def siphash(k0, k1, msg):
    v0 = k0 ^ 0x736F6D6570736575
    v1 = k1 ^ 0x646F72616E646F6D
    v2 = k0 ^ 0x6C7967656E657261
    v3 = k1 ^ 0x7465646279746573

    def rounds(n):
        nonlocal v0, v1, v2, v3
        for _ in range(n):
            v0 = (v0 + v1) & MASK
            v1 = rotl(v1, 13) ^ v0
            v0 = rotl(v0, 32)
            v2 = (v2 + v3) & MASK
            v3 = rotl(v3, 16) ^ v2
            v0 = (v0 + v3) & MASK
            v3 = rotl(v3, 21) ^ v0
            v2 = (v2 + v1) & MASK
            v1 = rotl(v1, 17) ^ v2
            v2 = rotl(v2, 32)

    b = len(msg) << 56
    full = len(msg) - len(msg) % 8
    for i in range(0, full, 8):
        m = struct.unpack("<Q", msg[i:i + 8])[0]
        v3 ^= m
        rounds(2)
        v0 ^= m
    tail = msg[full:]
    m = b | int.from_bytes(tail, "little")
    v3 ^= m
    rounds(2)
    v0 ^= m
    v2 ^= 0xFF
    rounds(4)
    return v0 ^ v1 ^ v2 ^ v3


P = 19
M = 784931


class BitWriter:
    def __init__(self):
        self.bits = []

    def write(self, value, n):
        for i in range(n - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def bytes(self):
        bits = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def gcs(block_hash, elements):
    n = len(elements)
    out = compact_size(n)
    if n == 0:
        return out
    k0 = struct.unpack("<Q", block_hash[0:8])[0]
    k1 = struct.unpack("<Q", block_hash[8:16])[0]
    f = n * M
    values = sorted((siphash(k0, k1, e) * f) >> 64 for e in elements)
    w = BitWriter()
    last = 0
    for v in values:
        delta = v - last
        w.write((1 << (delta >> P)) - 1, delta >> P)  # the quotient in unary
        w.write(0, 1)
        w.write(delta & ((1 << P) - 1), P)
        last = v
    return out + w.bytes()


def main():
    command = sys.argv[1]
    if command == "siphash":
        print("%016x" % siphash(0x0706050403020100, 0x0F0E0D0C0B0A0908, bytes(range(15))))
        return
    if command == "txindex":
        import plyvel

        db = plyvel.DB(sys.argv[2])
        for key, value in db.iterator(prefix=b"t"):
            r = Reader(value)
            fields = [r.varint(), r.varint(), r.varint()]
            assert r.pos == len(value)
            print(display(key[1:]), *fields)
        db.close()
        return

    blocks_dir, magic = sys.argv[2], bytes.fromhex(sys.argv[3])
    if command == "txs":
        for number, offset, raw in blocks(blocks_dir, magic):
            block_hash, txs, starts = parse_block(raw)
            for (txid, _, _, _), start in zip(txs, starts):
                print(display(txid), display(block_hash), number, offset, start)
        return

    if command == "filters":
        stored = {}
        for _, _, raw in blocks(blocks_dir, magic):
            block_hash, txs, _ = parse_block(raw)
            stored[display(block_hash)] = (block_hash, txs)
        outputs = {}
        header = bytes(32)
        for wanted in sys.argv[4:]:
            block_hash, txs = stored[wanted]
            elements = set()
            for i, (txid, inputs, scripts, _) in enumerate(txs):
                for n, script in enumerate(scripts):
                    outputs[(txid, n)] = script
                    if script and script[0] != 0x6A:
                        elements.add(script)
                if i > 0:
                    for prev in inputs:
                        spent = outputs[prev]
                        if spent:
                            elements.add(spent)
            encoded = gcs(block_hash, elements)
            filter_hash = dsha256(encoded)
            header = dsha256(filter_hash + header)
            print(encoded.hex(), display(filter_hash), display(header))
        return
    raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main()
