#!/usr/bin/python3
"""The services zelnod offers on a connection, seen by the framework's P2P peer:
with -peerblockfilters (and -blockfilterindex) the version message carries the
compact-filter bit, without it a filter request ends the connection; ping is
answered with its nonce; bloom messages end the connection of a node that does
not offer bloom filters, and one that does (-peerbloomfilters) takes them."""

import struct
import sys

from test_framework import p2p
from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, wait_until

NODE_BLOOM = 1 << 2
NODE_COMPACT_FILTERS = 1 << 6


def filterload_payload(size, hash_funcs):
    return p2p.compact_size(size) + b"\xff" * size + struct.pack("<IIB", hash_funcs, 7, 0)


class P2PPeerServicesTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 2
        self.extra_args = [["-peerblockfilters", "-blockfilterindex", "-peerbloomfilters"], []]

    def run_test(self):
        served, plain = self.nodes

        peer = p2p.P2PConnection("127.0.0.1", served.p2p_port)
        services = peer.handshake()["services"]
        assert services & NODE_COMPACT_FILTERS, hex(services)
        assert services & NODE_BLOOM, hex(services)
        peer.send_message("ping", p2p.ping_payload(0x1234))
        assert_equal(peer.wait_for("pong"), p2p.ping_payload(0x1234))
        # A filter, an item for it and a fee filter: all taken, nothing costs.
        peer.send_message("filterload", filterload_payload(64, 5))
        peer.send_message("filteradd", p2p.compact_size(4) + b"abcd")
        peer.send_message("feefilter", struct.pack("<q", 1000))
        wait_until(lambda: "received: feefilter of 0.00001000 ZLN/kvB" in served.read_debug_log(), 10,
                   what="the fee filter in debug.log")
        # Too large a filter costs 100 points, which ends the connection.
        peer.send_message("filterload", filterload_payload(36001, 1))
        assert peer.wait_closed(10), "a peer with a too-large bloom filter stayed connected"
        peer.close()

        other = p2p.P2PConnection("127.0.0.1", plain.p2p_port)
        services = other.handshake()["services"]
        assert_equal(services & (NODE_COMPACT_FILTERS | NODE_BLOOM), 0)
        other.send_message("filterload", filterload_payload(64, 5))
        assert other.wait_closed(10), "filterload without bloom service kept the connection"
        other.close()
        assert "filterload received despite not offering bloom services from peer=" in plain.read_debug_log()

        asker = p2p.P2PConnection("127.0.0.1", plain.p2p_port)
        asker.handshake()
        asker.send_message("getcfcheckpt", b"\x00" + bytes(32))
        assert asker.wait_closed(10), "a filter request without the service kept the connection"
        asker.close()
        assert "requested unsupported block filter type: 0" in plain.read_debug_log()
        # Neither drop discouraged the address.
        again = p2p.P2PConnection("127.0.0.1", plain.p2p_port)
        again.handshake()
        again.close()


if __name__ == "__main__":
    sys.exit(P2PPeerServicesTest().main())
