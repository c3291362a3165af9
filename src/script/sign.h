#ifndef ZELNO_SCRIPT_SIGN_H
#define ZELNO_SCRIPT_SIGN_H

#include <coins.h>
#include <consensus/amount.h>
#include <pubkey.h>
#include <primitives/transaction.h>
#include <script/keyorigin.h>
#include <script/script.h>
#include <script/sighash.h>
#include <script/signature_checker.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <script/taproot_builder.h>
#include <script/transaction_checker.h>
#include <uint256.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// Solving and signing output scripts. Signing never throws or logs: it answers
// false and leaves what was missing in the SignatureData. Witness versions 2 and
// 3 are never solved here; their witness is left as found for the post-quantum
// signer of the wallet.

/** Makes one signature for a key in a fixed context. */
class BaseSignatureCreator
{
public:
    virtual ~BaseSignatureCreator() = default;
    virtual const BaseSignatureChecker& Checker() const = 0;
    /** ECDSA (BASE or WITNESS_V0) with the hash-type byte appended. */
    virtual bool CreateSig(const SigningProvider& provider, std::vector<unsigned char>& sig, const CKeyID& keyid,
                           const CScript& scriptCode, SigVersion sigversion) const = 0;
    /** Schnorr (TAPROOT or TAPSCRIPT); the hash-type byte only when not DEFAULT. */
    virtual bool CreateSchnorrSig(const SigningProvider& provider, std::vector<unsigned char>& sig,
                                  const XOnlyPubKey& pubkey, const uint256* leaf_hash, const uint256* merkle_root,
                                  SigVersion sigversion) const = 0;
};

/** Signs input nIn of a transaction. Schnorr signing needs txdata with the spent
 *  outputs; txdata must outlive the creator. */
class MutableTransactionSignatureCreator : public BaseSignatureCreator
{
    const CMutableTransaction* txTo;
    unsigned int nIn;
    int nHashType;
    CAmount amount;
    const GenericTransactionSignatureChecker<CMutableTransaction> checker;
    const PrecomputedTransactionData* m_txdata;

public:
    MutableTransactionSignatureCreator(const CMutableTransaction& tx, unsigned int input_idx, const CAmount& amount,
                                       int hash_type);
    MutableTransactionSignatureCreator(const CMutableTransaction& tx, unsigned int input_idx, const CAmount& amount,
                                       const PrecomputedTransactionData* txdata, int hash_type);
    const BaseSignatureChecker& Checker() const override { return checker; }
    bool CreateSig(const SigningProvider& provider, std::vector<unsigned char>& sig, const CKeyID& keyid,
                   const CScript& scriptCode, SigVersion sigversion) const override;
    bool CreateSchnorrSig(const SigningProvider& provider, std::vector<unsigned char>& sig, const XOnlyPubKey& pubkey,
                          const uint256* leaf_hash, const uint256* merkle_root, SigVersion sigversion) const override;
};

/** Accepts every ECDSA and Schnorr signature; everything else stays false. */
class DummySignatureChecker final : public BaseSignatureChecker
{
public:
    bool CheckECDSASignature(const std::vector<unsigned char>&, const std::vector<unsigned char>&, const CScript&,
                             SigVersion) const override
    {
        return true;
    }
    bool CheckSchnorrSignature(Span<const unsigned char>, Span<const unsigned char>, SigVersion,
                               const ScriptExecutionData&, ScriptError*) const override
    {
        return true;
    }
};
extern const BaseSignatureChecker& DUMMY_CHECKER;

/** Placeholders of a fixed size: a DER signature with R and S of the given lengths
 *  (71 bytes for 32/32, 72 for 33/32, hash type ALL) and 64 zero Schnorr bytes. */
class DummySignatureCreator final : public BaseSignatureCreator
{
    char m_r_len;
    char m_s_len;

public:
    DummySignatureCreator(char r_len, char s_len) : m_r_len(r_len), m_s_len(s_len) {}
    const BaseSignatureChecker& Checker() const override { return DUMMY_CHECKER; }
    bool CreateSig(const SigningProvider&, std::vector<unsigned char>& sig, const CKeyID&, const CScript&,
                   SigVersion) const override;
    bool CreateSchnorrSig(const SigningProvider&, std::vector<unsigned char>& sig, const XOnlyPubKey&,
                          const uint256*, const uint256*, SigVersion) const override;
};
extern const BaseSignatureCreator& DUMMY_SIGNATURE_CREATOR;
extern const BaseSignatureCreator& DUMMY_MAXIMUM_SIGNATURE_CREATOR;

