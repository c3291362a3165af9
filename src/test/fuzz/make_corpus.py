#!/usr/bin/python3
"""Writes the seed corpus of every fuzz target: src/test/fuzz/corpus/<target>/.

Every target gets the same few small inputs (empty, zeros, ones, two fixed
pseudo-random strings); a few get inputs of their own format as well. The output
is deterministic: run it again after adding a target and commit what it writes.
The fuzz binary reads a target's directory when ZELNO_SOURCE_DIR is set and no
input files are given (as under CTest); libFuzzer takes it as a corpus argument.
"""

import base64
import hashlib
import random
import re
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent
CORPUS = HERE / "corpus"

# x coordinate of the secp256k1 generator.
GENERATOR_X = bytes.fromhex("79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798")

# The regtest genesis block's hash, display order.
REGTEST_GENESIS = bytes.fromhex("05454d346456b01277aa2ecd50c392238b70199599166ec87e9d93144b8a78c6")


def targets():
    found = []
    for source in sorted(HERE.glob("*.cpp")):
        for line in source.read_text().splitlines():
            m = re.match(r"^FUZZ_TARGET(?:_INIT)?\(([A-Za-z0-9_]+)", line)
            if m:
                found.append(m.group(1))
    return found


def common(name):
    rng = random.Random(name)  # fixed per target
    return {
        "empty": b"",
        "zero": b"\x00",
        "zeros64": bytes(64),
        "ones64": b"\xff" * 64,
        "random64": bytes(rng.randrange(256) for _ in range(64)),
        "random400": bytes(rng.randrange(256) for _ in range(400)),
    }


def wallet_records_seeds():
    """One seed per sample record of the wallet's record codec."""
    import sys
    sys.path.insert(0, str(HERE.parents[2] / "test" / "functional" / "test_framework"))
    import wallet_records
    names = sorted(wallet_records.RECORDS)
    return {f"{i:02d}_{rtype}": bytes([names.index(rtype)]) + wallet_records.encode_value(rtype, value)
            for i, (rtype, _, value) in enumerate(wallet_records.SAMPLES)}


# The record types of the fuzz target wallet_load, in its selector order.
WALLET_LOAD_TYPES = ["acentry", "activeexternalspk", "activeinternalspk", "bestblock", "bestblock_nomerkle", "ckey",
                     "cpqkey", "cscript", "defaultkey", "destdata", "flags", "hdchain", "key", "keymeta", "minversion",
                     "mkey", "name", "orderposnext", "pool", "pqhdchain", "pqkey", "pqkeymeta", "purpose", "settings",
                     "tx", "version", "walletdescriptor", "walletdescriptorcache", "walletdescriptorckey",
                     "walletdescriptorkey", "walletdescriptorlhcache", "watchmeta", "watchs", "wkey"]


def wallet_load_seeds():
    """The whole wallets of the record codec and damaged or crafted variants of
    them, as record sets: a selector byte, then key fields and value with lengths."""
    import sys
    sys.path.insert(0, str(HERE.parents[2] / "test" / "functional" / "test_framework"))
    import wallet_records as wr

    def part(data):
        assert len(data) < 0x10000
        return bytes([len(data)]) if len(data) < 0xfd else b"\xfd" + struct.pack("<H", len(data))

    def encode(records):
        out = b""
        for rtype, fields, value in records:
            key = wr.encode_key(rtype, fields)[len(wr.ser_str(rtype)):]
            val = value if isinstance(value, bytes) else wr.encode_value(rtype, value)  # bytes: stored as is
            out += bytes([WALLET_LOAD_TYPES.index(rtype)]) + part(key) + key + part(val) + val
        return out

    def descriptor_variants(records):
        """The first descriptor record with crafted ranges (a range end of 2^31 is
        stored as the signed number it reads as) and with a value of garbage."""
        rtype, desc_id, value = next(r for r in records if r[0] == "walletdescriptor")
        def ranged(start, end, next_index):
            return [(rtype, desc_id, dict(value, range_start=start, range_end=end, next_index=next_index))]
        return {
            "range_end_2_31_minus_1": ranged(0, 2**31 - 1, 0),
            "range_end_2_31": ranged(0, -2**31, 0),
            "range_near_top": ranged(2**31 - 8, 2**31 - 1, 2**31 - 8),
            "descriptor_garbage": [(rtype, desc_id, bytes.fromhex("fd0100deadbeef"))],
        }

    seeds = {}
    for kind in ("legacy", "legacy-encrypted", "descriptor", "descriptor-encrypted"):
        records = [tuple(r) for r in wr.make_wallet(kind).records]
        seeds[kind] = encode(records)
        variants = {
            "minversion_169901": [("minversion", None, 169901)],
            "flag_bit_36": [("flags", None, (1 << 36) | (1 << 34))],
            "pqkey_type_3": [("pqkey", "12" * 32, {"type": 3, "pubkey": "34", "secret": "56"})],
            "mkey_beside_keys": [("mkey", 7, {"encrypted_key": "ee" * 48, "salt": "01" * 8})],
            "active_unknown_id": [("activeexternalspk", 1, "99" * 32)],
            "tx_wrong_txid": [("tx", "aa" * 32, {"tx": wr.TX_PLAIN})],
            "cache_missing_descriptor": [("walletdescriptorcache", ["ee" * 32, 0], "bc" * 74)],
            "pool_entry": [("pool", 9, {"time": 1, "pubkey": wr.PUB_C})],
            "version_300": [("version", None, 300)],
        }
        if kind.startswith("descriptor"):
            variants.update(descriptor_variants(records))
        for name, extra in variants.items():
            seeds[f"{kind}_{name}"] = encode(records + extra)
        if kind.endswith("-encrypted"):
            seeds[f"{kind}_missing_mkey"] = encode([r for r in records if r[0] != "mkey"])
    return seeds


