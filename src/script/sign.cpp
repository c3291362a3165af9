/*
 * Turns an output script into the scriptSig and witness that spend it, and reads signatures back
 * out of inputs that are already partly signed. ProduceSignature drives the work: SignStep solves
 * one script layer at a time, the result of a hash layer is the next script to solve, and the
 * finished stacks are run through VerifyScript before they count as complete. SignatureData is the
 * state shared by all these steps, holding scripts and signatures found so far as well as what was
 * missing. SignTransaction first fills that record from the input with DataFromTransaction, so
 * signatures made earlier by other parties are kept and reused. The signature itself comes from a
 * creator object, either a real one bound to a transaction input or a dummy that yields
 * placeholders for solvability and size questions.
 */
#include <script/sign.h>

#include <hash.h>
#include <key.h>
#include <policy/policy.h>
#include <script/interpreter.h>
#include <script/verify_script.h>
#include <crypto/ripemd160.h>

#include <cassert>

using valtype = std::vector<unsigned char>;

namespace {

// These objects back the public DUMMY_ references defined further down. R of 33 bytes stands for
// the DER case where the top bit of R is set and a leading zero byte is needed, which makes the
// signature one byte longer.
const DummySignatureChecker g_dummy_checker;
const DummySignatureCreator g_dummy_creator(32, 32);
const DummySignatureCreator g_dummy_maximum_creator(33, 32);

// Length of the prefix that serialization puts before a count or a byte string: 252 takes 1 byte,
// 253 takes 3, 65536 takes 5.
size_t CompactSizeLength(uint64_t n)
{
    if (n < 253) return 1;
    if (n <= 0xFFFF) return 3;
    if (n <= 0xFFFFFFFF) return 5;
    return 9;
}

// Serialized size of a witness stack: count, then each element with its length.
size_t StackSize(const std::vector<valtype>& stack)
{
    size_t size = CompactSizeLength(stack.size());
    for (const auto& item : stack) size += CompactSizeLength(item.size()) + item.size();
    return size;
}

// Looks up a script by its hash, first in the provider and then among the scripts already in the
// record. The second source lets an input be completed whose script is known only because an
// earlier signer left it there. The hash comparison ensures that a recorded script is used only
// for the output that commits to it.
bool GetCScript(const SigningProvider& provider, const SignatureData& sigdata, const CScriptID& scriptid,
                CScript& script)
{
    if (provider.GetCScript(scriptid, script)) return true;
    if (CScriptID(sigdata.redeem_script) == scriptid) {
        script = sigdata.redeem_script;
        return true;
    }
    if (CScriptID(sigdata.witness_script) == scriptid) {
        script = sigdata.witness_script;
        return true;
    }
    return false;
}

// Resolves a key hash to a public key. The record is asked before the provider, so a key that
// arrived together with someone else's signature is enough and the provider need not know it.
bool GetPubKey(const SigningProvider& provider, const SignatureData& sigdata, const CKeyID& address, CPubKey& pubkey)
{
    const auto it = sigdata.signatures.find(address);
    if (it != sigdata.signatures.end()) {
        pubkey = it->second.first;
        return true;
    }
    const auto pk_it = sigdata.known_pubkeys.find(address);
    if (pk_it != sigdata.known_pubkeys.end()) {
        pubkey = pk_it->second.first;
        return true;
    }
    return provider.GetPubKey(address, pubkey);
}

// Returns the signature of pubkey for one leaf, reusing a recorded one. The leaf hash is part of
// the lookup key because the same public key may occur in several leaves, and a signature commits
// to the leaf it was made for.
bool CreateTaprootScriptSig(const BaseSignatureCreator& creator, SignatureData& sigdata,
                            const SigningProvider& provider, valtype& sig_out, const XOnlyPubKey& pubkey,
                            const uint256& leaf_hash, SigVersion sigversion)
{
    const auto lookup_key = std::make_pair(pubkey, leaf_hash);
    const auto it = sigdata.taproot_leaf_sigs.find(lookup_key);
    if (it != sigdata.taproot_leaf_sigs.end()) {
        sig_out = it->second;
        return true;
    }
    // The merkle root is null here because a leaf key signs untweaked; the tweak applies to the
    // key path alone.
    if (creator.CreateSchnorrSig(provider, sig_out, pubkey, &leaf_hash, nullptr, sigversion)) {
        sigdata.taproot_leaf_sigs[lookup_key] = sig_out;
        return true;
    }
    return false;
}

// A leaf is signed only in the single-key form: push(32-byte key) OP_CHECKSIG.
bool SignTaprootScript(const SigningProvider& provider, const BaseSignatureCreator& creator, SignatureData& sigdata,
                       int leaf_version, Span<const unsigned char> script_bytes, std::vector<valtype>& result)
{
    if (leaf_version != TAPROOT_LEAF_TAPSCRIPT) return false;
    // 34 bytes are 1 push opcode, 32 key bytes and 1 OP_CHECKSIG. The size test comes first, so
    // the index accesses and the subspan that follow stay in range.
    if (script_bytes.size() != 34 || script_bytes[0] != 32 || script_bytes[33] != OP_CHECKSIG) return false;
    const XOnlyPubKey pubkey(script_bytes.subspan(1, 32));
    const uint256 leaf_hash = ComputeTapleafHash(static_cast<uint8_t>(leaf_version), script_bytes);
    valtype sig;
    if (!CreateTaprootScriptSig(creator, sigdata, provider, sig, pubkey, leaf_hash, SigVersion::TAPSCRIPT)) {
        return false;
    }
    result = {std::move(sig)};
    return true;
}

// Tries the key path first and falls back to script leaves. A key path witness is a single
// signature, with no script or control block to reveal.
bool SignTaproot(const SigningProvider& provider, const BaseSignatureCreator& creator, const WitnessV1Taproot& output,
                 SignatureData& sigdata, std::vector<valtype>& result)
{
    TaprootSpendData spenddata;
    if (provider.GetTaprootSpendData(output, spenddata)) sigdata.taproot_spend_data.Merge(spenddata);

    // A key signature already in the record is kept, and no new one is made.
    if (sigdata.taproot_key_sig.empty()) {
        valtype sig;
        if (creator.CreateSchnorrSig(provider, sig, spenddata.internal_key, nullptr, &spenddata.merkle_root,
                                     SigVersion::TAPROOT)) {
            sigdata.taproot_key_sig = std::move(sig);
        }
    }
    if (!sigdata.taproot_key_sig.empty()) {
        result = {sigdata.taproot_key_sig};
        return true;
    }

    // Every leaf that can be signed is signed, which also records its signature, and the smallest
    // complete stack wins. Example with 64-byte signatures: a leaf at depth 0 has a 33-byte
    // control block and costs 1 + 65 + 35 + 34 = 135 bytes; at depth 1 the control block has 65
    // bytes and the total is 167, so the first is chosen.
    std::vector<valtype> smallest;
    bool found = false;
    for (const auto& [key, control_blocks] : sigdata.taproot_spend_data.scripts) {
        std::vector<valtype> stack;
        const auto& [script, leaf_version] = key;
        if (!SignTaprootScript(provider, creator, sigdata, leaf_version, script, stack)) continue;
        // Taproot expects the script as the second to last witness element and the control block
        // as the last, so these two pushes must stay in this order, after the signature.
        stack.emplace_back(script.begin(), script.end());
        stack.push_back(*control_blocks.begin());
        if (!found || StackSize(stack) < StackSize(smallest)) {
            smallest = std::move(stack);
            found = true;
        }
    }
    if (found) {
        result = std::move(smallest);
        return true;
    }
    return false;
}

// Solves exactly one layer. For key, multisig and taproot outputs ret receives the stack elements
// that satisfy the script. For script hashes it receives the script behind the hash, and for
// WITNESS_V0_KEYHASH the key hash, so true does not yet mean signed: the caller has to look at
// whichTypeRet and take a further step.
bool SignStep(const SigningProvider& provider, const BaseSignatureCreator& creator, const CScript& scriptPubKey,
              std::vector<valtype>& ret, TxoutType& whichTypeRet, SigVersion sigversion, SignatureData& sigdata)
{
    CScript scriptRet;
    // ret is emptied before anything else, so a caller that passes the same vector again must
    // first copy out what it needs from the previous step.
    ret.clear();
    valtype sig;
    std::vector<valtype> vSolutions;
    whichTypeRet = Solver(scriptPubKey, vSolutions);

    switch (whichTypeRet) {
    case TxoutType::NONSTANDARD:
    case TxoutType::NULL_DATA:
    case TxoutType::WITNESS_V2_MLDSA:
    case TxoutType::WITNESS_V3_SLHDSA:
    case TxoutType::WITNESS_UNKNOWN:
        return false;
    // The output script already contains the key, so the signature alone satisfies it.
    case TxoutType::PUBKEY:
        if (!CreateSig(creator, sigdata, provider, sig, CPubKey(vSolutions[0]), scriptPubKey, sigversion)) return false;
        ret.push_back(std::move(sig));
        return true;
    case TxoutType::PUBKEYHASH: {
        const CKeyID keyID = CKeyID(uint160(vSolutions[0]));
        CPubKey pubkey;
        if (!GetPubKey(provider, sigdata, keyID, pubkey)) {
            // Noted in the record so that the caller can tell an unknown key from a key that is
            // known but cannot sign.
            sigdata.missing_pubkeys.push_back(keyID);
            return false;
        }
        if (!CreateSig(creator, sigdata, provider, sig, pubkey, scriptPubKey, sigversion)) return false;
        // The signature goes below the key, because the script duplicates and hashes the top
        // element.
        ret.push_back(std::move(sig));
        ret.emplace_back(pubkey.begin(), pubkey.end());
        return true;
    }
    case TxoutType::SCRIPTHASH: {
        const uint160 h160{vSolutions[0]};
        if (GetCScript(provider, sigdata, CScriptID(h160), scriptRet)) {
            ret.emplace_back(scriptRet.begin(), scriptRet.end());
            return true;
        }
        sigdata.missing_redeem_script = h160;
        return false;
    }
    case TxoutType::MULTISIG: {
        // The solutions are the required count, then the keys, then the key count. For 2-of-3 that
        // is {2, A, B, C, 3}: the loop visits indexes 1 to 3, and ret is full at 3 elements, the
        // extra one plus two signatures. Keys are visited in script order, which gives the
        // signatures the order CHECKMULTISIG demands.
        const size_t required = vSolutions.front()[0];
        ret.emplace_back(); // the extra element CHECKMULTISIG consumes
        for (size_t i = 1; i < vSolutions.size() - 1; ++i) {
            const CPubKey pubkey(vSolutions[i]);
            // Every key is offered so the record learns every signature that can be made.
            if (CreateSig(creator, sigdata, provider, sig, pubkey, scriptPubKey, sigversion) &&
                ret.size() < required + 1) {
                ret.push_back(std::move(sig));
            }
        }
        // Compared before the loop below adds elements, since afterwards the size no longer tells
        // how many signatures were made.
        const bool ok = ret.size() == required + 1;
        for (size_t i = 0; i + ret.size() < required + 1; ++i) ret.emplace_back();
        return ok;
    }
    case TxoutType::WITNESS_V0_KEYHASH:
        // Only the hash is handed back; ProduceSignature builds the matching pay-to-key-hash
        // script from it and solves that.
        ret.push_back(vSolutions[0]);
        return true;
    case TxoutType::WITNESS_V0_SCRIPTHASH: {
        // The witness program is the SHA256 of the script, while scripts are looked up by
        // RIPEMD160 of SHA256. One RIPEMD160 over the program therefore gives the lookup ID
        // without knowing the script.
        uint160 h160;
        CRIPEMD160().Write(vSolutions[0].data(), vSolutions[0].size()).Finalize(h160.begin());
        if (GetCScript(provider, sigdata, CScriptID(h160), scriptRet)) {
            ret.emplace_back(scriptRet.begin(), scriptRet.end());
            return true;
        }
        sigdata.missing_witness_script = uint256(vSolutions[0]);
        return false;
    }
    case TxoutType::WITNESS_V1_TAPROOT:
        return SignTaproot(provider, creator, WitnessV1Taproot(XOnlyPubKey(vSolutions[0])), sigdata, ret);
    }
    // Each case above returns, so this is reached only by an output type that has no case in the
    // switch. A new TxoutType must be given one.
    assert(false);
    return false;
}

// Builds a scriptSig that pushes each value in its shortest form, as the minimal-push rule
// requires. An empty value becomes OP_0, the single byte 5 becomes OP_1 + 5 - 1 = OP_5, and 0x81,
// the script encoding of -1, becomes OP_1NEGATE. A single zero byte is not the empty value and is
// pushed as data.
CScript PushAll(const std::vector<valtype>& values)
{
    CScript result;
    for (const valtype& v : values) {
        if (v.empty()) {
            result << OP_0;
        } else if (v.size() == 1 && v[0] >= 1 && v[0] <= 16) {
            result << static_cast<opcodetype>(OP_1 + v[0] - 1);
        } else if (v.size() == 1 && v[0] == 0x81) {
            result << OP_1NEGATE;
        } else {
            result << v;
        }
    }
    return result;
}

} // namespace

