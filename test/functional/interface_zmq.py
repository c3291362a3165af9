#!/usr/bin/python3
"""ZMQ notifications of a regtest zelnod, received by python3-zmq SUB sockets on
127.0.0.1 and on an ipc:// endpoint in the test's directory: three frames, each
notifier's little-endian counter from 0, the five topics' bodies (rawblock as
REST serves the block, rawtx as getrawtransaction gives it), two topics sharing
one bind, "A" and "R" with the mempool's sequence on a replacement,
-rpcserialversion=0, the high-water-mark options in getzmqnotifications, and a
failed bind that leaves no publisher."""

import os
import socket
import struct
import sys
import time

import base58

from test_framework.blocks import coinbase_txid, rest_block_hex
from test_framework.framework import SkipTest, ZelnoTestFramework
from test_framework.util import assert_equal, free_loopback_port

REGTEST_WIF_PREFIX = b"\xfe"
SECRET = bytes(range(1, 33))
RECEIVE_TIMEOUT_MS = 10000
SUBSCRIBE_WAIT = 0.5  # lets the subscriptions reach the node's PUB sockets


class Subscriber:
    def __init__(self, zmq, context, address):
        self.socket = context.socket(zmq.SUB)
        self.socket.setsockopt(zmq.SUBSCRIBE, b"")
        self.socket.setsockopt(zmq.RCVTIMEO, RECEIVE_TIMEOUT_MS)
        self.socket.setsockopt(zmq.LINGER, 0)
        self.socket.connect(address)
        self.counters = {}

    def receive(self, topic):
        """The next message, which must be of topic and carry that topic's next
        counter value; returns its body."""
        frames = self.socket.recv_multipart()
        assert_equal(len(frames), 3)
        assert_equal(frames[0].decode(), topic)
        assert_equal(len(frames[2]), 4)
        expected = self.counters.get(topic, 0)
        assert_equal(struct.unpack("<I", frames[2])[0], expected)
        self.counters[topic] = expected + 1
        return frames[1]

    def close(self):
        self.socket.close()


def sequence_body(hash_hex, label, mempool_sequence=None):
    body = bytes.fromhex(hash_hex) + label.encode()
    if mempool_sequence is not None:
        body += struct.pack("<Q", mempool_sequence)
    return body


class ZmqTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1

    def skip_test_if_missing(self):
        try:
            import zmq  # noqa: F401
        except ImportError:
            raise SkipTest("python3-zmq is not installed")

    def setup_network(self):
        self.add_nodes(self.num_nodes)

    def run_test(self):
        import zmq
        self.zmq = zmq
        self.context = zmq.Context()
        try:
            self.run_zmq()
        finally:
            self.context.destroy(linger=0)

    def subscribe(self, addresses):
        subs = [Subscriber(self.zmq, self.context, a) for a in addresses]
        time.sleep(SUBSCRIBE_WAIT)
        return subs

    def start_publishing(self, extra):
        self.port_block = free_loopback_port()
        self.port_tx = free_loopback_port()
        self.block_address = f"tcp://127.0.0.1:{self.port_block}"
        self.tx_address = f"tcp://127.0.0.1:{self.port_tx}"
        self.ipc_address = "ipc://" + os.path.join(self.tmpdir, "rawblock.sock")
        args = [
            "-rest", "-txindex",
            f"-zmqpubhashblock={self.block_address}", f"-zmqpubsequence={self.block_address}",
            f"-zmqpubrawblock={self.ipc_address}",
            f"-zmqpubhashtx={self.tx_address}", f"-zmqpubrawtx={self.tx_address}",
            "-zmqpubhashtxhwm=-1", "-zmqpubrawtxhwm=0", "-zmqpubhashblockhwm=4294968296",
            "-zmqpubsequencehwm=2500",
        ] + extra
        self.start_node(0, args)
        return self.subscribe([self.block_address, self.ipc_address, self.tx_address])

    def run_zmq(self):
        node = self.nodes[0]
        # A first run connects the genesis block, so no event precedes the subscribers.
        self.start_node(0)
        self.stop_node(0)
        blocks, raw, txs = self.start_publishing([])
        assert_equal(node.getzmqnotifications(), [
            {"type": "pubhashblock", "address": self.block_address, "hwm": 1000},
            {"type": "pubhashtx", "address": self.tx_address, "hwm": 1000},
            {"type": "pubrawblock", "address": self.ipc_address, "hwm": 1000},
            {"type": "pubrawtx", "address": self.tx_address, "hwm": 0},
            {"type": "pubsequence", "address": self.block_address, "hwm": 2500},
        ])

        wif = base58.b58encode_check(REGTEST_WIF_PREFIX + SECRET + b"\x01").decode()
        descriptor = node.getdescriptorinfo(f"wpkh({wif})")["descriptor"]
        address = node.deriveaddresses(descriptor)[0]

        hashes = node.generatetoaddress(101, address)
        coinbases = []
        for block_hash in hashes:
            # The connect notice comes before the tip's hash on the shared socket.
            assert_equal(blocks.receive("sequence"), sequence_body(block_hash, "C"))
            assert_equal(blocks.receive("hashblock").hex(), block_hash)
            block_hex = rest_block_hex(node, block_hash)
            assert_equal(raw.receive("rawblock").hex(), block_hex)
            txid = coinbase_txid(block_hex)
            coinbases.append(txid)
            assert_equal(txs.receive("hashtx").hex(), txid)
            assert_equal(txs.receive("rawtx").hex(), node.getrawtransaction(txid))

        # A replaceable spend, then its replacement: "A", then "R" and "A".
        first = self.spend(node, wif, address, coinbases[0], 0.001)
        first_id = node.sendrawtransaction(first)
        assert_equal(txs.receive("hashtx").hex(), first_id)
        assert_equal(txs.receive("rawtx").hex(), first)
        accepted = blocks.receive("sequence")
        assert_equal(accepted[:33], sequence_body(first_id, "A")[:33])
        assert_equal(len(accepted), 41)
        mempool_sequence = struct.unpack("<Q", accepted[33:])[0]

        second = self.spend(node, wif, address, coinbases[0], 0.01)
        second_id = node.sendrawtransaction(second)
        assert_equal(blocks.receive("sequence"), sequence_body(first_id, "R", mempool_sequence + 1))
        assert_equal(blocks.receive("sequence"), sequence_body(second_id, "A", mempool_sequence + 2))
        assert_equal(txs.receive("hashtx").hex(), second_id)
        assert_equal(txs.receive("rawtx").hex(), second)

        # Mined: the block's transactions in order, then its connect notice; a
        # transaction leaving the pool with its block is no "R".
        block_hash = node.generatetoaddress(1, address)[0]
        block_hex = rest_block_hex(node, block_hash)
        assert_equal(txs.receive("hashtx").hex(), coinbase_txid(block_hex))
        txs.receive("rawtx")
        assert_equal(txs.receive("hashtx").hex(), second_id)
        assert_equal(txs.receive("rawtx").hex(), second)
        assert_equal(blocks.receive("sequence"), sequence_body(block_hash, "C"))
        assert_equal(blocks.receive("hashblock").hex(), block_hash)
        assert_equal(raw.receive("rawblock").hex(), block_hex)
        for sub in (blocks, raw, txs):
            sub.close()

        # Without witness serialization: rawtx of a witness spend carries none.
        self.stop_node(0)
        blocks, raw, txs = self.start_publishing(["-rpcserialversion=0"])
        signed = self.spend(node, wif, address, coinbases[1], 0.001)
        txid = node.sendrawtransaction(signed)
        assert_equal(txs.receive("hashtx").hex(), txid)
        stripped = txs.receive("rawtx")
        assert stripped[4:6] != b"\x00\x01", "rawtx kept the witness marker"
        assert len(stripped) < len(bytes.fromhex(signed))
        assert_equal(stripped.hex(), node.getrawtransaction(txid))
        for sub in (blocks, raw, txs):
            sub.close()
        self.stop_node(0)

        # An address already taken: no notifier publishes, and the log says why.
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            busy = f"tcp://127.0.0.1:{taken.getsockname()[1]}"
            self.start_node(0, [f"-zmqpubhashblock={busy}", f"-zmqpubrawtx={self.tx_address}"])
            assert_equal(node.getzmqnotifications(), [])
            assert f"zmq: Unable to bind {busy} for pubhashblock" in node.read_debug_log(current_run=True)
            self.stop_node(0)

    @staticmethod
    def spend(node, wif, address, txid, fee):
        coinbase = node.getrawtransaction(txid, True)
        output = coinbase["vout"][0]
        amount = output["value"]
        raw = node.createrawtransaction([{"txid": txid, "vout": 0, "sequence": 0xfffffffd}],
                                        [{address: round(float(amount) - fee, 8)}])
        prevtx = {"txid": txid, "vout": 0, "scriptPubKey": output["scriptPubKey"]["hex"], "amount": amount}
        signed = node.signrawtransactionwithkey(raw, [wif], [prevtx])
        assert_equal(signed["complete"], True)
        return signed["hex"]


if __name__ == "__main__":
    sys.exit(ZmqTest().main())
