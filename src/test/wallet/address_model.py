# An independent decoder of regtest addresses, from the published Base58Check,
# bech32 and bech32m definitions, standard library only (Base58Check from the
# shared zelno_ser helpers). One address per input line; one answer per line: "<kind> <version> <program hex> <output script hex>"
# with kind base58-pkh, base58-sh, bech32 or bech32m, or "invalid <reason>".
import sys

from zelno_ser import b58decode_check

CHARSET = "qpzry9x8gf2tvdw0s3jn54khce6mua7l"
HRP = "zlnrt"
PKH_VERSION, SH_VERSION = 0x7E, 0x8C
BECH32_CONST, BECH32M_CONST = 1, 0x2BC830A3


def polymod(values):
    gen = [0x3B6A57B2, 0x26508E6D, 0x1EA119FA, 0x3D4233DD, 0x2A1462B3]
    chk = 1
    for v in values:
        top = chk >> 25
        chk = (chk & 0x1FFFFFF) << 5 ^ v
        for i in range(5):
            if (top >> i) & 1:
                chk ^= gen[i]
    return chk


def bech32_decode(addr):
    if addr.lower() != addr:
        raise ValueError("case")
    pos = addr.rfind("1")
    hrp, data = addr[:pos], [CHARSET.index(c) for c in addr[pos + 1:]]
    if hrp != HRP:
        raise ValueError("hrp")
    const = polymod([ord(c) >> 5 for c in hrp] + [0] + [ord(c) & 31 for c in hrp] + data)
    if const not in (BECH32_CONST, BECH32M_CONST):
        raise ValueError("checksum")
    version, five = data[0], data[1:-6]
    acc, bits, prog = 0, 0, []
    for v in five:
        acc = (acc << 5) | v
        bits += 5
        while bits >= 8:
            bits -= 8
            prog.append((acc >> bits) & 0xFF)
    if bits >= 5 or (acc << (8 - bits)) & 0xFF:
        raise ValueError("padding")
    expected = BECH32_CONST if version == 0 else BECH32M_CONST
    if const != expected:
        raise ValueError("wrong checksum kind for version")
    return ("bech32" if const == BECH32_CONST else "bech32m"), version, bytes(prog)


def answer(addr):
    if addr.startswith(HRP + "1"):
        kind, version, prog = bech32_decode(addr)
        op = 0 if version == 0 else 0x50 + version
        return "%s %d %s %s" % (kind, version, prog.hex(), (bytes([op, len(prog)]) + prog).hex())
    body = b58decode_check(addr)
    if len(body) != 21:
        raise ValueError("length")
    if body[0] == PKH_VERSION:
        return "base58-pkh 0 %s 76a914%s88ac" % (body[1:].hex(), body[1:].hex())
    if body[0] == SH_VERSION:
        return "base58-sh 0 %s a914%s87" % (body[1:].hex(), body[1:].hex())
    raise ValueError("version byte")


for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    try:
        print(answer(line))
    except (ValueError, IndexError) as e:
        print("invalid", e)
