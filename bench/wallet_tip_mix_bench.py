#!/usr/bin/python3
"""How far a node whose wallets are busy falls behind the chain, beside a
control node with an idle wallet, on real regtest nodes over loopback.

node0 mines a block every 0.8-2 s (now and then a reorganisation: its tip
invalidated and two blocks mined on the parent); node1 (busy) and node2
(control, one idle wallet) follow it. On node1, 22 client threads call four
wallets without pause: payments, balances, listings, coin listings, address
hand-outs and keypool refills on each; on the encrypted one walletpassphrase,
walletlock and walletpassphrasechange; a rescan that another thread aborts;
one plain wallet unloaded and loaded again. Every 0.25 s the three heights
are read; the figures are how often and how far each node stood more than
two blocks behind the miner, and node1 behind the control node. Goal: node1
within 2 blocks of the control node throughout.

    nice -n 10 /usr/bin/python3 bench/wallet_tip_mix_bench.py --zelnod build/src/zelnod [--seconds 600]
"""

import argparse
import os
import random
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "test", "functional"))

from test_framework import wallet_records as wr  # noqa: E402
from test_framework.framework import ZelnoTestFramework  # noqa: E402
from test_framework.rpc import JSONRPCError, RPCClient  # noqa: E402
from test_framework.util import wait_until  # noqa: E402

SEED = 148003
WALLETS = ("plain_a", "plain_b", "plain_c", "crypt")
ENCRYPTED = "crypt"
UNLOADED = "plain_c"
PASSPHRASES = ("mix passphrase one", "mix passphrase two")
CLIENTS_PER_WALLET = 5
SAMPLE = 0.25


def node_client(node, timeout=600):
    with open(node.cookie_path, encoding="utf-8") as f:
        user, password = f.read().strip().split(":", 1)
    return RPCClient("127.0.0.1", node.rpc_port, user, password, timeout=timeout)


