#!/usr/bin/python3
"""Blocks a node without peers made itself outlive a crash: after each way of
making them (generatetoaddress, generateblock, submitblock) the node is killed
(SIGKILL) as soon as the call answered, restarts without -reindex, and has the
same tip, and its wallet the same balances and history as before the crash."""

import sys

from test_framework.framework import ZelnoTestFramework
from test_framework.miner import block_from_template
from test_framework.util import assert_equal, wait_until


class MinedBlocksKillTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1

    def wallet_view(self):
        # A new client each time: the cookie changes with every start.
        w = self.nodes[0].wallet_rpc("miner")
        history = sorted((t["txid"], t.get("blockhash"), t["category"], t["amount"])
                         for t in w.listtransactions("*", 1000))
        return w.getbalances(), history

    def crash_and_restart(self, before):
        node = self.nodes[0]
        tip, height = node.getbestblockhash(), node.getblockcount()
        node.kill()
        self.start_node(0)
        wait_until(lambda: node.getblockcount() == height, 60, what=f"height {height} after the crash")
        assert_equal(node.getbestblockhash(), tip)
        wait_until(lambda: self.wallet_view() == before, 60, what="the wallet as before the crash")
        # Every block the history names is on the chain again.
        for _, block_hash, _, _ in before[1]:
            if block_hash:
                assert node.getblockheader(block_hash)["confirmations"] > 0, block_hash

    def run_test(self):
        node = self.nodes[0]
        node.createwallet(wallet_name="miner", load_on_startup=True)
        w = node.wallet_rpc("miner")
        address = w.getnewaddress()
        script = bytes.fromhex(w.getaddressinfo(address)["scriptPubKey"])

        # 120 blocks: the first twenty coinbases have matured by then.
        node.generatetoaddress(120, address)
        view = self.wallet_view()
        assert_equal(len(view[1]), 120)
        self.crash_and_restart(view)

        node.generateblock(address, [])
        self.crash_and_restart(self.wallet_view())

        tmpl = node.getblocktemplate({"rules": ["segwit"]})
        block = block_from_template(tmpl, payout=script)
        assert_equal(node.submitblock(block.hex), None)
        assert_equal(node.getbestblockhash(), block.hash)
        view = self.wallet_view()
        assert_equal(len(view[1]), 122)
        self.crash_and_restart(view)

        # None of it came back by reindexing.
        assert "Reindexing block file" not in node.read_debug_log()


if __name__ == "__main__":
    sys.exit(MinedBlocksKillTest().main())
