#!/usr/bin/python3
"""A scripted peer for the transaction-relay tests of the peer manager.

    p2p_txrelay_peer.py connect PORT announce VERSION TXHEX

connects to the node on 127.0.0.1:PORT at protocol VERSION (asking for wtxid
relay from 70018 on), announces the transaction TXHEX (network form with
witness) by the id that version relays, computed here from the bytes, sends it,
prints "announced <type> <id>" and "done", and stays connected until killed.
"""

import os
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from p2p_peer import keep, say  # noqa: E402
from test_framework.p2p import (  # noqa: E402
    P2PConnection, compact_size, double_sha256, read_compact_size, version_payload)

MSG_TX = 1
MSG_WTX = 6


def strip_witness(tx):
    """The transaction without its marker, flag and witness stacks."""
    if tx[4:6] != b"\x00\x01":
        return tx
    pos = 6
    inputs, pos = read_compact_size(tx, pos)
    for _ in range(inputs):
        pos += 36
        script, pos = read_compact_size(tx, pos)
        pos += script + 4
    outputs, pos = read_compact_size(tx, pos)
    for _ in range(outputs):
        pos += 8
        script, pos = read_compact_size(tx, pos)
        pos += script
    body_end = pos
    for _ in range(inputs):
        items, pos = read_compact_size(tx, pos)
        for _ in range(items):
            size, pos = read_compact_size(tx, pos)
            pos += size
    return tx[:4] + tx[6:body_end] + tx[pos:]


def scenario_announce(port, version, tx_hex):
    version = int(version)
    tx = bytes.fromhex(tx_hex)
    conn = keep(P2PConnection("127.0.0.1", port))
    conn.send_message("version", version_payload(version=version))
    conn.wait_for("verack")
    if version >= 70018:
        conn.send_message("wtxidrelay")
    conn.send_message("verack")
    kind = MSG_WTX if version >= 70018 else MSG_TX
    ident = double_sha256(tx if kind == MSG_WTX else strip_witness(tx))
    conn.send_message("inv", compact_size(1) + struct.pack("<I", kind) + ident)
    conn.send_message("tx", tx)
    say("announced", "wtx" if kind == MSG_WTX else "tx", ident[::-1].hex())


def main():
    port, name = int(sys.argv[2]), sys.argv[3]
    globals()["scenario_" + name](port, *sys.argv[4:])
    say("done")
    time.sleep(60)


if __name__ == "__main__":
    main()
