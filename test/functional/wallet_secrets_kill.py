#!/usr/bin/python3
"""No replaced secret outlives the answer of the call that replaced it, in the
files a kill (SIGKILL) right after the answer leaves, nor in a copy of the data
directory taken at the answer (as a backup by rsync or snapshot of a running
node takes it): after encryptwallet answers, neither the wallet file nor its
journal holds a plain key the wallet had before; after walletpassphrasechange
answers, neither holds the master-key record under the old passphrase. The
node started again on the killed files, and on the copy, opens the wallet with
the passphrase answered and refuses the old one."""

import os
import shutil
import sys

from test_framework import wallet_records as records
from test_framework.framework import ZelnoTestFramework
from test_framework.rpc import JSONRPCError
from test_framework.util import assert_equal

FIRST = "first passphrase 3c9e"
SECOND = "second passphrase 81f4"
# The DER private key's version and the length of its secret, which follows.
DER_SECRET_PREFIX = bytes.fromhex("0201010420")


class WalletSecretsKillTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [["-keypool=3"]]

    def wallet_dir(self, chain_dir, name):
        return os.path.join(chain_dir, "wallets", name)

    def records_of(self, name):
        """The wallet's records, read while it is unloaded."""
        node = self.nodes[0]
        node.unloadwallet(name)
        found = records.read_records(os.path.join(self.wallet_dir(node.chain_dir, name), "wallet.dat"))
        node.loadwallet(name)
        return found

    @staticmethod
    def plain_secrets(found):
        """Each plain key's secret bytes (the whole record value where no DER
        secret is found in it)."""
        out = []
        for rtype, _, value in found:
            if rtype in ("walletdescriptorkey", "key"):
                der = bytes.fromhex(value["privkey"])
                at = der.find(DER_SECRET_PREFIX)
                out.append(der[at + len(DER_SECRET_PREFIX):at + len(DER_SECRET_PREFIX) + 32] if at >= 0 else der)
            elif rtype == "pqkey":
                out.append(bytes.fromhex(value["secret"]))
        return out

    @staticmethod
    def master_keys(found):
        return [bytes.fromhex(value["encrypted_key"]) for rtype, _, value in found if rtype == "mkey"]

    @staticmethod
    def held_in(directory, pieces):
        """How many of pieces the wallet file or its journal in directory holds."""
        data = b""
        for file in ("wallet.dat", "wallet.dat-journal"):
            path = os.path.join(directory, file)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    data += f.read()
        return sum(1 for piece in pieces if piece in data)

    def kill_after(self, call, name, pieces, what):
        """Runs call, copies the wallet's directory at its answer, kills the
        node and checks that neither the killed files nor the copy hold any of
        pieces; the node starts again. The copy's directory."""
        node = self.nodes[0]
        wallet = self.wallet_dir(node.chain_dir, name)
        copy = os.path.join(self.tmpdir, f"copy-{what}")
        call()
        shutil.copytree(wallet, copy)
        node.kill()
        assert_equal((what, "killed", self.held_in(wallet, pieces)), (what, "killed", 0))
        assert_equal((what, "copy", self.held_in(copy, pieces)), (what, "copy", 0))
        self.start_node(0)
        return copy

    def opens_with(self, name, passphrase, refused):
        node = self.nodes[0]
        w = node.wallet_rpc(name)
        try:
            w.walletpassphrase(refused, 1)
            raise AssertionError(f"{name} opened with a passphrase it should refuse")
        except JSONRPCError as e:
            assert_equal(e.error["code"], -14)
        w.walletpassphrase(passphrase, 1)
        w.walletlock()

    def load_copy(self, copy, name):
        node = self.nodes[0]
        shutil.copytree(copy, self.wallet_dir(node.chain_dir, name))
        node.loadwallet(name)

    def run_test(self):
        node = self.nodes[0]
        node.createwallet("w")
        w = node.wallet_rpc("w")
        # Keys handed out and a label, so the file has more than its first pages.
        for i in range(4):
            w.getnewaddress(f"label {i}")
        secrets = self.plain_secrets(self.records_of("w"))
        assert len(secrets) >= 7, len(secrets)

        # encryptwallet, then a kill and a copy at its answer: no plain key kept
        copy = self.kill_after(lambda: node.wallet_rpc("w").encryptwallet(FIRST), "w", secrets, "encryptwallet")
        node.loadwallet("w")
        self.opens_with("w", FIRST, refused="not the passphrase")
        self.load_copy(copy, "w-encrypted-copy")
        self.opens_with("w-encrypted-copy", FIRST, refused="not the passphrase")
        assert_equal(self.held_in(self.wallet_dir(node.chain_dir, "w"), secrets), 0)
        node.unloadwallet("w-encrypted-copy")

        # walletpassphrasechange, then a kill and a copy at its answer: no old master key kept
        old = self.master_keys(self.records_of("w"))
        assert_equal(len(old), 1)
        copy = self.kill_after(lambda: node.wallet_rpc("w").walletpassphrasechange(FIRST, SECOND), "w", old,
                               "walletpassphrasechange")
        node.loadwallet("w")
        self.opens_with("w", SECOND, refused=FIRST)
        self.load_copy(copy, "w-changed-copy")
        self.opens_with("w-changed-copy", SECOND, refused=FIRST)
        # Neither a load nor the node's later writes bring the old record back.
        assert_equal(self.held_in(self.wallet_dir(node.chain_dir, "w"), old + secrets), 0)


if __name__ == "__main__":
    sys.exit(WalletSecretsKillTest().main())
