#!/usr/bin/python3
"""Received amounts, rescans and wallet status on real zelnod processes: the
received-amount table on a legacy wallet file with a watch-only address; the
rescanblockchain rules on a wallet that learns old payments only by rescanning,
checked against an independent scan of the chain; a running scan seen from
another connection, refused a second time and aborted; a pruned node; the
getwalletinfo keys per kind of wallet, setwalletflag and upgradewallet on legacy
files of each version; and zelnod killed during a rescan."""

import os
import random
import shutil
import sqlite3
import sys
import threading
import time
from decimal import Decimal

from test_framework import wallet_records as wr
from test_framework.framework import ZelnoTestFramework
from test_framework.rpc import JSONRPCError
from test_framework.util import assert_equal, assert_raises_rpc_error, wait_until
from test_framework.wallet_util import Funder, KeyedSpec, amount, write_wallet

PRUNED = "Can't rescan beyond pruned data. Use RPC call getblockchaininfo to determine your pruned height."
BUSY = "Wallet is currently rescanning. Abort existing rescan or wait."
CAVEAT_START = "You need to rescan the blockchain in order to correctly mark used destinations in the past."


def plain_legacy(seed, keys, version=None, tip=None):
    """A legacy wallet file of plain keys (returns the spec and their P2WPKH
    addresses); tip: the best block to record, so loading scans nothing older."""
    spec = KeyedSpec(descriptors=False, seed=seed)
    pubs = [spec.add_legacy_key() for _ in range(keys)]
    if version is not None:
        spec.records = [r if r[0] != "minversion" else ["minversion", None, version] for r in spec.records]
    if tip is not None:
        spec.add("bestblock_nomerkle", None, [bytes.fromhex(tip)[::-1].hex()])
    return spec, [spec.p2wpkh_address(p) for p in pubs]


def chain_received(node, addresses, min_height=0):
    """What each address was paid on the active chain, by reading every block
    (coinbases left out), with the txids."""
    scripts = {node.validateaddress(a)["scriptPubKey"]: a for a in addresses}
    got = {a: [Decimal(0), []] for a in addresses}
    for height in range(min_height, node.getblockcount() + 1):
        for tx in node.getblock(node.getblockhash(height), 2)["tx"][1:]:
            for out in tx["vout"]:
                a = scripts.get(out["scriptPubKey"]["hex"])
                if a:
                    got[a][0] += amount(out["value"])
                    got[a][1].append(tx["txid"])
    return got


class ReceivedRescanTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 2
        self.extra_args = [["-keypool=3"], ["-keypool=3", "-prune=1", "-fastprune"]]

    def run_test(self):
        node = self.nodes[0]
        self.funder = Funder(node)
        self.funder.mine(110)
        self.received_table()
        self.rescan_rules()
        self.running_scan()
        self.pruned()
        self.wallet_info()
        self.upgrades()
        self.killed_during_rescan()

    def received_table(self):
        node = self.nodes[0]
        spec, (a, b, c, d) = plain_legacy(21, 4)
        watch_program = b"\x00" * 19 + b"\x01"  # sorts first among the key-hash entries
        watch = wr.bech32_address(wr.REGTEST_HRP, 0, watch_program)
        spec.add_watch_only("0014" + watch_program.hex())
        for address, label in ((watch, "shared"), (a, "shared"), (b, "two"), (c, ""), (d, "miner")):
            spec.add("name", address, label)
            spec.add("purpose", address, "receive")
        write_wallet(node, "recv", spec)
        node.loadwallet("recv")
        w = node.wallet_rpc("recv")
        t1, _ = self.funder.pay([(a, "1"), (watch, "2")])
        t2, _ = self.funder.pay([(b, "0.3"), (b, "0.4")])
        wait_until(lambda: w.getreceivedbyaddress(b, 0) > 0, 30, what="the payments to reach the wallet")
        rows = [  # (address, minconf, expected)
            (a, None, 0), (a, 0, 1), (watch, 0, 2), (b, 0, Decimal("0.7")),
        ]
        for address, minconf, want in rows:
            got = w.getreceivedbyaddress(address) if minconf is None else w.getreceivedbyaddress(address, minconf)
            assert_equal(amount(got), amount(want), f"{address} minconf {minconf}")
        node.generatetoaddress(1, d)  # a coinbase never counts
        self.funder.mine(1)
        oracle = chain_received(node, [a, b, c, d, watch], min_height=110)
        for address in (a, b, watch, d):
            assert_equal(amount(w.getreceivedbyaddress(address)), oracle[address][0], address)
        assert_equal(w.getreceivedbyaddress(d, 0), 0)
        assert_raises_rpc_error(-5, None, w.getreceivedbyaddress, "sn1x")

        listed = {e["address"]: e for e in w.listreceivedbyaddress(1, False, True)}
        assert_equal(sorted(listed), sorted([a, b, watch]))
        assert_equal(listed[b]["txids"], [t2, t2])
        assert_equal((amount(listed[b]["amount"]), listed[b]["label"], listed[b]["confirmations"]),
                     (Decimal("0.7"), "two", 2))
        assert_equal(listed[watch]["involvesWatchonly"], True)
        assert "involvesWatchonly" not in listed[a]
        assert_equal(list(listed[a]), ["address", "amount", "confirmations", "label", "txids"])
        # Watch-only outputs are left out unless asked for.
        assert_equal(sorted(e["address"] for e in w.listreceivedbyaddress(1, False, False)), sorted([a, b]))
        assert_equal(w.listreceivedbyaddress(1, True, True, c),
                     [{"address": c, "amount": 0, "confirmations": 0, "label": "", "txids": []}])
        assert_equal(w.listreceivedbyaddress(1, True, True, wr.bech32_address(wr.REGTEST_HRP, 0, b"\x55" * 20)), [])
        assert_raises_rpc_error(-4, None, w.listreceivedbyaddress, 1, True, True, "not-an-address")

        assert_equal((w.getreceivedbylabel(""), w.getreceivedbylabel("nobody")), (0, 0))
        assert_equal(amount(w.getreceivedbylabel("shared")), Decimal(3))  # watch-only counts here
        labels = w.listreceivedbylabel(1, True, True)
        assert_equal([e["label"] for e in labels], ["", "miner", "shared", "two"])
        shared = next(e for e in labels if e["label"] == "shared")
        # The OR over the label's addresses, though the last one is not watch-only.
        assert_equal((amount(shared["amount"]), shared["involvesWatchonly"]), (Decimal(3), True))
        assert "involvesWatchonly" not in next(e for e in w.listreceivedbylabel(1, False, False)
                                               if e["label"] == "shared")

    def rescan_rules(self):
        node = self.nodes[0]
        spec, addrs = plain_legacy(22, 2)
        self.late_addrs = addrs
        self.late_txids = {self.funder.pay({addrs[0]: "0.5"})[0], self.funder.pay({addrs[1]: "0.25"})[0]}
        self.funder.mine(1)
        self.late_txids.add(self.funder.pay([(addrs[0], "0.125"), (addrs[1], "0.0625")])[0])
        self.funder.mine(1)
        tip = node.getblockcount()
        write_wallet(node, "late", plain_legacy(22, 2, tip=node.getbestblockhash())[0])
        node.loadwallet("late")
        w = node.wallet_rpc("late")
        assert_equal(w.getwalletinfo()["txcount"], 0)
        rows = [  # (arguments, answer or (code, message))
            ([10, 10], {"start_height": 10, "stop_height": 10}),
            ([10, 9], (-8, "stop_height must be greater than start_height")),
            ([-1], (-8, "Invalid start_height")),
            ([tip + 1], (-8, "Invalid start_height")),
            ([0, tip + 1], (-8, "Invalid stop_height")),
            ([0, -1], (-8, "Invalid stop_height")),
            ([tip], {"start_height": tip, "stop_height": tip}),
            ([], {"start_height": 0, "stop_height": tip}),
        ]
        for args, want in rows:
            if isinstance(want, dict):
                assert_equal(w.rescanblockchain(*args), want, args)
            else:
                assert_raises_rpc_error(want[0], want[1], w.rescanblockchain, *args)
        oracle = chain_received(node, addrs)
        for a in addrs:
            assert_equal(amount(w.getreceivedbyaddress(a)), oracle[a][0], a)
        assert_equal({t["txid"] for t in w.listtransactions("*", 100)}, self.late_txids)
        log = node.read_debug_log(current_run=True)
        assert "Rescan progress: 100%" in log

    def running_scan(self):
        """A long scan seen from other connections: "scanning" with rising progress and
        counting duration, a second rescan refused, abortrescan."""
        node = self.nodes[0]
        self.funder.mine(2000)
        w, poller, other = (node.wallet_rpc("late") for _ in range(3))
        assert_equal(other.abortrescan(), False)
        seen, refused, outcome = [], [], {}

        def scan():
            try:
                outcome["answer"] = w.rescanblockchain()
            except JSONRPCError as e:
                outcome["error"] = (e.code, e.message)

        for _ in range(40):
            outcome.clear()
            thread = threading.Thread(target=scan)
            thread.start()
            while thread.is_alive():
                s = poller.getwalletinfo()["scanning"]
                if s:
                    seen.append((s["progress"], s["duration"]))
                    try:
                        other.rescanblockchain()
                    except JSONRPCError as e:
                        refused.append((e.code, e.message))
            thread.join()
            assert "answer" in outcome, outcome
            if len(seen) >= 2 and seen[-1][0] > seen[0][0] and refused:
                break
        assert len(seen) >= 2 and seen[-1][0] > seen[0][0], seen
        assert all(0 <= p <= 1 and d >= 0 for p, d in seen), seen
        assert_equal(set(refused), {(-4, BUSY)})
        assert_equal(poller.getwalletinfo()["scanning"], False)

        # Aborts: the first call during a scan true, the second false, the scan -1.
        for _ in range(40):
            outcome.clear()
            thread = threading.Thread(target=scan)
            thread.start()
            answers = []
            while thread.is_alive() and not answers:
                if other.abortrescan():
                    answers = [True, other.abortrescan()]
            thread.join()
            if answers:
                break
        assert_equal(answers, [True, False])
        assert_equal(outcome.get("error"), (-1, "Rescan aborted."))
        # The abort left behind never turns the next scan into an abort.
        tip = node.getblockcount()
        assert_equal(w.rescanblockchain(tip - 5), {"start_height": tip - 5, "stop_height": tip})
        assert_equal(poller.getwalletinfo()["scanning"], False)

    def pruned(self):
        node = self.nodes[1]
        funder = Funder(node, seed=9)
        funder.mine(700)
        node.createwallet("p")
        w = node.wallet_rpc("p")
        assert node.pruneblockchain(300) > 0
        assert_raises_rpc_error(-1, PRUNED, w.rescanblockchain)
        assert_raises_rpc_error(-1, PRUNED, w.rescanblockchain, 1, 10)
        # The failed command released its reservation.
        assert_equal(w.rescanblockchain(650), {"start_height": 650, "stop_height": 700})

    def wallet_info(self):
        node = self.nodes[0]
        base = ["walletname", "walletversion", "format", "balance", "unconfirmed_balance", "immature_balance", "txcount"]
        tail = ["paytxfee", "private_keys_enabled", "avoid_reuse", "scanning", "descriptors"]
        node.createwallet("desc")
        node.createwallet(wallet_name="blank", blank=True)
        node.createwallet(wallet_name="enc", passphrase="status test passphrase")
        spec = KeyedSpec(descriptors=False, seed=23)
        seed_id = spec.add_hd_chain()
        spec.add_pool(2, internal=False, start=1)
        spec.add_pool(1, internal=True, start=3)
        write_wallet(node, "legacyinfo", spec)
        node.loadwallet("legacyinfo")
        rows = [
            ("desc", base + ["keypoolsize", "keypoolsize_hd_internal"] + tail),
            ("blank", base + ["keypoolsize", "keypoolsize_hd_internal"] + tail),
            ("enc", base + ["keypoolsize", "keypoolsize_hd_internal", "unlocked_until"] + tail),
            ("legacyinfo", base + ["keypoololdest", "keypoolsize", "keypoolsize_hd_internal", "paytxfee", "hdseedid"] +
             tail[1:]),
        ]
        infos = {}
        for name, keys in rows:
            info = node.wallet_rpc(name).getwalletinfo()
            assert_equal(list(info), keys, name)
            assert_equal((info["format"], info["scanning"]), ("sqlite", False), name)
            infos[name] = info
        assert_equal((infos["blank"]["keypoolsize"], infos["blank"]["keypoolsize_hd_internal"]), (0, 0))
        assert_equal(infos["enc"]["unlocked_until"], 0)
        assert_equal(infos["legacyinfo"]["hdseedid"], bytes.fromhex(seed_id)[::-1].hex())
        assert_equal(infos["legacyinfo"]["descriptors"], False)

        w = node.wallet_rpc("desc")
        answer = w.setwalletflag("avoid_reuse")
        assert_equal((answer["flag_name"], answer["flag_state"]), ("avoid_reuse", True))
        assert answer["warnings"].startswith(CAVEAT_START), answer
        assert_raises_rpc_error(-8, "Wallet flag is already set to true: avoid_reuse", w.setwalletflag, "avoid_reuse",
                                None)
        assert_equal(w.setwalletflag("avoid_reuse", False), {"flag_name": "avoid_reuse", "flag_state": False})
        assert_raises_rpc_error(-8, "Wallet flag is immutable: blank", w.setwalletflag, "blank")
        assert_raises_rpc_error(-8, "Unknown wallet flag: nonsense", w.setwalletflag, "nonsense")
        assert_equal(w.getwalletinfo()["avoid_reuse"], False)
        assert_raises_rpc_error(-13, None, node.wallet_rpc("enc").upgradewallet)

    def upgrades(self):
        node = self.nodes[0]
        downgrade = "Cannot downgrade wallet from version {} to version {}. Wallet version unchanged."
        no_split = ("Cannot upgrade a non HD split wallet from version {} to version {} without upgrading to support "
                    "pre-split keypool. Please use version 169900 or no version specified.")
        rows = [  # (file version, requested or None, previous, current, "result"/"error" text, minversion on file)
            (169900, None, 169900, 169900, ("result", "Already at latest version. Wallet version unchanged."), 169900),
            (169900, 10500, 169900, 169900, ("error", downgrade.format(169900, 10500)), 169900),
            (10500, 100, 10500, 10500, ("error", downgrade.format(10500, 100)), 10500),
            (130000, 150000, 130000, 130000, ("error", no_split.format(130000, 150000)), 130000),
            (139900, 150000, 139900, 139900, None, 139900),
            (60000, 169899, 60000, 60000, ("error", no_split.format(60000, 169899)), 60000),
            (60000, 169900, 60000, 169900, None, 169900),
            (10500, 200000, 10500, 169900, None, 169900),
            (10500, 20000, 10500, 10500, None, 10500),
        ]
        for i, (version, requested, previous, current, text, on_file) in enumerate(rows):
            name = f"up{i}"
            spec, _ = plain_legacy(30 + i, 2, version=version)
            path = write_wallet(node, name, spec)
            node.loadwallet(name)
            w = node.wallet_rpc(name)
            answer = w.upgradewallet() if requested is None else w.upgradewallet(requested)
            case = f"{version} -> {requested}"
            assert_equal((answer["wallet_name"], answer["previous_version"], answer["current_version"]),
                         (name, previous, current), case)
            if text:
                assert_equal(answer[text[0]], text[1], case)
            else:
                assert "error" not in answer, (case, answer)
            assert_equal(w.getwalletinfo()["walletversion"], current, case)
            node.unloadwallet(name)
            con = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
            try:
                rows_ = con.execute("SELECT value FROM main WHERE key = ?", (wr.encode_key("minversion", None),)).fetchall()
            finally:
                con.close()
            assert_equal(wr.decode_value("minversion", rows_[0][0]), on_file, case)

    def killed_during_rescan(self):
        node = self.nodes[0]
        # Fewer rounds than a soak would use: each costs a restart.
        # The chain on disk first, so the kill takes only the wallet's scan with it.
        node.gettxoutsetinfo("none")
        for _ in range(3):
            w = node.wallet_rpc("late")
            thread = threading.Thread(target=lambda: self.ignore_errors(w.rescanblockchain))
            thread.start()
            time.sleep(random.uniform(0.005, 0.06))
            node.kill()
            thread.join()
            best = self.best_block_on_file(node, "late")
            self.start_node(0)
            node.loadwallet("late")
            w = node.wallet_rpc("late")
            tip = node.getblockcount()
            if best:
                header = node.getblockheader(best)
                assert header["height"] <= tip and header["confirmations"] > 0, header
            assert_equal(w.rescanblockchain(), {"start_height": 0, "stop_height": tip})
            assert_equal({t["txid"] for t in w.listtransactions("*", 100)}, self.late_txids)

    @staticmethod
    def best_block_on_file(node, name):
        """The first block of the wallet file's locator as SQLite recovers the file
        (rolling back a journal the kill left), read from a copy."""
        folder = os.path.join(node.chain_dir, "wallets", name)
        copy = os.path.join(node.datadir, "crashed-copy")
        os.makedirs(copy)
        try:
            for f in os.listdir(folder):
                shutil.copyfile(os.path.join(folder, f), os.path.join(copy, f))
            hashes = [v for t, _, v in wr.read_records(os.path.join(copy, "wallet.dat"), writable=True)
                      if t == "bestblock_nomerkle"]
        finally:
            shutil.rmtree(copy)
        return bytes.fromhex(hashes[0][0])[::-1].hex() if hashes and hashes[0] else None

    @staticmethod
    def ignore_errors(fn, *args):
        try:
            fn(*args)
        except Exception:
            pass


if __name__ == "__main__":
    sys.exit(ReceivedRescanTest().main())
