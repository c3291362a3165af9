#!/usr/bin/python3
"""scripts/run.sh without a display: it says so and starts zelnod with exactly
the arguments given, which answers RPC, writes its PID file and stops cleanly.
(Run with ZELNO_RUN_SKIP_SETUP, so it starts what is built instead of building
the tree the other tests are using.)"""

import os
import sys

from test_framework.framework import ZelnoTestFramework
from test_framework.util import TestFailure, assert_equal

RUN_SH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "run.sh")


class RunScriptTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1

    def setup_network(self):
        env = {"DISPLAY": None, "WAYLAND_DISPLAY": None, "ZELNO_RUN_SKIP_SETUP": "1"}
        self.add_nodes(1, binary=RUN_SH, env=env)

    def run_test(self):
        node = self.nodes[0]
        self.start_node(0)
        with open(os.path.join(node.datadir, "stdout.txt"), encoding="utf-8") as f:
            out = f.read()
        if "No display available" not in out:
            raise TestFailure(f"run.sh did not say why it started zelnod: {out!r}")
        if not os.path.exists(node.pid_file):
            raise TestFailure("no PID file while running")
        assert_equal(node.getblockcount(), 0)
        node.rpc.call("stop")
        node.wait_until_stopped(self.options.stop_timeout)
        assert_equal(node.returncode, 0)
        if os.path.exists(node.pid_file):
            raise TestFailure("the PID file is left after stop")


if __name__ == "__main__":
    sys.exit(RunScriptTest().main())
