"""Scenarios the test peer plays against a listening connection manager.

Usage: p2p_peer_scenarios.py <port> <scenario>. Each scenario prints what it
saw, one line per step, and ends with "done"; the C++ side checks its own view
of the same connection. Where the node must check something while the peer is
still connected, the peer waits for a "ping" from the node before going on.
"""

import os
import struct
import sys
import time

sys.dont_write_bytecode = True  # tests leave nothing behind in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "test", "functional"))

from test_framework.p2p import MAGIC, MAX_MESSAGE_PAYLOAD_SIZE, P2PConnection, frame  # noqa: E402

MAGIC_REGTEST = MAGIC["regtest"]


def say(*words):
    print(*words, flush=True)


def wait_for_go(peer):
    """Blocks until the node's test side pushes a ping."""
    payload = peer.wait_for("ping")
    say("go", payload.hex())


def framing(peer):
    # Two messages in one write, a third one byte at a time.
    peer.send_raw(frame(MAGIC_REGTEST, "ping", struct.pack("<Q", 1)) + frame(MAGIC_REGTEST, "verack"))
    for b in frame(MAGIC_REGTEST, "pong", struct.pack("<Q", 2)):
        peer.send_raw(bytes([b]))
        time.sleep(0.001)
    # A payload of exactly the largest allowed size.
    peer.send_message("block", b"\x5a" * MAX_MESSAGE_PAYLOAD_SIZE)
    say("sent")
    wait_for_go(peer)


def checksum(peer):
    peer.send_raw(frame(MAGIC_REGTEST, "ping", struct.pack("<Q", 1), check=b"\0\0\0\0"))
    peer.send_raw(frame(MAGIC_REGTEST, "ver\0sion"))  # a byte after the first NUL: invalid type
    peer.send_message("pong", struct.pack("<Q", 2))
    say("sent")
    wait_for_go(peer)
    say("closed" if peer.wait_closed(0.2) else "open")


def bad_magic(peer):
    peer.send_raw(frame(b"ZLN1", "ping", struct.pack("<Q", 1)))
    say("closed" if peer.wait_closed() else "open")


def oversized(peer):
    peer.send_raw(frame(MAGIC_REGTEST, "block", b"", length=MAX_MESSAGE_PAYLOAD_SIZE + 1))
    say("closed" if peer.wait_closed() else "open")


def flood(peer):
    # Ten messages of 124 wire bytes fill the node's receive limit exactly.
    msg = frame(MAGIC_REGTEST, "tx", b"\x11" * 100)
    peer.send_raw(msg * 10)
    say("sent")
    wait_for_go(peer)
    peer.send_raw(msg)
    say("sent")
    wait_for_go(peer)
    peer.send_raw(msg)
    say("sent")
    wait_for_go(peer)


def silent(peer):
    say("closed" if peer.wait_closed() else "open")


def chatty(peer):
    # Answers the node's ping, then stays quiet for longer than the grace period.
    wait_for_go(peer)
    peer.send_message("pong", struct.pack("<Q", 7))
    say("closed" if peer.wait_closed(2.5) else "open")


def abrupt(peer):
    # Read a little of a large backlog, then reset the connection.
    peer.sock.recv(1000)
    peer.close(abrupt=True)
    say("reset")


SCENARIOS = {
    "framing": framing,
    "checksum": checksum,
    "bad_magic": bad_magic,
    "oversized": oversized,
    "flood": flood,
    "silent": silent,
    "chatty": chatty,
    "abrupt": abrupt,
}


def main():
    port, scenario = int(sys.argv[1]), sys.argv[2]
    peer = P2PConnection("127.0.0.1", port, MAGIC_REGTEST, timeout=10)
    say("connected")
    SCENARIOS[scenario](peer)
    if scenario != "abrupt":
        peer.close()
    say("done")


if __name__ == "__main__":
    main()
