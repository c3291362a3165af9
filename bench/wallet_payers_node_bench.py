#!/usr/bin/python3
"""Payments from one wallet of a real regtest node, each payer a process of its
own calling sendtoaddress over RPC without pause, at the wallet's defaults
(default -keypool, synced SQLite writes, payments with change, into the
mempool; 24 RPC threads so that no payer waits for a free one).

Payers: 1, 2, 4 and 8 payers in alternating windows of one run (1 2 4 8 8 4 2
1 ...), a block after each window so that every payer pays from confirmed
coins of its own, the fee estimator past its start before the first. Per
count: payments a second, the node's CPU per payment, and the payment
latency's p50 and p99; "x1" is the ratio to one payer in the same run. Goals:
8 payers at least 1.0x one payer's rate, at most 1.2x its CPU per payment.

Reads while paying (the figures of issue 138): a reader on a new connection
per call asks listtransactions and getbalances in turn beside the payers, and
alone (idle windows between them); p99 while paying over p99 idle, at the
payers' full rate (1 and 8 payers).

Readers: one payer alone, beside 16 readers (8 looping listtransactions "*"
1000, 8 looping getbalances, each on its own kept connection), and beside 16
processes that only spin, calling nothing, in alternating windows; the payer's
p50 with the readers over its p50 alone (goal: at most 2x). The spinners show
what 16 busy processes cost the payer on this machine whatever the node does:
the readers' share of the ratio is what lies above theirs.

    nice -n 10 /usr/bin/python3 bench/wallet_payers_node_bench.py --zelnod build/src/zelnod [--window 6] [--rounds 2]
        [--payers 1,2,4,8] [--parts payers,readers]
"""

import argparse
import base64
import http.client
import json
import multiprocessing
import os
import statistics
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "test", "functional"))

from test_framework.framework import ZelnoTestFramework  # noqa: E402

WALLET = "payers"
COINS = 480            # confirmed coins of 1 ZLN: more than any window pays
AMOUNT = 0.001
READERS = 16
WARM_BLOCKS = 5


def process_cpu_seconds(pid):
    with open(f"/proc/{pid}/stat", encoding="ascii") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def quantile(values, q):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


class Conn:
    """One kept-alive JSON-RPC connection on the wallet's path (or, with fresh,
    a new connection for every call)."""

    def __init__(self, port, auth, fresh=False):
        self.port, self.auth, self.fresh = port, auth, fresh
        self.path = "/wallet/" + urllib.parse.quote(WALLET, safe="")
        self.conn = None

    def call(self, method, params):
        body = json.dumps({"jsonrpc": "1.0", "id": 1, "method": method, "params": params})
        headers = {"Authorization": self.auth, "Content-Type": "application/json"}
        if self.conn is None:
            self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=600)
        self.conn.request("POST", self.path, body, headers)
        reply = json.loads(self.conn.getresponse().read())
        if self.fresh:
            self.conn.close()
            self.conn = None
        if reply.get("error") is not None:
            raise RuntimeError(f"{method}: {reply['error']}")
        return reply["result"]


def payer(port, auth, address, start, stop, out):
    """Pays from start until stop (monotonic clock); puts its latencies."""
    conn = Conn(port, auth)
    latencies, errors = [], []
    while time.monotonic() < start:
        time.sleep(0.0005)
    while time.monotonic() < stop:
        begun = time.monotonic()
        try:
            conn.call("sendtoaddress", [address, AMOUNT])
        except RuntimeError as e:
            errors.append(str(e))
            continue
        latencies.append(time.monotonic() - begun)
    out.put(("payer", latencies, errors))


def reader(port, auth, calls, fresh, start, stop, out):
    """Asks each of calls in turn from start until stop; puts the latencies of each."""
    conn = Conn(port, auth, fresh=fresh)
    latencies = {method: [] for method, _ in calls}
    while time.monotonic() < start:
        time.sleep(0.0005)
    while time.monotonic() < stop:
        for method, params in calls:
            begun = time.monotonic()
            conn.call(method, params)
            latencies[method].append(time.monotonic() - begun)
    out.put(("reader", latencies, []))


