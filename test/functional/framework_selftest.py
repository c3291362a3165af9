#!/usr/bin/python3
"""The framework itself, against a stand-in daemon: two nodes on their own
loopback ports, the wait through refused connections and warm-up, calls with
the cookie, stopping by "stop", by SIGTERM and by SIGKILL, and a failed test
that keeps its debug.log and removes its data directories. Then tests of their
own, each judged by its exit code and output: a node that ends otherwise than by
its clean stop (an abort after zelnod's stop, another exit code, a stop that
needed SIGKILL) fails a test that did nothing wrong, with its standard error
shown and kept, while a node the test killed or whose exit code it expected does
not; and zelnod nodes (and the stand-in) whose RPC or P2P port someone took
before they bound it start again on fresh ports, or fail with the reason when the test wrote the
configuration itself."""

import contextlib
import io
import os
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time

from test_framework.framework import EXIT_FAILED, EXIT_PASSED, ZelnoTestFramework
from test_framework.rpc import JSONRPCError
from test_framework.test_node import NodeEndedBadly
from test_framework.util import TestFailure, assert_equal, assert_raises_rpc_error, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
STUB = os.path.join(HERE, "stub", "stub_zelnod.py")
ABORT_AFTER_ZELNOD = os.path.join(HERE, "stub", "abort_after_zelnod.py")
WAITING_TEST = os.path.join(HERE, "stub", "waiting_test.py")


class FailingTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1

    def run_test(self):
        raise TestFailure("failing on purpose")


class OneNodeTest(ZelnoTestFramework):
    """One node of binary (with env and extra arguments); before_start(node) runs
    before it starts, body(test) is the test."""

    def __init__(self, binary, body, env=None, args=None, before_start=None):
        super().__init__()
        self.binary, self.body, self.env, self.args, self.before_start = binary, body, env, args, before_start

    def set_test_params(self):
        self.num_nodes = 1

    def setup_network(self):
        self.add_nodes(1, [self.args or []], binary=self.binary, env=self.env)
        if self.before_start:
            self.before_start(self.nodes[0])
        self.start_nodes()

    def run_test(self):
        self.body(self)


def run_inner(test, argv):
    """The inner test's exit code and everything it printed."""
    out = io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(out):
        status = test.main(argv)
    return status, out.getvalue()


