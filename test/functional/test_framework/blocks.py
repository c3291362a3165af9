"""Reading blocks a node serves: the block's bytes over REST (the node runs with
-rest) and the txid of its coinbase, computed from those bytes."""

import http.client

from test_framework.p2p import double_sha256, read_compact_size
from test_framework.util import assert_equal


def rest_block_hex(node, block_hash):
    conn = http.client.HTTPConnection("127.0.0.1", node.rpc_port, timeout=30)
    conn.request("GET", f"/rest/block/{block_hash}.hex")
    reply = conn.getresponse()
    assert_equal(reply.status, 200)
    text = reply.read().decode().strip()
    conn.close()
    return text


def parse_transaction(data, pos):
    """(transaction, next position) of the transaction serialised at pos: a dict
    of its txid, "size" (with witness), "stripped_size" (without), "witness"
    (whether any input has witness items), "inputs" as (txid, index) pairs,
    "sequences" of the inputs, "outputs" as (value, script bytes) pairs and
    "witnesses", one list of item bytes per input (empty without witness)."""
    start = pos
    version = data[pos:pos + 4]
    pos += 4
    witness = data[pos] == 0 and data[pos + 1] == 1
    if witness:
        pos += 2
    body_start = pos
    inputs, outputs, sequences = [], [], []
    n_in, pos = read_compact_size(data, pos)
    for _ in range(n_in):
        inputs.append((data[pos:pos + 32][::-1].hex(), int.from_bytes(data[pos + 32:pos + 36], "little")))
        pos += 36
        length, pos = read_compact_size(data, pos)
        pos += length
        sequences.append(int.from_bytes(data[pos:pos + 4], "little"))
        pos += 4
    n_out, pos = read_compact_size(data, pos)
    for _ in range(n_out):
        value = int.from_bytes(data[pos:pos + 8], "little", signed=True)
        pos += 8
        length, pos = read_compact_size(data, pos)
        outputs.append((value, data[pos:pos + length]))
        pos += length
    body = data[body_start:pos]
    has_items = False
    witnesses = [[] for _ in range(n_in)]
    if witness:
        for i in range(n_in):
            items, pos = read_compact_size(data, pos)
            has_items = has_items or items > 0
            for _ in range(items):
                length, pos = read_compact_size(data, pos)
                witnesses[i].append(data[pos:pos + length])
                pos += length
    locktime = data[pos:pos + 4]
    pos += 4
    stripped = version + body + locktime
    txid = double_sha256(stripped)[::-1].hex()
    return {"txid": txid, "size": pos - start, "stripped_size": len(stripped), "witness": has_items,
            "inputs": inputs, "sequences": sequences, "outputs": outputs, "witnesses": witnesses}, pos


def decode_transaction(hex_text):
    """parse_transaction of a whole transaction given as hex."""
    data = bytes.fromhex(hex_text)
    tx, end = parse_transaction(data, 0)
    assert_equal(end, len(data))
    return tx


def virtual_size(tx):
    """The weight over four, rounded up: stripped bytes count four times, witness
    bytes once."""
    return -(-(tx["stripped_size"] * 3 + tx["size"]) // 4)


def parse_block(block_hex):
    """(80-byte header, transactions as parse_transaction reads them) of a block."""
    data = bytes.fromhex(block_hex)
    count, pos = read_compact_size(data, 80)
    txs = []
    for _ in range(count):
        tx, pos = parse_transaction(data, pos)
        txs.append(tx)
    assert_equal(pos, len(data))
    return data[:80], txs


def coinbase_txid(block_hex):
    """The txid of a block's first transaction: the double SHA-256 of its form
    without witness data, read from the block's bytes."""
    return parse_block(block_hex)[1][0]["txid"]
