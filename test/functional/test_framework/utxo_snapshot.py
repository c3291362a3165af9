"""Reader of the UTXO snapshot files that dumptxoutset writes, from the byte layout
alone: a 40-byte head (base block hash in stored order, 64-bit coin count), then
one record per coin (txid, 4-byte index, VARINT of height * 2 + coinbase, VARINT
of the compressed amount, compressed script). Run as a script on a file it prints
the base hash, the announced count, the records read and their total in zelnits."""

import sys

SECP256K1_P = 2**256 - 2**32 - 977


class SnapshotError(ValueError):
    """The file does not follow the layout."""


class _Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise SnapshotError(f"file ends inside a record at byte {self.pos}")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def varint(self):
        n = 0
        while True:
            b = self.take(1)[0]
            n = (n << 7) | (b & 0x7F)
            if not b & 0x80:
                return n
            n += 1


def decompress_amount(x):
    if x == 0:
        return 0
    x -= 1
    e = x % 10
    x //= 10
    if e < 9:
        d = x % 9 + 1
        x //= 9
        n = x * 10 + d
    else:
        n = x + 1
    return n * 10**e


def _uncompressed_key(kind, x_bytes):
    x = int.from_bytes(x_bytes, "big")
    y = pow((x**3 + 7) % SECP256K1_P, (SECP256K1_P + 1) // 4, SECP256K1_P)
    if y % 2 != kind - 4:
        y = SECP256K1_P - y
    return b"\x04" + x_bytes + y.to_bytes(32, "big")


def read_script(r):
    kind = r.varint()
    if kind == 0:
        return b"\x76\xa9\x14" + r.take(20) + b"\x88\xac"
    if kind == 1:
        return b"\xa9\x14" + r.take(20) + b"\x87"
    if kind in (2, 3):
        return b"\x21" + bytes([kind]) + r.take(32) + b"\xac"
    if kind in (4, 5):
        return b"\x41" + _uncompressed_key(kind, r.take(32)) + b"\xac"
    return r.take(kind - 6)


def read_snapshot(data):
    """(base hash as display hex, announced count, [(txid hex, n, height,
    coinbase, amount, script bytes)]). Raises SnapshotError when the records do
    not fill the file exactly."""
    r = _Reader(data)
    base = r.take(32)[::-1].hex()
    count = int.from_bytes(r.take(8), "little")
    coins = []
    for _ in range(count):
        txid = r.take(32)[::-1].hex()
        n = int.from_bytes(r.take(4), "little")
        code = r.varint()
        amount = decompress_amount(r.varint())
        coins.append((txid, n, code >> 1, code & 1, amount, read_script(r)))
    if r.pos != len(data):
        raise SnapshotError(f"{len(data) - r.pos} bytes after the last record")
    return base, count, coins


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        base_hash, announced, records = read_snapshot(f.read())
    print(base_hash, announced, len(records), sum(c[4] for c in records))
