#!/usr/bin/python3
"""Post-quantum coins received and spent between two real zelnod nodes on
regtest, where "pqr" is active from the genesis block: node0 pays node1's
ML-DSA, SLH-DSA and bech32 addresses; node1 spends both post-quantum coins, then
one post-quantum coin together with a bech32 coin, back to node0, which sees
both payments once mined. Each spending transaction is read back from node1's
transaction index and checked byte by byte by an independent parser: the
witness items and their sizes, the hash of the public key against the spent
program, the fee against the rate and the virtual size, and the size against
the wallet's estimate. A third node on which "pqr" never activates refuses to
pay a post-quantum address and records nothing."""

import hashlib
import math
import sys

from test_framework.blocks import decode_transaction, virtual_size
from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, assert_greater_than_or_equal, assert_raises_rpc_error, wait_until

RATE = 101.5  # zelnit/vB
# The signed size the wallet estimates for one input: outpoint, empty script and
# sequence (41 bytes) plus a quarter of the witness (item count, lengths, items).
ESTIMATE = {"mldsa": 1358, "slhdsa": 2015}
WITNESS = {"mldsa": (3309, 1952), "slhdsa": (7856, 32)}
PROGRAM_PREFIX = {bytes([0x52, 0x20]): "mldsa", bytes([0x53, 0x20]): "slhdsa"}


def compact_len(n):
    return 1 if n < 253 else 3 if n <= 0xFFFF else 5


class WalletPqSpendTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 3
        # Plain relay between the two, so that a spend reaches the miner at once.
        self.extra_args = [["-keypool=3", "-dandelion=0"], ["-keypool=3", "-txindex", "-dandelion=0"],
                           ["-keypool=3", "-vbparams=pqr:0:9999999999:100000"]]

    def run_test(self):
        node0, node1, node2 = self.nodes
        self.connect_nodes(1, 0)
        node0.createwallet("w0")
        node1.createwallet("w1")
        w0, w1 = node0.wallet_rpc("w0"), node1.wallet_rpc("w1")
        node0.generatetoaddress(101, w0.getnewaddress())

        # (a) both post-quantum coins, and nothing else, in one spend.
        first = {t: w1.getnewaddress("", t) for t in ("mldsa", "slhdsa")}
        w0.sendmany("", {first["mldsa"]: 1, first["slhdsa"]: 1})
        self.mine_and_sync(node0, w0)
        pay_a = w0.getnewaddress()
        spend_a = w1.sendtoaddress(pay_a, 2, "", "", True, None, None, None, None, RATE)
        # (b) one post-quantum coin with a bech32 coin: inputs of two key managers.
        second = {t: w1.getnewaddress("", t) for t in ("mldsa", "bech32")}
        self.mine_and_sync(node0, w0, spend_a)
        w0.sendmany("", {second["mldsa"]: 1, second["bech32"]: 1})
        self.mine_and_sync(node0, w0)
        pay_b = w0.getnewaddress()
        spend_b = w1.sendtoaddress(pay_b, 2, "", "", True, None, None, None, None, RATE)
        self.mine_and_sync(node0, w0, spend_b)

        for txid, address in ((spend_a, pay_a), (spend_b, pay_b)):
            received = w0.gettransaction(txid)
            assert_greater_than_or_equal(received["confirmations"], 1)
            assert_equal([d["address"] for d in received["details"] if d["category"] == "receive"], [address])
        kinds_a = self.check_spend(node1, spend_a)
        kinds_b = self.check_spend(node1, spend_b)
        assert_equal(sorted(kinds_a), ["mldsa", "slhdsa"])
        assert_equal(sorted(kinds_b), ["bech32", "mldsa"])

        # Without "pqr" no payment to a post-quantum address is made.
        node2.createwallet("w2")
        w2 = node2.wallet_rpc("w2")
        node2.generatetoaddress(10, w2.getnewaddress())
        before = w2.listtransactions("*", 100)
        for address in (first["mldsa"], first["slhdsa"]):
            assert_raises_rpc_error(-8, "Post-quantum addresses are not available before PQR activation",
                                    w2.sendtoaddress, address, 1)
            assert_raises_rpc_error(-8, "Post-quantum addresses are not available before PQR activation",
                                    w2.sendmany, "", {address: 1})
        assert_equal(w2.listtransactions("*", 100), before)
        assert_equal(node2.getrawmempool(), [])

    def mine_and_sync(self, node0, w0, txid=None):
        if txid is not None:
            wait_until(lambda: txid in node0.getrawmempool(), 60, what="the spend to reach node0")
        node0.generatetoaddress(1, w0.getnewaddress())
        height = node0.getblockcount()
        wait_until(lambda: self.nodes[1].getblockcount() == height, 30, what="node1 to reach the tip")

    def check_spend(self, node1, txid):
        """The kinds of the spent outputs, after every check of the spend."""
        raw = node1.getrawtransaction(txid)
        tx = decode_transaction(raw)
        assert_equal(tx["txid"], txid)
        fee, kinds, estimate = 0, [], 0
        for (prev_txid, n), witness in zip(tx["inputs"], tx["witnesses"]):
            prev = decode_transaction(node1.getrawtransaction(prev_txid))
            value, script = prev["outputs"][n]
            fee += value
            kind = PROGRAM_PREFIX.get(script[:2], "bech32") if len(script) == 34 else "bech32"
            kinds.append(kind)
            if kind == "bech32":
                assert_equal(script[:2], bytes([0x00, 0x14]))
                estimate += 68  # a P2WPKH input at its largest
                continue
            assert_equal(tuple(len(item) for item in witness), WITNESS[kind])
            assert_equal(hashlib.sha256(witness[-1]).digest(), script[2:])
            witness_bytes = compact_len(len(witness)) + sum(compact_len(len(i)) + len(i) for i in witness)
            assert_greater_than_or_equal(ESTIMATE[kind], 41 + math.ceil(witness_bytes / 4))
            estimate += ESTIMATE[kind]
        fee -= sum(v for v, _ in tx["outputs"])
        size = virtual_size(tx)
        assert_greater_than_or_equal(fee, math.ceil(RATE * size))
        # The estimate also counts the fixed part and the outputs.
        fixed = 4 + 4 + 1 + 1 + 0.5 + sum(8 + compact_len(len(s)) + len(s) for _, s in tx["outputs"])
        assert_greater_than_or_equal(estimate + math.ceil(fixed), size)
        return kinds


if __name__ == "__main__":
    sys.exit(WalletPqSpendTest().main())
