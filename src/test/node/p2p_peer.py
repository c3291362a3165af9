#!/usr/bin/python3
"""A scripted peer for the peer manager's tests.

    p2p_peer.py [WAITS] connect PORT SCENARIO   we connect to the node on 127.0.0.1:PORT
    p2p_peer.py [WAITS] listen SCENARIO [PORT]  we listen, print "port N", the node connects

WAITS, "--wait S --timeout-factor F", are the test's: each message awaited is
awaited S seconds (10 without), and every wait, also those that expect nothing,
lasts F times as long (1 without), as the test waits for each line of ours.

Each scenario prints what it saw as lines ("key value"), then "done", and keeps
its connections open until it is killed, so the test can look at the node's
records of it. Messages are built from the protocol's rules by the shared test
framework, not from the node's code.
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "test", "functional"))

from test_framework import messages, p2p  # noqa: E402
from test_framework.p2p import (  # noqa: E402
    NODE_BLOOM, NODE_NETWORK, NODE_WITNESS, P2PConnection, accept, listen, parse_version, ping_payload,
    version_payload)


# Every connection made stays referenced here until the process is killed: a
# socket dropped by a returning scenario would close and end the connection.
KEEP = []


def keep(conn):
    KEEP.append(conn)
    return conn


def say(*words):
    print(" ".join(str(w) for w in words), flush=True)


def take_waits(argv):
    """argv without its leading wait options, which are set for every wait."""
    default, factor = 10.0, 1.0
    while len(argv) >= 2 and argv[0] in ("--wait", "--timeout-factor"):
        if argv[0] == "--wait":
            default = float(argv[1])
        else:
            factor = float(argv[1])
        argv = argv[2:]
    p2p.set_waits(default, factor)
    return argv


def linger():
    """Keeps the connections open for the test to look at until it kills us."""
    time.sleep(p2p.wait_seconds(60))


def types_until(conn, last, timeout=None):
    """Types (sendcmpct with its version) of the node's messages up to last."""
    seen = []
    while True:
        t, payload = conn.recv_message(timeout)
        seen.append("sendcmpct%d" % messages.parse_sendcmpct(payload)[1] if t == "sendcmpct" else t)
        if t == last:
            return seen


def still_open(conn, seconds=0.3):
    return 0 if conn.wait_closed(seconds) else 1


def scenario_obsolete(port):
    conn = keep(P2PConnection("127.0.0.1", port))
    conn.send_message("version", version_payload(version=70016))
    say("closed", 1 if conn.wait_closed() else 0)


def scenario_old(port):
    conn = keep(P2PConnection("127.0.0.1", port))
    conn.send_message("version", version_payload(version=70017))
    say("got", ",".join(types_until(conn, "verack")))
    conn.send_message("wtxidrelay")
    conn.send_message("verack")
    conn.wait_for("sendheaders")
    say("open", still_open(conn))


def scenario_new(port):
    conn = keep(P2PConnection("127.0.0.1", port))
    conn.send_message("version", version_payload(version=80000))
    say("got", ",".join(types_until(conn, "verack")))
    conn.send_message("wtxidrelay")
    conn.send_message("sendaddrv2")
    conn.send_message("verack")
    after = [types_until(conn, "sendheaders")[-1]]
    after += types_until(conn, "sendcmpct")
    after += types_until(conn, "sendcmpct")
    say("after", ",".join(after))
    # Negotiation messages after verack end the connection.
    conn.send_message("sendaddrv2")
    say("closed", 1 if conn.wait_closed() else 0)


def scenario_short(port):
    conn = keep(P2PConnection("127.0.0.1", port))
    # Version, services, time and receiver address only, as the oldest peers send.
    conn.send_message("version", version_payload(fields=4))
    conn.wait_for("verack")
    conn.send_message("verack")
    conn.wait_for("sendheaders")
    say("open", still_open(conn))


def scenario_negtime(port):
    conn = keep(P2PConnection("127.0.0.1", port))
    conn.handshake(timestamp=-1000)
    conn.wait_for("sendheaders")
    say("open", still_open(conn))


def scenario_gating(port):
    conn = keep(P2PConnection("127.0.0.1", port))
    conn.send_message("ping", ping_payload(7))
    # A user agent over 256 bytes breaks the read: the peer stays unversioned.
    conn.send_message("version", version_payload(user_agent=b"x" * 300))
    conn.send_message("version", version_payload())
    theirs = parse_version(conn.wait_for("version"))
    say("version", theirs["version"])
    conn.wait_for("verack")
    conn.send_message("getaddr")  # before verack: ignored
    conn.send_message("verack")
    conn.wait_for("sendheaders")
    for t in ("zzzz", "merkleblock", "cfilter", "cfheaders", "cfcheckpt"):
        conn.send_message(t, b"\x01\x02")
    conn.send_message("sendcmpct", b"\x01")  # short payload
    conn.send_message("addr", messages.compact_size(3))  # entries missing
    conn.send_message("getaddr")
    got = messages.parse_addr(conn.wait_for("addr", 20.0))
    say("addr", len(got))
    conn.send_message("getaddr")
    try:
        conn.wait_for("addr", 1.0)
        say("second", 1)
    except TimeoutError:
        say("second", 0)
    say("open", still_open(conn))


def scenario_feeler(server):
    conn = keep(accept(server))
    theirs = parse_version(conn.wait_for("version"))
    say("their_version", theirs["version"])
    conn.send_message("version", version_payload())
    say("closed", 1 if conn.wait_closed() else 0)


def scenario_services(server):
    conn = keep(accept(server))
    conn.wait_for("version")
    # Bloom filters but no blocks: not what an outbound peer must offer.
    conn.send_message("version", version_payload(services=NODE_BLOOM))
    say("closed", 1 if conn.wait_closed() else 0)


def scenario_self(server, node_port):
    outbound = keep(accept(server))
    theirs = parse_version(outbound.wait_for("version"))
    # Our answer to the node's own connection carries the node's own nonce back.
    inbound = keep(P2PConnection("127.0.0.1", node_port))
    inbound.send_message("version", version_payload(nonce=theirs["nonce"]))
    say("closed", 1 if inbound.wait_closed() else 0)


def scenario_outbound(server):
    conn = keep(accept(server))
    theirs = parse_version(conn.wait_for("version"))
    say("their_version", theirs["version"], "relay", int(theirs["relay"]))
    conn.send_message("version", version_payload(services=NODE_NETWORK | NODE_WITNESS))
    conn.send_message("verack")
    seen = types_until(conn, "getaddr")
    say("asked", ",".join(seen))
    say("open", still_open(conn))


def main():
    argv = take_waits(sys.argv[1:])
    mode = argv[0]
    if mode == "connect":
        port, name = int(argv[1]), argv[2]
        globals()["scenario_" + name](port)
    else:
        name = argv[1]
        server = keep(listen())
        say("port", server.getsockname()[1])
        args = [int(a) for a in argv[2:]]
        globals()["scenario_" + name](server, *args)
    say("done")
    linger()


if __name__ == "__main__":
    main()
