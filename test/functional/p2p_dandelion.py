#!/usr/bin/python3
"""Dandelion stem relay across three regtest zelnod nodes on 127.0.0.1, A dialing
B and B dialing C, only A with -dandelion (B and C handle the stems they are
sent without it): a spend sent on A travels as a stem transaction (type-5 inv,
getdata, dandeliontx) to B and on to C while staying out of every mempool;
once mock time passes the embargoes (at least 10 s), a fluff brings it into
all three mempools by ordinary relay.

Each stem hop fluffs at once with a chance of one in ten; a spend fluffed that
early is not evidence of the stem phase, so the test then tries a fresh spend.
With two hops a spend stays in its stem with a chance of 0.81, so ten spends
all fluffing early (about 6 in 100 million) is not bad luck but a fault."""

import re
import sys
import time

import base58
import ecdsa

from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, node_now, wait_until

REGTEST_WIF_PREFIX = b"\xfe"
SECRET = bytes(range(4, 36))
ARGS = ["-connect=0", "-debug=dandelion", "-debug=mempool"]
ATTEMPTS = 10
STEM_TIMEOUT = 30
# Mock time runs ahead in steps, so that embargoes and trickle timers expire.
MOCK_STEP = 5
MOCK_LIMIT = 600


class DandelionTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 3
        self.extra_args = [ARGS + ["-dandelion"], ARGS, ARGS]

    def run_test(self):
        a, b, c = self.nodes
        self.wif = base58.b58encode_check(REGTEST_WIF_PREFIX + SECRET + b"\x01").decode()
        pubkey = ecdsa.SigningKey.from_string(SECRET, curve=ecdsa.SECP256k1).get_verifying_key().to_string("compressed")
        combo = a.getdescriptorinfo(f"combo({pubkey.hex()})")["descriptor"]
        self.address = a.deriveaddresses(a.getdescriptorinfo(f"wpkh({self.wif})")["descriptor"])[0]
        self.coins = a.generatetodescriptor(100 + ATTEMPTS, combo)[:ATTEMPTS]

        # B syncs from A, then C from B; B's route from A to C is made when
        # the first stem spend arrives.
        height = a.getblockcount()
        self.connect_nodes(0, 1)
        wait_until(lambda: b.getblockcount() == height, 30, what="B to sync")
        self.connect_nodes(1, 2)
        wait_until(lambda: c.getblockcount() == height, 30, what="C to sync")
        assert_equal(a.getrawmempool() + b.getrawmempool() + c.getrawmempool(), [])

        for attempt in range(ATTEMPTS):
            txid = self.send_spend(self.coins[attempt])
            if self.stem_phase(txid):
                break
            print(f"attempt {attempt}: {txid} fluffed during its stem, trying a fresh spend")
        else:
            raise AssertionError(f"every one of {ATTEMPTS} spends fluffed during its stem")
        self.fluff(txid)

    def send_spend(self, block_hash):
        a = self.nodes[0]
        txid = a.getblock(block_hash)["tx"][0]
        output = a.getrawtransaction(txid, True, block_hash)["vout"][0]
        raw = a.createrawtransaction([{"txid": txid, "vout": 0}],
                                     [{self.address: round(float(output["value"]) - 0.001, 8)}])
        prevtx = {"txid": txid, "vout": 0, "scriptPubKey": output["scriptPubKey"]["hex"], "amount": output["value"]}
        signed = a.signrawtransactionwithkey(raw, [self.wif], [prevtx])
        assert_equal(signed["complete"], True)
        return a.sendrawtransaction(signed["hex"])

    def fluffed(self, txid):
        return any(f"Dandelion fluff: {txid}" in n.read_debug_log(current_run=True)
                   or f"dandeliontx {txid} embargo expired" in n.read_debug_log(current_run=True)
                   for n in self.nodes)

    def stem_phase(self, txid):
        """True when the spend reached C's stem pool through B with no mempool
        holding it; False when some hop fluffed it early."""
        a, b, c = self.nodes
        log_a = a.read_debug_log(current_run=True)
        assert f"dandeliontx {txid} embargoed for" in log_a, "A did not embargo its own spend"
        assert txid not in a.getrawmempool(), "A put its own stem spend into its mempool"

        accepted = re.compile(rf"AcceptToStemPool: peer=\d+: accepted {txid}")
        wait_until(lambda: accepted.search(b.read_debug_log(current_run=True)) or self.fluffed(txid), STEM_TIMEOUT,
                   what="B to take the stem spend from A")
        wait_until(lambda: accepted.search(c.read_debug_log(current_run=True)) or self.fluffed(txid), STEM_TIMEOUT,
                   what="C to take the stem spend from B")
        if self.fluffed(txid):
            return False
        # Sent as a stem message, never as an ordinary transaction.
        for node in (b, c):
            log = node.read_debug_log(current_run=True)
            assert re.search(r"received: dandeliontx \(\d+ bytes\) peer=\d+", log), f"node{node.index}: no dandeliontx"
        for node in self.nodes:
            pool = node.getrawmempool()
            if txid in pool:
                assert self.fluffed(txid), f"node{node.index} holds the stem spend in its mempool"
                return False
        # Some time in the stem, still well before any embargo can end.
        time.sleep(1)
        if self.fluffed(txid):
            return False
        for node in self.nodes:
            assert txid not in node.getrawmempool(), f"node{node.index} holds the stem spend without a fluff"
        return True

    def fluff(self, txid):
        mock = int(node_now())
        deadline = mock + MOCK_LIMIT
        while not all(txid in n.getrawmempool() for n in self.nodes):
            mock += MOCK_STEP
            assert mock < deadline, f"spend not in every mempool after {MOCK_LIMIT} s of mock time: " + \
                str([txid in n.getrawmempool() for n in self.nodes])
            for node in self.nodes:
                node.setmocktime(mock)
            time.sleep(0.1)
        assert self.fluffed(txid)
        for node in self.nodes:
            node.setmocktime(0)


if __name__ == "__main__":
    sys.exit(DandelionTest().main())
