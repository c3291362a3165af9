#!/usr/bin/python3
"""JSON-RPC over HTTP on zelnod, with curl and http.client: credentials, the
pause after a wrong password, status codes, whitelists, getrpcinfo, the cookie
file and "stop"."""

import base64
import hashlib
import hmac
import http.client
import json
import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import threading
import time

from test_framework.framework import SkipTest, ZelnoTestFramework
from test_framework.util import assert_equal, assert_greater_than_or_equal, wait_until

WL_USER, WL_SALT, WL_PASSWORD = "wl", "5a17", "wl-password"


def rpcauth_entry(user, salt, password):
    return f"{user}:{salt}${hmac.new(salt.encode(), password.encode(), hashlib.sha256).hexdigest()}"


class HttpRpcTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 2
        # node1: a whitelisted -rpcauth user; whitelisting is then the default for the cookie.
        self.extra_args = [[], [f"-rpcauth={rpcauth_entry(WL_USER, WL_SALT, WL_PASSWORD)}",
                                f"-rpcwhitelist={WL_USER}:getrpcinfo,uptime"]]

    def skip_test_if_missing(self):
        if shutil.which("curl") is None:
            raise SkipTest("curl is not installed")

    def post(self, node, body, pair=None, method="POST"):
        conn = http.client.HTTPConnection("127.0.0.1", node.rpc_port, timeout=60)
        headers = {"Content-Type": "application/json"}
        if pair is not None:
            headers["Authorization"] = "Basic " + base64.b64encode(pair.encode()).decode()
        start = time.monotonic()
        conn.request(method, "/", body, headers)
        reply = conn.getresponse()
        data = reply.read().decode()
        conn.close()
        return reply.status, data, time.monotonic() - start

    def curl(self, node, body, pair):
        out = subprocess.run(["curl", "-s", "--noproxy", "*", "--max-time", "60", "-o", "-", "-w", "\n%{http_code}",
                              "-u", pair, "--data-binary", body, f"http://127.0.0.1:{node.rpc_port}/"],
                             capture_output=True, text=True, check=True).stdout
        body_text, _, status = out.rpartition("\n")
        return int(status), body_text

    def cookie(self, node):
        with open(node.cookie_path, encoding="utf-8") as f:
            return f.read().strip()

    def accounted(self, node, line, what):
        """The attempts the log lines of a rate-limited kind account for: a line
        each, and the counts they say were held back."""
        total = 0
        for text in node.read_debug_log().splitlines():
            m = re.search(line + r"(?: \((\d+) more not logged\))?$", text)
            if m:
                total += 1 + int(m.groups()[-1] or 0)
            elif m := re.search(what + r": (\d+) more not logged$", text):
                total += int(m.group(1))
        return total

    def refusal_bursts(self, node, wl_node):
        """Bursts of 200 wrong passwords and of 200 calls of a user allowed no
        method: a line a second at most, and the lines account for all 200."""
        cookie = self.cookie(node)
        wl_cookie = self.cookie(wl_node)
        rows = [(node, "__cookie__:Wrong-Guess", 401, r"ThreadRPCServer incorrect password attempt from \S+",
                 "ThreadRPCServer incorrect password attempts", 25),
                (wl_node, wl_cookie, 403, "RPC User __cookie__ not allowed to call (any methods|method \\S+)",
                 "RPC calls not allowed", 4)]
        for target, pair, status, line, what, threads in rows:
            before = self.accounted(target, line, what)
            lines_before = len(re.findall(f"({line}|{what})", target.read_debug_log()))
            statuses = []

            def attempts():
                for _ in range(200 // threads):
                    statuses.append(self.post(target, '{"method":"uptime","id":1}', pair)[0])

            start = time.monotonic()
            clients = [threading.Thread(target=attempts) for _ in range(threads)]
            for t in clients:
                t.start()
            for t in clients:
                t.join()
            burst = time.monotonic() - start
            assert_equal(statuses, [status] * 200)
            wait_until(lambda: self.accounted(target, line, what) - before >= 200, 30,
                       what=f"the lines of {what} to account for the burst")
            assert_equal(self.accounted(target, line, what) - before, 200)
            lines = len(re.findall(f"({line}|{what})", target.read_debug_log())) - lines_before
            assert lines <= 2 * (int(burst) + 2), f"{lines} lines for a burst of {burst:.1f}s"
        assert "Wrong-Guess" not in node.read_debug_log() and cookie.split(":")[1] not in node.read_debug_log()

    def waits_for_continue(self, node):
        """A client waiting for "100 Continue" is told to go on only with valid
        credentials; otherwise it is answered 401, after the pause when they are
        wrong, without its body being asked for."""
        auth = base64.b64encode(self.cookie(node).encode()).decode()
        wrong = base64.b64encode(b"__cookie__:Wrong-Guess").decode()
        for authorization, length, paused in [("", 2, False), ("", 33554432, False),
                                              (wrong, 2, True), (wrong, 33554432, True)]:
            with socket.create_connection(("127.0.0.1", node.rpc_port), timeout=30) as s:
                start = time.monotonic()
                s.sendall(b"POST / HTTP/1.1\r\nHost: x\r\n" +
                          (f"Authorization: Basic {authorization}\r\n".encode() if authorization else b"") +
                          f"Expect: 100-continue\r\nContent-Length: {length}\r\n\r\n".encode())
                answer = b""
                while chunk := s.recv(65536):
                    answer += chunk
            assert answer.startswith(b"HTTP/1.1 401 Unauthorized\r\n"), (authorization, length, answer[:200])
            assert b"100 Continue" not in answer, answer[:200]
            if paused:
                assert_greater_than_or_equal(time.monotonic() - start, 0.25)
        with socket.create_connection(("127.0.0.1", node.rpc_port), timeout=30) as s:
            body = b'{"method":"getblockcount","id":1}'
            s.sendall(f"POST / HTTP/1.1\r\nHost: x\r\nAuthorization: Basic {auth}\r\nExpect: 100-continue\r\n"
                      f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n".encode())
            assert_equal(s.recv(25), b"HTTP/1.1 100 Continue\r\n\r\n")
            s.sendall(body)
            answer = b""
            while chunk := s.recv(65536):
                answer += chunk
        assert answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer[:200]

    def run_test(self):
        node, wl_node = self.nodes
        cookie = self.cookie(node)
        assert_equal(stat.S_IMODE(os.stat(node.cookie_path).st_mode), 0o600)

        # No header: refused at once, without the pause or a log line of a wrong password.
        status, body, elapsed = self.post(node, '{"method":"uptime"}')
        assert_equal(status, 401)
        assert elapsed < 0.25, f"401 without a header took {elapsed:.3f}s"
        status, _, elapsed = self.post(node, '{"method":"uptime"}', "__cookie__:Wrong-Guess")
        assert_equal(status, 401)
        assert_greater_than_or_equal(elapsed, 0.25)
        status, body, _ = self.post(node, "", cookie, method="GET")
        assert_equal((status, body), (405, "JSONRPC server handles only POST requests"))

        for request, expected_status, expected_code in [("5", 500, -32700), ("[]", 200, None),
                                                        ('{"method":"nope","id":1}', 404, -32601)]:
            status, body = self.curl(node, request, cookie)
            assert_equal(status, expected_status, request)
            if expected_code is not None:
                assert_equal(json.loads(body)["error"]["code"], expected_code)

        # Content-Length headers that differ are refused, the connection closed:
        # what follows the first length never runs as a request of its own.
        auth = base64.b64encode(cookie.encode()).decode()
        call = '{"method":"getblockcount","id":1}'.ljust(68).encode()
        smuggled = (f"POST / HTTP/1.1\r\nHost: x\r\nAuthorization: Basic {auth}\r\nContent-Length: 33\r\n\r\n"
                    '{"method":"getblockcount","id":2}').encode()
        with socket.create_connection(("127.0.0.1", node.rpc_port), timeout=30) as s:
            s.sendall(f"POST / HTTP/1.1\r\nHost: x\r\nAuthorization: Basic {auth}\r\nContent-Length: 68\r\n"
                      f"Content-Length: {68 + len(smuggled)}\r\n\r\n".encode() + call + smuggled)
            answer = b""
            while chunk := s.recv(65536):
                answer += chunk
        assert answer.startswith(b"HTTP/1.1 400 "), answer[:200]
        assert_equal(answer.count(b"HTTP/1.1 "), 1)

        info = node.getrpcinfo()
        assert_equal([c["method"] for c in info["active_commands"]], ["getrpcinfo"])
        assert_equal(info["logpath"], os.path.abspath(node.debug_log_path))

        # The framework saw this node up when it refused the cookie user (403), which
        # the whitelist does even during warm-up; the whitelisted user waits it out.
        wl_pair = f"{WL_USER}:{WL_PASSWORD}"
        wait_until(lambda: self.post(wl_node, '{"method":"uptime","id":1}', wl_pair)[0] == 200, 60,
                   what="the whitelisted user's first call")
        assert_equal(self.post(wl_node, '{"method":"help","id":1}', wl_pair)[0], 403)
        assert_equal(self.post(wl_node, '[{"method":"uptime"},{"method":"help"}]', wl_pair)[0], 403)
        assert_equal(self.post(wl_node, '{"method":"uptime","id":1}', self.cookie(wl_node))[0], 403)

        log = node.read_debug_log()
        assert "ThreadRPCServer incorrect password attempt from 127.0.0.1:" in log
        assert_equal(log.count("incorrect password attempt"), 1)
        assert "Wrong-Guess" not in log and cookie.split(":")[1] not in log

        self.refusal_bursts(node, wl_node)
        self.waits_for_continue(node)

        # "stop" with a wait: the reply comes after about a second, when the shutdown
        # has begun; then the process, the PID file and the cookie are gone.
        start = time.monotonic()
        assert_equal(node.rpc.call("stop", 1000), "Zelno Core stopping")
        waited = time.monotonic() - start
        assert_greater_than_or_equal(waited, 1.0)
        assert waited < 10, f"stop with wait 1000 answered after {waited:.1f}s"
        assert "Shutdown: In progress..." in node.read_debug_log(), "the reply came before the shutdown began"
        node.wait_until_stopped()
        assert_equal(node.returncode, 0)
        wait_until(lambda: not os.path.exists(node.pid_file), 10, what="the PID file to go")
        assert not os.path.exists(node.cookie_path)

        # The whitelisted node refuses "stop" to the cookie user; the framework ends it.
        wl_node.stop()
        assert not wl_node.running()


if __name__ == "__main__":
    sys.exit(HttpRpcTest().main())
