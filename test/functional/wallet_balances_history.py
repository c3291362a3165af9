#!/usr/bin/python3
"""Balances and history on two connected zelnod processes: node0 mines and pays,
node1's wallets receive and spend (their keys are the test's own, so spends are
signed with signrawtransactionwithkey). Balances follow a coinbase to maturity and
a pending payment to a block, and agree with an independent scan of every block;
the history commands are checked entry by entry: windows, labels, a conflicted
payment, reorganisations, replaceability and the key order of each entry, and
payments to post-quantum addresses."""

import sys
from decimal import Decimal

from test_framework import wallet_records as wr
from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, assert_raises_rpc_error, wait_until
from test_framework.wallet_util import COIN, Funder, KeyedSpec, amount, wif, write_wallet

DESCRIPTION = ["confirmations", "blockhash", "blockheight", "blockindex", "blocktime", "txid", "walletconflicts", "time",
               "timereceived", "zlp125-replaceable"]
UNCONFIRMED = ["confirmations", "trusted", "txid", "walletconflicts", "time", "timereceived", "zlp125-replaceable"]


class BalancesHistoryTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 2
        # Each node announces the other's transactions at once (noban peers skip the
        # trickle's random delays): nothing here is about relay timing, and every
        # check waits for both mempools to agree anyway.
        self.extra_args = [["-keypool=3", "-whitelist=noban@127.0.0.1"], ["-keypool=3", "-whitelist=noban@127.0.0.1"]]

    def setup_network(self):
        self.setup_nodes()
        self.connect_nodes(1, 0)

    def sync(self):
        """Both nodes on one tip with one mempool, and node1's wallets past every
        notification node1 raised until then: a wallet call waits only until the
        wallet has the tip's block, not for a transaction relayed to the mempool."""
        a, b = self.nodes
        wait_until(lambda: a.getbestblockhash() == b.getbestblockhash(), 120, what="the nodes to agree on the tip",
                   state=lambda: f"tips {a.getblockcount()} {a.getbestblockhash()} and "
                                 f"{b.getblockcount()} {b.getbestblockhash()}")
        wait_until(lambda: set(a.getrawmempool()) == set(b.getrawmempool()), 120, what="the mempools to agree",
                   state=lambda: f"only node0 {sorted(set(a.getrawmempool()) - set(b.getrawmempool()))}, "
                                 f"only node1 {sorted(set(b.getrawmempool()) - set(a.getrawmempool()))}")
        b.syncwithvalidationinterfacequeue()

    def mine(self, count, address=None):
        """Mines on node0 once it holds every pending transaction (one sent to node1
        may still be on its way), so each block takes what the test sent before."""
        self.sync()
        hashes = self.nodes[0].generatetoaddress(count, address) if address else self.funder.mine(count)
        self.sync()
        return hashes

    def run_test(self):
        node0, node1 = self.nodes
        self.funder = Funder(node0)
        self.spec = KeyedSpec(descriptors=False, seed=41)
        self.pubs = [self.spec.add_legacy_key() for _ in range(7)]
        self.addrs = [self.spec.p2wpkh_address(p) for p in self.pubs]
        self.watch = wr.bech32_address(wr.REGTEST_HRP, 0, b"\x07" * 20)
        self.spec.add_watch_only("0014" + "07" * 20)
        for i, label in ((1, "pay"), (4, "self"), (5, "other")):
            self.spec.add("name", self.addrs[i], label)
            self.spec.add("purpose", self.addrs[i], "receive")
        write_wallet(node1, "hist", self.spec)
        node1.loadwallet("hist")
        self.w = node1.wallet_rpc("hist")
        self.mine(101)
        self.balances()
        self.history()
        self.post_quantum()
        self.reorganisation()
        self.abandonment()
        self.chain_scan()

    # ---- balances ----

    def balances(self):
        w, a = self.w, self.addrs
        assert_equal(list(w.getbalances()), ["mine", "watchonly"])  # a legacy wallet with a watch-only script
        self.coinbase = self.mine(1, a[0])[0]
        for depth in (1, 100):
            mine = w.getbalances()["mine"]
            assert_equal((amount(mine["immature"]), amount(mine["trusted"])), (Decimal(50), 0), f"depth {depth}")
            if depth == 1:
                self.mine(99)
        self.mine(1)
        assert_equal((amount(w.getbalances()["mine"]["trusted"]), w.getbalances()["mine"]["immature"]), (Decimal(50), 0))

        txid, _ = self.funder.pay({a[1]: 2, self.watch: 3})
        self.sync()
        wait_until(lambda: w.getunconfirmedbalance() > 0, 120, what="the payment to reach the wallet")
        b = w.getbalances()
        assert_equal((amount(b["mine"]["untrusted_pending"]), amount(w.getunconfirmedbalance())), (Decimal(2), Decimal(2)))
        assert_equal(amount(b["watchonly"]["untrusted_pending"]), Decimal(3))
        assert_equal(amount(w.getbalance()), Decimal(50))  # not trusted: not counted at depth 0
        self.mine(1)
        assert_equal(amount(w.getbalances()["mine"]["trusted"]), Decimal(52))
        rows = [  # (arguments, expected or error code)
            ([], Decimal(52)), (["*", 6], Decimal(50)), (["*", -3], Decimal(52)), ([None, 1], Decimal(52)),
            (["*", 0, True], Decimal(55)), ([""], -32), (["x"], -32), (["*", 0, False, True], -4),
        ]
        for args, want in rows:
            if isinstance(want, int):
                assert_raises_rpc_error(want, None, w.getbalance, *args)
            else:
                assert_equal(amount(w.getbalance(*args)), want, args)

        # A wallet without private keys counts watch-only by default.
        spec = KeyedSpec(descriptors=False, flags=wr.FLAG_DISABLE_PRIVATE_KEYS, seed=42)
        spec.add_watch_only("0014" + "07" * 20)
        write_wallet(self.nodes[1], "watcher", spec)
        self.nodes[1].loadwallet("watcher", False)
        watcher = self.nodes[1].wallet_rpc("watcher")
        watcher.rescanblockchain()
        assert_equal(amount(watcher.getbalance()), Decimal(3))

        # Reuse: two payments to one address, one spent; the other is "used".
        w.setwalletflag("avoid_reuse")
        assert_equal(w.getbalances()["mine"]["used"], 0)
        self.reused = [self.funder.pay({a[2]: 1})[1], self.funder.pay({a[2]: "1.5"})[1]]
        self.mine(1)
        first = self.nodes[0].decoderawtransaction(self.reused[0])
        vout = next(o for o in first["vout"] if o["scriptPubKey"]["address"] == a[2])
        self.spend([(first["txid"], vout["n"], Decimal(1), 2)], [(self.funder.address, "0.999")])
        self.mine(1)
        b = w.getbalances()["mine"]
        assert_equal(amount(b["used"]), Decimal("1.5"))
        assert_equal(amount(w.getbalance("*", 0, False, False)) - amount(w.getbalance()), Decimal("1.5"))
        everything = amount(w.getbalance("*", 0, False, False))
        w.setwalletflag("avoid_reuse", False)
        assert "used" not in w.getbalances()["mine"]
        # Without the flag the reused output counts again, at once.
        assert_equal((amount(w.getbalance()), amount(w.getbalances()["mine"]["trusted"])), (everything, everything))
        assert_equal(list(self.nodes[1].wallet_rpc("watcher").getbalances()), ["mine", "watchonly"])

    def spend(self, coins, outputs, sequence=0xffffffff, send=True):
        """Spends wallet coins (txid, vout, amount, key index) with the keys the test
        holds; returns (txid, hex)."""
        node = self.nodes[1]
        outs = [(int(amount(v) * COIN), node.validateaddress(addr)["scriptPubKey"]) for addr, v in outputs]
        raw = wr.wallet_tx([(t, n) for t, n, _, _ in coins], outs, seq=sequence)
        prevs = [{"txid": t, "vout": n, "scriptPubKey": "0014" + wr.hash160(self.pubs[k]).hex(), "amount": str(v)}
                 for t, n, v, k in coins]
        keys = [wif(self.spec.secrets[self.pubs[k].hex()]) for _, _, _, k in coins]
        signed = node.signrawtransactionwithkey(raw, keys, prevs)
        assert signed["complete"], signed
        txid = node.sendrawtransaction(signed["hex"]) if send else node.decoderawtransaction(signed["hex"])["txid"]
        return txid, signed["hex"]

    # ---- history ----

    def listing_texts(self, w):
        """A single call's reply is written from the listing's kept texts, a
        batch's from its values: byte for byte the same, for confirmed,
        unconfirmed and labelled entries."""
        assert len(w.listtransactions("*", 1000)) > 5
        for params in (["*", 1000], ["*", 3, 2], ["self"], ["*", 1000, 0, True]):
            call = {"jsonrpc": "1.0", "id": 7, "method": "listtransactions", "params": params}
            _, _, single = w._post(call)
            _, _, batch = w._post([call])
            assert single.endswith(b"\n") and b'"error":null' in single, single[:200]
            assert_equal(batch, b"[" + single[:-1] + b"]\n")

    def history(self):
        w, a = self.w, self.addrs
        node1 = self.nodes[1]
        assert_equal(node1.wallet_rpc("watcher").listtransactions("*", 10, 0, False), [])
        # A payment to an own labelled address (from the matured coinbase): send and receive.
        cb = (self.nodes[0].getblock(self.coinbase, 2)["tx"][0]["txid"], 0, Decimal(50), 0)
        selfpay, selfhex = self.spend([cb], [(a[4], "10"), (a[6], "39.999")], sequence=0xfffffffd)
        self.sync()
        entries = w.listtransactions("*", 2)
        assert_equal([(e["category"], amount(e["amount"]), e["vout"]) for e in entries if e["txid"] == selfpay],
                     [("receive", Decimal(10), 0), ("send", Decimal(-10), 0)])
        receive, send = entries
        assert_equal(list(send), ["address", "category", "amount", "label", "vout", "fee"] + UNCONFIRMED + ["abandoned"])
        assert_equal(list(receive), ["address", "category", "amount", "label", "vout"] + UNCONFIRMED)
        assert_equal((send["trusted"], send["zlp125-replaceable"], amount(send["fee"])), (True, "yes", Decimal("-0.001")))
        # The window: count 1 keeps the send entry of the newest transaction.
        assert_equal(w.listtransactions("*", 1), [send])
        assert_equal(w.listtransactions("*", 0), [])
        assert_equal(w.listtransactions("*", 10, 1000), [])
        assert_equal(w.listtransactions(), w.listtransactions("*"))
        labelled = w.listtransactions("self")
        assert_equal([(e["category"], e["label"]) for e in labelled], [("receive", "self")])
        assert "fee" not in labelled[0]
        assert_equal(w.listtransactions("nobody"), [])
        tx = w.gettransaction(selfpay, False, True)
        assert_equal(tx["decoded"], node1.decoderawtransaction(tx["hex"]))
        assert_equal((amount(tx["amount"]), amount(tx["fee"])), (Decimal(0), Decimal("-0.001")))
        assert "decoded" not in w.gettransaction(selfpay)
        assert_raises_rpc_error(-5, "Transaction not eligible for abandonment", w.abandontransaction, selfpay)
        assert_raises_rpc_error(-5, "Invalid or non-wallet transaction id", w.gettransaction, "11" * 32)

        # Not signalling and in the mempool: "no"; once confirmed always "no".
        pay, _ = self.funder.pay({a[3]: "0.5"})
        self.sync()
        wait_until(lambda: any(e["txid"] == pay for e in w.listtransactions()), 120, what="the payment")
        assert_equal(w.gettransaction(pay)["zlp125-replaceable"], "no")
        assert_equal(w.gettransaction(pay)["trusted"], False)  # from a foreign key
        self.mine(1)
        tx = w.gettransaction(selfpay)
        assert_equal((tx["zlp125-replaceable"], tx["confirmations"]), ("no", 1))
        assert_equal(list(tx)[:len(DESCRIPTION) + 2], ["amount", "fee"] + DESCRIPTION)

        # A conflicted incoming payment: only node1 ever sees the first spend; node0
        # mines a second spend of the same coin, to another of the wallet's addresses.
        coin = next(c for c in self.funder.coins if c[3] <= self.nodes[0].getblockcount())
        self.funder.coins.remove(coin)
        outs_p = [(int(Decimal(1) * COIN), self.nodes[0].validateaddress(a[5])["scriptPubKey"]),
                  (int((coin[2] - 1 - Decimal("0.001")) * COIN), self.funder.script)]
        outs_q = [(int(Decimal(2) * COIN), self.nodes[0].validateaddress(a[3])["scriptPubKey"]),
                  (int((coin[2] - 2 - Decimal("0.001")) * COIN), self.funder.script)]
        signed = []
        for outs in (outs_p, outs_q):
            raw = wr.wallet_tx([coin[:2]], outs)
            signed.append(self.nodes[0].signrawtransactionwithkey(raw, [wif(self.funder.secret)], [
                {"txid": coin[0], "vout": coin[1], "scriptPubKey": self.funder.script, "amount": str(coin[2])}])["hex"])
        p = node1.sendrawtransaction(signed[0])
        wait_until(lambda: any(e["txid"] == p for e in w.listtransactions("*", 50)), 120, what="the first spend")
        self.nodes[0].generateblock(self.funder.address, [signed[1]])
        self.sync()
        q = self.nodes[0].decoderawtransaction(signed[1])["txid"]
        wait_until(lambda: w.gettransaction(p)["confirmations"] < 0, 120, what="the conflict to reach the wallet")
        tx = w.gettransaction(p)
        assert_equal((tx["walletconflicts"], tx["details"]), ([q], []))
        assert p not in [e["txid"] for e in w.listtransactions("*", 100)]
        since = w.listsinceblock()
        assert p not in [e["txid"] for e in since["transactions"]]
        assert_equal((since["removed"], since["lastblock"]), ([], node1.getbestblockhash()))
        assert_equal(since["transactions"], sorted(since["transactions"],
                                                   key=lambda e: bytes.fromhex(e["txid"])[::-1]))
        assert_equal(w.listsinceblock("")["transactions"], since["transactions"])

        # Since the last block: only depth 0 (none now, the conflicted one left out).
        pending, _ = self.funder.pay({a[3]: "0.25"})
        self.sync()
        wait_until(lambda: any(e["txid"] == pending for e in w.listtransactions()), 120, what="the payment")
        assert_equal([e["txid"] for e in w.listsinceblock(node1.getbestblockhash())["transactions"]], [pending])
        tip = node1.getblockcount()
        assert_equal(w.listsinceblock("", 6)["lastblock"], node1.getblockhash(tip - 5))
        assert_equal(w.listsinceblock("", 100000)["lastblock"], node1.getblockhash(0))
        assert_equal(list(w.listsinceblock("", 1, False, False)), ["transactions", "lastblock"])
        self.listing_texts(w)
        self.mine(1)

    def post_quantum(self):
        node1 = self.nodes[1]
        node1.createwallet("pq")
        w = node1.wallet_rpc("pq")
        pq = {t: w.getnewaddress(t, t) for t in ("mldsa", "slhdsa")}
        txid, _ = self.funder.pay({pq["mldsa"]: "0.3", pq["slhdsa"]: "0.7"})
        self.mine(1)
        entries = [e for e in w.listtransactions() if e["txid"] == txid]
        assert_equal(sorted((e["address"], e["category"], amount(e["amount"]), e["label"]) for e in entries),
                     sorted([(pq["mldsa"], "receive", Decimal("0.3"), "mldsa"),
                             (pq["slhdsa"], "receive", Decimal("0.7"), "slhdsa")]))
        assert_equal(amount(w.getbalance()), Decimal(1))

    def reorganisation(self):
        """A stale branch: a coinbase to the wallet turns orphan, its block's
        transactions are listed as removed and mined again."""
        node0, node1 = self.nodes
        w = self.w
        payment, _ = self.funder.pay({self.addrs[3]: "0.125"})
        self.sync()
        stale = node0.generatetoaddress(1, self.addrs[0])[0]
        self.sync()
        cb = node1.getblock(stale)["tx"][0]
        assert_equal(w.gettransaction(cb)["details"][0]["category"], "immature")
        for n in (node0, node1):
            n.invalidateblock(stale)
        node0.generatetoaddress(2, self.funder.address)
        self.sync()
        tx = w.gettransaction(cb)
        assert_equal((tx["details"][0]["category"], tx["confirmations"]), ("orphan", 0))
        since = w.listsinceblock(stale)
        removed = {e["txid"]: e for e in since["removed"]}
        assert payment in removed and cb in removed, since["removed"]
        assert_equal(w.gettransaction(payment)["confirmations"], 2)  # mined again on the active branch
        assert_equal(removed[payment]["confirmations"], 2)
        assert payment in [e["txid"] for e in since["transactions"]]

    def abandonment(self):
        """A parent and its child that never reach a mempool (node1 cut off, then
        restarted with -walletbroadcast=0 and no saved mempool): abandoning the
        parent abandons both and frees the parent's input."""
        node0, node1 = self.nodes
        w = self.w
        txid, hex_ = self.funder.pay({self.addrs[6]: 5})
        self.mine(1)
        vout = next(o["n"] for o in node1.decoderawtransaction(hex_)["vout"] if o["scriptPubKey"]["address"] == self.addrs[6])
        for peer in node1.getpeerinfo():
            node1.disconnectnode(nodeid=peer["id"])
        wait_until(lambda: node0.getconnectioncount() == 0 and node1.getconnectioncount() == 0, 30,
                   what="the nodes to part")
        before = amount(w.getbalance())
        parent, _ = self.spend([(txid, vout, Decimal(5), 6)], [(self.addrs[5], "4.999")])
        child, _ = self.spend([(parent, 0, Decimal("4.999"), 5)], [(self.funder.address, "4.998")])
        self.restart_node(1, ["-walletbroadcast=0", "-persistmempool=0"])
        node1.loadwallet("hist")
        w = self.w = node1.wallet_rpc("hist")
        assert_equal(node1.getrawmempool(), [])
        assert_equal(amount(w.getbalance()), before - 5)
        assert_equal(w.abandontransaction(parent), None)
        for t in (parent, child):
            tx = w.gettransaction(t)
            assert_equal((tx["confirmations"], tx["trusted"]), (0, False), t)
            assert all(d["abandoned"] for d in tx["details"] if d["category"] == "send"), tx
        assert_equal(amount(w.getbalance()), before)
        assert_equal(w.abandontransaction(parent), None)  # again: nothing changes
        self.connect_nodes(1, 0)
        self.sync()

    def chain_scan(self):
        """getbalances of the legacy wallet against every block read here: unspent
        outputs to its scripts, mature or immature, watch-only apart."""
        node = self.nodes[1]
        mine = {"0014" + wr.hash160(p).hex() for p in self.pubs}
        watch = {"0014" + "07" * 20}
        utxos = {}
        tip = node.getblockcount()
        for h in range(tip + 1):
            for i, tx in enumerate(node.getblock(node.getblockhash(h), 2)["tx"]):
                for vin in tx["vin"]:
                    utxos.pop((vin.get("txid"), vin.get("vout")), None)
                for out in tx["vout"]:
                    s = out["scriptPubKey"]["hex"]
                    if s in mine or s in watch:
                        utxos[(tx["txid"], out["n"])] = (s in watch, i == 0 and tip - h + 1 < 101, amount(out["value"]))
        want = {(False, False): Decimal(0), (False, True): Decimal(0), (True, False): Decimal(0), (True, True): Decimal(0)}
        for watched, immature, value in utxos.values():
            want[(watched, immature)] += value
        b = self.w.getbalances()
        assert_equal((amount(b["mine"]["trusted"]), amount(b["mine"]["immature"])), (want[False, False], want[False, True]))
        assert_equal(amount(b["watchonly"]["trusted"]), want[True, False])
        assert_equal(amount(b["mine"]["untrusted_pending"]), 0)


if __name__ == "__main__":
    sys.exit(BalancesHistoryTest().main())
