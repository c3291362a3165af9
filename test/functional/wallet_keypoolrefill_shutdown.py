#!/usr/bin/python3
"""A long keypoolrefill on a real zelnod gives way to SIGTERM: the top-up stops
where it is, the node shuts down cleanly, and the wallet loads again. Killed
part-way instead, the node loses none of the keys the refill reported: each of
its steps was committed before its progress line."""

import re
import signal
import sys
import threading

from test_framework.framework import ZelnoTestFramework
from test_framework.util import TestFailure, assert_equal, wait_until

# Within what a wallet holds: six pools of it stay under 2,000,000 keys.
POSITIONS = 300000


class KeypoolRefillShutdownTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1

    def run_test(self):
        node = self.nodes[0]
        node.createwallet("w")
        wallet = node.wallet_rpc("w", timeout=600)
        answers = []

        def refill(client):
            try:
                answers.append(client.keypoolrefill(POSITIONS))
            except Exception as e:  # the node goes away under the call
                answers.append(e)

        caller = threading.Thread(target=refill, args=(wallet,))
        caller.start()
        wait_until(lambda: re.search(r"keypool refill: 10% \(\d+ of \d+ keys\)", node.read_debug_log()),
                   timeout=300, what="the refill's first tenth")
        node.process.send_signal(signal.SIGTERM)
        node.wait_until_stopped(timeout=120)
        caller.join(timeout=60)
        assert_equal(node.returncode, 0)
        log = node.read_debug_log()
        after = log[log.index("keypool refill: 10%"):]
        if "stopped by the shutdown" not in after:
            raise TestFailure("the refill did not notice the shutdown")
        if "keypool refill: 100%" in after:
            raise TestFailure("the refill ran to its end after the signal")

        node.start()
        node.wait_for_rpc_connection(self.options.start_timeout)
        node.loadwallet("w")
        wallet = node.wallet_rpc("w", timeout=600)
        info = wallet.getwalletinfo()
        held = info["keypoolsize"] + info["keypoolsize_hd_internal"]
        assert held > 0

        caller = threading.Thread(target=refill, args=(wallet,))
        caller.start()
        progress = r"keypool refill: 10% \((\d+) of \d+ keys\)"
        wait_until(lambda: re.search(progress, node.read_debug_log(current_run=True)), timeout=300,
                   what="the second refill's first tenth")
        logged = int(re.search(progress, node.read_debug_log(current_run=True)).group(1))
        node.kill()
        caller.join(timeout=60)
        node.start()
        node.wait_for_rpc_connection(self.options.start_timeout)
        node.loadwallet("w")
        info = node.wallet_rpc("w", timeout=600).getwalletinfo()
        kept = info["keypoolsize"] + info["keypoolsize_hd_internal"]
        if kept < held + logged:
            raise TestFailure(f"the kill lost keys: {held} + {logged} reported, {kept} loaded")


if __name__ == "__main__":
    sys.exit(KeypoolRefillShutdownTest().main())
