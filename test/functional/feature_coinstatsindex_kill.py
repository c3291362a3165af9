#!/usr/bin/python3
"""A node building its coin statistics index is killed (SIGKILL) while the index
catches up, and again while it reorganises onto a longer branch imported with
-loadblock; after restarts its records (read from the index database with
python3-plyvel) equal those of a node that built the index once from the same
blocks, and the abandoned blocks keep their records by hash."""

import os
import shutil
import sys

import base58
import plyvel

from test_framework.blocks import coinbase_txid, rest_block_hex
from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, wait_until

REGTEST_WIF_PREFIX = b"\xfe"
SECRET = bytes(range(1, 33))
INDEX_ARGS = ["-coinstatsindex", "-rest"]
BASE = 300


def synced_at(node, height):
    info = node.getindexinfo("coinstatsindex").get("coinstatsindex")
    return info is not None and info["synced"] and info["best_block_height"] == height


def index_records(node):
    """Height records ('t' + big-endian height) and the stored set ('M')."""
    db = plyvel.DB(os.path.join(node.chain_dir, "indexes", "coinstats", "db"))
    try:
        records = {key: value for key, value in db.iterator(prefix=b"t")}
        records[b"M"] = db.get(b"M")
        hash_keys = {key[1:] for key, _ in db.iterator(prefix=b"s")}
    finally:
        db.close()
    return records, hash_keys


class CoinStatsIndexKillTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 3

    def setup_network(self):
        self.add_nodes(self.num_nodes)
        self.start_node(0, ["-rest", "-txindex"])

    def copy_chain(self, src, dst):
        for part in ("blocks", "chainstate"):
            target = os.path.join(dst.chain_dir, part)
            shutil.rmtree(target, ignore_errors=True)
            shutil.copytree(os.path.join(src.chain_dir, part), target)

    def run_test(self):
        crashed, clean, fork = self.nodes
        self.build_chain(crashed)
        self.stop_node(0)
        self.copy_chain(crashed, fork)

        # Killed as soon as it answers: the index is still catching up.
        self.start_node(0, INDEX_ARGS)
        crashed.kill()
        self.start_node(0, INDEX_ARGS)
        wait_until(lambda: synced_at(crashed, BASE), 120, what="the index after the crash")
        abandoned = crashed.generatetodescriptor(5, "raw(51)")
        wait_until(lambda: synced_at(crashed, BASE + 5), 60, what="the index on the old branch")
        self.stop_node(0)

        # A longer branch from the same base, imported while the index runs.
        self.start_node(2)
        fork.generatetodescriptor(15, "raw(52)")
        tip = fork.getbestblockhash()
        self.stop_node(2)
        load = [f"-loadblock={os.path.join(fork.chain_dir, 'blocks', 'blk00000.dat')}"]
        self.start_node(0, INDEX_ARGS + load)
        # Killed once the tip has left the old branch, in the middle of the move.
        wait_until(lambda: crashed.getbestblockhash() != abandoned[-1], 60, interval=0.002,
                   what="the reorganisation to begin")
        crashed.kill()
        self.start_node(0, INDEX_ARGS + load)
        wait_until(lambda: crashed.getbestblockhash() == tip, 120, what="the reorganisation")
        wait_until(lambda: synced_at(crashed, BASE + 15), 120, what="the index after the reorganisation")
        self.stop_node(0)

        # The same blocks, indexed once without interruption.
        self.copy_chain(crashed, clean)
        self.start_node(1, INDEX_ARGS)
        wait_until(lambda: synced_at(clean, BASE + 15), 120, what="the index of the clean node")
        assert_equal(clean.getbestblockhash(), tip)
        self.stop_node(1)

        crashed_records, crashed_hashes = index_records(crashed)
        clean_records, _ = index_records(clean)
        assert_equal(len(clean_records), BASE + 15 + 2)
        assert_equal(crashed_records.keys(), clean_records.keys())
        for key in clean_records:
            assert_equal(crashed_records[key].hex(), clean_records[key].hex(), f"record {key.hex()}")
        for block_hash in abandoned:
            assert bytes.fromhex(block_hash)[::-1] in crashed_hashes, f"no record kept for {block_hash}"

    def build_chain(self, node):
        """BASE blocks with a few spends, so outputs leave the set too."""
        wif = base58.b58encode_check(REGTEST_WIF_PREFIX + SECRET + b"\x01").decode()
        descriptor = node.getdescriptorinfo(f"wpkh({wif})")["descriptor"]
        address = node.deriveaddresses(descriptor)[0]
        hashes = node.generatetoaddress(110, address)
        for block_hash in hashes[:5]:
            txid = coinbase_txid(rest_block_hex(node, block_hash))
            output = node.getrawtransaction(txid, True)["vout"][0]
            amount = output["value"]
            raw = node.createrawtransaction([{"txid": txid, "vout": 0}], [{address: round(float(amount) - 0.001, 8)}])
            prevtx = {"txid": txid, "vout": 0, "scriptPubKey": output["scriptPubKey"]["hex"], "amount": amount}
            signed = node.signrawtransactionwithkey(raw, [wif], [prevtx])
            assert_equal(signed["complete"], True)
            node.sendrawtransaction(signed["hex"])
            node.generatetoaddress(1, address)
        node.generatetodescriptor(BASE - node.getblockcount(), "raw(51)")
        assert_equal(node.getblockcount(), BASE)


if __name__ == "__main__":
    sys.exit(CoinStatsIndexKillTest().main())
