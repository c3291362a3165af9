#!/usr/bin/python3
"""Descriptors and pruned funds over JSON-RPC on real zelnod processes:
listdescriptors' answers per kind of wallet (checksums checked by the independent
descriptor model), and importprunedfunds / removeprunedfunds with proofs made both
by gettxoutproof and by a partial merkle tree built here from the block's txids."""

import hashlib
import os
import subprocess
import sys

from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, assert_raises_rpc_error

SOURCE_ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DESCRIPTOR_MODEL = os.path.join(SOURCE_ROOT, "src", "test", "consensus", "descriptor_model.py")
WALLET_RECORDS = os.path.join(SOURCE_ROOT, "test", "functional", "test_framework", "wallet_records.py")
B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
COIN = 100_000_000


def dsha256(b):
    return hashlib.sha256(hashlib.sha256(b).digest()).digest()


def b58check(payload):
    data = payload + dsha256(payload)[:4]
    n, out = int.from_bytes(data, "big"), ""
    while n:
        n, r = divmod(n, 58)
        out = B58[r] + out
    return "1" * (len(data) - len(data.lstrip(b"\0"))) + out


def test_wif(seed):
    """A compressed regtest private key in wallet import format."""
    return b58check(b"\xfe" + hashlib.sha256(seed.encode()).digest() + b"\x01")


def model(requests):
    out = subprocess.run([sys.executable, DESCRIPTOR_MODEL], input="".join(r + "\n" for r in requests),
                         capture_output=True, text=True, check=True).stdout
    return out.splitlines()


def with_checksum(text):
    return text + "#" + model(["checksum " + text])[0]


def compact_size(n):
    if n < 253:
        return bytes([n])
    if n <= 0xFFFF:
        return b"\xfd" + n.to_bytes(2, "little")
    return b"\xfe" + n.to_bytes(4, "little")