def holding(port):
    """A socket bound to 127.0.0.1:port, as another program's would be: nobody
    else can bind it, and connections to it are refused."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", port))
    return s


class FrameworkSelfTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 2
        self.zelnod = self.options.zelnod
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
        # ignores SIGTERM too (SIGKILL ends it): both are ended, and neither
        # stopped as asked.
        self.start_node(0, ["-stubignorestop"])
        try:
            a.stop(timeout=1)
            raise TestFailure("a node that ignored stop passed")
        except NodeEndedBadly as e:
            assert "ended by SIGTERM" in str(e), e
        assert_equal(a.returncode, 0)
        self.start_node(0, ["-stubignorestop", "-stubignoresigterm"])
        try:
            a.stop(timeout=1)
            raise TestFailure("a node that ignored stop and SIGTERM passed")
        except NodeEndedBadly as e:
            assert "ended by SIGKILL" in str(e), e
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

        with tempfile.TemporaryDirectory() as logdir:
            self.logdir = logdir
            self.how_nodes_end()
            self.taken_ports()
        self.killed_runner()

    def killed_runner(self):
        """A runner ended from outside leaves no node running: killed (SIGKILL, as
        a CTest timeout may), its zelnod gets the death signal set at its start;
        asked to end (SIGTERM, SIGHUP), it stops its node, removes its data
        directories and fails."""
        def alive(pid):
            try:
                with open(f"/proc/{pid}/stat", encoding="ascii") as f:
                    return f.read().rsplit(")", 1)[1].split()[0] != "Z"
            except FileNotFoundError:
                return False

        for signum in (signal.SIGKILL, signal.SIGTERM, signal.SIGHUP):
            with tempfile.TemporaryDirectory() as scratch:
                pid_file, data = os.path.join(scratch, "pid"), os.path.join(scratch, "data")
                runner = subprocess.Popen([sys.executable, WAITING_TEST, "--zelnod", self.zelnod, "--tmpdir", data,
                                           "--timeout-factor", str(self.options.timeout_factor)],
                                          env=dict(os.environ, PID_FILE=pid_file), stdin=subprocess.DEVNULL,
                                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                node = None
                try:
                    wait_until(lambda: os.path.exists(pid_file) or runner.poll() is not None,
                               60, what="the waiting test's node to start")
                    assert os.path.exists(pid_file), runner.communicate()[0]
                    with open(pid_file, encoding="ascii") as f:
                        node = int(f.read())
                    assert alive(node)
                    runner.send_signal(signum)
                    out = runner.communicate(timeout=self.options.stop_timeout)[0]
                    wait_until(lambda: not alive(node), 30, what=f"the node of a runner ended by {signum.name} to end")
                    if signum == signal.SIGKILL:
                        assert_equal(runner.returncode, -signal.SIGKILL)
                    else:
                        assert_equal(runner.returncode, EXIT_FAILED)
                        assert f"WaitingTest: failed: interrupted by {signum.name}" in out, out
                        assert_equal(os.listdir(data), [])
                finally:
                    if runner.poll() is None:
                        runner.kill()
                        runner.communicate()
                    if node is not None and alive(node):
                        os.kill(node, signal.SIGKILL)

    def inner(self, test, *, stop_timeout=None):
        # The inner run sets the run's timeout factor too: this run's.
        argv = ["--zelnod", STUB, "--logdir", self.logdir, "--timeout-factor", str(self.options.timeout_factor)]
        return run_inner(test, argv + (["--stop-timeout", str(stop_timeout)] if stop_timeout else []))

    def how_nodes_end(self):
        def stop_expecting(code):
            def body(test):
                node = test.nodes[0]
                node.rpc.call("stop")
                node.wait_until_stopped(test.options.stop_timeout, expected_returncode=code)
            return body

        def nothing(test):
            pass

        def kill(test):
            test.nodes[0].kill()

        def start_again_after_it_ended(test):
            node = test.nodes[0]
            node.rpc.call("stop")
            while node.running():
                time.sleep(0.05)
            node.start()  # the run that ended is judged here

        wrapped = {"WRAPPED_ZELNOD": self.zelnod}
        rows = [
            # (what, binary, env, args, body, stop timeout, status, texts in the output)
            ("zelnod, then an abort at its stop", ABORT_AFTER_ZELNOD, wrapped, [], nothing, None, EXIT_FAILED,
             ["node0 ended with signal SIGABRT", "Lock assertion failed: cs_main not held"]),
            ("zelnod, then an abort at a stop the test asked for", ABORT_AFTER_ZELNOD, wrapped, [], stop_expecting(0),
             None, EXIT_FAILED, ["node0 ended with signal SIGABRT", "Lock assertion failed: cs_main not held"]),
            ("zelnod, stopped cleanly", self.zelnod, None, [], nothing, None, EXIT_PASSED, []),
            ("another exit code at its stop", STUB, None, ["-stubexitcode=3"], nothing, None, EXIT_FAILED,
             ["node0 ended with exit code 3"]),
            ("another exit code, found at the next start", STUB, None, ["-stubexitcode=3"],
             start_again_after_it_ended, None, EXIT_FAILED, ["node0 ended with exit code 3"]),
            ("the exit code the test expected", STUB, None, ["-stubexitcode=3"], stop_expecting(3), None,
             EXIT_PASSED, []),
            ("0 where the test expected 3", STUB, None, [], stop_expecting(3), None, EXIT_FAILED,
             ["node0 ended with exit code 0, not 3"]),
            ("a stop that needed SIGKILL", STUB, None, ["-stubignorestop", "-stubignoresigterm"], nothing, 1,
             EXIT_FAILED, ["ended by SIGKILL"]),
            ("killed by the test", STUB, None, [], kill, None, EXIT_PASSED, []),
        ]
        for what, binary, env, args, body, stop_timeout, expected, texts in rows:
            print(f"- a node: {what}")
            test = OneNodeTest(binary, body, env=env, args=args)
            status, out = self.inner(test, stop_timeout=stop_timeout)
            assert_equal(status, expected, f"{what}:\n{out}")
            for text in texts:
                assert text in out, f"{what}: {text!r} not in\n{out}"
            assert not os.path.exists(test.tmpdir), what
            if binary == ABORT_AFTER_ZELNOD and expected == EXIT_FAILED:
                kept = os.path.join(self.logdir, "OneNodeTest", "node0", "stderr.txt")
                assert "Lock assertion failed" in open(kept, encoding="utf-8").read(), what

    def taken_ports(self):
        """Someone else binds a port the framework chose for zelnod (or the
        stand-in) before it does."""
        held = []

        def hold(attr):
            def before_start(node):
                held.append((attr, getattr(node, attr), holding(getattr(node, attr))))
            return before_start

        def own_config(node):
            hold("p2p_port")(node)
            with open(node.config_path, "a", encoding="utf-8") as f:
                f.write("# the test's own\n")

        def on_fresh_ports(test):
            node = test.nodes[0]
            attr, port, _ = held[-1]
            assert getattr(node, attr) != port, f"{attr} still {port}"
            assert_equal(node.getblockcount(), 0)
            log = node.read_debug_log(current_run=True)
            assert f"Bound to 127.0.0.1:{node.p2p_port}" in log, log
            assert f"Bound to 127.0.0.1:{node.onion_port}" in log, log

        def stub_on_fresh_ports(test):
            node = test.nodes[0]
            attr, port, _ = held[-1]
            assert getattr(node, attr) != port, f"{attr} still {port}"
            assert_equal(node.getrpcinfo()["active_commands"][0]["method"], "getrpcinfo")

        z = (self.zelnod, on_fresh_ports)
        rows = [
            ("the P2P port", z, hold("p2p_port"), EXIT_PASSED, ["the P2P port", "starting again on fresh ports"]),
            ("the onion service's port", z, hold("onion_port"), EXIT_PASSED, ["the P2P port"]),
            ("the RPC port", z, hold("rpc_port"), EXIT_PASSED, ["the RPC port", "starting again on fresh ports"]),
            ("the P2P port, in a configuration the test wrote", z, own_config, EXIT_FAILED,
             ["could not start: the P2P port", "was taken"]),
            # The stand-in the rows above run on too, whose port another run may take.
            ("the stand-in's RPC port", (STUB, stub_on_fresh_ports), hold("rpc_port"), EXIT_PASSED,
             ["the RPC port", "starting again on fresh ports"]),
        ]
        try:
            for what, (binary, body), before_start, expected, texts in rows:
                print(f"- taken before it binds it: {what}")
                test = OneNodeTest(binary, body, before_start=before_start)
                status, out = self.inner(test)
                assert_equal(status, expected, f"{what}:\n{out}")
                for text in texts:
                    assert text in out, f"{what}: {text!r} not in\n{out}"
        finally:
            for _, _, s in held:
                s.close()


if __name__ == "__main__":
    sys.exit(FrameworkSelfTest().main())