def specific(name):
    if name == "wallet_load":
        return wallet_load_seeds()
    if name == "zelnounits_parse":
        # [unit + 1] text: grouped, signed, bounded and malformed amounts.
        return {"grouped_zln": b"\x01" + "12\u2009345.5".encode(), "negative_mzln": b"\x02-1 000.00001",
                "max_money_zelnit": b"\x04" + b"2100000000000000000", "past_max": b"\x01" + b"21000000000.00000001",
                "comma": b"\x01" + b"1,5", "two_points": b"\x03" + b"1.2.3", "fullwidth": b"\x01" + "\uff11".encode()}
    if name == "payment_request_merchant":
        # PKI type, then an issuer's and a subject's common name; the same with a
        # long-form length and with a length past the end.
        cn = b"\x06\x03\x55\x04\x03"
        head = b"\x08\x01\x12\x09x509+sha1\x1a\x40" + cn + b"\x13\x06Issuer" + cn
        return {"two_names": head + b"\x0c\x0bShop & Co <", "long_form": head + b"\x0c\x81" + b"x" * 200,
                "past_end": head + b"\x13\x10short", "sha256": b"\x12\x0bx509+sha256" + cn + cn + b"\x13\x01A"}
    if name == "wallet_records":
        return wallet_records_seeds()
    if name == "gui_receive_request":
        # version, id, date seconds, then the recipient: version, address, label,
        # amount, message, payment request, merchant.
        def cs(b):
            return bytes([len(b)]) + b
        head = struct.pack("<iqI", 1, 7, 1700000000) + struct.pack("<i", 1)
        return {"empty_recipient": struct.pack("<iqI", 1, 0, 0) + struct.pack("<i", 1) + b"\0\0" + bytes(8) + b"\0\0\0",
                "full": head + cs(b"zlnrt1qxyz") + cs("caf\u00e9".encode()) + struct.pack("<q", 150000000) +
                cs(b"hi") + cs(b"") + cs(b""),
                "cut_short": head + cs(b"zlnrt1qxyz")}
    if name == "gui_payment_connection":
        # Pieces come from the front, their sizes from the back (each less one,
        # three bytes read from the end, the last the highest): a URI with surplus in one piece, the
        # same in pieces of one byte, the null string, an odd and an oversized
        # length, and the longest string accepted.
        def qstring(text):
            data = text.encode("utf-16-be")
            return struct.pack(">I", len(data)) + data
        def pieces(stream, sizes):
            return stream + b"".join((s - 1).to_bytes(3, "little") for s in reversed(sizes))
        uri = qstring("zelno:zlnrt1qxyz?amount=1&label=caf\u00e9")
        return {"uri_oversent": pieces(uri + b"surplus", [len(uri) + 7]),
                "uri_bytewise": pieces(uri, [1] * len(uri)),
                "null_string": pieces(b"\xff" * 4 + b"more", [8]),
                "odd_length": pieces(struct.pack(">I", 3) + b"abc", [7]),
                "oversized": pieces(struct.pack(">I", 65538) + b"ab", [6]),
                "longest": pieces(qstring("a" * 32768) + b"x", [65541])}
    if name == "gui_payment_routing":
        # A request of this network, an address of another, a payment-request
        # link, the "//" form, a parser failure, a file and plain text.
        address = b"zlnrt1qw508d6qejxtdg4y5r3zarvary0c5xw7kq95sp7"
        return {"request": b"zelno:" + address + b"?amount=0.5&label=shop",
                "upper_prefix": b"ZELNO:" + address.upper(), "main_address": b"zelno:zln1qxyz?message=hi",
                "payment_request": b"zelno:?r=https://example.invalid/pay", "double_slash": b"zelno://" + address,
                "negative": b"zelno:" + address + b"?amount=-1", "required_unknown": b"zelno:" + address + b"?req-x=1",
                "file": b"/dev/null", "text": b"hello"}
    if name == "gui_third_party_links":
        # The id (ended by a backslash and another byte), then the list text.
        return {"two_links": b"0123abcd\\x https://a.example/tx/%s| file:///x |  |http://b.example/?id=%s%s",
                "first_dropped": b"ff\\x/path|https://a.example/%s",
                "odd_hosts": b"\\\\x HTTPS://[::1]:8080/%s|http://xn--bcher-kva.example/%s|https://user@/x|http://%41.example"}
    if name == "gui_options_store":
        # The bytes at the end pick the keys present and their kinds: every key,
        # then none; texts come from the front.
        return {"all_keys": b"abc|https://x.example/%s|de%2" + bytes([5, 1] * 12),
                "no_keys": bytes(12), "old_cache": b"\\x" + bytes([1, 100, 1, 1, 1]) + bytes([0] * 10)}
    if name == "settings_file":
        # Files the node writes and ones it must refuse: every value kind, nesting,
        # escapes, a duplicate key, another top-level value, trailing text.
        return {"node_written": b'{\n    "wallet": [\n        "a",\n        "b"\n    ],\n    "prune": 550\n}\n',
                "kinds": b'{"n":null,"t":true,"f":false,"i":-12,"d":1.5e3,"s":"x","a":[],"o":{"k":[1,{"z":""}]}}',
                "escapes": b'{"\\u00e9\\n":"\\ud83d\\ude00\\t\\"\\\\\\/"}',
                "duplicate": b'{"a":1,"a":2}', "array_top": b'[{"a":1}]', "trailing": b'{"a":1} x',
                "deep": b'{"a":' + b"[" * 40 + b"]" * 40 + b"}", "bom": b'\xef\xbb\xbf{"a":1}'}
    if name == "gui_payment_uri":
        return {"full": b"zelno:zlnrt1qxyz?amount=1.50000000&label=caf%C3%A9%20%2B&message=a%26b",
                "req_items": b"zelno:ZLNRT1QXYZ/?req-label=x&req-amount=2&foo=1",
                "negative": b"zelno:x?amount=-1", "unknown_required": b"zelno:x?req-foo=1",
                # Amount forms the unit parser reads or refuses, an empty amount,
                # a fragment, encoded separators, repeated and empty items.
                "amounts": b"ZELNO:x?amount=20999999.99999999&amount=&amount=0.1",
                "bad_amount": b"zelno:x?amount=1e3", "too_precise": b"zelno:x?amount=0.000000001",
                "fragment": b"zelno:x?label=a%23b%3Fc%26d#frag", "empty_items": b"zelno:x?&&=&label&message=%",
                "plus_space": b"zelno:x?label=a+b%2Bc%20d&req-message=m"}
    if name == "wallet_dump_file":
        # An empty label and no key, then the lines of a dump file: comments, a
        # key line of this network, a script line, a label with escapes.
        text = (b"# Wallet dump created by Zelno v0.3.1\n\n"
                b"cVt4o7BGAig1UXywgGSmARhxMdzP5qvQsxKkSsc1XEkw3tDTQFpy 2020-01-01T00:00:00Z label=a%20b%C3%A9 # addr=x\n"
                b"5187 0 script=1 # addr=y\r\n\n# End of dump\n")
        return {"dump_lines": b"\\a" + bytes(33) + b"\\a" + text}
    if name == "pubkey_deserialize":
        return {"compressed_generator": bytes([33, 2]) + GENERATOR_X}
    if name == "muhash_deserialize":
        one = (1).to_bytes(384, "little")
        modulus = 2**3072 - 1103717
        return {"one_over_one": one + one, "overflowing": b"\xff" * 768, "zero_denominator": one + bytes(384),
                "modulus_over_one": modulus.to_bytes(384, "little") + one,
                "past_modulus": (modulus + 5).to_bytes(384, "little") + (modulus + 1).to_bytes(384, "little"),
                "two_sets": (2**3071 + 12345).to_bytes(384, "little") + (3).to_bytes(384, "little")
                + (modulus - 2).to_bytes(384, "little") + (2**1000).to_bytes(384, "little") + b"element",
                "divisor_modulus": one + one + modulus.to_bytes(384, "little") + one + b"x"}
    if name == "extended_key_decode":
        # Depth 0, no parent, child 0, a chain code and the secret 1; the
        # generator as public key (and its x as secret) with a hardened child; the
        # deepest key.
        chain = bytes(range(32))
        return {"secret_one": bytes(9) + b"\x01" * 32 + bytes(32) + b"\x01",
                "generator_hardened": bytes(9) + chain + b"\x02" + GENERATOR_X + b"\x80\x00\x00\x05",
                "depth_255": b"\xff" + bytes(8) + chain + b"\x03" + GENERATOR_X + b"\x00\x00\x00\x07",
                # The secret 1 and a path of normal and hardened steps.
                "path": bytes(9) + chain + b"\x00" + b"\x00" * 31 + b"\x01" + bytes.fromhex(
                    "00000000" "80000001" "00000002" "7fffffff" "ffffffff" "00000005")}
    if name == "v1_transport_deserializer":
        return v1_transport_seeds()
    if name == "external_signer_enumerate":
        return {"two_devices": b'[{"fingerprint":"00000001","model":"trezor_t"},{"fingerprint":"00000002"}]',
                "repeat": b'[{"fingerprint":"00000000"},{"fingerprint":"00000003"}]',
                "error": b'[{"error":"Not initialized"}]', "not_a_list": b'{"fingerprint":"1"}'}
    if name == "external_signer_sign_answer":
        # The PSBT the target sends, answered as it came, with a record added, with
        # its output's amount changed, and the other answers a device can give.
        sent = small_psbt()
        changed = sent.replace(struct.pack("<q", 1000), struct.pack("<q", 999), 1)
        added = sent[:-1] + bytes([2, 0xfc, 1, 1, 7]) + b"\x00"
        return {"as_sent": b'{"psbt":"' + base64.b64encode(sent) + b'"}', "raw_as_sent": b"\x01" + sent,
                "raw_record_added": b"\x01" + added, "raw_amount_changed": b"\x01" + changed,
                "error": b'{"error":"the user refused on the device"}', "psbt_number": b'{"error":5,"psbt":5}',
                "not_base64": b'{"psbt":"***"}'}
    if name == "external_signer_display_answer":
        address = b"zlnrt1q0p5hxnve9x26azlpjsqxhjrmq5h9xdmm5yn7g5"
        return {"echoed": address + b'\n{"address":"' + address + b'"}', "other": address + b'\n{"address":"zlnrt1qx"}',
                "error": address + b'\n{"error":"Not initialized"}', "list": address + b'\n["' + address + b'"]'}
    if name == "mempool_dat":
        # Version 1, no records, no deltas, no unbroadcast txids.
        return {"empty_pool": struct.pack("<QQ", 1, 0) + b"\x00\x00"}
    if name == "i2p_sam_reply":
        # A request, its end mark, then a reply with a destination of 391 bytes.
        dest = bytes(range(256)) + bytes(128) + b"\x05\x00\x04\x00\x07\x00\x04"
        value = base64.b64encode(dest).translate(bytes.maketrans(b"+/", b"-~"))
        return {"dest_reply": b"DEST GENERATE SIGNATURE_TYPE=7\\x" + b"DEST REPLY PUB=" + value + b" PRIV=" + value}
    if name == "descriptor_parse":
        xpub = b"xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD265TMg7usUDFdp6W1EGMcet8"
        key = b"02" + GENERATOR_X.hex().encode()
        return {
            "wpkh_range": b"wpkh([deadbeef/84h/0h/0h]" + xpub + b"/0/*)",
            "sh_wsh_multi": b"sh(wsh(sortedmulti(1," + key + b"," + xpub + b"/1h/*h)))",
            "tr_tree": b"tr(" + key + b",{pk(" + GENERATOR_X.hex().encode() + b"),pk(" + xpub + b"/*)})",
            "combo_raw": b"combo(" + key + b")#00000000",
        }
    if name == "descriptor_infer":
        key = b"\x02" + GENERATOR_X
        return {
            "multisig_in_p2wsh": b"\x02\x51" + bytes([33]) + key + b"\x51\xae",
            "pubkey_in_p2sh": b"\x01" + bytes([33]) + key + b"\xac",
            "taproot": b"\x00\x51\x20" + GENERATOR_X,
        }
    if name in ("psbt_decode_raw", "psbt_decode_base64"):
        psbt = small_psbt()
        return {"witness_utxo": psbt if name == "psbt_decode_raw" else base64.b64encode(psbt)}
    if name == "rpc_client_convert":
        return {"getblock": b"getblock\n00ab\n2", "named": b"createpsbt\ninputs=[]\noutputs={\"a\":1}\nlocktime=x"}
    if name == "tor_reply_mapping":
        return {"protocolinfo_auth": b'AUTH METHODS=COOKIE,SAFECOOKIE COOKIEFILE="/var/run/tor/control auth\\\"cookie\\101"',
                "add_onion": b"ServiceID=abcdefghijklmnopqrstuvwxyz234567abcdefghijklmnopqrstuv"}
    if name == "tor_control_lines":
        return {"protocolinfo": b"\x12250-PROTOCOLINFO 1\x00\x1d250-AUTH METHODS=NULL\x00\x06250 OK"}
    if name == "gcs_filter":
        # Elements 01 02 and 03, then one value of 0 in 20 bits; from the end: P = 19,
        # M = 784931, the SipHash key halves, two elements.
        tail = bytes([2]) + bytes(range(8)) + bytes(range(8, 16)) + bytes([0x22, 0xFA, 0x0B, 0x00]) + bytes([19])
        return {"basic_params": b"\x01\x02\\x\x03\\x" + b"\x01\x00\x00\x0f" + tail}
    if name == "index_records":
        # A transaction position (file 0, offset 8, start 1); a locator of one hash.
        return {"tx_pos": b"\x00\x08\x01", "locator": struct.pack("<i", 301) + b"\x01" + bytes(range(32))}
    if name == "filter_index_records":
        # A height record naming the genesis block with zero hashes at position
        # (0, 0), no hash record, and a filter file holding the empty filter.
        value = bytes(64) + b"\x00\x00" + b"\\x"
        record = REGTEST_GENESIS[::-1] + b"\x01\x00"
        return {"empty_filter": value + record + b"\x00\x01"}
    if name == "coinstats_index_records":
        # The genesis block's record (its hash, then the figures: subsidy in the
        # total, the unspendable amount and the genesis amount), the empty set as
        # the stored state, and a locator; the flags are read from the end.
        subsidy = struct.pack("<q", 50 * 100000000)
        figures = bytes(32) + bytes(16) + bytes(8) + subsidy + subsidy + bytes(24) + subsidy + bytes(24)
        one = (1).to_bytes(384, "little")
        escape = lambda b: b.replace(b"\\", b"\\\\")
        return {"genesis_record": escape(figures) + b"\\x" + escape(one + one) + b"\\x" + b"\x01\x01\x00\x01"}
    if name == "rest_getutxos":
        txid = GENERATOR_X.hex().encode()
        # Outpoints in the target; the same query as a hex body.
        body = b"\x01\x01" + GENERATOR_X + struct.pack("<I", 1)
        return {"uri_checkmempool": b"/checkmempool/" + txid + b"-0/12.json",
                "hex_body": b".hex\x00" + body.hex().encode(),
                "bin_body": b".bin\x00" + body}
    if name == "wallet_file_probe":
        # Raw files: a regtest wallet's first page, an old-format file; and shaped
        # ones (first byte 1: flags, 16-bit size) at the size limits.
        sqlite = b"SQLite format 3\x00".ljust(68, b"\x00") + b"ZLNR"
        return {"sqlite_512": sqlite.ljust(512, b"\x00"),
                "old_4096": (bytes(12) + b"\x62\x31\x05\x00").ljust(4096, b"\x00"),
                "shaped_sqlite_511": b"\x01\x01" + struct.pack(">H", 511),
                "shaped_old_swapped_4096": b"\x01\x02" + struct.pack(">H", 4096)}
    if name == "process_message":
        return process_message_seeds()
    if name == "rpc_commands":
        return rpc_commands_seeds()
    if name == "wallet_rpc":
        return wallet_rpc_seeds()
    if name == "rest_requests":
        return rest_requests_seeds()
    if name == "http_jsonrpc":
        return http_jsonrpc_seeds()
    if name == "http_call_cost":
        return http_call_cost_seeds()
    if name == "chainparams_options":
        return chainparams_options_seeds()
    if name == "i2p_private_key":
        return i2p_private_key_seeds()
    return {}


