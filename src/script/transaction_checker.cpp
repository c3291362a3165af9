/*
 * Verifies signatures and lock-time conditions for the single input nIn of *txTo. Each signature
 * check screens its arguments, hands over to HandleMissingData when the amount or the precomputed
 * hashes it needs are lacking, computes a digest and verifies against it. ECDSA and Schnorr take
 * that last step through the virtual functions at the top. The two lock-time checks compare a
 * script operand with the transaction's own fields, first for kind and then for size. Nothing is
 * stored between calls, so the checks may run in any order.
 */
#include <script/transaction_checker.h>

#include <crypto/pq/mldsa65.h>
#include <crypto/pq/sphincs128s.h>
#include <crypto/sha256.h>

#include <cassert>
#include <cstring>

template <class T>
bool GenericTransactionSignatureChecker<T>::VerifyECDSASignature(const std::vector<unsigned char>& vchSig,
                                                                 const CPubKey& pubkey, const uint256& sighash) const
{
    return pubkey.Verify(sighash, vchSig);
}

template <class T>
bool GenericTransactionSignatureChecker<T>::VerifySchnorrSignature(Span<const unsigned char> sig,
                                                                   const XOnlyPubKey& pubkey,
                                                                   const uint256& sighash) const
{
    return pubkey.VerifySchnorr(sighash, sig);
}

template <class T>
bool GenericTransactionSignatureChecker<T>::CheckECDSASignature(const std::vector<unsigned char>& vchSigIn,
                                                                const std::vector<unsigned char>& vchPubKey,
                                                                const CScript& scriptCode, SigVersion sigversion) const
{
    const CPubKey pubkey(vchPubKey);
    // This test and the empty-signature test come ahead of the missing-amount test, so such input
    // returns false whatever m_mdb says.
    if (!pubkey.IsValid()) return false;

    // The last byte is the hash type; the rest is the DER signature.
    if (vchSigIn.empty()) return false;
    // A copy, because the parameter is const and the hash type has to come off: a 72-byte input
    // ending in 0x01 gives nHashType 1 and 71 bytes of DER. The empty test above must stay first,
    // since back() and pop_back() are undefined on an empty vector.
    std::vector<unsigned char> vchSig(vchSigIn);
    const int nHashType = vchSig.back();
    vchSig.pop_back();

    // A version 0 digest commits to the amount; a negative one means it is unknown.
    if (sigversion == SigVersion::WITNESS_V0 && amount < 0) return HandleMissingData(m_mdb);

    const uint256 sighash = SignatureHash(scriptCode, *txTo, nIn, nHashType, amount, sigversion, txdata);
    return VerifyECDSASignature(vchSig, pubkey, sighash);
}

template <class T>
bool GenericTransactionSignatureChecker<T>::CheckSchnorrSignature(Span<const unsigned char> sig,
                                                                  Span<const unsigned char> pubkey_in,
                                                                  SigVersion sigversion,
                                                                  const ScriptExecutionData& execdata,
                                                                  ScriptError* serror) const
{
    assert(sigversion == SigVersion::TAPROOT || sigversion == SigVersion::TAPSCRIPT);
    assert(pubkey_in.size() == 32);
    // Writes the code only when the caller passed a place for it; on success serror is left as it
    // was.
    const auto fail = [&](ScriptError code) {
        if (serror) *serror = code;
        return false;
    };

    if (sig.size() != 64 && sig.size() != 65) return fail(SCRIPT_ERR_SCHNORR_SIG_SIZE);
    uint8_t hashtype = SIGHASH_DEFAULT;
    if (sig.size() == 65) {
        hashtype = sig.back();
        // SIGHASH_DEFAULT is written only by leaving the byte off.
        if (hashtype == SIGHASH_DEFAULT) return fail(SCRIPT_ERR_SCHNORR_SIG_HASHTYPE);
        // Narrows the view without copying, so the hook sees 64 bytes for either accepted size.
        sig = sig.first(64);
    }

    // Has to precede the digest call, which dereferences txdata.
    if (!txdata) return HandleMissingData(m_mdb);
    uint256 sighash;
    // Any refusal by the digest function is reported as a hash type error, whatever its cause.
    if (!SignatureHashSchnorr(sighash, execdata, *txTo, nIn, hashtype, sigversion, *txdata, m_mdb)) {
        return fail(SCRIPT_ERR_SCHNORR_SIG_HASHTYPE);
    }
    if (!VerifySchnorrSignature(sig, XOnlyPubKey(pubkey_in), sighash)) return fail(SCRIPT_ERR_SCHNORR_SIG);
    return true;
}

