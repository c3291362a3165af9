#!/usr/bin/python3
"""Descriptors and pruned funds over JSON-RPC on real zelnod processes:
listdescriptors' answers per kind of wallet, importdescriptors' rules as one table
(descriptors and checksums written with the independent descriptor model), a
watch-only copy made from listdescriptors that derives and sees what its original
does, and importprunedfunds / removeprunedfunds with proofs made both by
gettxoutproof and by a partial merkle tree built here from the block's txids."""

import hashlib
import os
import subprocess
import sys

from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, assert_raises_rpc_error, wait_until
from test_framework.wallet_records import b58check, dsha256

SOURCE_ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DESCRIPTOR_MODEL = os.path.join(SOURCE_ROOT, "src", "test", "consensus", "descriptor_model.py")
WALLET_RECORDS = os.path.join(SOURCE_ROOT, "test", "functional", "test_framework", "wallet_records.py")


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
        self.num_nodes = 2
        # The second node never activates taproot.
        self.extra_args = [[], ["-vbparams=taproot:-2:0"]]

    def wallet(self, name):
        return self.nodes[0].wallet_rpc(name)

    def run_test(self):
        node = self.nodes[0]
        self.other = node.deriveaddresses(with_checksum(f"wpkh({test_wif('elsewhere')})"))[0]
        self.payer_wif = test_wif("pruned funds payer")
        payer = node.deriveaddresses(with_checksum(f"wpkh({self.payer_wif})"))[0]
        mined = node.generatetoaddress(8, payer)
        node.generatetoaddress(100, self.other)
        self.coins = []
        for block_hash in mined:
            cb = node.getblock(block_hash, 2)["tx"][0]
            out = cb["vout"][0]
            self.coins.append({"txid": cb["txid"], "vout": 0, "scriptPubKey": out["scriptPubKey"]["hex"],
                               "amount": out["value"]})
        self.list_descriptors(node)
        self.pruned_funds(node)
        self.import_descriptors(node)
        self.watch_only_copy(node)
        self.zap_keeps_other_spends(node)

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

        # Encrypting makes six new active descriptors; the six before stay, inactive.
        node.createwallet("enc")
        before = {d["desc"] for d in self.wallet("enc").listdescriptors()["descriptors"]}
        self.wallet("enc").encryptwallet("pass phrase of the test")
        descs = self.wallet("enc").listdescriptors()["descriptors"]
        assert_equal(len(descs), 12)
        assert_equal(sum(d["active"] for d in descs), 6)
        assert_equal({d["desc"] for d in descs if not d["active"]}, before)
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
        wif = self.payer_wif
        coins = [self.coins.pop() for _ in range(4)]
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

    # ---- importdescriptors ----

    def fund(self, node, address, amount):
        """Pays amount from one of the payer's coins to address, mined at once;
        the new coin."""
        coin = self.coins.pop()
        tx = self.spend(node, self.payer_wif, coin, [{address: amount}, {self.other: coin["amount"] - amount - 1}])
        node.generateblock(self.other, [tx])
        out = node.decoderawtransaction(tx)
        return {"txid": out["txid"], "vout": 0, "scriptPubKey": out["vout"][0]["scriptPubKey"]["hex"],
                "amount": amount}

    def import_descriptors(self, node):
        tprv = b58check(bytes.fromhex("04358394") + bytes(9) + hashlib.sha256(b"chain code").digest() + b"\0" +
                        hashlib.sha256(b"import test key").digest())
        xpub = node.getdescriptorinfo(f"wpkh({tprv})")["descriptor"].split("(")[1].split(")")[0]
        wif = test_wif("single import key")
        legacy = self.wallet("legacy")
        assert_raises_rpc_error(-4, "importdescriptors is not available for non-descriptor wallets",
                                legacy.importdescriptors, "not an array")
        node.createwallet("imp")
        node.createwallet(wallet_name="wo", disable_private_keys=True, blank=True)
        imp, wo = self.wallet("imp"), self.wallet("wo")
        assert_equal(imp.importdescriptors([]), [])
        assert_raises_rpc_error(-3, "Missing required timestamp field for key", imp.importdescriptors,
                                [{"desc": with_checksum(f"pkh({wif})")}])

        ranged = with_checksum(f"wpkh({tprv}/0/*)")
        single = with_checksum(f"pkh({wif})")
        public_ranged = with_checksum(f"wpkh({xpub}/0/*)")
        before = imp.listdescriptors()
        # A wrongly typed field ends the call before anything is imported.
        assert_raises_rpc_error(-1, "JSON value is not a boolean as expected", imp.importdescriptors,
                                [{"desc": single, "timestamp": "now"},
                                 {"desc": ranged, "timestamp": "now", "active": "yes"}])
        assert_equal(imp.listdescriptors(), before)

        def err(code, message):
            return {"success": False, "error": {"code": code, "message": message}}

        ok = {"success": True}
        range_warning = {"success": True, "warnings": ["Range not given, using default keypool range"]}
        multi = with_checksum(f"multi(1,{tprv}/1/*,{tprv}/2/*)")
        labelled = with_checksum(f"wpkh({tprv}/5/*)")
        cases = [
            (imp, {}, err(-8, "Descriptor not found.")),
            (imp, {"desc": ranged}, range_warning),
            (imp, {"desc": ranged, "range": [0, 99]}, err(-8, "new range must include current range = [0,999]")),
            (imp, {"desc": ranged, "range": [0, 1999], "next_index": 2000}, err(-8, "next_index is out of range")),
            (imp, {"desc": ranged, "range": [0, 1999], "next_index": 1999}, ok),
            (imp, {"desc": ranged, "range": [2147483000, 2147483647]}, err(-8, "Descriptor range end out of range: the last index must be below 2147483647")),
            (imp, {"desc": single, "range": 5}, err(-8, "Range should not be specified for an un-ranged descriptor")),
            (imp, {"desc": single, "active": True}, err(-8, "Active descriptors must be ranged")),
            (imp, {"desc": ranged, "range": 3000, "label": "x"}, err(-8, "Ranged descriptors should not have a label")),
            (imp, {"desc": labelled, "label": "x"}, range_warning),
            (imp, {"desc": single, "internal": True, "label": ""}, err(-8, "Internal addresses should not have a label")),
            (imp, {"desc": with_checksum(f"combo({tprv}/3/*)"), "range": 2, "active": True},
             err(-4, "Combo descriptors cannot be set to active")),
            (imp, {"desc": multi, "range": 10, "active": True},
             {"success": True, "warnings": ["Unknown output type, cannot set descriptor to active."]}),
            (imp, {"desc": public_ranged, "range": 10},
             err(-4, "Cannot import descriptor without private keys to a wallet with private keys enabled")),
            (wo, {"desc": ranged, "range": 10}, err(-4, "Cannot import private keys to a wallet with private keys disabled")),
            (wo, {"desc": with_checksum(f"wpkh({xpub}/0h/*)"), "range": 10},
             err(-4, "Cannot expand descriptor. Probably because of hardened derivations without private keys provided")),
            (imp, {"desc": single, "label": "single"}, ok),
        ]
        requests = [dict(request, timestamp="now") for _, request, _ in cases]
        for w in (imp, wo):
            mine = [i for i, (target, _, _) in enumerate(cases) if target is w]
            results = w.importdescriptors([requests[i] for i in mine])
            assert_equal(results, [cases[i][2] for i in mine])
        listed = {d["desc"]: d for d in imp.listdescriptors()["descriptors"]}
        public_single = node.getdescriptorinfo(single)["descriptor"]
        # The wallet keeps a key pool beyond the next index.
        assert_equal((listed[public_ranged]["range"][0], listed[public_ranged]["next"]), (0, 1999))
        stored_range = listed[public_ranged]["range"]
        assert_equal(listed[public_ranged]["active"], False)
        assert "internal" not in listed[public_ranged]
        assert_equal(listed[public_single]["active"], False)
        assert "range" not in listed[public_single] and "next" not in listed[public_single]
        assert_equal(list(imp.getaddressesbylabel("single")), [node.deriveaddresses(single)[0]])
        assert "x" not in imp.listlabels()

        # Active for its type and chain, then deactivated by an import without "active".
        assert_equal(imp.importdescriptors([{"desc": ranged, "timestamp": "now", "active": True,
                                             "range": stored_range}]), [ok])
        address = imp.getnewaddress("", "bech32")
        assert_equal(imp.getaddressinfo(address)["scriptPubKey"], model([f"0 {ranged}"])[0])
        stored_range = {d["desc"]: d for d in imp.listdescriptors()["descriptors"]}[public_ranged]["range"]
        assert_equal(imp.importdescriptors([{"desc": ranged, "timestamp": "now", "range": stored_range}]), [ok])
        assert_equal({d["desc"]: d["active"] for d in imp.listdescriptors()["descriptors"]}[public_ranged], False)

        # tr() waits for the deployment.
        taproot = with_checksum(f"tr({tprv}/4/*)")
        node1 = self.nodes[1]
        node1.createwallet("w")
        assert_equal(node1.importdescriptors([{"desc": taproot, "timestamp": "now", "range": 2}]),
                     [err(-4, "Cannot import tr() descriptor when Taproot is not active")])

    def watch_only_copy(self, node):
        node.createwallet("src")
        src = self.wallet("src")
        self.fund(node, src.getnewaddress("", "bech32"), 3)
        self.fund(node, src.getrawchangeaddress("legacy"), 2)
        node.createwallet(wallet_name="copy", disable_private_keys=True, blank=True)
        copy = self.wallet("copy")
        requests = []
        for d in src.listdescriptors()["descriptors"]:
            requests.append({"desc": d["desc"], "timestamp": d["timestamp"], "active": d["active"],
                             "internal": d["internal"], "range": d["range"], "next_index": d["next"]})
        assert_equal(copy.importdescriptors(requests), [{"success": True}] * len(requests))
        for kind in ("legacy", "p2sh-segwit", "bech32"):
            assert_equal(copy.getnewaddress("", kind), src.getnewaddress("", kind))
            assert_equal(copy.getrawchangeaddress(kind), src.getrawchangeaddress(kind))
        balances = src.getbalances()["mine"]
        copied = copy.getbalances()
        copied_trusted = copied["mine"]["trusted"] + copied.get("watchonly", {}).get("trusted", 0)
        assert_equal(copied_trusted, balances["trusted"])
        assert_equal(balances["trusted"], 5)

        # A copy given the private descriptor signs for the original's coin.
        tprv = b58check(bytes.fromhex("04358394") + bytes(9) + hashlib.sha256(b"signing copy chain").digest() + b"\0" +
                        hashlib.sha256(b"signing copy key").digest())
        private = with_checksum(f"wpkh({tprv}/0/*)")
        request = {"desc": private, "timestamp": 0, "active": True, "range": [0, 5]}
        for name in ("keyed", "keyed_copy"):
            node.createwallet(wallet_name=name, blank=True)
            assert_equal(self.wallet(name).importdescriptors([request]), [{"success": True}])
        keyed, keyed_copy = self.wallet("keyed"), self.wallet("keyed_copy")
        address = keyed.getnewaddress("", "bech32")
        assert_equal(self.wallet("keyed").getaddressinfo(address)["scriptPubKey"], model([f"0 {private}"])[0])
        coin = self.fund(node, address, 2)
        keyed_copy.rescanblockchain()
        raw = node.createrawtransaction([{"txid": coin["txid"], "vout": coin["vout"]}], {self.other: 1.999})
        signed = keyed_copy.signrawtransactionwithwallet(raw)
        assert_equal(signed["complete"], True)
        assert_equal(node.testmempoolaccept([signed["hex"]])[0]["allowed"], True)

    def zap_keeps_other_spends(self, node):
        imp = self.wallet("imp")
        wif = test_wif("zap key")
        desc = with_checksum(f"wpkh({wif})")
        assert_equal(imp.importdescriptors([{"desc": desc, "timestamp": "now"}]), [{"success": True}])
        coin = self.fund(node, node.deriveaddresses(desc)[0], 4)
        before = imp.getbalances()["mine"]["trusted"]
        spent = self.spend(node, wif, coin, [{self.other: 3.9999}])
        replaced = self.spend(node, wif, coin, [{self.other: 3.9998}])
        replaced_txid = node.sendrawtransaction(replaced)
        wait_until(lambda: replaced_txid in [t["txid"] for t in imp.listtransactions("*", 100)], 30,
                   what="the wallet to hear of the pooled spend")
        block = node.generateblock(self.other, [spent])["hash"]
        spent_txid = node.decoderawtransaction(spent)["txid"]
        assert_equal(imp.getbalances()["mine"]["trusted"], before - 4)
        # Spending the wallet's coin to elsewhere pays the wallet nothing.
        assert_raises_rpc_error(-5, "No addresses in wallet correspond to included transaction",
                                imp.importprunedfunds, spent, node.gettxoutproof([spent_txid], block))
        # The conflicted spend goes; the confirmed one still spends the coin.
        assert_equal(imp.removeprunedfunds(replaced_txid), None)
        assert_equal(imp.getbalances()["mine"]["trusted"], before - 4)
        if "listunspent" in node.help():
            assert coin["txid"] not in [u["txid"] for u in imp.listunspent(0)]


if __name__ == "__main__":
    sys.exit(WalletImportDescriptorsTest().main())