const BaseSignatureChecker& DUMMY_CHECKER = g_dummy_checker;
const BaseSignatureCreator& DUMMY_SIGNATURE_CREATOR = g_dummy_creator;
const BaseSignatureCreator& DUMMY_MAXIMUM_SIGNATURE_CREATOR = g_dummy_maximum_creator;

// Keeps a pointer to tx, so the transaction must outlive the creator. The checker is built from
// txTo and nIn, which works because the class declares them before it. With m_txdata null,
// CreateSchnorrSig returns false, so this form serves ECDSA inputs.
MutableTransactionSignatureCreator::MutableTransactionSignatureCreator(const CMutableTransaction& tx,
                                                                       unsigned int input_idx, const CAmount& amount_in,
                                                                       int hash_type)
    : txTo(&tx), nIn(input_idx), nHashType(hash_type), amount(amount_in),
      checker(txTo, nIn, amount_in, MissingDataBehavior::FAIL), m_txdata(nullptr)
{
}

// The same txdata goes to the checker, because verifying a Schnorr signature needs the same
// precomputed data as making it. A null txdata is allowed and gives the behaviour of the other
// constructor.
MutableTransactionSignatureCreator::MutableTransactionSignatureCreator(const CMutableTransaction& tx,
                                                                       unsigned int input_idx, const CAmount& amount_in,
                                                                       const PrecomputedTransactionData* txdata,
                                                                       int hash_type)
    : txTo(&tx), nIn(input_idx), nHashType(hash_type), amount(amount_in),
      checker(txdata ? GenericTransactionSignatureChecker<CMutableTransaction>(txTo, nIn, amount_in, *txdata,
                                                                              MissingDataBehavior::FAIL)
                     : GenericTransactionSignatureChecker<CMutableTransaction>(txTo, nIn, amount_in,
                                                                              MissingDataBehavior::FAIL)),
      m_txdata(txdata)
{
}