template <class T>
bool GenericTransactionSignatureChecker<T>::CheckPQRSignature(Span<const unsigned char> sig,
                                                              Span<const unsigned char> pubkey, int witness_version,
                                                              Span<const unsigned char> program) const
{
    if (!txdata || !txdata->m_zlp143_segwit_ready) return HandleMissingData(m_mdb);
    if (program.size() != 32 || (witness_version != 2 && witness_version != 3)) return false;

    unsigned char key_hash[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(pubkey.data(), pubkey.size()).Finalize(key_hash);
    // Ties the key to the output before any signature work. The size test above guarantees that
    // program has the 32 bytes read here.
    if (std::memcmp(key_hash, program.data(), sizeof(key_hash)) != 0) return false;

    const uint256 digest = SignatureHashPQR(*txTo, nIn, witness_version, program, amount, txdata);
    if (witness_version == 2) {
        // The key reaches verify as a bare pointer with no length, so its size must be settled
        // here first.
        if (sig.size() != pq::MLDSA65::SIGNATURE_SIZE || pubkey.size() != pq::MLDSA65::PUBLIC_KEY_SIZE) return false;
        return pq::MLDSA65::verify(sig.data(), sig.size(), digest.data(), digest.size(), pubkey.data());
    }
    if (sig.size() != pq::SPHINCS128s::SIGNATURE_SIZE || pubkey.size() != pq::SPHINCS128s::PUBLIC_KEY_SIZE) return false;
    return pq::SPHINCS128s::verify(sig.data(), sig.size(), digest.data(), digest.size(), pubkey.data());
}

template <class T>
bool GenericTransactionSignatureChecker<T>::CheckLockTime(const CScriptNum& nLockTime) const
{
    // Heights and times cannot be compared: both must be of the same kind.
    const int64_t tx_lock_time = txTo->nLockTime;
    // With the transaction at LOCKTIME_THRESHOLD and an operand one below it, the size comparison
    // alone would pass; this test refuses the pair because one is a time and the other a height.
    if (!((tx_lock_time < LOCKTIME_THRESHOLD && nLockTime < LOCKTIME_THRESHOLD) ||
          (tx_lock_time >= LOCKTIME_THRESHOLD && nLockTime >= LOCKTIME_THRESHOLD))) {
        return false;
    }
    if (nLockTime > tx_lock_time) return false;

    // A final input would let the transaction ignore its lock time altogether.
    return txTo->vin[nIn].nSequence != CTxIn::SEQUENCE_FINAL;
}

template <class T>
bool GenericTransactionSignatureChecker<T>::CheckSequence(const CScriptNum& nSequence) const
{
    const int64_t tx_sequence = txTo->vin[nIn].nSequence;

    // Relative lock times apply from version 2 on (the version read unsigned).
    if (static_cast<uint32_t>(txTo->nVersion) < 2) return false;
    if (tx_sequence & CTxIn::SEQUENCE_LOCKTIME_DISABLE_FLAG) return false;

    // Keeps only the type flag and the value bits, so other bits on either side cannot affect the
    // result. With the type flag set on both, an operand value of 7 against a sequence value of 10
    // passes and 11 fails.
    const int64_t mask = CTxIn::SEQUENCE_LOCKTIME_TYPE_FLAG | CTxIn::SEQUENCE_LOCKTIME_MASK;
    const int64_t tx_masked = tx_sequence & mask;
    const CScriptNum operand_masked(nSequence.GetInt64() & mask);

    // The type flag lies above the value bits, so comparing with it tells whether it is set.
    // Without this test, an operand lacking the flag would be below every flagged sequence and
    // pass.
    if (!((tx_masked < CTxIn::SEQUENCE_LOCKTIME_TYPE_FLAG && operand_masked < CTxIn::SEQUENCE_LOCKTIME_TYPE_FLAG) ||
          (tx_masked >= CTxIn::SEQUENCE_LOCKTIME_TYPE_FLAG && operand_masked >= CTxIn::SEQUENCE_LOCKTIME_TYPE_FLAG))) {
        return false;
    }
    return operand_masked <= tx_masked;
}

// The member bodies are visible only in this source file, so other code links against these two
// instantiations; a further transaction type needs its own line here.
template class GenericTransactionSignatureChecker<CTransaction>;
template class GenericTransactionSignatureChecker<CMutableTransaction>;
