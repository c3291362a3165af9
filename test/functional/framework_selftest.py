#!/usr/bin/python3
"""The framework itself, against a stand-in daemon: two nodes on their own
loopback ports, the wait through refused connections and warm-up, calls with
the cookie, stopping by "stop", by SIGTERM and by SIGKILL, and a failed test
that keeps its debug.log and removes its data directories."""

import os
import stat
import sys
import tempfile

from test_framework.framework import EXIT_FAILED, ZelnoTestFramework
from test_framework.rpc import JSONRPCError
from test_framework.util import TestFailure, assert_equal, assert_raises_rpc_error

STUB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stub", "stub_zelnod.py")


class FailingTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1

    def run_test(self):
        raise TestFailure("failing on purpose")


class FrameworkSelfTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 2
        self.options.zelnod = STUB

    def run_test(self):
        a, b = self.nodes
        assert a.rpc_port != b.rpc_port and a.p2p_port != b.p2p_port
        for node in self.nodes:
            assert_equal(node.getrpcinfo()["active_commands"][0]["method"], "getrpcinfo")
            assert_equal(stat.S_IMODE(os.stat(node.cookie_path).st_mode), 0o600)
        assert_raises_rpc_error(-32601, "Method not found", a.rpc.call, "nope")

        # "stop": the reply, then the process, the cookie and the PID file are gone.
        pid = a.process.pid
        assert_equal(a.rpc.stop(), "Zelno Core stopping")
        a.wait_until_stopped(self.options.stop_timeout)
        assert_equal(a.returncode, 0)
        assert not os.path.exists(a.cookie_path) and not os.path.exists(a.pid_file)
        assert not os.path.exists(f"/proc/{pid}") or open(f"/proc/{pid}/stat").read().split()[2] == "Z"

        # Restart with a node that ignores "stop" (SIGTERM ends it), then one that
        # ignores SIGTERM too (SIGKILL ends it).
        self.start_node(0, ["-stubignorestop"])
        a.stop(timeout=1)
        assert_equal(a.returncode, 0)
        self.start_node(0, ["-stubignorestop", "-stubignoresigterm"])
        a.stop(timeout=1)
        assert_equal(a.returncode, -9)
        assert "SIGTERM ignored" in a.read_debug_log()

        # A failed test: exit code 1, its debug.log kept, its data directories gone.
        with tempfile.TemporaryDirectory() as keep:
            failing = FailingTest()
            status = failing.main(["--zelnod", STUB, "--logdir", keep, "--stop-timeout", "10"])
            assert_equal(status, EXIT_FAILED)
            kept = os.path.join(keep, "FailingTest", "node0", "debug.log")
            assert "stub started" in open(kept, encoding="utf-8").read()
            assert not os.path.exists(failing.tmpdir)


if __name__ == "__main__":
    sys.exit(FrameworkSelfTest().main())
