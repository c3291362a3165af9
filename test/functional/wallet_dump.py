#!/usr/bin/python3
"""The wallet dump file and the single-key commands on real zelnod processes with
legacy wallet files written by test_framework/wallet_records.py: dumpwallet's
refusals, paths and owner-only file, whose keys the independent reader
(test_framework/wallet_dump.py) finds equal to the keys of the file; importwallet
into a second legacy wallet (same private keys, same balance after its rescan),
twice, of files without usable lines or with a bad time, and into a wallet
without private keys; importprivkey, importpubkey, importaddress and dumpprivkey
with their edge cases; and no private key in debug.log with -debug=rpc,walletdb."""

import json
import os
import stat
import subprocess
import sys

from test_framework import wallet_dump, wallet_records
from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, assert_raises_rpc_error

RECORDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_framework", "wallet_records.py")
KEY_HASH_PREFIX = 0x7E
SCRIPT_HASH_PREFIX = 0x8C
HRP = wallet_records.REGTEST_HRP


def pkh_address(pubkey):
    return wallet_dump.b58encode_check(bytes([KEY_HASH_PREFIX]) + wallet_records.hash160(pubkey))


def p2sh_address(script):
    return wallet_dump.b58encode_check(bytes([SCRIPT_HASH_PREFIX]) + wallet_records.hash160(script))


def uncompressed_pubkey(secret):
    x, y = wallet_records._pt_mul(secret)
    return b"\x04" + x.to_bytes(32, "big") + y.to_bytes(32, "big")


class WalletDumpTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [["-keypool=3", "-debug=rpc", "-debug=walletdb"]]

    def setup_network(self):
        # zelnod's working directory is the test's own, so relative dump paths land there.
        if os.sep in self.options.zelnod:
            self.options.zelnod = os.path.abspath(self.options.zelnod)
        os.chdir(self.tmpdir)
        self.setup_nodes()

    def make(self, name, keys, seed, watch_only=False):
        """Writes the legacy wallet name, loads it, and returns its client and keys."""
        args = [sys.executable, RECORDS, "--make-legacy", os.path.join(self.nodes[0].chain_dir, "wallets", name),
                "--keys", str(keys), "--seed", str(seed)] + (["--watch-only"] if watch_only else [])
        out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
        self.nodes[0].loadwallet(name)
        return self.nodes[0].wallet_rpc(name), [json.loads(line) for line in out.splitlines()]

    def path(self, name):
        return os.path.join(self.tmpdir, name)

    def write(self, name, text):
        with open(self.path(name), "w", encoding="utf-8") as f:
            f.write(text)
        return self.path(name)

    def run_test(self):
        node = self.nodes[0]
        self.src, self.src_keys = self.make("src", 6, 1)
        self.dst, _ = self.make("dst", 2, 7)
        self.watch, _ = self.make("watch", 0, 3, watch_only=True)
        node.createwallet("desc")
        self.desc = node.wallet_rpc("desc")
        # Keys no wallet holds, for the single-key imports.
        _, self.spare = self.make("spare", 4, 9)
        self.wifs = set()

        paid = self.src.getnewaddress()
        node.generatetoaddress(3, paid)

        self.dump_refusals_and_paths()
        self.import_into_second_wallet()
        self.import_edge_files()
        self.single_keys()

        log = node.read_debug_log()
        for wif in self.wifs:
            assert wif not in log, "a private key reached debug.log"

    def dump_refusals_and_paths(self):
        existing = self.write("existing.txt", "keep me\n")
        assert_raises_rpc_error(-8, existing + " already exists. If you are sure this is what you want, move it out "
                                "of the way first", self.src.dumpwallet, existing)
        with open(existing, encoding="utf-8") as f:
            assert_equal(f.read(), "keep me\n")
        assert_raises_rpc_error(-8, self.tmpdir, self.src.dumpwallet, "")
        assert_raises_rpc_error(-4, "This type of wallet does not support this command", self.desc.dumpwallet,
                                self.path("desc.txt"))
        assert not os.path.exists(self.path("desc.txt"))

        answer = self.src.dumpwallet("relative.txt")
        assert_equal(answer["filename"], self.path("relative.txt"))
        assert_equal(stat.S_IMODE(os.stat(self.path("relative.txt")).st_mode), 0o600)
        with open(self.path("relative.txt"), encoding="latin-1") as f:
            self.dump_text = f.read()
        assert "\n# Post-quantum keys are not in this file; keep a backup of the wallet (backupwallet) to keep them\n" \
            in self.dump_text
        assert self.dump_text.endswith("\n\n# End of dump\n")
        entries = wallet_dump.read_dump(self.dump_text)
        dumped = {e["secret"] for e in entries if e["kind"] == "key"}
        written = {k["secret"] for k in self.src_keys}
        # The file's keys, plus those the node derived to fill the key pool.
        assert written <= dumped, "keys of the wallet file missing from the dump"
        assert [e for e in entries if e["kind"] == "script"], "the redeem script is missing"
        for k in self.src_keys:
            wif = wallet_dump.encode_wif(bytes.fromhex(k["secret"]), k["compressed"])
            self.wifs.add(wif)
            assert_equal(self.src.dumpprivkey(pkh_address(bytes.fromhex(k["pubkey"]))), wif)
        assert " hdseed=1 # addr=" in self.dump_text

    def import_into_second_wallet(self):
        node = self.nodes[0]
        assert_equal(self.dst.importwallet(self.path("relative.txt")), None)
        for k in self.src_keys:
            address = pkh_address(bytes.fromhex(k["pubkey"]))
            assert_equal(self.dst.dumpprivkey(address), self.src.dumpprivkey(address))
        assert_equal(self.dst.getbalances()["mine"], self.src.getbalances()["mine"])
        # The source's seed is an ordinary key there, with an empty label; the
        # destination keeps its own seed.
        seed = next(line.split(" ")[0] for line in self.dump_text.splitlines() if " hdseed=1 " in line)
        self.dst.dumpwallet(self.path("dst.txt"))
        with open(self.path("dst.txt"), encoding="latin-1") as f:
            dst_text = f.read()
        assert_equal(next(line for line in dst_text.splitlines() if line.startswith(seed + " ")).split(" ")[2], "label=")
        assert seed not in next(line for line in dst_text.splitlines() if " hdseed=1 " in line)
        # A second import succeeds; the key manager says it has every key.
        start = len(node.read_debug_log())
        assert_equal(self.dst.importwallet(self.path("relative.txt")), None)
        assert "Already have key with pubkey" in node.read_debug_log()[start:]

    def import_edge_files(self):
        node = self.nodes[0]
        nothing = self.write("nothing.txt", "# a comment\n\nnot a key line\n")
        start = len(node.read_debug_log())
        assert_equal(self.dst.importwallet(nothing), None)
        # From the time of the last block less the two-hour window: the first block
        # mined by this test, not genesis.
        assert "Rescan started from block %s" % node.getblockhash(1) in node.read_debug_log()[start:]

        spare = self.spare[0]
        wif = wallet_dump.encode_wif(bytes.fromhex(spare["secret"]), True)
        self.wifs.add(wif)
        bad_time = self.write("bad_time.txt", wif + " yesterday label=x # addr=y\n")
        start = len(node.read_debug_log())
        assert_equal(self.dst.importwallet(bad_time), None)
        assert "Rescan started from block %s" % node.getblockhash(0) in node.read_debug_log()[start:]
        assert_equal(self.dst.getaddressesbylabel("x"), {pkh_address(bytes.fromhex(spare["pubkey"])): {"purpose": "receive"}})

        scripts_only = self.write("scripts.txt", "5187 0 script=1 # addr=z\n")
        assert_equal(self.watch.importwallet(scripts_only), None)
        assert_raises_rpc_error(-4, "Importing wallets is disabled when private keys are disabled",
                                self.watch.importwallet, bad_time)
        assert_raises_rpc_error(-4, "Cannot import private keys to a wallet with private keys disabled",
                                self.watch.importprivkey, wif)
        assert_raises_rpc_error(-4, "This type of wallet does not support this command", self.desc.importwallet,
                                nothing)
        assert_raises_rpc_error(-4, "This type of wallet does not support this command", self.desc.importprivkey, wif)

    def single_keys(self):
        w = self.dst
        # An uncompressed key: its key-hash address only, no witness forms.
        secret = int(self.spare[1]["secret"], 16)
        wif = wallet_dump.encode_wif(secret.to_bytes(32, "big"), False)
        self.wifs.add(wif)
        assert_equal(w.importprivkey(wif, "u", False), None)
        assert_equal(list(w.getaddressesbylabel("u")), [pkh_address(uncompressed_pubkey(secret))])

        # Without a label argument existing labels stay and the others get "";
        # with "" every form gets "".
        k = self.spare[2]
        pub = bytes.fromhex(k["pubkey"])
        wif = wallet_dump.encode_wif(bytes.fromhex(k["secret"]), True)
        self.wifs.add(wif)
        w.importaddress(pkh_address(pub), "first", False)
        assert_equal(w.importprivkey(wif, None, False), None)
        assert_equal(list(w.getaddressesbylabel("first")), [pkh_address(pub)])
        assert_equal(len(w.getaddressesbylabel("")) >= 2, True)
        w.importprivkey(wif, "", False)
        assert pkh_address(pub) in w.getaddressesbylabel("")
        # A key already held, with the default rescan.
        assert_equal(w.importprivkey(wif), None)
        assert_equal(w.dumpprivkey(pkh_address(pub)), wif)
        # Its P2SH-wrapped witness address gives the key too.
        wrapped = p2sh_address(bytes.fromhex("0014" + wallet_records.hash160(pub).hex()))
        assert_equal(w.dumpprivkey(wrapped), wif)
        assert_raises_rpc_error(-5, "Invalid private key encoding", w.importprivkey, "")

        # Public keys.
        assert_raises_rpc_error(-5, "Pubkey is not a valid public key", w.importpubkey, "04" + "11" * 32)
        assert_raises_rpc_error(-5, "Pubkey must be a hex string", w.importpubkey, "02" + "1" * 63)
        watched = bytes.fromhex(self.spare[3]["pubkey"])
        assert_equal(w.importpubkey(watched.hex(), "", False), None)
        assert_equal(w.getaddressinfo(pkh_address(watched))["iswatchonly"], True)
        assert_raises_rpc_error(-4, "Private key for address %s is not known" % pkh_address(watched),
                                w.dumpprivkey, pkh_address(watched))

        # Addresses and scripts.
        taproot = wallet_records.bech32_address(HRP, 1, b"\x42" * 32)
        assert_raises_rpc_error(-5, "Bech32m addresses cannot be imported into legacy wallets", w.importaddress,
                                taproot)
        post_quantum = wallet_records.bech32_address(HRP, 2, b"\x43" * 32)
        assert_equal(w.importaddress(post_quantum, "pq", False), None)
        assert_equal(w.getaddressinfo(post_quantum)["iswatchonly"], True)
        assert_raises_rpc_error(-3, "Address does not refer to a key", w.dumpprivkey, post_quantum)
        p2wsh = wallet_records.bech32_address(HRP, 0, b"\x44" * 32)
        assert_raises_rpc_error(-3, "Address does not refer to a key", w.dumpprivkey, p2wsh)
        assert_raises_rpc_error(-5, "Cannot use the p2sh flag with an address - use a script instead",
                                w.importaddress, p2wsh, "", False, True)
        assert_equal(w.importaddress("51", "raw", False, True), None)
        assert_equal(w.getaddressinfo(p2sh_address(b"\x51"))["iswatchonly"], True)
        assert_raises_rpc_error(-5, "Invalid Zelno address or script", w.importaddress, "")
        assert_raises_rpc_error(-5, "Invalid Zelno address", w.dumpprivkey, "")


if __name__ == "__main__":
    sys.exit(WalletDumpTest().main())
