#!/usr/bin/python3
"""Writes the seed corpus of every fuzz target: src/test/fuzz/corpus/<target>/.

Every target gets the same few small inputs (empty, zeros, ones, two fixed
pseudo-random strings); a few get inputs of their own format as well. The output
is deterministic: run it again after adding a target and commit what it writes.
The fuzz binary reads a target's directory when ZELNO_SOURCE_DIR is set and no
input files are given (as under CTest); libFuzzer takes it as a corpus argument.
"""

import base64
import random
import re
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent
CORPUS = HERE / "corpus"

# x coordinate of the secp256k1 generator.
GENERATOR_X = bytes.fromhex("79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798")

# The regtest genesis block's hash, display order.
REGTEST_GENESIS = bytes.fromhex("05454d346456b01277aa2ecd50c392238b70199599166ec87e9d93144b8a78c6")


def targets():
    found = []
    for source in sorted(HERE.glob("*.cpp")):
        for line in source.read_text().splitlines():
            m = re.match(r"^FUZZ_TARGET(?:_INIT)?\(([A-Za-z0-9_]+)", line)
            if m:
                found.append(m.group(1))
    return found


def common(name):
    rng = random.Random(name)  # fixed per target
    return {
        "empty": b"",
        "zero": b"\x00",
        "zeros64": bytes(64),
        "ones64": b"\xff" * 64,
        "random64": bytes(rng.randrange(256) for _ in range(64)),
        "random400": bytes(rng.randrange(256) for _ in range(400)),
    }


def specific(name):
    if name == "pubkey_deserialize":
        return {"compressed_generator": bytes([33, 2]) + GENERATOR_X}
    if name == "muhash_deserialize":
        one = (1).to_bytes(384, "little")
        return {"one_over_one": one + one}
    if name == "extended_key_decode":
        # Depth 0, no parent, child 0, a chain code and the secret 1.
        return {"secret_one": bytes(9) + b"\x01" * 32 + bytes(32) + b"\x01"}
    if name == "mempool_dat":
        # Version 1, no records, no deltas, no unbroadcast txids.
        return {"empty_pool": struct.pack("<QQ", 1, 0) + b"\x00\x00"}
    if name == "i2p_sam_reply":
        # A request, its end mark, then a reply with a destination of 391 bytes.
        dest = bytes(range(256)) + bytes(128) + b"\x05\x00\x04\x00\x07\x00\x04"
        value = base64.b64encode(dest).translate(bytes.maketrans(b"+/", b"-~"))
        return {"dest_reply": b"DEST GENERATE SIGNATURE_TYPE=7\\x" + b"DEST REPLY PUB=" + value + b" PRIV=" + value}
    if name == "gcs_filter":
        # Elements 01 02 and 03, then one value of 0 in 20 bits; from the end: P = 19,
        # M = 784931, the SipHash key halves, two elements.
        tail = bytes([2]) + bytes(range(8)) + bytes(range(8, 16)) + bytes([0x22, 0xFA, 0x0B, 0x00]) + bytes([19])
        return {"basic_params": b"\x01\x02\\x\x03\\x" + b"\x01\x00\x00\x0f" + tail}
    if name == "index_records":
        # A transaction position (file 0, offset 8, start 1); a locator of one hash.
        return {"tx_pos": b"\x00\x08\x01", "locator": struct.pack("<i", 301) + b"\x01" + bytes(range(32))}
    if name == "filter_index_records":
        # A height record naming the genesis block with zero hashes at position
        # (0, 0), no hash record, and a filter file holding the empty filter.
        value = bytes(64) + b"\x00\x00" + b"\\x"
        record = REGTEST_GENESIS[::-1] + b"\x01\x00"
        return {"empty_filter": value + record + b"\x00\x01"}
    return {}


def main():
    for name in targets():
        directory = CORPUS / name
        directory.mkdir(parents=True, exist_ok=True)
        for seed, data in {**common(name), **specific(name)}.items():
            (directory / seed).write_bytes(data)


if __name__ == "__main__":
    main()