def v1_message(command, payload, magic=b"ZLNR", checksum=None, length=None):
    """One framed message: magic, command padded to 12 bytes, length, checksum."""
    if checksum is None:
        checksum = hashlib.sha256(hashlib.sha256(payload).digest()).digest()[:4]
    name = command + bytes(12 - len(command))
    return magic + name + struct.pack("<I", len(payload) if length is None else length) + checksum + payload


def v1_transport_seeds():
    """Rounds of [chunk length - 1][chunk], beside the seeds of other chunkings
    written by hand: a whole message, and the header faults."""
    def rounds(data, size):
        return b"".join(bytes([len(data[i:i + size]) - 1]) + data[i:i + size] for i in range(0, len(data), size))
    verack = v1_message(b"verack", b"")
    ping = v1_message(b"ping", struct.pack("<Q", 7))
    return {
        "framed_verack": rounds(verack, 256),
        "framed_bad_command": rounds(v1_message(b"ver\x00ack", b"") + ping, 256),
        "framed_too_large": rounds(v1_message(b"block", b"", length=4_000_001) + verack, 256),
        "framed_wrong_magic": rounds(v1_message(b"verack", b"", magic=b"ZLN1"), 256),
    }


def rpc_commands_seeds():
    """Commands named in full: the flushes and the block-state commands that queue
    validation events and wait for the queue, and scan objects whose mix of the
    drawn value wraps."""
    def block(index):  # the value kind that names a block of the target's chain
        return b"\x05" + struct.pack(">I", index)
    return {
        "gettxoutsetinfo": b'#gettxoutsetinfo ["muhash"]',
        "gettxoutsetinfo_none": b'#gettxoutsetinfo ["none"]',
        "invalidate_first": b"#invalidateblock " + block(1),
        "reconsider_first": b"#reconsiderblock " + block(1),
        "precious_rival": b"#preciousblock " + block(4),
        "sync_queue": b"#syncwithvalidationinterfacequeue ",
        "scan_wrapping": b"#scantxoutset " + b"\x0a" + bytes(4) + b"\x0b\x7f\xff\xff\x03",
    }


