"""A block miner independent of the node: it builds the coinbase, the merkle root
and the header from a getblocktemplate answer with hashlib, and searches the
nonce under double SHA-256 or under RandomX (Debian's librandomx through
ctypes)."""

import ctypes
import struct

from test_framework.p2p import compact_size, double_sha256

ALGO_RANDOMX = 1


def script_number_push(n):
    """The push of n as the node's coinbase height: OP_0, OP_1..OP_16, or its
    minimal little-endian bytes with a sign bit."""
    if n == 0:
        return b"\x00"
    if 1 <= n <= 16:
        return bytes([0x50 + n])
    data = bytearray()
    while n:
        data.append(n & 0xFF)
        n >>= 8
    if data[-1] & 0x80:
        data.append(0)
    return bytes([len(data)]) + bytes(data)


def serialize_tx(version, inputs, outputs, locktime=0, witnesses=None):
    """inputs: (txid bytes in internal order, index, script_sig, sequence);
    outputs: (value, script); witnesses: one stack (list of bytes) per input."""
    body = compact_size(len(inputs))
    for txid, index, script_sig, sequence in inputs:
        body += txid + struct.pack("<I", index) + compact_size(len(script_sig)) + script_sig + struct.pack("<I", sequence)
    body += compact_size(len(outputs))
    for value, script in outputs:
        body += struct.pack("<q", value) + compact_size(len(script)) + script
    stripped = struct.pack("<i", version) + body + struct.pack("<I", locktime)
    if not witnesses:
        return stripped, stripped
    wit = b""
    for stack in witnesses:
        wit += compact_size(len(stack)) + b"".join(compact_size(len(item)) + item for item in stack)
    full = struct.pack("<i", version) + b"\x00\x01" + body + wit + struct.pack("<I", locktime)
    return stripped, full


def merkle_root(txids):
    level = list(txids)
    while len(level) > 1:
        if len(level) % 2:
            level.append(level[-1])
        level = [double_sha256(level[i] + level[i + 1]) for i in range(0, len(level), 2)]
    return level[0]


def target_of(bits):
    exponent, mantissa = bits >> 24, bits & 0x7FFFFF
    return mantissa << (8 * (exponent - 3)) if exponent >= 3 else mantissa >> (8 * (3 - exponent))


def randomx_library():
    """Debian's librandomx through ctypes, with the signatures of the calls used
    here (a foreign call lets go of the interpreter lock, so threads hash in
    parallel)."""
    lib = ctypes.CDLL("librandomx.so.0")
    lib.randomx_get_flags.restype = ctypes.c_int
    lib.randomx_alloc_cache.restype = ctypes.c_void_p
    lib.randomx_alloc_cache.argtypes = [ctypes.c_int]
    lib.randomx_init_cache.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
    lib.randomx_create_vm.restype = ctypes.c_void_p
    lib.randomx_create_vm.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p]
    lib.randomx_calculate_hash.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p]
    lib.randomx_destroy_vm.argtypes = [ctypes.c_void_p]
    lib.randomx_release_cache.argtypes = [ctypes.c_void_p]
    return lib


class RandomX:
    """Light-mode RandomX hasher keyed by one seed, through librandomx."""

    def __init__(self, seed):
        lib = randomx_library()
        self._lib = lib
        flags = lib.randomx_get_flags()
        self._cache = lib.randomx_alloc_cache(flags)
        lib.randomx_init_cache(self._cache, seed, len(seed))
        self._vm = lib.randomx_create_vm(flags, self._cache, None)

    def hash(self, data):
        out = ctypes.create_string_buffer(32)
        self._lib.randomx_calculate_hash(self._vm, data, len(data), out)
        return out.raw

    def close(self):
        self._lib.randomx_destroy_vm(self._vm)
        self._lib.randomx_release_cache(self._cache)


class MinedBlock:
    def __init__(self, header, full, stripped):
        self.header = header  # 80 bytes
        self.hex = full.hex()  # with witness data
        self.stripped_hex = stripped.hex()

    @property
    def hash(self):
        return double_sha256(self.header)[::-1].hex()


def block_from_template(tmpl, payout=b"\x51", with_witness_nonce=True, nonce_limit=1 << 20):
    """A block from a template answer whose proof of work meets its bits. The
    coinbase pushes the height and pays everything to payout; with a witness
    commitment it carries the 32-byte zero witness nonce unless told not to."""
    commitment = bytes.fromhex(tmpl.get("default_witness_commitment", ""))
    outputs = [(tmpl["coinbasevalue"], payout)]
    if commitment:
        outputs.append((0, commitment))
    script_sig = script_number_push(tmpl["height"]) + b"\x00"
    witnesses = [[b"\x00" * 32]] if commitment and with_witness_nonce else None
    cb_stripped, cb_full = serialize_tx(2, [(b"\x00" * 32, 0xFFFFFFFF, script_sig, 0xFFFFFFFF)], outputs,
                                        witnesses=witnesses)
    txs_full = [cb_full] + [bytes.fromhex(t["data"]) for t in tmpl["transactions"]]
    txs_stripped = [cb_stripped] + [bytes.fromhex(t["data"]) for t in tmpl["transactions"]]
    txids = [double_sha256(cb_stripped)] + [bytes.fromhex(t["txid"])[::-1] for t in tmpl["transactions"]]
    root = merkle_root(txids)
    bits = int(tmpl["bits"], 16)
    target = target_of(bits)
    prefix = struct.pack("<i", tmpl["version"]) + bytes.fromhex(tmpl["previousblockhash"])[::-1] + root + \
        struct.pack("<II", tmpl["curtime"], bits)
    randomx = RandomX(bytes.fromhex(tmpl["randomx_seed"])) if tmpl["pow_algo_id"] == ALGO_RANDOMX else None
    try:
        for nonce in range(nonce_limit):
            header = prefix + struct.pack("<I", nonce)
            pow_hash = randomx.hash(header) if randomx else double_sha256(header)
            if int.from_bytes(pow_hash, "little") <= target:
                count = compact_size(len(txs_full))
                return MinedBlock(header, header + count + b"".join(txs_full),
                                  header + count + b"".join(txs_stripped))
    finally:
        if randomx:
            randomx.close()
    raise AssertionError("no nonce met the target")


def randomx_pow_hash(header, seed_display_hex):
    """The RandomX hash of an 80-byte header keyed by a seed block's hash given
    in display order, in display order."""
    randomx = RandomX(bytes.fromhex(seed_display_hex)[::-1])
    try:
        return randomx.hash(header)[::-1].hex()
    finally:
        randomx.close()
