"""Helpers of the wallet tests (a wallet's client is TestNode.wallet_rpc): the
independent address and descriptor models, wallet files written record by record with keys the
test holds, and a funder that mines to its own key and pays with raw
transactions signed by that key (no wallet involved)."""

import os
import subprocess
import sys
from decimal import Decimal

from . import wallet_records as wr

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
ADDRESS_MODEL = os.path.join(REPO, "src", "test", "wallet", "address_model.py")
DESCRIPTOR_MODEL = os.path.join(REPO, "src", "test", "consensus", "descriptor_model.py")
SER_LIB = os.path.join(REPO, "src", "test", "lib")
REGTEST_WIF_PREFIX = b"\xfe"
COIN = 100_000_000


def _run_model(script, text):
    env = dict(os.environ, PYTHONPATH=SER_LIB)
    out = subprocess.run([sys.executable, script], input=text, capture_output=True, text=True, env=env, check=True)
    return out.stdout.splitlines()


def decode_addresses(addresses):
    """Each address through the independent decoder: [kind, version, program hex,
    output script hex], or ["invalid", reason]."""
    lines = _run_model(ADDRESS_MODEL, "".join(a + "\n" for a in addresses))
    assert len(lines) == len(addresses), lines
    return [line.split(" ", 3) for line in lines]


def descriptor_scripts(descriptors):
    """The output script (hex) of each non-ranged descriptor, by the independent model."""
    lines = _run_model(DESCRIPTOR_MODEL, "".join(f"0 {d}\n" for d in descriptors))
    return [line.split()[0] for line in lines]


def amount(value):
    """A JSON amount as a Decimal of eight places."""
    return Decimal(str(value)).quantize(Decimal("0.00000001"))


def wif(secret):
    return wr.b58check(REGTEST_WIF_PREFIX + secret.to_bytes(32, "big") + b"\x01")


class KeyedSpec(wr.WalletSpec):
    """A wallet file's records that also remembers the secret of every plain key it
    adds, so the test can sign for the wallet's coins itself."""

    def __init__(self, *args, **kwargs):
        self.secrets = {}  # public key hex -> secret
        super().__init__(*args, **kwargs)

    def new_secret(self):
        self._last_secret = super().new_secret()
        return self._last_secret

    def add_legacy_key(self, meta=None):
        pub = super().add_legacy_key(meta)
        self.secrets[pub.hex()] = self._last_secret
        return pub

    def p2wpkh_address(self, pub):
        return wr.bech32_address(wr.REGTEST_HRP, 0, wr.hash160(pub))


def write_wallet(node, name, spec):
    """Writes spec as the wallet file of the wallet called name (not loaded)."""
    folder = os.path.join(node.chain_dir, "wallets", name)
    os.makedirs(folder, exist_ok=True)
    spec.write(os.path.join(folder, "wallet.dat"))
    return os.path.join(folder, "wallet.dat")


class Funder:
    """One key of the test's own: mines blocks to its P2WPKH address and pays from
    its mature coinbases with raw transactions signed by signrawtransactionwithkey."""

    def __init__(self, node, seed=7):
        self.node = node
        self.secret = int.from_bytes(wr.hashlib.sha256(b"funder" + bytes([seed])).digest(), "big") % wr._N
        self.pub = wr.pubkey_of(self.secret)
        self.address = wr.bech32_address(wr.REGTEST_HRP, 0, wr.hash160(self.pub))
        self.script = "0014" + wr.hash160(self.pub).hex()
        self.coins = []  # (txid, vout, Decimal amount, first tip height it may be spent at)

    def mine(self, count, node=None):
        """Mines count blocks to the funder; returns their hashes."""
        node = node or self.node
        hashes = node.generatetoaddress(count, self.address)
        for h in hashes:
            cb = node.getblock(h, 2)["tx"][0]
            self.coins.append((cb["txid"], 0, amount(cb["vout"][0]["value"]), node.getblock(h)["height"] + 99))
        return hashes

    def pay(self, outputs, fee=Decimal("0.001"), node=None, send=True):
        """Pays outputs ({address: amount}, or a list of (address, amount) pairs that
        may name one address twice) from one mature coin, change to the funder;
        returns (txid, hex)."""
        node = node or self.node
        pairs = list(outputs.items()) if isinstance(outputs, dict) else list(outputs)
        height = node.getblockcount()
        total = sum(amount(v) for _, v in pairs)
        for i, (txid, vout, value, h) in enumerate(self.coins):
            if height >= h and value >= total + fee:
                break
        else:
            raise AssertionError("the funder has no mature coin large enough")
        del self.coins[i]
        outs = [(int(amount(v) * COIN), node.validateaddress(a)["scriptPubKey"]) for a, v in pairs]
        change = value - total - fee
        if change > 0:
            outs.append((int(change * COIN), self.script))
        raw = wr.wallet_tx([(txid, vout)], outs)
        signed = node.signrawtransactionwithkey(raw, [wif(self.secret)], [
            {"txid": txid, "vout": vout, "scriptPubKey": self.script, "amount": str(value)}])
        assert signed["complete"], signed
        new_txid = node.sendrawtransaction(signed["hex"]) if send else node.decoderawtransaction(signed["hex"])["txid"]
        if change > 0:
            self.coins.append((new_txid, len(outs) - 1, change, 0))
        return new_txid, signed["hex"]