def wallet_rpc_seeds():
    """Commands named in full, then the request path (0: "/", 1: the target's
    wallet, 3: a wallet not loaded), then JSON parameters or drawn values (kind 5:
    one of the wallet's addresses)."""
    def named(command, path, params):
        return b"#" + command + b" " + bytes([path]) + params
    return {
        "listtransactions": named(b"listtransactions", 1, b'["*", 10, 0, true]'),
        "getnewaddress_mldsa": named(b"getnewaddress", 0, b'["pq", "mldsa"]'),
        "getaddressinfo": named(b"getaddressinfo", 1, b"\x05" + bytes(4)),
        "createwallet_blank": named(b"createwallet", 0, b'["w1", false, true]'),
        "loadwallet_outside": named(b"loadwallet", 0, b'["../x"]'),
        "unloadwallet_own": named(b"unloadwallet", 1, b"[]"),
        # After the one above, a wallet of the same name that the target must not take for its own.
        "createwallet_own_name": named(b"createwallet", 0, b'["fuzz"]'),
        "setwalletflag": named(b"setwalletflag", 1, b'["avoid_reuse"]'),
        "rescanblockchain": named(b"rescanblockchain", 1, b"[0, 3]"),
        "wallet_not_loaded": named(b"getwalletinfo", 3, b"[]"),
    }


