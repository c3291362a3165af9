#!/usr/bin/python3
"""Every wallet write path killed (SIGKILL) while it runs, at least 20 rounds
each: address hand-outs with their labels, payments, blocks mined to the
wallet, an import with its rescan, and encryption. After every kill the wallet
file reads "ok" in SQLite's integrity check (Python's sqlite3, before the node
opens it again) and the node starts again with everything a call answered:
every answered address is the wallet's with its label and none is handed out
again, every answered payment and mined block is in the wallet's history, an
answered import holds the whole history its rescan found, an import is kept
whole or not at all and whole once its rescan recorded anything, an answered
encryption left the wallet encrypted (and any encrypted result unlocks).

The kills adapt to the machine: the delay before a kill grows while no call
ends before it, and, for the single-call paths, shrinks while every call does,
until both were seen."""

import os
import random
import sqlite3
import sys
import threading
import time

from test_framework.framework import ZelnoTestFramework
from test_framework.rpc import JSONRPCError
from test_framework.util import assert_equal, wait_until

ROUNDS = 20
MAX_ROUNDS = 60
PASSPHRASE = "killed at random"


class Calls(threading.Thread):
    """Calls fn(0), fn(1), ... until a call fails (the kill) or fn raises
    StopIteration; keeps what the calls answered, in order."""

    def __init__(self, fn):
        super().__init__(daemon=True)
        self.fn = fn
        self.answers = []

    def run(self):
        i = 0
        try:
            while True:
                self.answers.append(self.fn(i))
                i += 1
        except StopIteration:
            pass
        except (OSError, JSONRPCError, Exception):  # the node went away mid-call
            pass


class WalletWriteKillTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [["-keypool=10"]]

    def wallet_file(self, name):
        return os.path.join(self.nodes[0].chain_dir, "wallets", name, "wallet.dat")

    def check_integrity(self, name):
        con = sqlite3.connect(self.wallet_file(name))
        try:
            assert_equal(con.execute("PRAGMA integrity_check").fetchall(), [("ok",)])
        finally:
            con.close()

    def kill_during(self, fn, delay, files):
        """Runs fn in a thread, kills the node after delay seconds, checks the
        files and starts the node again; returns the answers."""
        node = self.nodes[0]
        calls = Calls(fn)
        calls.start()
        time.sleep(delay)
        node.kill()
        calls.join(30)
        assert not calls.is_alive(), "a call outlived the node"
        for name in files:
            self.check_integrity(name)
        self.start_node(0)
        return calls.answers

    def rounds(self, what, one_call, delay, round_fn):
        """round_fn(r, delay) kills one round and says how many of its calls
        answered. Repeated calls: the delay doubles after a round where none
        answered. One call: also halves after a round where it answered, and
        rounds go on (up to MAX_ROUNDS) until both outcomes were seen."""
        answered = unanswered = calls = 0
        r = 0
        while r < ROUNDS or (one_call and (answered == 0 or unanswered == 0) and r < MAX_ROUNDS):
            n = round_fn(r, delay * random.random())
            calls += n
            if n:
                answered += 1
                if one_call and unanswered == 0:
                    delay /= 2
            else:
                unanswered += 1
                if answered == 0:
                    delay = min(delay * 2, 10)
            r += 1
        print(f"{what}: {r} kills, {answered} after an answer, {unanswered} during the first call; "
              f"{calls} answered calls checked", flush=True)
        assert answered > 0, what
        if one_call:
            assert unanswered > 0, what
        return r, answered

    def run_test(self):
        node = self.nodes[0]
        random.seed(110)
        node.createwallet(wallet_name="w", load_on_startup=True)
        node.createwallet(wallet_name="sink", load_on_startup=True)
        w = node.wallet_rpc("w")
        mine_to = w.getnewaddress()
        node.generatetoaddress(110, mine_to)
        sink_address = node.wallet_rpc("sink").getnewaddress()
        handed_out = {mine_to}

        # Address hand-outs with labels.
        def hand_out_round(r, delay):
            client = node.wallet_rpc("w")
            answers = self.kill_during(lambda i: (client.getnewaddress(f"r{r}-{i}"), f"r{r}-{i}"), delay, ["w"])
            w = node.wallet_rpc("w")
            for address, label in answers:
                info = w.getaddressinfo(address)
                assert info["ismine"], address
                assert_equal(info["labels"], [label])
                assert address not in handed_out, address
                handed_out.add(address)
            for _ in range(3):
                address = w.getnewaddress()
                assert address not in handed_out, address
                handed_out.add(address)
            return len(answers)
        self.rounds("hand-out", False, 0.2, hand_out_round)

        # Payments: each round starts on a block, so the unconfirmed chain stays short.
        def payment_round(r, delay):
            node.generatetoaddress(1, sink_address)
            client = node.wallet_rpc("w")
            answers = self.kill_during(lambda i: client.sendtoaddress(sink_address, 0.01), delay, ["w"])
            w = node.wallet_rpc("w")
            for txid in answers:
                assert_equal(w.gettransaction(txid)["txid"], txid)
            return len(answers)
        self.rounds("payment", False, 0.3, payment_round)

        # Blocks mined to the wallet: their coinbases are its history after the crash.
        def block_round(r, delay):
            # A block mined while the node still connects its stored blocks goes
            # on a tip those blocks then outgrow: its coinbase is nobody's.
            wait_until(lambda: self.settled(), 300, what="the stored blocks connected again")
            client = node.rpc
            answers = self.kill_during(lambda i: client.generatetoaddress(1, mine_to)[0], delay, ["w"])
            w = node.wallet_rpc("w")
            coinbases = [node.getblock(block_hash)["tx"][0] for block_hash in answers]
            for txid in coinbases:
                wait_until(lambda: self.known(w, txid), 60, what=f"the coinbase {txid} in the wallet")
            return len(answers)
        self.rounds("block connection", False, 0.3, block_round)

        # An import of the wallet's descriptors into a new watch-only wallet, with
        # the rescan that records their history.
        # The last round's restart may still be connecting its stored blocks, whose
        # coinbases the wallet takes in as they connect: the history is read once
        # every stored block is connected and its notifications have reached it.
        wait_until(lambda: self.settled(), 300, what="the stored blocks connected again")
        node.syncwithvalidationinterfacequeue()
        w = node.wallet_rpc("w")
        descriptors = [{"desc": d["desc"], "timestamp": "now", "active": d["active"], "internal": d.get("internal", False),
                        "range": d.get("range", [0, 0]), "next_index": d.get("next", 0)}
                       for d in w.listdescriptors()["descriptors"]]
        w_history = {t["txid"] for t in w.listtransactions("*", 100000) if t.get("blockheight") is not None}
        w_all = {t["txid"] for t in w.listtransactions("*", 100000)}
        tip_height = node.getblockcount()

        def rescan_round(r, delay):
            name = f"r{r}"
            # A node started again connects its stored blocks for a while: the
            # rescan must see all of them to find the whole history.
            wait_until(lambda: node.getblockcount() >= tip_height, 300, what="the stored blocks connected again")
            node.createwallet(wallet_name=name, disable_private_keys=True, blank=True, load_on_startup=True)
            client = node.wallet_rpc(name)

            def import_and_rescan(i):
                if i:
                    raise StopIteration
                results = client.importdescriptors(descriptors)
                assert all(result["success"] for result in results), results
                return results
            answers = self.kill_during(import_and_rescan, delay, [name])
            wait_until(lambda: self.loaded(name), 60, what=f"{name} loaded")
            found = {t["txid"] for t in node.wallet_rpc(name).listtransactions("*", 100000)}
            if answers:
                assert w_history <= found, "an answered rescan lost transactions"
            assert found <= w_all, "a rescan recorded what the wallet does not hold"
            # The import is one commit made before its rescan: all of it or none,
            # and all of it once the rescan has recorded anything.
            imported = len(node.wallet_rpc(name).listdescriptors()["descriptors"])
            assert imported in (0, len(descriptors)), f"an import kept {imported} of {len(descriptors)} descriptors"
            if answers or found:
                assert imported == len(descriptors), "an import whose rescan had begun was lost"
            node.unloadwallet(name, False)
            return len(answers)
        self.rounds("import and rescan", True, self.duration(lambda: self.rescan_reference(descriptors)) * 1.5, rescan_round)

        # Encryption of a new wallet.
        def encryption_round(r, delay):
            name = f"e{r}"
            node.createwallet(wallet_name=name, load_on_startup=True)
            client = node.wallet_rpc(name)

            def encrypt(i):
                if i:
                    raise StopIteration
                return client.encryptwallet(PASSPHRASE)
            answers = self.kill_during(encrypt, delay, [name])
            wait_until(lambda: self.loaded(name), 60, what=f"{name} loaded")
            e = node.wallet_rpc(name)
            encrypted = "unlocked_until" in e.getwalletinfo()
            if answers:
                assert encrypted, "an answered encryption was lost"
            if encrypted:
                e.walletpassphrase(PASSPHRASE, 10)
                e.getnewaddress()
                e.walletlock()
            node.unloadwallet(name, False)
            return len(answers)
        self.rounds("encryption", True, self.duration(self.encryption_reference) * 1.5, encryption_round)

    @staticmethod
    def known(w, txid):
        try:
            w.gettransaction(txid)
            return True
        except JSONRPCError:
            return False

    def settled(self):
        info = self.nodes[0].getblockchaininfo()
        return info["blocks"] == info["headers"]

    def loaded(self, name):
        return name in self.nodes[0].listwallets()

    @staticmethod
    def duration(fn):
        start = time.monotonic()
        fn()
        return time.monotonic() - start

    def rescan_reference(self, descriptors):
        node = self.nodes[0]
        node.createwallet(wallet_name="rescan-reference", disable_private_keys=True, blank=True)
        client = node.wallet_rpc("rescan-reference")
        client.importdescriptors(descriptors)
        node.unloadwallet("rescan-reference", False)

    def encryption_reference(self):
        node = self.nodes[0]
        node.createwallet(wallet_name="encryption-reference")
        node.wallet_rpc("encryption-reference").encryptwallet(PASSPHRASE)
        node.unloadwallet("encryption-reference", False)


if __name__ == "__main__":
    sys.exit(WalletWriteKillTest().main())
