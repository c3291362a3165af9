#!/usr/bin/python3
"""A refused key in a descriptor, at every command that takes one (getdescriptorinfo,
deriveaddresses, importdescriptors, importmulti, scantxoutset, utxoupdatepsbt,
generatetodescriptor), on a real zelnod: the error names the key's place and the
reason and never holds 8 consecutive characters of the key text, nor does the
node's log. The keys are the published invalid extended keys moved to this
network's version bytes, a private key mistyped, one of the main network, wrong
lengths and a secret above the group order, all built here with hashlib; and
valid private keys where the language takes no key. importmulti refuses a
descriptor that nothing can be derived from, as importdescriptors does.

A wrong checksum on a descriptor holding a private key is refused at every such
command without the computed checksum, which a public one still shows. And a key
pasted where an address, a block hash or a public key is wanted (sendtoaddress,
sendmany, send, createrawtransaction, walletcreatefundedpsbt, listunspent,
getblock, getblockheader, createmultisig, importmulti) is named, not repeated:
WIF keys of either form and network, tprv, xprv, mistyped keys and Base58 text
of a key's length; other wrong texts are quoted as before."""

import hashlib
import os
import subprocess
import sys

from test_framework import wallet_records as wr
from test_framework.wallet_records import zelno_ser  # the shared Base58 and hash helpers
from test_framework.framework import ZelnoTestFramework
from test_framework.rpc import JSONRPCError
from test_framework.util import TestFailure, assert_equal
from test_framework.wallet_util import DESCRIPTOR_MODEL, wif

RECORDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_framework", "wallet_records.py")
TPRV, TPUB = bytes.fromhex("04358394"), bytes.fromhex("043587cf")
XPRV, XPUB = bytes.fromhex("0488ade4"), bytes.fromhex("0488b21e")
MAIN_WIF, MAIN_KEY_HASH = b"\xc6", b"\x46"
WITHHELD = "; it is not repeated here"

# The standard's invalid extended keys (its fifth test vector).
PUBLISHED_INVALID = [
    "xpub661MyMwAqRbcEYS8w7XLSVeEsBXy79zSzH1J8vCdxAZningWLdN3zgtU6LBpB85b3D2yc8sfvZU521AAwdZafEz7mnzBBsz4wKY5fTtTQBm",
    "xprv9s21ZrQH143K24Mfq5zL5MhWK9hUhhGbd45hLXo2Pq2oqzMMo63oStZzFGTQQD3dC4H2D5GBj7vWvSQaaBv5cxi9gafk7NF3pnBju6dwKvH",
    "xpub661MyMwAqRbcEYS8w7XLSVeEsBXy79zSzH1J8vCdxAZningWLdN3zgtU6Txnt3siSujt9RCVYsx4qHZGc62TG4McvMGcAUjeuwZdduYEvFn",
    "xprv9s21ZrQH143K24Mfq5zL5MhWK9hUhhGbd45hLXo2Pq2oqzMMo63oStZzFGpWnsj83BHtEy5Zt8CcDr1UiRXuWCmTQLxEK9vbz5gPstX92JQ",
    "xpub661MyMwAqRbcEYS8w7XLSVeEsBXy79zSzH1J8vCdxAZningWLdN3zgtU6N8ZMMXctdiCjxTNq964yKkwrkBJJwpzZS4HS2fxvyYUA4q2Xe4",
    "xprv9s21ZrQH143K24Mfq5zL5MhWK9hUhhGbd45hLXo2Pq2oqzMMo63oStZzFAzHGBP2UuGCqWLTAPLcMtD9y5gkZ6Eq3Rjuahrv17fEQ3Qen6J",
    "xprv9s2SPatNQ9Vc6GTbVMFPFo7jsaZySyzk7L8n2uqKXJen3KUmvQNTuLh3fhZMBoG3G4ZW1N2kZuHEPY53qmbZzCHshoQnNf4GvELZfqTUrcv",
    "xpub661no6RGEX3uJkY4bNnPcw4URcQTrSibUZ4NqJEw5eBkv7ovTwgiT91XX27VbEXGENhYRCf7hyEbWrR3FewATdCEebj6znwMfQkhRYHRLpJ",
    "xprv9s21ZrQH4r4TsiLvyLXqM9P7k1K3EYhA1kkD6xuquB5i39AU8KF42acDyL3qsDbU9NmZn6MsGSUYZEsuoePmjzsB3eFKSUEh3Gu1N3cqVUN",
    "xpub661MyMwAuDcm6CRQ5N4qiHKrJ39Xe1R1NyfouMKTTWcguwVcfrZJaNvhpebzGerh7gucBvzEQWRugZDuDXjNDRmXzSZe4c7mnTK97pTvGS8",
    "DMwo58pR1QLEFihHiXPVykYB6fJmsTeHvyTp7hRThAtCX8CvYzgPcn8XnmdfHGMQzT7ayAmfo4z3gY5KfbrZWZ6St24UVf2Qgo6oujFktLHdHY4",
    "DMwo58pR1QLEFihHiXPVykYB6fJmsTeHvyTp7hRThAtCX8CvYzgPcn8XnmdfHPmHJiEDXkTiJTVV9rHEBUem2mwVbbNfvT2MTcAqj3nesx8uBf9",
    "xprv9s21ZrQH143K24Mfq5zL5MhWK9hUhhGbd45hLXo2Pq2oqzMMo63oStZzF93Y5wvzdUayhgkkFoicQZcP3y52uPPxFnfoLZB21Teqt1VvEHx",
    "xprv9s21ZrQH143K24Mfq5zL5MhWK9hUhhGbd45hLXo2Pq2oqzMMo63oStZzFAzHGBP2UuGCqWLTAPLcMtD5SDKr24z3aiUvKr9bJpdrcLg1y3G",
    "xpub661MyMwAqRbcEYS8w7XLSVeEsBXy79zSzH1J8vCdxAZningWLdN3zgtU6Q5JXayek4PRsn35jii4veMimro1xefsM58PgBMrvdYre8QyULY",
    "xprv9s21ZrQH143K3QTDL4LXw2F7HEK3wJUD2nW2nRk4stbPy6cq3jPPqjiChkVvvNKmPGJxWUtg6LnF5kejMRNNU3TGtRBeJgk33yuGBxrMPHL",
]


