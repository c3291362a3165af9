#!/usr/bin/python3
"""The REST interface of a regtest zelnod (-rest -server -txindex): blocks,
blocks without transaction details, headers, chain information, transactions,
UTXO queries and block hashes by height, each in its binary, hex and JSON forms,
checked against the RPC answers and against the bytes Python serializes."""

import http.client
import json
import socket
import struct
import sys

from test_framework.blocks import coinbase_txid
from test_framework.framework import ZelnoTestFramework
from test_framework.p2p import compact_size, double_sha256
from test_framework.util import assert_equal

UNKNOWN = "ab" * 32


class RestTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [["-rest", "-server", "-txindex"]]

    def get(self, path, status=200, body=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.nodes[0].rpc_port, timeout=30)
        conn.request("POST" if body is not None else "GET", path, body)
        reply = conn.getresponse()
        data = reply.read()
        conn.close()
        assert_equal(reply.status, status, f"{path}: {data[:200]!r}")
        return data

    def exchange(self, text):
        """What the node sends back for text on one connection until it closes it."""
        with socket.create_connection(("127.0.0.1", self.nodes[0].rpc_port), timeout=30) as s:
            s.sendall(text.encode())
            data = b""
            while chunk := s.recv(65536):
                data += chunk
            return data

    def forms(self, path):
        """The bin, hex and parsed JSON answers of path + suffix."""
        raw = self.get(path + ".bin")
        text = self.get(path + ".hex").decode()
        assert_equal(text, raw.hex() + "\n")
        return raw, json.loads(self.get(path + ".json"))

    def run_test(self):
        node = self.nodes[0]
        hashes = node.generatetodescriptor(5, "raw(51)")
        tip = hashes[-1]

        for block_hash in (hashes[0], tip):
            raw, full = self.forms(f"/rest/block/{block_hash}")
            assert_equal(raw.hex(), node.getblock(block_hash, 0))
            assert_equal(double_sha256(raw[:80])[::-1].hex(), block_hash)
            assert_equal(full, node.getblock(block_hash, 2))
            assert_equal(full["tx"][0]["txid"], coinbase_txid(raw.hex()))
            raw_plain, plain = self.forms(f"/rest/block/notxdetails/{block_hash}")
            assert_equal(raw_plain, raw)
            assert_equal(plain, node.getblock(block_hash, 1))
        self.get(f"/rest/block/{UNKNOWN}.json", 404)

        raw, headers = self.forms(f"/rest/headers/3/{hashes[1]}")
        assert_equal(len(raw), 3 * 80)
        for i, header in enumerate(headers):
            assert_equal(raw[80 * i:80 * (i + 1)].hex(), node.getblockheader(hashes[1 + i], False))
            assert_equal(double_sha256(raw[80 * i:80 * (i + 1)])[::-1].hex(), hashes[1 + i])
            assert_equal(header, node.getblockheader(hashes[1 + i]))
        # Past the tip: up to the tip.
        assert_equal(len(self.forms(f"/rest/headers/9/{hashes[3]}")[1]), 2)

        assert_equal(json.loads(self.get("/rest/chaininfo.json")), node.getblockchaininfo())

        # A HEAD is answered with the headers of the GET, its length too, and no
        # body: the next reply on the kept connection is read whole.
        block_json = self.get(f"/rest/block/{tip}.json")
        for target, status, length in [(f"/rest/block/{tip}.json", 200, len(block_json)),
                                       ("/", 405, len(b"JSONRPC server handles only POST requests"))]:
            data = self.exchange(f"HEAD {target} HTTP/1.1\r\nHost: x\r\n\r\n"
                                 f"GET /rest/block/{tip}.json HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            head, _, rest = data.partition(b"\r\n\r\n")
            assert head.startswith(f"HTTP/1.1 {status} ".encode()), head
            lengths = [line.split(b":", 1)[1].strip() for line in head.split(b"\r\n")
                       if line.lower().startswith(b"content-length:")]
            assert_equal(lengths, [str(length).encode()])
            next_head, _, next_body = rest.partition(b"\r\n\r\n")
            assert next_head.startswith(b"HTTP/1.1 200 "), rest[:200]
            assert_equal(next_body, block_json)
        self.get("/rest/chaininfo.bin", 404)

        txid = coinbase_txid(node.getblock(tip, 0))
        raw, tx = self.forms(f"/rest/tx/{txid}")
        assert_equal(raw.hex(), node.getrawtransaction(txid))
        rpc_tx = node.getrawtransaction(txid, True)
        assert_equal(tx, {key: rpc_tx[key] for key in tx})
        assert_equal(tx["blockhash"], tip)

        for height in (0, 5):
            # The hex form is the hash as shown, not the hex of the raw bytes.
            expected = node.getblockhash(height)
            path = f"/rest/blockhashbyheight/{height}"
            assert_equal(self.get(path + ".bin"), bytes.fromhex(expected)[::-1])
            assert_equal(self.get(path + ".hex").decode(), expected + "\n")
            assert_equal(json.loads(self.get(path + ".json")), {"blockhash": expected})
        self.get("/rest/blockhashbyheight/6.json", 404)

        # The tip's coinbase output and one that does not exist.
        for prefix in ("/rest/getutxos", "/rest/getutxos/checkmempool"):
            raw, answer = self.forms(f"{prefix}/{txid}-0/{UNKNOWN}-0")
            script = b"\x51"
            value = round(rpc_tx["vout"][0]["value"] * 100_000_000)
            coin = struct.pack("<IIq", 0, 5, value) + compact_size(len(script)) + script
            expected = struct.pack("<i", 5) + bytes.fromhex(tip)[::-1] + compact_size(1) + b"\x01" + \
                compact_size(1) + coin
            assert_equal(raw, expected)
            assert_equal(answer["chainHeight"], 5)
            assert_equal(answer["chaintipHash"], tip)
            assert_equal(answer["bitmap"], "10")
            assert_equal(len(answer["utxos"]), 1)
            assert_equal(answer["utxos"][0]["height"], 5)
            assert_equal(answer["utxos"][0]["scriptPubKey"]["hex"], "51")
        # The same query as the binary request record of the getutxos message.
        request = b"\x00" + compact_size(2) + bytes.fromhex(txid)[::-1] + struct.pack("<I", 0) + \
            bytes.fromhex(UNKNOWN)[::-1] + struct.pack("<I", 0)
        assert_equal(self.get("/rest/getutxos.bin", body=request), expected)
        assert_equal(self.get("/rest/getutxos.hex", body=request.hex()).decode(), expected.hex() + "\n")


if __name__ == "__main__":
    sys.exit(RestTest().main())