bool MutableTransactionSignatureCreator::CreateSig(const SigningProvider& provider, valtype& vchSig,
                                                   const CKeyID& address, const CScript& scriptCode,
                                                   SigVersion sigversion) const
{
    assert(sigversion == SigVersion::BASE || sigversion == SigVersion::WITNESS_V0);
    CKey key;
    if (!provider.GetKey(address, key)) return false;
    // Witness signatures need a compressed key and a known amount.
    if (sigversion == SigVersion::WITNESS_V0 && (!key.IsCompressed() || !MoneyRange(amount))) return false;
    // DEFAULT exists only for Schnorr signatures. ECDSA uses ALL in its place, both in the digest
    // and in the appended byte; the two have to agree or the signature would not verify.
    const int hashtype = nHashType == SIGHASH_DEFAULT ? SIGHASH_ALL : nHashType;
    const uint256 hash = SignatureHash(scriptCode, *txTo, nIn, hashtype, amount, sigversion, m_txdata);
    if (!key.Sign(hash, vchSig)) return false;
    vchSig.push_back(static_cast<unsigned char>(hashtype));
    return true;
}

bool MutableTransactionSignatureCreator::CreateSchnorrSig(const SigningProvider& provider, valtype& sig,
                                                          const XOnlyPubKey& pubkey, const uint256* leaf_hash,
                                                          const uint256* merkle_root, SigVersion sigversion) const
{
    assert(sigversion == SigVersion::TAPROOT || sigversion == SigVersion::TAPSCRIPT);
    CKey key;
    // An x-only key does not say whether its Y is even or odd, but private keys are found by the
    // hash of the full compressed key. The even prefix 0x02 is tried first, then 0x03.
    unsigned char full[CPubKey::COMPRESSED_SIZE];
    full[0] = 0x02;
    std::copy(pubkey.begin(), pubkey.end(), full + 1);
    if (!provider.GetKey(CPubKey(Span<const unsigned char>(full, sizeof(full))).GetID(), key)) {
        full[0] = 0x03;
        if (!provider.GetKey(CPubKey(Span<const unsigned char>(full, sizeof(full))).GetID(), key)) return false;
    }
    // The taproot digest commits to the spent outputs, so without them no valid signature can be
    // made and the method gives up here.
    if (!m_txdata || !m_txdata->m_zlp341_taproot_ready || !m_txdata->m_spent_outputs_ready) return false;
    ScriptExecutionData execdata;
    // The digest covers the presence of an annex. These signatures state that there is none, so
    // they do not fit a witness to which an annex is added.
    execdata.m_annex_init = true;
    execdata.m_annex_present = false;
    if (sigversion == SigVersion::TAPSCRIPT) {
        execdata.m_codeseparator_pos_init = true;
        // The value for "no OP_CODESEPARATOR executed", which fits the single-key leaf form
        // accepted by SignTaprootScript.
        execdata.m_codeseparator_pos = 0xFFFFFFFF;
        if (!leaf_hash) return false;
        execdata.m_tapleaf_hash_init = true;
        execdata.m_tapleaf_hash = *leaf_hash;
    }
    uint256 hash;
    if (!SignatureHashSchnorr(hash, execdata, *txTo, nIn, static_cast<uint8_t>(nHashType), sigversion, *m_txdata,
                              MissingDataBehavior::FAIL)) {
        return false;
    }
    sig.resize(64);
    // For the key path merkle_root is set, and the key is tweaked with it so that the signature
    // matches the output key. For a leaf it is null and the key signs as it is.
    if (!key.SignSchnorr(hash, sig, merkle_root, nullptr)) return false;
    // With DEFAULT the signature stays at 64 bytes, since an explicit zero hash-type byte is
    // invalid in taproot. Any other type makes it 65.
    if (nHashType) sig.push_back(static_cast<unsigned char>(nHashType));
    return true;
}

