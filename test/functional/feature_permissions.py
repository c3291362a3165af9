#!/usr/bin/python3
"""Under a permissive umask (022) a fresh regtest node with a wallet keeps what it
creates to its owner: every directory it makes is 0700 and every file it writes
has no group or other bits, the settings file (which names the wallets) and the
directories made before the node sets its own umask included."""

import os
import stat
import sys

from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal


class PermissionsTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1

    def setup_network(self):
        # The node inherits the umask; the framework's own files are made before.
        self.old_umask = os.umask(0o022)
        self.setup_nodes()

    def run_test(self):
        node = self.nodes[0]
        node.createwallet(wallet_name="w", load_on_startup=True)
        wallet = node.wallet_rpc("w")
        wallet.backupwallet(os.path.join(self.tmpdir, "backup.dat"))
        node.generatetoaddress(1, wallet.getnewaddress())
        self.stop_node(0)
        os.umask(self.old_umask)

        chain = node.chain_dir
        expected = ["settings.json", "debug.log", "wallets", os.path.join("wallets", "w"),
                    os.path.join("wallets", "w", "wallet.dat"), "blocks", "chainstate"]
        for name in expected:
            assert os.path.exists(os.path.join(chain, name)), f"{name} missing"
        with open(os.path.join(chain, "settings.json"), encoding="utf-8") as f:
            assert '"w"' in f.read(), "the settings file does not name the wallet"

        # (path, expected mode) for each entry: what the node made.
        entries = [(chain, 0o700)]
        for root, dirs, files in os.walk(chain):
            entries += [(os.path.join(root, d), 0o700) for d in dirs]
            entries += [(os.path.join(root, f), None) for f in files]
        entries.append((os.path.join(self.tmpdir, "backup.dat"), 0o600))
        for path, mode in entries:
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                continue
            actual = stat.S_IMODE(st.st_mode)
            if mode is not None:
                assert_equal((os.path.relpath(path, chain), oct(actual)), (os.path.relpath(path, chain), oct(mode)))
            else:
                assert actual & 0o077 == 0, f"{os.path.relpath(path, chain)} is {oct(actual)}"
        print(f"{len(entries)} entries checked")


if __name__ == "__main__":
    sys.exit(PermissionsTest().main())