def rest_requests_seeds():
    """[endpoint][suffix] target [zero, body]: bytes 1 to 5 name the target's blocks
    (genesis, three on it, the rival), 6 its pool transaction, 7 the first coinbase."""
    tx, notx, block, chaininfo, info, contents, headers, utxos, height, other = range(10)
    plain, json, hexa, binary, raw = range(5)
    outpoints = b"\x01\x01" + GENERATOR_X + struct.pack("<I", 1)
    return {
        "tx_json": bytes([tx, json]) + b"\x06",
        "tx_hex_unknown": bytes([tx, hexa]) + b"\x07",
        "block_json": bytes([block, json]) + b"\x04",
        "block_bin_genesis": bytes([block, binary]) + b"\x01",
        "rival_json": bytes([block, json]) + b"\x05",
        "notxdetails_hex": bytes([notx, hexa]) + b"\x02",
        "chaininfo_json": bytes([chaininfo, json]),
        "chaininfo_bin": bytes([chaininfo, binary]),
        "mempool_info": bytes([info, json]),
        "mempool_contents": bytes([contents, json]),
        "headers_json": bytes([headers, json]) + b"5/\x01",
        "headers_bin_many": bytes([headers, binary]) + b"2000/\x02",
        "headers_zero": bytes([headers, hexa]) + b"0/\x01",
        "utxos_uri": bytes([utxos, json]) + b"/checkmempool/\x07-0/\x06-0",
        "utxos_bin_body": bytes([utxos, binary]) + b"\x00" + outpoints,
        "utxos_hex_body": bytes([utxos, hexa]) + b"\x00" + outpoints.hex().encode(),
        "height_json": bytes([height, json]) + b"3",
        "height_hex_past_tip": bytes([height, hexa]) + b"99",
        "height_bin": bytes([height, binary]) + b"0",
        "no_suffix": bytes([chaininfo, plain]),
        "unknown_endpoint": bytes([other, raw]) + b"nothing.json",
    }


