"""One zelnod regtest node run by a functional test: its data directory and
configuration, the process, the RPC connection through the cookie, and stopping
it with "stop", then SIGTERM, then SIGKILL, of the process this object started.
A node that ends any other way than by its clean stop (exit code 0, or the code
the test said to expect) when the test did not kill it fails the test, with its
standard error shown; one that could not bind a port the framework chose for it
is started again on fresh ports."""

import os
import re
import signal
import subprocess
import time
import urllib.parse

from .rpc import HTTPStatusError, JSONRPCError, RPCClient, connection_refused
from .util import TestFailure, dies_with_this_process, end_process_group, free_loopback_port, node_clock_env

RPC_IN_WARMUP = -28
CHAIN = "regtest"
# Starts on fresh ports after a port the framework chose was taken before the node bound it.
PORT_ATTEMPTS = 4


def describe_end(returncode):
    if returncode is not None and returncode < 0:
        try:
            return f"signal {signal.Signals(-returncode).name}"
        except ValueError:
            return f"signal {-returncode}"
    return f"exit code {returncode}"


class NodeEndedBadly(TestFailure):
    """A node ended otherwise than by its clean stop, and the test did not kill it."""


class TestNode:
    def __init__(self, index, root_dir, binary, extra_args=None, rpc_timeout=60, env=None):
        self.index = index
        self.binary = binary
        # Variables set in (or, given as None, removed from) the process's environment.
        self.env = dict(env or {})
        self.datadir = os.path.join(root_dir, f"node{index}")
        self.extra_args = list(extra_args or [])
        self.rpc_timeout = rpc_timeout
        self._pick_ports()
        self.process = None
        self.returncode = None
        self._last_start_args = []
        self.rpc = None
        self._stdout = None
        self._stderr = None
        self._log_start = 0  # where the current run's lines begin in debug.log
        os.makedirs(self.datadir, exist_ok=True)
        self._write_config()

    # ---- files ----

    @property
    def chain_dir(self):
        return os.path.join(self.datadir, CHAIN)

    @property
    def debug_log_path(self):
        return os.path.join(self.chain_dir, "debug.log")

    @property
    def cookie_path(self):
        return os.path.join(self.chain_dir, ".cookie")

    @property
    def pid_file(self):
        return os.path.join(self.chain_dir, "zelnod.pid")

    def _pick_ports(self):
        self.p2p_port = free_loopback_port()
        self.rpc_port = free_loopback_port()
        # The node always listens for its onion service too; a port of its own
        # keeps parallel tests from fighting over the chain's default one.
        self.onion_port = free_loopback_port()

    @property
    def config_path(self):
        return os.path.join(self.datadir, "zelno.conf")

    def _write_config(self):
        # Everything on 127.0.0.1; nothing looks for peers beyond the test's own.
        lines = [
            "regtest=1",
            "[regtest]",
            f"port={self.p2p_port}",
            f"rpcport={self.rpc_port}",
            "bind=127.0.0.1",
            f"bind=127.0.0.1:{self.onion_port}=onion",
            "rpcbind=127.0.0.1",
            "rpcallowip=127.0.0.1",
            "server=1",
            "listenonion=0",
            "discover=0",
            "dnsseed=0",
            "fixedseeds=0",
            "upnp=0",
            "natpmp=0",
            "printtoconsole=0",
            # Connection events in debug.log, which tests read.
            "debug=net",
        ]
        self._config_text = "\n".join(lines) + "\n"
        with open(self.config_path, "w", encoding="utf-8") as f:
            f.write(self._config_text)

    def read_debug_log(self, current_run=False):
        """debug.log; current_run keeps only the lines of the latest start."""
        try:
            with open(self.debug_log_path, "rb") as f:
                if current_run:
                    f.seek(self._log_start)
                return f.read().decode("utf-8", errors="replace")
        except FileNotFoundError:
            return ""

    def handshaken_peers(self):
        """Ids of the peers whose verack this node has received and that are not
        yet cleared, read from debug.log (the connection lines of -debug=net)."""
        log = self.read_debug_log(current_run=True)
        done = set(re.findall(r"received: verack \(0 bytes\) peer=(\d+)", log))
        gone = set(re.findall(r"Cleared nodestate for peer=(\d+)", log))
        return sorted(int(p) for p in done - gone)

    # ---- process ----

    def running(self):
        return self.process is not None and self.process.poll() is None

    def start(self, extra_args=None):
        if self.running():
            raise TestFailure(f"node{self.index} is already running")
        if self.process is not None:
            # It ended by itself since the last look: judged before a new run replaces it.
            self._end_process(0)
        try:
            self._log_start = os.path.getsize(self.debug_log_path)
        except FileNotFoundError:
            self._log_start = 0
        self._last_start_args = list(extra_args or [])
        args = [self.binary, f"-datadir={self.datadir}"] + self.extra_args + self._last_start_args
        self._stdout = open(os.path.join(self.datadir, "stdout.txt"), "w", encoding="utf-8")
        self._stderr = open(self.stderr_path, "w", encoding="utf-8")
        # A variable given as None is removed.
        env = None
        overrides = dict(node_clock_env() if not self._is_script() else {}, **self.env)
        if overrides:
            env = {k: v for k, v in dict(os.environ, **overrides).items() if v is not None}
        # It ends with this runner, however the runner ends.
        self.process = subprocess.Popen(args, stdout=self._stdout, stderr=self._stderr, stdin=subprocess.DEVNULL,
                                        env=env, preexec_fn=dies_with_this_process())

    def _is_script(self):
        """Whether the binary is a script (the framework's stand-ins), which the
        clock shift leaves alone: Python's sleeps fail under libfaketime."""
        try:
            with open(self.binary, "rb") as f:
                return f.read(2) == b"#!"
        except OSError:
            return False

    @property
    def stderr_path(self):
        return os.path.join(self.datadir, "stderr.txt")

    def stderr_text(self):
        try:
            with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def _taken_port(self):
        """The reason, when this run's log says a port the framework chose was
        taken before the node could bind it; else None."""
        log = self.read_debug_log(current_run=True)
        if f"Binding RPC on address 127.0.0.1 port {self.rpc_port} failed" in log:
            return f"the RPC port {self.rpc_port} was taken"
        for port in (self.p2p_port, self.onion_port):
            if f"Unable to bind to 127.0.0.1:{port} on this computer" in log:
                return f"the P2P port {port} was taken"
        return None

    def _own_config(self):
        try:
            with open(self.config_path, encoding="utf-8") as f:
                return f.read() == self._config_text
        except FileNotFoundError:
            return False

    def wait_for_rpc_connection(self, timeout=60):
        """Waits until the node answers RPC. When a port the framework chose was
        taken by someone else before the node bound it, the node is started again
        on fresh ports (while zelno.conf is still the framework's), a few times;
        then the start fails with the reason."""
        for attempt in range(1, PORT_ATTEMPTS + 1):
            taken = self._wait_for_rpc_once(timeout)
            if taken is None:
                return
            if attempt == PORT_ATTEMPTS or not self._own_config():
                raise TestFailure(f"node{self.index} could not start: {taken} (attempt {attempt})")
            print(f"node{self.index}: {taken}; starting again on fresh ports")
            if self.running():
                self.process.send_signal(signal.SIGTERM)
            if self.process is not None:
                self._end_process(timeout, killed=True)
            self._pick_ports()
            self._write_config()
            self.start(self._last_start_args)

    def _wait_for_rpc_once(self, timeout):
        """None once the node answers RPC with every port of its own bound; the
        reason when one of them was taken. Retries while the port refuses
        connections, the cookie is not written yet and the node warms up (-28)."""
        deadline = time.monotonic() + timeout
        last = "nothing tried"
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                taken = self._taken_port()
                self._end_process(0, killed=True)
                if taken:
                    return taken
                raise TestFailure(f"node{self.index} exited with {describe_end(self.returncode)} during start-up: "
                                  f"{self.stderr_text().strip()}")
            try:
                with open(self.cookie_path, encoding="utf-8") as f:
                    user, password = f.read().strip().split(":", 1)
                client = RPCClient("127.0.0.1", self.rpc_port, user, password, timeout=self.rpc_timeout)
                client.call("getrpcinfo")
                self.rpc = client
                return self._taken_port()
            except FileNotFoundError:
                last = "no cookie yet"
            except JSONRPCError as e:
                if e.code != RPC_IN_WARMUP:
                    raise
                last = f"warming up: {e.message}"
            except HTTPStatusError as e:
                if e.status == 403:
                    # Authenticated, but a whitelist refuses the cookie user: the node is up.
                    self.rpc = client
                    return self._taken_port()
                # 401: a cookie from before a restart, replaced in a moment.
                if e.status != 401:
                    raise
                last = "cookie not accepted yet"
            except OSError as e:
                if not connection_refused(e):
                    raise
                last = f"connection refused: {e}"
            time.sleep(0.05)
        raise TestFailure(f"node{self.index} did not answer RPC within {timeout}s ({last})")

    def stop(self, timeout=60, expected_returncode=0):
        """Asks the node to stop over RPC, then ends the process it started with
        SIGTERM and at last SIGKILL, whichever ends it first. Fails (NodeEndedBadly)
        when the node had ended by itself with another exit code, or did not end
        within timeout of being asked."""
        if self.process is None:
            return
        asked = False
        if self.running() and self.rpc is not None:
            try:
                self.rpc.call("stop")
                asked = True
            except (OSError, JSONRPCError, HTTPStatusError):
                pass  # refused or unreachable: SIGTERM at once
        if not asked and self.running():
            self.process.send_signal(signal.SIGTERM)
        self._end_process(timeout, expected=expected_returncode)

    def end_group(self):
        """Ends at once the node's process group (the node and what it started)
        while the node is not yet reaped: once it is, its number may belong to
        another test's node."""
        if self.process is not None and self.process.poll() is None:
            end_process_group(self.process.pid)

    def kill(self):
        """Ends the process at once (SIGKILL), as a crash would; how it ends is
        then not held against the test."""
        if self.process is not None and self.running():
            self.process.kill()
        if self.process is not None:
            self._end_process(10, killed=True)

    def _end_process(self, timeout, killed=False, expected=0):
        """Reaps the process (escalating to SIGTERM, then SIGKILL, after timeout)
        and, unless the test killed it, fails when it did not end by itself with
        the expected exit code."""
        forced = None
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            forced = "SIGTERM"
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                forced = "SIGKILL"
                self.process.kill()
                self.process.wait()
        self.returncode = self.process.returncode
        self.process = None
        if self.rpc is not None:
            self.rpc.close()
            self.rpc = None
        for f in (self._stdout, self._stderr):
            if f is not None:
                f.close()
        self._stdout = self._stderr = None
        if killed:
            return
        if forced:
            problem = f"did not end within {timeout}s of its stop and was ended by {forced}"
        elif self.returncode != expected:
            problem = f"ended with {describe_end(self.returncode)}" + (f", not {expected}" if expected else "")
        else:
            return
        raise NodeEndedBadly(f"node{self.index} {problem}; its standard error:\n"
                             f"{self.stderr_text().rstrip() or '(empty)'}")

    def wait_until_stopped(self, timeout=60, expected_returncode=0):
        """Waits for a node that was asked to stop some other way (the "stop" call
        of a test, a signal) or that is to fail at its start, and reaps it; fails
        when its exit code is not expected_returncode."""
        if self.process is None:
            return
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise TestFailure(f"node{self.index} did not stop within {timeout}s")
        self._end_process(timeout, expected=expected_returncode)

    def rpc_client(self, timeout, path="/"):
        """A client of its own with the node's cookie, waiting timeout for each answer."""
        with open(self.cookie_path, encoding="utf-8") as f:
            user, password = f.read().strip().split(":", 1)
        return RPCClient("127.0.0.1", self.rpc_port, user, password, timeout=timeout, path=path)

    def wallet_rpc(self, wallet_name, timeout=120):
        """A client on the wallet's own request path, with the node's cookie."""
        return self.rpc_client(timeout, path="/wallet/" + urllib.parse.quote(wallet_name, safe=""))

    def load_wallet_file(self, name, wallet_file):
        """Writes wallet_file (a wallet_records.WalletSpec) as the wallet name, loads
        it and returns a client on its request path."""
        path = os.path.join(self.chain_dir, "wallets", name)
        os.makedirs(path)
        wallet_file.write(os.path.join(path, "wallet.dat"))
        self.loadwallet(name)
        return self.wallet_rpc(name)

    def __getattr__(self, name):
        # node.getblockcount() is node.rpc.getblockcount().
        if name.startswith("_") or self.__dict__.get("rpc") is None:
            raise AttributeError(name)
        return getattr(self.rpc, name)
