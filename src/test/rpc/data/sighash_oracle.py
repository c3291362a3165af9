# Checks ECDSA signatures against independently computed signature digests.
# Each input line: unsigned-tx-hex input-index script-code-hex amount hash-type
# mode(legacy|v0) pubkey-hex der-signature-hex; prints "ok" or "bad" per line.
import sys

import ecdsa
from zelno_ser import compact_size, dsha256, read_compact_size


def parse(raw):
    version = raw[0:4]
    i = 4
    n, i = read_compact_size(raw, i)
    vin = []
    for _ in range(n):
        prevout = raw[i:i + 36]
        i += 36
        length, i = read_compact_size(raw, i)
        i += length
        vin.append((prevout, raw[i:i + 4]))
        i += 4
    n, i = read_compact_size(raw, i)
    vout = []
    for _ in range(n):
        start = i
        i += 8
        length, i = read_compact_size(raw, i)
        i += length
        vout.append(raw[start:i])
    return version, vin, vout, raw[i:i + 4]


def legacy_digest(tx, idx, code, ht):
    version, vin, vout, locktime = tx
    base, acp = ht & 0x1f, ht & 0x80
    if base == 3 and idx >= len(vout):
        return (1).to_bytes(32, 'little')
    ins = [(j, v) for j, v in enumerate(vin) if not acp or j == idx]
    out = version + compact_size(len(ins))
    for j, (prevout, seq) in ins:
        script = code if j == idx else b''
        if j != idx and base in (2, 3):
            seq = b'\x00\x00\x00\x00'
        out += prevout + compact_size(len(script)) + script + seq
    if base == 2:
        outs = []
    elif base == 3:
        outs = [b'\xff' * 8 + b'\x00'] * idx + [vout[idx]]
    else:
        outs = vout
    out += compact_size(len(outs)) + b''.join(outs) + locktime + ht.to_bytes(4, 'little')
    return dsha256(out)


def v0_digest(tx, idx, code, amount, ht):
    version, vin, vout, locktime = tx
    base, acp = ht & 0x1f, ht & 0x80
    zero = b'\x00' * 32
    prevouts = zero if acp else dsha256(b''.join(p for p, _ in vin))
    sequences = zero if acp or base in (2, 3) else dsha256(b''.join(s for _, s in vin))
    if base not in (2, 3):
        outputs = dsha256(b''.join(vout))
    elif base == 3 and idx < len(vout):
        outputs = dsha256(vout[idx])
    else:
        outputs = zero
    prevout, seq = vin[idx]
    pre = (version + prevouts + sequences + prevout + compact_size(len(code)) + code + amount.to_bytes(8, 'little') + seq +
           outputs + locktime + ht.to_bytes(4, 'little'))
    return dsha256(pre)


for line in sys.stdin:
    txhex, idx, code, amount, ht, mode, pub, sig = line.split()
    tx = parse(bytes.fromhex(txhex))
    idx, amount, ht, code = int(idx), int(amount), int(ht), bytes.fromhex(code)
    digest = legacy_digest(tx, idx, code, ht) if mode == 'legacy' else v0_digest(tx, idx, code, amount, ht)
    key = ecdsa.VerifyingKey.from_string(bytes.fromhex(pub), curve=ecdsa.SECP256k1)
    try:
        good = key.verify_digest(bytes.fromhex(sig), digest, sigdecode=ecdsa.util.sigdecode_der)
    except ecdsa.BadSignatureError:
        good = False
    print('ok' if good else 'bad')
