#!/usr/bin/python3
"""RandomX on real regtest nodes over loopback, each figure beside a floor
measured in the same run.

Generation: node0 mines RandomX blocks one generatetodescriptor call at a
time; the first block under each new seed (a seed epoch's first block) is
compared with the median of the other calls. Goal: at most 3x. The chain's
first RandomX block is reported apart: its seed block came in the same call
as the SHA-256 blocks just before it, so nothing could be prepared ahead.

Header sync: node1, which has the chain up to the block before the first
RandomX block, is started again and syncs the RandomX part from node0. The
floor is the same headers hashed with librandomx directly (ctypes) on every
core, each seed's cache filled once, the next one filling while the current
one's headers hash, at most two filled caches kept plus the one being filled
(the node's bound). Goals: sync wall time at most 1.5x the floor, and node1
using at least 0.7 of the machine's cores meanwhile.

    nice -n 10 /usr/bin/python3 bench/randomx_node_bench.py --zelnod build/src/zelnod [--blocks 520]
"""

import argparse
import ctypes
import os
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "test", "functional"))

from test_framework.framework import ZelnoTestFramework  # noqa: E402
from test_framework.miner import randomx_library  # noqa: E402
from test_framework.util import wait_until  # noqa: E402

RANDOMX_HEIGHT = 120
EPOCH = 64
LAG = 8
DESCRIPTOR = "raw(51)"

# The node's flag choice (src/randomx_hasher.cpp): caches take the JIT and
# Argon2 flags, machines the JIT, AES and W^X ones.
FLAG_JIT = 8
CACHE_FLAGS = FLAG_JIT | 32 | 64
VM_FLAGS = FLAG_JIT | 2 | 16


