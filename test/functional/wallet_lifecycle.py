#!/usr/bin/python3
"""Wallets over JSON-RPC on real zelnod processes: created, listed, loaded and
unloaded with the start-up list in settings.json, backed up online (the copy read
back with sqlite3 and loaded again), the error codes of each failure, wallets off
with -disablewallet, and zelnod killed while it creates a wallet or writes a
backup: what is on disk afterwards is whole or absent."""

import json
import os
import random
import sqlite3
import struct
import sys
import threading
import time

from test_framework import wallet_records as wr
from test_framework.framework import ZelnoTestFramework
from test_framework.rpc import JSONRPCError
from test_framework.util import assert_equal, assert_raises_rpc_error

REGTEST_APPLICATION_ID = 1514950226
PASSPHRASE = "correct horse battery staple 7f3a"


def wallet_rpc(node, name):
    """A client on the wallet's own request path, with the node's cookie."""
    return node.wallet_rpc(name)


def listing(root):
    """Every path under root with its size and modification time."""
    out = {}
    for base, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(base, name)
            st = os.lstat(path)
            out[os.path.relpath(path, root)] = (st.st_size, st.st_mtime_ns)
    return out


def check_sqlite(path):
    con = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        assert_equal(con.execute("PRAGMA application_id").fetchone()[0], REGTEST_APPLICATION_ID)
        assert_equal(con.execute("PRAGMA integrity_check").fetchone()[0], "ok")
    finally:
        con.close()


class WalletLifecycleTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [["-keypool=10"]]

    @property
    def wallets_dir(self):
        return os.path.join(self.nodes[0].chain_dir, "wallets")

    def settings(self):
        path = os.path.join(self.nodes[0].chain_dir, "settings.json")
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as f:
            return json.load(f).get("wallet")

    def run_test(self):
        node = self.nodes[0]
        self.lifecycle_and_codes(node)
        self.start_up_list(node)
        self.backups(node)
        self.reload_resumes_where_unload_stopped(node)
        self.concurrency(node)
        self.disabled_and_signer(node)
        self.secrets(node)
        self.killed_during_create(node)

    def lifecycle_and_codes(self, node):
        assert_equal(node.listwallets(), [])
        assert_equal(node.listwalletdir(), {"wallets": []})
        assert_equal(node.createwallet("w1"), {"name": "w1", "warning": ""})
        assert_equal(node.listwallets(), ["w1"])
        assert_equal(node.listwalletdir(), {"wallets": [{"name": "w1"}]})
        assert os.path.isfile(os.path.join(self.wallets_dir, "w1", "wallet.dat"))

        assert_raises_rpc_error(-18, "Path does not exist.", node.loadwallet, "missing")
        assert_raises_rpc_error(-35, "is already loaded", node.loadwallet, "w1")
        assert_raises_rpc_error(-4, "Database already exists.", node.createwallet, "w1")
        assert_raises_rpc_error(-4, "Compiled without bdb support (required for legacy wallets)",
                                node.createwallet, "legacy", False, False, "", False, False)
        assert_raises_rpc_error(-4, "Passphrase provided but private keys are disabled.",
                                node.createwallet, "nokeys", True, False, "secret")
        assert_raises_rpc_error(-4, "Private keys must be disabled when using an external signer",
                                node.createwallet, wallet_name="signer", external_signer=True)
        assert_equal(node.createwallet(wallet_name="empty_pass", passphrase="")["warning"],
                     "Empty string given as passphrase, wallet will not be encrypted.")
        for bad in ("../x", "/abs", self.wallets_dir + "/y", "a//b", "w1/", ".", ".."):
            assert_raises_rpc_error(-4, "a wallet name must be a path inside the wallet directory",
                                    node.createwallet, bad)
            assert_raises_rpc_error(-4, "a wallet name must be a path inside the wallet directory",
                                    node.loadwallet, bad)
        assert not os.path.exists(os.path.join(node.chain_dir, "x"))

        # Wallet selection by path.
        assert_raises_rpc_error(-19, "Wallet file not specified", node.backupwallet, "x.dat")
        assert_raises_rpc_error(-18, "Requested wallet does not exist or is not loaded",
                                wallet_rpc(node, "w1\0").backupwallet, "x.dat")
        assert_raises_rpc_error(-8, "specify different wallets", wallet_rpc(node, "w1").unloadwallet, "empty_pass")
        assert_equal(node.unloadwallet("empty_pass"), {"warning": ""})
        assert_raises_rpc_error(-18, "Requested wallet does not exist or is not loaded", node.unloadwallet, "empty_pass")
        assert_equal(wallet_rpc(node, "w1").unloadwallet(), {"warning": ""})
        assert_raises_rpc_error(-1, "JSON value is not a string as expected", node.unloadwallet)
        assert_equal(node.listwallets(), [])

    def start_up_list(self, node):
        assert_equal(self.settings(), None)
        node.loadwallet("w1", True)
        node.loadwallet("empty_pass")
        assert_equal(self.settings(), ["w1"])
        # load_on_startup absent leaves the list as it is, whichever call it is.
        node.unloadwallet("w1")
        assert_equal(self.settings(), ["w1"])
        node.loadwallet("w1")
        assert_equal(self.settings(), ["w1"])
        node.unloadwallet("w1")
        node.loadwallet("w1", True)
        assert_equal(self.settings(), ["w1"])
        node.createwallet(wallet_name="w3")
        assert_equal(self.settings(), ["w1"])
        node.unloadwallet("w3")
        assert_equal(self.settings(), ["w1"])
        node.createwallet(wallet_name="w2", load_on_startup=True)
        assert_equal(self.settings(), ["w1", "w2"])
        node.unloadwallet("w2", False)
        assert_equal(self.settings(), ["w1"])
        self.restart_node(0)
        assert_equal(node.listwallets(), ["w1"])

    def backups(self, node):
        w1 = wallet_rpc(node, "w1")
        backup = os.path.join(node.datadir, "w1.bak")
        assert_equal(w1.backupwallet(backup), None)
        check_sqlite(backup)
        restored = os.path.join(self.wallets_dir, "restored")
        os.makedirs(restored)
        with open(backup, "rb") as src, open(os.path.join(restored, "wallet.dat"), "wb") as dst:
            dst.write(src.read())
        assert_equal(node.loadwallet("restored")["name"], "restored")
        node.unloadwallet("restored")

        # Backing up over an existing backup replaces it whole.
        assert_equal(w1.backupwallet(backup), None)
        check_sqlite(backup)
        text = os.path.join(node.datadir, "notes.txt")
        with open(text, "w", encoding="utf-8") as f:
            f.write("not a wallet\n")
        assert_raises_rpc_error(-4, "Error: Wallet backup failed!", w1.backupwallet, text)
        with open(text, encoding="utf-8") as f:
            assert_equal(f.read(), "not a wallet\n")
        before = listing(self.wallets_dir)
        for inside in (os.path.join(self.wallets_dir, "copy.dat"), os.path.join(self.wallets_dir, "w1", "wallet.dat")):
            assert_raises_rpc_error(-4, "Error: Wallet backup failed!", w1.backupwallet, inside)
        assert_equal(listing(self.wallets_dir), before)
        assert_raises_rpc_error(-4, "Error: Wallet backup failed!", w1.backupwallet, "/nonexistent-dir/x.dat")

        # Killed while writing over the backup: the old one or a whole new one.
        for _ in range(3):
            thread = threading.Thread(target=lambda: self.ignore_errors(w1.backupwallet, backup))
            thread.start()
            time.sleep(random.uniform(0, 0.02))
            node.kill()
            thread.join()
            check_sqlite(backup)
            self.start_node(0)
            w1 = wallet_rpc(node, "w1")

    @staticmethod
    def ignore_errors(fn, *args):
        try:
            fn(*args)
        except Exception:
            pass

    def stored_best_block(self, name):
        """The first hash of the wallet file's best-block locator, in display order."""
        path = os.path.join(self.wallets_dir, name, "wallet.dat")
        for rtype, _, value in wr.read_records(path):
            if rtype == "bestblock_nomerkle":
                return bytes.fromhex(value[0])[::-1].hex() if value else None
        return None

    def reload_resumes_where_unload_stopped(self, node):
        """An unloaded wallet keeps the block it had reached: a later load rescans
        only the blocks made while it was away."""
        node.createwallet("resume")
        resume = wallet_rpc(node, "resume")
        address = resume.getnewaddress()
        node.generatetoaddress(4, address)
        node.generatetodescriptor(3, "raw(51)")
        resume.getwalletinfo()  # answers once the wallet has seen the tip
        height, tip, balances = node.getblockcount(), node.getbestblockhash(), resume.getbalances()
        node.unloadwallet("resume")
        assert_equal(self.stored_best_block("resume"), tip)

        node.generatetodescriptor(5, "raw(51)")
        log_start = len(node.read_debug_log())
        node.loadwallet("resume")
        log = node.read_debug_log()[log_start:]
        assert f"[resume] Rescanning last 5 blocks (from block {height})..." in log, log
        assert_equal(wallet_rpc(node, "resume").getbalances(), balances)
        node.unloadwallet("resume")
        assert_equal(self.stored_best_block("resume"), node.getbestblockhash())

    def concurrency(self, node):
        node.unloadwallet("w1")
        results = []

        def load():
            try:
                results.append(node_client().loadwallet("w1")["name"])
            except JSONRPCError as e:
                results.append((e.code, e.message))

        def node_client():
            return wallet_rpc(node, "")

        seen = set()
        for _ in range(10):
            results.clear()
            threads = [threading.Thread(target=load) for _ in range(2)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            assert "w1" in results, results
            seen.update(r for r in results if r != "w1")
            for r in results:
                assert r == "w1" or r == (-4, "Wallet already loading.") or r[0] == -35, results
            if (-4, "Wallet already loading.") in seen:
                break
            node.unloadwallet("w1")
        print(f"concurrent loads answered {sorted(map(str, seen))}")
        if "w1" not in node.listwallets():
            node.loadwallet("w1")

        node.unloadwallet("w1")
        self.unload_waits_for_backup(node)

    def unload_waits_for_backup(self, node):
        """unloadwallet returns only after a backupwallet in flight on the same
        wallet has finished: the copy is whole and in place when it answers."""
        node.createwallet("big")
        node.unloadwallet("big")
        # About 64 MiB of records of a type the wallet does not know: it keeps
        # them, and a backup copies them like any others.
        con = sqlite3.connect(os.path.join(self.wallets_dir, "big", "wallet.dat"))
        with con:
            rng = random.Random(71)
            con.executemany("INSERT INTO main VALUES(?, ?)",
                            ((bytes([7]) + b"padding" + struct.pack("<I", i), rng.randbytes(65536))
                             for i in range(1024)))
        con.close()
        node.loadwallet("big")
        destination = os.path.join(node.datadir, "held.bak")
        outcome = {}

        def backup():
            try:
                outcome["result"] = wallet_rpc(node, "big").backupwallet(destination)
            except JSONRPCError as e:
                outcome["error"] = (e.code, e.message)

        def copies():
            return [n for n in os.listdir(node.datadir) if n.startswith("held.bak.") and n.endswith(".tmp")]

        t = threading.Thread(target=backup)
        t.start()
        deadline = time.monotonic() + 60
        while not copies() and "result" not in outcome and "error" not in outcome:
            assert time.monotonic() < deadline, "the backup never began"
            time.sleep(0.001)
        in_flight = bool(copies())
        assert_equal(node.unloadwallet("big"), {"warning": ""})
        # The backup's request held the wallet until it was done.
        assert os.path.exists(destination)
        assert_equal(copies(), [])
        t.join()
        assert_equal(outcome, {"result": None})
        check_sqlite(destination)
        print(f"unloadwallet waited for a backup in flight: {in_flight}")
        assert in_flight

    def disabled_and_signer(self, node):
        before = listing(self.wallets_dir)
        self.restart_node(0, ["-disablewallet"])
        assert_raises_rpc_error(-32601, "Method not found", node.listwallets)
        assert_raises_rpc_error(-32601, "Method not found", node.createwallet, "w9")
        self.stop_node(0)
        assert_equal(listing(self.wallets_dir), before)
        self.start_node(0, ["-signer=/bin/false"])
        assert_equal(node.listwallets(), ["w1"])

    def secrets(self, node):
        self.restart_node(0, ["-debug=rpc", "-debug=walletdb"])
        node.createwallet(wallet_name="secret", passphrase=PASSPHRASE)
        self.stop_node(0)
        with open(node.debug_log_path, encoding="utf-8", errors="replace") as f:
            log = f.read()
        assert PASSPHRASE not in log
        assert "correct horse" not in log
        self.start_node(0)

    def killed_during_create(self, node):
        for i in range(20):
            name = f"k{i}"
            thread = threading.Thread(target=lambda: self.ignore_errors(node.createwallet, name))
            thread.start()
            time.sleep(random.uniform(0, 0.3))
            node.kill()
            thread.join()
            self.start_node(0)
            try:
                assert_equal(node.loadwallet(name)["name"], name)
                node.unloadwallet(name)
            except JSONRPCError as e:
                # Nothing, or what SQLite began before the wallet's first write: no wallet.
                assert e.code == -18 and ("Path does not exist." in e.message or
                                          "Data is not in recognized format." in e.message), (name, e.code, e.message)
                left = sorted(os.listdir(os.path.join(self.wallets_dir, name))) if os.path.isdir(
                    os.path.join(self.wallets_dir, name)) else None
                print(name, left)
                # The name is free again for a new wallet.
                assert_equal(node.createwallet(name)["name"], name)
                node.unloadwallet(name)


if __name__ == "__main__":
    sys.exit(WalletLifecycleTest().main())
