#!/usr/bin/python3
"""Fee bumping on a regtest zelnod: bumpfee replaces a wallet transaction in the
mempool and marks both records, at the fee the wallet's rule asks for (checked
with the virtual size worked out here from the raw bytes); psbtbumpfee answers an
unsigned PSBT and changes nothing, also for a watch-only legacy file written here
whose transaction the test signed with a key only it holds; the option checks
and the refusals answer their codes; a replacement the mempool refuses is an
error with its reason that leaves the original unmarked and bumpable."""

import base64
import os
import sys

from test_framework import wallet_records
from test_framework.blocks import decode_transaction, virtual_size
from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, assert_raises_rpc_error, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "test", "consensus"))
import psbt_model  # noqa: E402

COIN = 100_000_000
REGTEST_WIF_PREFIX = b"\xfe"
WALLET_INCREMENT = 1_000_000  # zelnits per 1,000 vbytes, above the node's relay step


def zel(value):
    return round(value * COIN)


def vsize(raw_hex):
    """Virtual size worked out from the raw bytes here, not asked of the node."""
    return virtual_size(decode_transaction(raw_hex))


class WalletBumpFeeTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [["-keypool=10", "-walletrbf=1"]]

    def run_test(self):
        node = self.nodes[0]
        node.createwallet("w")
        node.createwallet("dest")
        self.w = node.wallet_rpc("w")
        self.to = node.wallet_rpc("dest").getnewaddress()
        node.generatetoaddress(105, self.w.getnewaddress())
        self.bump_and_replace(node)
        self.options_and_refusals(node)
        self.refused_replacement(node)
        self.watch_only(node)
        self.locked(node)
        self.post_quantum(node)

    def bump_and_replace(self, node):
        w = self.w
        old = w.send({self.to: 1})["txid"]
        old_hex = node.getrawtransaction(old)
        old_fee = -zel(w.gettransaction(old)["fee"])

        res = w.bumpfee(old)
        assert_equal(list(res), ["txid", "origfee", "fee", "errors"])
        assert_equal((zel(res["origfee"]), res["errors"]), (old_fee, []))
        new = res["txid"]
        pool = node.getrawmempool()
        assert new in pool and old not in pool
        assert_equal(w.gettransaction(old)["replaced_by_txid"], new)
        assert_equal(w.gettransaction(new)["replaces_txid"], old)

        # The old rate plus one plus the wallet's step, on the size actually signed
        # (a signature may come out a byte shorter than the size the wallet plans for).
        new_hex = node.getrawtransaction(new)
        rate = old_fee * 1000 // vsize(old_hex) + 1 + WALLET_INCREMENT
        new_fee = zel(res["fee"])
        assert rate * vsize(new_hex) // 1000 - 1 <= new_fee <= rate * (vsize(new_hex) + 2) // 1000 + 1, (rate, new_fee)
        old_tx, new_tx = node.decoderawtransaction(old_hex), node.decoderawtransaction(new_hex)
        assert_equal({(i["txid"], i["vout"]) for i in old_tx["vin"]} <= {(i["txid"], i["vout"]) for i in new_tx["vin"]},
                     True)
        assert self.to in [o["scriptPubKey"].get("address") for o in new_tx["vout"]]

        assert_raises_rpc_error(-4, f"Cannot bump transaction {old} which was already bumped by transaction {new}",
                                w.bumpfee, old)

        # An explicit rate, and sequence numbers raised when no longer replaceable.
        res = w.bumpfee(new, {"fee_rate": 2500, "replaceable": False})
        final_hex = node.getrawtransaction(res["txid"])
        assert abs(zel(res["fee"]) - 2500 * vsize(final_hex)) <= 2500 * 2
        assert all(i["sequence"] == 0xFFFFFFFE for i in node.decoderawtransaction(final_hex)["vin"])
        assert_raises_rpc_error(-4, "Transaction is not ZLP 125 replaceable", w.bumpfee, res["txid"])
        node.generatetoaddress(1, w.getnewaddress())
        assert_raises_rpc_error(-4, "Transaction has been mined, or is conflicted with a mined transaction",
                                w.bumpfee, res["txid"])

    def options_and_refusals(self, node):
        w = self.w
        txid = w.send({self.to: 1})["txid"]
        for options, code, message in (
                ({"fee_rate": 500, "conf_target": 6}, -8, "Cannot specify both conf_target and fee_rate."),
                ({"confTarget": 6, "conf_target": 6}, -8,
                 "confTarget and conf_target options should not both be set. Use conf_target (confTarget is deprecated)."),
                ({"foo": 1}, -3, "Unexpected key foo"),
                ({"replaceable": "no"}, -3, "Expected type bool for replaceable, got string"),
                ({"estimate_mode": "fast"}, -8, "Invalid estimate_mode parameter"),
                ({"fee_rate": 150}, -8, "Insufficient total fee"),
                ({"fee_rate": 100_000_000}, -4, "is too high (cannot be higher than -maxtxfee")):
            for method in (w.bumpfee, w.psbtbumpfee):
                assert_raises_rpc_error(code, message, method, txid, options)
        assert_raises_rpc_error(-3, "Expected type object, got null", w.bumpfee, txid, None)
        assert_raises_rpc_error(-5, "Invalid or non-wallet transaction id", w.bumpfee, "ab" * 32)
        assert_raises_rpc_error(-8, None, w.bumpfee, "xyz")

        # psbtbumpfee: accepted options, an unsigned PSBT each time, nothing changed.
        for options in ({"confTarget": 6}, {"fee_rate": 5000, "estimate_mode": "unset"}, {}):
            res = w.psbtbumpfee(txid, options)
            assert_equal(list(res), ["psbt", "origfee", "fee", "errors"])
            assert_equal(res["errors"], [])
            parsed, left = psbt_model.read_psbt(base64.b64decode(res["psbt"]))
            assert left == 0 and all(not i["sigs"] and 7 not in i and 8 not in i for i in parsed["inputs"])
            assert "zlp32_derivs" in node.decodepsbt(res["psbt"])["inputs"][0]
        assert txid in node.getrawmempool()
        assert "replaced_by_txid" not in w.gettransaction(txid)
        # Still bumpable: psbtbumpfee stored nothing.
        assert w.bumpfee(txid)["txid"] in node.getrawmempool()

    def refused_replacement(self, node):
        """The original's modified fee raised above what the replacement pays: the
        mempool refuses it, and nothing of the bump stays behind."""
        w = self.w
        old = w.send({self.to: 1})["txid"]
        records = sorted(t["txid"] for t in w.listtransactions("*", 1000))
        node.prioritisetransaction(old, 0, zel(0.5))
        assert_raises_rpc_error(-4, "The mempool refused the replacement transaction: insufficient fee, "
                                    "rejecting replacement", w.bumpfee, old)
        assert old in node.getrawmempool()
        assert "replaced_by_txid" not in w.gettransaction(old)
        # No record of the replacement for the wallet to offer the node again.
        assert_equal(sorted(t["txid"] for t in w.listtransactions("*", 1000)), records)
        # psbtbumpfee stores nothing; its replacement, signed and sent, meets the
        # node's own refusal.
        signed = w.walletprocesspsbt(w.psbtbumpfee(old)["psbt"])
        assert_equal(signed["complete"], True)
        final = node.finalizepsbt(signed["psbt"])["hex"]
        assert_raises_rpc_error(-26, "insufficient fee", node.sendrawtransaction, final)
        assert "replaced_by_txid" not in w.gettransaction(old)

        # Still bumpable once the node stops favouring the original.
        node.prioritisetransaction(old, 0, -zel(0.5))
        res = w.bumpfee(old)
        assert_equal(res["errors"], [])
        pool = node.getrawmempool()
        assert res["txid"] in pool and old not in pool
        assert_equal(w.gettransaction(old)["replaced_by_txid"], res["txid"])

    def watch_only(self, node):
        wallet_file = wallet_records.WalletSpec(descriptors=False, flags=wallet_records.FLAG_DISABLE_PRIVATE_KEYS, seed=11)
        secret, script, address = wallet_file.add_watched_key()
        watch = node.load_wallet_file("watch", wallet_file)
        coin = self.w.send({address: 3})["txid"]
        node.generatetoaddress(1, self.w.getnewaddress())

        raw = node.createrawtransaction([], {self.to: 1})
        funded = watch.fundrawtransaction(raw, {"replaceable": True, "changeAddress": address})
        prev = [{"txid": i["txid"], "vout": i["vout"], "scriptPubKey": script, "amount": 3}
                for i in node.decoderawtransaction(funded["hex"])["vin"]]
        assert_equal([p["txid"] for p in prev], [coin])
        wif = wallet_records.b58check(REGTEST_WIF_PREFIX + secret.to_bytes(32, "big") + b"\x01")
        signed = node.signrawtransactionwithkey(funded["hex"], [wif], prev)
        assert signed["complete"], signed
        txid = node.sendrawtransaction(signed["hex"])
        wait_until(lambda: txid in [t["txid"] for t in watch.listtransactions()], 10, what="the wallet's record")

        assert_raises_rpc_error(-4, "bumpfee is not available with wallets that have private keys disabled. "
                                    "Use psbtbumpfee instead.", watch.bumpfee, txid, None)
        first, second = watch.psbtbumpfee(txid), watch.psbtbumpfee(txid, {})
        assert_equal(list(first), ["psbt", "origfee", "fee", "errors"])
        # Change place and lock time may differ between the two; the fee does not.
        assert_equal(first["fee"], second["fee"])
        decoded = node.decodepsbt(first["psbt"])
        assert_equal(decoded["tx"]["vin"][0]["txid"], coin)
        assert "partial_signatures" not in decoded["inputs"][0] and "final_scriptwitness" not in decoded["inputs"][0]
        assert zel(first["fee"]) > zel(first["origfee"]) == zel(funded["fee"])
        assert txid in node.getrawmempool()
        assert "replaced_by_txid" not in watch.gettransaction(txid)
        node.unloadwallet("watch")

    def locked(self, node):
        locked = node.load_wallet_file("locked", wallet_records.make_wallet("descriptor-encrypted"))
        for method in (locked.bumpfee, locked.psbtbumpfee):
            assert_raises_rpc_error(-13, "Error: Please enter the wallet passphrase with walletpassphrase first.",
                                    method, "ab" * 32)
        node.unloadwallet("locked")

    def post_quantum(self, node):
        """A replacement spending an ML-DSA coin is signed again, pooled and mined."""
        node.createwallet("pq")
        pq = node.wallet_rpc("pq")
        self.w.sendtoaddress(pq.getnewaddress("", "mldsa"), 2)
        node.generatetoaddress(1, self.w.getnewaddress())
        old = pq.sendtoaddress(self.to, 1, "", "", False, True)
        res = pq.bumpfee(old)
        assert_equal(res["errors"], [])
        assert zel(res["fee"]) > zel(res["origfee"])
        pool = node.getrawmempool()
        assert res["txid"] in pool and old not in pool
        block = node.generatetoaddress(1, self.w.getnewaddress())[0]
        assert res["txid"] in node.getblock(block)["tx"]
        assert_equal(pq.gettransaction(res["txid"])["confirmations"], 1)
        node.unloadwallet("pq")


if __name__ == "__main__":
    sys.exit(WalletBumpFeeTest().main())
