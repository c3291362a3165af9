#!/usr/bin/python3
"""Hostile HTTP clients against zelnod's RPC port, with lowered limits: hundreds
of connections that trickle their headers, bodies announced without credentials,
with wrong ones and without any, under a lowered cap on bytes held for them. The
node keeps serving authenticated calls, keeps its descriptors, logs at a bounded
rate and does not grow. Every connection goes to 127.0.0.1 and every phase is
bounded in count and time."""

import base64
import http.client
import os
import re
import selectors
import socket
import sys
import threading
import time

from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, wait_until

MAX_CONNECTIONS = 40
# Kept on top of the limit for a newcomer's credentials to be read.
SPARE_CONNECTIONS = MAX_CONNECTIONS // 8
PREAUTH_BUFFER = 256 * 1024
REQUEST_TIMEOUT = 4
TRICKLERS = 300


def fd_count(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def rss_kib(pid):
    with open(f"/proc/{pid}/status", encoding="utf-8") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.setblocking(False)
    return s


def closed_by_server(s):
    """True when the server closed s (reads end of file or a reset); replies are read past."""
    try:
        while True:
            data = s.recv(65536)
            if not data:
                return True
    except BlockingIOError:
        return False
    except OSError:
        return True


class HttpHostileTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [[f"-rpcmaxconnections={MAX_CONNECTIONS}", f"-rpcpreauthbuffer={PREAUTH_BUFFER}",
                            f"-rpcservertimeout={REQUEST_TIMEOUT}"]]

    def setup_network(self):
        # AddressSanitizer keeps freed memory in a quarantine (256 MiB by default)
        # before reusing it, which RSS counts as held: a small one keeps the RSS
        # bound about what the node holds, and still catches a use soon after a free.
        asan = ":".join(o for o in (os.environ.get("ASAN_OPTIONS", ""), "quarantine_size_mb=16") if o)
        self.add_nodes(1, self.extra_args, env={"ASAN_OPTIONS": asan})
        self.start_nodes()

    def cookie(self):
        with open(self.nodes[0].cookie_path, encoding="utf-8") as f:
            return f.read().strip()

    def fresh_call(self, body='{"method":"getblockcount","id":1}', pair=None):
        """One call on a new connection; (status, body)."""
        conn = http.client.HTTPConnection("127.0.0.1", self.nodes[0].rpc_port, timeout=30)
        auth = base64.b64encode((pair or self.cookie()).encode()).decode()
        conn.request("POST", "/", body, {"Authorization": "Basic " + auth, "Content-Type": "application/json"})
        reply = conn.getresponse()
        data = reply.read()
        conn.close()
        return reply.status, data

    def young_slots(self):
        """Slow clients fill every slot, all of them young: authenticated calls made
        right away are served, and the slow clients go one at a time, not all at once."""
        print("- authenticated calls while young slow clients hold every slot")
        port = self.nodes[0].rpc_port
        slow = []
        start = time.monotonic()
        for _ in range(MAX_CONNECTIONS + 10):
            s = connect(port)
            s.send(b"POST / HTTP/1.1\r\n")
            slow.append(s)
        for _ in range(9):
            status, _ = self.fresh_call()
            assert_equal(status, 200)
        closed = sum(closed_by_server(s) for s in slow)
        # Each newcomer closes at most one slow client (unless a slow machine let
        # the request deadline pass meanwhile, which closes them all).
        if time.monotonic() - start < REQUEST_TIMEOUT - 1:
            assert closed <= 10 + 9 + 2, f"{closed} of {len(slow)} slow connections closed at once"
        for s in slow:
            s.close()

    def concurrent_callers(self):
        """Three times as many authenticated callers as connections, all at once:
        each gets an HTTP answer, served or 503, none is dropped unanswered."""
        print("- authenticated callers beyond the connection limit")
        port = self.nodes[0].rpc_port
        auth = base64.b64encode(self.cookie().encode())
        body = b'{"method":"getblockcount","id":1}'
        request = (b"POST / HTTP/1.1\r\nHost: x\r\nAuthorization: Basic " + auth +
                   b"\r\nContent-Type: application/json\r\nContent-Length: " + str(len(body)).encode() +
                   b"\r\n\r\n" + body)
        sel = selectors.DefaultSelector()
        replies = {}
        for _ in range(3 * MAX_CONNECTIONS):
            s = connect(port)
            s.send(request)  # far less than a socket buffer
            replies[s] = b""
            sel.register(s, selectors.EVENT_READ)
        answered = {}
        deadline = time.monotonic() + 60
        while len(answered) < len(replies) and time.monotonic() < deadline:
            for key, _ in sel.select(timeout=1):
                s = key.fileobj
                try:
                    data = s.recv(65536)
                except BlockingIOError:
                    continue
                except OSError:
                    data = b""
                replies[s] += data
                head, sep, rest = replies[s].partition(b"\r\n\r\n")
                length = None
                for line in head.split(b"\r\n")[1:]:
                    name, _, value = line.partition(b":")
                    if name.strip().lower() == b"content-length":
                        length = int(value)
                if (sep and length is not None and len(rest) >= length) or not data:
                    answered[s] = head.split(b"\r\n")[0]
                    sel.unregister(s)
                    s.close()
        statuses = {}
        for line in answered.values():
            statuses[line] = statuses.get(line, 0) + 1
        print(f"answers: {statuses}")
        assert_equal(len(answered), len(replies))
        assert set(statuses) <= {b"HTTP/1.1 200 OK", b"HTTP/1.1 503 Service Unavailable"}, statuses
        assert statuses.get(b"HTTP/1.1 200 OK", 0) >= MAX_CONNECTIONS // 2, statuses

    def heedless_guessers(self):
        """Keep-alive clients with a wrong password, each sending its next request as
        soon as it reads an answer, whatever it said, over the limit: the
        administrator, calling throughout, closes guessers whose requests wait out
        their pause to make room; a guesser then sends into its closing connection,
        and the node stays up and keeps answering."""
        print("- heedless wrong-password clients over the limit")
        port = self.nodes[0].rpc_port
        wrong = base64.b64encode(b"__cookie__:Wrong-Guess")
        body = b'{"method":"getblockcount","id":1}'
        request = (b"POST / HTTP/1.1\r\nHost: x\r\nAuthorization: Basic " + wrong +
                   b"\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
        end = time.monotonic() + 3

        def guess():
            while time.monotonic() < end:
                try:
                    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
                        for _ in range(100):
                            s.sendall(request)
                            if not s.recv(65536) or time.monotonic() >= end:
                                break
                except OSError:
                    time.sleep(0.01)

        guessers = [threading.Thread(target=guess) for _ in range(MAX_CONNECTIONS + 8)]
        for t in guessers:
            t.start()
        calls = 0
        try:
            while time.monotonic() < end:
                assert_equal(self.fresh_call()[0], 200)
                calls += 1
                time.sleep(0.1)
        finally:
            for t in guessers:
                t.join()
        assert_equal(self.nodes[0].process.poll(), None)
        assert_equal(self.fresh_call()[0], 200)
        print(f"served {calls} calls among the guessers")

    def run_test(self):
        node = self.nodes[0]
        pid = node.process.pid
        port = node.rpc_port
        node.rpc.call("getblockcount")
        base_fds = fd_count(pid)
        base_rss = rss_kib(pid)
        log_start = os.path.getsize(node.debug_log_path)

        self.young_slots()
        self.concurrent_callers()
        self.heedless_guessers()
        wait_until(lambda: fd_count(pid) <= base_fds + 2, 10, what="the descriptors to come back")

        print("- trickled headers")
        sel = selectors.DefaultSelector()
        tricklers = []
        for _ in range(TRICKLERS):
            s = connect(port)
            s.send(b"POST / HTTP/1.1\r\n")
            tricklers.append(s)
        # New connections are refused while every slot is young; then the oldest tricklers make room.
        time.sleep(1)
        peak_fds = 0
        served = 0
        deadline = time.monotonic() + 2.5 * REQUEST_TIMEOUT
        while time.monotonic() < deadline:
            for s in tricklers:
                try:
                    s.send(b"X")
                except OSError:
                    pass
            # Authenticated calls get in, on a kept connection and on fresh ones.
            assert_equal(node.rpc.call("getblockcount"), 0)
            status, _ = self.fresh_call()
            assert_equal(status, 200)
            served += 1
            peak_fds = max(peak_fds, fd_count(pid))
            time.sleep(0.25)
        assert peak_fds <= base_fds + MAX_CONNECTIONS + SPARE_CONNECTIONS + 4, \
            f"{peak_fds} descriptors with {base_fds} at the start"
        # The header deadline closed every trickler, though each kept sending.
        wait_until(lambda: all(closed_by_server(s) for s in tricklers), 3 * REQUEST_TIMEOUT,
                   what="the server to close every trickling connection")
        for s in tricklers:
            s.close()
        wait_until(lambda: fd_count(pid) <= base_fds + 2, 10, what="the descriptors to come back")
        print(f"served {served} authenticated calls; peak {peak_fds} descriptors (base {base_fds})")

        print("- large bodies before authentication")
        cookie = self.cookie()
        wrong = base64.b64encode(b"__cookie__:Wrong-Guess").decode()
        for auth_line, expect in [(b"", 413), (f"Authorization: Basic {wrong}\r\n".encode(), None)]:
            socks = []
            for _ in range(30):
                s = connect(port)
                s.send(b"POST / HTTP/1.1\r\nHost: x\r\n" + auth_line + b"Content-Length: 33554432\r\n\r\n")
                socks.append(s)
            start = time.monotonic()
            chunk = b" " * 65536
            while time.monotonic() - start < 3:
                for s in socks:
                    try:
                        s.send(chunk)
                    except OSError:
                        pass
                time.sleep(0.05)
            rss = rss_kib(pid)
            assert rss < base_rss + 64 * 1024, f"RSS {rss} KiB after bodies, {base_rss} KiB at the start"
            wait_until(lambda: all(closed_by_server(s) for s in socks), 30,
                       what="the server to close the connections with large bodies")
            for s in socks:
                s.close()
            if expect == 413:
                s = connect(port)
                s.setblocking(True)
                s.send(b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 33554432\r\n\r\n")
                assert s.recv(100).startswith(b"HTTP/1.1 413"), "a large body without credentials is refused at once"
                s.close()

        # Small bodies without credentials, trickled past the lowered cap: some
        # connections go, the node stays small and keeps answering.
        socks = []
        for _ in range(30):
            s = connect(port)
            s.send(b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\n")
            socks.append(s)
        for _ in range(20):
            for s in socks:
                try:
                    s.send(b" " * 2900)
                except OSError:
                    pass
            time.sleep(0.05)
        assert any(closed_by_server(s) for s in socks), "the cap closed none of the connections"
        for s in socks:
            s.close()
        assert_equal(self.fresh_call()[0], 200)

        # An authenticated large body still goes through.
        status, data = self.fresh_call('{"method":"getblockcount","id":1}' + " " * 1_000_000)
        assert_equal((status, data), (200, b'{"result":0,"error":null,"id":1}\n'))
        # A wrong password with a small body is still answered 401 after the pause.
        start = time.monotonic()
        assert_equal(self.fresh_call(pair="__cookie__:Wrong-Guess")[0], 401)
        assert time.monotonic() - start >= 0.25

        with open(node.debug_log_path, "rb") as f:
            f.seek(log_start)
            log = f.read().decode("utf-8", errors="replace")
        assert len(log) < 200_000, f"{len(log)} bytes of log"
        closed_lines = log.count("HTTP: closed the connection")
        assert 1 <= closed_lines <= 10, f"{closed_lines} lines about closed connections"
        # Wrong passwords with large bodies cost a worker's pause (those the deadline
        # closed first on a slow machine excepted).
        # The lines come at a bounded rate and count the attempts they held back.
        attempts = sum(1 + int(held or 0) for held in
                       re.findall(r"incorrect password attempt from \S+(?: \((\d+) more not logged\))?", log))
        attempts += sum(int(held) for held in re.findall(r"incorrect password attempts: (\d+) more not logged", log))
        assert attempts >= 4, "wrong passwords cost no pause"
        assert "Wrong-Guess" not in log and cookie.split(":")[1] not in log
        assert_equal(node.rpc.call("getblockcount"), 0)


if __name__ == "__main__":
    sys.exit(HttpHostileTest().main())
