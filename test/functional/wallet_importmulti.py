#!/usr/bin/python3
"""importmulti on a real zelnod process with legacy wallet files written by
test_framework/wallet_records.py: the request rules and their warnings as one
table, the descriptor wallet's refusal, a wallet without private keys, an address
paid long ago imported watch-only with the time of its block (seen after the
call's rescan) and with "now" (seen only after a rescanblockchain), a spendable
descriptor whose coin the wallet then signs, and abortrescan during the import's
rescan. Scripts and checksums come from the independent descriptor model."""

import json
import os
import subprocess
import sys
import threading
from decimal import Decimal

from test_framework import wallet_records as wr
from test_framework.framework import ZelnoTestFramework
from test_framework.rpc import JSONRPCError
from test_framework.util import assert_equal, assert_raises_rpc_error
from test_framework.wallet_util import Funder, amount, descriptor_scripts, wif, DESCRIPTOR_MODEL

WATCHONLY = ("Some private keys are missing, outputs will be considered watchonly. If this is intentional, "
             "specify the watchonly flag.")
NON_SOLVABLE = ("Importing as non-solvable: missing redeemscript. If this is intentional, don't provide any keys, "
                "pubkeys, witnessscript, or redeemscript.")
RECORDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_framework", "wallet_records.py")


def checksum(text):
    out = subprocess.run([sys.executable, DESCRIPTOR_MODEL], input="checksum " + text + "\n", capture_output=True,
                         text=True, check=True).stdout
    return text + "#" + out.strip()


class Key:
    """A key the test holds and no wallet does."""

    def __init__(self, n):
        self.secret = int.from_bytes(wr.hashlib.sha256(b"importmulti" + bytes([n])).digest(), "big") % wr._N
        self.pub = wr.pubkey_of(self.secret).hex()
        self.wif = wif(self.secret)
        self.p2wpkh = wr.bech32_address(wr.REGTEST_HRP, 0, wr.hash160(bytes.fromhex(self.pub)))


class ImportMultiTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [["-keypool=3"]]

    def make(self, name, watch_only=False):
        args = [sys.executable, RECORDS, "--make-legacy", os.path.join(self.nodes[0].chain_dir, "wallets", name),
                "--keys", "3", "--seed", str(len(name))] + (["--watch-only"] if watch_only else [])
        subprocess.run(args, check=True, capture_output=True)
        self.nodes[0].loadwallet(name)
        return self.nodes[0].wallet_rpc(name)

    def run_test(self):
        node = self.nodes[0]
        self.funder = Funder(node)
        self.funder.mine(101)
        self.keys = [Key(i) for i in range(8)]
        self.w = self.make("legacy")
        self.request_table()
        self.refusals()
        self.rescans()
        self.spendable_descriptor()
        self.abort()

    def request_table(self):
        k = self.keys
        pkh, p2sh, wpkh_k1, sh_pkh = descriptor_scripts(["pkh(%s)" % k[0].pub, "sh(pkh(%s))" % k[0].pub,
                                                        "wpkh(%s)" % k[1].pub, "sh(pkh(%s))" % k[2].pub])
        node = self.nodes[0]
        pkh_address = node.decodescript(pkh)["address"]
        p2sh_address = node.decodescript(p2sh)["address"]
        wpkh_address = node.decodescript(wpkh_k1)["address"]
        rows = [
            # (request members without the timestamp, expected result)
            ({"scriptPubKey": {"address": pkh_address}, "pubkeys": [k[0].pub]},
             {"success": True, "warnings": [WATCHONLY]}),
            ({"scriptPubKey": {"address": p2sh_address}, "keys": [k[0].wif]},
             {"success": True, "warnings": [NON_SOLVABLE]}),
            ({"scriptPubKey": {"address": wpkh_address}, "keys": [k[1].wif]}, {"success": True}),
            ({"scriptPubKey": {"address": wpkh_address}},
             {"success": False, "error": {"code": -4, "message": "The wallet already contains the private key for "
                                          "this address or script (\"%s\")" % wpkh_k1}}),
            ({"desc": checksum("pkh(%s)" % k[3].pub), "scriptPubKey": "51"},
             {"success": False, "error": {"code": -8, "message": "Both a descriptor and a scriptPubKey should not "
                                          "be provided."}}),
            ({"scriptPubKey": "6a0102", "internal": True}, {"success": True}),
            ({"scriptPubKey": "6a0103"},
             {"success": False, "error": {"code": -8, "message": "Internal must be set to true for nonstandard "
                                          "scriptPubKey imports."}}),
            ({"scriptPubKey": sh_pkh, "internal": True, "label": "x"},
             {"success": False, "error": {"code": -8, "message": "Internal addresses should not have a label"}}),
            ({"scriptPubKey": sh_pkh, "internal": "true"},
             {"success": False, "error": {"code": -1, "message": "Missing required fields"}}),
            ({"scriptPubKey": {"address": k[4].p2wpkh}, "label": "watched"}, {"success": True}),
        ]
        requests = [dict(r, timestamp="now") for r, _ in rows]
        assert_equal(self.w.importmulti(requests, {"rescan": False}), [e for _, e in rows])
        # What the table stored: the P2SH address watched, not its key; the
        # nonstandard script watched without a label; the labelled address.
        assert_equal(self.w.getaddressinfo(p2sh_address)["iswatchonly"], True)
        assert_raises_rpc_error(-4, "Private key for address", self.w.dumpprivkey, pkh_address)
        assert_equal(self.w.getaddressinfo(wpkh_address)["ismine"], True)
        assert_equal(self.w.getaddressesbylabel("watched"), {k[4].p2wpkh: {"purpose": "receive"}})
        assert_equal(self.w.importmulti([]), [])

    def refusals(self):
        node = self.nodes[0]
        k = self.keys
        assert_raises_rpc_error(-3, "Missing required timestamp field for key", self.w.importmulti,
                                [{"scriptPubKey": {"address": k[5].p2wpkh}, "timestamp": "now"},
                                 {"scriptPubKey": {"address": k[6].p2wpkh}}])
        assert_equal(self.w.getaddressinfo(k[5].p2wpkh)["iswatchonly"], False)
        node.createwallet("desc")
        assert_raises_rpc_error(-4, "This type of wallet does not support this command",
                                node.wallet_rpc("desc").importmulti, [])
        watch = self.make("watch", watch_only=True)
        assert_equal(watch.importmulti([
            {"scriptPubKey": {"address": k[5].p2wpkh}, "pubkeys": [k[5].pub], "keypool": True, "watchonly": True,
             "timestamp": "now"},
            {"scriptPubKey": {"address": k[6].p2wpkh}, "keys": [k[6].wif], "timestamp": "now"},
            {"desc": checksum("wpkh(%s)" % k[6].wif), "timestamp": "now"},
        ], {"rescan": False}), [{"success": True}] + [
            {"success": False, "error": {"code": -4, "message": "Cannot import private keys to a wallet with "
                                         "private keys disabled"}}] * 2)
        # The pooled key is the next address handed out.
        assert_equal(watch.getnewaddress("", "bech32"), k[5].p2wpkh)

    def rescans(self):
        node = self.nodes[0]
        old, fresh = self.keys[5], self.keys[7]
        txid_old, _ = self.funder.pay({old.p2wpkh: 3})
        txid_fresh, _ = self.funder.pay({fresh.p2wpkh: 4})
        paid = self.funder.mine(1)[0]
        paid_time = node.getblock(paid)["time"]
        # Fifty later blocks three hours on, so "now" starts its scan after the payment.
        node.setmocktime(paid_time + 3 * 3600)
        self.funder.mine(50)
        assert_equal(self.w.getbalances()["watchonly"]["trusted"], 0)
        assert_equal(self.w.importmulti([{"scriptPubKey": {"address": old.p2wpkh}, "timestamp": paid_time,
                                          "watchonly": True}]), [{"success": True}])
        assert_equal(amount(self.w.getbalances()["watchonly"]["trusted"]), Decimal(3))
        assert_equal(self.w.importmulti([{"scriptPubKey": {"address": fresh.p2wpkh}, "timestamp": "now"}]),
                     [{"success": True}])
        assert_equal(amount(self.w.getbalances()["watchonly"]["trusted"]), Decimal(3))
        self.w.rescanblockchain()
        assert_equal(amount(self.w.getbalances()["watchonly"]["trusted"]), Decimal(7))
        self.old_coin = txid_old

    def spendable_descriptor(self):
        node = self.nodes[0]
        key = Key(40)
        txid, _ = self.funder.pay({key.p2wpkh: 2})
        self.funder.mine(1)
        desc = checksum("wpkh(%s)" % key.wif)
        assert_equal(self.w.importmulti([{"desc": desc, "timestamp": 0}]), [{"success": True}])
        coin = [u for u in self.w.listunspent() if u["txid"] == txid]
        assert_equal(len(coin), 1)
        assert_equal(coin[0]["spendable"], True)
        raw = node.createrawtransaction([{"txid": txid, "vout": coin[0]["vout"]}], {self.funder.address: 1.999})
        signed = self.w.signrawtransactionwithwallet(raw)
        assert_equal(signed["complete"], True)
        assert_equal(node.testmempoolaccept([signed["hex"]])[0]["allowed"], True)

    def abort(self):
        """abortrescan from another connection while importmulti rescans from genesis."""
        node = self.nodes[0]
        self.funder.mine(600)
        w, other = self.w, node.wallet_rpc("legacy")
        outcome = {}
        for attempt in range(30):
            key = Key(100 + attempt)
            outcome.clear()

            def run():
                try:
                    outcome["answer"] = w.importmulti([{"scriptPubKey": {"address": key.p2wpkh}, "timestamp": 0}])
                except JSONRPCError as e:
                    outcome["error"] = (e.code, e.message)

            thread = threading.Thread(target=run)
            thread.start()
            # Asked again and again: only one asked while the import holds the
            # wallet's scan counts.
            while thread.is_alive():
                other.abortrescan()
            thread.join()
            if "error" in outcome:
                break
        assert_equal(outcome.get("error"), (-1, "Rescan aborted by user."))
        # The import stays.
        assert_equal(w.getaddressinfo(key.p2wpkh)["iswatchonly"], True)


if __name__ == "__main__":
    sys.exit(ImportMultiTest().main())
