#!/usr/bin/python3
"""Raw transactions over RPC on a regtest zelnod: a key made here (its public
key by python3-ecdsa, its WIF by Python's base58 module) receives coins mined
to combo(pubkey); a spend is created, signed with that key, tested for mempool
acceptance, sent and found again; even with -debug=rpc the key never reaches
debug.log."""

import sys
import base58
import ecdsa

from test_framework.blocks import coinbase_txid, rest_block_hex
from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal

REGTEST_WIF_PREFIX = b"\xfe"
SECRET = bytes(range(1, 33))


class RawTransactionTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [["-rest", "-txindex", "-debug=rpc"]]

    def run_test(self):
        node = self.nodes[0]
        wif = base58.b58encode_check(REGTEST_WIF_PREFIX + SECRET + b"\x01").decode()
        descriptor = node.getdescriptorinfo(f"wpkh({wif})")["descriptor"]
        assert wif not in descriptor
        address = node.deriveaddresses(descriptor)[0]
        pubkey = ecdsa.SigningKey.from_string(SECRET, curve=ecdsa.SECP256k1).get_verifying_key().to_string("compressed")
        combo = node.getdescriptorinfo(f"combo({pubkey.hex()})")["descriptor"]
        assert address in node.deriveaddresses(combo)

        # Mining to combo() pays the key's witness output; the first coinbase
        # matures after 100 more blocks.
        hashes = node.generatetodescriptor(101, combo)
        txid = coinbase_txid(rest_block_hex(node, hashes[0]))
        coinbase = node.getrawtransaction(txid, True)
        output = coinbase["vout"][0]
        assert_equal(output["scriptPubKey"]["address"], address)

        amount = output["value"]
        send = float(amount) - 0.001
        raw = node.createrawtransaction([{"txid": txid, "vout": 0}], [{address: round(send, 8)}])
        prevtx = {"txid": txid, "vout": 0, "scriptPubKey": output["scriptPubKey"]["hex"], "amount": amount}
        signed = node.signrawtransactionwithkey(raw, [wif], [prevtx])
        assert_equal(signed["complete"], True)

        decoded = node.decoderawtransaction(signed["hex"])
        assert_equal(len(decoded["vin"][0]["txinwitness"]), 2)
        accept = node.testmempoolaccept([signed["hex"]])[0]
        assert_equal(accept["allowed"], True)
        assert_equal(accept["txid"], decoded["txid"])

        sent = node.sendrawtransaction(signed["hex"])
        assert_equal(sent, decoded["txid"])
        assert_equal(node.getrawtransaction(sent), signed["hex"])
        # A second send of the same transaction is harmless.
        assert_equal(node.sendrawtransaction(signed["hex"]), sent)

        # Mined, it is found through the transaction index with its block.
        block = node.generatetoaddress(1, address)[0]
        assert_equal(node.getrawtransaction(sent, True)["blockhash"], block)

        assert wif not in node.read_debug_log()


if __name__ == "__main__":
    sys.exit(RawTransactionTest().main())