// Needs neither key nor transaction and always succeeds, so the outcome of a solving run with this
// creator depends on the scripts and public keys alone.
bool DummySignatureCreator::CreateSig(const SigningProvider&, valtype& vchSig, const CKeyID&, const CScript&,
                                      SigVersion) const
{
    const int r = m_r_len, s = m_s_len;
    // Traced for 32/32: 71 bytes, with 0x30 at 0, the inner length 68 at 1, the R header at 2 and
    // 3, R at 4 to 35, the S header at 36 and 37, S at 38 to 69 and the hash type at 70. R and S
    // start with 0x01 because a run of leading zeros would break the strict DER rules.
    vchSig.assign(r + s + 7, 0);
    vchSig[0] = 0x30;
    vchSig[1] = static_cast<unsigned char>(r + s + 4);
    vchSig[2] = 0x02;
    vchSig[3] = static_cast<unsigned char>(r);
    vchSig[4] = 0x01;
    vchSig[4 + r] = 0x02;
    vchSig[5 + r] = static_cast<unsigned char>(s);
    vchSig[6 + r] = 0x01;
    vchSig[6 + r + s] = SIGHASH_ALL;
    return true;
}

bool DummySignatureCreator::CreateSchnorrSig(const SigningProvider&, valtype& sig, const XOnlyPubKey&, const uint256*,
                                             const uint256*, SigVersion) const
{
    sig.assign(64, 0);
    return true;
}

