#!/usr/bin/python3
"""Funding and sending on a regtest zelnod: fundrawtransaction, walletcreatefundedpsbt
and send. Funded transactions are read back with decoderawtransaction, every PSBT
with the node's decodepsbt and with the independent reader psbt_model.py; send's
result keys are checked for each way it can end (committed, returned complete,
returned incomplete), and the mempool tells whether anything was broadcast. A
legacy wallet file written here watches a key held only by the test; a wallet of
post-quantum coins and one behind a failing external signer end incomplete or in
an error that leaves no coin locked; a signer that answers with a transaction
other than the one it was sent is refused and nothing is broadcast."""

import base64
import json
import os
import shlex
import sys

from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, assert_raises_rpc_error
from test_framework import wallet_records
from test_framework import signer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "test", "consensus"))
import psbt_model  # noqa: E402

SIGNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_framework", "signer.py")
COIN = 100_000_000


def zel(value):
    return round(value * COIN)


def read_psbt(text):
    """The PSBT as the independent reader sees it; nothing may follow it."""
    parsed, left = psbt_model.read_psbt(base64.b64decode(text, validate=True))
    assert_equal(left, 0)
    return parsed


class WalletFundPsbtTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1

    def setup_network(self):
        self.signer_dir = os.path.join(self.tmpdir, "signer")
        os.makedirs(self.signer_dir)
        chain = bytes(range(32))
        xprv = signer.b58check_encode(bytes.fromhex("04358394") + b"\0" * 9 + chain + b"\0" + bytes(range(1, 33)))
        self.devices = [{"xprv": xprv, "model": "test"}]
        self.signer_mode("error")
        command = " ".join(shlex.quote(p) for p in (sys.executable, SIGNER, "--state", self.signer_dir))
        self.extra_args = [["-keypool=10", "-signer=" + command]]
        super().setup_network()

    def run_test(self):
        node = self.nodes[0]
        node.createwallet("w")
        node.createwallet("dest")
        self.w = node.wallet_rpc("w")
        self.dest = node.wallet_rpc("dest")
        node.generatetoaddress(110, self.w.getnewaddress())
        self.fundrawtransaction(node)
        self.walletcreatefundedpsbt(node)
        self.send(node)
        self.watch_only_file(node)
        self.post_quantum(node)
        self.fund_locks(node)
        self.failing_signer(node)
        self.changing_signer(node)

    def signer_mode(self, signtx):
        """How the test device answers signtx from now on."""
        with open(os.path.join(self.signer_dir, "signer.json"), "w", encoding="utf-8") as f:
            json.dump({"devices": self.devices, "signtx": signtx}, f)

    # ---- fundrawtransaction ----

    def coin(self, node):
        """One confirmed coin of w: (txid, vout, amount in zelnits)."""
        for entry in self.w.listtransactions("*", 200):
            if entry["category"] == "generate":
                out = node.gettxout(entry["txid"], entry["vout"])
                if out:
                    return entry["txid"], entry["vout"], zel(out["value"])
        raise AssertionError("no mature coin")

    def fundrawtransaction(self, node):
        w = self.w
        to = self.dest.getnewaddress()
        raw = node.createrawtransaction([], {to: 1})

        funded = w.fundrawtransaction(raw)
        assert_equal(list(funded), ["hex", "fee", "changepos"])
        tx = node.decoderawtransaction(funded["hex"])
        assert len(tx["vin"]) >= 1 and len(tx["vout"]) == 2 and funded["changepos"] in (0, 1)
        assert_equal(tx["vout"][1 - funded["changepos"]]["scriptPubKey"]["address"], to)
        spent = sum(zel(node.gettxout(i["txid"], i["vout"])["value"]) for i in tx["vin"])
        assert_equal(spent - sum(zel(o["value"]) for o in tx["vout"]), zel(funded["fee"]))
        assert all(not i["scriptSig"]["hex"] and "txinwitness" not in i for i in tx["vin"])

        # The legacy boolean form and extra keys of the other commands are accepted.
        assert_equal(len(node.decoderawtransaction(w.fundrawtransaction(raw, True)["hex"])["vout"]), 2)
        w.fundrawtransaction(raw, {"add_to_wallet": False, "psbt": True, "inputs": [], "locktime": 0})

        # A zero-input transaction: the witness form cannot be read, the plain one can.
        assert_raises_rpc_error(-3, "Expected type bool, got null", w.fundrawtransaction, raw, None, None)
        assert_raises_rpc_error(-22, "TX decode failed", w.fundrawtransaction, raw, {}, True)
        assert_equal(len(node.decoderawtransaction(w.fundrawtransaction(raw, {}, False)["hex"])["vin"]) >= 1, True)

        # Given inputs stay first; add_inputs false keeps them alone.
        txid, vout, amount = self.coin(node)
        big = node.createrawtransaction([{"txid": txid, "vout": vout}], {to: (amount + COIN) / COIN})
        more = node.decoderawtransaction(w.fundrawtransaction(big)["hex"])
        assert_equal((more["vin"][0]["txid"], more["vin"][0]["vout"]), (txid, vout))
        assert len(more["vin"]) >= 2
        assert_raises_rpc_error(-4, "Insufficient funds", w.fundrawtransaction, big, {"add_inputs": False})

        # The whole coin paid out with the fee taken from it: no change.
        whole = node.createrawtransaction([{"txid": txid, "vout": vout}], {to: amount / COIN})
        nochange = w.fundrawtransaction(whole, {"subtractFeeFromOutputs": [0], "add_inputs": False})
        assert_equal(nochange["changepos"], -1)
        out = node.decoderawtransaction(nochange["hex"])["vout"]
        assert_equal(len(out), 1)
        assert_equal(zel(out[0]["value"]) + zel(nochange["fee"]), amount)

        # Change place and type; the post-quantum types are refused for change.
        assert_equal(w.fundrawtransaction(raw, {"changePosition": 0})["changepos"], 0)
        assert_equal(w.fundrawtransaction(raw, {"changePosition": 0, "change_position": 1})["changepos"], 1)
        legacy = w.fundrawtransaction(raw, {"change_type": "legacy"})
        change = node.decoderawtransaction(legacy["hex"])["vout"][legacy["changepos"]]
        assert_equal(change["scriptPubKey"]["type"], "pubkeyhash")
        for pq in ("mldsa", "slhdsa"):
            assert_raises_rpc_error(-8, "Post-quantum address types cannot be used for change addresses",
                                    w.fundrawtransaction, raw, {"change_type": pq})

        # Fee options: conflicts, and a rate below the wallet's minimum used as given.
        for options, message in (
                ({"feeRate": 0.001, "fee_rate": 1}, "Cannot specify both fee_rate (zelnit/vB) and feeRate (ZLN/kvB)"),
                ({"feeRate": 0.001, "conf_target": 6}, "Cannot specify both conf_target and feeRate."),
                ({"feeRate": 0.001, "estimate_mode": "economical"}, "Cannot specify both estimate_mode and feeRate"),
                ({"fee_rate": 1, "conf_target": 6}, "Cannot specify both conf_target and fee_rate.")):
            assert_raises_rpc_error(-8, message, w.fundrawtransaction, raw, options)
        low = w.fundrawtransaction(raw, {"fee_rate": 0.5})
        vsize_unsigned = node.decoderawtransaction(low["hex"])["vsize"]
        assert zel(low["fee"]) < vsize_unsigned * 4, low  # far below the 100 zelnit/vB minimum

    def fund_locks(self, node):
        """lockUnspents locks exactly the inputs of the funded transaction."""
        w = self.w
        raw = node.createrawtransaction([], {self.dest.getnewaddress(): 1})
        before = w.listlockunspent()
        locked = w.fundrawtransaction(raw, {"lockUnspents": True})
        inputs = [{"txid": i["txid"], "vout": i["vout"]} for i in node.decoderawtransaction(locked["hex"])["vin"]]
        now = w.listlockunspent()
        assert_equal(sorted(map(json.dumps, now)), sorted(map(json.dumps, before + inputs)))

    # ---- walletcreatefundedpsbt ----

    def check_psbt(self, node, text, paths):
        """Unsigned, every input with its previous output, key paths present exactly
        when asked (None: not checked); the node and the independent reader agree."""
        decoded = node.decodepsbt(text)
        parsed = read_psbt(text)
        assert_equal(len(parsed["inputs"]), len(decoded["inputs"]))
        for mine, node_view in zip(parsed["inputs"], decoded["inputs"]):
            assert "nwu" in mine or "wu" in mine
            assert "non_witness_utxo" in node_view or "witness_utxo" in node_view
            assert not mine["sigs"] and 7 not in mine and 8 not in mine
            assert "final_scriptwitness" not in node_view and "partial_signatures" not in node_view
            if paths is not None:
                assert_equal(bool(mine["paths"]), paths)
                assert_equal("zlp32_derivs" in node_view, paths)
        return decoded, parsed

    def walletcreatefundedpsbt(self, node):
        w = self.w
        to = self.dest.getnewaddress()
        res = w.walletcreatefundedpsbt([], [{to: 1}])
        assert_equal(list(res), ["psbt", "fee", "changepos"])
        decoded, parsed = self.check_psbt(node, res["psbt"], True)
        assert_equal(zel(decoded["fee"]), zel(res["fee"]))
        # The change output's key path is known too.
        assert parsed["outputs"][res["changepos"]]["paths"]
        self.check_psbt(node, w.walletcreatefundedpsbt(None, {to: 1}, None, None, False)["psbt"], False)

        # Given inputs are spent alone unless add_inputs allows more.
        txid, vout, amount = self.coin(node)
        alone = w.walletcreatefundedpsbt([{"txid": txid, "vout": vout}], [{to: 1}])
        assert_equal([(i["txid"], i["vout"]) for i in node.decodepsbt(alone["psbt"])["tx"]["vin"]], [(txid, vout)])
        assert_raises_rpc_error(-4, "Insufficient funds", w.walletcreatefundedpsbt,
                                [{"txid": txid, "vout": vout}], [{to: (amount + COIN) / COIN}])
        more = w.walletcreatefundedpsbt([{"txid": txid, "vout": vout}], [{to: (amount + COIN) / COIN}], 0,
                                        {"add_inputs": True})
        assert len(node.decodepsbt(more["psbt"])["tx"]["vin"]) >= 2

        # The underscore form wins; send's keys pass and change nothing.
        a, b = w.getrawchangeaddress(), w.getrawchangeaddress()
        both = w.walletcreatefundedpsbt([], [{to: 1}], 0, {"change_address": a, "changeAddress": b,
                                                          "add_to_wallet": False, "psbt": True})
        outs = node.decodepsbt(both["psbt"])["tx"]["vout"]
        assert_equal(outs[both["changepos"]]["scriptPubKey"]["address"], a)

        # Option checks; conf_target needs no estimate_mode here; low rates used as given.
        assert_raises_rpc_error(-3, "Expected type bool, got string", w.walletcreatefundedpsbt, [], [{to: 1}], 0,
                                {"replaceable": "yes"})
        assert_raises_rpc_error(-3, "Unexpected key foo", w.walletcreatefundedpsbt, [], [{to: 1}], 0, {"foo": 1})
        assert_raises_rpc_error(-8, "Cannot specify both fee_rate (zelnit/vB) and feeRate (ZLN/kvB)",
                                w.walletcreatefundedpsbt, [], [{to: 1}], 0, {"fee_rate": 1, "feeRate": 0.0001})
        assert_raises_rpc_error(-8, "Post-quantum address types cannot be used for change addresses",
                                w.walletcreatefundedpsbt, [], [{to: 1}], 0, {"change_type": "slhdsa"})
        w.walletcreatefundedpsbt([], [{to: 1}], 0, {"conf_target": 6})
        w.walletcreatefundedpsbt([], [{to: 1}], 0, {"fee_rate": 0.5})

        # Replaceability reaches the sequence numbers.
        rbf = w.walletcreatefundedpsbt([], [{to: 1}], 0, {"replaceable": True})
        assert all(i["sequence"] == 0xFFFFFFFD for i in node.decodepsbt(rbf["psbt"])["tx"]["vin"])

    # ---- send ----

    def send(self, node):
        w = self.w
        to = self.dest.getnewaddress()
        out = [{to: 0.1}]
        for args, options, message in (
                ((out, 6), None, "Specify estimate_mode"),
                ((out, 6, "unset"), None, "Specify estimate_mode"),
                ((out,), {"conf_target": 6}, "Specify estimate_mode"),
                ((out, None, "economical"), {"conf_target": 6, "estimate_mode": "economical"},
                 "Pass conf_target and estimate_mode either as arguments or in the options object, but not both"),
                ((out, 6), {"estimate_mode": None},
                 "Pass conf_target and estimate_mode either as arguments or in the options object, but not both"),
                ((out, None, None, 5), {"fee_rate": 5},
                 "Pass the fee_rate either as an argument, or in the options object, but not both"),
                ((out,), {"feeRate": None}, "Use fee_rate (zelnit/vB) instead of feeRate"),
                ((out,), {"changeAddress": to}, "Use change_address"),
                ((out,), {"changePosition": 0}, "Use change_position"),
                ((out,), {"includeWatching": True}, "Use include_watching"),
                ((out,), {"lockUnspents": True}, "Use lock_unspents"),
                ((out,), {"subtractFeeFromOutputs": [0]}, "Use subtract_fee_from_outputs"),
                ((out, None, "economical", 5), None, "Cannot specify both estimate_mode and fee_rate"),
                ((out,), {"change_type": "mldsa"}, "Post-quantum address types cannot be used for change addresses"),
                ((out,), {"change_type": "bech32", "change_address": to},
                 "Cannot specify both change address and address type options"),
                ((out,), {"subtract_fee_from_outputs": [1]}, "Invalid parameter, position too large: 1")):
            full = list(args) + [None] * (4 - len(args)) + ([options] if options is not None else [])
            assert_raises_rpc_error(-8, message, w.send, *full)
        assert_raises_rpc_error(-4, "is lower than the minimum fee rate setting", w.send, out, None, None, 0.5)
        assert_raises_rpc_error(-1, "JSON value is not a boolean as expected", w.send, out, None, None, None,
                                {"psbt": "yes"})
        assert_raises_rpc_error(-3, "Expected type bool for add_to_wallet, got string", w.send, out, None, None,
                                None, {"add_to_wallet": "no"})

        # Committed: only txid and complete; the mempool holds it.
        sent = w.send(out, 6, "economical")
        assert_equal(list(sent), ["txid", "complete"])
        assert sent["complete"] and sent["txid"] in node.getrawmempool()
        assert_equal(w.gettransaction(sent["txid"])["txid"], sent["txid"])

        # Returned complete (psbt wished, or not added to the wallet): nothing broadcast or stored.
        for options in ({"psbt": True}, {"add_to_wallet": False}, {"add_to_wallet": False, "fee_rate": 150}):
            back = w.send(outputs={to: 0.1}, options=options)
            assert_equal(list(back), ["psbt", "txid", "hex", "complete"])
            assert back["complete"] and back["txid"] not in node.getrawmempool()
            assert_raises_rpc_error(-5, "Invalid or non-wallet transaction id", w.gettransaction, back["txid"])
            tx = node.decoderawtransaction(back["hex"])
            assert_equal(tx["txid"], back["txid"])
            assert all(i.get("txinwitness") or i["scriptSig"]["hex"] for i in tx["vin"])
            parsed = read_psbt(back["psbt"])
            assert all(7 in i or 8 in i for i in parsed["inputs"])
            assert_equal(node.decodepsbt(back["psbt"])["tx"]["txid"], back["txid"])
        node.sendrawtransaction(back["hex"])  # it was valid all along

        # Given inputs are never topped up without add_inputs.
        txid, vout, amount = self.coin(node)
        assert_raises_rpc_error(-4, "Insufficient funds", w.send, outputs={to: (amount + COIN) / COIN},
                                options={"inputs": [{"txid": txid, "vout": vout}]})
        node.generatetoaddress(1, w.getnewaddress())

    # ---- a legacy file that watches a key held only here ----

    def watch_only_file(self, node):
        wallet_file = wallet_records.WalletSpec(descriptors=False, seed=7)
        wallet_file.add_hd_chain()
        wallet_file.add_pool(2)
        address = wallet_file.add_watched_key()[2]
        watch = node.load_wallet_file("watch", wallet_file)
        self.w.send({address: 3})
        node.generatetoaddress(1, self.w.getnewaddress())

        raw = node.createrawtransaction([], {self.dest.getnewaddress(): 1})
        assert_raises_rpc_error(-4, "Insufficient funds", watch.fundrawtransaction, raw, {})
        funded = watch.fundrawtransaction(raw, True)
        assert_equal(len(node.decoderawtransaction(funded["hex"])["vin"]), 1)
        assert_equal(len(node.decoderawtransaction(watch.fundrawtransaction(raw, {"includeWatching": True})["hex"])
                         ["vin"]), 1)

        # send cannot sign: the PSBT alone, nothing stored or broadcast.
        pool = set(node.getrawmempool())
        back = watch.send(outputs={self.dest.getnewaddress(): 1}, options={"include_watching": True})
        assert_equal(list(back), ["psbt", "complete"])
        assert not back["complete"]
        assert_equal(set(node.getrawmempool()), pool)
        self.check_psbt(node, back["psbt"], None)
        node.unloadwallet("watch")

    # ---- post-quantum coins: no PSBT the wallet funds spends one ----

    def post_quantum(self, node):
        """Every way the wallet funds or builds a PSBT, in one table: what it may
        spend is only what a PSBT can carry, so the wallet can sign every input of
        the PSBT it made (walletprocesspsbt completes it); a post-quantum coin
        named as an input is refused with the reason, and funds that only
        post-quantum coins could make up are refused with them named."""
        def wallet(name):
            """A fresh wallet of one ML-DSA coin (3), one SLH-DSA coin (3) and two bech32 coins (2 and 1)."""
            node.createwallet(name)
            rpc = node.wallet_rpc(name)
            addrs = [rpc.getnewaddress("", t) for t in ("mldsa", "slhdsa", "bech32", "bech32")]
            txid = self.w.sendmany("", {addrs[0]: 3, addrs[1]: 3, addrs[2]: 2, addrs[3]: 1})
            return rpc, addrs, txid

        def coin(rpc, txid, address):
            vout = next(o["n"] for o in rpc.gettransaction(txid, False, True)["decoded"]["vout"]
                        if o["scriptPubKey"].get("address") == address)
            return {"txid": txid, "vout": vout}

        def spent_types(psbt):
            return [i["witness_utxo"]["scriptPubKey"]["type"] for i in node.decodepsbt(psbt)["inputs"]]

        def signable(rpc, psbt, derivs):
            """The wallet's own PSBT: only coins a PSBT carries, every one signed by the wallet."""
            assert "witness_v2_mldsa" not in spent_types(psbt) and "witness_v3_slhdsa" not in spent_types(psbt), spent_types(psbt)
            processed = rpc.walletprocesspsbt(psbt, True, "ALL", derivs)
            assert processed["complete"], node.decodepsbt(psbt)
            return processed

        pq_reason = "spends a post-quantum coin, which cannot be spent in a PSBT: a PSBT has no fields for post-quantum keys and signatures"
        left_out = "Post-quantum coins (6.00 ZLN) are not spent in a PSBT: a PSBT has no fields for post-quantum keys and signatures"

        names = ["pq%d" % i for i in range(9)]
        wallets = {n: wallet(n) for n in names}
        node.generatetoaddress(1, self.w.getnewaddress())
        to = self.dest.getnewaddress()

        def explicit(name, kind):
            rpc, addrs, txid = wallets[name]
            return coin(rpc, txid, addrs[{"mldsa": 0, "slhdsa": 1}[kind]])

        def payment(name, kind, amount):
            """A replaceable payment of the wallet spending its coin of that kind alone, signed in the wallet."""
            rpc, addrs, txid = wallets[name]
            spend = explicit(name, kind) if kind != "bech32" else coin(rpc, txid, addrs[3])
            raw = rpc.createrawtransaction([spend], [{to: amount}], 0, True)
            signed = rpc.signrawtransactionwithwallet(raw)
            assert signed["complete"]
            return node.sendrawtransaction(signed["hex"])

        w = {n: wallets[n][0] for n in names}
        no_pq = lambda r, n: signable(w[n], r["psbt"], True)  # noqa: E731
        cases = [
            # (path, what it needs made first, the call on that, expected error, or the check of its result)
            ("walletcreatefundedpsbt chooses", None, lambda _: w["pq0"].walletcreatefundedpsbt([], [{to: 1.5}]), None,
             lambda r: no_pq(r, "pq0")),
            ("walletcreatefundedpsbt chooses, no key origins", None,
             lambda _: w["pq1"].walletcreatefundedpsbt([], [{to: 2.5}], 0, {}, False), None,
             lambda r: signable(w["pq1"], r["psbt"], False)),
            ("walletcreatefundedpsbt short of PSBT coins", None, lambda _: w["pq2"].walletcreatefundedpsbt([], [{to: 4}]),
             (-4, "Insufficient funds " + left_out), None),
            ("walletcreatefundedpsbt ML-DSA input", None,
             lambda _: w["pq2"].walletcreatefundedpsbt([explicit("pq2", "mldsa")], [{to: 1}]), (-4, pq_reason), None),
            ("walletcreatefundedpsbt SLH-DSA input with others", None,
             lambda _: w["pq2"].walletcreatefundedpsbt([explicit("pq2", "slhdsa")], [{to: 1}], 0, {"add_inputs": True}),
             (-4, pq_reason), None),
            ("send as psbt", None, lambda _: w["pq3"].send(outputs={to: 1.5}, options={"psbt": True}), None,
             lambda r: r["complete"] and no_pq(r, "pq3")),
            ("send", None, lambda _: w["pq4"].send({to: 2.5}), None,
             lambda r: r["complete"] and r["txid"] in node.getrawmempool()),
            ("send short of PSBT coins", None, lambda _: w["pq5"].send({to: 4}), (-4, "Insufficient funds " + left_out),
             None),
            ("send ML-DSA input", None, lambda _: w["pq5"].send(outputs={to: 1}, options={"inputs": [explicit("pq5", "mldsa")]}),
             (-4, pq_reason), None),
            ("psbtbumpfee of an ML-DSA spend", lambda: payment("pq6", "mldsa", 2.99),
             lambda txid: w["pq6"].psbtbumpfee(txid), (-4, pq_reason), None),
            # Without change to take the higher fee from, the bump adds a coin: a bech32 one.
            ("psbtbumpfee adding a coin", lambda: payment("pq7", "bech32", 0.9998),
             lambda txid: w["pq7"].psbtbumpfee(txid), None,
             lambda r: len(node.decodepsbt(r["psbt"])["inputs"]) == 2 and no_pq(r, "pq7")),
            ("bumpfee of an ML-DSA spend, signed in the wallet", lambda: payment("pq8", "mldsa", 2.99),
             lambda txid: w["pq8"].bumpfee(txid), None, lambda r: r["txid"] in node.getrawmempool()),
        ]
        for label, setup, call, error, check in cases:
            print(f"PSBT funding: {label}")
            made = setup() if setup else None
            if error is not None:
                assert_raises_rpc_error(error[0], error[1], call, made)
                continue
            result = call(made)
            assert check(result), (label, result)
        for n in names:
            node.unloadwallet(n)

    # ---- coins locked by a request that fails later ----

    def failing_signer(self, node):
        node.createwallet(wallet_name="hw", disable_private_keys=True, external_signer=True)
        hw = node.wallet_rpc("hw")
        self.w.send({hw.getnewaddress(): 2})
        node.generatetoaddress(1, self.w.getnewaddress())
        before = hw.listlockunspent()
        assert_raises_rpc_error(-25, "External signer failed to sign", hw.send, outputs={self.dest.getnewaddress(): 1},
                                options={"lock_unspents": True})
        assert_equal(hw.listlockunspent(), before)
        # The same funding without the failing step keeps its locks.
        locked = hw.walletcreatefundedpsbt([], [{self.dest.getnewaddress(): 1}], 0, {"lock_unspents": True})
        assert_equal(len(hw.listlockunspent()), len(node.decodepsbt(locked["psbt"])["tx"]["vin"]))
        node.unloadwallet("hw")

    # ---- a device that answers with a transaction of its own ----

    def changing_signer(self, node):
        node.loadwallet("hw")
        hw = node.wallet_rpc("hw")
        for coin in hw.listlockunspent():
            hw.lockunspent(True, [coin])
        # The device signs a copy whose first output pays a script of its own.
        self.signer_mode("elsewhere")
        balance, mempool = hw.getbalances(), node.getrawmempool()
        reason = "Failed to sign: Signer returned a PSBT of a different transaction than the one sent"
        seen = node.read_debug_log().count(reason)
        funded = hw.walletcreatefundedpsbt([], [{self.dest.getnewaddress(): 1}])["psbt"]
        assert_raises_rpc_error(-25, "External signer failed to sign", hw.send, outputs={self.dest.getnewaddress(): 1})
        assert_raises_rpc_error(-25, "External signer failed to sign", hw.walletprocesspsbt, funded)
        assert_equal(node.read_debug_log().count(reason), seen + 2)
        assert_equal(node.getrawmempool(), mempool)
        assert_equal(hw.getbalances(), balance)
        assert_equal(hw.listlockunspent(), [])
        # The same device signing what it was sent gets it broadcast.
        self.signer_mode("sign")
        sent = hw.send(outputs={self.dest.getnewaddress(): 1})
        assert sent["complete"]
        assert_equal(node.getrawmempool(), mempool + [sent["txid"]])
        node.unloadwallet("hw")


if __name__ == "__main__":
    sys.exit(WalletFundPsbtTest().main())
