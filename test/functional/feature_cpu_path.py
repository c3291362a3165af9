#!/usr/bin/python3
"""The ML-DSA path a node runs, as ZELNO_CPU names it: each path the processor
has (portable, avx2, avx512) is named in debug.log's start-up line, and on it
the node's wallet signs a spend of an ML-DSA coin that the node then accepts and
mines; without the variable the line names the widest path. A value that names no path is
refused at start with the reason on standard error, and so, where the processor
lacks AVX-512, is avx512."""

import os
import sys

from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal


def processor_paths():
    """The paths this processor runs, from the kernel's flags (the oracle)."""
    with open("/proc/cpuinfo", encoding="utf-8") as f:
        flags = next((line.split(":", 1)[1].split() for line in f if line.startswith("flags")), [])
    paths = ["portable"]
    if "avx2" in flags:
        paths.append("avx2")
        if "avx512f" in flags and "avx512vl" in flags:
            paths.append("avx512")
    return paths


class CpuPathTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1

    def setup_network(self):
        self.add_nodes(1)

    def spend_mldsa_coin(self, node, wallet):
        """Pays an ML-DSA address of the wallet, then spends that coin alone."""
        address = wallet.getnewaddress("", "mldsa")
        txid = wallet.sendtoaddress(address, 1)
        node.generatetoaddress(1, wallet.getnewaddress())
        vout = next(o["n"] for o in node.decoderawtransaction(wallet.gettransaction(txid)["hex"])["vout"]
                    if o["scriptPubKey"].get("address") == address)
        raw = node.createrawtransaction([{"txid": txid, "vout": vout}], {wallet.getnewaddress(): 0.99})
        signed = wallet.signrawtransactionwithwallet(raw)
        assert_equal(signed["complete"], True)
        spend = node.sendrawtransaction(signed["hex"])
        node.generatetoaddress(1, wallet.getnewaddress())
        assert_equal(wallet.gettransaction(spend)["confirmations"], 1)

    def run_test(self):
        paths = processor_paths()
        node = self.nodes[0]
        for run, (value, named) in enumerate([(None, paths[-1])] + [(p, p) for p in paths]):
            node.env = {"ZELNO_CPU": value}
            node.start(["-wallet=w"] if run else [])
            node.wait_for_rpc_connection(self.options.start_timeout)
            log = node.read_debug_log(current_run=True)
            line = f"Using the '{named}' ML-DSA path (the widest here: '{paths[-1]}')"
            assert line in log, f"ZELNO_CPU={value}: no line {line!r}"
            if run == 0:
                node.createwallet("w")
                node.generatetoaddress(101, node.wallet_rpc("w").getnewaddress())
            self.spend_mldsa_coin(node, node.wallet_rpc("w"))
            self.stop_node(0)

        refused = [("avx", "ZELNO_CPU=avx names no path"), ("AVX2", "ZELNO_CPU=AVX2 names no path"),
                   ("avx2 ", "ZELNO_CPU=(a value) names no path")]
        if "avx512" not in paths:
            refused.append(("avx512", "ZELNO_CPU=avx512 asks for instructions this processor lacks"))
        for value, reason in refused:
            node.env = {"ZELNO_CPU": value}
            node.start()
            node.wait_until_stopped(self.options.start_timeout, expected_returncode=1)
            with open(os.path.join(node.datadir, "stderr.txt"), encoding="utf-8") as f:
                stderr = f.read()
            assert f"Error: {reason}" in stderr, stderr


if __name__ == "__main__":
    sys.exit(CpuPathTest().main())
