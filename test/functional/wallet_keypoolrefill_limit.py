#!/usr/bin/python3
"""keypoolrefill asked, again and again, for the key pool sizes that getwalletinfo
reports summed over a wallet's six descriptors (which multiplies the wallet by
six each time) is refused with the limit once the wallet would hold more than
2,000,000 keys: the refused call derives nothing, so the node's memory does not
grow, and the wallet, as far as it went, loads again after a restart."""

import sys

from test_framework.framework import ZelnoTestFramework
from test_framework.rpc import JSONRPCError
from test_framework.util import TestFailure, assert_equal

POOL = 10000
MiB = 1024 * 1024


def resident_bytes(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise TestFailure("no VmRSS for the node")


class KeypoolRefillLimitTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [[f"-keypool={POOL}"]]

    def run_test(self):
        node = self.nodes[0]
        node.createwallet("w")
        wallet = node.wallet_rpc("w", timeout=600)
        accepted = []
        refused = None
        for _ in range(4):
            info = wallet.getwalletinfo()
            size = info["keypoolsize"] + info["keypoolsize_hd_internal"]
            before = resident_bytes(node.process.pid)
            try:
                wallet.keypoolrefill(size)
            except JSONRPCError as e:
                refused = e
                break
            accepted.append(size)
            # A valid size fills each of the six pools to it.
            after = wallet.getwalletinfo()
            assert_equal(after["keypoolsize"], 3 * size)
            assert_equal(after["keypoolsize_hd_internal"], 3 * size)
        assert_equal(accepted, [6 * POOL])
        if refused is None:
            raise TestFailure("every refill was taken")
        assert_equal(refused.code, -8)
        assert_equal(refused.message, f"Invalid parameter, newsize {36 * POOL} is too large: a wallet holds at most "
                                      "2000000 keys in all, so this wallet's key pools can be refilled to at most "
                                      "333333.")
        grown = resident_bytes(node.process.pid) - before
        if grown > 32 * MiB:
            raise TestFailure(f"the refused refill grew the node by {grown // MiB} MiB")
        assert_equal(wallet.getwalletinfo()["keypoolsize"], 18 * POOL)

        node.stop()
        node.start()
        node.wait_for_rpc_connection(self.options.start_timeout)
        node.loadwallet("w")
        wallet = node.wallet_rpc("w", timeout=600)
        assert_equal(wallet.getwalletinfo()["keypoolsize"], 18 * POOL)
        wallet.getnewaddress()


if __name__ == "__main__":
    sys.exit(KeypoolRefillLimitTest().main())
