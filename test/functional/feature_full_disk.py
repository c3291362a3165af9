#!/usr/bin/python3
"""Full disks as a real zelnod meets them: each directory it writes to lies on a
small tmpfs of its own, mounted in a mount namespace of the node's (unshare), so
the kernel's own ENOSPC and free-space figures are what the node sees. The
answers name the directory or file, say that the disk is full and how much room
is wanted, and use each command's documented code."""

import os
import re
import shutil
import subprocess
import sys

from test_framework.framework import SkipTest, ZelnoTestFramework
from test_framework.rpc import JSONRPCError
from test_framework.util import TestFailure, assert_equal

WRAPPER = """#!/bin/sh
# zelnod with a tmpfs of {size} over {directory}, seen only by it.
exec unshare -rm sh -c 'mount -t tmpfs -o size="$1" tmpfs "$2" && shift 2 && exec "$@"' sh \\
    '{size}' '{directory}' '{zelnod}' "$@"
"""


class FullDiskTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 0

    def skip_test_if_missing(self):
        probe = subprocess.run(["unshare", "-rm", "sh", "-c", f"mount -t tmpfs -o size=1m tmpfs {self.tmpdir}"],
                               capture_output=True)
        if shutil.which("unshare") is None or probe.returncode != 0:
            raise SkipTest("no mount namespace for a tmpfs of the node's own")

    def node_on_tmpfs(self, size, directory, extra_args):
        """A node whose directory lies on a fresh tmpfs of size (mount's syntax)."""
        os.makedirs(directory, exist_ok=True)
        wrapper = os.path.join(self.tmpdir, f"on_tmpfs{len(self.nodes)}.sh")
        with open(wrapper, "w", encoding="utf-8") as f:
            f.write(WRAPPER.format(size=size, directory=directory, zelnod=self.options.zelnod))
        os.chmod(wrapper, 0o755)
        self.add_nodes(1, [extra_args], binary=wrapper)
        return self.nodes[-1]

    def run_test(self):
        self.blocks_dir_full()
        self.wallet_dir_full()

    def blocks_dir_full(self):
        # The genesis block is written before anything else: 40 MiB lacks the
        # 50 MiB reserve as well, 60 MiB holds it but not the first 16 MiB file.
        rows = [("40m", "66 MiB free \\(16 MiB to write", (35, 40)),
                ("60m", "66 MiB free \\(16 MiB to write", (55, 60))]
        for size, room, has in rows:
            blocks = os.path.join(self.tmpdir, f"blocks_volume_{size}")
            node = self.node_on_tmpfs(size, blocks, [f"-blocksdir={blocks}"])
            node.start()
            # It stops itself, failing, for want of room.
            node.wait_until_stopped(timeout=120, expected_returncode=1)
            where = os.path.join(blocks, "regtest", "blocks")
            expected = (rf"Disk space is too low! {re.escape(where)} needs {room} and a reserve of 50 MiB\); "
                        rf"its volume has (\d+) MiB\.")
            stderr = node.stderr_text()
            found = re.search("Error: " + expected, stderr)
            if not found:
                raise TestFailure(f"{size}: the user was not told where and how much: {stderr!r}")
            assert has[0] <= int(found.group(1)) <= has[1], found.group(0)
            if not re.search(expected, node.read_debug_log()):
                raise TestFailure(f"{size}: debug.log lacks the message")

    def wallet_dir_full(self):
        wallets = os.path.join(self.tmpdir, "wallet_volume")
        node = self.node_on_tmpfs("3m", wallets, [f"-walletdir={wallets}", "-keypool=10"])
        node.start()
        node.wait_for_rpc_connection(self.options.start_timeout)
        node.createwallet("w")
        wallet = node.wallet_rpc("w")
        wallet_file = os.path.join(wallets, "w", "wallet.dat")
        full = f"{wallet_file}: the disk is full"
        # Refills until the file's volume refuses: the answer says where and why.
        refused = None
        for _ in range(40):
            try:
                wallet.keypoolrefill(wallet.getwalletinfo()["keypoolsize"] + 3000)
            except JSONRPCError as e:
                refused = e
                break
        if refused is None:
            raise TestFailure("3 MiB took every refill")
        assert_equal(refused.code, -4)
        if not refused.message.startswith("Error refreshing keypool. " + full):
            raise TestFailure(f"keypoolrefill: {refused.message!r}")
        # Every hand-out either gives an address or says the disk is full, with
        # the code the hand-outs document.
        failures = 0
        calls = [("getnewaddress", [])] + [("getnewaddress", ["", t]) for t in
                                           ("legacy", "p2sh-segwit", "bech32")]
        calls += [("getrawchangeaddress", [t]) for t in ("legacy", "p2sh-segwit", "bech32")]
        for method, args in calls * 15:
            try:
                getattr(wallet, method)(*args)
            except JSONRPCError as e:
                failures += 1
                if e.code != -12 or not e.message.startswith(
                        "Error: The new address could not be stored in the wallet file " + full):
                    raise TestFailure(f"{method}{tuple(args)}: {e.message!r} ({e.code})")
        if failures == 0:
            raise TestFailure("no hand-out met the full disk")
        node.stop()


if __name__ == "__main__":
    sys.exit(FullDiskTest().main())
