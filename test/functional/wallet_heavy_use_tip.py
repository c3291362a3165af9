#!/usr/bin/python3
"""Eighteen clients, six on each of three wallets of one node (one wallet
encrypted), pay (sendtoaddress, sendmany, fundrawtransaction with
signrawtransactionwithwallet and sendrawtransaction), bump and abandon their
payments, take addresses and change addresses with keypool refills, and on the
encrypted wallet lock it, unlock it and change its passphrase, while a miner
adds a block about every second. After each block every wallet has taken in
the chain to within two blocks of the node's height read just before; every
call answers within a minute (a guard against a wallet whose notices starve
behind its callers); a refusal carries a code and text the call documents; and
once the node's notification queue is drained every wallet stands at the tip.

A wallet's height is read without waiting for the node's notification queue,
which every synced wallet read does first: rescanblockchain refuses a start
height above the height the wallet has processed, and scans one block when the
start and stop are that block."""

import random
import sys
import threading
import time

from test_framework import wallet_records as wr
from test_framework.framework import ZelnoTestFramework
from test_framework.rpc import JSONRPCError, RPCClient
from test_framework.util import TestFailure, assert_equal

SEED = 138001
WALLETS = ("plain_a", "plain_b", "crypt")
ENCRYPTED = "crypt"
PASSPHRASES = ("heavy use passphrase one", "heavy use passphrase two")
CLIENTS_PER_WALLET = 6
# The clients start no call after this many seconds, nor past this many calls each.
MIX_SECONDS = 10
STEPS_PER_CLIENT = 400
BLOCK_PAUSE = 1.0
LAG_LIMIT = 2
# A hang guard, not a speed goal: times the run's timeout factor.
CALL_LIMIT = 60
LOCKED = (-13, "Error: Please enter the wallet passphrase with walletpassphrase first.")
FUNDS = [(-6, "Insufficient funds"), (-6, "Transaction has too long of a mempool chain"), (-26, "-")]


class Timed:
    """A client whose every call's duration is recorded."""

    def __init__(self, test, client, who):
        self._test, self._client, self._who = test, client, who

    def close(self):
        self._client.close()

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)

        def call(*args):
            begun = time.monotonic()
            try:
                return self._client.call(name, *args)
            finally:
                self._test.took(name, self._who, time.monotonic() - begun)
        return call


class HeavyUseTipTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        # Workers for every client and the miner; a small keypool so hand-outs refill it.
        self.extra_args = [["-keypool=10", "-walletrbf=1", "-rpcthreads=24", "-rpcworkqueue=64"]]

    def run_test(self):
        print(f"random seed {SEED}", flush=True)
        rng = random.Random(SEED)
        self.limit = CALL_LIMIT * self.options.timeout_factor
        self.guard = threading.Lock()
        self.faults = []
        self.slowest = (0.0, "", "")
        self.calls = 0
        self.refusals = {}
        self.largest_lag = (0, "", 0)
        self.blocks = 0
        self.lock_state = {"locked": False, "gen": 0}
        self.passphrase = PASSPHRASES[0]
        self.sent = {name: [] for name in WALLETS}      # txids each wallet answered sent
        self.bumped = {name: [] for name in WALLETS}    # originals a bump replaced
        node = self.nodes[0]
        self.external = [wr.bech32_address(wr.REGTEST_HRP, 0, bytes(rng.getrandbits(8) for _ in range(20)))
                         for _ in range(30)]

        for name in WALLETS:
            node.createwallet(name, False, False, self.passphrase if name == ENCRYPTED else "")
        node.wallet_rpc(ENCRYPTED).walletpassphrase(self.passphrase, 600)
        for name in WALLETS:
            node.generatetoaddress(10, node.wallet_rpc(name).getnewaddress())
        node.generatetoaddress(100, self.external[0])
        for name in WALLETS:
            w = node.wallet_rpc(name)
            w.sendmany("", {w.getnewaddress(): 2 for _ in range(40)})
        node.generatetoaddress(1, self.external[0])
        node.syncwithvalidationinterfacequeue()

        self.mix_over = threading.Event()
        self.clients_done = threading.Event()
        clients = [threading.Thread(target=self.client, args=(name, i, random.Random(rng.getrandbits(64))))
                   for name in WALLETS for i in range(CLIENTS_PER_WALLET)]
        miner = threading.Thread(target=self.miner)
        begun = time.monotonic()
        for t in clients + [miner]:
            t.start()
        try:
            # The mix's length only: no answer is judged by it.
            self.mix_over.wait(MIX_SECONDS)
        finally:
            # A client's call ends within its connection's timeout.
            self.mix_over.set()
            for t in clients:
                t.join(3 * self.limit)
            self.clients_done.set()
            self.mix_time = time.monotonic() - begun
            miner.join(3 * self.limit)
        if any(t.is_alive() for t in clients + [miner]):
            raise TestFailure("a client or the miner did not end")

        n = self.timed(self.node_client(), "end")
        n.syncwithvalidationinterfacequeue()
        best = n.getbestblockhash()
        for name in WALLETS:
            w = self.timed(node.wallet_rpc(name, self.limit + 30), f"{name} end")
            last = w.listsinceblock(best)["lastblock"]
            if last != best:
                self.fault(f"{name}: after the queue drained its last block is {last}, the tip {best}")
            w.close()
        n.close()
        self.report()

    # ---- bookkeeping ----

    def node_client(self):
        with open(self.nodes[0].cookie_path, encoding="utf-8") as f:
            user, password = f.read().strip().split(":", 1)
        return RPCClient("127.0.0.1", self.nodes[0].rpc_port, user, password, timeout=self.limit + 30)

    def timed(self, client, who):
        return Timed(self, client, who)

    def took(self, method, who, seconds):
        with self.guard:
            self.calls += 1
            if seconds > self.slowest[0]:
                self.slowest = (seconds, method, who)
        if seconds > self.limit:
            self.fault(f"{who}: {method} answered after {seconds:.1f}s, over the {self.limit:.0f}s guard")

    def fault(self, text):
        with self.guard:
            self.faults.append(text)
        print("FAULT: " + text, flush=True)

    def maybe_locked(self, before):
        with self.guard:
            after = dict(self.lock_state)
        return before["locked"] or after["locked"] or before["gen"] != after["gen"]

    def refused(self, wallet, call, e, before, allowed):
        """A refusal the call documents; being locked only on the encrypted wallet
        while some moment of the call may have found it locked."""
        may_lock = wallet == ENCRYPTED and self.maybe_locked(before)
        if may_lock and (e.code, e.message) == LOCKED:
            pass
        elif not any(e.code == code and text in e.message for code, text in allowed):
            self.fault(f"{wallet}: {call} answered {e.code} {e.message!r}; expected one of {allowed}"
                       + (" or -13" if may_lock else ""))
            return
        with self.guard:
            self.refusals[e.code] = self.refusals.get(e.code, 0) + 1

    # ---- the miner ----

    def miner(self):
        n = self.timed(self.node_client(), "miner")
        probes = {name: self.timed(self.nodes[0].wallet_rpc(name, self.limit + 30), f"miner {name}")
                  for name in WALLETS}
        try:
            while not self.clients_done.is_set():
                n.generatetoaddress(1, self.external[0])
                self.blocks += 1
                tip = n.getblockcount()
                for name, w in probes.items():
                    lag = self.lag(w, tip)
                    with self.guard:
                        if lag > self.largest_lag[0]:
                            self.largest_lag = (lag, name, tip)
                    if lag > LAG_LIMIT:
                        self.fault(f"{name}: {lag} blocks behind the node's height {tip}")
                self.clients_done.wait(BLOCK_PAUSE)
        except Exception as e:
            self.fault(f"miner: {type(e).__name__}: {e}")
        finally:
            n.close()
            for w in probes.values():
                w.close()

    def processed(self, w, height):
        """Whether the wallet has taken in the block at this height."""
        try:
            w.rescanblockchain(height, height)
            return True
        except JSONRPCError as e:
            if (e.code, e.message) == (-8, "Invalid start_height"):
                return False
            raise

    def lag(self, w, tip):
        """How far the wallet stands below tip: exact up to the limit, above it
        the depth of the first processed block found going down."""
        back, step = 0, 1
        while back < tip:
            if self.processed(w, tip - back):
                return back
            if back >= LAG_LIMIT:
                step *= 2
            back = min(tip, back + step)
        return tip

    # ---- the clients ----

    def client(self, wallet, index, rng):
        w = self.timed(self.nodes[0].wallet_rpc(wallet, self.limit + 30), f"{wallet}/{index}")
        n = self.timed(self.node_client(), f"{wallet}/{index}")
        if wallet == ENCRYPTED and index == 0:
            ops = (["lock", "change", "send", "read"], [30, 10, 30, 30])
        elif index == 1:
            ops = (["address", "change_address", "refill", "send", "read"], [30, 20, 15, 20, 15])
        else:
            ops = (["send", "sendmany", "raw", "bump", "abandon", "address", "read"], [28, 15, 15, 14, 6, 8, 14])
        try:
            for _ in range(STEPS_PER_CLIENT):
                if self.mix_over.is_set():
                    break
                op = rng.choices(ops[0], ops[1])[0]
                with self.guard:
                    before = dict(self.lock_state)
                try:
                    getattr(self, "op_" + op)(wallet, w, n, rng, before)
                except JSONRPCError as e:
                    self.refused(wallet, op, e, before, FUNDS)
        except Exception as e:  # an answer of no known shape: reported, the others go on
            self.fault(f"{wallet}/{index}: {type(e).__name__}: {e}")
        finally:
            w.close()
            n.close()

    def answered(self, wallet, txid):
        with self.guard:
            self.sent[wallet].append(txid)

    def op_send(self, wallet, w, n, rng, before):
        self.answered(wallet, w.sendtoaddress(rng.choice(self.external), round(rng.uniform(0.01, 0.5), 4)))

    def op_sendmany(self, wallet, w, n, rng, before):
        to = {a: round(rng.uniform(0.01, 0.3), 4) for a in rng.sample(self.external, rng.randint(2, 4))}
        self.answered(wallet, w.sendmany("", to))

    def op_raw(self, wallet, w, n, rng, before):
        raw = n.createrawtransaction([], {rng.choice(self.external): round(rng.uniform(0.01, 0.5), 4)})
        try:
            funded = w.fundrawtransaction(raw, {"lockUnspents": True, "replaceable": True})
        except JSONRPCError as e:
            self.refused(wallet, "fundrawtransaction", e, before, [(-4, "Insufficient funds"), (-6, "Insufficient funds")])
            return
        inputs = [{"txid": i["txid"], "vout": i["vout"]} for i in n.decoderawtransaction(funded["hex"])["vin"]]
        try:
            signed = w.signrawtransactionwithwallet(funded["hex"])
            if not signed["complete"]:
                # A parent replaced by a bump since the funding took its change.
                gone = all(x["error"] == "Input not found or already spent" for x in signed.get("errors", []))
                if not gone and not (wallet == ENCRYPTED and self.maybe_locked(before)):
                    self.fault(f"{wallet}: signrawtransactionwithwallet left {signed.get('errors')} unsigned")
            else:
                self.answered(wallet, n.sendrawtransaction(signed["hex"]))
                return
        except JSONRPCError as e:
            self.refused(wallet, "signrawtransactionwithwallet/sendrawtransaction", e, before, [(-26, "-"), (-25, "")])
        try:
            w.lockunspent(True, inputs)
        except JSONRPCError as e:
            # Spent meanwhile by the change's replacement, or never locked.
            self.refused(wallet, "lockunspent", e, before, [(-8, "Invalid parameter, expected locked output"),
                                                             (-8, "Invalid parameter, expected unspent output")])

    def op_bump(self, wallet, w, n, rng, before):
        with self.guard:
            open_txs = [t for t in self.sent[wallet][-12:] if t not in self.bumped[wallet]]
        if not open_txs:
            return
        old = rng.choice(open_txs)
        try:
            new = w.bumpfee(old)["txid"]
        except JSONRPCError as e:
            self.refused(wallet, "bumpfee", e, before, [
                (-8, "Transaction has descendants in the wallet"), (-8, "Transaction has descendants in the mempool"),
                (-4, "Transaction has descendants in the wallet"), (-4, "Transaction has descendants in the mempool"),
                (-4, "already bumped by transaction"), (-4, "Transaction has been mined"),
                (-4, "Insufficient funds"), (-6, "Insufficient funds"), (-4, "too long of a mempool chain"),
                (-4, "The mempool refused the replacement transaction: ")]
                + ([(-4, "Can't sign transaction.")] if wallet == ENCRYPTED and self.maybe_locked(before) else []))
            return
        with self.guard:
            self.bumped[wallet].append(old)
            self.sent[wallet].append(new)

    def op_abandon(self, wallet, w, n, rng, before):
        with self.guard:
            replaced = list(self.bumped[wallet])
        if replaced:
            try:
                w.abandontransaction(rng.choice(replaced))
            except JSONRPCError as e:
                self.refused(wallet, "abandontransaction", e, before,
                             [(-5, "Transaction not eligible for abandonment")])

    def op_address(self, wallet, w, n, rng, before):
        self.hand_out(wallet, w.getnewaddress, before)

    def op_change_address(self, wallet, w, n, rng, before):
        self.hand_out(wallet, w.getrawchangeaddress, before)

    def hand_out(self, wallet, call, before):
        try:
            call()
        except JSONRPCError as e:
            # Keys past the pool need the secrets of a locked wallet.
            if not (wallet == ENCRYPTED and self.maybe_locked(before) and e.code == -12):
                raise

    def op_refill(self, wallet, w, n, rng, before):
        w.keypoolrefill(rng.randint(10, 30))

    def op_read(self, wallet, w, n, rng, before):
        if rng.random() < 0.5:
            w.getbalances()
        else:
            w.listunspent(0)

    def op_lock(self, wallet, w, n, rng, before):
        """The only client that locks the wallet: its payment while locked is refused."""
        with self.guard:
            self.lock_state["locked"] = True
            self.lock_state["gen"] += 1
        w.walletlock()
        try:
            txid = w.sendtoaddress(self.external[1], 0.01)
            self.fault(f"{wallet}: sendtoaddress on a wallet walletlock locked answered {txid} sent")
        except JSONRPCError as e:
            if (e.code, e.message) != LOCKED:
                self.fault(f"{wallet}: sendtoaddress on a locked wallet answered {e.code} {e.message!r}")
        with self.guard:
            self.lock_state["gen"] += 1
        w.walletpassphrase(self.passphrase, 600)
        with self.guard:
            self.lock_state["locked"] = False

    def op_change(self, wallet, w, n, rng, before):
        # The change locks the wallet for a moment under its lock.
        with self.guard:
            self.lock_state["gen"] += 1
        new = PASSPHRASES[1] if self.passphrase == PASSPHRASES[0] else PASSPHRASES[0]
        w.walletpassphrasechange(self.passphrase, new)
        self.passphrase = new
        with self.guard:
            self.lock_state["gen"] += 1

    def report(self):
        with self.guard:
            faults = list(self.faults)
            sent = {name: len(txids) for name, txids in self.sent.items()}
            bumped = {name: len(txids) for name, txids in self.bumped.items()}
        lag, lag_wallet, lag_tip = self.largest_lag
        seconds, method, who = self.slowest
        print(f"{self.mix_time:.1f}s of calls, {self.blocks} blocks mined meanwhile; {self.calls} calls; payments "
              f"answered {sent}, bumps {bumped}; refusals by code {self.refusals}", flush=True)
        print(f"largest lag {lag} blocks ({lag_wallet or '-'} at height {lag_tip}); slowest call "
              f"{method} of {who} in {seconds:.2f}s", flush=True)
        assert_equal(faults, [], f"(seed {SEED})")


if __name__ == "__main__":
    sys.exit(HeavyUseTipTest().main())