def spinner(start, stop, out):
    """Keeps a processor busy from start until stop, calling nothing."""
    while time.monotonic() < start:
        time.sleep(0.0005)
    while time.monotonic() < stop:
        pass
    out.put(("spinner", {}, []))


class WalletPayersBench(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [["-rpcthreads=24", "-rpcworkqueue=64"]]

    def parse_args(self, argv):
        parser = argparse.ArgumentParser(add_help=False)
        parser.add_argument("--window", type=float, default=6, help="seconds of each window (default 6)")
        parser.add_argument("--rounds", type=int, default=2, help="rounds of the alternating windows (default 2)")
        parser.add_argument("--payers", default="1,2,4,8", help="the payer counts, 1 among them (default 1,2,4,8)")
        parser.add_argument("--parts", default="payers,readers", help="the parts to run (default payers,readers)")
        known, rest = parser.parse_known_args(argv)
        self.window, self.rounds = known.window, known.rounds
        self.counts = sorted({int(n) for n in known.payers.split(",")} | {1})
        self.parts = set(known.parts.split(","))
        super().parse_args(rest)

    def run_test(self):
        node = self.nodes[0]
        print(f"machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f} at start")
        node.createwallet(WALLET)
        self.w = node.wallet_rpc(WALLET)
        with open(node.cookie_path, encoding="utf-8") as f:
            self.auth = "Basic " + base64.b64encode(f.read().strip().encode()).decode()
        self.port = node.rpc_port
        node.generatetoaddress(COINS // 50 + 11, self.w.getnewaddress())
        node.generatetoaddress(100, self.outside())
        for _ in range(COINS // 240):
            self.w.sendmany("", {self.w.getnewaddress(): 1 for _ in range(240)})
        node.generatetoaddress(1, self.outside())
        self.to = self.outside()
        # The fee estimator past its start, as on a user's node: until it has
        # seen blocks after the first that mined what it tracked, it answers
        # at once, and the windows before would pay less for it.
        self.w.sendtoaddress(self.to, AMOUNT)
        node.generatetoaddress(WARM_BLOCKS, self.outside())

        if "payers" in self.parts:
            self.payers()
        if "readers" in self.parts:
            self.readers()
        print(f"machine: load average {os.getloadavg()[0]:.1f} at the end")

    def outside(self):
        if not hasattr(self, "_sink"):
            self.nodes[0].createwallet("sink")
            self._sink = self.nodes[0].wallet_rpc("sink")
        return self._sink.getnewaddress()

    def window_run(self, payers, readers, spinners=0):
        """Runs payers, readers (lists of (calls, fresh)) and spinners for one
        window; the payers' latencies, the readers' latencies by call, the
        node CPU seconds, the wall seconds."""
        node = self.nodes[0]
        out = multiprocessing.Queue()
        start = time.monotonic() + 0.3
        stop = start + self.window
        procs = [multiprocessing.Process(target=payer, args=(self.port, self.auth, self.to, start, stop, out))
                 for _ in range(payers)]
        procs += [multiprocessing.Process(target=reader, args=(self.port, self.auth, calls, fresh, start, stop, out))
                  for calls, fresh in readers]
        procs += [multiprocessing.Process(target=spinner, args=(start, stop, out)) for _ in range(spinners)]
        for p in procs:
            p.start()
        while time.monotonic() < start:
            time.sleep(0.0005)
        cpu0 = process_cpu_seconds(node.process.pid)
        results = [out.get() for _ in procs]
        for p in procs:
            p.join()
        # The mempool's notices of the payments are part of their cost.
        node.syncwithvalidationinterfacequeue()
        wall = time.monotonic() - start
        cpu = process_cpu_seconds(node.process.pid) - cpu0
        pays, reads, errors = [], {}, []
        for kind, latencies, errs in results:
            errors += errs
            if kind == "payer":
                pays += latencies
            elif kind == "reader":
                for method, values in latencies.items():
                    reads.setdefault(method, []).extend(values)
        if errors:
            print(f"  {len(errors)} refused payments, first: {errors[0]}")
        node.generatetoaddress(1, self.outside())
        return pays, reads, cpu, wall

    def payers(self):
        order = []
        for r in range(self.rounds):
            order += list(self.counts) if r % 2 == 0 else list(reversed(self.counts))
        fresh_reader = [([("listtransactions", []), ("getbalances", [])], True)]
        stats = {n: {"pays": [], "cpu": 0.0, "wall": 0.0, "reads": {}} for n in self.counts}
        idle = {}
        for n in order:
            # An idle stretch of the reader before each paying window.
            saved, self.window = self.window, self.window / 3
            _, reads, _, _ = self.window_run(0, fresh_reader)
            self.window = saved
            for method, values in reads.items():
                idle.setdefault(method, []).extend(values)
            pays, reads, cpu, wall = self.window_run(n, fresh_reader)
            s = stats[n]
            s["pays"] += pays
            s["cpu"] += cpu
            s["wall"] += wall
            for method, values in reads.items():
                s["reads"].setdefault(method, []).extend(values)
            print(f"  window: {n} payers, {len(pays)} payments in {wall:.1f} s, {cpu / max(1, len(pays)) * 1e3:.1f} ms"
                  f" CPU each", flush=True)
        base_rate = len(stats[1]["pays"]) / stats[1]["wall"]
        base_cpu = stats[1]["cpu"] / len(stats[1]["pays"])
        print("payers: count, payments/s (x1), node CPU ms per payment (x1), latency p50 / p99 ms")
        for n in self.counts:
            s = stats[n]
            rate = len(s["pays"]) / s["wall"]
            cpu = s["cpu"] / max(1, len(s["pays"]))
            print(f"payers: {n}: {rate:.1f}/s ({rate / base_rate:.2f}x), {cpu * 1e3:.1f} ms ({cpu / base_cpu:.2f}x),"
                  f" {quantile(s['pays'], 0.5) * 1e3:.0f} / {quantile(s['pays'], 0.99) * 1e3:.0f} ms")
        print("payers: goal 8 payers >= 1.0x one payer's rate, CPU per payment <= 1.2x")
        for n in (1, self.counts[-1]):
            for method in ("listtransactions", "getbalances"):
                busy = quantile(stats[n]["reads"].get(method, []), 0.99)
                still = quantile(idle.get(method, []), 0.99)
                print(f"reads: {method} while {n} payers pay at full rate: p99 {busy * 1e3:.1f} ms over idle"
                      f" {still * 1e3:.1f} ms = {busy / still:.2f}x")

    def readers(self):
        calls = [([("listtransactions", ["*", 1000])], False)] * (READERS // 2) + \
                [([("getbalances", [])], False)] * (READERS // 2)
        pays = {"alone": [], "readers": [], "spinners": []}
        reads = {}
        for r in range(self.rounds):
            kinds = ["alone", "readers", "spinners"]
            for kind in kinds if r % 2 == 0 else reversed(kinds):
                window_pays, window_reads, _, _ = self.window_run(
                    1, calls if kind == "readers" else [], READERS if kind == "spinners" else 0)
                pays[kind].extend(window_pays)
                for method, values in window_reads.items():
                    reads.setdefault(method, []).extend(values)
        a, b, c = (quantile(pays[kind], 0.5) for kind in ("alone", "readers", "spinners"))
        print(f"readers: one payer's p50 alone {a * 1e3:.1f} ms, beside {READERS} readers {b * 1e3:.1f} ms ="
              f" {b / a:.2f}x (goal at most 2x); payments {len(pays['alone'])} / {len(pays['readers'])}")
        print(f"readers: beside {READERS} processes that only spin {c * 1e3:.1f} ms = {c / a:.2f}x, what busy"
              f" processors alone cost; the readers' own share {b / c:.2f}x")
        for method, values in sorted(reads.items()):
            print(f"readers: {method} beside the payer: p50 {quantile(values, 0.5) * 1e3:.1f} ms,"
                  f" p99 {quantile(values, 0.99) * 1e3:.1f} ms over {len(values)} calls")


if __name__ == "__main__":
    sys.exit(WalletPayersBench().main())
