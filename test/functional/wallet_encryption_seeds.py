#!/usr/bin/python3
"""encryptwallet replaces every seed of a wallet, the post-quantum one included,
on a real zelnod: the files before and after read with sqlite3 and the record
codec; a post-quantum coin of each kind received before encryption spent after a
restart and an unlock; the next post-quantum addresses derived from the new seed
and not owned by a copy made before encryption; a legacy wallet the same; and
zelnod killed at spread-out moments of encryptwallet: the file it leaves is the
plain wallet with its old seeds or the encrypted one with new seeds, and loads.
Through all of it, with the legacy wallet handing out p2sh-segwit and bech32
addresses and the encrypted wallet unlocked after restarts, debug.log holds no
SQLite error."""

import os
import random
import shutil
import sys
import threading
import time

from test_framework import wallet_records as records
from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, assert_greater_than_or_equal

PASSPHRASE = "seeds passphrase 5e1c"
ENCRYPTED = ("wallet encrypted; The keypool has been flushed and a new HD seed was generated (if you are using HD). "
             "You need to make a new backup.")
KILL_ROUNDS = 12
KEYPOOL = 3


def file_state(path, writable=False):
    """What encryption changes in a wallet file."""
    recs = records.read_records(path, writable)
    by_type = {}
    for rtype, fields, value in recs:
        by_type.setdefault(rtype, []).append((fields, value))
    chain = by_type.get("pqhdchain", [(None, {"seed_id": None})])[0][1]
    return {
        "encrypted": "mkey" in by_type,
        "plain_keys": sum(len(by_type.get(t, [])) for t in ("key", "walletdescriptorkey", "pqkey")),
        "pq_seed": chain["seed_id"],
        "hd_seed": by_type.get("hdchain", [(None, {"seed_id": None})])[0][1]["seed_id"],
        "pq_keys": {f for t in ("pqkey", "cpqkey") for f, _ in by_type.get(t, [])},
        "pq_meta": {f: (v["seed_id"], v["hdkeypath"]) for f, v in by_type.get("pqkeymeta", [])},
        "descriptors": {f for f, _ in by_type.get("walletdescriptor", [])},
        "active": {(t, f): v for t in ("activeexternalspk", "activeinternalspk") for f, v in by_type.get(t, [])},
    }


class WalletEncryptionSeedsTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [[f"-keypool={KEYPOOL}"]]

    @property
    def wallets_dir(self):
        return os.path.join(self.nodes[0].chain_dir, "wallets")

    def backup_state(self, w, name):
        path = os.path.join(self.tmpdir, name)
        w.backupwallet(path)
        return path, file_state(path)

    def check_log(self, what):
        """No SQLite error since the last check (the log lives across restarts)."""
        log = self.nodes[0].read_debug_log()
        added = log[self.log_checked:]
        self.log_checked = len(log)
        bad = [line for line in added.splitlines() if "SQLite Error" in line or "Unable to execute" in line]
        assert not bad, (what, bad[:4])

    def run_test(self):
        node = self.nodes[0]
        self.log_checked = 0
        node.createwallet("miner")
        miner = node.wallet_rpc("miner")
        node.generatetoaddress(101, miner.getnewaddress())
        self.descriptor_wallet(node)
        self.legacy_wallet(node)
        self.killed_while_encrypting(node)

    def restart(self, *wallets):
        self.restart_node(0)
        for name in wallets:
            self.nodes[0].loadwallet(name)
        return [self.nodes[0].wallet_rpc(name) for name in wallets]

    def descriptor_wallet(self, node):
        miner = node.wallet_rpc("miner")
        node.createwallet("d")
        d = node.wallet_rpc("d")
        handed = {t: d.getnewaddress("", t) for t in ("mldsa", "slhdsa")}
        miner.sendmany("", {handed["mldsa"]: 1, handed["slhdsa"]: 2})
        node.generatetoaddress(1, miner.getnewaddress())
        handed_ids = {d.getaddressinfo(a)["witness_program"] for a in handed.values()}
        pre_path, before = self.backup_state(d, "d-before.dat")
        assert not before["encrypted"]
        assert handed_ids <= before["pq_keys"]
        assert_equal(len(before["pq_keys"]), len(handed_ids) + 2 * KEYPOOL)

        assert_equal(d.encryptwallet(PASSPHRASE), ENCRYPTED)
        _, after = self.backup_state(d, "d-after.dat")
        assert after["encrypted"]
        assert_equal(after["plain_keys"], 0)
        # A new post-quantum seed; every key of the old one stays, its look-ahead
        # too (a copy made before may have handed it out).
        assert after["pq_seed"] != before["pq_seed"]
        assert before["pq_keys"] <= after["pq_keys"]
        for key_id in before["pq_keys"]:
            assert_equal(after["pq_meta"][key_id][0], before["pq_seed"])
        new_keys = after["pq_keys"] - before["pq_keys"]
        assert_equal(len(new_keys), 2 * KEYPOOL)
        assert all(after["pq_meta"][k][0] == after["pq_seed"] for k in new_keys)
        # New descriptors are the active ones.
        assert_equal(len(after["descriptors"]), 2 * len(before["descriptors"]))
        assert not set(after["active"].values()) & before["descriptors"]
        self.check_log("encryptwallet")

        # After a restart, unlocked: the old coins are owned and spent, and the
        # first post-quantum addresses come from the new seed.
        miner, d = self.restart("miner", "d")
        self.check_log("load after encryption")
        for address in handed.values():
            assert d.getaddressinfo(address)["ismine"], address
        assert_equal(d.getbalances()["mine"]["trusted"], 3)
        d.walletpassphrase(PASSPHRASE, 600)
        self.check_log("unlock after restart")
        later = [d.getnewaddress("", t) for t in ("mldsa", "slhdsa", "mldsa", "slhdsa")]
        self.check_log("first post-quantum addresses after the unlock")
        spend = d.sendtoaddress(miner.getnewaddress(), 3, "", "", True)
        node.generatetoaddress(1, miner.getnewaddress())
        assert_greater_than_or_equal(d.gettransaction(spend)["confirmations"], 1)
        assert_equal(d.getbalances()["mine"]["trusted"], 0)
        assert_equal(len(node.getrawtransaction(spend, True, node.getbestblockhash())["vin"]), 2)
        d.walletlock()
        _, now = self.backup_state(d, "d-now.dat")
        later_ids = [d.getaddressinfo(a)["witness_program"] for a in later]
        assert_equal([now["pq_meta"][k] for k in later_ids],
                     [(after["pq_seed"], p) for p in ("pq/mldsa/0", "pq/slhdsa/0", "pq/mldsa/1", "pq/slhdsa/1")])

        # The copy made before encryption owns the old addresses, not the new ones.
        os.makedirs(os.path.join(self.wallets_dir, "d-copy"))
        shutil.copyfile(pre_path, os.path.join(self.wallets_dir, "d-copy", "wallet.dat"))
        node.loadwallet("d-copy")
        copy = node.wallet_rpc("d-copy")
        for address in handed.values():
            assert copy.getaddressinfo(address)["ismine"]
        for address in later:
            assert not copy.getaddressinfo(address)["ismine"], address
        node.unloadwallet("d-copy")
        self.check_log("descriptor wallet")

    def legacy_wallet(self, node):
        spec = records.WalletSpec(descriptors=False, seed=11)
        spec.add_hd_chain()
        spec.add_pool(2, internal=False, start=1)
        spec.add_pool(1, internal=True, start=3)
        lg = node.load_wallet_file("lg", spec)
        # Addresses whose witness script the wallet learns: none written twice.
        for address_type in ("p2sh-segwit", "bech32", "p2sh-segwit", "bech32", "legacy", "bech32"):
            lg.getnewaddress("", address_type)
        lg.keypoolrefill()
        for address_type in ("p2sh-segwit", "bech32"):
            lg.getnewaddress("", address_type)
        self.check_log("legacy p2sh-segwit and bech32 addresses")

        handed = lg.getnewaddress("", "slhdsa")
        handed_id = lg.getaddressinfo(handed)["witness_program"]
        _, before = self.backup_state(lg, "lg-before.dat")
        assert_equal(lg.encryptwallet(PASSPHRASE), ENCRYPTED)
        _, after = self.backup_state(lg, "lg-after.dat")
        assert after["encrypted"]
        assert_equal(after["plain_keys"], 0)
        assert after["hd_seed"] != before["hd_seed"]
        assert_equal(after["pq_seed"], after["hd_seed"])
        assert handed_id in before["pq_keys"]
        assert before["pq_keys"] <= after["pq_keys"]
        lg = self.restart("lg")[0]
        assert lg.getaddressinfo(handed)["ismine"]
        lg.walletpassphrase(PASSPHRASE, 600)
        address = lg.getnewaddress("", "mldsa")
        lg.walletlock()
        _, now = self.backup_state(lg, "lg-now.dat")
        assert_equal(now["pq_meta"][lg.getaddressinfo(address)["witness_program"]], (after["pq_seed"], "pq/mldsa/0"))
        node.unloadwallet("lg")
        self.check_log("legacy wallet")

    def encrypt_in_background(self, w, directory):
        """Starts encryptwallet and waits until its writes begin (the calibration
        writes nothing): the file or its journal changes, or the call ends."""
        def files():
            out = []
            for name in ("wallet.dat", "wallet.dat-journal"):
                try:
                    st = os.stat(os.path.join(directory, name))
                    out.append((st.st_size, st.st_mtime_ns))
                except FileNotFoundError:
                    out.append(None)
            return out
        before = files()
        thread = threading.Thread(target=self.ignore_errors, args=(w.encryptwallet, PASSPHRASE))
        thread.start()
        while files() == before and thread.is_alive():
            time.sleep(0.0002)
        return thread

    def killed_while_encrypting(self, node):
        # How long the writes of encryptwallet take here, so that the kills fall
        # across all of them.
        node.createwallet("timed")
        thread = self.encrypt_in_background(node.wallet_rpc("timed"), os.path.join(self.wallets_dir, "timed"))
        began = time.monotonic()
        thread.join()
        writes = time.monotonic() - began
        node.unloadwallet("timed")
        outcomes = {"plain": 0, "encrypted": 0}
        for i in range(KILL_ROUNDS):
            name = f"k{i}"
            node.createwallet(name)
            w = node.wallet_rpc(name)
            handed = w.getaddressinfo(w.getnewaddress("", "mldsa"))["witness_program"]
            _, before = self.backup_state(w, f"{name}-before.dat")
            thread = self.encrypt_in_background(w, os.path.join(self.wallets_dir, name))
            time.sleep(writes * 1.5 * (i + random.random()) / KILL_ROUNDS)
            node.kill()
            thread.join()
            after = file_state(os.path.join(self.wallets_dir, name, "wallet.dat"), writable=True)
            if after["encrypted"]:
                outcomes["encrypted"] += 1
                assert_equal(after["plain_keys"], 0)
                assert after["pq_seed"] != before["pq_seed"], name
                assert handed in before["pq_keys"]
                assert before["pq_keys"] <= after["pq_keys"], name
                assert_equal(len(after["descriptors"]), 2 * len(before["descriptors"]))
                assert not set(after["active"].values()) & before["descriptors"], name
            else:
                outcomes["plain"] += 1
                for field in ("plain_keys", "pq_seed", "pq_keys", "pq_meta", "descriptors", "active"):
                    assert_equal((name, field, after[field]), (name, field, before[field]))
            self.start_node(0)
            node.loadwallet(name)
            assert_equal("unlocked_until" in node.wallet_rpc(name).getwalletinfo(), after["encrypted"])
            node.unloadwallet(name)
        print(f"killed during the {writes:.3f} s of encryptwallet's writes: {outcomes}")

    @staticmethod
    def ignore_errors(fn, *args):
        try:
            fn(*args)
        except Exception:
            pass


if __name__ == "__main__":
    sys.exit(WalletEncryptionSeedsTest().main())