// Signatures are looked up by key ID alone, without the script or the hash type. A SignatureData
// must therefore serve one input only; reused for another it would hand out signatures made over a
// different digest.
bool CreateSig(const BaseSignatureCreator& creator, SignatureData& sigdata, const SigningProvider& provider,
               valtype& sig_out, const CPubKey& pubkey, const CScript& scriptcode, SigVersion sigversion)
{
    const CKeyID keyid = pubkey.GetID();
    const auto it = sigdata.signatures.find(keyid);
    if (it != sigdata.signatures.end()) {
        sig_out = it->second.second;
        return true;
    }
    KeyOriginInfo info;
    // Recorded before signing is tried, so the key and its origin stay available to other signers
    // even when no private key is found here.
    if (provider.GetKeyOrigin(keyid, info)) sigdata.known_pubkeys.emplace(keyid, std::make_pair(pubkey, info));
    if (creator.CreateSig(provider, sig_out, keyid, scriptcode, sigversion)) {
        sigdata.signatures.emplace(keyid, std::make_pair(pubkey, sig_out));
        return true;
    }
    sigdata.missing_sigs.push_back(keyid);
    return false;
}

// Takes the other record by value, so its contents can be moved from freely.
void SignatureData::MergeSignatureData(SignatureData sigdata)
{
    if (complete) return;
    if (sigdata.complete) {
        *this = std::move(sigdata);
        return;
    }
    if (redeem_script.empty() && !sigdata.redeem_script.empty()) redeem_script = sigdata.redeem_script;
    if (witness_script.empty() && !sigdata.witness_script.empty()) witness_script = sigdata.witness_script;
    // Inserting into a map leaves existing entries alone, so for a key present on both sides this
    // record's signature is kept.
    signatures.insert(std::make_move_iterator(sigdata.signatures.begin()),
                      std::make_move_iterator(sigdata.signatures.end()));
}

// Runs in the middle of script verification. A signature that checks out is recorded even if the
// script as a whole fails later, which is how the parts of an unfinished multisig are recovered.
bool SignatureExtractorChecker::CheckECDSASignature(const valtype& scriptSig, const valtype& vchPubKey,
                                                    const CScript& scriptCode, SigVersion sigversion) const
{
    if (m_checker.CheckECDSASignature(scriptSig, vchPubKey, scriptCode, sigversion)) {
        const CPubKey pubkey(vchPubKey);
        sigdata.signatures.emplace(pubkey.GetID(), std::make_pair(pubkey, scriptSig));
        return true;
    }
    return false;
}

