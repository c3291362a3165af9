#!/usr/bin/python3
"""zelnod run the way operators run it: SIGHUP after moving debug.log away
rotates the log and the node goes on; SIGTERM and SIGQUIT end it through the
ordered shutdown (exit 0, "Shutdown: done", no PID file, the mined blocks still
there after a restart); a malformed -rpcauth names its reason on standard
error; a line made by share/rpcauth/rpcauth.py lets curl in, a wrong password
does not."""

import os
import shutil
import signal
import subprocess
import sys

from test_framework.framework import SkipTest, ZelnoTestFramework
from test_framework.util import assert_equal, wait_until

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RPCAUTH = os.path.join(REPO, "share", "rpcauth", "rpcauth.py")
# The secp256k1 generator point: any valid key gives a payout address.
PUBKEY = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"


def open_files(pid):
    """The paths that the process's descriptors point at now."""
    paths = []
    fd_dir = f"/proc/{pid}/fd"
    for fd in os.listdir(fd_dir):
        try:
            paths.append(os.readlink(os.path.join(fd_dir, fd)))
        except FileNotFoundError:
            pass  # closed meanwhile
    return paths


def rpcauth(user, password=None):
    """(line, password) from the generator; it makes the password when none is given."""
    args = [sys.executable, RPCAUTH, user] + ([] if password is None else ["--read-password"])
    out = subprocess.run(args, input="" if password is None else password + "\n", capture_output=True, text=True,
                         check=True).stdout.splitlines()
    assert_equal(out[0], "String to be appended to zelno.conf:")
    assert out[1].startswith(f"rpcauth={user}:"), out[1]
    if password is None:
        assert_equal((len(out), out[2]), (4, "Your password:"))
        return out[1], out[3]
    assert_equal(len(out), 2, "a password read is not printed back")
    return out[1], password


class OperatorTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        # A log line per call, so the rotation shows at once.
        self.extra_args = [["-debug=rpc"]]

    def skip_test_if_missing(self):
        if shutil.which("curl") is None:
            raise SkipTest("curl is not installed")

    def curl_status(self, node, pair):
        out = subprocess.run(["curl", "-s", "--noproxy", "*", "--max-time", "60", "-o", "/dev/null",
                              "-w", "%{http_code}", "-u", pair, "--data-binary", '{"method":"getblockcount"}',
                              f"http://127.0.0.1:{node.rpc_port}/"], capture_output=True, text=True, check=True)
        return int(out.stdout)

    def signal_and_wait(self, node, sig):
        """Sends sig; the node must end through the ordered shutdown."""
        done_before = node.read_debug_log().count("Shutdown: done\n")
        node.process.send_signal(sig)
        node.wait_until_stopped(self.options.stop_timeout)
        assert_equal(node.returncode, 0, f"exit status after {sig.name}")
        assert_equal(node.read_debug_log().count("Shutdown: done\n"), done_before + 1, f"shutdown lines after {sig.name}")
        assert not os.path.exists(node.pid_file), f"PID file left after {sig.name}"

    def run_test(self):
        node = self.nodes[0]
        address = node.deriveaddresses(node.getdescriptorinfo(f"wpkh({PUBKEY})")["descriptor"])[0]
        node.generatetoaddress(5, address)

        self.log_rotation(node, address)
        height = node.getblockcount()
        assert_equal(height, 6)
        self.signal_and_wait(node, signal.SIGTERM)

        # The chain comes back as it was, and generated -rpcauth lines let in
        # their users only with their passwords.
        made_line, made_password = rpcauth("operator")
        read_line, read_password = rpcauth("reader", "pass:word#1")
        self.start_node(0, ["-" + made_line, "-" + read_line])
        assert_equal(node.getblockcount(), height)
        for user, password in (("operator", made_password), ("reader", read_password)):
            assert_equal(self.curl_status(node, f"{user}:{password}"), 200, user)
            assert_equal(self.curl_status(node, f"{user}:{password}x"), 401, user)
        assert_equal(self.curl_status(node, f"reader:{made_password}"), 401)
        self.signal_and_wait(node, signal.SIGQUIT)

        # A malformed -rpcauth: the reason is on standard error, not only in the log.
        node.start(["-rpcauth=alice"])
        node.wait_until_stopped(self.options.start_timeout, expected_returncode=1)
        with open(os.path.join(node.datadir, "stderr.txt"), encoding="utf-8") as f:
            stderr = f.read()
        assert "Error: Invalid -rpcauth argument.\n" in stderr, stderr
        assert not os.path.exists(node.pid_file)

    def log_rotation(self, node, address):
        log, rotated = node.debug_log_path, node.debug_log_path + ".1"
        pid = node.process.pid
        os.rename(log, rotated)
        node.process.send_signal(signal.SIGHUP)
        # Every call writes a line, and the first line after the hang-up opens a new file.
        wait_until(lambda: node.getblockcount() == 5 and os.path.exists(log), 60, what="a new debug.log")
        wait_until(lambda: rotated not in open_files(pid), 60, what="the moved log to be closed")
        assert log in open_files(pid)
        old_size = os.path.getsize(rotated)
        node.generatetoaddress(1, address)
        assert_equal(os.path.getsize(rotated), old_size, "lines went to the moved log")
        assert "height=6 " in node.read_debug_log(), "the new block's line is not in the new log"
        assert node.running()


if __name__ == "__main__":
    sys.exit(OperatorTest().main())