/** Everything known about one input while it is signed. */
struct SignatureData {
    bool complete = false; //!< scriptSig and scriptWitness verified as a full solution
    bool witness = false;  //!< spent through a witness
    CScript scriptSig;
    CScript redeem_script;
    CScript witness_script;
    CScriptWitness scriptWitness;
    TaprootSpendData taproot_spend_data;
    /** ECDSA signatures (DER plus hash-type byte) by key. */
    std::map<CKeyID, std::pair<CPubKey, std::vector<unsigned char>>> signatures;
    std::map<CKeyID, std::pair<CPubKey, KeyOriginInfo>> known_pubkeys;
    std::vector<unsigned char> taproot_key_sig;
    std::map<std::pair<XOnlyPubKey, uint256>, std::vector<unsigned char>> taproot_leaf_sigs;
    std::vector<CKeyID> missing_pubkeys;
    std::vector<CKeyID> missing_sigs;
    uint160 missing_redeem_script;
    uint256 missing_witness_script;

    SignatureData() = default;
    explicit SignatureData(const CScript& script) : scriptSig(script) {}
    /** A complete record stays; a complete other replaces this one; otherwise adds
     *  other's scripts where unknown and its signatures for keys not yet signed. */
    void MergeSignatureData(SignatureData sigdata);
};

/** Records every ECDSA signature the wrapped checker accepts into a record. */
class DeferringSignatureChecker : public BaseSignatureChecker
{
protected:
    const BaseSignatureChecker& m_checker;

public:
    explicit DeferringSignatureChecker(const BaseSignatureChecker& checker) : m_checker(checker) {}
    bool CheckECDSASignature(const std::vector<unsigned char>& sig, const std::vector<unsigned char>& pubkey,
                             const CScript& scriptCode, SigVersion sigversion) const override
    {
        return m_checker.CheckECDSASignature(sig, pubkey, scriptCode, sigversion);
    }
    bool CheckSchnorrSignature(Span<const unsigned char> sig, Span<const unsigned char> pubkey, SigVersion sigversion,
                               const ScriptExecutionData& execdata, ScriptError* serror = nullptr) const override
    {
        return m_checker.CheckSchnorrSignature(sig, pubkey, sigversion, execdata, serror);
    }
    bool CheckPQRSignature(Span<const unsigned char> sig, Span<const unsigned char> pubkey, int witness_version,
                           Span<const unsigned char> program) const override
    {
        return m_checker.CheckPQRSignature(sig, pubkey, witness_version, program);
    }
    bool CheckLockTime(const CScriptNum& nLockTime) const override { return m_checker.CheckLockTime(nLockTime); }
    bool CheckSequence(const CScriptNum& nSequence) const override { return m_checker.CheckSequence(nSequence); }
};

class SignatureExtractorChecker final : public DeferringSignatureChecker
{
    SignatureData& sigdata;

public:
    SignatureExtractorChecker(SignatureData& sigdata, const BaseSignatureChecker& checker)
        : DeferringSignatureChecker(checker), sigdata(sigdata)
    {
    }
    bool CheckECDSASignature(const std::vector<unsigned char>& sig, const std::vector<unsigned char>& pubkey,
                             const CScript& scriptCode, SigVersion sigversion) const override;
};

/** The signature of pubkey: the recorded one, else a new one from creator (then
 *  recorded; a failure appends the key to missing_sigs). */
bool CreateSig(const BaseSignatureCreator& creator, SignatureData& sigdata, const SigningProvider& provider,
               std::vector<unsigned char>& sig_out, const CPubKey& pubkey, const CScript& scriptcode,
               SigVersion sigversion);

/** Solves fromPubKey through P2SH, witness version 0 and taproot into sigdata and
 *  verifies the result with the standard flags: true when sigdata is complete. */
bool ProduceSignature(const SigningProvider& provider, const BaseSignatureCreator& creator, const CScript& scriptPubKey,
                      SignatureData& sigdata);

/** Whether script could be signed if the private keys were present. */
bool IsSolvable(const SigningProvider& provider, const CScript& script);

/** Whether script is spent with a witness (P2SH only when provider knows the redeem
 *  script). */
bool IsSegWitOutput(const SigningProvider& provider, const CScript& script);

/** The input's scriptSig and witness become the record's (both always written). */
void UpdateInput(CTxIn& input, const SignatureData& data);

/** What input nIn (which must exist, asserted) already carries toward txout. */
SignatureData DataFromTransaction(const CMutableTransaction& tx, unsigned int nIn, const CTxOut& txout);

/** Signs every input it can from keystore (not null) and coins, verifies each
 *  input, and records a text per input that is not fully signed (a verified input
 *  loses its entry). True when input_errors is empty afterwards. */
bool SignTransaction(CMutableTransaction& mtx, const SigningProvider* keystore, const std::map<COutPoint, Coin>& coins,
                     int nHashType, std::map<int, std::string>& input_errors);

/** Signs input nIn (which must exist) from scratch; always writes the result into
 *  the input. No taproot: there is no precomputed data. */
bool SignSignature(const SigningProvider& provider, const CScript& fromPubKey, CMutableTransaction& txTo,
                   unsigned int nIn, const CAmount& amount, int nHashType);
bool SignSignature(const SigningProvider& provider, const CTransaction& txFrom, CMutableTransaction& txTo,
                   unsigned int nIn, int nHashType);

#endif // ZELNO_SCRIPT_SIGN_H
