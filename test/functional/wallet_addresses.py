#!/usr/bin/python3
"""Addresses over RPC on real zelnod processes: every type handed out (or refused
with its exact error) with "pqr" active and never active and the wallet locked or
not, each address decoded by an independent Base58Check/bech32/bech32m model; 250
post-quantum addresses across window top-ups and a restart; getaddressinfo's key
order per kind of address; label and grouping listings; and legacy-only multisig
addresses on a wallet file written record by record, each script rebuilt by an
independent descriptor model."""

import os
import sys
from decimal import Decimal

from test_framework import wallet_records as wr
from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, assert_raises_rpc_error
from test_framework.wallet_util import (Funder, KeyedSpec, amount, decode_addresses, descriptor_scripts, wif,
                                        write_wallet)

PASSPHRASE = "address test passphrase"
NOT_BEFORE_PQR = "Post-quantum addresses are not available before PQR activation"
LOCKED = "Error: Please enter the wallet passphrase with walletpassphrase first."
NO_BECH32M = "Error: No bech32m addresses available."
# (kind, witness version, program bytes, leading characters) per type
SHAPES = {
    "legacy": ("base58-pkh", 0, 20, ("s", "t")),
    "p2sh-segwit": ("base58-sh", 0, 20, ("y",)),
    "bech32": ("bech32", 0, 20, ("zlnrt1q",)),
    "mldsa": ("bech32m", 2, 32, ("zlnrt1z",)),
    "slhdsa": ("bech32m", 3, 32, ("zlnrt1r",)),
}


def legacy_spec(seed):
    spec = KeyedSpec(descriptors=False, seed=seed)
    spec.add_hd_chain()
    spec.add_pool(3, internal=False, start=1)
    spec.add_pool(2, internal=True, start=4)
    return spec


def uncompressed(secret):
    x, y = wr._pt_mul(secret)
    return "04" + x.to_bytes(32, "big").hex() + y.to_bytes(32, "big").hex()


class WalletAddressesTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 2
        # node1's "pqr" needs a height this chain never reaches.
        self.extra_args = [["-keypool=100"], ["-keypool=3", "-vbparams=pqr:0:9999999999:100000"]]

    def run_test(self):
        self.type_table()
        self.post_quantum_hand_out()
        self.edge_cases()
        self.address_info_key_order()
        self.listings()
        self.multisig()

    def type_table(self):
        results = []  # (type, address)
        for node, active in ((self.nodes[0], True), (self.nodes[1], False)):
            node.createwallet("plain")
            node.createwallet(wallet_name="locked", passphrase=PASSPHRASE)
            for name, locked in (("plain", False), ("locked", True)):
                w = node.wallet_rpc(name)
                assert_equal(w.getwalletinfo()["unlocked_until"] if locked else None, 0 if locked else None)
                for t in ("legacy", "p2sh-segwit", "bech32", "bech32m", "mldsa", "slhdsa"):
                    case = f"{t} pqr={'active' if active else 'never'} {name}"
                    if t == "bech32m":
                        # Descriptors the wallet made itself hold no bech32m one.
                        assert_raises_rpc_error(-12, NO_BECH32M, w.getnewaddress, case, t)
                    elif t in ("mldsa", "slhdsa") and not active:
                        assert_raises_rpc_error(-8, NOT_BEFORE_PQR, w.getnewaddress, case, t)
                    elif t in ("mldsa", "slhdsa") and locked:
                        assert_raises_rpc_error(-12, LOCKED, w.getnewaddress, case, t)
                    else:
                        results.append((t, w.getnewaddress(case, t), w, case))
        assert_equal(len(results), 4 * 3 + 2)
        decoded = decode_addresses([a for _, a, _, _ in results])
        for (t, address, w, case), (kind, version, program, script) in zip(results, decoded):
            want_kind, want_version, size, prefixes = SHAPES[t]
            assert_equal((kind, int(version), len(program) // 2), (want_kind, want_version, size), case)
            assert address.startswith(prefixes), (case, address)
            info = w.getaddressinfo(address)
            assert_equal((info["scriptPubKey"], info["ismine"], info["labels"]), (script, True, [case]))
            if t in ("mldsa", "slhdsa"):
                assert_equal((info["witness_version"], info["witness_program"], info["solvable"]),
                             (want_version, program, False))
                assert "pubkey" not in info and "desc" not in info and "hdkeypath" not in info, info
        assert_equal(len({a for _, a, _, _ in results}), len(results))

    def post_quantum_hand_out(self):
        node = self.nodes[0]
        node.createwallet("many")
        w = node.wallet_rpc("many")
        first = w.getnewaddress("", "mldsa")
        backup = os.path.join(node.datadir, "many-early.bak")
        w.backupwallet(backup)
        early_window = self.pq_programs(backup)
        os.remove(backup)
        # -keypool=100: the window holds the next 100 keys ahead of the hand-out.
        assert_equal(len(early_window), 101)
        handed = [first] + [w.getnewaddress("", "mldsa") for _ in range(249)]
        programs = [d[2] for d in decode_addresses(handed)]
        assert_equal(len(set(programs)), 250)
        assert set(programs[:101]) <= early_window
        assert programs[101] not in early_window  # derived by a later top-up
        log = node.read_debug_log(current_run=True)
        assert "post-quantum look-ahead added" in log

        self.restart_node(0)
        node.loadwallet("many")
        node.loadwallet("plain")
        w = node.wallet_rpc("many")
        after = [w.getnewaddress("", "mldsa") for _ in range(5)]
        after_programs = [d[2] for d in decode_addresses(after)]
        assert not set(after_programs) & set(programs), "an address handed out again after the restart"
        assert_equal(len(set(after_programs)), 5)
        # The hand-out position continues right after the last one.
        backup = os.path.join(node.datadir, "many-late.bak")
        w.backupwallet(backup)
        late = self.pq_programs(backup, with_index=True)
        os.remove(backup)
        assert_equal(sorted(late[p] for p in after_programs), list(range(250, 255)))

    @staticmethod
    def pq_programs(path, with_index=False):
        """The witness programs of the mldsa keys stored in a wallet file (with their
        derivation index when asked)."""
        records = wr.read_records(path)
        meta = {fields: value for rtype, fields, value in records if rtype == "pqkeymeta"}
        out = {}
        for rtype, fields, value in records:
            if rtype in ("pqkey", "cpqkey") and value["type"] == 4:
                index = int(meta[fields]["hdkeypath"].rsplit("/", 1)[1]) if fields in meta else None
                out[fields] = index
        return out if with_index else set(out)

    def edge_cases(self):
        node = self.nodes[0]
        w = node.wallet_rpc("plain")
        # Legacy files live on node1, whose small key pool keeps their top-ups short.
        write_wallet(self.nodes[1], "legacy", legacy_spec(seed=3))
        self.nodes[1].loadwallet("legacy")
        legacy = self.nodes[1].wallet_rpc("legacy")
        node.createwallet(wallet_name="watch", disable_private_keys=True)
        watch = node.wallet_rpc("watch")
        foreign = wr.bech32_address(wr.REGTEST_HRP, 0, b"\x42" * 20)
        rows = [
            (w.getnewaddress, [None, "slhdsa"], None, None),
            (w.getnewaddress, ["*", "nonsense"], -11, "Invalid label name"),
            (w.getnewaddress, ["", "Bech32"], -5, "Unknown address type 'Bech32'"),
            (legacy.getnewaddress, ["", "bech32m"], -8, "Legacy wallets cannot provide bech32m addresses"),
            (legacy.getrawchangeaddress, ["bech32m"], -8, "Legacy wallets cannot provide bech32m addresses"),
            (watch.getnewaddress, ["*", "Bech32"], -4, "Error: This wallet has no available keys"),
            (watch.getrawchangeaddress, ["Bech32"], -4, "Error: This wallet has no available keys"),
            (w.getrawchangeaddress, ["mldsa"], -8, "Post-quantum address types cannot be used for change addresses"),
            (legacy.getrawchangeaddress, ["slhdsa"], -8, "Post-quantum address types cannot be used for change addresses"),
            (w.getrawchangeaddress, ["p2sh-segwit"], None, None),
            (legacy.getrawchangeaddress, ["legacy"], None, None),
            (w.setlabel, [foreign, "shop"], None, None),
            (w.setlabel, ["zlnrt1qnotanaddress", "x"], -5, "Invalid Zelno address"),
        ]
        for fn, args, code, message in rows:
            if code is None:
                fn(*args)
            else:
                assert_raises_rpc_error(code, message, fn, *args)
        assert_equal(w.getaddressesbylabel("shop"), {foreign: {"purpose": "send"}})

    def address_info_key_order(self):
        node = self.nodes[0]
        w, legacy = node.wallet_rpc("plain"), self.nodes[1].wallet_rpc("legacy")
        common = ["address", "scriptPubKey", "ismine", "solvable"]
        meta = ["timestamp", "hdkeypath", "hdseedid", "hdmasterfingerprint", "labels"]
        pool_meta = ["timestamp", "labels"]  # the file's pool keys carry no key origin
        unknown = wr.bech32_address(wr.REGTEST_HRP, 16, b"\x01\x02")
        keys = [wr.pubkey_of(s).hex() for s in (11, 12, 13)]
        p2sh_multi = legacy.addmultisigaddress(2, keys, "multi", "legacy")["address"]
        rows = [
            ("foreign", w, wr.bech32_address(wr.REGTEST_HRP, 0, b"\x43" * 20),
             common + ["iswatchonly", "isscript", "iswitness", "witness_version", "witness_program", "ischange", "labels"]),
            ("own p2wpkh", w, w.getnewaddress("", "bech32"),
             common + ["desc", "parent_desc", "iswatchonly", "isscript", "iswitness", "witness_version", "witness_program",
                       "pubkey", "ischange"] + meta),
            ("own p2pkh", legacy, legacy.getnewaddress("", "legacy"),
             common + ["desc", "iswatchonly", "isscript", "iswitness", "pubkey", "iscompressed", "ischange"] + pool_meta),
            ("p2sh-p2wpkh", legacy, legacy.getnewaddress("", "p2sh-segwit"),
             common + ["desc", "iswatchonly", "isscript", "iswitness", "script", "hex", "pubkey", "embedded",
                       "ischange"] + pool_meta),
            ("p2sh 2-of-3", legacy, p2sh_multi,
             common + ["desc", "iswatchonly", "isscript", "iswitness", "script", "hex", "sigsrequired", "pubkeys",
                       "ischange", "labels"]),
            ("witness unknown", w, unknown,
             common + ["iswatchonly", "iswitness", "witness_version", "witness_program", "ischange", "labels"]),
            ("post-quantum", w, w.getnewaddress("", "mldsa"),
             common + ["iswatchonly", "isscript", "iswitness", "witness_version", "witness_program", "ischange",
                       "timestamp", "labels"]),
        ]
        infos = {}
        for case, wallet, address, order in rows:
            info = wallet.getaddressinfo(address)
            assert_equal(list(info), order, case)
            infos[case] = info
        assert_equal(infos["own p2pkh"]["iscompressed"], True)
        embedded = infos["p2sh-p2wpkh"]["embedded"]
        assert_equal(list(embedded), ["isscript", "iswitness", "witness_version", "witness_program", "pubkey", "address",
                                      "scriptPubKey"])
        assert_equal((infos["p2sh-p2wpkh"]["script"], embedded["scriptPubKey"], embedded["pubkey"]),
                     ("witness_v0_keyhash", infos["p2sh-p2wpkh"]["hex"], infos["p2sh-p2wpkh"]["pubkey"]))
        assert_equal(decode_addresses([embedded["address"]])[0][3], embedded["scriptPubKey"])
        assert_equal((infos["p2sh 2-of-3"]["sigsrequired"], infos["p2sh 2-of-3"]["pubkeys"]), (2, keys))
        assert_equal((infos["witness unknown"]["witness_version"], infos["witness unknown"]["witness_program"]),
                     (16, "0102"))
        assert_equal(infos["post-quantum"]["witness_version"], 2)

    def listings(self):
        node = self.nodes[0]
        node.createwallet("labels")
        w = node.wallet_rpc("labels")
        assert_equal(w.listlabels(), [])
        assert_equal(w.listaddressgroupings(), [])
        for label in ("b", "a", "B", "", "a"):
            w.getnewaddress(label)
        w.setlabel(wr.bech32_address(wr.REGTEST_HRP, 0, b"\x44" * 20), "sent-to")
        w.getrawchangeaddress()  # no address-book entry
        assert_equal(w.listlabels(), ["", "B", "a", "b", "sent-to"])
        assert_equal(w.listlabels(""), w.listlabels())
        assert_equal(w.listlabels("receive"), ["", "B", "a", "b"])
        assert_equal(w.listlabels("send"), ["sent-to"])
        assert_equal(w.listlabels("nonsense"), [])
        assert_equal(len(w.getaddressesbylabel("a")), 2)
        assert_raises_rpc_error(-11, "Invalid label name", w.getaddressesbylabel, "*")
        assert_raises_rpc_error(-11, "No addresses with label none", w.getaddressesbylabel, "none")

        # Groupings after a spend with change: two funded addresses of a wallet whose
        # keys the test holds, spent together with change to a third.
        node = self.nodes[1]
        spec = legacy_spec(seed=5)
        pubs = list(spec.secrets)[-5:-2]  # three external pool keys
        addrs = [spec.p2wpkh_address(bytes.fromhex(p)) for p in pubs]
        spec.add_address(spec.scripts[-5], "first")
        write_wallet(node, "grouped", spec)
        node.loadwallet("grouped")
        g = node.wallet_rpc("grouped")
        funder = Funder(node)
        funder.mine(101)
        paid = [funder.pay({a: 1}) for a in addrs[:2]]
        node.generatetoaddress(1, funder.address)
        change_address = addrs[2]
        inputs = []
        prevs = []
        for (txid, hex_), a in zip(paid, addrs):
            tx = node.decoderawtransaction(hex_)
            vout = next(o for o in tx["vout"] if o["scriptPubKey"]["address"] == a)
            inputs.append({"txid": txid, "vout": vout["n"]})
            prevs.append({"txid": txid, "vout": vout["n"], "scriptPubKey": vout["scriptPubKey"]["hex"], "amount": 1})
        raw = node.createrawtransaction(inputs, {funder.address: "1.5", change_address: "0.499"})
        keys = [wif(spec.secrets[p]) for p in pubs[:2]]
        signed = node.signrawtransactionwithkey(raw, keys, prevs)
        node.sendrawtransaction(signed["hex"])
        node.generatetoaddress(1, funder.address)
        groups = g.listaddressgroupings()
        ours = [grp for grp in groups if any(e[0] == addrs[0] for e in grp)]
        assert_equal(len(ours), 1)
        entries = {e[0]: e for e in ours[0]}
        assert_equal(sorted(entries), sorted(addrs))
        # Spent-out addresses show 0; one without an address-book entry has no label.
        assert_equal([(e[0], amount(e[1])) + tuple(e[2:]) for e in (entries[a] for a in addrs)],
                     [(addrs[0], 0, "first"), (addrs[1], 0), (addrs[2], Decimal("0.499"))])

    def multisig(self):
        node = self.nodes[1]
        legacy = node.wallet_rpc("legacy")
        compressed = [wr.pubkey_of(s).hex() for s in range(100, 121)]
        own = legacy.getnewaddress("", "legacy")  # an address whose key the wallet knows
        own_key = legacy.getaddressinfo(own)["pubkey"]
        made = []
        for form in ("legacy", "p2sh-segwit", "bech32"):
            made.append((form, compressed[:14] + [own], legacy.addmultisigaddress(1, compressed[:14] + [own], "ms", form)))
            assert_raises_rpc_error(-8, "redeemScript exceeds size limit: 547 > 520", legacy.addmultisigaddress, 1,
                                    compressed[:16], "", form)
        with_uncompressed = compressed[:2] + [uncompressed(999)]
        made.append(("legacy", with_uncompressed, legacy.addmultisigaddress(2, with_uncompressed, "", "bech32")))
        assert_raises_rpc_error(-8, "Number of keys involved in the multisignature address creation > 20\n"
                                "Reduce the number", legacy.addmultisigaddress, 1, compressed)
        for t in ("mldsa", "slhdsa"):
            assert_raises_rpc_error(-5, f"addmultisigaddress cannot create {t} multisig addresses",
                                    legacy.addmultisigaddress, 1, compressed[:2], "", t)
        assert_raises_rpc_error(-4, "This type of wallet does not support this command",
                                node.wallet_rpc("plain").addmultisigaddress, 1, compressed[:2])
        # Each script rebuilt by the independent descriptor model.
        wrap = {"legacy": "sh(%s)", "p2sh-segwit": "sh(wsh(%s))", "bech32": "wsh(%s)"}
        descs = []
        for form, keys, result in made:
            keys = [own_key if k == own else k for k in keys]
            bare = "multi(%d,%s)" % (2 if len(keys) == 3 else 1, ",".join(keys))
            descs += [bare, wrap[form] % bare]
        scripts = descriptor_scripts(descs)
        decoded = decode_addresses([r["address"] for _, _, r in made])
        for i, (form, keys, result) in enumerate(made):
            assert_equal(result["redeemScript"], scripts[2 * i], form)
            assert_equal(decoded[i][3], scripts[2 * i + 1], form)
            assert result["descriptor"].startswith(wrap[form].split("%")[0]), result
        assert_equal(len(made[0][2]["redeemScript"]) // 2, 513)
        assert_equal(legacy.getaddressesbylabel("ms")[made[0][2]["address"]], {"purpose": "send"})


if __name__ == "__main__":
    sys.exit(WalletAddressesTest().main())
