#ifndef ZELNO_PSBT_H
#define ZELNO_PSBT_H

#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/keyorigin.h>
#include <script/script.h>
#include <script/sighash.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <streams.h>
#include <util/error.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Partially signed transactions (ZLP174 version 0): an unsigned transaction with
// one record per input and per output holding what separate parties need to
// complete it. The records are plain values without locks; the previous
// transaction of an input is shared and immutable.
//
// Operations never throw for incomplete data: they answer false. An input or
// output index beyond the records throws std::out_of_range. Reading (Unserialize,
// DecodeRawPSBT) reports malformed bytes as std::ios_base::failure whose what()
// is the message followed by ": iostream error".

/** "psbt" followed by 0xFF. */
static constexpr uint8_t PSBT_MAGIC_BYTES[5] = {'p', 's', 'b', 't', 0xff};
/** Closes every map (read as a key of length zero). */
static constexpr uint8_t PSBT_SEPARATOR = 0x00;

// Record types of the global map.
static constexpr uint8_t PSBT_GLOBAL_UNSIGNED_TX = 0x00;
// Record types of an input map.
static constexpr uint8_t PSBT_IN_NON_WITNESS_UTXO = 0x00;
static constexpr uint8_t PSBT_IN_WITNESS_UTXO = 0x01;
static constexpr uint8_t PSBT_IN_PARTIAL_SIG = 0x02;
static constexpr uint8_t PSBT_IN_SIGHASH = 0x03;
static constexpr uint8_t PSBT_IN_REDEEMSCRIPT = 0x04;
static constexpr uint8_t PSBT_IN_WITNESSSCRIPT = 0x05;
static constexpr uint8_t PSBT_IN_ZLP32_DERIVATION = 0x06;
static constexpr uint8_t PSBT_IN_SCRIPTSIG = 0x07;
static constexpr uint8_t PSBT_IN_SCRIPTWITNESS = 0x08;
// Record types of an output map.
static constexpr uint8_t PSBT_OUT_REDEEMSCRIPT = 0x00;
static constexpr uint8_t PSBT_OUT_WITNESSSCRIPT = 0x01;
static constexpr uint8_t PSBT_OUT_ZLP32_DERIVATION = 0x02;

/** Records this program does not interpret, by whole key (type byte first). */
using PSBTUnknownMap = std::map<std::vector<unsigned char>, std::vector<unsigned char>>;
/** Key origins by public key. */
using PSBTKeyPaths = std::map<CPubKey, KeyOriginInfo>;

/** What one input needs to be signed, and its signatures and final scripts. */
struct PSBTInput {
    CTransactionRef non_witness_utxo;
    CTxOut witness_utxo;
    CScript redeem_script;
    CScript witness_script;
    CScript final_scriptSig;
    CScriptWitness final_scriptwitness;
    PSBTKeyPaths zlp32_derivs;
    /** Signatures by Hash160 of their public key. */
    std::map<CKeyID, std::pair<CPubKey, std::vector<unsigned char>>> partial_signatures;
    PSBTUnknownMap unknown;
    /** The sighash type signers are asked to use; 0 when not set. */
    int sighash = 0;

    /** No UTXO, signature, key origin, script or unknown record; final data and
     *  sighash are not looked at. */
    bool IsNull() const;
    /** Final data makes sigdata complete; otherwise adds the partial data. */
    void FillSignatureData(SignatureData& sigdata) const;
    /** A complete sigdata replaces the partial data by final data; otherwise its
     *  signatures, scripts and key origins are added where absent. */
    void FromSignatureData(const SignatureData& sigdata);
    /** Takes other's data where this record has none; maps unite with this
     *  record's entries winning. sighash is never merged. */
    void Merge(const PSBTInput& other);

    /** Leaves the partial data out when final data is present. */
    void Serialize(CDataStream& s) const;
    /** Reads one input map up to its separator. */
    void Unserialize(CDataStream& s);
};

/** What is known of one output's scripts and keys. */
struct PSBTOutput {
    CScript redeem_script;
    CScript witness_script;
    PSBTKeyPaths zlp32_derivs;
    PSBTUnknownMap unknown;

    bool IsNull() const;
    void FillSignatureData(SignatureData& sigdata) const;
    void FromSignatureData(const SignatureData& sigdata);
    void Merge(const PSBTOutput& other);

    void Serialize(CDataStream& s) const;
    void Unserialize(CDataStream& s);
};

/** An unsigned transaction with one PSBTInput per input and one PSBTOutput per
 *  output, in the same order (kept by the constructor, the reader, AddInput and
 *  AddOutput). */
struct PartiallySignedTransaction {
    std::optional<CMutableTransaction> tx;
    std::vector<PSBTInput> inputs;
    std::vector<PSBTOutput> outputs;
    PSBTUnknownMap unknown;

