"""The base class of functional tests. A test sets num_nodes (and extra_args) in
set_test_params and checks the nodes in run_test; main() makes the temporary
directory, starts and stops the nodes, and cleans up. A node that ended any other
way than its clean stop, where the test did not kill it, fails the test. A failed
test's debug.log and stderr.txt files are copied to --logdir before the temporary
directory goes."""

import argparse
import os
import shutil
import signal
import sys
import tempfile
import time
import traceback

from .rpc import JSONRPCError
from . import util
from .test_node import NodeEndedBadly, TestNode
from .util import TestFailure, wait_until

EXIT_PASSED = 0
EXIT_FAILED = 1
EXIT_SKIPPED = 77  # CTest's SKIP_RETURN_CODE for these tests
RPC_METHOD_NOT_FOUND = -32601


class SkipTest(Exception):
    """Raised by a test whose preconditions are missing."""


class Interrupted(Exception):
    """The runner was asked to end (a signal) before its test did."""


class ZelnoTestFramework:
    def __init__(self):
        self.num_nodes = 1
        self.extra_args = None
        self.setup_clean_chain = True
        self.nodes = []
        self.options = None
        self.tmpdir = None

    # ---- what a test provides ----

    def set_test_params(self):
        raise NotImplementedError

    def skip_test_if_missing(self):
        """Raise SkipTest here when something the test needs is absent."""

    def setup_network(self):
        """Starts every node; tests that want a different network override it."""
        self.setup_nodes()

    def run_test(self):
        raise NotImplementedError

    # ---- nodes ----

    def setup_nodes(self):
        self.add_nodes(self.num_nodes, self.extra_args)
        self.start_nodes()

    def add_nodes(self, count, extra_args=None, binary=None, env=None):
        extra_args = extra_args or [[] for _ in range(count)]
        for i in range(count):
            self.nodes.append(TestNode(len(self.nodes), self.tmpdir, binary or self.options.zelnod, extra_args[i],
                                       rpc_timeout=self.options.rpc_timeout, env=env))

    def start_node(self, i, extra_args=None):
        self.nodes[i].start(extra_args)
        self.nodes[i].wait_for_rpc_connection(self.options.start_timeout)

    def start_nodes(self):
        for node in self.nodes:
            node.start()
        for node in self.nodes:
            node.wait_for_rpc_connection(self.options.start_timeout)

    def stop_node(self, i):
        self.nodes[i].stop(self.options.stop_timeout)

    def stop_nodes(self):
        for node in self.nodes:
            node.stop(self.options.stop_timeout)

    def restart_node(self, i, extra_args=None):
        self.stop_node(i)
        self.start_node(i, extra_args)

    def connect_nodes(self, a, b):
        """Makes node a connect to node b on 127.0.0.1 and waits until each has
        finished the handshake with the other: node a with a peer at node b's
        address, node b with the peer at the port node a connects from. A link
        that stood already (node a may have reconnected by itself) counts. Without
        an "addnode" command, node a is restarted with -addnode instead; without
        "getpeerinfo", it waits for each to have handshaken with one more peer.
        The handshakes are read from debug.log."""
        from_node, to_node = self.nodes[a], self.nodes[b]
        target = f"127.0.0.1:{to_node.p2p_port}"
        from_before = len(from_node.handshaken_peers())
        to_before = len(to_node.handshaken_peers())
        try:
            from_node.addnode(target, "onetry")
        except JSONRPCError as e:
            if e.code != RPC_METHOD_NOT_FOUND:
                raise
            self.restart_node(a, [f"-addnode={target}"])
            from_before = 0  # a fresh run, a fresh log
        # wait_until applies the timeout factor itself.
        limit = self.options.start_timeout / self.options.timeout_factor
        try:
            from_node.getpeerinfo()
        except JSONRPCError as e:
            if e.code != RPC_METHOD_NOT_FOUND:
                raise
            wait_until(lambda: len(from_node.handshaken_peers()) > from_before, limit,
                       what=f"node{a} to finish its handshake with node{b}")
            wait_until(lambda: len(to_node.handshaken_peers()) > to_before, limit,
                       what=f"node{b} to finish its handshake with node{a}")
            return

        def ports_to_target():
            done = set(from_node.handshaken_peers())
            return {p["addrbind"].rsplit(":", 1)[1] for p in from_node.getpeerinfo()
                    if p["id"] in done and p["addr"] == target and "addrbind" in p}

        wait_until(lambda: ports_to_target(), limit, what=f"node{a} to finish its handshake with node{b}")

        def linked_back():
            ports = ports_to_target()
            done = set(to_node.handshaken_peers())
            return any(p["id"] in done and p["addr"].rsplit(":", 1)[1] in ports and p["addr"].startswith("127.0.0.1:")
                       for p in to_node.getpeerinfo())

        wait_until(linked_back, limit, what=f"node{b} to finish its handshake with node{a}")

    # ---- running ----

    def parse_args(self, argv):
        parser = argparse.ArgumentParser(description=self.__class__.__doc__)
        parser.add_argument("--zelnod", default=os.environ.get("ZELNOD", "zelnod"), help="the daemon to test")
        parser.add_argument("--zelno-qt", dest="zelno_qt", default=os.environ.get("ZELNO_QT", ""),
                            help="the GUI program, for tests that run it as a node")
        parser.add_argument("--tmpdir", help="root of the nodes' data directories (default: a fresh temporary one)")
        parser.add_argument("--logdir", help="where a failed test's debug.log files are kept")
        parser.add_argument("--nocleanup", action="store_true", help="leave the data directories behind")
        parser.add_argument("--start-timeout", type=float, default=60)
        parser.add_argument("--stop-timeout", type=float, default=60)
        parser.add_argument("--rpc-timeout", type=float, default=60)
        parser.add_argument("--timeout-factor", type=float, default=1,
                            help="multiplies every time limit (slower builds, e.g. under a sanitizer)")
        self.options = parser.parse_args(argv)
        factor = self.options.timeout_factor
        if factor <= 0:
            parser.error("--timeout-factor must be positive")
        for name in ("start_timeout", "stop_timeout", "rpc_timeout"):
            setattr(self.options, name, getattr(self.options, name) * factor)
        util.set_timeout_factor(factor)

    def main(self, argv=None):
        self.parse_args(sys.argv[1:] if argv is None else argv)
        self._ending = False
        # A runner ended from outside (a CTest timeout's SIGTERM, a hang-up, ^C)
        # stops its nodes as at any failure; its nodes die with it even when it is
        # killed (see TestNode.start). Only a program's own main thread may do this.
        if argv is None:
            for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
                signal.signal(signum, self._on_signal)
        self.set_test_params()
        name = type(self).__name__
        status = EXIT_FAILED
        started = time.monotonic()
        if self.options.tmpdir:
            os.makedirs(self.options.tmpdir, exist_ok=True)
            self.tmpdir = tempfile.mkdtemp(prefix="zelno_func_", dir=self.options.tmpdir)
        else:
            self.tmpdir = tempfile.mkdtemp(prefix="zelno_func_")
        try:
            self.skip_test_if_missing()
            self.setup_network()
            self.run_test()
            status = EXIT_PASSED
        except SkipTest as e:
            print(f"{name}: skipped: {e}")
            status = EXIT_SKIPPED
        except Interrupted as e:
            print(f"{name}: failed: interrupted by {e}")
        except (TestFailure, AssertionError) as e:
            print(f"{name}: failed: {e}")
            traceback.print_exc()
        except Exception as e:  # any error of the test or a node is a failure
            print(f"{name}: error: {e!r}")
            traceback.print_exc()
        finally:
            status = self._shutdown(status, name)
        if status == EXIT_PASSED:
            print(f"{name}: passed in {time.monotonic() - started:.1f}s")
        return status

    def _on_signal(self, signum, frame):
        if self._ending:
            # Once the nodes are being stopped (or at a second signal) there is
            # no waiting any more: they end at once, and so does the runner.
            for node in self.nodes:
                node.end_group()
            if self.tmpdir and not self.options.nocleanup:
                shutil.rmtree(self.tmpdir, ignore_errors=True)
            os._exit(EXIT_FAILED)
        self._ending = True
        raise Interrupted(signal.Signals(signum).name)

    def _shutdown(self, status, name):
        """Ends every node this test started, whatever happened; the test's status,
        failed when a node had ended badly."""
        self._ending = True
        ended_badly = []
        for node in self.nodes:
            try:
                node.stop(self.options.stop_timeout)
            except NodeEndedBadly as e:
                ended_badly.append(str(e))
            except Exception as e:
                ended_badly.append(f"node{node.index}: could not be stopped cleanly: {e!r}")
                node.kill()
        if ended_badly and status != EXIT_FAILED:
            print(f"{name}: failed: a node did not end by its clean stop")
            status = EXIT_FAILED
        for text in ended_badly:
            print(text)
        if status == EXIT_FAILED:
            self._keep_logs(name)
        if self.options.nocleanup:
            print(f"data directories left in {self.tmpdir}")
        else:
            shutil.rmtree(self.tmpdir, ignore_errors=True)
        return status

    def _keep_logs(self, name):
        keep = self.options.logdir
        for node in self.nodes:
            if keep:
                target = os.path.join(keep, name, f"node{node.index}")
                for path, file_name in ((node.debug_log_path, "debug.log"), (node.stderr_path, "stderr.txt")):
                    if os.path.exists(path) and os.path.getsize(path) > 0:
                        os.makedirs(target, exist_ok=True)
                        shutil.copyfile(path, os.path.join(target, file_name))
                        print(f"node{node.index}: {file_name} kept at {os.path.join(target, file_name)}")
            log = node.read_debug_log()
            if log:
                tail = log.splitlines()[-40:]
                print(f"---- node{node.index} debug.log (last {len(tail)} lines) ----")
                print("\n".join(tail))
