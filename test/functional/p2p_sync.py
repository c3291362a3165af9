#!/usr/bin/python3
"""Two regtest zelnod nodes on 127.0.0.1 syncing with each other: node1 joins
late and downloads node0's 110 blocks from genesis; afterwards each follows the
other's new blocks; a 3-block reorganisation is followed by both sides after a
reconnect; a spend made with a key from this script travels from node0's
mempool to node1's, is mined by node1 and accepted by node0; a ping gives a
ping time."""

import sys

import base58
import ecdsa

from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, wait_until

REGTEST_WIF_PREFIX = b"\xfe"
SECRET = bytes(range(2, 34))
NO_AUTO = ["-connect=0"]
SYNC_TIMEOUT = 30


class SyncTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 2
        self.extra_args = [NO_AUTO, NO_AUTO]

    def run_test(self):
        node0, node1 = self.nodes
        self.wif = base58.b58encode_check(REGTEST_WIF_PREFIX + SECRET + b"\x01").decode()
        pubkey = ecdsa.SigningKey.from_string(SECRET, curve=ecdsa.SECP256k1).get_verifying_key().to_string("compressed")
        self.combo = node0.getdescriptorinfo(f"combo({pubkey.hex()})")["descriptor"]
        self.address = node0.deriveaddresses(node0.getdescriptorinfo(f"wpkh({self.wif})")["descriptor"])[0]
        # A second payee keeps the two sides' competing blocks apart.
        other = base58.b58encode_check(REGTEST_WIF_PREFIX + bytes(range(3, 35)) + b"\x01").decode()
        self.other_address = node0.deriveaddresses(node0.getdescriptorinfo(f"wpkh({other})")["descriptor"])[0]

        hashes = node0.generatetodescriptor(110, self.combo)
        assert_equal(node1.getblockcount(), 0)
        self.connect_nodes(0, 1)
        self.sync_blocks(110)
        # Headers first: node1 asked for headers and got them before the blocks.
        log1 = node1.read_debug_log(current_run=True)
        assert "sending getheaders" in log1 and "received: headers" in log1, "node1 did not sync headers first"
        assert log1.index("received: headers") < log1.index("received: block"), "a block came before any headers"

        # Each side's new block reaches the other.
        for miner in (node0, node1):
            miner.generatetoaddress(1, self.address)
            self.sync_blocks(miner.getblockcount())

        self.reorg()
        self.relay_and_mine(hashes[0])

        # A ping answered by the peer shows its round trip.
        node0.ping()
        wait_until(lambda: all("pingtime" in p for p in node0.getpeerinfo()), 10, what="pingtime on node0")
        assert node0.getpeerinfo()[0]["pingtime"] >= 0

    def sync_blocks(self, height):
        node0, node1 = self.nodes
        wait_until(lambda: node0.getblockcount() == node1.getblockcount() == height
                   and node0.getbestblockhash() == node1.getbestblockhash(),
                   SYNC_TIMEOUT, what=f"both nodes at height {height} on the same tip")

    def reorg(self):
        node0, node1 = self.nodes
        start = node0.getblockcount()
        node0.disconnectnode(f"127.0.0.1:{node1.p2p_port}")
        wait_until(lambda: node0.getconnectioncount() == 0 and node1.getconnectioncount() == 0, 10,
                   what="the nodes to part")
        short = node0.generatetoaddress(3, self.other_address)
        long = node1.generatetoaddress(4, self.address)
        assert short[0] != long[0]
        self.connect_nodes(0, 1)
        self.sync_blocks(start + 4)
        assert_equal(node0.getbestblockhash(), long[-1])
        # node0's three blocks are off its active chain now.
        for block in short:
            assert_equal(node0.getblock(block)["confirmations"], -1)

    def relay_and_mine(self, first_block):
        node0, node1 = self.nodes
        txid = node0.getblock(first_block)["tx"][0]
        coinbase = node0.getrawtransaction(txid, True, first_block)
        output = coinbase["vout"][0]
        amount = output["value"]
        raw = node0.createrawtransaction([{"txid": txid, "vout": 0}],
                                         [{self.address: round(float(amount) - 0.001, 8)}])
        prevtx = {"txid": txid, "vout": 0, "scriptPubKey": output["scriptPubKey"]["hex"], "amount": amount}
        signed = node0.signrawtransactionwithkey(raw, [self.wif], [prevtx])
        assert_equal(signed["complete"], True)
        sent = node0.sendrawtransaction(signed["hex"])
        assert_equal(node0.getrawmempool(), [sent])
        wait_until(lambda: sent in node1.getrawmempool(), SYNC_TIMEOUT, what="the spend in node1's mempool")

        block = node1.generatetoaddress(1, self.address)[0]
        assert sent in node1.getblock(block)["tx"]
        self.sync_blocks(node1.getblockcount())
        assert_equal(node0.getrawmempool(), [])
        assert_equal(node1.getrawmempool(), [])


if __name__ == "__main__":
    sys.exit(SyncTest().main())
