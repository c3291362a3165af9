#!/usr/bin/python3
"""Witness versions 2 and 3 can only be spent with a 32-byte program. An address
of either version at any other length is refused: validateaddress calls it
invalid with the reason, and sendtoaddress, sendmany, send and
walletcreatefundedpsbt fail with -5 before anything is built, so the wallet file
(read back with sqlite3 while the wallet is unloaded) holds the very same rows
afterwards and nothing reaches the mempool. The same commands pay a 32-byte
program of those versions. A raw transaction paying such a program is refused by
the mempool ("pqr-program-wrong-length"). Address-book records of such an address
that an earlier version wrote load under their own text, unchanged, and can be
relabelled."""

import hashlib
import os
import sqlite3
import sys

from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, assert_raises_rpc_error
from test_framework import wallet_records as records
from test_framework.wallet_records import bech32_address

HRP = "zlnrt"
VERSIONS = (2, 3)
LENGTHS = (2, 20, 31, 33, 40)


def rows_digest(path):
    """SHA-256 over every row of the wallet's table, in key order."""
    con = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        digest = hashlib.sha256()
        rows = con.execute("SELECT key, value FROM main ORDER BY key").fetchall()
        for key, value in rows:
            for part in (key, value):
                digest.update(len(part).to_bytes(4, "big") + part)
        return digest.hexdigest(), len(rows)
    finally:
        con.close()


class WalletUnspendableAddressTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [["-keypool=10"]]

    def run_test(self):
        node = self.nodes[0]
        node.createwallet("w")
        w = node.wallet_rpc("w")
        node.generatetoaddress(101, w.getnewaddress())
        wallet_file = os.path.join(node.chain_dir, "wallets", "w", "wallet.dat")

        # The address of the report: version 2 over twenty 0x11 bytes.
        assert_equal(bech32_address(HRP, 2, b"\x11" * 20), "zlnrt1zzyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3cvrjra")

        cases = [(v, n, bech32_address(HRP, v, bytes(range(0x40, 0x40 + n)))) for v in VERSIONS for n in LENGTHS]
        for version, length, address in cases:
            assert_equal(node.validateaddress(address),
                         {"isvalid": False, "error": f"Invalid Bech32 v{version} address data size"})

        # The wallet has seen every block, and has been loaded once (a first load
        # writes the full chain locator and its flags), before its file is read.
        w.getbalances()
        node.unloadwallet("w")
        node.loadwallet("w")
        node.unloadwallet("w")
        before = rows_digest(wallet_file)
        node.loadwallet("w")
        for version, length, address in cases:
            message = "Invalid Zelno address: " + address
            for call in (lambda: w.sendtoaddress(address, 1), lambda: w.sendmany("", {address: 1}),
                         lambda: w.send([{address: 1}]), lambda: w.walletcreatefundedpsbt([], [{address: 1}])):
                assert_equal(assert_raises_rpc_error(-5, message, call).message, message)
        assert_equal(node.getrawmempool(), [])
        node.unloadwallet("w")
        assert_equal(rows_digest(wallet_file), before)

        # A 32-byte program of either version is an address the commands pay.
        node.loadwallet("w")
        for version in VERSIONS:
            address = bech32_address(HRP, version, bytes([0x60 + version]) * 32)
            info = node.validateaddress(address)
            assert_equal((info["isvalid"], info["witness_version"]), (True, version))
            txid = w.sendtoaddress(address, 1)
            paid = node.decoderawtransaction(w.gettransaction(txid)["hex"])["vout"]
            assert address in [out["scriptPubKey"].get("address") for out in paid]
        assert_equal(len(node.getrawmempool()), 2)

        self.node_refuses_to_relay(node, w)
        self.entries_of_the_earlier_version(node, wallet_file)

    def node_refuses_to_relay(self, node, w):
        """A raw transaction paying such a program (made from one paying a 32-byte
        program) is refused by the node's mempool with its own reason; the
        32-byte one is accepted."""
        for version in VERSIONS:
            program32 = "%02x20" % (0x50 + version) + "70" * 32
            funded = w.fundrawtransaction(node.createrawtransaction(
                [], [{bech32_address(HRP, version, b"\x70" * 32): 1}]))["hex"]
            assert_equal(funded.count("22" + program32), 1)
            for length in (20, 31, 33, 32):
                script = "%02x%02x" % (0x50 + version, length) + "70" * length
                raw = funded.replace("22" + program32, "%02x" % (len(script) // 2) + script)
                signed = w.signrawtransactionwithwallet(raw)
                assert signed["complete"], (version, length)
                result = node.testmempoolaccept([signed["hex"]])[0]
                if length == 32:
                    assert_equal(result["allowed"], True)
                    continue
                assert_equal((version, length, result["allowed"], result["reject-reason"]),
                             (version, length, False, "pqr-program-wrong-length"))
                assert_raises_rpc_error(-26, "pqr-program-wrong-length", node.sendrawtransaction, signed["hex"])

    def entries_of_the_earlier_version(self, node, wallet_file):
        """Address-book and destination-data records of such addresses, as an
        earlier version wrote them: listed under their own text, relabelled,
        and the file untouched by the load."""
        # A load first, so that what this one writes of its own (the key pools
        # topped up after the payments above) is not counted below.
        node.unloadwallet("w")
        node.loadwallet("w")
        node.unloadwallet("w")
        address = bech32_address(HRP, 3, b"\x5b" * 33)
        records.write_records(wallet_file, [("name", address, "burnt"), ("purpose", address, "send"),
                                            ("destdata", [address, "rr1"], "request")])
        before = rows_digest(wallet_file)
        node.loadwallet("w")
        w = node.wallet_rpc("w")
        assert_equal(w.getaddressesbylabel("burnt"), {address: {"purpose": "send"}})
        assert "" not in [a for label in w.listlabels() for a in w.getaddressesbylabel(label)]
        node.unloadwallet("w")
        assert_equal(rows_digest(wallet_file), before)
        node.loadwallet("w")
        w.setlabel(address, "renamed")
        assert_equal(w.getaddressesbylabel("renamed"), {address: {"purpose": "send"}})
        # Only a stored entry: a new one is still refused.
        other = bech32_address(HRP, 3, b"\x5c" * 33)
        assert_raises_rpc_error(-5, "Invalid Zelno address", w.setlabel, other, "x")
        node.unloadwallet("w")
        node.loadwallet("w")
        assert_equal(w.getaddressesbylabel("renamed"), {address: {"purpose": "send"}})


if __name__ == "__main__":
    sys.exit(WalletUnspendableAddressTest().main())