def http_jsonrpc_seeds():
    """[choices] body: bits 0-2 the method (0-4 POST), 3-5 the user (none, bob,
    alice, carol), 6 whitelists by default, 7 the wallet path."""
    bob, alice, carol = 1 << 3, 2 << 3, 3 << 3
    return {
        "echo": bytes([bob]) + b'{"method":"fuzzecho","params":[1,[2]],"id":1}',
        "batch": bytes([bob]) + b'[{"method":"uptime","id":1},{"method":"fuzzfail","params":[-32601]},{"id":2},3,'
                               b'{"method":"nothing","params":"x"}]',
        "named": bytes([alice]) + b'{"method":"help","params":{"command":"uptime"},"id":"a"}',
        "named_echo": bytes([alice]) + b'{"method":"fuzzecho","params":{"second":2,"first":1},"id":null}',
        "batch_forbidden": bytes([alice]) + b'[{"method":"fuzzecho"},{"method":"getrpcinfo"}]',
        "empty_whitelist": bytes([carol]) + b"[]",
        "no_whitelist": bytes([bob | 64]) + b'{"method":"uptime"}',
        "invalid_request": bytes([bob]) + b'{"method":"fuzzfail","params":{"code":-32600}}',
        "wallet_path": bytes([bob | 128]) + b'{"method":"fuzzecho","params":[]}',
        "parse_error": bytes([bob]) + b'{"method":',
        "not_object": bytes([bob]) + b'"text"',
        "no_credentials": bytes([0]) + b"{}",
        "get": bytes([bob | 5]) + b"{}",
    }


def http_call_cost_seeds():
    """[piece size] [form: 0 raw, 1 a call, 2 a batch] [method index] [padding,
    16 bits] body: the issue's bodies whole and in chunks, at the bound and past it."""
    def seed(piece, form, method, padding, body):
        return bytes([piece, form, method]) + struct.pack(">H", padding) + body

    payment = b'{"method":"sendtoaddress","params":["zl1qexample",1]}'
    return {
        "large_count": seed(0, 0, 0, 0, b'{"method":"listtransactions","params":["*",100000]}'),
        "large_count_chunked": seed(7, 0, 0, 0, b'{"method":"listtransactions","params":{"count":100000}}'),
        "short_read_chunked": seed(3, 0, 0, 0, b'{"method":"getbalances","params":[]}'),
        "payment_at_bound": seed(0, 0, 0, 4096 - len(payment), payment),
        "payment_past_bound": seed(1, 0, 0, 4097 - len(payment), payment),
        "call": seed(0, 1, 7, 0, b'["*",1000]}'),
        "batch": seed(5, 2, 7, 0, b'[]},{"method":"getblockcount"}]'),
    }


def provider_words(words, signet):
    """An input of the chainparams_options target: each word is a list of
    dictionary indices and literal texts, encoded as its provider reads them
    (choices from the end, a word ended by a backslash and another byte)."""
    out = []
    for tokens in words:
        picks = []
        for t in tokens:
            if isinstance(t, int):
                picks.append(t)
            else:
                for ch in t.encode():
                    picks += [0xff, ch]
        out.append(bytes(reversed(picks)).replace(b"\\", b"\\\\"))
    return b"\\x".join(out) + bytes([1 if signet else 0])


CHAINPARAMS_WORDS = ["-signetchallenge=", "-signetseednode=", "-easypow", "-fastprune", "-testactivationheight=", "-vbparams=",
                     "-nosignetchallenge", "-notestactivationheight", "-novbparams", "segwit@", "zlp34@", "dersig@", "cltv@",
                     "csv@", "randomx@", "testdummy:", "taproot:", "pqr:", "@", ":", "0", "1", "-1", "2147483647",
                     "-9223372036854775808", "99999999999999999999", "51", "00", "ab", "0x", " ", "="]


def chainparams_options_seeds():
    w = CHAINPARAMS_WORDS.index
    return {
        "signet_challenge": provider_words([[w("-signetchallenge="), w("51")], [w("-signetseednode="), "127.0.0.1"]], True),
        "signet_two_challenges": provider_words([[w("-signetchallenge="), w("51")], [w("-signetchallenge="), w("00")]], True),
        "signet_not_hex": provider_words([[w("-signetchallenge="), w("0x")]], True),
        "regtest_heights": provider_words([[w("-testactivationheight="), w("segwit@"), w("1")],
                                           [w("-testactivationheight="), w("randomx@"), w("0")],
                                           [w("-testactivationheight="), w("segwit@"), "2"]], False),
        "regtest_bad_height": provider_words([[w("-testactivationheight="), w("csv@"), w("-1")]], False),
        "regtest_bad_name": provider_words([[w("-testactivationheight="), "p2sh@1"]], False),
        "regtest_vbparams": provider_words([[w("-vbparams="), w("testdummy:"), w("0"), w(":"), w("1"), w(":"), w("1")],
                                            [w("-vbparams="), w("pqr:"), w("-1"), w(":"), w("-9223372036854775808")],
                                            [w("-easypow")], [w("-fastprune")]], False),
        "regtest_bad_vbparams": provider_words([[w("-vbparams="), w("taproot:"), w("99999999999999999999"), w(":"), w("1")]], False),
    }


