#!/usr/bin/python3
"""A long keypoolrefill on a real zelnod gives way to SIGTERM: the top-up stops
where it is, the node shuts down cleanly, and the wallet loads again."""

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

        def refill():
            try:
                answers.append(wallet.keypoolrefill(POSITIONS))
            except Exception as e:  # the node goes away under the call
                answers.append(e)

        caller = threading.Thread(target=refill)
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
        assert node.wallet_rpc("w").getwalletinfo()["keypoolsize"] > 0


if __name__ == "__main__":
    sys.exit(KeypoolRefillShutdownTest().main())
