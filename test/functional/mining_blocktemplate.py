#!/usr/bin/python3
"""Mining from block templates on a regtest zelnod with a miner written in
Python: the coinbase, merkle root and nonce come from hashlib (and, for
RandomX blocks, Debian's librandomx through ctypes), and the node accepts the
blocks of both algorithms. getblock and getblockheader give back the bytes the
miner serialized; the "pow_hash" of a RandomX block is the hash librandomx
computes. Also: every submitblock answer, submitheader and the chain tips it
makes, and long polls ended by a new block and by shutdown."""

import sys
import threading
import time

from test_framework.framework import ZelnoTestFramework
from test_framework.p2p import double_sha256
from test_framework.miner import block_from_template, randomx_pow_hash, target_of
from test_framework.rpc import JSONRPCError, RPCClient
from test_framework.util import assert_equal, assert_raises_rpc_error

RANDOMX_HEIGHT = 12
RULES = {"rules": ["segwit"]}


class BlockTemplateTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [[f"-testactivationheight=randomx@{RANDOMX_HEIGHT}"]]

    def second_client(self, node):
        with open(node.cookie_path, encoding="utf-8") as f:
            user, password = f.read().strip().split(":", 1)
        return RPCClient("127.0.0.1", node.rpc_port, user, password, timeout=120)

    def mine(self, node, algo="sha256d", **kwargs):
        tmpl = node.getblocktemplate(RULES, algo)
        block = block_from_template(tmpl, **kwargs)
        assert_equal(node.submitblock(block.hex), None)
        assert_equal(node.getbestblockhash(), block.hash)
        return tmpl, block

    def run_test(self):
        node = self.nodes[0]
        node.generatetodescriptor(2, "raw(51)")

        # A sha256d block: the node stores exactly what the miner serialized.
        tmpl, block = self.mine(node)
        assert_equal(tmpl["pow_algo"], "sha256d")
        assert "randomx_seed" not in tmpl
        assert_equal(node.getblock(block.hash, 0), block.hex)
        assert_equal(node.getblockheader(block.hash, False), block.header.hex())
        info = node.getblock(block.hash)
        assert_equal(info["pow_hash"], block.hash)
        assert_equal(info["strippedsize"], len(block.stripped_hex) // 2)
        assert_equal(info["size"], len(block.hex) // 2)
        assert_equal(node.submitblock(block.hex), "duplicate")

        # Without the witness nonce the node completes the coinbase itself.
        tmpl, bare = self.mine(node, with_witness_nonce=False)
        assert_equal(node.getblock(bare.hash, 0), block_from_template(tmpl).hex)

        # Answers for blocks the node refuses or cannot place.
        tmpl = node.getblocktemplate(RULES)
        bad = block_from_template(tmpl)
        header = bytearray(bad.header)
        target = target_of(int(tmpl["bits"], 16))
        for nonce in range(1 << 16):
            header[76:80] = nonce.to_bytes(4, "little")
            if int.from_bytes(double_sha256(bytes(header)), "little") > target:
                break
        high = bytes(header).hex() + bad.hex[160:]
        assert_equal(node.submitblock(high), "high-hash")
        assert_raises_rpc_error(-22, "Block decode failed", node.submitblock, "")
        assert_raises_rpc_error(-22, "Block does not start with a coinbase", node.submitblock, bad.header.hex() + "00")

        # A header alone: a headers-only tip; its block is not on disk.
        assert_equal(node.submitheader(bad.header.hex()), None)
        tips = {t["hash"]: t for t in node.getchaintips()}
        assert_equal(tips[bad.hash]["status"], "headers-only")
        assert_equal(tips[bad.hash]["branchlen"], 1)
        assert_equal(node.getblockheader(bad.hash)["confirmations"], -1)
        assert_raises_rpc_error(-1, "Block not found on disk", node.getblock, bad.hash)
        assert_raises_rpc_error(-25, "Must submit previous header (" + "11" * 32 + ") first", node.submitheader,
                                bad.header[:4].hex() + "11" * 32 + bad.header[36:].hex())
        assert_raises_rpc_error(-22, "Block header decode failed", node.submitheader, "aabbcc")
        # The block of that header, now given in full, connects.
        assert_equal(node.submitblock(bad.hex), None)
        assert_equal(node.getbestblockhash(), bad.hash)

        # RandomX from its activation height on.
        assert_raises_rpc_error(-8, "RandomX is not active yet", node.getblocktemplate, RULES, "randomx")
        node.generatetodescriptor(RANDOMX_HEIGHT - 1 - node.getblockcount(), "raw(51)")
        for _ in range(2):
            tmpl, block = self.mine(node, "randomx")
            assert_equal(tmpl["pow_algo_id"], 1)
            assert_equal(tmpl["randomx_seed_height"], 0)
            seed_display = node.getblockhash(0)
            assert_equal(tmpl["randomx_seed"], bytes.fromhex(seed_display)[::-1].hex())
            info = node.getblockheader(block.hash)
            assert_equal(info["pow_algo"], "randomx")
            assert_equal(info["pow_hash"], randomx_pow_hash(block.header, seed_display))
            assert int(info["pow_hash"], 16) <= target_of(int(tmpl["bits"], 16))
            assert_equal(node.getblock(block.hash, 0), block.hex)
        # Back to sha256d after RandomX: the template is rebuilt.
        tmpl, _ = self.mine(node)
        assert_equal(tmpl["pow_algo_id"], 0)
        assert_equal(node.getblockchaininfo()["difficulties"].keys(), {"sha256d", "randomx"})

        # A long poll ends when a new block arrives.
        tmpl = node.getblocktemplate(RULES)
        result = {}

        def long_poll(client):
            try:
                result["template"] = client.getblocktemplate({"rules": ["segwit"], "longpollid": tmpl["longpollid"]})
            except JSONRPCError as e:
                result["error"] = (e.code, e.message)

        poller = threading.Thread(target=long_poll, args=(self.second_client(node),))
        poller.start()
        time.sleep(0.5)
        assert poller.is_alive()
        new_tip = node.generatetodescriptor(1, "raw(51)")[0]
        poller.join(60)
        assert not poller.is_alive()
        assert_equal(result["template"]["previousblockhash"], new_tip)

        # A long poll ends at once when the node shuts down.
        result.clear()
        tmpl = node.getblocktemplate(RULES)
        poller = threading.Thread(target=long_poll, args=(self.second_client(node),))
        poller.start()
        time.sleep(0.5)
        assert poller.is_alive()
        started = time.monotonic()
        node.stop()
        poller.join(60)
        assert not poller.is_alive()
        # Far below the minute the first wait would otherwise take.
        assert time.monotonic() - started < 30, time.monotonic() - started
        assert_equal(result.get("error"), (-9, "Shutting down"))


if __name__ == "__main__":
    sys.exit(BlockTemplateTest().main())
