#!/usr/bin/python3
"""Two zelnod nodes on 127.0.0.1: node0 connects out to node1, both finish the
version handshake and each counts exactly one peer (read from debug.log, as no
command lists peers yet)."""

import sys

from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal


class ConnectNodesTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 2

    def run_test(self):
        node0, node1 = self.nodes
        assert_equal((node0.handshaken_peers(), node1.handshaken_peers()), ([], []))
        self.connect_nodes(0, 1)
        assert_equal(len(node0.handshaken_peers()), 1)
        assert_equal(len(node1.handshaken_peers()), 1)

        log0 = node0.read_debug_log(current_run=True)
        assert "New outbound peer connected: version: 70018" in log0, "node0 did not log its outbound peer"
        log1 = node1.read_debug_log(current_run=True)
        assert "receive version message: /Zelno:" in log1, "node1 did not see node0's version"
        # Both still answer RPC with the connection up.
        node0.getrpcinfo()
        node1.getrpcinfo()


if __name__ == "__main__":
    sys.exit(ConnectNodesTest().main())
