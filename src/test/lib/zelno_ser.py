"""The node's binary encoding, written from its rules with the standard library
only, for the Python tools and test oracles: double SHA-256, CompactSize
lengths, Base58Check text, and a reader of little-endian integers, CompactSizes and VARINTs over
a byte string.

Scripts that run from their own file put this directory on sys.path by their
path in the tree; the oracle scripts that the unit tests run from a copy
(test::RunPython) find it on PYTHONPATH, which the runner sets.
"""

import hashlib
import struct


def dsha256(data):
    """SHA-256 of SHA-256: transaction, block and checksum hashes."""
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


B58_ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def b58encode(data):
    """Base58 text of data, each leading zero byte a "1"."""
    n, out = int.from_bytes(data, "big"), ""
    while n:
        n, r = divmod(n, 58)
        out = B58_ALPHABET[r] + out
    return "1" * (len(data) - len(data.lstrip(b"\0"))) + out


def b58decode(text):
    """The bytes of a Base58 text (leading "1"s are zero bytes), checksum and all."""
    n = 0
    for c in text:
        n = n * 58 + B58_ALPHABET.index(c)
    raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return b"\0" * (len(text) - len(text.lstrip("1"))) + raw


def b58encode_check(payload):
    """Base58Check text: payload and the first four bytes of its double SHA-256."""
    return b58encode(payload + dsha256(payload)[:4])


def b58decode_check(text):
    """The payload of a Base58Check text; ValueError when its four-byte double
    SHA-256 checksum does not match."""
    raw = b58decode(text)
    if dsha256(raw[:-4])[:4] != raw[-4:]:
        raise ValueError("checksum")
    return raw[:-4]


def compact_size(n):
    """The CompactSize encoding of n: one byte below 253, else a marker byte
    (253, 254, 255) and 2, 4 or 8 little-endian bytes."""
    if n < 253:
        return bytes([n])
    if n <= 0xFFFF:
        return b"\xfd" + struct.pack("<H", n)
    if n <= 0xFFFFFFFF:
        return b"\xfe" + struct.pack("<I", n)
    return b"\xff" + struct.pack("<Q", n)


def with_length(data):
    """data after its CompactSize length, as vectors and scripts are written."""
    return compact_size(len(data)) + data


class ShortRead(EOFError):
    """The data ends before the value that is read."""


class NonCanonical(ValueError):
    """A CompactSize written longer than it needs to be, which the node refuses."""


# Marker byte of a CompactSize: (width, smallest value that needs it).
_COMPACT_WIDTHS = {253: (2, 253), 254: (4, 0x10000), 255: (8, 0x100000000)}


class Reader:
    """Reads values from data, starting at pos, in the node's encoding. Short data
    raises ShortRead and a non-canonical CompactSize NonCanonical; a caller that
    reports the node's own texts overrides take or catches them."""

    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos

    def left(self):
        return len(self.data) - self.pos

    def take(self, n):
        if n > self.left():
            raise ShortRead("end of data")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def i64(self):
        return struct.unpack("<q", self.take(8))[0]

    def compact(self):
        first = self.u8()
        if first < 253:
            return first
        width, smallest = _COMPACT_WIDTHS[first]
        n = int.from_bytes(self.take(width), "little")
        if n < smallest:
            raise NonCanonical("non-canonical ReadCompactSize()")
        return n

    def var_bytes(self):
        """A byte string after its CompactSize length."""
        return self.take(self.compact())

    def varint(self):
        """The node's VARINT of databases: base-128 digits, most significant first,
        each but the last with the high bit set and one less than its value."""
        n = 0
        while True:
            b = self.u8()
            n = (n << 7) | (b & 0x7F)
            if not b & 0x80:
                return n
            n += 1


def read_compact_size(data, pos):
    """(value, next position) of the CompactSize at pos of data."""
    r = Reader(data, pos)
    return r.compact(), r.pos
