#ifndef ZELNO_SCRIPT_SIGNATURE_CHECKER_H
#define ZELNO_SCRIPT_SIGNATURE_CHECKER_H

#include <script/execution_data.h>
#include <script/script.h>
#include <script/script_error.h>
#include <script/scriptnum.h>
#include <script/verify_flags.h>
#include <span.h>

#include <vector>

/** How the interpreter and the witness checks reach signatures, lock times and
 *  sequences without knowing the transaction. This base answers false to every
 *  question and sets no error, so evaluating a script with it yields only the
 *  stack a script pushes. Every operation is const; an implementation decides
 *  whether one object may be used from several threads at once. */
class BaseSignatureChecker
{
public:
    /** An ECDSA signature (DER plus a hash-type byte) of the digest of scriptCode. */
    virtual bool CheckECDSASignature(const std::vector<unsigned char>& /*sig*/, const std::vector<unsigned char>& /*pubkey*/,
                                     const CScript& /*scriptCode*/, SigVersion /*sigversion*/) const
    {
        return false;
    }

    /** A Schnorr signature (64 bytes, or 65 with a hash-type byte) under a 32-byte
     *  key, for the taproot key path or a tapscript. May set *serror on failure. */
    virtual bool CheckSchnorrSignature(Span<const unsigned char> /*sig*/, Span<const unsigned char> /*pubkey*/,
                                       SigVersion /*sigversion*/, const ScriptExecutionData& /*execdata*/,
                                       ScriptError* /*serror*/ = nullptr) const
    {
        return false;
    }

    /** A post-quantum signature and public key spending the 32-byte program of
     *  witness version 2 (ML-DSA-65) or 3 (SPHINCS+). */
    virtual bool CheckPQRSignature(Span<const unsigned char> /*sig*/, Span<const unsigned char> /*pubkey*/,
                                   int /*witness_version*/, Span<const unsigned char> /*program*/) const
    {
        return false;
    }

    /** The absolute lock time an OP_CHECKLOCKTIMEVERIFY operand (at least 0) demands. */
    virtual bool CheckLockTime(const CScriptNum& /*nLockTime*/) const { return false; }

    /** The relative lock an OP_CHECKSEQUENCEVERIFY operand (at least 0, disable bit
     *  clear) demands. */
    virtual bool CheckSequence(const CScriptNum& /*nSequence*/) const { return false; }

    virtual ~BaseSignatureChecker() = default;
};

#endif // ZELNO_SCRIPT_SIGNATURE_CHECKER_H
