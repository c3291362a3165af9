#ifndef ZELNO_SCRIPT_TRANSACTION_CHECKER_H
#define ZELNO_SCRIPT_TRANSACTION_CHECKER_H

#include <consensus/amount.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/sighash.h>
#include <script/signature_checker.h>
#include <span.h>
#include <uint256.h>

#include <cstdint>
#include <vector>

/** The checker of one input of a transaction: computes the digests and verifies
 *  ECDSA, Schnorr and post-quantum signatures, lock times and sequences against
 *  it. The transaction and the precomputed data are not owned and must outlive the
 *  checker; neither is changed, so checkers of different inputs may run on
 *  different threads at once. The elliptic-curve checks need an ECCVerifyHandle.
 *
 *  Subclasses may put a cache in front of the two elliptic-curve hooks; the
 *  post-quantum check has no hook and always verifies in full. */
template <class T>
class GenericTransactionSignatureChecker : public BaseSignatureChecker
{
private:
    const T* txTo;
    const MissingDataBehavior m_mdb;
    unsigned int nIn;
    const CAmount amount;
    const PrecomputedTransactionData* txdata;

protected:
    /** sig is DER without the hash-type byte. */
    virtual bool VerifyECDSASignature(const std::vector<unsigned char>& vchSig, const CPubKey& vchPubKey,
                                      const uint256& sighash) const;
    /** sig is exactly 64 bytes. */
    virtual bool VerifySchnorrSignature(Span<const unsigned char> sig, const XOnlyPubKey& pubkey,
                                        const uint256& sighash) const;

public:
    /** Without precomputed data: the version 0 hashes are computed per check, and
     *  the Schnorr and post-quantum checks meet missing data (see mdb). */
    GenericTransactionSignatureChecker(const T* txToIn, unsigned int nInIn, const CAmount& amountIn,
                                       MissingDataBehavior mdb)
        : txTo(txToIn), m_mdb(mdb), nIn(nInIn), amount(amountIn), txdata(nullptr)
    {
    }
    GenericTransactionSignatureChecker(const T* txToIn, unsigned int nInIn, const CAmount& amountIn,
                                       const PrecomputedTransactionData& txdataIn, MissingDataBehavior mdb)
        : txTo(txToIn), m_mdb(mdb), nIn(nInIn), amount(amountIn), txdata(&txdataIn)
    {
    }

    /** False for a key whose size does not match its header, an empty signature,
     *  an unknown amount under witness version 0 (with MissingDataBehavior::FAIL)
     *  and a signature that does not verify. Encoding rules are the interpreter's. */
    bool CheckECDSASignature(const std::vector<unsigned char>& scriptSig, const std::vector<unsigned char>& vchPubKey,
                             const CScript& scriptCode, SigVersion sigversion) const override;
    /** sigversion TAPROOT or TAPSCRIPT and a 32-byte key (both asserted). Failures
     *  set SCRIPT_ERR_SCHNORR_SIG_SIZE, SCRIPT_ERR_SCHNORR_SIG_HASHTYPE or
     *  SCRIPT_ERR_SCHNORR_SIG; missing precomputed data fails without a code. */
    bool CheckSchnorrSignature(Span<const unsigned char> sig, Span<const unsigned char> pubkey, SigVersion sigversion,
                               const ScriptExecutionData& execdata, ScriptError* serror = nullptr) const override;
    /** Requires the version 0 hashes of the precomputed data. True when SHA-256 of
     *  pubkey is the 32-byte program and the signature of SignatureHashPQR
     *  verifies: version 2 ML-DSA-65 (3,309-byte signature, 1,952-byte key),
     *  version 3 SPHINCS+ (7,856-byte signature, 32-byte key). */
    bool CheckPQRSignature(Span<const unsigned char> sig, Span<const unsigned char> pubkey, int witness_version,
                           Span<const unsigned char> program) const override;
    bool CheckLockTime(const CScriptNum& nLockTime) const override;
    bool CheckSequence(const CScriptNum& nSequence) const override;
};

using TransactionSignatureChecker = GenericTransactionSignatureChecker<CTransaction>;
using MutableTransactionSignatureChecker = GenericTransactionSignatureChecker<CMutableTransaction>;

#endif // ZELNO_SCRIPT_TRANSACTION_CHECKER_H
