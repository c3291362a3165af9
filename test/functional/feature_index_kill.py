#!/usr/bin/python3
"""A node building its transaction and block filter indexes in the background is
killed (SIGKILL) while they catch up, restarts, finishes them, and then agrees
with a node that built the same indexes from the same blocks without a crash."""

import os
import shutil
import sys

from test_framework.blocks import coinbase_txid, rest_block_hex
from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, wait_until

INDEX_ARGS = ["-txindex", "-blockfilterindex", "-rest"]
BLOCKS = 1001  # past height 1000, whose filter header the index caches


def synced(node):
    info = node.getindexinfo()
    return (len(info) == 2 and all(entry["synced"] for entry in info.values())
            and all(entry["best_block_height"] == BLOCKS for entry in info.values()))


class IndexKillTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 2

    def setup_network(self):
        self.add_nodes(self.num_nodes)
        self.start_node(0)

    def run_test(self):
        crashed, clean = self.nodes
        crashed.generatetodescriptor(BLOCKS, "raw(51)")
        self.stop_node(0)
        # The clean node starts from a copy of the same blocks and chain state.
        for part in ("blocks", "chainstate"):
            shutil.copytree(os.path.join(crashed.chain_dir, part), os.path.join(clean.chain_dir, part))

        # Killed as soon as it answers: the indexes are still catching up, or
        # have just caught up without a clean shutdown.
        self.start_node(0, INDEX_ARGS)
        crashed.kill()
        self.start_node(0, INDEX_ARGS)
        wait_until(lambda: synced(crashed), 120, what="indexes after the crash")

        self.start_node(1, INDEX_ARGS)
        wait_until(lambda: synced(clean), 120, what="indexes of the clean node")

        assert_equal(crashed.getbestblockhash(), clean.getbestblockhash())
        for height in range(0, BLOCKS + 1, 7):
            block_hash = crashed.getblockhash(height)
            assert_equal(crashed.getblockfilter(block_hash), clean.getblockfilter(block_hash))
        # Height 1000's header is answered from the cache the second time.
        checkpoint = crashed.getblockhash(1000)
        first = crashed.getblockfilter(checkpoint)
        assert_equal(crashed.getblockfilter(checkpoint), first)
        assert_equal(clean.getblockfilter(checkpoint), first)
        # The transaction index finds every sampled coinbase on both nodes.
        for height in range(1, BLOCKS + 1, 50):
            block_hash = crashed.getblockhash(height)
            txid = coinbase_txid(rest_block_hex(crashed, block_hash))
            tx = crashed.getrawtransaction(txid, True)
            assert_equal(tx["blockhash"], block_hash)
            assert_equal(clean.getrawtransaction(txid, True), tx)


if __name__ == "__main__":
    sys.exit(IndexKillTest().main())
