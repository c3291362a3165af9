#!/usr/bin/python3
"""PSBTs and inclusion proofs on a regtest zelnod. A PSBT made by the node
spends a coinbase paid to a key made here; the node fills in the previous
output, the signature is made here (digest by hashlib, ECDSA by python3-ecdsa)
and put into the PSBT by an independent PSBT writer, and the node finalises and
sends it. Once mined, the proof of inclusion is checked by verifytxoutproof and
by a partial merkle tree walk written here."""

import base64
import hashlib
import os
import sys

import base58
import ecdsa

from test_framework.blocks import coinbase_txid, rest_block_hex
from test_framework.framework import ZelnoTestFramework
from test_framework.p2p import double_sha256, read_compact_size
from test_framework.util import assert_equal, assert_raises_rpc_error
from zelno_ser import with_length

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "test", "consensus"))
import psbt_model  # noqa: E402

REGTEST_WIF_PREFIX = b"\xfe"
SECRET = bytes(range(7, 39))
SIGHASH_ALL = 1


def p2wpkh_digest(tx, index, pubkey_hash, amount):
    """The version 0 witness signature digest of a key-hash input, SIGHASH_ALL."""
    version, vin, vout, locktime = tx
    prevouts = double_sha256(b"".join(txin[0] for txin in vin))
    sequences = double_sha256(b"".join(txin[2] for txin in vin))
    outputs = double_sha256(b"".join(value + with_length(script) for value, script in vout))
    code = b"\x76\xa9\x14" + pubkey_hash + b"\x88\xac"
    return double_sha256(version + prevouts + sequences + vin[index][0] + with_length(code) +
                amount.to_bytes(8, "little") + vin[index][2] + outputs + locktime +
                SIGHASH_ALL.to_bytes(4, "little"))


def proof_matches(proof):
    """Walks the partial merkle tree of a serialized merkle block; returns the
    matched txids (display order) when the tree reproduces the header's root."""
    header, pos = proof[:80], 80
    total = int.from_bytes(proof[pos:pos + 4], "little")
    pos += 4
    count, pos = read_compact_size(proof, pos)
    hashes = [proof[pos + 32 * i:pos + 32 * (i + 1)] for i in range(count)]
    pos += 32 * count
    flag_bytes, pos = read_compact_size(proof, pos)
    flags = [(proof[pos + i // 8] >> (i % 8)) & 1 for i in range(8 * flag_bytes)]
    assert pos + flag_bytes == len(proof), "trailing bytes after the proof"

    def width(height):
        return (total + (1 << height) - 1) >> height

    height = 0
    while width(height) > 1:
        height += 1
    state = {"bit": 0, "hash": 0}
    matched = []

    def walk(h, pos_in_row):
        flag = flags[state["bit"]]
        state["bit"] += 1
        if h == 0 or not flag:
            digest = hashes[state["hash"]]
            state["hash"] += 1
            if h == 0 and flag:
                matched.append(digest[::-1].hex())
            return digest
        left = walk(h - 1, pos_in_row * 2)
        right = walk(h - 1, pos_in_row * 2 + 1) if pos_in_row * 2 + 1 < width(h - 1) else left
        return double_sha256(left + right)

    root = walk(height, 0)
    assert_equal(state["hash"], len(hashes))
    return matched if root == header[36:68] else None


class PsbtTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [["-rest", "-txindex"]]

    def run_test(self):
        node = self.nodes[0]
        key = ecdsa.SigningKey.from_string(SECRET, curve=ecdsa.SECP256k1)
        pubkey = key.get_verifying_key().to_string("compressed")
        pubkey_hash = hashlib.new("ripemd160", hashlib.sha256(pubkey).digest()).digest()
        wif = base58.b58encode_check(REGTEST_WIF_PREFIX + SECRET + b"\x01").decode()
        address = node.deriveaddresses(node.getdescriptorinfo(f"wpkh({wif})")["descriptor"])[0]
        public_descriptor = node.getdescriptorinfo(f"wpkh({pubkey.hex()})")["descriptor"]

        hashes = node.generatetoaddress(101, address)
        coinbase = coinbase_txid(rest_block_hex(node, hashes[0]))
        amount = node.getrawtransaction(coinbase, True)["vout"][0]["value"]
        send = round(float(amount) - 0.001, 8)

        psbt = node.createpsbt([{"txid": coinbase, "vout": 0}], [{address: send}])
        assert_equal(node.analyzepsbt(psbt)["inputs"][0]["next"], "updater")
        psbt = node.utxoupdatepsbt(psbt, [public_descriptor])
        decoded = node.decodepsbt(psbt)
        assert_equal(decoded["inputs"][0]["witness_utxo"]["scriptPubKey"]["address"], address)
        analysis = node.analyzepsbt(psbt)
        assert_equal(analysis["inputs"][0]["next"], "signer")
        assert_equal(analysis["next"], "signer")
        assert_equal(node.finalizepsbt(psbt)["complete"], False)

        # Signed here, outside the node.
        model, left = psbt_model.read_psbt(base64.b64decode(psbt))
        assert_equal(left, 0)
        value = int.from_bytes(model["inputs"][0]["wu"][0], "little")
        digest = p2wpkh_digest(model["tx"], 0, pubkey_hash, value)
        signature = key.sign_digest_deterministic(digest, sigencode=ecdsa.util.sigencode_der_canonize)
        model["inputs"][0]["sigs"][pubkey_hash] = (pubkey, signature + bytes([SIGHASH_ALL]))
        signed = base64.b64encode(psbt_model.write_psbt(model)).decode()

        assert_equal(node.decodepsbt(signed)["inputs"][0]["partial_signatures"],
                     {pubkey.hex(): (signature + bytes([SIGHASH_ALL])).hex()})
        assert_equal(node.analyzepsbt(signed)["next"], "finalizer")
        final = node.finalizepsbt(signed)
        assert_equal(final["complete"], True)
        accept = node.testmempoolaccept([final["hex"]])[0]
        assert_equal(accept["allowed"], True)
        txid = node.sendrawtransaction(final["hex"])
        assert_equal(txid, accept["txid"])
        # A copy spoiled by one bit in the signature no longer verifies.
        spoiled = bytearray(signature)
        spoiled[-1] ^= 1
        model["inputs"][0]["sigs"][pubkey_hash] = (pubkey, bytes(spoiled) + bytes([SIGHASH_ALL]))
        bad = node.finalizepsbt(base64.b64encode(psbt_model.write_psbt(model)).decode())
        assert_equal(bad["complete"], False)

        block = node.generatetoaddress(1, address)[0]
        for args in ([[txid]], [[txid], block]):
            proof = node.gettxoutproof(*args)
            assert_equal(node.verifytxoutproof(proof), [txid])
            assert_equal(proof_matches(bytes.fromhex(proof)), [txid])
        both = node.gettxoutproof([txid, coinbase_txid(rest_block_hex(node, block))], block)
        assert_equal(sorted(proof_matches(bytes.fromhex(both))), sorted(node.verifytxoutproof(both)))
        assert_raises_rpc_error(-5, "Not all transactions found in specified or retrieved block",
                                node.gettxoutproof, [coinbase], block)


if __name__ == "__main__":
    sys.exit(PsbtTest().main())
