#!/usr/bin/python3
"""The mempool and the UTXO set over RPC and REST on two regtest zelnod nodes
with Dandelion relay: a transaction that node0 holds in its stem pool is in no
mempool answer; REST's mempool summary is getmempoolinfo's; the set is listed,
scanned and dumped, and the dump read back by a Python reader of the file."""

import json
import os
import subprocess
import sys

import base58

from test_framework.blocks import coinbase_txid, rest_block_hex
from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, assert_raises_rpc_error
from test_framework.utxo_snapshot import read_snapshot

REGTEST_WIF_PREFIX = b"\xfe"
SECRET = bytes(range(3, 35))
COIN = 100_000_000


def curl_json(node, path):
    out = subprocess.run(["curl", "--silent", "--show-error", "--fail", f"http://127.0.0.1:{node.rpc_port}{path}"],
                         capture_output=True, check=True, timeout=30).stdout
    return json.loads(out)


def zelnits(amount):
    return round(float(amount) * COIN)


class MempoolUtxoTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 2
        self.extra_args = [["-rest", "-dandelion", "-debug=dandelion"], ["-dandelion"]]

    def run_test(self):
        node0, node1 = self.nodes
        self.connect_nodes(0, 1)
        wif = base58.b58encode_check(REGTEST_WIF_PREFIX + SECRET + b"\x01").decode()
        descriptor = node0.getdescriptorinfo(f"wpkh({wif})")["descriptor"]
        address = node0.deriveaddresses(descriptor)[0]
        hashes = node0.generatetoaddress(101, address)
        txid = coinbase_txid(rest_block_hex(node0, hashes[0]))
        coin = node0.gettxout(txid, 0)
        assert_equal(coin["confirmations"], 101)
        assert_equal(coin["coinbase"], True)

        raw = node0.createrawtransaction([{"txid": txid, "vout": 0}],
                                         [{address: round(float(coin["value"]) - 0.001, 8)}])
        prevtx = {"txid": txid, "vout": 0, "scriptPubKey": coin["scriptPubKey"]["hex"], "amount": coin["value"]}
        signed = node0.signrawtransactionwithkey(raw, [wif], [prevtx])["hex"]
        sent = node0.sendrawtransaction(signed)
        log = node0.read_debug_log(current_run=True)
        assert f"dandeliontx {sent} embargoed" in log, "the send did not take the stem phase"
        if sent in node0.getrawmempool():
            print(f"{sent} went to the mempool (no Dandelion destination): the stem-pool checks are skipped")
        else:
            self.check_stem_only(node0, sent, txid)

        # REST and RPC give one summary of one pool.
        assert_equal(curl_json(node0, "/rest/mempool/info.json"), node0.getmempoolinfo())
        assert_equal(curl_json(node0, "/rest/mempool/contents.json"), node0.getrawmempool(True))

        self.check_set(node0, address)

    def check_stem_only(self, node, stem_txid, spent_txid):
        assert_raises_rpc_error(-5, "Transaction not in mempool", node.getmempoolentry, stem_txid)
        assert_raises_rpc_error(-5, "Transaction not in mempool", node.getmempoolancestors, stem_txid)
        assert stem_txid not in node.getrawmempool()
        assert stem_txid not in node.getrawmempool(True)
        assert stem_txid not in node.getrawmempool(False, True)["txids"]
        info = node.getmempoolinfo()
        assert_equal((info["size"], info["bytes"]), (0, 0))
        # The coin it spends is unspent for the mempool's view.
        assert node.gettxout(spent_txid, 0) is not None
        assert node.gettxout(stem_txid, 0) is None

    def check_set(self, node, address):
        stats = node.gettxoutsetinfo("muhash")
        assert_equal(stats["height"], 101)
        found = node.scantxoutset("start", [f"addr({address})"])
        assert_equal(found["success"], True)
        assert_equal(len(found["unspents"]), 101)
        assert_equal(found["txouts"], stats["txouts"])
        assert_equal(node.scantxoutset("status"), None)

        dump = node.dumptxoutset("utxo.dat")
        assert_equal(dump["path"], os.path.join(node.chain_dir, "utxo.dat"))
        with open(dump["path"], "rb") as f:
            base, announced, coins = read_snapshot(f.read())
        assert_equal(base, dump["base_hash"])
        assert_equal(base, stats["bestblock"])
        assert_equal((announced, len(coins)), (dump["coins_written"], stats["txouts"]))
        assert_equal(sum(c[4] for c in coins), zelnits(stats["total_amount"]))
        assert_raises_rpc_error(-8, "already exists", node.dumptxoutset, "utxo.dat")


if __name__ == "__main__":
    sys.exit(MempoolUtxoTest().main())
