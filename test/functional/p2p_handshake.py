#!/usr/bin/python3
"""The framework's P2P peer against zelnod: the version handshake (70018,
verack), a message with a bad checksum that the node drops while it keeps the
connection and its RPC, and a wrong network magic that ends that connection only; none of it bars the address."""

import sys

from test_framework import p2p
from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, wait_until


class P2PHandshakeTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1

    def run_test(self):
        node = self.nodes[0]

        peer = p2p.P2PConnection("127.0.0.1", node.p2p_port)
        peer.send_message("version", p2p.version_payload())
        theirs = p2p.parse_version(peer.wait_for("version"))
        assert_equal(theirs["version"], p2p.PROTOCOL_VERSION)
        assert theirs["user_agent"].startswith(b"/Zelno:"), theirs["user_agent"]
        peer.wait_for("verack")

        # A frame whose checksum is wrong is dropped; the verack behind it still
        # counts, which the node shows by sending what follows a finished handshake.
        peer.send_raw(p2p.frame(peer.magic, "ping", p2p.ping_payload(1), check=b"\0\0\0\0"))
        peer.send_message("verack")
        peer.wait_for("sendheaders")
        wait_until(lambda: "Header error: Wrong checksum (ping, 8 bytes)" in node.read_debug_log(), 10,
                   what="the bad checksum in debug.log")

        # After the handshake too: dropped, the connection stays, RPC answers.
        peer.send_raw(p2p.frame(peer.magic, "ping", p2p.ping_payload(2), check=b"\xff\xff\xff\xff"))
        wait_until(lambda: node.read_debug_log().count("Header error: Wrong checksum") == 2, 10,
                   what="the second bad checksum in debug.log")
        assert_equal(peer.wait_closed(0.5), False)
        node.getrpcinfo()
        assert_equal(node.handshaken_peers(), [0])

        # Another network's magic: the node hangs up on that peer only.
        stranger = p2p.P2PConnection("127.0.0.1", node.p2p_port, magic=p2p.MAGIC["main"])
        stranger.send_message("version", p2p.version_payload())
        assert stranger.wait_closed(10), "a peer with the wrong magic stayed connected"
        stranger.close()
        assert "Header error: Wrong MessageStart" in node.read_debug_log()
        assert_equal(peer.wait_closed(0.2), False)
        node.getrpcinfo()
        peer.close()

        # Neither fault held against the address: a new peer from it is welcome.
        again = p2p.P2PConnection("127.0.0.1", node.p2p_port)
        assert_equal(again.handshake()["version"], p2p.PROTOCOL_VERSION)
        again.close()


if __name__ == "__main__":
    sys.exit(P2PHandshakeTest().main())
