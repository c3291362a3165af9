#!/usr/bin/python3
"""The wallet's offers to the mempool after zelnod was killed with payments
unconfirmed and started again without its saved mempool: each payment is
offered once at the start, whatever blocks the node loads meanwhile, is back in
the mempool, and is mined by the next block without being offered again.

Rows by where the node's chain comes back from: its own block files, and a
peer (node1, which takes no transactions) from which a node whose chain state
and blocks were lost with the kill downloads the blocks again. There the
start's offer waits until the node has caught up with the headers it knows:
each unconfirmed payment is offered once, and the payments the downloaded
blocks confirm are not offered at all."""

import os
import re
import shutil
import sys

from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, wait_until

PAYMENTS = 6


class WalletResubmitStartTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 2
        self.extra_args = [["-keypool=5", "-persistmempool=0"], ["-blocksonly=1"]]

    def offers(self, node, txid):
        return node.read_debug_log(current_run=True).count("[w] Submitting wtx " + txid)

    def run_test(self):
        node = self.nodes[0]
        node.createwallet("w")
        w = node.wallet_rpc("w")
        node.generatetoaddress(110, w.getnewaddress())
        self.target = w.getnewaddress()
        for rnd in range(3):
            print(f"own block files, round {rnd + 1}", flush=True)
            self.own_files_round(node)
        for rnd in range(2):
            print(f"a peer as the chain's source, round {rnd + 1}", flush=True)
            self.peer_round(node, self.nodes[1])

    def own_files_round(self, node):
        w = node.wallet_rpc("w")
        # Written now: a kill then loses only the payments' side.
        node.gettxoutsetinfo("none")
        # Blocks the kill may leave to be connected again at the start.
        node.generatetoaddress(5, w.getnewaddress())
        sent = [w.sendtoaddress(self.target, 0.25) for _ in range(PAYMENTS)]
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

    def peer_round(self, node, peer):
        w = node.wallet_rpc("w")
        self.connect_nodes(1, 0)
        wait_until(lambda: peer.getbestblockhash() == node.getbestblockhash(), 60, what="the peer to have the chain")
        # Payments the blocks after the kill confirm, then blocks the peer takes,
        # then payments left unconfirmed (the peer takes no transactions).
        mined = [w.sendtoaddress(self.target, 0.25) for _ in range(PAYMENTS)]
        node.generatetoaddress(1, w.getnewaddress())
        node.generatetoaddress(30, self.target)
        sent = [w.sendtoaddress(self.target, 0.25) for _ in range(PAYMENTS)]
        tip = node.getbestblockhash()
        wait_until(lambda: peer.getbestblockhash() == tip, 60, what="the peer to have the blocks")
        assert not set(sent) & set(peer.getrawmempool())
        node.kill()
        # The chain state and the blocks lost with the kill: all comes back from the peer.
        for name in ("blocks", "chainstate"):
            shutil.rmtree(os.path.join(node.chain_dir, name))
        self.start_node(0, ["-wallet=w", f"-connect=127.0.0.1:{peer.p2p_port}"])
        log = node.read_debug_log(current_run=True)
        # Nothing loaded beyond the genesis block.
        assert set(re.findall(r"Loaded best chain: hashBestChain=\w+ height=(\d+)", log)) <= {"0"}
        wait_until(lambda: node.getbestblockhash() == tip, 60, what="the node to download the blocks again")
        wait_until(lambda: set(sent) <= set(node.getrawmempool()), 30, what="the payments back in the mempool")
        node.syncwithvalidationinterfacequeue()
        # Downloaded from the peer, not read from the node's own files.
        assert sum(p["bytesrecv_per_msg"].get("block", 0) for p in node.getpeerinfo()) > 0
        w = node.wallet_rpc("w")
        assert_equal({txid: w.gettransaction(txid)["confirmations"] for txid in mined}, {txid: 31 for txid in mined})
        assert_equal({txid: self.offers(node, txid) for txid in sent + mined},
                     dict({txid: 1 for txid in sent}, **{txid: 0 for txid in mined}))
        # Mined by the next block, and not offered again.
        node.generatetoaddress(1, w.getnewaddress())
        node.syncwithvalidationinterfacequeue()
        assert_equal({txid: w.gettransaction(txid)["confirmations"] for txid in sent}, {txid: 1 for txid in sent})
        assert_equal({txid: self.offers(node, txid) for txid in sent}, {txid: 1 for txid in sent})
        # The next round (or the end) starts from a node without the peer.
        self.restart_node(0, ["-wallet=w", "-connect=0"])


if __name__ == "__main__":
    sys.exit(WalletResubmitStartTest().main())
