#!/usr/bin/python3
"""Eight clients pay from one encrypted wallet at once (sendtoaddress, sendmany,
fundrawtransaction with signrawtransactionwithwallet and sendrawtransaction,
bumpfee, abandontransaction, lockunspent, walletlock and walletpassphrase) and
read its balances, coins and history meanwhile. Every answer is judged against a
model the test builds itself from the blocks (getblock verbosity 2) and the
mempool, over the scripts of the addresses the wallet handed out and of the
change found in its transactions: a payment answered sent is held by the pool or
a block, no coin is spent by two answered payments that do not replace one
another, each client finds its payment in its next listing, a refusal carries a
known code and leaves nothing in the pool, a read never counts more than the
wallet can hold nor lists a coin a block spent, and once a block holds the
payments the balances and the coins equal the model exactly."""

import os
import random
import sys
import threading
import time
from decimal import Decimal

from test_framework import wallet_records as wr
from test_framework.framework import ZelnoTestFramework
from test_framework.rpc import JSONRPCError, RPCClient
from test_framework.util import TestFailure, assert_equal

COIN = 100_000_000
PASSPHRASE = "concurrent payments passphrase"
THREADS = 8
OPS_PER_ROUND = 20
ROUNDS = 4
# The long mode (a measure, not a CTest run): rounds repeat for this many
# seconds with ten clients (three of them holding the wallet lock: address
# hand-outs with keypoolrefill, setlabel then listtransactions 500, a coin
# locked for 50 ms) and a block every 0.7 s.
LONG_SECONDS = int(os.environ.get("ZELNO_CONCURRENT_PAYMENTS_SECONDS", "0"))
# The long mode's chain from a peer: "relay" starts a second node that the
# payments reach by relay and that mines the blocks (its blocks reach the wallet
# from the network thread, and may confirm a bump's original), "dandelion" the
# same with -dandelion on both nodes.
PEER = os.environ.get("ZELNO_CONCURRENT_PAYMENTS_PEER", "") if LONG_SECONDS else ""
if PEER not in ("", "relay", "dandelion"):
    raise SystemExit(f"ZELNO_CONCURRENT_PAYMENTS_PEER={PEER!r}: expected relay or dandelion")
# More than any one payment or bump of this test pays in fees.
FEE_CAP = 100_000
LOCKED_TEXT = "Error: Please enter the wallet passphrase with walletpassphrase first."


def zel(value):
    return int((Decimal(str(value)) * COIN).to_integral_value())


class Refusal(Exception):
    pass


class ConcurrentPaymentsTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 2 if PEER else 1
        relay = ["-dandelion"] if PEER == "dandelion" else []
        self.extra_args = [["-keypool=40", "-walletrbf=1", "-rpcthreads=24" if LONG_SECONDS else "-rpcthreads=12"]
                           + relay, ["-rpcthreads=8"] + relay][:self.num_nodes]

    def run_test(self):
        self.seed = 136006
        print(f"random seed {self.seed}", flush=True)
        rng = random.Random(self.seed)
        node = self.nodes[0]
        self.local = threading.local()
        if PEER:
            self.connect_nodes(1, 0)
        node.createwallet("w", False, False, PASSPHRASE)
        self.w = node.wallet_rpc("w")
        self.w.walletpassphrase(PASSPHRASE, 600)

        self.guard = threading.Lock()
        self.blocks_lock = threading.Lock()
        self.faults = []
        self.mine_scripts = set()      # scriptPubKey hex of the wallet's addresses
        self.external = set()          # addresses of no wallet, made here
        self.answered = {}             # txid -> (call, inputs)
        self.replaced_by = {}          # answered original -> answered replacement
        self.abandoned = set()
        self.double_spends = set()     # coins found spent by payments that do not replace one another
        self.listed_coins = set()      # (txid, vout) any listunspent answered
        self.blocks = []               # getblock verbosity 2, by height
        self.lock_state = {"locked": False, "gen": 0}
        self.tx_cache = {}
        self.outflow = 0               # amounts and fee caps of every paying call begun this round
        self.funding = {"inflight": 0, "gen": 0}
        self.maybe_locked_coins = set()
        self.seq = 0                   # orders the test's calls: begun and answered
        self.started = {}              # answered txid -> when the call that made it began
        self.held = {}                 # coin lock_coin locked -> when the lock was answered (None: asked)
        self.funded_held = {}          # coin a funding answered locked, not yet released -> that funding
        self.locks = []                # (coin, when lockunspent answered it locked) of coins found spent
        self.checked = {"balance reads": 0, "coin reads": 0, "coin totals": 0, "refusals": 0, "listings judged": 0,
                        "blocks": 0, "reorganisations": 0, "lost to a block": 0,
                        "listings a state only with a coin lockunspent locked": 0,
                        "of them missing an in-flight payment's input and change": 0}
        self.ops = []                  # (txid, replaced original or None, begun, answered) of the round
        self.listings = []             # (begun, answered, coins listed, thread) of the round's listunspent 0
        self.lock_spans = []           # (coin, begun, ended or None, who, thread) of the round's coin locks

        self.external_pool = [self.new_external(rng) for _ in range(60)]
        # The long mode pays the wallet's own addresses, so that its coins last.
        self.payees = self.external_pool
        for _ in range(10):
            node.generatetoaddress(1, self.handed_out(self.w))
        node.generatetoaddress(100, self.external_pool[0])
        split = self.w.sendmany("", {self.handed_out(self.w): 2 for _ in range(40)})
        self.record_answer("sendmany", split)
        node.generatetoaddress(1, self.external_pool[0])
        self.node.syncwithvalidationinterfacequeue()
        self.peer_synced()
        self.end_state("setup")
        if LONG_SECONDS:
            self.payees = [self.handed_out(self.w) for _ in range(60)]

        threads_n = 10 if LONG_SECONDS else THREADS
        deadline = time.monotonic() + LONG_SECONDS
        round_no = -1
        while True:
            round_no += 1
            if LONG_SECONDS == 0 and round_no >= ROUNDS:
                break
            if LONG_SECONDS and time.monotonic() > deadline:
                break
            self.round_model = self.walk()
            self.round_base = dict(self.round_model["coins"])
            self.round_total = sum(v for v, _, _ in self.round_model["coins"].values())
            with self.guard:
                self.outflow = 0
            threads = [threading.Thread(target=self.worker, args=(i, random.Random(rng.getrandbits(64)), round_no))
                       for i in range(threads_n)]
            self.round_over = threading.Event()
            miner = threading.Thread(target=self.miner) if LONG_SECONDS else None
            for t in threads:
                t.start()
            if miner:
                miner.start()
            for t in threads:
                t.join(120)
                if t.is_alive():
                    raise TestFailure(f"a client thread of round {round_no} did not end")
            self.round_over.set()
            if miner:
                miner.join(60)
            self.round_end(round_no)
        self.report()

    @property
    def node(self):
        """A node client of the calling thread's own: one connection serves one caller."""
        client = getattr(self.local, "node", None)
        if client is None:
            with open(self.nodes[0].cookie_path, encoding="utf-8") as f:
                user, password = f.read().strip().split(":", 1)
            client = self.local.node = RPCClient("127.0.0.1", self.nodes[0].rpc_port, user, password, timeout=120)
        return client

    @property
    def peer(self):
        """The calling thread's client of the node that mines: the peer, or the wallet's node."""
        if not PEER:
            return self.node
        client = getattr(self.local, "peer", None)
        if client is None:
            client = self.local.peer = self.nodes[1].rpc_client(120)
        return client

    def peer_synced(self):
        """Waits until both nodes have the same tip (the peer's blocks reached the
        wallet's node and the other way round), then the wallet has taken them in."""
        if not PEER:
            return
        deadline = time.monotonic() + 120
        while self.node.getbestblockhash() != self.peer.getbestblockhash():
            if time.monotonic() > deadline:
                raise TestFailure("the two nodes did not reach one tip within 120 s")
            time.sleep(0.05)
        self.node.syncwithvalidationinterfacequeue()

    # ---- the model ----

    def new_external(self, rng):
        address = wr.bech32_address(wr.REGTEST_HRP, 0, bytes(rng.getrandbits(8) for _ in range(20)))
        self.external.add(address)
        return address

    def handed_out(self, client):
        address = client.getnewaddress()
        self.learn_address(client, address)
        return address

    def learn_address(self, client, address):
        info = client.getaddressinfo(address)
        if not info["ismine"]:
            self.fault(f"getaddressinfo {address} answered ismine false for an address the wallet handed out")
        with self.guard:
            self.mine_scripts.add(info["scriptPubKey"])

    def learn_outputs(self, client, tx):
        """Change of the wallet's own transactions: every output to no address made
        here must be the wallet's."""
        for out in tx["vout"]:
            script = out["scriptPubKey"]
            with self.guard:
                if script["hex"] in self.mine_scripts or script.get("address") in self.external:
                    continue
            info = client.getaddressinfo(script["address"])
            if not info["ismine"]:
                self.fault(f"{tx['txid']} pays {script['address']}, neither the wallet's nor a payee's")
            with self.guard:
                self.mine_scripts.add(info["scriptPubKey"])

    def walk(self):
        """Chain and mempool as the node holds them, read block by block; the
        wallet's coins from the scripts collected so far."""
        node = self.node
        tip = node.getblockcount()
        with self.blocks_lock:
            # A block of another branch goes, with every block above it.
            while self.blocks and (len(self.blocks) > tip + 1 or
                                   node.getblockhash(len(self.blocks) - 1) != self.blocks[-1]["hash"]):
                self.blocks.pop()
                with self.guard:
                    self.checked["reorganisations"] += 1
            while len(self.blocks) <= tip:
                self.blocks.append(node.getblock(node.getblockhash(len(self.blocks)), 2))
        chain_txs, created, spent = {}, {}, {}
        for height, block in enumerate(self.blocks):
            for i, tx in enumerate(block["tx"]):
                chain_txs[tx["txid"]] = height
                for vin in tx["vin"]:
                    if "coinbase" not in vin:
                        spent[(vin["txid"], vin["vout"])] = tx["txid"]
                for out in tx["vout"]:
                    created[(tx["txid"], out["n"])] = (zel(out["value"]), out["scriptPubKey"]["hex"], i == 0, height)
        pool = {}
        for txid in node.getrawmempool():
            try:
                pool[txid] = node.getrawtransaction(txid, True)
            except JSONRPCError as e:
                if e.code != -5:
                    raise  # gone meanwhile: mined or replaced
        with self.guard:
            scripts = set(self.mine_scripts)
        coins = {}
        for outpoint, (value, script, coinbase, height) in created.items():
            if script in scripts and outpoint not in spent:
                coins[outpoint] = (value, coinbase, tip - height + 1)
        return {"tip": tip, "chain_txs": chain_txs, "spent": spent, "coins": coins, "pool": pool}

    def record_answer(self, call, txid, client=None):
        client = client or self.w
        # Only this test bumps, and only what it recorded: nothing else may take it out.
        raw = self.find_tx(txid)
        if raw is None:
            self.fault(f"{call} answered {txid} sent, but neither the mempool nor a block holds it")
            return
        with self.guard:
            self.answered[txid] = (call, [(i["txid"], i["vout"]) for i in raw["vin"]])
            self.started[txid] = getattr(self.local, "start", 0)
        self.learn_outputs(client, raw)

    def find_tx(self, txid):
        """The transaction from the pool or the blocks walked, kept once read."""
        with self.guard:
            if txid in self.tx_cache:
                return self.tx_cache[txid]
        for block in list(self.blocks):
            for tx in block["tx"]:
                if tx["txid"] == txid:
                    return tx
        try:
            tx = self.node.getrawtransaction(txid, True)
        except JSONRPCError as e:
            if e.code != -5:
                raise
            if not LONG_SECONDS:
                return None
            # Mined meanwhile by the long mode's blocks: in one not walked yet.
            self.walk()
            for block in list(self.blocks):
                for tx in block["tx"]:
                    if tx["txid"] == txid:
                        return tx
            if not PEER:
                return None
            # Out of the pool for a block from the peer that holds a conflict
            # (a bump's original), or still in a stem: the wallet's record.
            client = self.nodes[0].wallet_rpc("w")
            try:
                tx = self.node.decoderawtransaction(client.gettransaction(txid)["hex"])
            except JSONRPCError as e:
                if e.code != -5:
                    raise
                return None
            finally:
                client.close()
        with self.guard:
            self.tx_cache[txid] = tx
        return tx

    def fault(self, text):
        with self.guard:
            self.faults.append(text)
        print("FAULT: " + text, flush=True)

    # ---- the clients ----

    def lock_snapshot(self):
        with self.guard:
            return dict(self.lock_state)

    def maybe_locked(self, before):
        after = self.lock_snapshot()
        return before["locked"] or after["locked"] or before["gen"] != after["gen"]

    def refused(self, call, e, before, allowed):
        """A refusal: a known code and text, -13 only when the wallet was locked
        at some moment of the call."""
        if e.code == -13:
            if e.message != LOCKED_TEXT or not self.maybe_locked(before):
                self.fault(f"{call} answered -13 {e.message!r} while the wallet stayed unlocked")
            return
        for code, text in allowed:
            if e.code == code and text in e.message:
                with self.guard:
                    self.checked["refusals"] += 1
                return
        self.fault(f"{call} answered {e.code} {e.message!r}; expected one of {allowed} or -13")

    def paid(self, client, call, txid, replaces=None):
        self.record_answer(call, txid, client)
        # The newest entries: eight clients add a few dozen at most meanwhile.
        listing = {t["txid"] for t in client.listtransactions("*", 100)}
        if txid not in listing:
            full = {t["txid"]: t for t in client.listtransactions("*", 100000)}
            self.fault(f"{call} answered {txid}, absent from the same client's next listtransactions (of 100; "
                       f"in all of {len(full)}: {full.get(txid, {}).get('confirmations', 'no')} confirmations)")
        # In the wallet by now: a listing begun later must show it.
        with self.guard:
            self.ops.append((txid, replaces, self.local.start, self.seq + 1))
        self.tick()

    def miner(self):
        try:
            while not self.round_over.wait(0.7):
                self.peer.generatetoaddress(1, self.external_pool[0])
                with self.guard:
                    self.checked["blocks"] += 1
        finally:
            self.node.close()
            self.peer.close()

    def holder(self, client, index, rng):
        """The long mode's callers that hold the wallet lock."""
        before = self.lock_snapshot()
        try:
            self.hold(client, index, rng)
        except JSONRPCError as e:
            self.refused("keypoolrefill", e, before, [])

    def hold(self, client, index, rng):
        if index == 7:
            client.keypoolrefill()
            self.handed_out(client)
        elif index == 8:
            address = self.handed_out(client)
            client.setlabel(address, f"label {rng.randint(0, 9)}")
            client.listtransactions("*", 500)
        else:
            self.local.start = self.tick()
            self.lock_coin(client, rng, hold=0.05)

    def worker(self, index, rng, round_no):
        client = self.nodes[0].wallet_rpc("w")
        own = [self.handed_out(client) for _ in range(2)]
        try:
            for step in range(OPS_PER_ROUND):
                if index >= 7:
                    self.holder(client, index, rng)
                    continue
                if index == 0 and step % 4 == 1:
                    self.lock_cycle(client)
                    continue
                self.one_call(client, rng, own)
        except Exception as e:  # an answer of no known shape: report, do not hang the others
            self.fault(f"client {index} round {round_no}: {type(e).__name__}: {e}")
        finally:
            client.close()
            self.node.close()

    def spend(self, amount):
        """Counted before a paying call begins: what the call may take out of the wallet."""
        with self.guard:
            self.outflow += zel(amount) + FEE_CAP

    def tick(self):
        with self.guard:
            self.seq += 1
            return self.seq

    def one_call(self, client, rng, own):
        self.local.start = self.tick()
        op = rng.choices(["send", "sendself", "sendmany", "raw", "bump", "abandon", "lock", "broke", "read"],
                         [24, 5, 14, 10, 13, 5, 8, 3, 40])[0]
        before = self.lock_snapshot()
        funds = [(-6, "Insufficient funds"), (-6, "Transaction has too long of a mempool chain"), (-26, "-")]
        try:
            if op == "send":
                value = round(rng.uniform(0.05, 1.2), 4)
                self.spend(value)
                txid = client.sendtoaddress(rng.choice(self.payees), value)
                self.paid(client, "sendtoaddress", txid)
            elif op == "sendself":
                self.spend(0)
                txid = client.sendtoaddress(rng.choice(own), round(rng.uniform(0.05, 1.2), 4))
                self.paid(client, "sendtoaddress to itself", txid)
            elif op == "sendmany":
                to = {a: round(rng.uniform(0.05, 0.8), 4) for a in rng.sample(self.payees, rng.randint(2, 3))}
                self.spend(sum(Decimal(str(v)) for v in to.values()))
                txid = client.sendmany("", to)
                self.paid(client, "sendmany", txid)
            elif op == "broke":
                client.sendtoaddress(rng.choice(self.payees), 100000)
                self.fault("sendtoaddress of 100000 answered sent from a wallet of far less")
            elif op == "raw":
                self.raw_payment(client, rng, before)
            elif op == "bump":
                self.bump(client, rng, before)
            elif op == "abandon":
                self.abandon(client, rng)
            elif op == "lock":
                self.lock_coin(client, rng)
            else:
                self.read(client, rng)
        except JSONRPCError as e:
            self.refused(op, e, before, funds)

    def raw_payment(self, client, rng, before):
        value = round(rng.uniform(0.05, 1.0), 4)
        raw = self.node.createrawtransaction([], {rng.choice(self.payees): value})
        with self.guard:
            self.funding["inflight"] += 1
            self.funding["gen"] += 1
        funding_began = self.tick()
        try:
            funded = client.fundrawtransaction(raw, {"lockUnspents": True, "replaceable": True})
            inputs = [{"txid": i["txid"], "vout": i["vout"]}
                      for i in self.node.decoderawtransaction(funded["hex"])["vin"]]
            # Locked from the funding on, until spent or unlocked: any time up to the round's end.
            for i in inputs:
                self.lock_span((i["txid"], i["vout"]), funding_began, who="fundrawtransaction lockUnspents")
            with self.guard:
                self.maybe_locked_coins.update((i["txid"], i["vout"]) for i in inputs)
                # Coins another client holds locked stay its own to unlock.
                theirs = [i for i in inputs if (i["txid"], i["vout"]) in self.held]
                chosen_locked = [i for i in theirs if self.held[(i["txid"], i["vout"])] is not None
                                 and self.held[(i["txid"], i["vout"])] < funding_began]
            inputs = [i for i in inputs if i not in theirs]
            mine = self.tick()
            with self.guard:
                clashes = {(i["txid"], i["vout"]): self.funded_held[(i["txid"], i["vout"])] for i in inputs
                           if (i["txid"], i["vout"]) in self.funded_held}
                for i in inputs:
                    self.funded_held[(i["txid"], i["vout"])] = mine
            if clashes:
                self.fault(f"fundrawtransaction with lockUnspents (answer {mine}) funded with {clashes}, coins an "
                           f"earlier fundrawtransaction (answer shown) answered locked and still holds: "
                           f"{funded['hex']}")
            if chosen_locked:
                self.fault(f"fundrawtransaction, begun after lockunspent locked {chosen_locked}, funded with them")
        except JSONRPCError as e:
            self.refused("fundrawtransaction", e, before, [(-4, "Insufficient funds"), (-6, "Insufficient funds")])
            return
        finally:
            with self.guard:
                self.funding["inflight"] -= 1
        self.spend(value)
        try:
            signed = client.signrawtransactionwithwallet(funded["hex"])
            if not signed["complete"]:
                # A parent replaced by a bump since the funding took its change.
                gone = all(x["error"] == "Input not found or already spent" for x in signed.get("errors", []))
                if not gone and not self.maybe_locked(before):
                    self.fault(f"signrawtransactionwithwallet left {signed.get('errors')} on an unlocked wallet")
                raise Refusal()
            txid = self.node.sendrawtransaction(signed["hex"])
        except (JSONRPCError, Refusal) as e:
            if isinstance(e, JSONRPCError):
                self.refused("signrawtransactionwithwallet/sendrawtransaction", e, before,
                             [(-26, "-"), (-25, "")])
            self.release(inputs, mine)
            try:
                if inputs:
                    client.lockunspent(True, inputs)
            except JSONRPCError as u:
                # Another funding may have chosen the same coin and unlocked it first.
                if (u.code, u.message) == (-8, "Invalid parameter, expected locked output"):
                    print(f"NOTE: unlock of {inputs} (funding {mine}) found one unlocked", flush=True)
                else:
                    self.fault(f"lockunspent true of the coins fundrawtransaction locked answered {u.code} "
                               f"{u.message!r}")
            return
        self.release(inputs, mine)
        self.paid(client, "sendrawtransaction", txid)

    def release(self, inputs, funding):
        with self.guard:
            for i in inputs:
                if self.funded_held.get((i["txid"], i["vout"])) == funding:
                    del self.funded_held[(i["txid"], i["vout"])]

    def bump(self, client, rng, before):
        with self.guard:
            open_txs = [t for t in self.answered if t not in self.replaced_by]
        if not open_txs:
            return
        old = rng.choice(open_txs[-12:])
        self.spend(0)
        try:
            res = client.bumpfee(old)
        except JSONRPCError as e:
            # The commit checks the preconditions again and answers -4 with their text.
            self.refused("bumpfee", e, before, [
                (-8, "Transaction has descendants in the wallet"), (-8, "Transaction has descendants in the mempool"),
                (-4, "Transaction has descendants in the wallet"), (-4, "Transaction has descendants in the mempool"),
                (-4, "already bumped by transaction"), (-4, "Transaction has been mined"), (-6, "Insufficient funds"),
                (-4, "Insufficient funds")] + ([(-4, "bad-txns-inputs-missingorspent")] if LONG_SECONDS else [])
                # A payment still in its stem: the stem pool takes no replacement.
                + ([(-4, "txn-mempool-conflict")] if PEER == "dandelion" else []))
            return
        with self.guard:
            self.replaced_by[old] = res["txid"]
        self.paid(client, "bumpfee", res["txid"], replaces=old)
        replaces = client.gettransaction(res["txid"]).get("replaces_txid")
        if replaces != old:
            self.fault(f"gettransaction {res['txid']} answered replaces_txid {replaces}, bumped from {old}")

    def abandon(self, client, rng):
        with self.guard:
            pick = list(self.replaced_by) or list(self.answered)
        if not pick:
            return
        txid = rng.choice(pick)
        try:
            client.abandontransaction(txid)
        except JSONRPCError as e:
            if (e.code, e.message) != (-5, "Transaction not eligible for abandonment"):
                self.fault(f"abandontransaction {txid} answered {e.code} {e.message!r}")
            return
        with self.guard:
            self.abandoned.add(txid)

    def lock_coin(self, client, rng, hold=0):
        coins = self.list_coins(client)
        self.judge_listing(coins)
        if not coins:
            return
        c = rng.choice(coins)
        coin = [{"txid": c["txid"], "vout": c["vout"]}]
        outpoint = (c["txid"], c["vout"])
        with self.guard:
            self.maybe_locked_coins.add(outpoint)
            if outpoint in self.held:
                return  # another client's lock cycle holds it
            self.held[outpoint] = None
        lock_begun = self.tick()
        who = f"lockunspent for {int(hold * 1000)} ms after a listing"
        try:
            client.lockunspent(False, coin)
        except JSONRPCError as e:
            with self.guard:
                del self.held[outpoint]
            self.lock_span(outpoint, lock_begun, self.tick(), who)
            if e.code != -8 or e.message not in ("Invalid parameter, expected unspent output",
                                                 "Invalid parameter, output already locked"):
                self.fault(f"lockunspent false {coin} answered {e.code} {e.message!r}")
            return
        locked_at = self.tick()
        with self.guard:
            self.held[outpoint] = locked_at
        time.sleep(hold)
        listed = self.list_coins(client)
        self.judge_listing(listed)
        if any((u["txid"], u["vout"]) == (c["txid"], c["vout"]) for u in listed):
            self.fault(f"listunspent lists {coin} right after this client locked it")
        try:
            client.lockunspent(True, coin)
        except JSONRPCError as e:
            if (e.code, e.message) != (-8, "Invalid parameter, expected unspent output"):
                self.fault(f"lockunspent true {coin}, locked by this client, answered {e.code} {e.message!r}")
            # Spent meanwhile: only by a payment that had chosen it before the lock.
            with self.guard:
                self.locks.append(((c["txid"], c["vout"]), locked_at))
        finally:
            with self.guard:
                del self.held[outpoint]
            self.lock_span(outpoint, lock_begun, self.tick(), who)

    def lock_cycle(self, client):
        """The only caller that locks: while it holds the wallet locked its own
        payment must be refused -13 and leave nothing behind."""
        with self.guard:
            self.lock_state["locked"] = True
            self.lock_state["gen"] += 1
        client.walletlock()
        try:
            txid = client.sendtoaddress(self.external_pool[1], 0.1)
            self.fault(f"sendtoaddress on a wallet locked by walletlock answered {txid} sent")
        except JSONRPCError as e:
            if (e.code, e.message) != (-13, LOCKED_TEXT):
                self.fault(f"sendtoaddress on a locked wallet answered {e.code} {e.message!r}")
        with self.guard:
            self.lock_state["gen"] += 1
        client.walletpassphrase(PASSPHRASE, 600)
        with self.guard:
            self.lock_state["locked"] = False

    def least_held(self):
        """The round's starting total less everything the calls begun so far may
        have paid out: no read may show less, whatever commits meanwhile."""
        with self.guard:
            return self.round_total - self.outflow

    def read(self, client, rng):
        if rng.random() < 0.5:
            b = client.getbalances()["mine"]
            total = zel(b["trusted"]) + zel(b["untrusted_pending"]) + zel(b["immature"])
            bound, least = self.holdable(), self.least_held()
            if total > bound:
                self.fault(f"getbalances answered {b} (total {total}), above the {bound} zelnits the wallet could hold")
            if total < least:
                self.fault(f"getbalances answered {b} (total {total}), below the {least} zelnits the wallet holds "
                           f"at least (a read between two states of a commit?)")
            with self.guard:
                self.checked["balance reads"] += 1
        else:
            with self.guard:
                funding = dict(self.funding)
            coins = self.list_coins(client)
            self.judge_listing(coins)
            with self.guard:
                # Coins locked by a funding still running are known to no one here yet.
                settled = funding["inflight"] == 0 and self.funding["gen"] == funding["gen"]
                locked = set(self.maybe_locked_coins)
                self.checked["coin reads"] += 1
            if settled:
                with self.guard:
                    self.checked["coin totals"] += 1
                listed = {(c["txid"], c["vout"]): zel(c["amount"]) for c in coins}
                total = sum(listed.values()) + sum(self.coin_value(o) for o in locked - set(listed))
                least = self.least_held()
                if total < least:
                    self.fault(f"listunspent 0 answered {len(coins)} coins of {sum(listed.values())} zelnits (with "
                               f"every coin that may be locked {total}), below the {least} the wallet holds at least")

    def coin_value(self, outpoint):
        tx = self.find_tx(outpoint[0])
        return zel(tx["vout"][outpoint[1]]["value"]) if tx is not None else 0

    def holdable(self):
        """Everything the wallet could hold: its unspent coins of the round's chain
        plus every output to no payee of the unconfirmed transactions seen."""
        model = self.round_model
        total = sum(v for v, _, _ in model["coins"].values())
        with self.guard:
            txids = [t for t in self.answered if t not in model["chain_txs"]]
        txs = [self.find_tx(t) for t in txids]
        for txid in self.node.getrawmempool():
            if txid not in txids:
                txs.append(self.find_tx(txid))
        for tx in txs:
            if tx is None:
                continue
            for out in tx["vout"]:
                if out["scriptPubKey"].get("address") not in self.external:
                    total += zel(out["value"])
        return total

    def list_coins(self, client):
        """listunspent 0, kept with when it was asked and answered."""
        begun = self.tick()
        coins = client.listunspent(0)
        answered = self.tick()
        with self.guard:
            self.listings.append((begun, answered, {(c["txid"], c["vout"]) for c in coins}, threading.get_ident()))
        return coins

    def lock_span(self, coin, begun, ended=None, who=""):
        with self.guard:
            self.lock_spans.append((coin, begun, ended, who, threading.get_ident()))

    def judge_listing(self, coins):
        spent = self.round_model["spent"]
        for c in coins:
            outpoint = (c["txid"], c["vout"])
            if outpoint in spent:
                self.fault(f"listunspent lists {outpoint}, spent by block transaction {spent[outpoint]}")
        with self.guard:
            self.listed_coins.update((c["txid"], c["vout"]) for c in coins)

    # ---- after each round ----

    def judge_states(self, round_no, model, lost=frozenset()):
        """Each listunspent 0 of the round is the wallet before or after each
        payment in flight: the coins at the round's start with every payment
        answered before the listing began applied, and a subset of those in
        flight, each applied whole (its inputs gone and its own outputs there,
        a bump's original's outputs gone), less only coins locked meanwhile.
        A payment a block took out (lost: its original or a conflict confirmed)
        may be applied or not in any listing. A listing that is a state only
        with the coins locked meanwhile left out is counted: a judge that knew
        of no lock would call it no state."""
        base = {o for o, (v, coinbase, depth) in self.round_base.items() if not coinbase or depth >= 100}
        with self.guard:
            ops, listings, spans = list(self.ops), list(self.listings), list(self.lock_spans)
            scripts = set(self.mine_scripts)
        effects = {}
        for txid, replaces, begun, answered in ops:
            tx = self.find_tx(txid)
            if tx is None:
                continue
            ins = {(i["txid"], i["vout"]) for i in tx["vin"] if "coinbase" not in i}
            outs = {(txid, o["n"]) for o in tx["vout"] if o["scriptPubKey"]["hex"] in scripts}
            gone = set()
            if replaces:
                old = self.find_tx(replaces)
                if old is not None:
                    gone = {(replaces, o["n"]) for o in old["vout"] if o["scriptPubKey"]["hex"] in scripts}
            effects[txid] = (ins, outs, gone, replaces, begun, answered)

        def state(applied):
            coins = set(base)
            for t in applied:
                coins |= effects[t][1]
            for t in applied:
                ins, _, gone, _, _, _ = effects[t]
                coins -= ins | gone
            return coins

        def is_state(listed, done, flight, excused):
            """Whether some choice of the payments in flight, applied whole, gives
            listed, coins in excused aside; with the choice tried last."""
            # Applied: its own output listed, or an applied one spends or replaces it.
            applied = {t for t in flight if effects[t][1] & listed}
            applied |= {t for t in flight if not effects[t][1] and not (effects[t][0] & listed)}
            grew = True
            while grew:
                grew = False
                for t in flight:
                    if t in applied:
                        continue
                    if any(effects[a][3] == t or (effects[a][0] & effects[t][1]) for a in applied):
                        applied.add(t)
                        grew = True
            # An in-flight payment whose outputs may be hidden by a lock, or that a
            # block took out, is tried both ways.
            unsure = [t for t in flight if t not in applied and
                      (t in lost or (effects[t][1] and effects[t][1] <= excused))]
            for mask in range(1 << min(len(unsure), 8)):
                extra = {unsure[i] for i in range(min(len(unsure), 8)) if mask >> i & 1}
                want = state(set(done) | applied | extra)
                if listed - want or (want - listed) - excused:
                    continue
                return True, applied
            return False, applied

        for begun, answered, listed, reader in listings:
            done = [t for t, e in effects.items() if e[5] < begun and t not in lost]
            flight = [t for t, e in effects.items() if e[4] < answered and (e[5] >= begun or t in lost)]
            locking = [(c, who, locker) for c, b, e, who, locker in spans if b < answered and (e is None or e > begun)]
            excused = {c for c, _, _ in locking}
            ok, applied = is_state(listed, done, flight, excused)
            with self.guard:
                self.checked["listings judged"] += 1
            if not ok:
                want = state(set(done) | applied)
                self.fault(f"round {round_no}: listunspent 0 (asked at {begun}, answered at {answered}) is no state "
                           f"of the wallet: listed beyond it {sorted(listed - want)}, missing "
                           f"{sorted((want - listed) - excused)}; payments in flight {flight}, taken as applied "
                           f"{sorted(applied)}")
                continue
            # Funded coins stay locked to the round's end, and a client knows its
            # own locks; another client's short lock after its listing
            # (lockunspent, as a client that reads then locks) is one a judge
            # may not know of.
            funded = {c for c, who, locker in locking if who.startswith("fundrawtransaction") or locker == reader}
            if excused == funded or is_state(listed, done, flight, funded)[0]:
                continue
            want = state(set(done) | applied)
            hidden = (want - listed) & (excused - funded)
            whole = [t for t in flight if t in applied and effects[t][1] & hidden and effects[t][5] >= begun]
            with self.guard:
                self.checked["listings a state only with a coin lockunspent locked"] += 1
                if whole:
                    self.checked["of them missing an in-flight payment's input and change"] += 1
            if whole:
                print(f"NOTE: round {round_no}: listunspent 0 (asked at {begun}, answered at {answered}) lacks the "
                      f"input and the change {sorted(effects[whole[0]][1] & hidden)} of payment {whole[0]} in flight "
                      f"(answered at {effects[whole[0]][5]}): the change was locked meanwhile by "
                      f"{sorted({who for c, who, _ in locking if c in hidden})}", flush=True)
        with self.guard:
            self.ops, self.listings, self.lock_spans = [], [], []

    def lost_to_blocks(self, model, answered):
        """Answered payments no pool or block holds because a block holds a
        spend of one of their coins (a bump's original, mined by the peer before
        the bump reached it), and those that spend their outputs."""
        held = set(model["pool"]) | set(model["chain_txs"])
        lost = set()
        grew = True
        while grew:
            grew = False
            for txid in answered:
                if txid in held or txid in lost:
                    continue
                tx = self.find_tx(txid)
                if tx is None:
                    continue
                for i in tx["vin"]:
                    spender = model["spent"].get((i.get("txid"), i.get("vout")))
                    if (spender is not None and spender != txid) or i.get("txid") in lost:
                        lost.add(txid)
                        grew = True
                        break
        return lost

    def stems_arrived(self):
        """Waits until the wallet's node holds in its mempool every answered
        payment no block holds nor took out: with -dandelion one may still be in
        its stem (an embargo of 10 s and more)."""
        if PEER != "dandelion":
            return
        deadline = time.monotonic() + 300
        while True:
            self.peer_synced()
            model = self.walk()
            with self.guard:
                answered, replaced_by = dict(self.answered), dict(self.replaced_by)
            lost = self.lost_to_blocks(model, answered)
            waiting = [t for t in answered if t not in model["pool"] and t not in model["chain_txs"]
                       and t not in replaced_by and t not in lost and t not in self.abandoned]
            if not waiting or time.monotonic() > deadline:
                return
            time.sleep(0.5)

    def round_end(self, round_no):
        node = self.node
        self.peer_synced()
        self.stems_arrived()
        model = self.walk()
        pool = set(model["pool"])
        with self.guard:
            answered, replaced_by, abandoned = dict(self.answered), dict(self.replaced_by), set(self.abandoned)
        lost = self.lost_to_blocks(model, answered) if PEER else set()
        with self.guard:
            self.checked["lost to a block"] = len(lost)
        self.judge_states(round_no, model, lost)
        held = pool | set(model["chain_txs"])
        for txid, (call, _) in answered.items():
            if txid not in held and txid not in replaced_by and txid not in lost:
                self.fault(f"round {round_no}: {call} answered {txid} sent; no pool or block holds it")
        for txid in sorted(pool - set(answered)):
            self.fault(f"round {round_no}: mempool holds {txid}, which no call answered sent (a refused payment?)")
        for txid in abandoned & held:
            self.fault(f"round {round_no}: abandontransaction {txid} succeeded on a transaction the pool or a block holds")
        replaces = {new: old for old, new in replaced_by.items()}

        def originals_inputs(txid):
            coins = set()
            while txid in replaces:
                txid = replaces[txid]
                if txid in answered and txid in model["chain_txs"]:
                    coins |= set(answered[txid][1])
            return coins

        spenders = {}
        for txid, (_, inputs) in answered.items():
            for outpoint in inputs:
                # A payment a block took out keeps only the coins its original
                # in the block spends too: an input a bump added is free again
                # for later payments, and those of a lost payment's child are gone.
                if txid in lost and outpoint not in originals_inputs(txid):
                    continue
                spenders.setdefault(outpoint, []).append(txid)
        for outpoint, txids in spenders.items():
            if len(txids) > 1 and not self.one_replacement_chain(txids, replaced_by):
                if outpoint in self.double_spends:
                    continue  # told in an earlier round
                self.double_spends.add(outpoint)
                pool, chain = set(model["pool"]), model["chain_txs"]
                where = {t: "block" if t in chain else "pool" if t in pool else "lost" if t in lost else "nowhere"
                         for t in txids}
                self.fault(f"coin {outpoint} spent by answered payments {txids} that do not replace one another "
                           f"(held by {where}, replaced {[(t, replaced_by.get(t)) for t in txids]}, "
                           f"calls {[answered[t][0] for t in txids]})")
        for coin, locked_at in self.locks:
            begun = [self.started.get(t, 0) for t, (_, inputs) in answered.items() if coin in inputs]
            if not begun:
                self.fault(f"lockunspent true {coin} answered it spent, but no answered payment spends it")
            elif min(begun) > locked_at:
                self.fault(f"coin {coin}, locked by lockunspent, was spent by a payment begun after the lock")
        self.locks = []
        with self.guard:
            listed = set(self.listed_coins)
        for txid, vout in listed:
            if txid not in answered and txid not in model["chain_txs"]:
                self.fault(f"listunspent listed ({txid}, {vout}) of a transaction no call answered and no block holds")

        node.generatetoaddress(1, self.external_pool[0])
        node.syncwithvalidationinterfacequeue()
        self.peer_synced()
        left = node.getrawmempool()
        if left:
            self.fault(f"round {round_no}: the block left {left} in the mempool")
        self.end_state(f"round {round_no}")

    @staticmethod
    def one_replacement_chain(txids, replaced_by):
        # Every spender but one was replaced by another of them.
        return sum(1 for t in txids if replaced_by.get(t) not in txids) == 1

    def end_state(self, what):
        w = self.w
        w.lockunspent(True)
        with self.guard:
            txids = list(self.answered)
        self.walk()
        for block in self.blocks[1:]:
            for tx in block["tx"][1:]:
                self.learn_outputs(w, tx)
        model = self.walk()
        mature = {o: v for o, (v, coinbase, depth) in model["coins"].items() if not coinbase or depth >= 100}
        immature = sum(v for o, (v, _, _) in model["coins"].items() if o not in mature)
        listed = {(c["txid"], c["vout"]): zel(c["amount"]) for c in w.listunspent(1, 9999999)}
        if listed != mature:
            self.fault(f"{what}: listunspent answered {len(listed)} coins, the model holds {len(mature)}: "
                       f"only listed {sorted(set(listed) - set(mature))}, only model {sorted(set(mature) - set(listed))}, "
                       f"amounts differing {[o for o in listed if o in mature and listed[o] != mature[o]]}")
        b = w.getbalances()["mine"]
        got = (zel(b["trusted"]), zel(b["untrusted_pending"]), zel(b["immature"]))
        want = (sum(mature.values()), 0, immature)
        if got != want:
            self.fault(f"{what}: getbalances answered trusted/pending/immature {got}, the model {want}")
        history = {t["txid"]: t for t in w.listtransactions("*", 100000)}
        for txid in txids:
            if txid not in history:
                self.fault(f"{what}: {txid}, answered sent, is missing from listtransactions")
            elif txid in model["chain_txs"]:
                depth = model["tip"] - model["chain_txs"][txid] + 1
                if history[txid]["confirmations"] != depth:
                    self.fault(f"{what}: listtransactions gives {txid} {history[txid]['confirmations']} "
                               f"confirmations, the chain {depth}")
        print(f"{what}: {len(mature)} coins, {sum(mature.values())} zelnits, {len(txids)} payments answered", flush=True)

    def report(self):
        with self.guard:
            faults = list(self.faults)
            counts = (len(self.answered), len(self.replaced_by), len(self.abandoned))
        print(f"answered {counts[0]} payments, {counts[1]} bumps, {counts[2]} abandons; checked {self.checked}",
              flush=True)
        assert_equal(faults, [], "faults against the model (seed %d)" % self.seed)


if __name__ == "__main__":
    sys.exit(ConcurrentPaymentsTest().main())