def i2p_private_key_seeds():
    """Key files: raw (the last byte odd), or shaped (even): the fixed part of a
    destination, the tail, then the certificate length (two bytes, low first)."""
    rng = random.Random("i2p_private_key")
    fixed = bytes(rng.randrange(256) for _ in range(385))

    def shaped(cert_len, tail):
        return fixed + tail + bytes([cert_len & 0xff, cert_len >> 8]) + b"\x00"

    return {
        "no_certificate": shaped(0, bytes(32)),
        "certificate": shaped(7, b"\x05\x00\x04\x00\x07\x00\x04" + bytes(600)),
        "certificate_cut": shaped(100, bytes(10)),
        "raw_destination": fixed + b"\x00\x03" + bytes(3) + bytes(64) + b"\x01",
        "raw_short": fixed[:200] + b"\x01",
    }


def small_psbt():
    """A PSBT of one input (with a witness UTXO and a partial signature) and one
    output (with a key origin)."""
    def record(key, value):
        return bytes([len(key)]) + key + bytes([len(value)]) + value

    pubkey = b"\x02" + GENERATOR_X
    tx = (struct.pack("<i", 2) + b"\x01" + bytes(32) + struct.pack("<I", 0) + b"\x00" + b"\xff" * 4 +
          b"\x01" + struct.pack("<q", 1000) + b"\x01\x51" + bytes(4))
    witness_utxo = struct.pack("<q", 2000) + b"\x16\x00\x14" + bytes(20)
    return (b"psbt\xff" + record(b"\x00", tx) + b"\x00" +
            record(b"\x01", witness_utxo) + record(b"\x02" + pubkey, b"\x30\x01") + record(b"\x03", struct.pack("<i", 1)) + b"\x00" +
            record(b"\x02" + pubkey, bytes(4) + struct.pack("<I", 0x80000000)) + b"\x00")


def message_record(msgtype, payload):
    """One record of the process_message input: type length, type, 2-byte length, payload."""
    name = msgtype.encode()
    return bytes([len(name)]) + name + struct.pack("<H", len(payload)) + payload


def process_message_seeds():
    """A version message on an unversioned inbound peer, and addr and addrv2
    messages on an inbound and an outbound peer that finished the handshake."""
    def net_addr(ip4, port, services):
        return struct.pack("<Q", services) + b"\0" * 10 + b"\xff\xff" + bytes(ip4) + struct.pack(">H", port)

    version = (struct.pack("<iQq", 70018, 9, 1_700_000_000) + net_addr([0, 0, 0, 0], 0, 0) + net_addr([0, 0, 0, 0], 0, 9)
               + struct.pack("<Q", 1) + b"\x06/seed/" + struct.pack("<i", 0) + b"\x01")
    addr = b"\x02" + b"".join(struct.pack("<IQ", 1_700_000_000, 1) + b"\0" * 10 + b"\xff\xff" + bytes([9, 9, 9, i])
                             + struct.pack(">H", 8333) for i in (1, 2))
    addrv2 = (b"\x02" + struct.pack("<I", 1_700_000_000) + b"\x01" + b"\x01\x04" + bytes([9, 9, 8, 1]) + struct.pack(">H", 8333)
              + struct.pack("<I", 1_700_000_000) + b"\x09" + b"\x04\x20" + bytes(range(32)) + struct.pack(">H", 8333))
    return {
        "inbound_version": bytes([0, 0]) + message_record("version", version),
        "inbound_addr": bytes([0, 2]) + message_record("addr", addr) + message_record("getaddr", b""),
        "outbound_addrv2": bytes([1, 2]) + message_record("addrv2", addrv2),
        "negotiation": bytes([0, 1]) + message_record("sendaddrv2", b"") + message_record("wtxidrelay", b"")
        + message_record("sendcmpct", b"\x00" + struct.pack("<Q", 2)) + message_record("verack", b""),
        "outbound_header_sync": bytes([1, 2])
        + message_record("getheaders", struct.pack("<i", 70018) + b"\x01" + bytes.fromhex(
            "c6788a4b14939ed8c86e1699951970b82392c350cd2eaa7712b05664344d4505") + bytes(32))
        + message_record("headers", b"\x01" + struct.pack("<i", 0x20000200) + bytes.fromhex(
            "c6788a4b14939ed8c86e1699951970b82392c350cd2eaa7712b05664344d4505") + bytes(32)
            + struct.pack("<III", 1_783_555_261, 0x207fffff, 0) + b"\x00")
        + message_record("headers", b"\x00"),
        "inbound_block": bytes([0, 2]) + message_record("block", struct.pack("<i", 0x20000200) + bytes(64)
                                                        + struct.pack("<III", 1_783_555_261, 0x207fffff, 0) + b"\x00"),
        **block_relay_seeds(),
        **transaction_relay_seeds(),
        **peer_service_seeds(),
    }


