#!/usr/bin/python3
"""The wallet dump file, read and written from its rules with the standard library
only: the oracle of the node's dump writer and reader.

    wallet_dump.py --read [NET]     reads a dump file on stdin; prints one JSON line
                                    per key entry {"kind": "key", "secret", "compressed",
                                    "time", "has_label", "label" (hex)} or script entry
                                    {"kind": "script", "script", "time"}
    wallet_dump.py --write [NET]    reads JSON lines on stdin (entries of the same
                                    shape; a key may carry "flag", "addr", "hdkeypath",
                                    a script "addr" and "time" null for "0") and prints
                                    the lines the node's writer makes of them
    wallet_dump.py --encode-label   hex label on stdin lines -> encoded text lines
    wallet_dump.py --decode-label   encoded text on stdin lines -> hex label lines

NET is "regtest" (the default), "test" or "main": it picks the secret-key prefix.
"""

import datetime
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "src", "test", "lib"))
import zelno_ser  # noqa: E402

SECRET_PREFIX = {"main": 0xC6, "test": 0xFE, "regtest": 0xFE}
EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)


b58encode_check = zelno_ser.b58encode_check


def encode_wif(secret, compressed, net="regtest"):
    return b58encode_check(bytes([SECRET_PREFIX[net]]) + secret + (b"\x01" if compressed else b""))


def decode_wif(text, net="regtest"):
    """(32 secret bytes, compressed) or None."""
    try:
        raw = zelno_ser.b58decode_check(text)
    except (ValueError, IndexError):
        return None
    if len(raw) == 33 and raw[0] == SECRET_PREFIX[net]:
        secret, compressed = raw[1:], False
    elif len(raw) == 34 and raw[0] == SECRET_PREFIX[net] and raw[33] == 1:
        secret, compressed = raw[1:33], True
    else:
        return None
    n = int.from_bytes(secret, "big")
    if not 0 < n < 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141:
        return None
    return secret, compressed


def format_time(t):
    return (EPOCH + datetime.timedelta(seconds=t)).strftime("%Y-%m-%dT%H:%M:%SZ")


def parse_time(text):
    """Seconds since 1970 of a "YYYY-MM-DDTHH:MM:SSZ" text; 0 for anything else."""
    try:
        moment = datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)
    except ValueError:
        return 0
    return max(0, int((moment - EPOCH).total_seconds()))


def encode_label(label):
    return "".join(chr(b) if 0x21 <= b <= 0x7F and b != 0x25 else "%%%02x" % b for b in label)


def _nibble(c):
    v = ord(c)
    v = v - 256 if v >= 128 else v  # as a signed byte
    return (v >> 6) * 9 + (v & 15)


def decode_label(text):
    """Bytes of an encoded label text (itself taken as Latin-1 bytes)."""
    out, i = bytearray(), 0
    while i < len(text):
        if text[i] == "%" and i + 2 < len(text):
            out.append(((_nibble(text[i + 1]) << 4) | _nibble(text[i + 2])) & 0xFF)
            i += 3
        else:
            out += text[i].encode("latin-1")
            i += 1
    return bytes(out)


def is_hex(text):
    return len(text) > 0 and len(text) % 2 == 0 and all(c in "0123456789abcdefABCDEF" for c in text)


def read_line(line, net="regtest"):
    """The entry of one line (without its end) or None."""
    if line.endswith("\r"):
        line = line[:-1]
    if not line or line[0] == "#":
        return None
    fields = line.split(" ")
    if len(fields) < 2:
        return None
    key = decode_wif(fields[0], net)
    if key:
        entry = {"kind": "key", "secret": key[0].hex(), "compressed": key[1], "time": parse_time(fields[1]),
                 "has_label": True, "label": ""}
        for field in fields[2:]:
            if field.startswith("#"):
                break
            if field in ("change=1", "reserve=1"):
                entry["has_label"] = False
            elif field.startswith("label="):
                entry["label"] = decode_label(field[6:]).hex()
                entry["has_label"] = True
        return entry
    if is_hex(fields[0]):
        return {"kind": "script", "script": fields[0].lower(), "time": parse_time(fields[1])}
    return None


def read_dump(text, net="regtest"):
    """Every entry of a dump file's text, in file order."""
    return [e for e in (read_line(line, net) for line in text.split("\n")) if e]


def write_key_line(entry, net="regtest"):
    line = "%s %s %s # addr=%s" % (encode_wif(bytes.fromhex(entry["secret"]), entry.get("compressed", True), net),
                                   format_time(entry["time"]), entry.get("flag", "change=1"), entry.get("addr", ""))
    if entry.get("hdkeypath"):
        line += " hdkeypath=" + entry["hdkeypath"]
    return line + "\n"


def write_script_line(entry):
    time = "0" if entry.get("time") is None else format_time(entry["time"])
    return "%s %s script=1 # addr=%s\n" % (entry["script"], time, entry.get("addr", ""))


def main(argv):
    mode = argv[1] if len(argv) > 1 else ""
    net = argv[2] if len(argv) > 2 else "regtest"
    stdin = sys.stdin.buffer.read().decode("latin-1")
    if mode == "--read":
        for entry in read_dump(stdin, net):
            print(json.dumps(entry, sort_keys=True))
    elif mode == "--write":
        out = ""
        for line in stdin.splitlines():
            entry = json.loads(line)
            out += write_key_line(entry, net) if entry["kind"] == "key" else write_script_line(entry)
        sys.stdout.write(out)
    elif mode == "--encode-label":
        for line in stdin.splitlines():
            print(encode_label(bytes.fromhex(line)))
    elif mode == "--decode-label":
        for line in stdin.split("\n")[:-1]:
            print(decode_label(line).hex())
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
