#!/usr/bin/python3
"""Coins paid to post-quantum addresses that another copy of the same wallet
handed out are seen by every copy, encrypted or not. A wallet is backed up, the
original hands out ML-DSA and SLH-DSA addresses, and copies of the backup are
loaded: one stays plain, one is encrypted, one is encrypted and then written back
as the earlier version left it (the old seed's look-ahead erased, with Python's
sqlite3). Each address is paid before or after the encryption, and one lies past
the backup's look-ahead, reached only once a payment to an earlier one was seen.
Every row of the table sees every coin, before and after a restart."""

import os
import shutil
import sqlite3
import sys

from test_framework import wallet_records as records
from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal

PASSPHRASE = "copies passphrase 7a2d"
KEYPOOL = 3
TYPES = ("mldsa", "slhdsa")


class WalletEncryptionBackupCopiesTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [[f"-keypool={KEYPOOL}"]]

    def wallet_file(self, name):
        return os.path.join(self.nodes[0].chain_dir, "wallets", name, "wallet.dat")

    def copy_backup(self, backup, name):
        os.makedirs(os.path.dirname(self.wallet_file(name)))
        shutil.copyfile(backup, self.wallet_file(name))
        self.nodes[0].loadwallet(name)
        return self.nodes[0].wallet_rpc(name)

    def pay(self, addresses):
        miner = self.nodes[0].wallet_rpc("miner")
        miner.sendmany("", {a: 1 for a in addresses})
        self.nodes[0].generatetoaddress(1, miner.getnewaddress())

    def erase_look_ahead(self, name, old_seed, hand_out):
        """What the earlier version's encryptwallet left: the old seed's keys from
        each type's hand-out index on, and their metadata, gone."""
        path = self.wallet_file(name)
        erased = []
        for rtype, fields, value in records.read_records(path):
            if rtype != "pqkeymeta" or value["seed_id"] != old_seed:
                continue
            _, kind, index = value["hdkeypath"].split("/")
            if int(index) >= hand_out[kind]:
                erased.append(fields)
        con = sqlite3.connect(path)
        with con:
            for fields in erased:
                for rtype in ("cpqkey", "pqkeymeta"):
                    con.execute("DELETE FROM main WHERE key = ?", (records.encode_key(rtype, fields),))
        con.close()
        return len(erased)

    def run_test(self):
        node = self.nodes[0]
        node.createwallet("miner")
        miner = node.wallet_rpc("miner")
        node.generatetoaddress(101, miner.getnewaddress())

        node.createwallet("orig")
        orig = node.wallet_rpc("orig")
        backup = os.path.join(self.tmpdir, "orig-backup.dat")
        orig.backupwallet(backup)
        old_seed = next(v["seed_id"] for t, _, v in records.read_records(backup) if t == "pqhdchain")
        # Handed out by the original after the backup: index 0 of each type is
        # paid before the copies' encryption, index 1 after it, and ML-DSA index
        # KEYPOOL + 1 (past the look-ahead that the payment to index 0 leaves)
        # after index 1 was seen.
        handed = {t: [orig.getnewaddress("", t) for _ in range(KEYPOOL + 2)] for t in TYPES}
        rows = [(t, "before", handed[t][0]) for t in TYPES] + [(t, "after", handed[t][1]) for t in TYPES]
        beyond = ("mldsa", "after, past the look-ahead", handed["mldsa"][KEYPOOL + 1])
        node.unloadwallet("orig")

        copies = {name: self.copy_backup(backup, name) for name in ("plain", "encrypted", "earlier")}
        self.pay([a for _, when, a in rows if when == "before"])
        # Each copy has seen those payments before the encryption.
        for name, w in copies.items():
            assert_equal((name, w.getbalances()["mine"]["trusted"]), (name, 2))
        for name in ("encrypted", "earlier"):
            copies[name].encryptwallet(PASSPHRASE)
        # The earlier version kept, of the old seed, only the keys below each
        # type's hand-out index: index 0, paid, of each type.
        node.unloadwallet("earlier")
        erased = self.erase_look_ahead("earlier", old_seed, {"mldsa": 1, "slhdsa": 1})
        assert_equal(erased, 2 * KEYPOOL)
        node.loadwallet("earlier")
        for t in TYPES:
            assert not copies["earlier"].getaddressinfo(handed[t][1])["ismine"]

        self.pay([a for _, when, a in rows if when == "after"])
        # Unlocked, the encrypted copies derive the old seed's look-ahead past what
        # was seen used; the earlier version's file gets its look-ahead back and
        # is rescanned for what was paid while it lacked it.
        start = node.getblockcount() - 2
        for name in ("encrypted", "earlier"):
            copies[name].walletpassphrase(PASSPHRASE, 600)
        copies["earlier"].rescanblockchain(start)
        self.pay([beyond[2]])
        for name in ("encrypted", "earlier"):
            copies[name].walletlock()

        table = rows + [beyond]
        self.check_table(copies, table, "loaded")
        node.unloadwallet("miner")
        for name in copies:
            node.unloadwallet(name)
        self.restart_node(0)
        for name in ["miner"] + list(copies):
            node.loadwallet(name)
        self.check_table({name: node.wallet_rpc(name) for name in copies}, table, "after a restart")

    def check_table(self, copies, table, when_checked):
        seen = []
        for name, w in copies.items():
            for kind, when, address in table:
                coins = w.listunspent(0, 9999999, [address])
                seen.append((name, kind, when, w.getaddressinfo(address)["ismine"], sum(c["amount"] for c in coins)))
        assert_equal((when_checked, [r for r in seen if not (r[3] and r[4] == 1)]), (when_checked, []))
        for name, w in copies.items():
            assert_equal((name, w.getbalances()["mine"]["trusted"]), (name, len(table)))


if __name__ == "__main__":
    sys.exit(WalletEncryptionBackupCopiesTest().main())
