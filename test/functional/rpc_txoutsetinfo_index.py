#!/usr/bin/python3
"""gettxoutsetinfo on a node running -coinstatsindex: the figures read while a block
was the tip come back unchanged for that block (by height and by hash) once the
chain has moved on; the tip's index figures equal a walk of the coins database;
a block query with the serialized digest or without the index is refused."""

import sys

from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, assert_raises_rpc_error, wait_until

SHARED = ("height", "bestblock", "txouts", "bogosize", "muhash", "total_amount")


def synced_at(node, height):
    info = node.getindexinfo("coinstatsindex").get("coinstatsindex")
    return info is not None and info["synced"] and info["best_block_height"] == height


def shared(info):
    return {key: info[key] for key in SHARED}


class TxOutSetInfoIndexTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [["-coinstatsindex"]]

    def run_test(self):
        node = self.nodes[0]
        seen = {}
        for _ in range(3):
            node.generatetodescriptor(4, "raw(51)")
            height = node.getblockcount()
            wait_until(lambda: synced_at(node, height), 60, what=f"the index at {height}")
            seen[height] = node.gettxoutsetinfo("muhash")
            walk = node.gettxoutsetinfo("muhash", None, False)
            assert "disk_size" in walk and "block_info" not in walk
            assert_equal(shared(seen[height]), shared(walk))

        for height, info in seen.items():
            assert "block_info" in info
            by_height = node.gettxoutsetinfo("muhash", height)
            by_hash = node.gettxoutsetinfo("muhash", info["bestblock"])
            assert_equal(by_height, info)
            assert_equal(by_hash, info)

        assert_raises_rpc_error(-8, "hash_serialized_2 hash type cannot be queried for a specific block",
                                node.gettxoutsetinfo, "hash_serialized_2", 4)
        assert_raises_rpc_error(-8, "Querying specific block heights requires coinstatsindex",
                                node.gettxoutsetinfo, "muhash", 4, False)

        # Without the index a block query has nothing to answer from.
        node.extra_args = []
        self.restart_node(0)
        assert_raises_rpc_error(-8, "Querying specific block heights requires coinstatsindex",
                                node.gettxoutsetinfo, "muhash", 4)
        assert_equal(shared(node.gettxoutsetinfo("muhash")), shared(seen[12]))


if __name__ == "__main__":
    sys.exit(TxOutSetInfoIndexTest().main())
