#!/usr/bin/python3
"""A peer that stops reading must not freeze zelnod. One Python peer with a tiny
receive window floods the node without ever reading its answers, first with
pings, then with getdata for the tip block, until the node no longer takes its
bytes; meanwhile a second peer must still finish its handshake and get its pong,
getpeerinfo must answer, and "stop" must end the process while the flooder is
still connected."""

import select
import socket
import struct
import sys
import time

from test_framework import p2p
from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal

MSG_BLOCK = 2
# Generous: the CI machine may have two busy cores.
SERVE_TIMEOUT = 60
STOP_TIMEOUT = 60
# The flood ends once the node has taken nothing for this long, or at the cap.
STALL_SECONDS = 3
FLOOD_CAP = 32_000_000
FLOOD_DEADLINE = 120


def stalled_reader(port):
    """A connected peer whose receive window is as small as the system allows;
    it never reads after the handshake."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)  # before connect, so the window stays small
    sock.settimeout(10)
    sock.connect(("127.0.0.1", port))
    peer = p2p.P2PConnection(sock=sock)
    peer.handshake()
    return peer


def flood(peer, message):
    """Sends message over and over without reading until the node stops taking
    bytes; returns the count sent. Bounded in bytes and time."""
    batch = message * max(1, 65536 // len(message))
    sock = peer.sock
    sock.setblocking(False)
    sent = 0
    pending = memoryview(b"")
    started = last_progress = time.monotonic()
    while sent < FLOOD_CAP and time.monotonic() - started < FLOOD_DEADLINE:
        if not pending:
            pending = memoryview(batch)
        try:
            n = sock.send(pending)
        except BlockingIOError:
            if time.monotonic() - last_progress > STALL_SECONDS:
                break
            select.select([], [sock], [], 0.2)
            continue
        pending = pending[n:]
        sent += n
        last_progress = time.monotonic()
    return sent


class P2PStalledReaderTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        # No outbound peers; no line per flooded message in debug.log.
        self.extra_args = [["-connect=0", "-debugexclude=net"]]

    def run_test(self):
        ping = p2p.frame(p2p.MAGIC["regtest"], "ping", p2p.ping_payload(7))
        self.check_node_serves_others("pings", ping)

        self.start_node(0)
        node = self.nodes[0]
        tip = node.generatetodescriptor(1, "raw(51)")[0]
        inv = struct.pack("<I", MSG_BLOCK) + bytes.fromhex(tip)[::-1]
        getdata = p2p.frame(p2p.MAGIC["regtest"], "getdata", p2p.compact_size(1000) + inv * 1000)
        self.check_node_serves_others("getdata of the tip block", getdata)

    def check_node_serves_others(self, what, message):
        node = self.nodes[0]
        flooder = stalled_reader(node.p2p_port)
        sent = flood(flooder, message)
        # More than the node's send buffer limit (1 MB by default) was asked for.
        assert sent > 1_000_000, f"the node took only {sent} bytes of {what}"

        honest = p2p.P2PConnection("127.0.0.1", node.p2p_port)
        assert_equal(honest.handshake(timeout=SERVE_TIMEOUT)["version"], p2p.PROTOCOL_VERSION)
        honest.send_message("ping", p2p.ping_payload(0x5eed))
        assert_equal(honest.wait_for("pong", SERVE_TIMEOUT), p2p.ping_payload(0x5eed))
        assert_equal(len(node.getpeerinfo()), 2)

        # Shutdown must not wait for the flooder to read.
        node.rpc.call("stop")
        node.wait_until_stopped(STOP_TIMEOUT)
        honest.close()
        flooder.close()


if __name__ == "__main__":
    sys.exit(P2PStalledReaderTest().main())
