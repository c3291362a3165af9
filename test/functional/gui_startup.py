#!/usr/bin/python3
"""The GUI program as a regtest node on Qt's offscreen platform: it answers RPC,
and "stop" and SIGTERM each end it with exit code 0 after the node's ordered
shutdown ("Shutdown: done" in debug.log, the PID file removed); with -min it
starts without the splash and runs the same way."""

import os
import signal
import sys

from test_framework.framework import SkipTest, ZelnoTestFramework
from test_framework.gui import gui_environment
from test_framework.util import TestFailure, assert_equal, wait_until


class GuiStartupTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1

    def skip_test_if_missing(self):
        if not self.options.zelno_qt or not os.access(self.options.zelno_qt, os.X_OK):
            raise SkipTest("no zelno-qt given")

    def setup_network(self):
        # The GUI's own settings and caches stay inside the test's directory.
        env = gui_environment(os.path.join(self.tmpdir, "gui-home"))
        self.add_nodes(1, binary=self.options.zelno_qt, env=env)

    def check_clean_end(self, node, how):
        assert_equal(node.returncode, 0, f"exit code after {how}")
        log = node.read_debug_log(current_run=True)
        if "Shutdown: done" not in log:
            raise TestFailure(f"no \"Shutdown: done\" after {how}")
        if os.path.exists(node.pid_file):
            raise TestFailure(f"the PID file is left after {how}")

    def run_test(self):
        node = self.nodes[0]
        self.start_node(0)
        assert_equal(node.getblockcount(), 0)
        assert_equal(node.getrpcinfo()["active_commands"][0]["method"], "getrpcinfo")
        node.rpc.call("stop")
        node.wait_until_stopped(self.options.stop_timeout)
        self.check_clean_end(node, "stop")

        self.start_node(0)
        node.process.send_signal(signal.SIGTERM)
        node.wait_until_stopped(self.options.stop_timeout)
        self.check_clean_end(node, "SIGTERM")

        self.start_node(0, ["-min"])
        assert_equal(node.getblockcount(), 0)
        node.rpc.call("stop")
        node.wait_until_stopped(self.options.stop_timeout)
        self.check_clean_end(node, "stop with -min")


if __name__ == "__main__":
    sys.exit(GuiStartupTest().main())