bool ProduceSignature(const SigningProvider& provider, const BaseSignatureCreator& creator, const CScript& fromPubKey,
                      SignatureData& sigdata)
{
    // A complete record is returned untouched, without verifying or signing again.
    if (sigdata.complete) return true;

    std::vector<valtype> result;
    TxoutType whichType;
    bool solved = SignStep(provider, creator, fromPubKey, result, whichType, SigVersion::BASE, sigdata);
    bool P2SH = false;
    CScript subscript;

    if (solved && whichType == TxoutType::SCRIPTHASH) {
        // Copied out of result before the next SignStep clears that vector.
        subscript = CScript(result[0].begin(), result[0].end());
        sigdata.redeem_script = subscript;
        // A redeem script that is itself P2SH is refused, because script hashes are unwrapped only
        // once.
        solved = SignStep(provider, creator, subscript, result, whichType, SigVersion::BASE, sigdata) &&
                 whichType != TxoutType::SCRIPTHASH;
        P2SH = true;
    }

    if (solved && whichType == TxoutType::WITNESS_V0_KEYHASH) {
        CScript witnessscript;
        // Version 0 key hash outputs are signed as if they carried this ordinary pay-to-key-hash
        // script; the witness digest commits to it.
        witnessscript << OP_DUP << OP_HASH160 << result[0] << OP_EQUALVERIFY << OP_CHECKSIG;
        TxoutType subType;
        solved = SignStep(provider, creator, witnessscript, result, subType, SigVersion::WITNESS_V0, sigdata);
        sigdata.scriptWitness.stack = result;
        sigdata.witness = true;
        // The elements now live in the witness. Emptying result leaves the scriptSig empty, or
        // with just the redeem script when the output is wrapped in P2SH.
        result.clear();
    } else if (solved && whichType == TxoutType::WITNESS_V0_SCRIPTHASH) {
        // Also copied before SignStep clears result. The witness script may not be another hash
        // layer or witness program; the type tests after the call refuse those.
        CScript witnessscript(result[0].begin(), result[0].end());
        sigdata.witness_script = witnessscript;
        TxoutType subType;
        solved = SignStep(provider, creator, witnessscript, result, subType, SigVersion::WITNESS_V0, sigdata) &&
                 subType != TxoutType::SCRIPTHASH && subType != TxoutType::WITNESS_V0_SCRIPTHASH &&
                 subType != TxoutType::WITNESS_V0_KEYHASH;
        // The witness script has to be the last witness element, after the values that satisfy it.
        result.emplace_back(witnessscript.begin(), witnessscript.end());
        sigdata.scriptWitness.stack = result;
        sigdata.witness = true;
        result.clear();
    } else if (whichType == TxoutType::WITNESS_V1_TAPROOT && !P2SH) {
        sigdata.witness = true;
        if (solved) sigdata.scriptWitness.stack = std::move(result);
        result.clear();
    } else if (whichType == TxoutType::WITNESS_V2_MLDSA || whichType == TxoutType::WITNESS_V3_SLHDSA ||
               whichType == TxoutType::WITNESS_UNKNOWN) {
        // Left as found: the post-quantum signer of the wallet writes these.
        sigdata.witness = true;
    }

    // A witness left over from an earlier state would make a non-witness spend invalid, so it is
    // dropped.
    if (!sigdata.witness) sigdata.scriptWitness.stack.clear();
    // Appended after everything else, as P2SH takes the last push of the scriptSig for the redeem
    // script.
    if (P2SH) result.emplace_back(subscript.begin(), subscript.end());
    sigdata.scriptSig = PushAll(result);

    // Solving alone is not enough: the result must also pass the interpreter under the standard
    // flags. When it does not, scriptSig and witness keep the partial result, which callers still
    // write into the input.
    sigdata.complete = solved && VerifyScript(sigdata.scriptSig, fromPubKey, &sigdata.scriptWitness,
                                              STANDARD_SCRIPT_VERIFY_FLAGS, creator.Checker());
    return sigdata.complete;
}

// Runs the normal signing path with placeholder signatures, so provider needs to supply public
// keys and scripts but no private keys.
bool IsSolvable(const SigningProvider& provider, const CScript& script)
{
    SignatureData sigs;
    if (ProduceSignature(provider, DUMMY_SIGNATURE_CREATOR, script, sigs)) {
        // The placeholders must pass the same checks once more.
        const bool verified = VerifyScript(sigs.scriptSig, script, &sigs.scriptWitness, STANDARD_SCRIPT_VERIFY_FLAGS,
                                           DUMMY_CHECKER);
        // ProduceSignature has already verified with the same flags and the same checker, so a
        // difference here would be an internal inconsistency rather than a bad script.
        assert(verified);
        return true;
    }
    return false;
}

