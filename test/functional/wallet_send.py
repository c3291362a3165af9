#!/usr/bin/python3
"""Paying with sendtoaddress and sendmany on a real zelnod: comments kept in the
wallet, the refusals of each command in their order (dummy, repeated
destinations, locked wallet, avoid_reuse, fee arguments, no private keys), the
verbose answer, explicit rates paying for the virtual size that an independent
parser of the transaction finds (between the signed size and the size with
full-length signatures), the replaceability signal,
shuffled outputs, and zelnod killed right after a payment was answered: the
payment is still in the wallet afterwards, is broadcast again and mined, and no
coin is ever spent twice."""

import base64
import http.client
import json
import sys

from test_framework.blocks import decode_transaction, virtual_size
from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, assert_raises_rpc_error, wait_until

PASSPHRASE = "wallet-send test passphrase 41c9"
KILL_ROUNDS = 20
FULL_SIGNATURE = 71  # DER with 32-byte r and s, and the sighash byte


def raw_call(node, wallet, body):
    """Posts a JSON-RPC body given as text (so that an object may repeat a key);
    returns the reply's error object or None."""
    with open(node.cookie_path, encoding="utf-8") as f:
        cookie = f.read().strip()
    conn = http.client.HTTPConnection("127.0.0.1", node.rpc_port, timeout=60)
    try:
        conn.request("POST", "/wallet/" + wallet, body, {
            "Authorization": "Basic " + base64.b64encode(cookie.encode()).decode(),
            "Content-Type": "application/json"})
        return json.loads(conn.getresponse().read())["error"]
    finally:
        conn.close()


def zelnits(amount):
    return round(amount * 100_000_000)


def spent_value(w, outpoint):
    prev = decode_transaction(w.gettransaction(outpoint[0])["hex"])
    return prev["outputs"][outpoint[1]][0]


