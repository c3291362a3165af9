#!/usr/bin/python3
"""Encrypting, unlocking and locking wallets over JSON-RPC on a real zelnod, with
real relock timers of a few seconds; the encrypted backup read with sqlite3; the
passphrase changed across a restart; keypoolrefill and sethdseed on legacy wallet
files written by the record codec; signmessage checked by verifymessage and by
public-key recovery with python3-ecdsa; walletdisplayaddress on the stand-in
signing device; and no passphrase or seed in debug.log."""

import hashlib
import json
import os
import base64
import sqlite3
import sys
import time

import ecdsa
from ecdsa.util import sigdecode_string

from test_framework import signer as device
from test_framework import wallet_records as records
from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, assert_raises_rpc_error, node_now, wait_until

PASSPHRASE = "first passphrase 41d7e"
NEW_PASSPHRASE = "second passphrase 0c9a3"
LEGACY_PASSPHRASE = "correct horse"  # the record codec's encrypted files
WIF_PREFIX = b"\xfe"
KEY_HASH_PREFIX = 0x7E
WRONG = "Error: The wallet passphrase entered was incorrect."
NUL = "passphrase must not contain NUL characters"
EMPTY = "passphrase can not be empty"
NON_HD = ("Cannot set an HD seed on a non-HD wallet. Use the upgradewallet RPC in order to upgrade a non-HD wallet "
          "to HD")
ALREADY = "Already have this key (either as an HD seed or as a loose private key)"


def hash160(b):
    return hashlib.new("ripemd160", hashlib.sha256(b).digest()).digest()


def wif(secret, compressed):
    return records.b58check(WIF_PREFIX + secret.to_bytes(32, "big") + (b"\x01" if compressed else b""))


def seed_id(secret, compressed):
    """getwalletinfo's hdseedid of that seed: hash160 of its public key, shown reversed."""
    pt = device.CURVE.generator * secret
    pub = (bytes([2 + (pt.y() & 1)]) + pt.x().to_bytes(32, "big") if compressed else
           b"\x04" + pt.x().to_bytes(32, "big") + pt.y().to_bytes(32, "big"))
    return hash160(pub)[::-1].hex()


def message_hash(message):
    ser = lambda b: records.ser_bytes(b)  # noqa: E731
    return hashlib.sha256(hashlib.sha256(ser(b"Zelno Signed Message:\n") + ser(message.encode())).digest()).digest()


def recovered_key_hashes(signature, message):
    """The key hashes public-key recovery finds for a compact signature, in the
    public-key form its header byte names."""
    raw = base64.b64decode(signature)
    assert_equal(len(raw), 65)
    header = raw[0] - 27
    assert 0 <= header < 8, header
    compressed = header >= 4
    keys = ecdsa.VerifyingKey.from_public_key_recovery_with_digest(
        raw[1:], message_hash(message), curve=ecdsa.SECP256k1, hashfunc=hashlib.sha256, sigdecode=sigdecode_string)
    return {hash160(k.to_string("compressed" if compressed else "uncompressed")) for k in keys}


class WalletEncryptionRpcTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1

    def setup_network(self):
        # The stand-in device's state lives in the test's own directory.
        self.signer_dir = os.path.join(self.tmpdir, "signer")
        os.makedirs(self.signer_dir)
        chain = os.urandom(32)
        xprv = device.b58check_encode(bytes.fromhex("04358394") + b"\0" * 9 + chain + b"\0" +
                                      (int.from_bytes(os.urandom(32), "big") % (device.N - 1) + 1).to_bytes(32, "big"))
        self.write_signer({"devices": [{"xprv": xprv}]})
        signer_cmd = f"{sys.executable} {os.path.join(os.path.dirname(device.__file__), 'signer.py')} --state {self.signer_dir}"
        self.extra_args = [["-keypool=10", "-debug=rpc", "-debug=walletdb", f"-signer={signer_cmd}"]]
        self.secrets = [PASSPHRASE, NEW_PASSPHRASE]
        super().setup_network()

    def write_signer(self, state):
        with open(os.path.join(self.signer_dir, "signer.json"), "w", encoding="utf-8") as f:
            json.dump(state, f)

    def signer_calls(self):
        try:
            with open(os.path.join(self.signer_dir, "calls.log"), encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    @property
    def wallets_dir(self):
        return os.path.join(self.nodes[0].chain_dir, "wallets")

    def run_test(self):
        node = self.nodes[0]
        self.encrypt(node)
        self.unlock_states(node)
        self.change_passphrase(node)
        self.keypoolrefill(node)
        self.sethdseed(node)
        self.signmessage(node)
        self.displayaddress(node)
        self.no_secrets_in_log(node)

    # ---- encryptwallet ----

    def encrypt(self, node):
        node.createwallet("enc")
        w = node.wallet_rpc("enc")
        for command, args in (("walletlock", ()), ("walletpassphrase", (PASSPHRASE, 10)),
                              ("walletpassphrasechange", (PASSPHRASE, NEW_PASSPHRASE))):
            assert_raises_rpc_error(-15, f"Error: running with an unencrypted wallet, but {command} was called.",
                                    getattr(w, command), *args)
        assert "unlocked_until" not in w.getwalletinfo()

        # Cut at the NUL the text would encrypt under "abc": refused before anything.
        assert_raises_rpc_error(-8, NUL, w.encryptwallet, "abc\0" + PASSPHRASE)
        assert_raises_rpc_error(-8, NUL, node.createwallet, wallet_name="nul", passphrase="abc\0" + PASSPHRASE)
        assert not os.path.exists(os.path.join(self.wallets_dir, "nul"))
        assert_raises_rpc_error(-8, EMPTY, w.encryptwallet, "")
        assert "unlocked_until" not in w.getwalletinfo()

        node.createwallet(wallet_name="watch", disable_private_keys=True)
        assert_raises_rpc_error(-16, "Error: wallet does not contain private keys, nothing to encrypt.",
                                node.wallet_rpc("watch").encryptwallet, "")

        before = w.getnewaddress("", "legacy")
        assert_equal(w.encryptwallet(PASSPHRASE),
                     "wallet encrypted; The keypool has been flushed and a new HD seed was generated (if you are "
                     "using HD). You need to make a new backup.")
        assert_raises_rpc_error(-15, "Error: running with an encrypted wallet, but encryptwallet was called.",
                                w.encryptwallet, PASSPHRASE)
        assert_equal(w.getwalletinfo()["unlocked_until"], 0)
        assert_raises_rpc_error(-13, "walletpassphrase first", w.signmessage, before, "m")
        assert_raises_rpc_error(-12, None, w.getnewaddress, "", "mldsa")

        # The backup: a master key, no plain descriptor key, no free pages that
        # could still hold one.
        backup = os.path.join(self.tmpdir, "enc-backup.dat")
        w.backupwallet(backup)
        con = sqlite3.connect(f"file:{backup}?mode=ro", uri=True)
        try:
            assert_equal(con.execute("SELECT count(*) FROM main WHERE substr(key, 1, 5) = x'046d6b6579'").fetchone()[0], 1)
            plain = b"\x13walletdescriptorkey"
            assert_equal(con.execute("SELECT count(*) FROM main WHERE substr(key, 1, ?) = ?",
                                     (len(plain), plain)).fetchone()[0], 0)
            crypted = b"\x14walletdescriptorckey"
            assert con.execute("SELECT count(*) FROM main WHERE substr(key, 1, ?) = ?",
                               (len(crypted), crypted)).fetchone()[0] > 0
            assert_equal(con.execute("PRAGMA freelist_count").fetchone()[0], 0)
        finally:
            con.close()

        # Loaded again after a restart: locked, and only the passphrase opens it.
        self.restart_node(0)
        node.loadwallet("enc")
        w = node.wallet_rpc("enc")
        assert_equal(w.getwalletinfo()["unlocked_until"], 0)
        assert_raises_rpc_error(-14, WRONG, w.walletpassphrase, PASSPHRASE + "x", 10)
        w.walletpassphrase(PASSPHRASE, 600)
        assert w.getnewaddress("", "mldsa").startswith("zlnrt1z")
        w.walletlock()

    # ---- walletpassphrase, walletlock ----

    def unlock_states(self, node):
        w = node.wallet_rpc("enc")
        info = w.getwalletinfo
        for passphrase in ("", PASSPHRASE + "x", PASSPHRASE):
            assert_raises_rpc_error(-8, "Timeout cannot be negative.", w.walletpassphrase, passphrase, -1)
        assert_raises_rpc_error(-8, EMPTY, w.walletpassphrase, "", 10)
        assert_raises_rpc_error(-8, NUL, w.walletpassphrase, "\0" + PASSPHRASE, 10)
        assert_raises_rpc_error(-8, NUL, w.walletpassphrase, PASSPHRASE + "\0tail", 10)
        assert_raises_rpc_error(-14, WRONG, w.walletpassphrase, PASSPHRASE[:-1], 10)
        assert_equal(info()["unlocked_until"], 0)

        # Unlocked for 2 s, then locked again by its job.
        now = int(node_now())
        w.walletpassphrase(PASSPHRASE, 2)
        until = info()["unlocked_until"]
        assert now + 2 <= until <= int(node_now()) + 2, (now, until)
        w.getnewaddress("", "mldsa")
        wait_until(lambda: info()["unlocked_until"] == 0, 10, interval=0.2, what="the relock")
        assert_raises_rpc_error(-12, None, w.getnewaddress, "", "mldsa")
        assert_raises_rpc_error(-13, None, w.keypoolrefill)

        # A second unlock supersedes the first: the 1 s job never runs.
        w.walletpassphrase(PASSPHRASE, 1)
        w.walletpassphrase(PASSPHRASE, 600)
        until = info()["unlocked_until"]
        time.sleep(2)
        assert_equal(info()["unlocked_until"], until)
        w.getnewaddress("", "mldsa")
        # A wrong passphrase leaves an unlocked wallet as it was.
        assert_raises_rpc_error(-14, WRONG, w.walletpassphrase, "nope", 5)
        assert_equal(info()["unlocked_until"], until)
        # walletlock ends the unlock at once; on a locked wallet it is no error.
        w.walletlock()
        assert_equal(info()["unlocked_until"], 0)
        w.walletlock()

        # Timeout 0: unlocked and at once locked again.
        w.walletpassphrase(PASSPHRASE, 0)
        wait_until(lambda: info()["unlocked_until"] == 0, 10, interval=0.1, what="the immediate relock")
        # The cap.
        now = int(node_now())
        w.walletpassphrase(PASSPHRASE, 200000000)
        until = info()["unlocked_until"]
        assert now + 100000000 <= until <= int(node_now()) + 100000000, (now, until)
        w.walletlock()

        # A job pending while its wallet is unloaded finds nothing; loaded again
        # the wallet starts locked.
        w.walletpassphrase(PASSPHRASE, 1)
        node.unloadwallet("enc")
        time.sleep(1.5)
        node.loadwallet("enc")
        assert_equal(info()["unlocked_until"], 0)
        assert_raises_rpc_error(-13, None, w.keypoolrefill)

    # ---- walletpassphrasechange ----

    def change_passphrase(self, node):
        w = node.wallet_rpc("enc")
        assert_raises_rpc_error(-8, EMPTY, w.walletpassphrasechange, "", NEW_PASSPHRASE)
        assert_raises_rpc_error(-8, EMPTY, w.walletpassphrasechange, PASSPHRASE, "")
        assert_raises_rpc_error(-8, NUL, w.walletpassphrasechange, PASSPHRASE, "abc\0" + NEW_PASSPHRASE)
        # A wrong old passphrase on an unlocked wallet leaves it locked.
        w.walletpassphrase(PASSPHRASE, 600)
        assert_raises_rpc_error(-14, WRONG, w.walletpassphrasechange, NEW_PASSPHRASE, PASSPHRASE)
        assert_raises_rpc_error(-13, None, w.keypoolrefill)

        w.walletpassphrasechange(PASSPHRASE, NEW_PASSPHRASE)
        assert_raises_rpc_error(-14, WRONG, w.walletpassphrase, PASSPHRASE, 10)
        w.walletpassphrase(NEW_PASSPHRASE, 600)
        w.walletlock()
        self.restart_node(0)
        node.loadwallet("enc")
        w = node.wallet_rpc("enc")
        assert_raises_rpc_error(-14, WRONG, w.walletpassphrase, PASSPHRASE, 10)
        w.walletpassphrase(NEW_PASSPHRASE, 600)
        w.keypoolrefill()
        w.walletlock()

    # ---- legacy wallet files ----

    def legacy_file(self, name, seed=1, minversion=None, passphrase=None, flags=0, hd=True):
        """Writes a legacy wallet file with the record codec and loads it."""
        spec = records.WalletSpec(descriptors=False, passphrase=passphrase, flags=flags, seed=seed)
        if flags & records.FLAG_DISABLE_PRIVATE_KEYS:
            spec.add_watch_only("0014" + "66" * 20)
        else:
            if hd:
                spec.add_hd_chain()
                spec.add_pool(2, internal=False, start=1)
                spec.add_pool(1, internal=True, start=3)
            else:
                spec.add_legacy_key()
        if minversion is not None:
            spec.records = [["minversion", None, minversion] if r[0] == "minversion" else r for r in spec.records]
        os.makedirs(os.path.join(self.wallets_dir, name))
        spec.write(os.path.join(self.wallets_dir, name, "wallet.dat"))
        self.nodes[0].loadwallet(name)

    def keypoolrefill(self, node):
        self.legacy_file("lg_pool")
        w = node.wallet_rpc("lg_pool")
        assert_raises_rpc_error(-8, "Invalid parameter, expected valid size.", w.keypoolrefill, -1)
        for args in ((), (0,)):
            w.keypoolrefill(*args)
            # -keypool=10, not the help's 100.
            assert_equal(w.getwalletinfo()["keypoolsize"], 10)
        w.keypoolrefill(15)
        assert_equal(w.getwalletinfo()["keypoolsize"], 15)

        self.legacy_file("lg_locked", seed=2, passphrase=LEGACY_PASSPHRASE)
        assert_raises_rpc_error(-13, None, node.wallet_rpc("lg_locked").keypoolrefill)
        self.legacy_file("lg_watch", seed=3, flags=records.FLAG_DISABLE_PRIVATE_KEYS)
        assert_raises_rpc_error(-4, "Error: Private keys are disabled for this wallet",
                                node.wallet_rpc("lg_watch").keypoolrefill)
        # A descriptor wallet without private keys is not refused by that check.
        node.loadwallet("watch")
        node.wallet_rpc("watch").keypoolrefill()

    def sethdseed(self, node):
        assert_raises_rpc_error(-4, "This type of wallet does not support this command",
                                node.wallet_rpc("enc").sethdseed)
        assert_raises_rpc_error(-4, "Cannot set a HD seed to a wallet with private keys disabled",
                                node.wallet_rpc("lg_watch").sethdseed)
        locked = node.wallet_rpc("lg_locked")
        assert_raises_rpc_error(-13, None, locked.sethdseed)
        # Below version 130000 the non-HD refusal comes before the passphrase check.
        self.legacy_file("lg_old", seed=4, minversion=60000, passphrase=LEGACY_PASSPHRASE, hd=False)
        assert_raises_rpc_error(-4, NON_HD, node.wallet_rpc("lg_old").sethdseed)

        self.legacy_file("lg_a", seed=5)
        self.legacy_file("lg_b", seed=6)
        a, b = node.wallet_rpc("lg_a"), node.wallet_rpc("lg_b")
        earlier = {a.getnewaddress("", "mldsa"), b.getnewaddress("", "mldsa")}
        secret = int.from_bytes(os.urandom(32), "big") % (device.N - 1) + 1
        text = wif(secret, compressed=True)
        self.secrets.append(text)
        # Another last character than the one there breaks the checksum.
        broken = text[:-1] + ("y" if text[-1] == "x" else "x")
        for w in (a, b):
            assert_raises_rpc_error(-5, "Invalid private key", w.sethdseed, True, broken)
            w.sethdseed(True, text)
            assert_equal(w.getwalletinfo()["hdseedid"], seed_id(secret, compressed=True))
            for form in (True, False):
                assert_raises_rpc_error(-5, ALREADY, w.sethdseed, True, wif(secret, form))
        # The post-quantum chain follows the seed: both wallets hand out its first key.
        first = a.getnewaddress("", "mldsa")
        assert_equal(b.getnewaddress("", "mldsa"), first)
        assert first not in earlier, first
        # With the pool flushed, the next key comes from the new seed.
        assert_equal(a.getaddressinfo(a.getnewaddress("", "bech32")).get("hdseedid"), seed_id(secret, True))

        # false keeps the pool: the next key is still one of the old seed's.
        other = int.from_bytes(os.urandom(32), "big") % (device.N - 1) + 1
        self.secrets.append(wif(other, compressed=False))
        pool_before = a.getwalletinfo()["keypoolsize"]
        a.sethdseed(False, wif(other, compressed=False))
        assert_equal(a.getwalletinfo()["hdseedid"], seed_id(other, compressed=False))
        assert_equal(a.getwalletinfo()["keypoolsize"], pool_before)
        assert_equal(a.getaddressinfo(a.getnewaddress("", "bech32")).get("hdseedid"), seed_id(secret, True))
        # Without arguments: a random seed, pool flushed.
        a.sethdseed()
        new_id = a.getwalletinfo()["hdseedid"]
        assert new_id not in (seed_id(secret, True), seed_id(other, False))
        assert_equal(a.getaddressinfo(a.getnewaddress("", "bech32")).get("hdseedid"), new_id)

    # ---- signmessage ----

    def signmessage(self, node):
        w = node.wallet_rpc("enc")
        w.walletpassphrase(NEW_PASSPHRASE, 600)
        for message in ("", "hello", "ünïcode ✓ " * 50):
            address = w.getnewaddress("", "legacy")
            signature = w.signmessage(address, message)
            assert node.verifymessage(address, signature, message)
            assert not node.verifymessage(address, signature, message + ".")
            key_hash = device.b58check_decode(address)
            assert_equal(key_hash[0], KEY_HASH_PREFIX)
            assert key_hash[1:] in recovered_key_hashes(signature, message), address
        for address_type in ("bech32", "p2sh-segwit", "mldsa"):
            assert_raises_rpc_error(-3, "Address does not refer to key", w.signmessage,
                                    w.getnewaddress("", address_type), "m")
        assert_raises_rpc_error(-5, "Invalid address", w.signmessage, "not an address", "m")
        w.walletlock()
        # A key the wallet only watches: no private key to sign with.
        node.createwallet(wallet_name="device", disable_private_keys=True, external_signer=True)
        d = node.wallet_rpc("device")
        assert_raises_rpc_error(-4, "Private key not available", d.signmessage, d.getnewaddress("", "legacy"), "m")

    # ---- walletdisplayaddress ----

    def displayaddress(self, node):
        d = node.wallet_rpc("device")
        address = d.getnewaddress("", "bech32")
        desc = d.getaddressinfo(address)["desc"]
        cases = (
            ({"address": address}, None, address),
            ({"address": d.getnewaddress("", "bech32")}, "Signer echoed unexpected address", None),
            ({"error": "the user refused on the device"}, "the user refused on the device", None),
            ({}, None, address),
            (["not", "an", "object"], "unexpected answer", None),
        )
        with open(os.path.join(self.signer_dir, "signer.json"), encoding="utf-8") as f:
            state = json.load(f)
        for answer, error, shown in cases:
            state["displayaddress"] = answer
            self.write_signer(state)
            calls = len(self.signer_calls())
            if error is None:
                assert_equal(d.walletdisplayaddress(address.upper()), {"address": shown})
            else:
                assert_raises_rpc_error(-1, error, d.walletdisplayaddress, address)
            # The device is found (enumerate), then asked to show the address.
            made = self.signer_calls()[calls:]
            assert_equal([c["argv"][-1] for c in made[:1]], ["enumerate"])
            assert_equal(len(made), 2)
            argv = made[1]["argv"]
            # The descriptor travels as one argument.
            assert_equal(argv[argv.index("displayaddress"):], ["displayaddress", "--desc", desc])
        # An ordinary wallet's address starts no device program.
        calls = len(self.signer_calls())
        ordinary = node.wallet_rpc("lg_pool")
        assert_raises_rpc_error(-1, "Failed to display address", ordinary.walletdisplayaddress,
                                ordinary.getnewaddress("", "bech32"))
        assert_raises_rpc_error(-5, "Invalid address", d.walletdisplayaddress, "nope")
        assert_equal(len(self.signer_calls()), calls)

    def no_secrets_in_log(self, node):
        self.stop_node(0)
        log = node.read_debug_log()
        assert "lockwallet(enc)" in log  # -debug=rpc was on
        for secret in self.secrets + [LEGACY_PASSPHRASE]:
            assert secret not in log, secret
        self.start_node(0)


if __name__ == "__main__":
    sys.exit(WalletEncryptionRpcTest().main())
