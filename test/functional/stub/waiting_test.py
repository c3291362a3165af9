#!/usr/bin/python3
"""A test that starts one node and then waits to be ended from outside; once the
node answers RPC it writes the node's process id to the file $PID_FILE names."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from test_framework.framework import ZelnoTestFramework  # noqa: E402


class WaitingTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1

    def run_test(self):
        path = os.environ["PID_FILE"]
        with open(path + ".part", "w", encoding="utf-8") as f:
            f.write(str(self.nodes[0].process.pid))
        os.rename(path + ".part", path)
        while True:
            time.sleep(1)


if __name__ == "__main__":
    sys.exit(WaitingTest().main())
