#ifndef ZELNO_SCRIPT_ENCODING_CHECKS_H
#define ZELNO_SCRIPT_ENCODING_CHECKS_H

#include <script/script.h>
#include <script/script_error.h>
#include <script/verify_flags.h>

#include <vector>

// Value rules for stack elements, shared by the interpreter, verification and
// template matching. All are pure and never throw.

/** False for an element of zero bytes (none included) and for negative zero (zero
 *  bytes and a last byte of 0x80); true otherwise. */
bool CastToBool(const std::vector<unsigned char>& element);

/** Whether data is pushed with the shortest opcode: OP_0 for empty data,
 *  OP_1..OP_16 and OP_1NEGATE for their one-byte values, else the direct push up to
 *  75 bytes, OP_PUSHDATA1 up to 255, OP_PUSHDATA2 up to 65,535. opcode must be a
 *  push opcode (at most OP_PUSHDATA4); anything else is a programming error. */
bool CheckMinimalPush(const std::vector<unsigned char>& data, opcodetype opcode);

/** Strict DER signature followed by one hash-type byte: 9 to 73 bytes, a sequence
 *  of two positive integers, each without a superfluous leading zero, and no byte
 *  beyond them but the hash type. */
bool IsValidSignatureEncoding(const std::vector<unsigned char>& sig);

/** Signature encoding rules of the flags. An empty signature always passes (it is
 *  how a failing check is given). With SCRIPT_VERIFY_DERSIG, SCRIPT_VERIFY_LOW_S or
 *  SCRIPT_VERIFY_STRICTENC it must be strict DER (else SCRIPT_ERR_SIG_DER); with
 *  LOW_S its S at most half the group order (else SCRIPT_ERR_SIG_HIGH_S); with
 *  STRICTENC its hash type, anyone-can-pay bit aside, 1, 2 or 3 (else
 *  SCRIPT_ERR_SIG_HASHTYPE). The low-S test needs an ECCVerifyHandle. The error is
 *  stored only when serror is given and the check fails. */
bool CheckSignatureEncoding(const std::vector<unsigned char>& sig, unsigned int flags, ScriptError* serror);

/** Public key encoding rules of the flags: with SCRIPT_VERIFY_STRICTENC, 33 bytes
 *  starting 0x02/0x03 or 65 bytes starting 0x04 (else SCRIPT_ERR_PUBKEYTYPE); with
 *  SCRIPT_VERIFY_WITNESS_PUBKEYTYPE under SigVersion::WITNESS_V0, compressed only
 *  (else SCRIPT_ERR_WITNESS_PUBKEYTYPE). Whether the key is on the curve is not
 *  checked here. The error is stored only when serror is given and the check fails. */
bool CheckPubKeyEncoding(const std::vector<unsigned char>& pubkey, unsigned int flags, SigVersion sigversion,
                         ScriptError* serror);

#endif // ZELNO_SCRIPT_ENCODING_CHECKS_H
