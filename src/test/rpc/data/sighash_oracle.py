# Checks ECDSA signatures against independently computed signature digests.
# Each input line: unsigned-tx-hex input-index script-code-hex amount hash-type
# mode(legacy|v0) pubkey-hex der-signature-hex; prints "ok" or "bad" per line.
import hashlib
import sys

import ecdsa


def dsha(b):
    return hashlib.sha256(hashlib.sha256(b).digest()).digest()


def varint(n):
    if n < 0xfd:
        return bytes([n])
    if n <= 0xffff:
        return b'\xfd' + n.to_bytes(2, 'little')
    return b'\xfe' + n.to_bytes(4, 'little')


def read_varint(b, i):
    n = b[i]
    if n < 0xfd:
        return n, i + 1
    size = {0xfd: 2, 0xfe: 4, 0xff: 8}[n]
    return int.from_bytes(b[i + 1:i + 1 + size], 'little'), i + 1 + size


def parse(raw):
    version = raw[0:4]
    i = 4
    n, i = read_varint(raw, i)
    vin = []
    for _ in range(n):
        prevout = raw[i:i + 36]
        i += 36
        length, i = read_varint(raw, i)
        i += length
        vin.append((prevout, raw[i:i + 4]))
        i += 4
    n, i = read_varint(raw, i)
    vout = []
    for _ in range(n):
        start = i
        i += 8
        length, i = read_varint(raw, i)
        i += length
        vout.append(raw[start:i])
    return version, vin, vout, raw[i:i + 4]


def legacy_digest(tx, idx, code, ht):
    version, vin, vout, locktime = tx
    base, acp = ht & 0x1f, ht & 0x80
    if base == 3 and idx >= len(vout):
        return (1).to_bytes(32, 'little')
    ins = [(j, v) for j, v in enumerate(vin) if not acp or j == idx]
    out = version + varint(len(ins))
    for j, (prevout, seq) in ins:
        script = code if j == idx else b''
        if j != idx and base in (2, 3):
            seq = b'\x00\x00\x00\x00'
        out += prevout + varint(len(script)) + script + seq
    if base == 2:
        outs = []
    elif base == 3:
        outs = [b'\xff' * 8 + b'\x00'] * idx + [vout[idx]]
    else:
        outs = vout
    out += varint(len(outs)) + b''.join(outs) + locktime + ht.to_bytes(4, 'little')
    return dsha(out)


def v0_digest(tx, idx, code, amount, ht):
    version, vin, vout, locktime = tx
    base, acp = ht & 0x1f, ht & 0x80
    zero = b'\x00' * 32
    prevouts = zero if acp else dsha(b''.join(p for p, _ in vin))
    sequences = zero if acp or base in (2, 3) else dsha(b''.join(s for _, s in vin))
    if base not in (2, 3):
        outputs = dsha(b''.join(vout))
    elif base == 3 and idx < len(vout):
        outputs = dsha(vout[idx])
    else:
        outputs = zero
    prevout, seq = vin[idx]
    pre = (version + prevouts + sequences + prevout + varint(len(code)) + code + amount.to_bytes(8, 'little') + seq +
           outputs + locktime + ht.to_bytes(4, 'little'))
    return dsha(pre)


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
