#!/usr/bin/env python3
"""Finds the nonce of a genesis block and prints its hash and merkle root.

The genesis block has one transaction: version 1, one input spending the null
outpoint with the script <486604799> <4> <message>, one output paying the reward
to the script OP_0 OP_CHECKSIG, lock time 0. The nonce is the lowest one whose
header hash meets nBits. Only Python's standard library is used, so the result
is independent of the node's own code.

    genesis.py MESSAGE TIME BITS VERSION [REWARD]
    genesis.py --network main|test|signet|regtest

Run by hand; the results are recorded in the chain parameters.
"""
import hashlib
import multiprocessing
import os
import struct
import sys

# The shared encoding helpers, found by their place in the tree.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "test", "lib"))
from zelno_ser import compact_size, dsha256  # noqa: E402

NETWORKS = {
    "main": ("Zelno Genesis Block 29/Jun/2026 - ZLN network begins", 1782770400, 0x1E0FFFF0, 0x200),
    "test": ("Zelno Testnet Genesis Block 09/Jul/2026 - ZLN test network begins", 1783555200, 0x1E0FFFF0, 1),
    "signet": ("Zelno Signet Genesis Block 09/Jul/2026 - ZLN signet network begins", 1783555202, 0x1E0377AE, 1),
    "regtest": ("Zelno Regtest Genesis Block 09/Jul/2026 - ZLN regression test network begins", 1783555201, 0x207FFFFF, 1),
}
REWARD = 50 * 100_000_000


def push(data):
    n = len(data)
    if n < 0x4C:
        return bytes([n]) + data
    if n <= 0xFF:
        return b"\x4c" + bytes([n]) + data
    if n <= 0xFFFF:
        return b"\x4d" + struct.pack("<H", n) + data
    return b"\x4e" + struct.pack("<I", n) + data


def coinbase(message, reward):
    script_sig = push(bytes.fromhex("ffff001d")) + push(b"\x04") + push(message.encode("ascii"))
    script_pubkey = b"\x00\xac"
    return (struct.pack("<i", 1) + b"\x01" + b"\x00" * 32 + b"\xff\xff\xff\xff" + compact_size(len(script_sig)) +
            script_sig + b"\xff\xff\xff\xff" + b"\x01" + struct.pack("<q", reward) + compact_size(len(script_pubkey)) +
            script_pubkey + struct.pack("<I", 0))


def target_of(bits):
    size, mantissa = bits >> 24, bits & 0x007FFFFF
    return mantissa >> (8 * (3 - size)) if size <= 3 else mantissa << (8 * (size - 3))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--network":
        message, time, bits, version = NETWORKS[sys.argv[2]]
        reward = REWARD
    elif len(sys.argv) in (5, 6):
        message, time, bits, version = sys.argv[1], int(sys.argv[2], 0), int(sys.argv[3], 0), int(sys.argv[4], 0)
        reward = int(sys.argv[5]) if len(sys.argv) == 6 else REWARD
    else:
        sys.exit(__doc__)

    tx = coinbase(message, reward)
    merkle = dsha256(tx)  # one transaction: the root is its txid
    prefix = struct.pack("<i", version) + b"\x00" * 32 + merkle + struct.pack("<II", time, bits)
    target = target_of(bits)

    # Workers search consecutive ranges; the lowest hit of a round is what a serial search finds.
    workers = multiprocessing.cpu_count()
    with multiprocessing.Pool(workers) as pool:
        chunk = 1 << 20
        base = 0
        nonce = None
        while nonce is None and base <= 0xFFFFFFFF:
            found = pool.map(search_range, [(prefix, target, base + i * chunk, chunk) for i in range(workers)])
            hits = [n for n in found if n is not None]
            nonce = min(hits) if hits else None
            base += workers * chunk
    if nonce is None:
        sys.exit("no nonce meets the target")

    header = prefix + struct.pack("<I", nonce)
    print("nonce  %d" % nonce)
    print("hash   %s" % dsha256(header)[::-1].hex())
    print("merkle %s" % merkle[::-1].hex())


def search_range(args):
    prefix, target, start, count = args
    head = hashlib.sha256(prefix[:64])
    tail = prefix[64:]
    for nonce in range(start, min(start + count, 0x100000000)):
        h = head.copy()
        h.update(tail + struct.pack("<I", nonce))
        if int.from_bytes(hashlib.sha256(h.digest()).digest(), "little") <= target:
            return nonce
    return None


if __name__ == "__main__":
    main()