def on_curve(x):
    rhs = (pow(x, 3, wr._P) + 7) % wr._P
    return pow(rhs, (wr._P - 1) // 2, wr._P) == 1


def fault(payload):
    """What this network's rules find wrong with a checksummed payload: (kind, reason)."""
    version, body = payload[:4], payload[4:]
    if len(payload) != 78:
        return "key", f"it decodes to {len(payload)} bytes, not the 78 of an extended key"
    if version not in (TPRV, TPUB):
        return "key", "its version bytes are not those of an extended key of this network"
    depth, parent, child, key = body[0], body[1:5], body[5:9], body[41:]
    secret = version == TPRV
    kind = "extended private key" if secret else "extended public key"
    if secret and key[0] != 0:
        return kind, "its private key data does not start with 0x00"
    if depth == 0 and parent != bytes(4):
        return kind, "it has depth 0 and a non-zero parent fingerprint"
    if depth == 0 and child != bytes(4):
        return kind, "it has depth 0 and a non-zero child number"
    if secret:
        s = int.from_bytes(key[1:], "big")
        return (kind, "its private key is zero or not below the order of the curve") if not 0 < s < wr._N else None
    if key[0] not in (2, 3):
        return kind, "its public key data does not start with 0x02 or 0x03"
    return (kind, "its public key is not a point of the curve") if not on_curve(int.from_bytes(key[1:], "big")) else None


def checksummed(texts):
    out = subprocess.run([sys.executable, DESCRIPTOR_MODEL], input="".join(f"checksum {t}\n" for t in texts),
                         capture_output=True, text=True, check=True).stdout.split()
    assert_equal(len(out), len(texts))
    return [t + "#" + c for t, c in zip(texts, out)]


def quotes(text, key, run=8):
    return any(key[i:i + run] in text for i in range(len(key) - run + 1))


class DescriptorKeyErrorsTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1

    def run_test(self):
        node = self.nodes[0]
        node.createwallet("desc")
        node.createwallet(wallet_name="watch", disable_private_keys=True, blank=True)
        subprocess.run([sys.executable, RECORDS, "--make-legacy", os.path.join(node.chain_dir, "wallets", "legacy"),
                        "--keys", "1", "--seed", "3"], check=True, capture_output=True)
        node.loadwallet("legacy")
        self.desc_wallet = node.wallet_rpc("desc")
        self.legacy = node.wallet_rpc("legacy")
        self.psbt = node.createpsbt([{"txid": "11" * 32, "vout": 0}], [{"data": "00"}])

        secret = int.from_bytes(hashlib.sha256(b"descriptor key errors").digest(), "big") % wr._N
        body = bytes(9) + hashlib.sha256(b"chain code").digest() + b"\0" + secret.to_bytes(32, "big")
        self.tprv = wr.b58check(TPRV + body)
        self.tpub = wr.b58check(TPUB + bytes(9) + body[9:41] + wr.pubkey_of(secret))
        self.wif = wif(secret)
        self.secrets = [self.tprv, self.wif]
        self.check_entry_points_agree()
        self.invalid_keys()
        self.keys_in_wrong_places()
        self.nothing_derivable()
        self.checksums()
        self.key_texts_not_repeated()
        log = node.read_debug_log()
        for key in self.secrets:
            if quotes(log, key, run=10):
                raise TestFailure("the log holds a private key's text")

    def entry_points(self, desc):
        """(name, error) of every command for one descriptor text: the JSON-RPC error
        object, or the import result's error; None where it was accepted."""
        node = self.nodes[0]
        calls = [
            ("getdescriptorinfo", lambda: node.getdescriptorinfo(desc)),
            ("deriveaddresses", lambda: node.deriveaddresses(desc, [0, 1])),
            ("importdescriptors", lambda: self.desc_wallet.importdescriptors([{"desc": desc, "timestamp": "now"}])),
            ("importmulti", lambda: self.legacy.importmulti([{"desc": desc, "timestamp": "now", "range": [0, 1]}])),
            ("scantxoutset", lambda: node.scantxoutset("start", [desc])),
            ("utxoupdatepsbt", lambda: node.utxoupdatepsbt(self.psbt, [desc])),
            ("generatetodescriptor", lambda: node.generatetodescriptor(1, desc)),
        ]
        out = []
        for name, call in calls:
            try:
                result = call()
            except JSONRPCError as e:
                out.append((name, {"code": e.code, "message": e.message}))
                continue
            if name.startswith("import") and not result[0]["success"]:
                out.append((name, result[0]["error"]))
            else:
                out.append((name, None))
        return out

    def refused(self, desc, reason, keys, code=-5):
        for name, error in self.entry_points(desc):
            where = f"{name}({desc[:40]}...)"
            if error is None:
                raise TestFailure(f"{where} was accepted")
            assert_equal(error["code"], code)
            if reason not in error["message"]:
                raise TestFailure(f"{where}: {error['message']!r} lacks {reason!r}")
            for key in keys:
                if quotes(error["message"], key):
                    raise TestFailure(f"{where}: {error['message']!r} quotes the key")

    def check_entry_points_agree(self):
        # A valid ranged public descriptor is taken by the commands that can, so
        # the refusals below come from the keys and not from the calls.
        desc, = checksummed([f"wpkh({self.tpub}/0/*)"])
        answers = dict(self.entry_points(desc))
        assert_equal(answers["getdescriptorinfo"], None)
        assert_equal(answers["deriveaddresses"], None)
        assert_equal(answers["scantxoutset"], None)
        assert_equal(answers["importmulti"], None)

    def invalid_keys(self):
        forms = []  # (text, what the text is, the reason)
        for text in PUBLISHED_INVALID:
            raw = zelno_ser.b58decode(text)
            payload, check = raw[:-4], raw[-4:]
            moved = {XPRV: TPRV, XPUB: TPUB}.get(payload[:4], payload[:4]) + payload[4:]
            if zelno_ser.dsha256(payload)[:4] != check:
                bad = moved + bytes(x ^ 1 for x in zelno_ser.dsha256(moved)[:4])
                forms.append((zelno_ser.b58encode(bad), "key", "its Base58 checksum does not match"))
            else:
                kind, reason = fault(moved)
                forms.append((wr.b58check(moved), kind, reason))
        for i in (4, 30, 60, 90, len(self.tprv) - 1):
            alphabet = zelno_ser.B58_ALPHABET
            typo = self.tprv[:i] + alphabet[(alphabet.index(self.tprv[i]) + 1) % 58] + self.tprv[i + 1:]
            forms.append((typo, "key", "its Base58 checksum does not match"))
        body = zelno_ser.b58decode(self.tprv)[4:-4]
        forms.append((wr.b58check(XPRV + body), "key", "its version bytes are not those of an extended key of this network"))
        forms.append((wr.b58check(TPRV + body[:-1]), "key", "it decodes to 77 bytes, not the 78 of an extended key"))
        forms.append((wr.b58check(TPRV + body + b"\0"), "key", "it decodes to 79 bytes, not the 78 of an extended key"))
        forms.append((wr.b58check(TPRV + body[:42] + b"\xff" * 32), "extended private key",
                      "its private key is zero or not below the order of the curve"))
        assert_equal(len(forms), 25)
        for text, kind, reason in forms:
            places = checksummed([f"wpkh({text}/0/*)", f"sh(wsh(multi(1,{self.tpub}/1,{text}/1)))"])
            for n, desc in enumerate(places, start=1):
                self.refused(desc, f"Key {n} is not a valid {kind}: {reason}", [text, self.tprv])

    def keys_in_wrong_places(self):
        x, p = self.tprv, self.tpub
        rows = [
            (f"foo({x}/0/*)", "foo is not a valid descriptor function"),
            (f"{x}/0/*", "A descriptor function is expected"),
            (f"wpkh({x}/0/*,{x})", "wpkh() takes one key, but more than one argument was given"),
            (f"pkh({x},{p})", "pkh() takes one key"),
            (f"combo({self.wif},{self.wif})", "combo() takes one key"),
            (f"multi({x},{p})", "Multi threshold is not valid"),
            (f"sh(wpkh({x}),pk({x}))", "sh() takes one script, but more text follows it"),
            (f"wpkh({x}))x", f"Unexpected text after the descriptor, from character {len(x) + 7} on"),
            (f"pk({p}/0/{x})", "Key 1: path element 2 is not a valid uint32"),
            (f"pk({self.wif}/0)", "Key 1 is not valid: only an extended key can be followed by a path"),
        ]
        for text, reason in rows:
            desc, = checksummed([text])
            self.refused(desc, reason, self.secrets)

    def nothing_derivable(self):
        # A hardened step below a public key: no position can be derived, and
        # both import commands refuse it the same way.
        desc, = checksummed([f"wpkh({self.tpub}/0'/*)"])
        multi = self.legacy.importmulti([{"desc": desc, "timestamp": "now", "range": [0, 2], "watchonly": True}])
        watch = self.nodes[0].wallet_rpc("watch")
        descriptors = watch.importdescriptors([{"desc": desc, "timestamp": "now", "range": [0, 2]}])
        for result in (multi, descriptors):
            assert_equal(result[0]["success"], False)
            assert_equal(result[0]["error"]["code"], -4)
        assert "Cannot expand descriptor" in multi[0]["error"]["message"], multi
        assert_equal(multi[0]["error"]["message"], descriptors[0]["error"]["message"])

    def checksums(self):
        # The same wrong checksum on a public and on a private text: only the
        # public one's computed checksum is shown.
        public, private = checksummed([f"wpkh({self.tpub}/0/*)", f"wpkh({self.tprv}/0/*)"])
        for desc, other in ((public, private), (private, public)):
            wrong = other.split("#")[1]
            given = desc.split("#")[0] + "#" + wrong
            if desc is public:
                reason = f"Provided checksum '{wrong}' does not match computed checksum '{desc.split('#')[1]}'"
            else:
                reason = (f"Provided checksum '{wrong}' does not match computed checksum (not shown for a descriptor "
                          "that holds a private key)")
            self.refused(given, reason, [self.tprv] if desc is private else [])
            for name, error in self.entry_points(given):
                if desc is private and desc.split("#")[1] in error["message"]:
                    raise TestFailure(f"{name}: {error['message']!r} shows the private text's checksum")
        mistyped = self.wif[:20] + ("2" if self.wif[20] != "2" else "3") + self.wif[21:]
        for text in (self.wif, mistyped):
            desc, = checksummed([f"combo({text})"])
            body, right = desc.split("#")
            wrong = right[1:] + ("q" if right[0] != "q" else "p")
            self.refused(body + "#" + wrong, "does not match computed checksum (not shown", [text, right])

    def key_texts_not_repeated(self):
        node = self.nodes[0]
        w = self.desc_wallet
        secret = int.from_bytes(hashlib.sha256(b"pasted key").digest(), "big") % wr._N
        raw = secret.to_bytes(32, "big")
        body = bytes(9) + hashlib.sha256(b"pasted chain code").digest() + b"\0" + raw
        mistype = lambda t: t[:30] + zelno_ser.B58_ALPHABET[(zelno_ser.B58_ALPHABET.index(t[30]) + 1) % 58] + t[31:]
        garbage = lambda n: ("KxQ7mZp3" * 20)[:n]
        key, ext = "a private key", "an extended private key"
        key_length, ext_length = "the length of a private key", "the length of an extended private key"
        raw_length = "the length of a raw private key (64 hex digits)"
        wif = wif_compressed = wr.b58check(b"\xfe" + raw + b"\x01")
        tprv = wr.b58check(TPRV + body)
        samples = [  # (text, what the error says instead of it, or None where it quotes it)
            (wif, key),
            (wr.b58check(b"\xfe" + raw), key),
            (wr.b58check(MAIN_WIF + raw + b"\x01"), key),
            (wr.b58check(MAIN_WIF + raw), key),
            (wif + "\n", key),
            (tprv, ext),
            (wr.b58check(XPRV + body), ext),
            (mistype(wif_compressed), key_length),
            (mistype(tprv), ext_length),
            (garbage(51), key_length),
            (garbage(52), key_length),
            (garbage(111), ext_length),
            (raw.hex(), raw_length),
            (raw.hex().upper(), raw_length),
            (" " + raw.hex() + "\n", raw_length),
            ("nonsense", None),
            (wr.b58check(MAIN_KEY_HASH + bytes(20)), None),
            (wr.b58check(TPUB + body[:41] + wr.pubkey_of(secret)), None),
            (garbage(53), None),
        ]
        self.secrets += [t for t, kind in samples if kind]

        def words(kind, wanted):
            if kind.startswith("the length of "):
                return f"the text given is not {wanted} and has {kind}{WITHHELD}"
            return f"the text given is {kind}, which is never {wanted}{WITHHELD}"

        payee = w.getnewaddress("", "legacy")
        for text, kind in samples:
            shown = lambda wanted, quoted: words(kind, wanted) if kind else quoted
            address = "Invalid Zelno address: " + shown("an address", text)
            n = len(text)
            # A hash's length: taken as one, and looked up.
            hash_error = lambda name: ((-5, "Block not found") if n == 64 else (-8, f"{name} must be of length 64 (not {n}" +
                                       (f"; {words(kind, 'a hash')})" if kind else f", for '{text}')")))
            calls = [
                ("sendtoaddress", -5, address, lambda: w.sendtoaddress(text, 1)),
                ("sendmany", -5, address, lambda: w.sendmany("", {text: 1})),
                ("send", -5, address, lambda: w.send([{text: 1}])),
                ("createrawtransaction", -5, address, lambda: node.createrawtransaction([], [{text: 1}])),
                ("createrawtransaction object", -5, address, lambda: node.createrawtransaction([], {text: 1})),
                ("walletcreatefundedpsbt", -5, address, lambda: w.walletcreatefundedpsbt([], [{text: 1}])),
                ("listunspent", -5, address, lambda: w.listunspent(0, 9999, [text])),
                ("getblock", *hash_error("blockhash"), lambda: node.getblock(text)),
                ("getblockheader", *hash_error("hash"), lambda: node.getblockheader(text)),
                ("createmultisig", -5, "Invalid public key: " + shown("a public key", text) + "\n.",
                 lambda: node.createmultisig(1, [text])),
            ]
            for name, code, message, call in calls:
                try:
                    call()
                except JSONRPCError as e:
                    got = (e.code, e.message)
                else:
                    raise TestFailure(f"{name} took {text!r}")
                if got != (code, message):
                    raise TestFailure(f"{name}: {got!r}, expected {(code, message)!r}")
                if kind and quotes(got[1].lower(), text.strip().lower()):
                    raise TestFailure(f"{name}: {got[1]!r} quotes the key")
            quoted = lambda wanted: f"({words(kind, wanted)})" if kind else f'"{text}"'
            hex_text = kind == raw_length and n == 64  # hex: a script, and a public key's digits
            requests = [
                ({"scriptPubKey": {"address": text}}, "Invalid address " + quoted("an address")),
                ({"scriptPubKey": {"address": payee}, "pubkeys": [text], "watchonly": True},
                 "Pubkey " + quoted("a public key") + (" is not a valid public key" if hex_text else " must be a hex string")),
            ] + ([] if hex_text else [({"scriptPubKey": text}, "Invalid scriptPubKey " + quoted("a script"))])
            for request, expected in requests:
                result = self.legacy.importmulti([dict(request, timestamp="now")])[0]
                assert_equal(result["error"], {"code": -5, "message": expected})


if __name__ == "__main__":
    sys.exit(DescriptorKeyErrorsTest().main())
