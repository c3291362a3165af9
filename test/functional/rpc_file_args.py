#!/usr/bin/python3
"""RPC arguments that name a file on the node's machine, against hostile names:
backupwallet, dumpwallet, importwallet, dumptxoutset and the -signer program,
each given a name with a NUL, a FIFO, a directory, /dev/zero and a symbolic link
(to the FIFO). Each call fails at once with a clear error, the wallet answers
right after, and nothing is written anywhere (the FIFO stays unopened: a reader
or writer there would block, which the short RPC timeout turns into a failure).
Then repeated items in one import: importwallet of one key many times and
importdescriptors of one request many times handle the key or the request once,
as debug.log shows."""

import json
import os
import subprocess
import sys

from test_framework import wallet_dump, wallet_records
from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, assert_raises_rpc_error

RECORDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_framework", "wallet_records.py")
KEY_HASH_PREFIX = 0x7E
COPIES = 2000
# Long enough for a loaded machine, far shorter than a blocked call would take.
HOSTILE_TIMEOUT = 20

NUL_NOT = "a file name cannot hold a NUL character"
EXISTS = " already exists. If you are sure this is what you want, move it out of the way first"
NOT_REGULAR = " is not a regular file"


class RpcFileArgsTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [["-keypool=3"]]

    def make_legacy(self, name, keys, seed):
        args = [sys.executable, RECORDS, "--make-legacy", os.path.join(self.nodes[0].chain_dir, "wallets", name),
                "--keys", str(keys), "--seed", str(seed)]
        out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
        self.nodes[0].loadwallet(name)
        return [json.loads(line) for line in out.splitlines()]

    def listing(self):
        found = set()
        for root, dirs, files in os.walk(self.area):
            found.update(os.path.join(root, n) for n in dirs + files)
        return found

    def run_test(self):
        node = self.nodes[0]
        self.keys = self.make_legacy("legacy", 2, 5)
        self.wallet = node.wallet_rpc("legacy", timeout=HOSTILE_TIMEOUT)
        self.wallet.getnewaddress()
        node.generatetoaddress(1, self.wallet.getnewaddress())
        self.hostile_names()
        self.hostile_signer()
        self.repeated_imports()

    def hostile_names(self):
        node = self.nodes[0]
        self.area = os.path.join(self.tmpdir, "area")
        os.mkdir(self.area)
        fifo = os.path.join(self.area, "fifo")
        os.mkfifo(fifo)
        directory = os.path.join(self.area, "dir")
        os.mkdir(directory)
        link = os.path.join(self.area, "link")
        os.symlink(fifo, link)
        nul = os.path.join(self.area, "bk\u0000evil")
        names = {"NUL": nul, "FIFO": fifo, "directory": directory, "/dev/zero": "/dev/zero", "symlink": link}
        before = self.listing()

        backup_failed = "Error: Wallet backup failed! "
        # command -> kind -> (code, message part); the path of the kind stands for {}.
        table = {
            "backupwallet": (self.wallet.backupwallet, {
                "NUL": (-8, "Invalid destination: " + NUL_NOT),
                "FIFO": (-4, backup_failed + "{}" + NOT_REGULAR),
                "directory": (-4, backup_failed + "{} is a directory"),
                "/dev/zero": (-4, backup_failed + "{}" + NOT_REGULAR),
                "symlink": (-4, backup_failed + "{}" + NOT_REGULAR),
            }),
            "dumpwallet": (self.wallet.dumpwallet, {
                "NUL": (-8, "Invalid filename: " + NUL_NOT),
                # The older rule: anything at the name, a link too, is never written through.
                "FIFO": (-8, "{}" + EXISTS),
                "directory": (-8, "{}" + EXISTS),
                "/dev/zero": (-8, "{}" + EXISTS),
                "symlink": (-8, "{}" + EXISTS),
            }),
            "importwallet": (self.wallet.importwallet, {
                "NUL": (-8, "Invalid filename: " + NUL_NOT),
                "FIFO": (-8, "{}" + NOT_REGULAR),
                "directory": (-8, "{}" + NOT_REGULAR),
                "/dev/zero": (-8, "{}" + NOT_REGULAR),
                "symlink": (-8, "{}" + NOT_REGULAR),
            }),
            "dumptxoutset": (node.dumptxoutset, {
                "NUL": (-8, "Invalid path: " + NUL_NOT),
                "FIFO": (-8, "{}" + EXISTS),
                "directory": (-8, "{}" + EXISTS),
                "/dev/zero": (-8, "{}" + EXISTS),
                "symlink": (-8, "{}" + EXISTS),
            }),
        }
        for command, (call, rows) in table.items():
            for kind, (code, message) in rows.items():
                print(f"- {command} of a {kind}")
                path = names[kind]
                assert_raises_rpc_error(code, message.format(path), call, path)
                # The wallet (and its lock) is free again at once.
                assert_equal(self.wallet.getwalletinfo()["walletname"], "legacy")
                assert_equal(self.listing(), before)
                assert os.path.isdir(directory) and not os.listdir(directory)
        # Nothing was written at the name cut at the NUL, nor in the working directory.
        assert not os.path.lexists(os.path.join(self.area, "bk"))
        assert not [n for n in os.listdir(node.datadir) if n.startswith("bk") or n.endswith(".incomplete")]
        assert not [n for n in os.listdir(node.chain_dir) if n.endswith(".incomplete")]

    def hostile_signer(self):
        node = self.nodes[0]
        fifo = os.path.join(self.area, "fifo")
        link = os.path.join(self.area, "link")
        directory = os.path.join(self.area, "dir")
        # A NUL reaches the option only through the settings file.
        self.stop_node(0)
        settings = os.path.join(node.chain_dir, "settings.json")
        with open(settings, encoding="utf-8") as f:
            values = json.load(f)
        with open(settings, "w", encoding="utf-8") as f:
            json.dump(dict(values, signer="/bin/true\u0000evil"), f)
        self.start_node(0)
        print("- the signer command with a NUL")
        assert_raises_rpc_error(-8, "Invalid -signer command: " + NUL_NOT, node.enumeratesigners)
        with open(settings, "w", encoding="utf-8") as f:
            json.dump(values, f)
        # A program that is no regular file is refused by the system, at once.
        for kind, program in [("FIFO", fifo), ("directory", directory), ("/dev/zero", "/dev/zero"), ("symlink", link)]:
            print(f"- the signer command naming a {kind}")
            self.restart_node(0, [f"-signer={program}"])
            assert_raises_rpc_error(-1, None, node.enumeratesigners)
            assert_equal(node.getblockcount(), 1)
        self.restart_node(0)

    def repeated_imports(self):
        node = self.nodes[0]
        node.loadwallet("legacy")
        wallet = node.wallet_rpc("legacy")
        print(f"- importwallet of one key {COPIES} times")
        spare = self.keys[0]
        # A key of another wallet file, so that the import really adds it.
        other = json.loads(subprocess.run(
            [sys.executable, RECORDS, "--make-legacy", os.path.join(self.tmpdir, "other"), "--keys", "1", "--seed", "11"],
            check=True, capture_output=True, text=True).stdout.splitlines()[0])
        wif = wallet_dump.encode_wif(bytes.fromhex(other["secret"]), True)
        address = wallet_dump.b58encode_check(bytes([KEY_HASH_PREFIX]) +
                                              wallet_records.hash160(bytes.fromhex(other["pubkey"])))
        lines = [f"{wif} 2020-01-0{1 + i % 5}T00:00:00Z label=copy{i} # addr={address}\n" for i in range(COPIES)]
        dump = os.path.join(self.tmpdir, "copies.txt")
        with open(dump, "w", encoding="utf-8") as f:
            f.writelines(lines)
        start = len(node.read_debug_log())
        assert_equal(wallet.importwallet(dump), None)
        log = node.read_debug_log()[start:]
        assert_equal(log.count(f"Importing {address}..."), 1)
        # The last label given holds, as importing each copy would have left it.
        assert_equal(list(wallet.getaddressesbylabel(f"copy{COPIES - 1}")), [address])
        assert_equal(wallet.getaddressinfo(address)["ismine"], True)
        assert spare["secret"] != other["secret"]

        print(f"- importdescriptors of one request {COPIES} times")
        node.createwallet(wallet_name="watch", disable_private_keys=True, blank=True, descriptors=True)
        watch = node.wallet_rpc("watch")
        desc = node.getdescriptorinfo(f"addr({address})")["descriptor"]
        request = {"desc": desc, "timestamp": "now", "label": "dup"}
        start = len(node.read_debug_log())
        results = watch.importdescriptors([request] * COPIES)
        assert_equal(results, [{"success": True}] * COPIES)
        log = node.read_debug_log()[start:]
        # The first copy adds the descriptor; a second handling would update it.
        assert_equal(log.count("Update existing descriptor"), 0)
        assert_equal(list(watch.getaddressesbylabel("dup")), [address])
        # Distinct requests are each handled: the same descriptor with another label.
        results = watch.importdescriptors([request, dict(request, label="again")])
        assert_equal(results, [{"success": True}] * 2)
        assert_equal(node.read_debug_log()[start:].count("Update existing descriptor"), 2)


if __name__ == "__main__":
    sys.exit(RpcFileArgsTest().main())