def merkle_proof(header_hex, txids, wanted):
    """A serialized merkle block of the header and a partial tree over txids
    (display hex, block order) matching the txids in wanted: transaction count,
    hashes in depth-first order, flag bits least significant first."""
    leaves = [bytes.fromhex(t)[::-1] for t in txids]
    match = [t in wanted for t in txids]
    n = len(leaves)

    def width(h):
        return (n + (1 << h) - 1) >> h

    def node_hash(h, pos):
        if h == 0:
            return leaves[pos]
        left = node_hash(h - 1, pos * 2)
        right = node_hash(h - 1, pos * 2 + 1) if pos * 2 + 1 < width(h - 1) else left
        return dsha256(left + right)

    bits, hashes = [], []

    def walk(h, pos):
        below = any(match[pos << h:min((pos + 1) << h, n)])
        bits.append(below)
        if h == 0 or not below:
            hashes.append(node_hash(h, pos))
            return
        walk(h - 1, pos * 2)
        if pos * 2 + 1 < width(h - 1):
            walk(h - 1, pos * 2 + 1)

    height = 0
    while width(height) > 1:
        height += 1
    walk(height, 0)
    flags = bytearray((len(bits) + 7) // 8)
    for i, bit in enumerate(bits):
        flags[i // 8] |= bit << (i % 8)
    body = n.to_bytes(4, "little") + compact_size(len(hashes)) + b"".join(hashes) + compact_size(len(flags)) + flags
    return header_hex + body.hex()


class WalletImportDescriptorsTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [[]]

    def wallet(self, name):
        return self.nodes[0].wallet_rpc(name)

    def run_test(self):
        node = self.nodes[0]
        self.other = node.deriveaddresses(with_checksum(f"wpkh({test_wif('elsewhere')})"))[0]
        self.list_descriptors(node)
        self.pruned_funds(node)

    # ---- listdescriptors ----

    def make_legacy(self, node, name):
        path = os.path.join(node.chain_dir, "wallets", name)
        os.makedirs(path)
        subprocess.run([sys.executable, WALLET_RECORDS, "--make", "legacy", os.path.join(path, "wallet.dat")],
                       check=True, capture_output=True)
        node.loadwallet(name)

    def list_descriptors(self, node):
        self.make_legacy(node, "legacy")
        assert_raises_rpc_error(-4, "listdescriptors is not available for non-descriptor wallets",
                                self.wallet("legacy").listdescriptors)

        node.createwallet("")
        listing = self.wallet("").listdescriptors()
        assert_equal(listing["wallet_name"], "")
        descs = listing["descriptors"]
        # Three output types, each for receiving and for change; the
        # post-quantum keys are no descriptor and stay out.
        assert_equal(len(descs), 6)
        assert_equal(sorted(d["internal"] for d in descs), [False] * 3 + [True] * 3)
        kinds = sorted(d["desc"].split("(")[0] + str(d["internal"]) for d in descs)
        assert_equal(kinds, ["pkhFalse", "pkhTrue", "shFalse", "shTrue", "wpkhFalse", "wpkhTrue"])
        for d in descs:
            assert_equal(list(d.keys()), ["desc", "timestamp", "active", "internal", "range", "next"])
            assert_equal((d["active"], d["range"], d["next"]), (True, [0, 999], 0))
            assert "tprv" not in d["desc"] and "tpub" in d["desc"], d["desc"]
            text, checksum = d["desc"].split("#")
            assert_equal(with_checksum(text), d["desc"])
        self.wallet("").getnewaddress()
        assert_equal(sorted(d["next"] for d in self.wallet("").listdescriptors()["descriptors"]), [0] * 5 + [1])

        node.createwallet(wallet_name="watch_blank", disable_private_keys=True, blank=True)
        assert_equal(self.wallet("watch_blank").listdescriptors(), {"wallet_name": "watch_blank", "descriptors": []})

        if "encryptwallet" in node.help():
            node.createwallet("enc")
            self.wallet("enc").encryptwallet("pass phrase of the test")
            descs = self.wallet("enc").listdescriptors()["descriptors"]
            assert_equal(len(descs), 12)
            assert_equal(sum(d["active"] for d in descs), 6)
            for d in descs:
                assert_equal("internal" in d, d["active"])
            node.unloadwallet("enc")

    # ---- importprunedfunds / removeprunedfunds ----

    def block_proof(self, node, block_hash, wanted):
        header = node.getblockheader(block_hash, False)
        return merkle_proof(header, node.getblock(block_hash)["tx"], set(wanted))

    def spend(self, node, wif, coin, outputs):
        raw = node.createrawtransaction([{"txid": coin["txid"], "vout": coin["vout"]}], outputs)
        signed = node.signrawtransactionwithkey(raw, [wif], [coin])
        assert signed["complete"], signed
        return signed["hex"]

    def pruned_funds(self, node):
        w = self.wallet("")
        wif = test_wif("pruned funds payer")
        payer = with_checksum(f"wpkh({wif})")
        payer_address = node.deriveaddresses(payer)[0]
        mined = node.generatetoaddress(4, payer_address)
        node.generatetoaddress(100, self.other)
        coins = []
        for block_hash in mined:
            cb = node.getblock(block_hash, 2)["tx"][0]
            out = cb["vout"][0]
            coins.append({"txid": cb["txid"], "vout": 0, "scriptPubKey": out["scriptPubKey"]["hex"],
                          "amount": out["value"]})
        mine = [w.getnewaddress() for _ in range(3)]
        txs = [self.spend(node, wif, coins[i], [{mine[i]: 1}, {self.other: coins[i]["amount"] - 2}]) for i in range(3)]
        elsewhere = self.spend(node, wif, coins[3], [{self.other: coins[3]["amount"] - 1}])
        block = node.generateblock(self.other, txs + [elsewhere])["hash"]
        txids = node.getblock(block)["tx"]
        assert_equal(len(txids), 5)

        # The proofs built here are byte for byte the node's, for every shape.
        for wanted in ([txids[1]], [txids[4]], [txids[0], txids[3]], txids):
            assert_equal(self.block_proof(node, block, wanted), node.gettxoutproof(wanted, block))

        balance = w.getbalances()["mine"]["trusted"]
        assert_equal(balance, 3)
        for txid in txids[1:4]:
            assert_equal(w.removeprunedfunds(txid), None)
        assert_equal(w.getbalances()["mine"]["trusted"], 0)
        assert_raises_rpc_error(-8, "Transaction does not exist in wallet.", w.removeprunedfunds, txids[1])

        proof = self.block_proof(node, block, [txids[1]])
        tampered = proof[:170] + ("00" if proof[170:172] != "00" else "01") + proof[172:]
        no_inputs = node.createrawtransaction([], [{mine[0]: 1}])
        cases = [
            (-22, "TX decode failed. Make sure the tx has at least one input.", no_inputs, proof),
            (-8, "proof must be hexadecimal string (not 'zz')", txs[0], "zz"),
            (-8, "proof must be hexadecimal string (not 'abc')", txs[0], "abc"),
            (-5, "Something wrong with merkleblock", txs[0], tampered),
            (-5, "Transaction given doesn't exist in proof", txs[0], self.block_proof(node, block, [txids[2]])),
            (-5, "No addresses in wallet correspond to included transaction", elsewhere,
             node.gettxoutproof([txids[4]], block)),
            (-1, "", txs[0], proof[:200]),
        ]
        for code, message, tx, txoutproof in cases:
            assert_raises_rpc_error(code, message, w.importprunedfunds, tx, txoutproof)
        assert_equal(w.getbalances()["mine"]["trusted"], 0)

        # Either builder's proof imports; importing again updates the record.
        assert_equal(w.importprunedfunds(txs[0], proof), None)
        assert_equal(w.importprunedfunds(txs[0], proof), None)
        assert_equal(w.importprunedfunds(txs[1], node.gettxoutproof([txids[2]], block)), None)
        assert_equal(w.getbalances()["mine"]["trusted"], 2)
        tx = w.gettransaction(txids[1])
        assert_equal((tx["blockhash"], tx["blockindex"], tx["confirmations"]), (block, 1, 1))

        # A block off the wallet's branch is refused until it is back.
        stale = node.generatetoaddress(1, mine[2])[0]
        coinbase = node.getblock(stale)["tx"][0]
        coinbase_hex = node.getrawtransaction(coinbase, False, stale)
        stale_proof = node.gettxoutproof([coinbase], stale)
        node.invalidateblock(stale)
        w.getwalletinfo()  # waits until the wallet has heard of the new tip
        assert_raises_rpc_error(-5, "Block not found in chain", w.importprunedfunds, coinbase_hex, stale_proof)
        node.reconsiderblock(stale)
        w.getwalletinfo()
        w.removeprunedfunds(coinbase)
        assert_equal(w.importprunedfunds(coinbase_hex, stale_proof), None)
        assert_equal(w.gettransaction(coinbase)["blockhash"], stale)

        assert_raises_rpc_error(-8, "txid must be of length 64 (not 63, for '" + "a" * 63 + "')",
                                w.removeprunedfunds, "a" * 63)
        assert_raises_rpc_error(-8, "txid must be hexadecimal string (not '" + "g" * 64 + "')",
                                w.removeprunedfunds, "g" * 64)


if __name__ == "__main__":
    sys.exit(WalletImportDescriptorsTest().main())