def block_relay_seeds():
    """getdata, getblocks, getblocktxn, cmpctblock and blocktxn on a peer that
    finished the handshake, about the genesis block and a block on it."""
    genesis = REGTEST_GENESIS[::-1]
    tx = (struct.pack("<i", 2) + b"\x01" + bytes(32) + b"\xff" * 4 + b"\x01\x51" + b"\xff" * 4
          + b"\x01" + struct.pack("<q", 5_000_000_000) + b"\x01\x51" + struct.pack("<I", 0))
    items = [(1, b"\x01" * 32), (5, b"\x01" * 32), (2, genesis), (0x40000002, genesis), (4, genesis), (3, genesis),
             (7, genesis)]
    getdata = bytes([len(items)]) + b"".join(struct.pack("<I", t) + h for t, h in items)
    header = (struct.pack("<i", 0x20000000) + genesis + bytes(32)
              + struct.pack("<III", 1_783_555_261, 0x207FFFFF, 0))
    cmpctblock = header + struct.pack("<Q", 7) + b"\x01" + bytes(range(6)) + b"\x01\x00" + tx
    return {
        "getdata_kinds": bytes([0, 2]) + message_record("getdata", getdata),
        "getblocks_genesis": bytes([0, 2]) + message_record("getblocks", struct.pack("<i", 70018) + b"\x01" + genesis
                                                            + bytes(32)),
        "getblocktxn": bytes([0, 2]) + message_record("getblocktxn", genesis + b"\x02\x00\x00")
        + message_record("getblocktxn", genesis + b"\x01\x05"),
        "cmpctblock_blocktxn": bytes([1, 2]) + message_record("sendcmpct", b"\x00" + struct.pack("<Q", 2))
        + message_record("cmpctblock", cmpctblock) + message_record("blocktxn", bytes(32) + b"\x01" + tx),
    }


def transaction_relay_seeds():
    """inv, tx and notfound on a peer that finished the handshake: announcements of
    every item type, an orphan whose parent is unknown, its duplicate and a
    witness transaction, and notfound answers."""
    def inv(items):
        return bytes([len(items)]) + b"".join(struct.pack("<I", t) + h for t, h in items)

    def tx(prevout_hash, witness):
        body_in = b"\x01" + prevout_hash + struct.pack("<I", 0) + b"\x00" + struct.pack("<I", 0xffffffff)
        body_out = b"\x01" + struct.pack("<q", 1000) + b"\x01\x51"
        if witness:
            return struct.pack("<i", 2) + b"\x00\x01" + body_in + body_out + b"\x01\x01\x07" + struct.pack("<I", 0)
        return struct.pack("<i", 2) + body_in + body_out + struct.pack("<I", 0)

    a, b = bytes(range(32)), bytes(range(32, 64))
    announce = inv([(1, a), (0x40000001, a), (6, b), (2, b), (5, a), (0x40000005, b), (3, a), (7, b)])
    orphan = tx(a, False)
    return {
        "inbound_inv": bytes([0, 2]) + message_record("inv", announce),
        "outbound_wtxid_inv": bytes([1, 1]) + message_record("wtxidrelay", b"") + message_record("verack", b"")
        + message_record("inv", announce) + message_record("notfound", inv([(6, b), (1, a), (2, b), (5, a)])),
        "inbound_orphans": bytes([0, 2]) + message_record("tx", orphan) + message_record("tx", orphan)
        + message_record("tx", tx(b, True)) + message_record("notfound", inv([(1, a)])),
        "block_relay_tx": bytes([4, 2]) + message_record("tx", orphan),
    }


def peer_service_seeds():
    """Stem transactions and announcements, the fee and bloom filter messages and
    compact filter requests, on an inbound peer that finished the handshake."""
    tx = (struct.pack("<i", 2) + b"\x01" + bytes(32) + struct.pack("<I", 0) + b"\x00" + struct.pack("<I", 0xffffffff)
          + b"\x01" + struct.pack("<q", 1000) + b"\x01\x51" + struct.pack("<I", 0))
    stem_inv = b"\x02" + struct.pack("<I", 5) + bytes(range(32)) + struct.pack("<I", 0x40000005) + b"\xff" * 32
    filterload = b"\x08" + bytes(range(8)) + struct.pack("<IIB", 3, 7, 1)
    return {
        "dandeliontx": bytes([0, 2]) + message_record("dandeliontx", tx) + message_record("inv", stem_inv)
        + message_record("dandeliontx", tx),
        "bloom": bytes([0, 2]) + message_record("filterload", filterload) + message_record("filteradd", b"\x04abcd")
        + message_record("filterclear", b"") + message_record("mempool", b""),
        "feefilter": bytes([0, 2]) + message_record("feefilter", struct.pack("<q", 1000))
        + message_record("feefilter", struct.pack("<q", -1)) + message_record("ping", struct.pack("<Q", 7))
        + message_record("pong", struct.pack("<Q", 7)),
        "getcfilters": bytes([0, 2]) + message_record("getcfilters", b"\x00" + struct.pack("<I", 0) + bytes(32))
        + message_record("getcfheaders", b"\x00" + struct.pack("<I", 0) + bytes(32))
        + message_record("getcfcheckpt", b"\x00" + bytes(32)),
    }


def main():
    for name in targets():
        directory = CORPUS / name
        directory.mkdir(parents=True, exist_ok=True)
        for seed, data in {**common(name), **specific(name)}.items():
            (directory / seed).write_bytes(data)


if __name__ == "__main__":
    main()
