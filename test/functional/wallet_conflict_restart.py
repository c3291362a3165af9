#!/usr/bin/python3
"""A payment conflicted by its confirmed fee bump keeps its state across a
restart of zelnod, also when the bump was confirmed, reorganised out and
confirmed again in another block: A (replaceable) is bumped to B, B is mined in
X, X is invalidated, B is mined again in Y, one more block follows, and the
node stops cleanly or is killed (SIGKILL). After the start A is still
conflicted at the depth of Y (-2), not trusted, in no mempool and never offered
to it; B is confirmed at depth 2. The same without the reorganisation."""

import sys

from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal


class WalletConflictRestartTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [["-keypool=5", "-walletrbf=1", "-persistmempool=0"]]

    def state(self, w, txid):
        entry = w.gettransaction(txid)
        return entry["confirmations"], entry["trusted"] if "trusted" in entry else None

    def run_test(self):
        node = self.nodes[0]
        node.createwallet("w")
        w = node.wallet_rpc("w")
        node.generatetoaddress(101, w.getnewaddress())
        target = w.getnewaddress()
        elsewhere = w.getnewaddress()
        rows = [
            ("no reorganisation, clean stop", False, "stop"),
            ("reorganised out and in again, clean stop", True, "stop"),
            ("no reorganisation, killed", False, "kill"),
            ("reorganised out and in again, killed", True, "kill"),
        ]
        for what, reorganise, end in rows:
            print(what, flush=True)
            a = w.sendtoaddress(target, 0.5, "", "", False, True)
            b = w.bumpfee(a)["txid"]
            x = node.generatetoaddress(1, target)[0]
            assert b in node.getblock(x)["tx"]
            if reorganise:
                node.invalidateblock(x)
                assert_equal(node.getrawmempool(), [b])
                # Another block: the coinbase pays elsewhere.
                y = node.generatetoaddress(1, elsewhere)[0]
                assert y != x and b in node.getblock(y)["tx"]
            node.generatetoaddress(1, target)
            node.syncwithvalidationinterfacequeue()
            before = {a: self.state(w, a), b: self.state(w, b)}
            assert_equal(before, {a: (-2, False), b: (2, None)})
            if end == "stop":
                self.stop_node(0)
            else:
                # Written now: the kill loses nothing of the chain state.
                node.gettxoutsetinfo("none")
                node.kill()
            self.start_node(0, ["-wallet=w"])
            w = node.wallet_rpc("w")
            node.syncwithvalidationinterfacequeue()
            assert_equal({a: self.state(w, a), b: self.state(w, b)}, before)
            assert a not in node.getrawmempool()
            assert_equal(node.read_debug_log(current_run=True).count("[w] Submitting wtx " + a), 0)
            # A block after the start offers it nowhere either.
            node.generatetoaddress(1, target)
            node.syncwithvalidationinterfacequeue()
            assert_equal(self.state(w, a), (-3, False))
            assert_equal(node.read_debug_log(current_run=True).count("[w] Submitting wtx " + a), 0)


if __name__ == "__main__":
    sys.exit(WalletConflictRestartTest().main())