def seed_height(height):
    start = EPOCH * (height // EPOCH)
    return start - LAG if LAG < start else 0


def hash_floor(epochs, threads):
    """epochs: [(seed bytes, [80-byte headers])] in chain order. Hashes every
    header on `threads` threads (ctypes lets go of the interpreter lock during
    a call), one fill per seed on a filler thread of its own. Returns (wall
    seconds, process CPU seconds)."""
    lib = randomx_library()
    flags = lib.randomx_get_flags()
    caches = [None] * len(epochs)
    hashed = [0] * len(epochs)
    ready = [False] * len(epochs)
    cond = threading.Condition()
    items = [(k, h) for k, (_, headers) in enumerate(epochs) for h in headers]
    next_item = [0]

    def filler():
        for k, (seed, _) in enumerate(epochs):
            with cond:
                # Two filled caches kept at most while this one fills.
                if k >= 3:
                    cond.wait_for(lambda: hashed[k - 3] == len(epochs[k - 3][1]))
                    lib.randomx_release_cache(caches[k - 3])
                    caches[k - 3] = None
            cache = lib.randomx_alloc_cache(flags & CACHE_FLAGS)
            lib.randomx_init_cache(cache, seed, len(seed))
            with cond:
                caches[k] = cache
                ready[k] = True
                cond.notify_all()

    def hasher():
        vm, vm_epoch = None, -1
        out = ctypes.create_string_buffer(32)
        while True:
            with cond:
                if next_item[0] == len(items):
                    break
                k, header = items[next_item[0]]
                next_item[0] += 1
                cond.wait_for(lambda: ready[k])
                cache = caches[k]
            if k != vm_epoch:
                if vm:
                    lib.randomx_destroy_vm(vm)
                vm, vm_epoch = lib.randomx_create_vm(flags & VM_FLAGS, cache, None), k
            lib.randomx_calculate_hash(vm, header, len(header), out)
            with cond:
                hashed[k] += 1
                cond.notify_all()
        if vm:
            lib.randomx_destroy_vm(vm)

    cpu = time.process_time()
    start = time.monotonic()
    workers = [threading.Thread(target=filler)] + [threading.Thread(target=hasher) for _ in range(threads)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    wall = time.monotonic() - start
    cpu = time.process_time() - cpu
    for cache in caches:
        if cache:
            lib.randomx_release_cache(cache)
    return wall, cpu


def process_cpu_seconds(pid):
    with open(f"/proc/{pid}/stat", encoding="ascii") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class RandomXNodeBench(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 2
        self.extra_args = [[f"-testactivationheight=randomx@{RANDOMX_HEIGHT}"]] * 2

    def parse_args(self, argv):
        parser = argparse.ArgumentParser(add_help=False)
        parser.add_argument("--blocks", type=int, default=520, help="length of the chain (default 520)")
        known, rest = parser.parse_known_args(argv)
        self.blocks = max(known.blocks, RANDOMX_HEIGHT + EPOCH)
        super().parse_args(rest)

    def run_test(self):
        node0, node1 = self.nodes
        cores = os.cpu_count()
        print(f"machine: {cores} cores, load average {os.getloadavg()[0]:.1f} at start")
        node0.generatetodescriptor(RANDOMX_HEIGHT - 1, DESCRIPTOR)
        self.connect_nodes(1, 0)
        wait_until(lambda: node1.getblockcount() == RANDOMX_HEIGHT - 1, 120, what="node1 to sync the SHA-256 part")
        self.stop_node(1)

        self.generation(node0)
        self.sync(node0, node1, cores)
        print(f"machine: load average {os.getloadavg()[0]:.1f} at the end")

    def generation(self, node0):
        firsts, others = [], []
        chain_first = None
        for height in range(RANDOMX_HEIGHT, self.blocks + 1):
            start = time.monotonic()
            node0.generatetodescriptor(1, DESCRIPTOR, 1000000, "randomx")
            took = time.monotonic() - start
            if height == RANDOMX_HEIGHT:
                chain_first = took
            elif seed_height(height) != seed_height(height - 1):
                firsts.append(took)
            else:
                others.append(took)
        median = statistics.median(others)
        print(f"generation: {len(others)} blocks under a seed already used: median {median:.3f} s")
        print("generation: first block under each new seed: " + ", ".join(f"{t:.3f}" for t in firsts) + " s")
        print(f"generation: first/median: worst {max(firsts) / median:.2f}x, median {statistics.median(firsts) / median:.2f}x"
              f" (goal at most 3x)")
        print(f"generation: the chain's first RandomX block (seed block mined in the same call): {chain_first:.3f} s"
              f" = {chain_first / median:.2f}x")

    def sync(self, node0, node1, cores):
        tip = node0.getblockcount()
        epochs = {}
        for height in range(RANDOMX_HEIGHT, tip + 1):
            header = bytes.fromhex(node0.getblockheader(node0.getblockhash(height), False))
            epochs.setdefault(seed_height(height), []).append(header)
        work = [(bytes.fromhex(node0.getblockhash(s))[::-1], headers) for s, headers in sorted(epochs.items())]
        n = sum(len(h) for _, h in work)

        floors = [hash_floor(work, cores)]
        start = time.monotonic()
        self.start_node(1)
        cpu0 = process_cpu_seconds(node1.process.pid)
        self.connect_nodes(1, 0)
        headers_at = None
        while node1.getbestblockhash() != node0.getbestblockhash():
            if headers_at is None and node1.getblockchaininfo()["headers"] == tip:
                headers_at = time.monotonic() - start
            time.sleep(0.05)
        wall = time.monotonic() - start
        cpu = process_cpu_seconds(node1.process.pid) - cpu0
        if headers_at is None:
            headers_at = wall
        floors.append(hash_floor(work, cores))

        floor = statistics.mean(f[0] for f in floors)
        print(f"sync: {n} RandomX headers under {len(work)} seeds; node1 from its start to the tip: {wall:.2f} s"
              f" (headers in {headers_at:.2f} s)")
        print("sync: floor (librandomx on every core, one fill per seed): " +
              ", ".join(f"{w:.2f} s ({c / w / cores:.2f} of the cores)" for w, c in floors) + f"; mean {floor:.2f} s")
        print(f"sync: wall / floor {wall / floor:.2f}x (goal at most 1.5x);"
              f" headers / floor {headers_at / floor:.2f}x")
        print(f"sync: node1 busy {cpu / wall / cores:.2f} of {cores} cores (goal at least 0.7)")


if __name__ == "__main__":
    sys.exit(RandomXNodeBench().main())