// Any witness version counts, including those that cannot be solved here. version and program are
// filled only because the test demands somewhere to put them.
bool IsSegWitOutput(const SigningProvider& provider, const CScript& script)
{
    int version;
    valtype program;
    if (script.IsWitnessProgram(version, program)) return true;
    if (script.IsPayToScriptHash()) {
        std::vector<valtype> solutions;
        const TxoutType whichtype = Solver(script, solutions);
        if (whichtype == TxoutType::SCRIPTHASH) {
            CScript subscript;
            if (provider.GetCScript(CScriptID(uint160(solutions[0])), subscript)) {
                if (subscript.IsWitnessProgram(version, program)) return true;
            }
        }
    }
    return false;
}

void UpdateInput(CTxIn& input, const SignatureData& data)
{
    input.scriptSig = data.scriptSig;
    input.scriptWitness = data.scriptWitness;
}

namespace {

// The elements an input supplies, split by origin. Both are working copies, which
// DataFromTransaction may pop and move without touching the record.
struct Stacks {
    std::vector<valtype> script;
    std::vector<valtype> witness;

    Stacks(const SignatureData& data) : witness(data.scriptWitness.stack)
    {
        // Runs the scriptSig just to collect what it pushes. The result is ignored, so after a
        // failure the stack simply holds what was there at that point.
        EvalScript(script, data.scriptSig, SCRIPT_VERIFY_STRICTENC, BaseSignatureChecker(), SigVersion::BASE);
    }
};

} // namespace

SignatureData DataFromTransaction(const CMutableTransaction& tx, unsigned int nIn, const CTxOut& txout)
{
    assert(nIn < tx.vin.size());
    SignatureData data;
    data.scriptSig = tx.vin[nIn].scriptSig;
    data.scriptWitness = tx.vin[nIn].scriptWitness;
    Stacks stack(data);

    const GenericTransactionSignatureChecker<CMutableTransaction> tx_checker(&tx, nIn, txout.nValue,
                                                                            MissingDataBehavior::FAIL);
    // Writes into data.signatures while VerifyScript runs, so even a failed verification leaves
    // behind the signatures it accepted.
    const SignatureExtractorChecker extractor_checker(data, tx_checker);
    if (VerifyScript(data.scriptSig, txout.scriptPubKey, &data.scriptWitness, STANDARD_SCRIPT_VERIFY_FLAGS,
                     extractor_checker)) {
        data.complete = true;
        return data;
    }

    std::vector<valtype> solutions;
    TxoutType script_type = Solver(txout.scriptPubKey, solutions);
    SigVersion sigversion = SigVersion::BASE;
    CScript next_script = txout.scriptPubKey;

    // For P2SH the last push is the redeem script. Removing it leaves the elements meant for that
    // script, and solving continues one layer down.
    if (script_type == TxoutType::SCRIPTHASH && !stack.script.empty() && !stack.script.back().empty()) {
        CScript redeem_script(stack.script.back().begin(), stack.script.back().end());
        data.redeem_script = redeem_script;
        next_script = std::move(redeem_script);
        script_type = Solver(next_script, solutions);
        stack.script.pop_back();
    }
    if (script_type == TxoutType::WITNESS_V0_SCRIPTHASH && !stack.witness.empty() && !stack.witness.back().empty()) {
        CScript witness_script(stack.witness.back().begin(), stack.witness.back().end());
        data.witness_script = witness_script;
        next_script = std::move(witness_script);
        script_type = Solver(next_script, solutions);
        stack.witness.pop_back();
        // The witness elements take the place of the scriptSig ones, so the multisig matching
        // below handles both cases. sigversion changes along with them because witness signatures
        // use a different digest.
        stack.script = std::move(stack.witness);
        stack.witness.clear();
        sigversion = SigVersion::WITNESS_V0;
    }
    if (script_type == TxoutType::MULTISIG && !stack.script.empty()) {
        // Match each element to the first remaining key it signs for.
        size_t last_success_key = 0;
        for (const valtype& sig : stack.script) {
            // The solutions hold two entries besides the keys, so a 2-of-3 script with 5 entries
            // gives i from 0 to 2 and keys at 1 to 3. Signatures follow the order of the keys, so
            // the search never goes back behind the last match.
            for (size_t i = last_success_key; i < solutions.size() - 2; ++i) {
                const valtype& pubkey = solutions[i + 1];
                if (data.signatures.count(CPubKey(pubkey).GetID()) ||
                    extractor_checker.CheckECDSASignature(sig, pubkey, next_script, sigversion)) {
                    last_success_key = i + 1;
                    break;
                }
            }
        }
    }
    return data;
}

