#!/usr/bin/python3
"""Payment URIs between two zelno-qt processes on one data directory. The first
runs as a regtest node with its payment server; its socket sits in the user's
run-time directory, owner-only, named "ZelnoQt" and the hash of the network's
data directory (worked out here from the hash's definition). A second zelno-qt
given a URI hands it over and exits 0 without starting a node of its own (one
start line in debug.log). A second one without URIs stops at the data
directory's lock; ended there, it leaves the first's socket as it was, and a
later hand-off still succeeds."""

import os
import stat
import subprocess
import sys
import time

from test_framework.framework import SkipTest, ZelnoTestFramework
from test_framework.gui import gui_environment
from test_framework.util import TestFailure, assert_equal, wait_until

START_LINE = "Zelno Core version "


def server_name(path):
    """The decimal Qt string hash of path: h = 31h + c over its UTF-16 code units, modulo 2^32."""
    units = path.encode("utf-16-be", "surrogatepass")
    h = 0
    for i in range(0, len(units), 2):
        h = (31 * h + (units[i] << 8 | units[i + 1])) & 0xFFFFFFFF
    return f"ZelnoQt{h}"


class GuiPaymentUriTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1

    def skip_test_if_missing(self):
        if not self.options.zelno_qt or not os.access(self.options.zelno_qt, os.X_OK):
            raise SkipTest("no zelno-qt given")

    def setup_network(self):
        self.env = gui_environment(os.path.join(self.tmpdir, "gui-home"))
        self.add_nodes(1, binary=self.options.zelno_qt, env=self.env)

    def second(self, args):
        env = dict(os.environ, **self.env)
        return subprocess.Popen([self.options.zelno_qt, "-regtest", f"-datadir={self.nodes[0].datadir}"] + args,
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def hand_over(self, uri):
        second = self.second([uri])
        try:
            _, err = second.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            second.kill()
            second.communicate()
            raise TestFailure("the second zelno-qt did not end after handing the URI over")
        assert_equal(second.returncode, 0, err.decode(errors="replace"))

    def run_test(self):
        node = self.nodes[0]
        self.start_node(0)
        socket_path = os.path.join(self.env["XDG_RUNTIME_DIR"], server_name(os.path.abspath(node.chain_dir)))
        try:
            wait_until(lambda: os.path.exists(socket_path), timeout=10, what="the payment server's socket")
        except TestFailure:
            if not [n for n in os.listdir(self.env["XDG_RUNTIME_DIR"]) if n.startswith("ZelnoQt")]:
                raise SkipTest("zelno-qt runs without wallets, so without a payment server")
            raise
        st = os.lstat(socket_path)
        assert stat.S_ISSOCK(st.st_mode), "not a socket"
        assert_equal(st.st_mode & 0o077, 0, "others may use the socket")
        assert_equal(st.st_uid, os.geteuid())

        node.createwallet("shop")
        address = node.wallet_rpc("shop").getnewaddress("", "mldsa")
        self.hand_over(f"zelno:{address}?amount=1.5&label=Shop")
        assert_equal(node.read_debug_log().count(START_LINE), 1, "the second zelno-qt started a node")

        # Without URIs it goes on starting and stops at the lock the first holds.
        second = self.second([])
        err = b""
        deadline = time.monotonic() + 120
        os.set_blocking(second.stderr.fileno(), False)
        while b"Cannot obtain a lock" not in err and second.poll() is None and time.monotonic() < deadline:
            err += second.stderr.read() or b""
            time.sleep(0.05)
        second.kill()
        err += second.communicate()[1] or b""
        if b"Cannot obtain a lock" not in err:
            raise TestFailure("no lock error from the second zelno-qt: " + err.decode(errors="replace"))
        after = os.lstat(socket_path)
        assert_equal((after.st_ino, after.st_dev), (st.st_ino, st.st_dev), "the socket was replaced or removed")
        self.hand_over(f"zelno:{address}?amount=2")
        assert_equal(node.getblockcount(), 0)

        node.rpc.call("stop")
        node.wait_until_stopped(self.options.stop_timeout)
        assert_equal(node.returncode, 0)


if __name__ == "__main__":
    sys.exit(GuiPaymentUriTest().main())