def planned_size(tx):
    """The virtual size with every ECDSA signature of the witnesses at the full
    length the wallet plans for (71 bytes with the sighash byte): the size the
    fee is paid for."""
    missing = sum(FULL_SIGNATURE - len(item) for stack in tx["witnesses"] for item in stack
                  if item[:1] == b"\x30" and len(item) < FULL_SIGNATURE)
    return -(-(tx["stripped_size"] * 3 + tx["size"] + missing) // 4)


class WalletSendTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        # Rates down to 1 zelnit/vB are allowed and relayed.
        self.args = ["-keypool=5", "-mintxfee=0.00001", "-minrelaytxfee=0.00001"]
        self.extra_args = [self.args]

    def run_test(self):
        node = self.nodes[0]
        node.createwallet("w")
        node.createwallet("r")
        self.w = node.wallet_rpc("w")
        self.r = node.wallet_rpc("r")
        # The wallet spends a coinbase at depth 101.
        node.generatetoaddress(125, self.w.getnewaddress())
        self.edge_cases(node)
        self.exact_fee_and_signal(node)
        self.shuffled_outputs(node)
        self.killed_after_send(node)

    def edge_cases(self, node):
        w, r = self.w, self.r
        a, b = r.getnewaddress(), r.getnewaddress()

        # Comments: stored only when not empty, shown by gettransaction.
        rows = [("", "", {}), ("for rent", "", {"comment": "for rent"}),
                ("", "landlord", {"to": "landlord"}), ("for rent", "landlord", {"comment": "for rent", "to": "landlord"})]
        for comment, to, shown in rows:
            txid = w.sendtoaddress(a, 0.1, comment, to)
            entry = w.gettransaction(txid)
            assert_equal({k: entry[k] for k in ("comment", "to") if k in entry}, shown)
        txid = w.sendmany("", {a: 0.1}, 1, "many")
        assert_equal(w.gettransaction(txid)["comment"], "many")
        listed = [t for t in w.listtransactions("*", 50) if t["txid"] == txid]
        assert_equal({t.get("comment") for t in listed}, {"many"})

        # Table: (command, params, code, message); None = must succeed.
        upper_a = a.upper()
        table = [
            ("sendmany", [None, {a: 0.1}], None, None),
            ("sendmany", ["", {a: 0.1}, "anything", None], None, None),  # minconf is never read
            ("sendmany", ["x", "not even an object"], -8, 'Dummy value must be set to ""'),
            ("sendmany", ["", {}], -6, "Transaction must have at least one recipient"),
            ("sendmany", ["", {a: 0.1, upper_a: 0.1}], -8, "Invalid parameter, duplicated address: " + upper_a),
            ("sendmany", ["", {"nonsense": 0.1}], -5, "Invalid Zelno address: nonsense"),
            ("sendtoaddress", [a, 0.1, "", "", False, None, None, None, True], -4,
             'wallet does not have the "avoid reuse" feature enabled'),
            ("sendtoaddress", [a, 0.1, "", "", False, None, 6, None, None, 1], -8,
             "Cannot specify both conf_target and fee_rate"),
            ("sendtoaddress", [a, 0.1, "", "", False, None, None, "fast"], -8, "Invalid estimate_mode parameter"),
            ("sendtoaddress", [a, 0.1, "", "", False, None, None, None, None, 0], -6,
             "Fee rate (0.000 zelnit/vB) is lower than the minimum fee rate setting (1.000 zelnit/vB)"),
            ("sendtoaddress", [a, 0.000000001], -3, "Invalid amount"),
            ("sendtoaddress", [a, 100000], -6, "Insufficient funds"),
        ]
        for method, params, code, message in table:
            if code is None:
                w.call(method, *params)
            else:
                assert_raises_rpc_error(code, message, w.call, method, *params)
        # The same key twice in the request text.
        error = raw_call(node, "w", '{"jsonrpc": "1.0", "id": 1, "method": "sendmany", "params": ["", {"%s": 0.1, "%s": 0.2}]}'
                         % (a, a))
        assert_equal((error["code"], error["message"]), (-8, "Invalid parameter, duplicated address: " + a))

        # verbose: exactly the two keys; otherwise the bare txid.
        answer = w.sendtoaddress(a, 0.1, "", "", False, None, None, None, None, 2.5, True)
        assert_equal(list(answer), ["txid", "fee_reason"])
        assert_equal(answer["fee_reason"], "PayTxFee set")
        answer = w.sendmany("", {a: 0.1}, None, None, None, None, None, None, None, True)
        assert_equal(list(answer), ["txid", "fee_reason"])
        assert_equal(len(w.sendmany("", {a: 0.1}, None, None, None, None, None, None, None, False)), 64)

        # avoid_reuse on a wallet with the flag.
        w.setwalletflag("avoid_reuse")
        w.sendtoaddress(a, 0.1, "", "", False, None, None, None, True)
        w.sendtoaddress(a, 0.1, "", "", False, None, None, None, False)
        w.setwalletflag("avoid_reuse", False)

        # A locked wallet: sendtoaddress asks for the passphrase before it reads the
        # address, sendmany after its recipients; fee conflicts come first in both.
        node.createwallet("locked", False, False, PASSPHRASE)
        locked = node.wallet_rpc("locked")
        assert_raises_rpc_error(-13, "walletpassphrase", locked.sendtoaddress, "nonsense", 0.1)
        assert_raises_rpc_error(-5, "Invalid Zelno address: nonsense", locked.sendmany, "", {"nonsense": 0.1})
        assert_raises_rpc_error(-13, "walletpassphrase", locked.sendmany, "", {a: 0.1})
        assert_raises_rpc_error(-8, "Cannot specify both conf_target and fee_rate", locked.sendtoaddress, a, 0.1,
                                "", "", False, None, 6, None, None, 1)

        # A wallet without private keys.
        node.createwallet("watch", True)
        watch = node.wallet_rpc("watch")
        assert_raises_rpc_error(-4, "Error: Private keys are disabled for this wallet", watch.sendtoaddress, a, 0.1)
        assert_raises_rpc_error(-4, "Error: Private keys are disabled for this wallet", watch.sendmany, "", {a: 0.1})
        node.generatetoaddress(1, w.getnewaddress())

    def exact_fee_and_signal(self, node):
        w, r = self.w, self.r
        # (replaceable argument, fee rate argument, zelnits per vbyte, input sequence)
        for replaceable, rate, per_vbyte, sequence in ((True, "1.000", 1, 0xfffffffd),
                                                       (False, "1.000", 1, 0xfffffffe),
                                                       # an explicit rate alone signals replaceability
                                                       (None, 3, 3, 0xfffffffd)):
            txid = w.sendtoaddress(r.getnewaddress(), 0.5, "", "", False, replaceable, None, None, None, rate)
            tx = decode_transaction(w.gettransaction(txid)["hex"])
            assert_equal(tx["txid"], txid)
            fee = sum(spent_value(w, o) for o in tx["inputs"]) - sum(v for v, _ in tx["outputs"])
            # The wallet pays for signatures of full length; one may come out a byte
            # shorter (a leading zero in r or s), and the signed size with it.
            assert per_vbyte * virtual_size(tx) <= fee <= per_vbyte * planned_size(tx), (fee, tx)
            assert_equal(zelnits(-w.gettransaction(txid)["fee"]), fee)
            assert_equal(set(tx["sequences"]), {sequence})
        node.generatetoaddress(1, w.getnewaddress())

    def shuffled_outputs(self, node):
        w, r = self.w, self.r
        a, b = r.getnewaddress(), r.getnewaddress()
        script_a = bytes.fromhex(r.getaddressinfo(a)["scriptPubKey"])
        script_b = bytes.fromhex(r.getaddressinfo(b)["scriptPubKey"])
        orders = set()
        for i in range(20):
            txid = w.sendmany("", {a: 0.01, b: 0.02})
            scripts = [s for _, s in decode_transaction(w.gettransaction(txid)["hex"])["outputs"] if s in (script_a, script_b)]
            orders.add(tuple(s == script_a for s in scripts))
            if i % 10 == 9:
                node.generatetoaddress(1, w.getnewaddress())
        assert_equal(orders, {(True, False), (False, True)})

    def killed_after_send(self, node):
        target = self.r.getnewaddress()
        sent = []
        for _ in range(KILL_ROUNDS):
            # The node writes its chain state only now and then; what a kill loses
            # of it a real node would fetch again from its peers. Written here, so
            # that only the wallet's side of the kill is looked at.
            node.gettxoutsetinfo("none")
            txid = self.w.sendtoaddress(target, 0.25)
            node.kill()
            self.start_node(0, ["-wallet=w"])
            w = self.w = node.wallet_rpc("w")
            assert_equal(w.gettransaction(txid)["txid"], txid)
            # Resubmitted at load, then mined.
            wait_until(lambda: txid in node.getrawmempool(), 30, what="the payment back in the mempool")
            node.generatetoaddress(1, w.getnewaddress())
            assert_equal(w.gettransaction(txid)["confirmations"], 1)
            sent.append(txid)
        # No outpoint is spent by two of the wallet's transactions.
        spends = {}
        for entry in w.listtransactions("*", 1000):
            if entry["category"] != "send":
                continue
            for outpoint in decode_transaction(w.gettransaction(entry["txid"])["hex"])["inputs"]:
                spends.setdefault(outpoint, set()).add(entry["txid"])
        assert_equal([o for o, txids in spends.items() if len(txids) > 1], [])
        assert_equal(len({t for t in sent}), KILL_ROUNDS)


if __name__ == "__main__":
    sys.exit(WalletSendTest().main())