bool SignTransaction(CMutableTransaction& mtx, const SigningProvider* keystore, const std::map<COutPoint, Coin>& coins,
                     int nHashType, std::map<int, std::string>& input_errors)
{
    // ANYONECANPAY is a flag on top of the base type and is masked out first: 0x83 becomes 0x03,
    // which is SINGLE.
    const bool fHashSingle = ((nHashType & ~SIGHASH_ANYONECANPAY) == SIGHASH_SINGLE);

    // Digests do not cover scriptSigs and witnesses, so this copy serves every check.
    const CTransaction txConst(mtx);

    PrecomputedTransactionData txdata;
    std::vector<CTxOut> spent_outputs;
    // Taproot digests need the spent outputs, so they are collected for the whole transaction. One
    // absent or spent coin is enough to initialize without any, and then no input gets a Schnorr
    // signature, while ECDSA signing goes on.
    for (const CTxIn& txin : mtx.vin) {
        const auto coin = coins.find(txin.prevout);
        if (coin == coins.end() || coin->second.IsSpent()) {
            txdata.Init(txConst, /*spent_outputs=*/{}, /*force=*/true);
            break;
        }
        spent_outputs.emplace_back(coin->second.out.nValue, coin->second.out.scriptPubKey);
    }
    // A break above leaves the list shorter than vin, so exactly one of the two Init calls runs.
    if (spent_outputs.size() == mtx.vin.size()) txdata.Init(txConst, std::move(spent_outputs), true);

    for (unsigned int i = 0; i < mtx.vin.size(); ++i) {
        CTxIn& txin = mtx.vin[i];
        const auto coin = coins.find(txin.prevout);
        if (coin == coins.end() || coin->second.IsSpent()) {
            input_errors[i] = "Input not found or already spent";
            continue;
        }
        const CScript& prevPubKey = coin->second.out.scriptPubKey;
        const CAmount& amount = coin->second.out.nValue;

        // Starts from what the input already holds, so signing adds to the work of earlier signers
        // instead of replacing it.
        SignatureData sigdata = DataFromTransaction(mtx, i, coin->second.out);
        // A SINGLE signature without a matching output would sign the constant one.
        if (!fHashSingle || (i < mtx.vout.size())) {
            ProduceSignature(*keystore, MutableTransactionSignatureCreator(mtx, i, amount, &txdata, nHashType),
                             prevPubKey, sigdata);
        }
        // Written back even when incomplete, so that partial signatures reach the next signer.
        UpdateInput(txin, sigdata);

        // The caller did not know the amount, so a witness signature cannot be trusted.
        if (amount == MAX_MONEY && !txin.scriptWitness.IsNull()) {
            input_errors[i] = "Missing amount";
            continue;
        }

        ScriptError serror = SCRIPT_ERR_OK;
        if (!VerifyScript(txin.scriptSig, prevPubKey, &txin.scriptWitness, STANDARD_SCRIPT_VERIFY_FLAGS,
                          GenericTransactionSignatureChecker<CTransaction>(&txConst, i, amount, txdata,
                                                                           MissingDataBehavior::FAIL),
                          &serror)) {
            // Typical for an input with too few elements, for example an empty scriptSig because
            // the key was not found.
            if (serror == SCRIPT_ERR_INVALID_STACK_OPERATION) {
                input_errors[i] = "Unable to sign input, invalid stack size (possibly missing key)";
            } else if (serror == SCRIPT_ERR_SIG_NULLFAIL) {
                input_errors[i] = "CHECK(MULTI)SIG failing with non-zero signature (possibly need more signatures)";
            } else {
                input_errors[i] = ScriptErrorString(serror);
            }
        } else {
            // Clears an entry the caller passed in from an earlier attempt. Entries for other
            // indexes remain and make the return value false.
            input_errors.erase(i);
        }
    }
    return input_errors.empty();
}

// Starts with an empty record, so signatures already in the input are not taken over; they are
// overwritten even when signing fails.
bool SignSignature(const SigningProvider& provider, const CScript& fromPubKey, CMutableTransaction& txTo,
                   unsigned int nIn, const CAmount& amount, int nHashType)
{
    assert(nIn < txTo.vin.size());
    const MutableTransactionSignatureCreator creator(txTo, nIn, amount, nHashType);
    SignatureData sigdata;
    const bool ret = ProduceSignature(provider, creator, fromPubKey, sigdata);
    UpdateInput(txTo.vin.at(nIn), sigdata);
    return ret;
}

// Takes script and amount from the output that the input refers to. The caller must pass the
// transaction named by prevout, as only the output index is asserted here.
bool SignSignature(const SigningProvider& provider, const CTransaction& txFrom, CMutableTransaction& txTo,
                   unsigned int nIn, int nHashType)
{
    assert(nIn < txTo.vin.size());
    const CTxIn& txin = txTo.vin[nIn];
    assert(txin.prevout.n < txFrom.vout.size());
    const CTxOut& txout = txFrom.vout[txin.prevout.n];
    return SignSignature(provider, txout.scriptPubKey, txTo, nIn, txout.nValue, nHashType);
}
