#!/usr/bin/python3
"""Hostile wallet files on a real zelnod: descriptor records with crafted ranges
(refused, or, merely too large, loaded up to the look-ahead), every ranged record
of a default wallet far into its range (more in all than a load derives: refused
by loadwallet and at start-up, under 4 GiB of address space), damaged SQLite
files, a folder whose wallet.dat is not a wallet, encrypted keys without their
master key, and a descriptor record of garbage. Every refused file fails with an
error naming it and what is wrong, is left byte for byte as it was (its SHA-256
before and after), and the node answers afterwards. A legal range at the top of
the index space, loaded or imported, gives its own positions only."""

import hashlib
import json
import os
import resource
import shlex
import shutil
import sqlite3
import sys

from test_framework import wallet_records as wr
from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, assert_raises_rpc_error

TOP = 2**31 - 1
PAGE = 4096
ADDRESS_SPACE_CAP = 4 << 30


def sanitizer_of(binary):
    """The sanitizer a program was built with (its runtime is linked in), or None."""
    import mmap
    with open(binary, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
        for name, marker in (("ThreadSanitizer", b"__tsan_init"), ("AddressSanitizer", b"__asan_init")):
            if data.find(marker) != -1:
                return name
    return None


def sha256_file(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def decompress(pub):
    """The curve point of a compressed secp256k1 public key."""
    x = int.from_bytes(pub[1:], "big")
    y = pow((x * x * x + 7) % wr._P, (wr._P + 1) // 4, wr._P)
    if y % 2 != pub[0] % 2:
        y = wr._P - y
    return (x, y)


def public_ext_key(encoded74):
    """The public extended key of a descriptor cache value (74 bytes)."""
    key = wr.ExtKey(None, encoded74[9:41], encoded74[0], encoded74[1:5], int.from_bytes(encoded74[5:9], "big"))
    key.point = decompress(encoded74[41:74])
    return key


def wpkh_address(ext_key):
    return wr.bech32_address(wr.REGTEST_HRP, 0, wr.hash160(ext_key.pubkey()))


def receive_descriptor(spec):
    """The record (a list, editable in place) of the spec's external wpkh descriptor."""
    return next(r for r in spec.records
                if r[0] == "walletdescriptor" and r[2]["descriptor"].startswith("wpkh(") and "/0/*" in r[2]["descriptor"])


def display_id(desc_id_hex):
    return bytes.fromhex(desc_id_hex)[::-1].hex()


def xor_bytes(path, offset, count):
    with open(path, "r+b") as f:
        f.seek(offset)
        data = f.read(count)
        f.seek(offset)
        f.write(bytes(b ^ 0xff for b in data))


def overwrite(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


class WalletHostileFilesTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [["-keypool=10"]]

    @property
    def wallets_dir(self):
        return os.path.join(self.nodes[0].chain_dir, "wallets")

    def place(self, name, spec):
        """Writes the spec as wallet name; returns the file's path."""
        path = os.path.join(self.wallets_dir, name, "wallet.dat")
        os.makedirs(os.path.dirname(path))
        spec.write(path)
        return path

    def expect_refused(self, call, name, path, parts):
        """call(name) fails naming the file and every part; the file is unchanged,
        nothing is loaded, and the node answers."""
        node = self.nodes[0]
        before = sha256_file(path)
        loaded = node.listwallets()
        e = assert_raises_rpc_error(None, path, call, name)
        for part in parts:
            assert part in e.message, (part, e.message)
        for wrong in ("exclusive lock", "another instance", "map::at"):
            assert wrong not in e.message, e.message
        assert_equal(sha256_file(path), before)
        assert_equal(node.listwallets(), loaded)
        node.getblockcount()
        return e

    def run_test(self):
        node = self.nodes[0]
        self.crafted_ranges(node)
        self.ranges_over_the_file_budget(node)
        self.near_top_import(node)
        self.damaged_files(node)
        self.not_a_wallet_on_create(node)
        self.missing_master_key(node)
        self.garbage_descriptor(node)
        self.refused_at_start_up(node)

    def capped_address_space(self, node, room):
        """Lets the node's address space grow by room bytes only (the soft limit,
        which can be lifted again); returns the limits to restore."""
        with open(f"/proc/{node.process.pid}/status", encoding="utf-8") as f:
            size = next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmSize:"))
        before = resource.prlimit(node.process.pid, resource.RLIMIT_AS)
        resource.prlimit(node.process.pid, resource.RLIMIT_AS, (size + room, before[1]))
        return before

    def crafted_ranges(self, node):
        # A record claiming more than a wallet can hand out (a range grows to at
        # most 2,000,000 positions) is refused before anything is derived: under
        # a cap of 3 GB more address space, a load deriving 2^31 positions would
        # end the node.
        limits = self.capped_address_space(node, 3 << 30)
        cases = [
            ("range_end_2_31", 0, -2**31, 0, "descriptor range end out of range (2147483648)"),
            ("next_index_2_31_minus_2", 0, TOP, TOP - 1,
             "descriptor range too large (2147483647 positions from 0, at most 2000000)"),
            ("next_index_past_a_large_end", 0, 3_000_000, 3_000_001,
             "descriptor next index 3000001 outside its range [0, 3000000)"),
        ]
        for name, start, end, next_index, reason in cases:
            spec = wr.make_wallet("descriptor")
            record = receive_descriptor(spec)
            record[2].update(range_start=start, range_end=end, next_index=next_index)
            path = self.place(name, spec)
            self.expect_refused(node.loadwallet, name, path,
                                ["Wallet corrupted", 'a descriptor record ("walletdescriptor") cannot be used',
                                 display_id(record[1]), reason])

        # Larger than a top-up makes, as an earlier version imported: loaded up to
        # the look-ahead past its next index (-keypool=10), the file untouched.
        spec = wr.make_wallet("descriptor")
        record = receive_descriptor(spec)
        parent = next(public_ext_key(bytes.fromhex(r[2])) for r in spec.records
                      if r[0] == "walletdescriptorcache" and r[1] == [record[1], 0])
        path = self.place("range_end_2_31_minus_1", spec)
        # Loaded once as written (a first load writes its chain locator), then given
        # the range.
        node.loadwallet("range_end_2_31_minus_1")
        node.unloadwallet("range_end_2_31_minus_1")
        record[2].update(range_start=0, range_end=TOP, next_index=0)
        wr.write_records(path, [record])
        before = sha256_file(path)
        node.loadwallet("range_end_2_31_minus_1")
        assert_equal(sha256_file(path), before)
        w = node.wallet_rpc("range_end_2_31_minus_1")
        assert_equal([w.getaddressinfo(wpkh_address(parent.derive_pub(i)))["ismine"] for i in (0, 9, 10)],
                     [True, True, False])
        node.unloadwallet("range_end_2_31_minus_1")

        # A next index far into that range, as a wallet could have reached: the
        # load watches up to it and its look-ahead, and no further. (10^6, a load
        # longer than an RPC call may wait, is a row of the unit table.)
        for next_index in (10**5,):
            name = f"next_index_{next_index}"
            spec = wr.make_wallet("descriptor")
            record = receive_descriptor(spec)
            record[2].update(range_start=0, range_end=TOP, next_index=next_index)
            parent = next(public_ext_key(bytes.fromhex(r[2])) for r in spec.records
                          if r[0] == "walletdescriptorcache" and r[1] == [record[1], 0])
            self.place(name, spec)
            node.loadwallet(name)
            w = node.wallet_rpc(name)
            assert_equal([w.getaddressinfo(wpkh_address(parent.derive_pub(i)))["ismine"]
                          for i in (0, next_index - 1, next_index + 9, next_index + 10)], [True, True, True, False])
            node.unloadwallet(name)
        resource.prlimit(node.process.pid, resource.RLIMIT_AS, limits)
        node.getblockcount()

        # Legal, at the very top: its seven positions and no more.
        spec = wr.make_wallet("descriptor")
        record = receive_descriptor(spec)
        record[2].update(range_start=TOP - 7, range_end=TOP, next_index=TOP - 7)
        parent = next(public_ext_key(bytes.fromhex(r[2])) for r in spec.records
                      if r[0] == "walletdescriptorcache" and r[1] == [record[1], 0])
        expected = [wpkh_address(parent.derive_pub(i)) for i in range(TOP - 7, TOP)]
        self.place("near_top", spec)
        node.loadwallet("near_top")
        w = node.wallet_rpc("near_top")
        assert_equal([w.getnewaddress("", "bech32") for _ in range(7)], expected)
        assert_raises_rpc_error(-12, "Keypool ran out", w.getnewaddress, "", "bech32")
        listed = [(d["range"], d["next"]) for d in w.listdescriptors()["descriptors"] if d["range"][0] > 5]
        assert_equal(listed, [([TOP - 7, TOP - 1], TOP)])
        # Positions below the range are not the wallet's.
        assert_equal(w.getaddressinfo(wpkh_address(parent.derive_pub(TOP - 8)))["ismine"], False)
        node.unloadwallet("near_top")

    def capped_binary(self):
        """A start script that runs the node with 4 GiB of address space at most."""
        path = os.path.join(self.tmpdir, "zelnod_4gib")
        with open(path, "w", encoding="utf-8") as f:
            f.write(f"#!/bin/sh\nulimit -v {ADDRESS_SPACE_CAP // 1024}\nexec {shlex.quote(self.options.zelnod)} \"$@\"\n")
        os.chmod(path, 0o700)
        return path

    def ranges_over_the_file_budget(self, node):
        # Every ranged record of a new default wallet set to a next index no
        # wallet could have reached in all (a load derives at most 2,500,000
        # positions over a file): the file is refused at once, naming every
        # record, by loadwallet and as a start-up wallet of a node run with 4 GiB
        # of address space; deriving them all would end that node.
        node.createwallet(wallet_name="default")
        node.unloadwallet("default")
        template = os.path.join(self.wallets_dir, "default", "wallet.dat")
        # -keypool=10: a range larger than one grows to is cut to the look-ahead.
        rows = [(10**6, 10**6 + 1000, 10**6 + 1000), (2_000_000, 2_001_000, 2_000_010)]
        refused = []
        for next_index, range_end, size in rows:
            name = f"every_range_at_{next_index}"
            path = os.path.join(self.wallets_dir, name, "wallet.dat")
            os.makedirs(os.path.dirname(path))
            shutil.copyfile(template, path)
            ranged = [r for r in wr.read_records(path) if r[0] == "walletdescriptor" and "/*" in r[2]["descriptor"]]
            assert_equal(len(ranged), 6)
            for r in ranged:
                r[2].update(range_start=0, range_end=range_end, next_index=next_index)
            wr.write_records(path, ranged)
            parts = ["Wallet corrupted",
                     f'its descriptor records ("walletdescriptor") hold {6 * size} positions in all, '
                     "more than the 2500000 one load derives: "]
            parts += [f"descriptor {display_id(r[1])} ({size})" for r in ranged]
            refused.append((name, path, parts))

        self.stop_node(0)
        binary = node.binary
        # A sanitizer's shadow memory alone is more than the cap: such a node
        # would die before main. The refusals are checked without the cap there.
        sanitizer = sanitizer_of(binary)
        if sanitizer:
            print(f"Under {sanitizer} the node runs without the {ADDRESS_SPACE_CAP >> 30} GiB address-space cap (its "
                  "shadow memory exceeds it): the refusals are checked without it", flush=True)
        else:
            node.binary = self.capped_binary()
        try:
            self.start_node(0)
            if not sanitizer:
                with open(f"/proc/{node.process.pid}/limits", encoding="utf-8") as f:
                    limit = next(line.split()[3] for line in f if line.startswith("Max address space"))
                assert_equal(int(limit), ADDRESS_SPACE_CAP)
            for name, path, parts in refused:
                self.expect_refused(node.loadwallet, name, path, parts)
            self.one_budget_over_loaded_wallets(node, template)
            # At start-up the refusal is the start's error, and the node exits with it.
            self.stop_node(0)
            for name, path, parts in refused:
                before = sha256_file(path)
                node.start([f"-wallet={name}"])
                node.wait_until_stopped(self.options.start_timeout, expected_returncode=1)
                stderr = node.stderr_text()
                assert f"Error: Error loading {path}: " in stderr, stderr
                for part in parts:
                    assert part in stderr, (part, stderr)
                assert "Out of memory" not in stderr and "terminate called" not in stderr, stderr
                # And how to start without it.
                assert (f'To start without the wallet "{name}": start with -nowallet (no wallet is loaded at '
                        f"start-up; loadwallet loads one later), or without its option -wallet={name}.") in stderr, stderr
                assert_equal(sha256_file(path), before)
            # On the list of wallets loaded at start-up (loadwallet's load_on_startup),
            # the sentence names that entry.
            name, path, parts = refused[0]
            settings = os.path.join(node.chain_dir, "settings.json")
            with open(settings, "w", encoding="utf-8") as f:
                json.dump({"wallet": [name]}, f)
            node.start()
            node.wait_until_stopped(self.options.start_timeout, expected_returncode=1)
            stderr = node.stderr_text()
            assert f"Error: Error loading {path}: " in stderr, stderr
            assert (f'To start without the wallet "{name}": start with -nowallet (no wallet is loaded at start-up; '
                    "loadwallet loads one later), or take it off the list of wallets loaded at start-up (the "
                    f'"wallet" entry of {settings}).') in stderr, stderr
            os.remove(settings)
        finally:
            node.binary = binary
        self.start_node(0)

    @staticmethod
    def memory_of(node):
        """The node's resident and virtual sizes in MiB."""
        with open(f"/proc/{node.process.pid}/status", encoding="utf-8") as f:
            fields = dict(line.split(":", 1) for line in f)
        return {k: int(fields[k].split()[0]) // 1024 for k in ("VmRSS", "VmSize")}

    def one_budget_over_loaded_wallets(self, node, template):
        # Two files each within the line of one load (2,500,000 positions) but
        # over it together: the second is refused while the first is loaded,
        # naming both counts. Once the first is unloaded its memory is the
        # node's again: a file of 2,000,040 positions loads under the cap after
        # it (which takes most of the cap's address space, also that the
        # allocator's arenas kept of the first load).
        def craft(name, per):
            path = os.path.join(self.wallets_dir, name, "wallet.dat")
            os.makedirs(os.path.dirname(path))
            shutil.copyfile(template, path)
            ranged = [r for r in wr.read_records(path) if r[0] == "walletdescriptor" and "/*" in r[2]["descriptor"]]
            for r in ranged:
                r[2].update(range_start=0, range_end=per + 10, next_index=per)
            wr.write_records(path, ranged)
            return path, 6 * (per + 10)

        first, first_size = craft("near_budget_first", 210_000)
        second, second_size = craft("near_budget_second", 210_000)
        large, large_size = craft("large_after_unload", 333_330)
        assert_equal(large_size, 2_000_040)
        # Loads of millions of positions take tens of seconds on two loaded cores.
        patient = node.rpc_client(timeout=600 * self.options.timeout_factor)
        memory = [("before the loads", self.memory_of(node))]
        patient.loadwallet("near_budget_first")
        memory.append(("the first loaded", self.memory_of(node)))
        self.expect_refused(node.loadwallet, "near_budget_second", second,
                            [f'its descriptor records ("walletdescriptor") hold {second_size} positions, and the '
                             f"node's other loaded wallets hold {first_size}: more than the 2500000 the node derives "
                             "for all its wallets at once; unload another wallet first"])
        patient.unloadwallet("near_budget_first")
        memory.append(("the first unloaded", self.memory_of(node)))
        patient.loadwallet("large_after_unload")
        memory.append(("the large one loaded", self.memory_of(node)))
        assert_equal(node.wallet_rpc("large_after_unload").getwalletinfo()["keypoolsize"], 30)
        patient.unloadwallet("large_after_unload")
        memory.append(("the large one unloaded", self.memory_of(node)))
        print("Memory (MiB): " + "; ".join(f"{when}: {m}" for when, m in memory), flush=True)
        node.getblockcount()

    def near_top_import(self, node):
        root = wr.ExtKey.from_seed(b"near the top")
        text = f"wpkh({root.xpub()}/0/*)"
        desc = text + "#" + wr.descriptor_checksum(text)
        node.createwallet(wallet_name="watch", disable_private_keys=True)
        w = node.wallet_rpc("watch")
        results = w.importdescriptors([
            {"desc": desc, "timestamp": "now", "range": [TOP - 7, TOP - 1]},
            {"desc": desc, "timestamp": "now", "range": [TOP - 7, TOP]},
            {"desc": desc, "timestamp": "now", "range": [TOP - 7, TOP + 1]},
        ])
        assert_equal(results[0], {"success": True})
        assert_equal(results[1]["error"]["message"],
                     "Descriptor range end out of range: the last index must be below 2147483647")
        assert_equal(results[2]["error"]["message"], "End of range is too high")
        parent = root.derive_pub(0)
        for reload in (False, True):
            if reload:
                node.unloadwallet("watch")
                node.loadwallet("watch")
            listed = w.listdescriptors()["descriptors"]
            assert_equal([(d["range"], d["next"]) for d in listed], [([TOP - 7, TOP - 1], TOP - 7)])
            assert_equal(w.getaddressinfo(wpkh_address(parent.derive_pub(TOP - 1)))["ismine"], True)
            assert_equal(w.getaddressinfo(wpkh_address(parent.derive_pub(TOP - 8)))["ismine"], False)
            assert_equal(w.getaddressinfo(wpkh_address(parent.derive_pub(0)))["ismine"], False)
        node.unloadwallet("watch")

    def damaged_files(self, node):
        """The file keeps its SQLite header and network stamp, so it is taken as a
        wallet file; SQLite then finds it damaged."""
        cases = [
            ("truncated_half", lambda p: os.truncate(p, os.path.getsize(p) // 2 // 512 * 512)),
            ("truncated_first_page", lambda p: os.truncate(p, PAGE)),
            ("truncated_600", lambda p: os.truncate(p, 600)),
            ("page_size_flipped", lambda p: xor_bytes(p, 16, 2)),
            ("format_versions_flipped", lambda p: xor_bytes(p, 18, 2)),
            ("payload_fractions_flipped", lambda p: xor_bytes(p, 21, 3)),
            ("page1_overwritten", lambda p: overwrite(p, 100, b"\xa5" * (PAGE - 100))),
        ]
        for name, damage in cases:
            path = self.place(name, wr.make_wallet("descriptor"))
            assert os.path.getsize(path) >= 3 * PAGE
            damage(path)
            self.expect_refused(node.loadwallet, name, path, ["is damaged or is not a wallet file"])
        # A record's key changed in the table but not in its index: the file opens
        # and its integrity check fails. The answer says the file is damaged; the
        # check's own lines go to the log only.
        path = self.place("index_disagrees", wr.make_wallet("descriptor"))
        with open(path, "rb") as f:
            at = f.read().find(b"version")
        assert at > 0
        xor_bytes(path, at + 2, 1)
        e = self.expect_refused(node.loadwallet, "index_disagrees", path, ["the file is damaged"])
        for raw in ("missing from index", "sqlite_autoindex", "*** in database", "Page "):
            assert raw not in e.message, e.message
        assert "missing from index sqlite_autoindex_main_1" in node.read_debug_log()

    def not_a_wallet_on_create(self, node):
        path = os.path.join(self.wallets_dir, "junk", "wallet.dat")
        os.makedirs(os.path.dirname(path))
        with open(path, "wb") as f:
            f.write(b"these are my notes, not a wallet\n" * 40)
        self.expect_refused(node.createwallet, "junk", path, ["is damaged or is not a wallet file"])
        assert_equal(sorted(os.listdir(os.path.dirname(path))), ["wallet.dat"])
        assert_raises_rpc_error(-18, "Data is not in recognized format", node.loadwallet, "junk")

    def missing_master_key(self, node):
        for kind in ("legacy-encrypted", "descriptor-encrypted"):
            spec = wr.make_wallet(kind)
            assert_equal(sum(r[0] == "mkey" for r in spec.records), 1)
            spec.records = [r for r in spec.records if r[0] != "mkey"]
            name = "no_mkey_" + kind
            path = self.place(name, spec)
            self.expect_refused(node.loadwallet, name, path,
                                ['no master key record ("mkey"), so it could never be unlocked'])

    def garbage_descriptor(self, node):
        spec = wr.make_wallet("descriptor")
        record = receive_descriptor(spec)
        path = self.place("garbage", spec)
        con = sqlite3.connect(path)
        with con:
            con.execute("UPDATE main SET value = x'deadbeef' WHERE key = ?", (wr.encode_key("walletdescriptor", record[1]),))
        con.close()
        self.expect_refused(node.loadwallet, "garbage", path,
                            ['a descriptor record ("walletdescriptor") cannot be used',
                             "descriptor " + display_id(record[1])])

    def refused_at_start_up(self, node):
        # Each kind of refused file as a start-up wallet: the node stops with the
        # refusal, naming the file, and says how to start without it.
        self.stop_node(0)
        for name in ("range_end_2_31", "truncated_half", "index_disagrees", "junk", "no_mkey_descriptor-encrypted",
                     "garbage"):
            path = os.path.join(self.wallets_dir, name, "wallet.dat")
            before = sha256_file(path)
            node.start([f"-wallet={name}"])
            node.wait_until_stopped(self.options.start_timeout, expected_returncode=1)
            stderr = node.stderr_text()
            assert "Error: " in stderr and os.path.dirname(path) in stderr, (name, stderr)
            assert (f'To start without the wallet "{name}": start with -nowallet (no wallet is loaded at start-up; '
                    f"loadwallet loads one later), or without its option -wallet={name}.") in stderr, (name, stderr)
            assert_equal(sha256_file(path), before)
        self.start_node(0)


if __name__ == "__main__":
    sys.exit(WalletHostileFilesTest().main())
