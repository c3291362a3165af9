#!/usr/bin/python3
"""The wallet's offers to the mempool after zelnod was killed with payments
unconfirmed and started again without its saved mempool: each payment is
offered once at the start, whatever blocks the node loads meanwhile, is back in
the mempool, and is mined by the next block without being offered again."""

import sys

from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, wait_until

PAYMENTS = 6


class WalletResubmitStartTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [["-keypool=5", "-persistmempool=0"]]

    def offers(self, node, txid):
        return node.read_debug_log(current_run=True).count("[w] Submitting wtx " + txid)

    def run_test(self):
        node = self.nodes[0]
        node.createwallet("w")
        w = node.wallet_rpc("w")
        node.generatetoaddress(110, w.getnewaddress())
        target = w.getnewaddress()
        for rnd in range(3):
            # Written now: a kill then loses only the payments' side.
            node.gettxoutsetinfo("none")
            # Blocks the kill may leave to be connected again at the start.
            node.generatetoaddress(5, w.getnewaddress())
            sent = [w.sendtoaddress(target, 0.25) for _ in range(PAYMENTS)]
            node.kill()
            self.start_node(0, ["-wallet=w"])
            w = node.wallet_rpc("w")
            wait_until(lambda: set(sent) <= set(node.getrawmempool()), 30, what="the payments back in the mempool")
            node.syncwithvalidationinterfacequeue()
            assert_equal({txid: self.offers(node, txid) for txid in sent}, {txid: 1 for txid in sent})
            # Mined by the next block, and not offered again.
            node.generatetoaddress(1, w.getnewaddress())
            node.syncwithvalidationinterfacequeue()
            assert_equal({txid: w.gettransaction(txid)["confirmations"] for txid in sent}, {txid: 1 for txid in sent})
            assert_equal({txid: self.offers(node, txid) for txid in sent}, {txid: 1 for txid in sent})


if __name__ == "__main__":
    sys.exit(WalletResubmitStartTest().main())
