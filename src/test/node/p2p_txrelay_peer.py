#!/usr/bin/python3
"""A scripted peer for the transaction-relay tests of the peer manager.

    p2p_txrelay_peer.py [WAITS] connect PORT announce VERSION TXHEX

connects to the node on 127.0.0.1:PORT at protocol VERSION (asking for wtxid
relay from 70018 on), announces the transaction TXHEX (network form with
witness) by the id that version relays, computed here from the bytes, sends it,
prints "announced <type> <id>" and "done", and stays connected until killed.
WAITS are p2p_peer.py's.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from p2p_peer import keep, linger, say, take_waits  # noqa: E402
from test_framework.blocks import coinbase_txid  # noqa: E402
from test_framework.p2p import P2PConnection, compact_size, double_sha256, version_payload  # noqa: E402

MSG_TX = 1
MSG_WTX = 6


def txid(tx):
    """The txid of tx, read from its bytes by the functional tests' block reader
    (as the only transaction of a block with an empty header)."""
    return bytes.fromhex(coinbase_txid((bytes(80) + compact_size(1) + tx).hex()))[::-1]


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
    ident = double_sha256(tx) if kind == MSG_WTX else txid(tx)
    conn.send_message("inv", compact_size(1) + struct.pack("<I", kind) + ident)
    conn.send_message("tx", tx)
    say("announced", "wtx" if kind == MSG_WTX else "tx", ident[::-1].hex())


def main():
    argv = take_waits(sys.argv[1:])
    port, name = int(argv[1]), argv[2]
    globals()["scenario_" + name](port, *argv[3:])
    say("done")
    linger()


if __name__ == "__main__":
    main()
