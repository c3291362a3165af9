#!/usr/bin/python3
"""Message signing on a regtest zelnod: a message signed over RPC with a key
made here verifies over RPC and, independently, by public key recovery in
python3-ecdsa over the message digest made with hashlib (zelno_ser)."""

import base64
import sys

import base58
import ecdsa

from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, assert_raises_rpc_error
from zelno_ser import dsha256, with_length

REGTEST_WIF_PREFIX = b"\xfe"
SECRET = bytes(range(40, 72))
MESSAGE_MAGIC = b"Zelno Signed Message:\n"


def message_digest(message):
    return dsha256(with_length(MESSAGE_MAGIC) + with_length(message))


class UtilTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1

    def run_test(self):
        node = self.nodes[0]
        key = ecdsa.SigningKey.from_string(SECRET, curve=ecdsa.SECP256k1)
        pubkey = key.get_verifying_key().to_string("compressed")
        wif = base58.b58encode_check(REGTEST_WIF_PREFIX + SECRET + b"\x01").decode()
        address = node.deriveaddresses(node.getdescriptorinfo(f"pkh({pubkey.hex()})")["descriptor"])[0]

        message = "Zelno e2e: \u00e9t\u00e9 \U0001f600"
        signature = node.signmessagewithprivkey(wif, message)
        assert_equal(node.verifymessage(address, signature, message), True)
        assert_equal(node.verifymessage(address, signature, message + "."), False)

        # Independently: the header byte names the recovery id of a compressed key.
        raw = base64.b64decode(signature)
        assert_equal(len(raw), 65)
        header = raw[0]
        assert 31 <= header <= 34, header
        digest = message_digest(message.encode())
        candidates = ecdsa.VerifyingKey.from_public_key_recovery_with_digest(
            raw[1:], digest, ecdsa.SECP256k1, sigdecode=ecdsa.util.sigdecode_string)
        recovered = candidates[header - 31].to_string("compressed")
        assert_equal(recovered, pubkey)

        assert_raises_rpc_error(-5, "Invalid private key", node.signmessagewithprivkey, "not a key", message)
        assert_raises_rpc_error(-3, "Malformed base64 encoding", node.verifymessage, address, "%%%", message)
        assert wif not in node.read_debug_log()


if __name__ == "__main__":
    sys.exit(UtilTest().main())
