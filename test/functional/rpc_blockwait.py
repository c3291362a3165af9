#!/usr/bin/python3
"""Waiting for blocks on a regtest zelnod over several HTTP connections at once:
waitfornewblock, waitforblock and waitforblockheight return when another client
changes the tip (mining, invalidateblock and reconsiderblock); timeouts, negative
timeouts, a reorganisation to another block of the same height, "stop" ending a
wait that has no timeout, and syncwithvalidationinterfacequeue."""

import sys
import threading
import time
from collections import Counter

from test_framework.framework import ZelnoTestFramework
from test_framework.rpc import RPCClient
from test_framework.util import assert_equal, assert_greater_than_or_equal, assert_raises_rpc_error, wait_until


class Waiter:
    """One call on a connection of its own, run on a thread."""

    def __init__(self, node, method, *args):
        self.method = method
        with open(node.cookie_path, encoding="utf-8") as f:
            user, password = f.read().strip().split(":", 1)
        self.client = RPCClient("127.0.0.1", node.rpc_port, user, password, timeout=120)
        self.result = None
        self.error = None
        self.started = time.monotonic()
        self.elapsed = None
        self.thread = threading.Thread(target=self._run, args=(method, args), daemon=True)
        self.thread.start()

    def _run(self, method, args):
        try:
            self.result = self.client.call(method, *args)
        except Exception as e:  # reported by join
            self.error = e
        self.elapsed = time.monotonic() - self.started
        self.client.close()

    def done(self):
        return not self.thread.is_alive()

    def join(self, timeout=60):
        self.thread.join(timeout)
        assert not self.thread.is_alive(), "the wait did not return"
        if self.error is not None:
            raise self.error
        return self.result


def tip(node):
    return {"hash": node.getbestblockhash(), "height": node.getblockcount()}


def running(node, method):
    """How many calls of method the node is running now."""
    return sum(1 for call in node.getrpcinfo()["active_commands"] if call["method"] == method)


class BlockWaitTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1

    def waiting(self, node, *waiters, timed=()):
        """Waits until the node runs every waiter's call, then checks that none
        but those in timed, whose own timeout may have passed on a slow machine,
        has returned. A call that reached the node only after the tip changed
        would wait for a later change, so the tip changes only after this."""
        everyone = waiters + tuple(timed)
        methods = Counter(waiter.method for waiter in everyone)
        wait_until(lambda: any(waiter.done() for waiter in everyone) or
                   all(running(node, method) >= count for method, count in methods.items()),
                   60, what="the waits to reach the node", state=lambda: node.getrpcinfo()["active_commands"])
        for waiter in waiters:
            assert not waiter.done(), f"{waiter.method} returned before the tip changed"

    def run_test(self):
        node = self.nodes[0]
        listing = node.help()
        for hidden in ("invalidateblock", "reconsiderblock", "waitfornewblock", "waitforblock ", "waitforblockheight",
                       "syncwithvalidationinterfacequeue", "estimaterawfee"):
            assert hidden not in listing, hidden
        assert "preciousblock" in listing and "estimatesmartfee" in listing
        node.generatetodescriptor(3, "raw(51)")
        assert_equal(node.syncwithvalidationinterfacequeue(), None)
        start = tip(node)

        # Already met: at once.
        assert_equal(node.waitforblockheight(0), start)
        assert_equal(node.waitforblockheight(start["height"]), start)
        assert_equal(node.waitforblock(start["hash"]), start)

        # Mining on another connection ends each kind of wait.
        new_block = Waiter(node, "waitfornewblock")
        height = Waiter(node, "waitforblockheight", start["height"] + 1)
        self.waiting(node, new_block, height)
        mined = node.generatetodescriptor(1, "raw(51)")[0]
        assert_equal(new_block.join(), {"hash": mined, "height": start["height"] + 1})
        assert_equal(height.join(), {"hash": mined, "height": start["height"] + 1})

        # invalidateblock moves the tip back, reconsiderblock brings the block back
        # as the tip, ending a wait for its hash.
        node.invalidateblock(mined)
        assert_equal(tip(node), start)
        block = Waiter(node, "waitforblock", mined)
        self.waiting(node, block)
        node.reconsiderblock(mined)
        assert_equal(block.join(), {"hash": mined, "height": start["height"] + 1})
        assert_equal(node.getbestblockhash(), mined)
        current = tip(node)

        # Timeouts: the unchanged record after the time, or at once when negative.
        unknown = "ab" * 32
        for call in (("waitfornewblock", 1), ("waitforblockheight", current["height"] + 5, 1)):
            assert_equal(node.call(*call), current)
        slow = Waiter(node, "waitforblock", unknown, 500)
        assert_equal(slow.join(), current)
        assert_greater_than_or_equal(slow.elapsed, 0.5)
        for call in (("waitfornewblock", -1), ("waitforblock", unknown, -1),
                     ("waitforblockheight", current["height"] + 5, -1000)):
            assert_equal(node.call(*call), current)
        assert_raises_rpc_error(-8, "blockhash must be of length 64", node.waitforblock, "abc")
        assert_raises_rpc_error(-1, "JSON value is not an integer", node.waitforblockheight, "5")
        assert_raises_rpc_error(-1, "JSON value is not an integer", node.waitfornewblock, "1")

        # A reorganisation to another block at the same height ends
        # waitfornewblock, not a wait for the next height.
        first = current["hash"]
        node.invalidateblock(first)
        second = node.generatetodescriptor(1, "raw(52)")[0]
        node.reconsiderblock(first)
        # Both have the same work; make the later one the tip.
        node.preciousblock(second)
        assert_equal(node.getbestblockhash(), second)
        new_block = Waiter(node, "waitfornewblock")
        higher = Waiter(node, "waitforblockheight", current["height"] + 1, 3000)
        self.waiting(node, new_block, timed=[higher])
        node.preciousblock(first)
        assert_equal(new_block.join(), current)
        # Had the reorganisation ended it, it would have answered before its time.
        assert_equal(higher.join(), current)
        assert_greater_than_or_equal(higher.elapsed, 3.0)

        # "stop" ends a wait that has no timeout with the current record.
        forever = Waiter(node, "waitforblock", unknown)
        self.waiting(node, forever)
        node.stop()
        assert_equal(forever.join(), current)


if __name__ == "__main__":
    sys.exit(BlockWaitTest().main())
