#!/usr/bin/python3
"""A stand-in for zelnod in the framework's own test: reads -datadir and the
[regtest] rpcport of zelno.conf, refuses connections for a moment, answers -28
for a moment more, writes the cookie, PID file and debug.log, and serves
getrpcinfo, uptime and stop on 127.0.0.1. -stubignorestop and
-stubignoresigterm make it hard to stop, for the framework's escalation;
-stubexitcode=N makes it end with exit code N."""

import base64
import http.server
import json
import os
import secrets
import signal
import sys
import threading
import time

args = sys.argv[1:]
datadir = next(a.split("=", 1)[1] for a in args if a.startswith("-datadir="))
ignore_stop = "-stubignorestop" in args
ignore_sigterm = "-stubignoresigterm" in args
exit_code = int(next((a.split("=", 1)[1] for a in args if a.startswith("-stubexitcode=")), "0"))

rpcport = None
section = ""
with open(os.path.join(datadir, "zelno.conf"), encoding="utf-8") as f:
    for line in f:
        line = line.strip()
        if line.startswith("["):
            section = line.strip("[]")
        elif line.startswith("rpcport=") and section == "regtest":
            rpcport = int(line.split("=", 1)[1])

chain_dir = os.path.join(datadir, "regtest")
os.makedirs(chain_dir, exist_ok=True)
log = open(os.path.join(chain_dir, "debug.log"), "a", encoding="utf-8")
pid_file = os.path.join(chain_dir, "zelnod.pid")
cookie_file = os.path.join(chain_dir, ".cookie")
started = time.monotonic()


def log_line(text):
    log.write(text + "\n")
    log.flush()


def clean_up():
    for path in (cookie_file, pid_file):
        try:
            os.remove(path)
        except FileNotFoundError:
            pass
    log_line("Shutdown: done")


with open(pid_file, "w", encoding="utf-8") as f:
    f.write(f"{os.getpid()}\n")
log_line(f"stub started with {' '.join(args)}")
time.sleep(0.2)  # nothing listens yet

cookie = "__cookie__:" + secrets.token_hex(32)
fd = os.open(cookie_file + ".tmp", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
os.write(fd, cookie.encode())
os.close(fd)
os.rename(cookie_file + ".tmp", cookie_file)
expected_auth = "Basic " + base64.b64encode(cookie.encode()).decode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def reply(self, status, obj):
        body = (json.dumps(obj) + "\n").encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if self.headers.get("Authorization") != expected_auth:
            self.send_response(401)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        req = json.loads(body)
        method = req.get("method")
        if time.monotonic() - started < 0.5:
            return self.reply(500, {"result": None, "error": {"code": -28, "message": "Loading"}, "id": req.get("id")})
        if method == "stop":
            self.reply(200, {"result": "Zelno Core stopping", "error": None, "id": req.get("id")})
            if not ignore_stop:
                threading.Thread(target=server.shutdown).start()
            return
        if method in ("getrpcinfo", "uptime"):
            result = {"active_commands": [{"method": method, "duration": 1}], "logpath": log.name} \
                if method == "getrpcinfo" else int(time.monotonic() - started)
            return self.reply(200, {"result": result, "error": None, "id": req.get("id")})
        self.reply(404, {"result": None, "error": {"code": -32601, "message": "Method not found"}, "id": req.get("id")})


def on_sigterm(signum, frame):
    if ignore_sigterm:
        log_line("SIGTERM ignored")
        return
    clean_up()
    os._exit(exit_code)


signal.signal(signal.SIGTERM, on_sigterm)
try:
    server = http.server.ThreadingHTTPServer(("127.0.0.1", rpcport), Handler)
except OSError as e:
    # What zelnod logs, which the framework reads to start it again on fresh ports.
    log_line(f"Binding RPC on address 127.0.0.1 port {rpcport} failed.")
    print(f"Unable to bind any endpoint for RPC server: {e}", file=sys.stderr)
    clean_up()
    sys.exit(1)
server.daemon_threads = True
server.serve_forever()
clean_up()
sys.exit(exit_code)
