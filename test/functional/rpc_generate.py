#!/usr/bin/python3
"""Chain building over RPC on a regtest zelnod: generatetodescriptor and
generatetoaddress (to an ML-DSA witness address), the tip queries agreeing,
the retired generate command, hidden commands kept out of help, and the
difficulty and hash-rate reports."""

import hashlib
import sys

from test_framework.framework import ZelnoTestFramework
from test_framework.rpc import JSONRPCError
from test_framework.util import assert_equal

BECH32M_CONST = 0x2BC830A3
CHARSET = "qpzry9x8gf2tvdw0s3jn54khce6mua7l"


def polymod(values):
    gen = [0x3B6A57B2, 0x26508E6D, 0x1EA119FA, 0x3D4233DD, 0x2A1462B3]
    chk = 1
    for v in values:
        top = chk >> 25
        chk = (chk & 0x1FFFFFF) << 5 ^ v
        for i in range(5):
            chk ^= gen[i] if ((top >> i) & 1) else 0
    return chk


def convertbits(data, frombits, tobits):
    acc, bits, ret = 0, 0, []
    for value in data:
        acc = (acc << frombits) | value
        bits += frombits
        while bits >= tobits:
            bits -= tobits
            ret.append((acc >> bits) & ((1 << tobits) - 1))
    if bits:
        ret.append((acc << (tobits - bits)) & ((1 << tobits) - 1))
    return ret


def segwit_address(hrp, version, program):
    data = [version] + convertbits(program, 8, 5)
    expanded = [ord(c) >> 5 for c in hrp] + [0] + [ord(c) & 31 for c in hrp]
    mod = polymod(expanded + data + [0] * 6) ^ BECH32M_CONST
    checksum = [(mod >> 5 * (5 - i)) & 31 for i in range(6)]
    return hrp + "1" + "".join(CHARSET[d] for d in data + checksum)


class GenerateTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1

    def run_test(self):
        node = self.nodes[0]
        assert_equal(node.getblockcount(), 0)

        hashes = node.generatetodescriptor(5, "raw(51)")
        assert_equal(len(hashes), 5)
        assert_equal(node.getblockcount(), 5)
        assert_equal(node.getbestblockhash(), hashes[-1])
        for height, block_hash in enumerate(hashes, start=1):
            assert_equal(node.getblockhash(height), block_hash)

        # A witness version 2 program: the SHA-256 of an ML-DSA-65 public key.
        program = hashlib.sha256(b"\x42" * 1952).digest()
        address = segwit_address("zlnrt", 2, program)
        mined = node.generatetoaddress(2, address)
        assert_equal(len(mined), 2)
        assert_equal(node.getbestblockhash(), mined[-1])
        assert_equal(node.getblockcount(), 7)

        try:
            node.generate()
            raise AssertionError("generate did not fail")
        except JSONRPCError as e:
            assert_equal(e.code, -32601)
            assert e.message.startswith("generate\nhas been replaced by the -generate cli option."), e.message

        listing = node.help()
        assert "generatetoaddress" in listing
        assert "\ngenerate\n" not in listing and "\ngenerate " not in listing, listing
        assert node.help("generate").startswith("generate\n")

        info = node.getmininginfo()
        assert_equal(info["blocks"], 7)
        assert_equal(info["chain"], "regtest")
        assert_equal(list(info["difficulties"]), ["sha256d"])
        assert_equal(info["networkhashps"], info["networkhashesps"]["sha256d"])
        assert_equal(node.getdifficulty()["difficulties"]["sha256d"], info["difficulty"])
        assert node.getnetworkhashps() > 0


if __name__ == "__main__":
    sys.exit(GenerateTest().main())
