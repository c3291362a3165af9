#!/usr/bin/python3
"""A wallet signs, lists and locks its coins over JSON-RPC on a real zelnod.

A raw transaction spending an ML-DSA, an SLH-DSA and a key-hash coin of the wallet
is signed completely and the node's mempool accepts it; the per-input errors of
what cannot be signed; PSBTs processed by the wallet, read back by the independent
PSBT reader; listunspent with its filters and limits (the address filter counts
before the limits); lockunspent all-or-nothing, and locks gone after a reload."""

import base64
import os
import sys
from decimal import Decimal

from test_framework.framework import ZelnoTestFramework
from test_framework.blocks import decode_transaction
from test_framework.util import assert_equal, assert_raises_rpc_error, wait_until
from test_framework.wallet_records import WalletSpec, bech32_address, p2wpkh_script, pubkey_of

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "test", "consensus"))
import psbt_model  # noqa: E402

FEE = Decimal("0.05")  # post-quantum witnesses are large
SMALL_FEE = Decimal("0.001")
PASSPHRASE = "sign unspent 4b1e passphrase"
PSBT_FINAL_WITNESS = 8
SIGHASH_ALL, SIGHASH_SINGLE, SIGHASH_ALL_ANYONECANPAY = 0x01, 0x03, 0x81


def outpoint(utxo):
    return {"txid": utxo["txid"], "vout": utxo["vout"]}


def keys(utxos):
    return {(u["txid"], u["vout"]) for u in utxos}


def witnesses(tx_hex):
    return decode_transaction(tx_hex)["witnesses"]


def read_psbt(text):
    model, left = psbt_model.read_psbt(base64.b64decode(text))
    assert_equal(left, 0)
    return model


class WalletSignUnspentTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [["-keypool=3"]]

    def run_test(self):
        node = self.nodes[0]
        self.setup_wallets(node)
        self.sign_raw(node)
        self.process_psbt(node)
        self.list_unspent(node)
        self.lock_unspent(node)

    # ---- wallets and coins ----

    def setup_wallets(self, node):
        for name in ("w", "other", "empty"):
            node.createwallet(name)
        node.createwallet(wallet_name="reuse", avoid_reuse=True)
        node.createwallet(wallet_name="enc", passphrase=PASSPHRASE)
        # A legacy file watching one key-hash script it holds no key for.
        spec = WalletSpec(descriptors=False, seed=7)
        watched = p2wpkh_script(pubkey_of(spec.new_secret()))
        spec.add_watch_only(watched)
        path = os.path.join(node.chain_dir, "wallets", "legacy")
        os.makedirs(path)
        spec.write(os.path.join(path, "wallet.dat"))
        node.loadwallet("legacy")
        self.watched_address = bech32_address("zlnrt", 0, bytes.fromhex(watched)[2:])

        self.w = node.wallet_rpc("w")
        self.other = node.wallet_rpc("other")
        self.a_ml = self.w.getnewaddress("", "mldsa")
        self.a_slh = self.w.getnewaddress("", "slhdsa")
        self.a_wpkh = [self.w.getnewaddress("", "bech32") for _ in range(3)]
        for address in [self.a_ml, self.a_slh] + self.a_wpkh + [
                node.wallet_rpc("reuse").getnewaddress(), self.watched_address]:
            node.generatetoaddress(1, address)
        node.generatetoaddress(101, self.other.getnewaddress())
        by_address = {u["address"]: u for u in self.w.listunspent()}
        self.ml, self.slh = by_address[self.a_ml], by_address[self.a_slh]
        self.wpkh = [by_address[a] for a in self.a_wpkh]
        self.dest = self.w.getnewaddress("", "bech32")

    def raw(self, node, coins, fee=FEE):
        total = sum(Decimal(str(c["amount"])) for c in coins)
        return node.createrawtransaction([outpoint(c) for c in coins], [{self.dest: str(total - fee)}])

    # ---- signrawtransactionwithwallet ----

    def sign_raw(self, node):
        w = self.w
        three = self.raw(node, [self.wpkh[0], self.ml, self.slh])
        signed = w.signrawtransactionwithwallet(three)
        assert_equal(signed["complete"], True)
        assert "errors" not in signed
        assert_equal(node.testmempoolaccept([signed["hex"]])[0]["allowed"], True)
        stacks = witnesses(signed["hex"])
        assert_equal([len(s) for s in stacks], [2, 2, 2])
        assert_equal([len(stacks[1][0]), len(stacks[2][0])], [3309, 7856])

        # Post-quantum signatures commit to everything: SINGLE leaves them unsigned.
        single = w.signrawtransactionwithwallet(three, None, "SINGLE")
        assert_equal(single["complete"], False)
        assert_equal(keys(single["errors"]), keys([self.ml, self.slh]))
        assert_equal(witnesses(single["hex"])[0][0][-1], SIGHASH_SINGLE)

        # A post-quantum prevtxs entry without its amount is refused, with it signed.
        ml_only = self.raw(node, [self.ml])
        entry = {"txid": self.ml["txid"], "vout": self.ml["vout"], "scriptPubKey": self.ml["scriptPubKey"]}
        assert_raises_rpc_error(-3, "Missing amount for", w.signrawtransactionwithwallet, ml_only, [entry])
        entry["amount"] = self.ml["amount"]
        with_amount = w.signrawtransactionwithwallet(ml_only, [entry])
        assert_equal(with_amount["complete"], True)
        assert_equal(node.testmempoolaccept([with_amount["hex"]])[0]["allowed"], True)

        # Sighash omitted, null (prevtxs null too) and ALL sign alike.
        one = self.raw(node, [self.wpkh[1]], fee=SMALL_FEE)
        plain = w.signrawtransactionwithwallet(one)
        assert_equal(w.signrawtransactionwithwallet(one, None, None), plain)
        assert_equal(w.signrawtransactionwithwallet(one, [], "ALL"), plain)
        assert_equal(witnesses(plain["hex"])[0][0][-1], SIGHASH_ALL)
        acp = w.signrawtransactionwithwallet(one, None, "ALL|ANYONECANPAY")
        assert_equal(witnesses(acp["hex"])[0][0][-1], SIGHASH_ALL_ANYONECANPAY)
        self.spent = self.wpkh[1]
        node.sendrawtransaction(plain["hex"])

        # Inputs the wallet cannot sign are reported, input by input.
        theirs = self.other.listunspent()[0]
        unknown = {"txid": "ab" * 32, "vout": 3, "amount": 1}
        mixed = self.raw(node, [self.wpkh[2], theirs, unknown], fee=Decimal("0.1"))
        result = w.signrawtransactionwithwallet(mixed)
        assert_equal(result["complete"], False)
        errors = result["errors"]
        assert_equal([(e["txid"], e["vout"]) for e in errors], [(theirs["txid"], theirs["vout"]), ("ab" * 32, 3)])
        assert_equal(list(errors[1]), ["txid", "vout", "witness", "scriptSig", "sequence", "error"])
        assert_equal(errors[1]["error"], "Input not found or already spent")
        assert_equal(errors[1]["witness"], [])
        assert_equal(errors[1]["sequence"], 0xFFFFFFFF)
        assert_equal(len(witnesses(result["hex"])[0]), 2)  # the own input is signed anyway

        # Refusals of the whole request.
        bad_vout = dict(entry, vout=-1)
        mismatch = dict(entry, scriptPubKey=self.wpkh[0]["scriptPubKey"])
        for code, message, args in [
            (-22, "TX decode failed. Make sure the tx has at least one input.", ["00zz"]),
            (-22, "vout cannot be negative", [ml_only, [bad_vout]]),
            (-22, "Previous output scriptPubKey mismatch", [ml_only, [mismatch]]),
            (-1, "all is not a valid sighash parameter.", [one, None, "all"]),
            (-3, "Expected type array, got object", [one, {}]),
        ]:
            assert_raises_rpc_error(code, message, w.signrawtransactionwithwallet, *args)
        assert_raises_rpc_error(-13, "Please enter the wallet passphrase with walletpassphrase first",
                                node.wallet_rpc("enc").signrawtransactionwithwallet, one)

    # ---- walletprocesspsbt ----

    def process_psbt(self, node):
        w = self.w
        coin = self.wpkh[2]
        psbt = node.createpsbt([outpoint(coin)], [{self.dest: str(Decimal(str(coin["amount"])) - SMALL_FEE)}])

        signed = w.walletprocesspsbt(psbt)
        assert_equal(signed["complete"], True)
        final = read_psbt(signed["psbt"])["inputs"][0][PSBT_FINAL_WITNESS]
        assert_equal(final[0][-1], SIGHASH_ALL)
        # Already final: complete without signing again.
        assert_equal(w.walletprocesspsbt(signed["psbt"], False), signed)

        updated = w.walletprocesspsbt(psbt, False)
        assert_equal(updated["complete"], False)
        model = read_psbt(updated["psbt"])["inputs"][0]
        assert PSBT_FINAL_WITNESS not in model and "wu" in model
        assert_equal(len(model["paths"]), 1)
        no_paths = read_psbt(w.walletprocesspsbt(psbt, False, "ALL", False)["psbt"])["inputs"][0]
        assert_equal(no_paths["paths"], {})

        # A stored type that differs from the asked one stops the signing.
        model = read_psbt(psbt)
        model["inputs"][0]["sighash"] = SIGHASH_ALL_ANYONECANPAY
        typed = base64.b64encode(psbt_model.write_psbt(model)).decode()
        assert_raises_rpc_error(-22, "Specified sighash value does not match value stored in PSBT",
                                w.walletprocesspsbt, typed)
        assert_equal(w.walletprocesspsbt(typed, False)["complete"], False)
        assert_equal(w.walletprocesspsbt(typed, True, "ALL|ANYONECANPAY")["complete"], True)

        # Post-quantum inputs are signed on the raw path only.
        pq = node.createpsbt([outpoint(self.ml)], [{self.dest: str(Decimal(str(self.ml["amount"])) - FEE)}])
        pq_result = w.walletprocesspsbt(pq)
        assert_equal(pq_result["complete"], False)
        assert PSBT_FINAL_WITNESS not in read_psbt(pq_result["psbt"])["inputs"][0]

        for code, message, args in [
            (-3, "Expected type bool, got null", [psbt, None]),
            (-3, "Expected type string, got null", [psbt, True, None]),
            (-1, "all is not a valid sighash parameter.", [psbt, True, "all"]),
            (-22, "TX decode failed", ["not base64!"]),
        ]:
            assert_raises_rpc_error(code, message, w.walletprocesspsbt, *args)

    # ---- listunspent ----

    def list_unspent(self, node):
        w = self.w
        assert_equal(node.wallet_rpc("empty").listunspent(), [])

        listed = w.listunspent()
        by_address = {u["address"]: u for u in listed}
        for pq in (self.a_ml, self.a_slh):
            entry = by_address[pq]
            assert_equal((entry["spendable"], entry["solvable"], entry["safe"]), (True, False, True))
            for absent in ("desc", "redeemScript", "witnessScript", "reused"):
                assert absent not in entry
        wpkh = by_address[self.a_wpkh[0]]
        assert_equal((wpkh["spendable"], wpkh["solvable"]), (True, True))
        assert wpkh["desc"].startswith("wpkh(")
        assert_equal(wpkh["label"], "")
        assert self.spent["address"] not in by_address

        # The unconfirmed change of the broadcast transaction, at minconf 0 only.
        def pending():
            return [u["address"] for u in w.listunspent(0) if u["confirmations"] == 0]
        wait_until(lambda: pending() == [self.dest], 30, what="the wallet to list its pooled output")

        # The limits count only what the address filter lets through.
        last = listed[-1]
        assert listed[0]["address"] != last["address"]
        for options in ({"maximumCount": 1}, {"minimumSumAmount": "0.00000001"}):
            assert_equal(keys(w.listunspent(1, 9999999, [last["address"]], True, options)), keys([last]))
        assert_equal(len(w.listunspent(1, 9999999, [], True, {"maximumCount": 2})), 2)
        assert_equal(len(w.listunspent(query_options={"maximumCount": -1})), len(listed))

        mainnet = bech32_address("zln", 0, bytes(20))
        for code, message, args in [
            (-5, "Invalid Zelno address: nonsense", [1, 9, ["nonsense"]]),
            (-5, "Invalid Zelno address: " + mainnet, [1, 9, [mainnet]]),
            (-8, "Invalid parameter, duplicated address: " + self.a_ml, [1, 9, [self.a_ml, self.a_ml]]),
            (-3, "Expected type number, got string", ["1"]),
            (-3, "Unexpected key minimumamount", [1, 9, [], True, {"minimumamount": 1}]),
            (-3, "Amount out of range", [1, 9, [], True, {"minimumAmount": -1}]),
        ]:
            assert_raises_rpc_error(code, message, w.listunspent, *args)
        assert_equal(w.listunspent(5, 2), [])

        reuse = node.wallet_rpc("reuse").listunspent()
        assert_equal([u["reused"] for u in reuse], [False])
        watched = node.wallet_rpc("legacy").listunspent()
        assert_equal([(u["address"], u["spendable"], u["solvable"]) for u in watched],
                     [(self.watched_address, False, False)])

    # ---- lockunspent ----

    def lock_unspent(self, node):
        w = self.w
        a, b = outpoint(self.wpkh[0]), outpoint(self.slh)

        def listed():
            return keys(w.listunspent())

        everything = listed()
        assert_equal(w.lockunspent(False), True)
        assert_equal(w.lockunspent(False, []), True)
        assert_equal(w.lockunspent(True, []), True)
        assert_equal(listed(), everything)

        # One outpoint twice is locked once.
        assert_equal(w.lockunspent(False, [a, a]), True)
        assert_equal(w.listlockunspent(), [a])
        assert (a["txid"], a["vout"]) not in listed()
        assert_equal(w.lockunspent(True, [a]), True)
        assert_raises_rpc_error(-8, "Invalid parameter, expected locked output", w.lockunspent, True, [a])

        # A refused request changes no lock, whatever the failing element's place.
        w.lockunspent(False, [a])
        assert_raises_rpc_error(-8, "Invalid parameter, output already locked", w.lockunspent, False, [b, a])
        assert (b["txid"], b["vout"]) in listed()
        spent = outpoint(self.spent)
        for code, message, args in [
            (-8, "Invalid parameter, expected unspent output", [False, [spent]]),
            (-8, "Invalid parameter, vout cannot be negative", [False, [{"txid": "00" * 32, "vout": -1}]]),
            (-8, "Invalid parameter, unknown transaction", [False, [{"txid": "00" * 32, "vout": 0}]]),
            (-8, "Invalid parameter, vout index out of bounds", [False, [dict(b, vout=99)]]),
            (-8, "txid must be of length 64", [False, [{"txid": "00", "vout": 0}]]),
            (-3, "Missing vout", [False, [b, {"txid": b["txid"]}]]),
            (-3, "Expected type bool, got string", ["true"]),
            (-3, "Expected type array, got object", [False, {}]),
        ]:
            assert_raises_rpc_error(code, message, w.lockunspent, *args)
        assert_equal(listed(), everything - {(a["txid"], a["vout"])})

        assert_equal(w.lockunspent(True), True)
        assert_equal(listed(), everything)

        # Locks live in memory only.
        w.lockunspent(False, [a, b])
        node.unloadwallet("w")
        node.loadwallet("w")
        assert_equal(w.listlockunspent(), [])
        assert_equal(listed(), everything)


if __name__ == "__main__":
    sys.exit(WalletSignUnspentTest().main())
