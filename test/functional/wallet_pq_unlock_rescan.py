#!/usr/bin/python3
"""Post-quantum coins past a locked wallet's look-ahead are found at the unlock.
A locked wallet cannot derive post-quantum keys, so when another copy of it hands
out addresses further ahead, a payment inside the look-ahead uses it up and a
later one past it goes unseen while locked. The unlock grows the look-ahead and
scans again from the first block judged so, before walletpassphrase returns.

One table: {the current seed (a copy of an encrypted wallet's backup), the seed
replaced at encryption (a copy of a plain wallet, then encrypted)} x {ML-DSA,
SLH-DSA} x {paid while locked past the look-ahead (unlocked at once, or after a
restart), paid while unlocked}. After the unlock, with no rescan asked for, every
coin is listed and the balance equals the sum of what was paid; the same after a
restart."""

import os
import shutil
import sys

from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal

PASSPHRASE = "unlock rescan passphrase 4c1e"
KEYPOOL = 5  # the post-quantum look-ahead: 5 keys per type
TYPES = ("mldsa", "slhdsa")
# Inside the look-ahead the copy holds, then past it (inside the look-ahead the
# first payment makes room for).
FIRST, BEYOND = 3, 8


class WalletPQUnlockRescanTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [[f"-keypool={KEYPOOL}"]]

    def wallet_file(self, name):
        return os.path.join(self.nodes[0].chain_dir, "wallets", name, "wallet.dat")

    def mine_paying(self, payments):
        node = self.nodes[0]
        miner = node.wallet_rpc("miner")
        miner.sendmany("", {a: amount for a, amount in payments})
        node.generatetoaddress(1, miner.getnewaddress())

    def make_pair(self, seed, timing):
        """The wallet handing out addresses, and the copy that is to see them
        (locked, encrypted with PASSPHRASE)."""
        node = self.nodes[0]
        name = f"{seed}_{timing}"
        backup = os.path.join(self.tmpdir, f"{name}-backup.dat")
        if seed == "current":
            node.createwallet(wallet_name=name, passphrase=PASSPHRASE)
            giver = node.wallet_rpc(name)
            giver.walletpassphrase(PASSPHRASE, 3600)
            giver.backupwallet(backup)
        else:
            node.createwallet(wallet_name=name)
            giver = node.wallet_rpc(name)
            giver.backupwallet(backup)
        copy = name + "_copy"
        os.makedirs(os.path.dirname(self.wallet_file(copy)), mode=0o700)
        shutil.copyfile(backup, self.wallet_file(copy))
        os.remove(backup)
        node.loadwallet(copy)
        if seed == "replaced":
            node.wallet_rpc(copy).encryptwallet(PASSPHRASE)
        return giver, copy

    def run_test(self):
        node = self.nodes[0]
        node.createwallet("miner")
        miner = node.wallet_rpc("miner")
        node.generatetoaddress(101, miner.getnewaddress())

        rows = []  # (copy, seed, type, timing, address, amount in hundredths)
        cents = 10  # each payment another amount, in hundredths of a coin
        for seed in ("current", "replaced"):
            for timing in ("locked", "restarted", "unlocked"):
                giver, copy = self.make_pair(seed, timing)
                w = node.wallet_rpc(copy)
                handed = {t: [giver.getnewaddress("", t) for _ in range(BEYOND + 1)] for t in TYPES}
                if timing == "unlocked":
                    w.walletpassphrase(PASSPHRASE, 3600)
                paid = {}
                for position in (FIRST, BEYOND):
                    payments = []
                    for t in TYPES:
                        cents += 1
                        payments.append((handed[t][position], cents / 100))
                        paid[(t, position)] = cents
                    self.mine_paying(payments)
                if timing != "unlocked":
                    # Locked, the copy (once it has heard of both blocks: listunspent
                    # waits for that) sees the payments inside its look-ahead only.
                    listed = {c["address"] for c in w.listunspent(0)}
                    assert_equal((seed, sorted(listed)), (seed, sorted(handed[t][FIRST] for t in TYPES)))
                    if timing == "restarted":
                        # What the copy noted while locked outlives a restart.
                        self.restart_with_wallets()
                        w = node.wallet_rpc(copy)
                    w.walletpassphrase(PASSPHRASE, 3600)
                for t in TYPES:
                    for position in (FIRST, BEYOND):
                        rows.append((copy, seed, t, timing, handed[t][position], paid[(t, position)]))
        self.check_table(rows, "after the unlock")

        self.restart_with_wallets()
        self.check_table(rows, "after a restart")

    def restart_with_wallets(self):
        node = self.nodes[0]
        names = node.listwallets()
        for name in names:
            node.unloadwallet(name)
        self.restart_node(0)
        for name in names:
            node.loadwallet(name)

    def check_table(self, rows, when):
        node = self.nodes[0]
        missing = []
        for copy, seed, t, timing, address, amount in rows:
            coins = node.wallet_rpc(copy).listunspent(0, 9999999, [address])
            if round(sum(c["amount"] for c in coins) * 100) != amount:
                missing.append((seed, t, timing, address, [c["amount"] for c in coins], amount / 100))
        assert_equal((when, missing), (when, []))
        for copy in sorted({r[0] for r in rows}):
            model = sum(r[5] for r in rows if r[0] == copy)
            balance = node.wallet_rpc(copy).getbalances()["mine"]["trusted"]
            assert_equal((when, copy, round(balance * 100)), (when, copy, model))


if __name__ == "__main__":
    sys.exit(WalletPQUnlockRescanTest().main())