    PartiallySignedTransaction() = default;
    /** tx as given (callers pass one without scriptSigs and witnesses) with empty
     *  records. */
    explicit PartiallySignedTransaction(const CMutableTransaction& tx);

    bool IsNull() const;
    /** False, changing nothing, when tx holds an equal input (outpoint, scriptSig
     *  and sequence; witnesses not compared). Otherwise appends txin and a copy of
     *  psbtin after clearing psbtin's signatures and final data. */
    bool AddInput(const CTxIn& txin, PSBTInput& psbtin);
    /** Appends txout and a copy of psbtout; always true. */
    bool AddOutput(const CTxOut& txout, const PSBTOutput& psbtout);
    /** False, changing nothing, when the txids differ; otherwise merges every
     *  record of other into the record of the same index. */
    bool Merge(const PartiallySignedTransaction& other);
    /** The output spent by input input_index (which must exist): from the
     *  non-witness UTXO when present (false when it does not match the outpoint),
     *  else the witness UTXO. utxo is written only on success. */
    bool GetInputUTXO(CTxOut& utxo, int input_index) const;

    /** Magic, global map, input maps, output maps; tx must be present
     *  (asserted). Fails only on a key origin with an invalid public key
     *  ("Invalid CPubKey being serialized"). */
    void Serialize(CDataStream& s) const;
    /** Reads up to the last output map; trailing bytes stay in the stream. */
    void Unserialize(CDataStream& s);
};

/** The ZLP174 roles, in the order a PSBT passes through them. */
enum class PSBTRole {
    CREATOR,
    UPDATER,
    SIGNER,
    FINALIZER,
    EXTRACTOR,
};

/** "creator", "updater", "signer", "finalizer" or "extractor". */
std::string PSBTRoleName(PSBTRole role);

/** The input has a non-empty final scriptSig or a final witness with items. */
bool PSBTInputSigned(const PSBTInput& input);
/** The number of inputs for which PSBTInputSigned is false. */
size_t CountPSBTUnsignedInputs(const PartiallySignedTransaction& psbt);

/** Whether a PSBT can carry the signing of a spend of an output with this
 *  script: false for the post-quantum outputs (witness versions 2 and 3), for
 *  whose keys and signatures a PSBT has no fields. */
bool PSBTCanSpend(const CScript& script_pub_key);
/** The indexes of psbt's inputs that are not signed (PSBTInputSigned) and spend
 *  an output PSBTCanSpend refuses, as far as the input's previous output is known. */
std::vector<unsigned int> PostQuantumPSBTInputs(const PartiallySignedTransaction& psbt);

/** Learns output index's scripts and key origins from provider (pass one that
 *  hides private keys). psbt.tx must be present. */
void UpdatePSBTOutput(const SigningProvider& provider, PartiallySignedTransaction& psbt, int index);

/** The transaction's digest data, with the spent outputs when every input's is
 *  known. */
PrecomputedTransactionData PrecomputePSBTData(const PartiallySignedTransaction& psbt);

/** Signs input index with provider and finalises it when its signatures complete
 *  the script: true when the input is complete. Without txdata, placeholder
 *  signatures are made for every known public key (only for throw-away copies).
 *  With out_sigdata, what is still missing is copied into it. Final inputs are
 *  left alone (true). */
bool SignPSBTInput(const SigningProvider& provider, PartiallySignedTransaction& psbt, int index,
                   const PrecomputedTransactionData* txdata, int sighash = SIGHASH_ALL,
                   SignatureData* out_sigdata = nullptr);

/** Finalises every input whose partial signatures suffice (all are tried): true
 *  when every input is complete. */
bool FinalizePSBT(PartiallySignedTransaction& psbt);

/** FinalizePSBT, then on success result becomes tx with every input's final
 *  scriptSig and witness. On failure result is untouched. */
bool FinalizeAndExtractPSBT(PartiallySignedTransaction& psbt, CMutableTransaction& result);

/** out becomes the first of psbts (which must not be empty, asserted) with every
 *  following one merged in, in order; PSBTS_INCOMPATIBLE at the first one over
 *  another transaction (out keeps what was merged so far), else NONE. */
TransactionError CombinePSBTs(PartiallySignedTransaction& out, const std::vector<PartiallySignedTransaction>& psbts);

/** Reads a whole PSBT from bytes; false with the failure's text in error, or
 *  "extra data after PSBT" when bytes follow it. */
bool DecodeRawPSBT(PartiallySignedTransaction& psbt, const std::string& raw, std::string& error);
/** Decodes base64 first ("invalid base64"), then DecodeRawPSBT. */
bool DecodeBase64PSBT(PartiallySignedTransaction& psbt, const std::string& base64, std::string& error);
/** The base64 text of the serialized PSBT (tx must be present). */
std::string EncodeBase64PSBT(const PartiallySignedTransaction& psbt);

#endif // ZELNO_PSBT_H
