"""Reading blocks a node serves: the block's bytes over REST (the node runs with
-rest) and the txid of its coinbase, computed from those bytes."""

import hashlib
import http.client

from test_framework.p2p import read_compact_size
from test_framework.util import assert_equal


def rest_block_hex(node, block_hash):
    conn = http.client.HTTPConnection("127.0.0.1", node.rpc_port, timeout=30)
    conn.request("GET", f"/rest/block/{block_hash}.hex")
    reply = conn.getresponse()
    assert_equal(reply.status, 200)
    text = reply.read().decode().strip()
    conn.close()
    return text


def coinbase_txid(block_hex):
    """The txid of a block's first transaction: the double SHA-256 of its form
    without witness data, read from the block's bytes."""
    data = bytes.fromhex(block_hex)
    pos = 80
    _, pos = read_compact_size(data, pos)
    start = pos
    version = data[pos:pos + 4]
    pos += 4
    witness = data[pos] == 0 and data[pos + 1] == 1
    if witness:
        pos += 2
    body_start = pos
    n_in, pos = read_compact_size(data, pos)
    for _ in range(n_in):
        pos += 36
        length, pos = read_compact_size(data, pos)
        pos += length + 4
    n_out, pos = read_compact_size(data, pos)
    for _ in range(n_out):
        pos += 8
        length, pos = read_compact_size(data, pos)
        pos += length
    body = data[body_start:pos]
    if witness:
        for _ in range(n_in):
            items, pos = read_compact_size(data, pos)
            for _ in range(items):
                length, pos = read_compact_size(data, pos)
                pos += length
    locktime = data[pos:pos + 4]
    assert start < pos
    stripped = version + body + locktime
    return hashlib.sha256(hashlib.sha256(stripped).digest()).digest()[::-1].hex()