class WalletTipMixBench(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 3
        common = ["-walletrbf=1"]
        self.extra_args = [common, common + ["-rpcthreads=32", "-rpcworkqueue=128"], common]

    def parse_args(self, argv):
        parser = argparse.ArgumentParser(add_help=False)
        parser.add_argument("--seconds", type=float, default=600, help="length of the mix (default 600)")
        known, rest = parser.parse_known_args(argv)
        self.seconds = known.seconds
        return super().parse_args(rest)

    def setup_network(self):
        self.setup_nodes()
        self.connect_nodes(1, 0)
        self.connect_nodes(2, 0)

    def run_test(self):
        miner, busy, control = self.nodes
        rng = random.Random(SEED)
        for name in WALLETS:
            busy.createwallet(name, False, False, PASSPHRASES[0] if name == ENCRYPTED else "")
        control.createwallet("idle")
        busy.wallet_rpc(ENCRYPTED).walletpassphrase(PASSPHRASES[0], 100000)
        self.passphrase = PASSPHRASES[0]
        self.external = wr.bech32_address(wr.REGTEST_HRP, 0, bytes(rng.getrandbits(8) for _ in range(20)))
        self.elsewhere = wr.bech32_address(wr.REGTEST_HRP, 0, bytes(rng.getrandbits(8) for _ in range(20)))
        for name in WALLETS:
            miner.generatetoaddress(15, busy.wallet_rpc(name).getnewaddress())
        miner.generatetoaddress(101, self.external)
        self.wait_heights()
        for name in WALLETS:
            w = busy.wallet_rpc(name)
            w.sendmany("", {w.getnewaddress(): 1 for _ in range(150)})
        self.wait_mempool(busy, miner)
        miner.generatetoaddress(1, self.external)
        self.wait_heights()

        self.over = threading.Event()
        self.guard = threading.Lock()
        self.calls = {}
        self.errors = {}
        threads = [threading.Thread(target=self.miner_loop, args=(random.Random(rng.getrandbits(64)),))]
        for name in WALLETS:
            for i in range(CLIENTS_PER_WALLET):
                threads.append(threading.Thread(target=self.client, args=(name, i, random.Random(rng.getrandbits(64)))))
        threads.append(threading.Thread(target=self.locker, args=(random.Random(rng.getrandbits(64)),)))
        threads.append(threading.Thread(target=self.rescanner))
        threads.append(threading.Thread(target=self.unloader))
        print(f"mix: {len(threads) - 1} client threads on {len(WALLETS)} wallets of node1, {self.seconds:.0f} s", flush=True)
        samples = []
        for t in threads:
            t.start()
        probe = node_client(miner), node_client(busy), node_client(control)
        begun = time.monotonic()
        try:
            while time.monotonic() - begun < self.seconds:
                h = [c.call("getblockcount") for c in probe]
                samples.append((time.monotonic() - begun, h[0] - h[1], h[0] - h[2], h[2] - h[1]))
                time.sleep(SAMPLE)
        finally:
            self.over.set()
            for t in threads:
                t.join(900)
        self.report(samples)

    def wait_heights(self):
        tip = self.nodes[0].getbestblockhash()
        for n in self.nodes[1:]:
            wait_until(lambda: n.getbestblockhash() == tip, timeout=300)
            n.syncwithvalidationinterfacequeue()

    def wait_mempool(self, source, miner):
        want = set(source.getrawmempool())
        wait_until(lambda: want <= set(miner.getrawmempool()), timeout=300)

    def count(self, what, error=None):
        with self.guard:
            self.calls[what] = self.calls.get(what, 0) + 1
            if error is not None:
                key = (what, error.code)
                self.errors[key] = self.errors.get(key, 0) + 1

    def call(self, client, what, *args):
        """Whether the call succeeded."""
        try:
            client.call(what, *args)
            self.count(what)
            return True
        except JSONRPCError as e:
            self.count(what, e)
            return False

    def miner_loop(self, rng):
        c = node_client(self.nodes[0])
        self.blocks = 0
        self.reorgs = 0
        while not self.over.is_set():
            time.sleep(rng.uniform(0.8, 2.0))
            if rng.random() < 0.05:
                c.call("invalidateblock", c.call("getbestblockhash"))
                c.call("generatetoaddress", 2, self.external)
                self.reorgs += 1
            else:
                c.call("generatetoaddress", 1, self.external)
            self.blocks += 1

    def client(self, name, index, rng):
        w = self.nodes[1].wallet_rpc(name, 600)
        while not self.over.is_set():
            pick = rng.random()
            if pick < 0.25:
                self.call(w, "sendtoaddress", self.external if rng.random() < 0.5 else self.elsewhere, 0.001)
            elif pick < 0.40:
                self.call(w, "getbalances")
            elif pick < 0.55:
                self.call(w, "listtransactions", "*", rng.choice((10, 10, 100, 1000)))
            elif pick < 0.65:
                self.call(w, "listunspent")
            elif pick < 0.75:
                self.call(w, "getnewaddress")
            elif pick < 0.80:
                self.call(w, "keypoolrefill", rng.choice((1100, 1500, 3000)))
            elif pick < 0.90:
                self.call(w, "getwalletinfo")
            else:
                self.call(w, "getrawchangeaddress")
            if name == UNLOADED:
                time.sleep(0.01)

    def locker(self, rng):
        w = self.nodes[1].wallet_rpc(ENCRYPTED, 600)
        while not self.over.is_set():
            pick = rng.random()
            if pick < 0.3:
                self.call(w, "walletlock")
            elif pick < 0.7:
                self.call(w, "walletpassphrase", self.passphrase, 100000)
            else:
                new = PASSPHRASES[1] if self.passphrase == PASSPHRASES[0] else PASSPHRASES[0]
                if self.call(w, "walletpassphrasechange", self.passphrase, new):
                    self.passphrase = new
            time.sleep(rng.uniform(0.2, 1.0))

    def rescanner(self):
        w = self.nodes[1].wallet_rpc("plain_a", 600)
        stopper = self.nodes[1].wallet_rpc("plain_a", 600)
        while not self.over.is_set():
            t = threading.Timer(1.0, lambda: self.call(stopper, "abortrescan"))
            t.start()
            self.call(w, "rescanblockchain", 0)
            t.join()
            time.sleep(2)

    def unloader(self):
        c = node_client(self.nodes[1])
        while not self.over.is_set():
            time.sleep(5)
            self.call(c, "unloadwallet", UNLOADED)
            time.sleep(1)
            self.call(c, "loadwallet", UNLOADED)

    def report(self, samples):
        n = len(samples)
        for label, k in (("node1 (busy) behind the miner", 1), ("node2 (control) behind the miner", 2),
                         ("node1 behind the control node", 3)):
            lags = [s[k] for s in samples]
            over = sum(1 for v in lags if v > 2)
            print(f"{label}: largest {max(lags)}, more than 2 behind in {over} of {n} samples"
                  f" ({100.0 * over / n:.1f} %)")
        print(f"blocks {self.blocks} ({self.reorgs} reorganisations) in {samples[-1][0]:.0f} s")
        print("calls: " + ", ".join(f"{k} {v}" for k, v in sorted(self.calls.items())))
        print("refusals: " + ", ".join(f"{k[0]} {k[1]}: {v}" for k, v in sorted(self.errors.items())))


if __name__ == "__main__":
    sys.exit(WalletTipMixBench().main())
