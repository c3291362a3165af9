// The PSBT records and their operations: construction, adding inputs, merging and
// combining, finding spent outputs, signing, finalising and extracting.

#include <psbt.h>

#include <policy/policy.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <script/transaction_checker.h>
#include <script/verify_script.h>

#include <test/consensus/ecc_fixture.h>
#include <test/consensus/psbt_test_util.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Stages a whole spend in memory: Funding makes the outputs, SpendAll makes the unsigned
// transaction over them, ProviderOf decides which party can sign, and Verifies runs the scripts on
// the outcome.
class PSBTTest : public test::EccTest
{
protected:
    /** A provider holding the keys and their public keys. */
    static FlatSigningProvider ProviderOf(const std::vector<CKey>& keys)
    {
        // Both maps use the public key's ID, so a lookup by key hash finds the secret and the
        // public key under the same entry.
        FlatSigningProvider provider;
        for (const CKey& key : keys) {
            provider.keys[key.GetPubKey().GetID()] = key;
            provider.pubkeys[key.GetPubKey().GetID()] = key.GetPubKey();
        }
        return provider;
    }

    /** A previous transaction paying each script 1 coin. */
    static CTransactionRef Funding(const std::vector<CScript>& scripts)
    {
        CMutableTransaction prev;
        // An arbitrary outpoint: the tests use only the outputs and the hash of this transaction.
        prev.vin.emplace_back(COutPoint(uint256::ONE, 0));
        for (const CScript& s : scripts) prev.vout.emplace_back(100000000, s);
        return MakeTransactionRef(prev);
    }

    /** A transaction spending every output of prev into one output. */
    static CMutableTransaction SpendAll(const CTransaction& prev)
    {
        CMutableTransaction tx;
        tx.nVersion = 2;
        for (uint32_t i = 0; i < prev.vout.size(); ++i) tx.vin.emplace_back(COutPoint(prev.GetHash(), i));
        // Leaves 10000 units as fee: three outputs give 300000000 - 10000 = 299990000. The
        // arithmetic is unsigned, so prev must have at least one output.
        tx.vout.emplace_back(prev.vout.size() * 100000000 - 10000, CScript() << OP_1);
        return tx;
    }

    /** Input i of tx verifies against spent under the standard flags. */
    static bool Verifies(const CMutableTransaction& tx, unsigned int i, const CTxOut& spent)
    {
        // The amount comes from the spent output because version 0 witness signatures commit to
        // it; a wrong value would make a good signature fail.
        const MutableTransactionSignatureChecker checker(&tx, i, spent.nValue, MissingDataBehavior::FAIL);
        return VerifyScript(tx.vin[i].scriptSig, spent.scriptPubKey, &tx.vin[i].scriptWitness,
                            STANDARD_SCRIPT_VERIFY_FLAGS, checker);
    }

    // Made with the fixture, after its base class; FixedKey needs ECC started by then. The secrets
    // are constant, so key hashes and scripts are the same in each run.
    const CKey m_k1 = test::FixedKey(1), m_k2 = test::FixedKey(2), m_k3 = test::FixedKey(3);
};

TEST_F(PSBTTest, ConstructionAndAddingRecords)
{
    EXPECT_TRUE(PartiallySignedTransaction().IsNull());
    CMutableTransaction tx;
    tx.vin.emplace_back(COutPoint(uint256::ONE, 0));
    tx.vin.emplace_back(COutPoint(uint256::ONE, 1));
    // The three outputs are identical, and each must still get a record of its own.
    tx.vout.resize(3, CTxOut(5, CScript()));
    PartiallySignedTransaction psbt(tx);
    EXPECT_FALSE(psbt.IsNull());
    ASSERT_EQ(psbt.inputs.size(), 2u);
    ASSERT_EQ(psbt.outputs.size(), 3u);
    for (const PSBTInput& in : psbt.inputs) EXPECT_TRUE(in.IsNull());
    for (const PSBTOutput& out : psbt.outputs) EXPECT_TRUE(out.IsNull());
    EXPECT_EQ(CountPSBTUnsignedInputs(psbt), 2u);

    // An equal input (outpoint, scriptSig, sequence) is refused, also with a witness.
    CTxIn same = tx.vin[0];
    same.scriptWitness.stack.push_back({1});
    PSBTInput record;
    EXPECT_FALSE(psbt.AddInput(same, record));
    // tx->vin and inputs belong together by index, so a refusal must leave both at 2; growing just
    // one would pair later records with the wrong inputs.
    EXPECT_EQ(psbt.tx->vin.size(), 2u);
    EXPECT_EQ(psbt.inputs.size(), 2u);

    // Another sequence is another input; the caller's record loses its signatures
    // and final data but keeps its UTXO, key origins and sighash.
    CTxIn other_sequence = tx.vin[0];
    // The outpoint stays that of input 0, so the sequence alone makes this input count as
    // different.
    other_sequence.nSequence = 7;
    record.witness_utxo = CTxOut(9, CScript() << OP_1);
    record.zlp32_derivs[m_k1.GetPubKey()] = KeyOriginInfo();
    record.partial_signatures[m_k1.GetPubKey().GetID()] = {m_k1.GetPubKey(), {1, 2}};
    record.final_scriptSig = CScript() << OP_1;
    record.final_scriptwitness.stack.push_back({3});
    record.sighash = 3;
    // The record is passed as a modifiable object and is itself stripped, so a caller that still
    // needs the signatures must keep a copy.
    EXPECT_TRUE(psbt.AddInput(other_sequence, record));
    EXPECT_TRUE(record.partial_signatures.empty());
    EXPECT_TRUE(record.final_scriptSig.empty());
    EXPECT_TRUE(record.final_scriptwitness.IsNull());
    ASSERT_EQ(psbt.inputs.size(), 3u);
    EXPECT_EQ(psbt.tx->vin[2].nSequence, 7u);
    EXPECT_EQ(psbt.inputs[2].witness_utxo, record.witness_utxo);
    EXPECT_EQ(psbt.inputs[2].zlp32_derivs.size(), 1u);
    EXPECT_EQ(psbt.inputs[2].sighash, 3);
    // The new input counts as unsigned although its record came with final data: two inputs before
    // and one added make 3.
    EXPECT_EQ(CountPSBTUnsignedInputs(psbt), 3u);

    // As with inputs, the transaction's output and its record must be added together, taking both
    // lists from 3 to 4.
    EXPECT_TRUE(psbt.AddOutput(CTxOut(1, CScript()), PSBTOutput()));
    EXPECT_EQ(psbt.tx->vout.size(), 4u);
    EXPECT_EQ(psbt.outputs.size(), 4u);

    const std::pair<PSBTRole, std::string> names[] = {{PSBTRole::CREATOR, "creator"},
                                                      {PSBTRole::UPDATER, "updater"},
                                                      {PSBTRole::SIGNER, "signer"},
                                                      {PSBTRole::FINALIZER, "finalizer"},
                                                      {PSBTRole::EXTRACTOR, "extractor"}};
    for (const auto& [role, name] : names) EXPECT_EQ(PSBTRoleName(role), name);
}

// Sets up records held by a alone, by b alone and by both with different values, so that each
// assertion shows which side won. Maps are merged key by key: an entry of a stays, and a key found
// only in b is added.
TEST_F(PSBTTest, MergeFillsOnlyWhatIsMissing)
{
    const CTransactionRef prev = Funding({CScript() << OP_1});
    const CMutableTransaction tx = SpendAll(*prev);
    PartiallySignedTransaction a(tx), b(tx);
    const CPubKey p1 = m_k1.GetPubKey(), p2 = m_k2.GetPubKey();

    a.inputs[0].final_scriptSig = CScript() << OP_1;
    a.inputs[0].unknown[{0x10}] = {0xaa};
    a.inputs[0].zlp32_derivs[p1] = KeyOriginInfo();
    a.inputs[0].redeem_script = CScript() << OP_2;
    a.outputs[0].witness_script = CScript() << OP_3;
    a.unknown[{0xfc}] = {1};

    // a leaves its sighash at the default 0, which the merge does not treat as a gap, so this 3 is
    // not taken over.
    b.inputs[0].sighash = 3;
    b.inputs[0].non_witness_utxo = prev;
    b.inputs[0].witness_utxo = prev->vout[0];
    b.inputs[0].partial_signatures[p2.GetID()] = {p2, {5}};
    b.inputs[0].unknown[{0x10}] = {0xbb};
    b.inputs[0].unknown[{0x11}] = {0xcc};
    // Its path {7} differs from the empty path that a holds for p1, which shows afterwards whose
    // origin was kept.
    KeyOriginInfo other_origin;
    other_origin.path = {7};
    b.inputs[0].zlp32_derivs[p1] = other_origin;
    b.inputs[0].zlp32_derivs[p2] = other_origin;
    b.inputs[0].redeem_script = CScript() << OP_4;
    b.inputs[0].witness_script = CScript() << OP_5;
    // a has a final scriptSig but no final witness. The two are filled separately, so the merged
    // input ends up with the scriptSig of a and the witness of b.
    b.inputs[0].final_scriptwitness.stack.push_back({9});
    b.outputs[0].redeem_script = CScript() << OP_6;
    b.outputs[0].witness_script = CScript() << OP_7;
    b.unknown[{0xfc}] = {2};
    b.unknown[{0xfd}] = {3};

    ASSERT_TRUE(a.Merge(b));
    const PSBTInput& in = a.inputs[0];
    EXPECT_EQ(in.sighash, 0) << "a sighash of 0 is kept";
    EXPECT_EQ(in.non_witness_utxo, prev);
    EXPECT_EQ(in.witness_utxo, prev->vout[0]);
    EXPECT_EQ(in.partial_signatures.size(), 1u);
    EXPECT_EQ(in.unknown.at({0x10}), std::vector<unsigned char>{0xaa});
    EXPECT_EQ(in.unknown.at({0x11}), std::vector<unsigned char>{0xcc});
    EXPECT_TRUE(in.zlp32_derivs.at(p1).path.empty());
    EXPECT_EQ(in.zlp32_derivs.at(p2).path, std::vector<uint32_t>{7});
    EXPECT_EQ(in.redeem_script, CScript() << OP_2);
    EXPECT_EQ(in.witness_script, CScript() << OP_5);
    EXPECT_EQ(in.final_scriptSig, CScript() << OP_1);
    EXPECT_EQ(in.final_scriptwitness.stack.size(), 1u);
    EXPECT_EQ(a.outputs[0].redeem_script, CScript() << OP_6);
    EXPECT_EQ(a.outputs[0].witness_script, CScript() << OP_3);
    EXPECT_EQ(a.unknown.at({0xfc}), std::vector<unsigned char>{1});
    EXPECT_EQ(a.unknown.at({0xfd}), std::vector<unsigned char>{3});
    // Final data beside partial data: the input is complete as it is.
    EXPECT_TRUE(FinalizePSBT(a));

    // Over another transaction: refused, nothing changed.
    CMutableTransaction other_tx = tx;
    // The lock time is part of the unsigned transaction, so this change alone makes the two PSBTs
    // incompatible.
    other_tx.nLockTime = 1;
    PartiallySignedTransaction other(other_tx);
    // This record would show up in the bytes of a if the merge copied anything before refusing.
    other.unknown[{0xfe}] = {4};
    const std::string before = test::PSBTBytes(a);
    EXPECT_FALSE(a.Merge(other));
    EXPECT_EQ(test::PSBTBytes(a), before);

    PartiallySignedTransaction out;
    // A single PSBT combines to itself, which gives a baseline for the failing case below.
    EXPECT_EQ(CombinePSBTs(out, {b}), TransactionError::NONE);
    EXPECT_EQ(test::PSBTBytes(out), test::PSBTBytes(b));
    // Combining starts from the first PSBT and merges the others in order. The second one fails,
    // so b is not reached and out is left holding the first: after an error the caller must not
    // take out to be unchanged.
    EXPECT_EQ(CombinePSBTs(out, {PartiallySignedTransaction(tx), other, b}), TransactionError::PSBTS_INCOMPATIBLE);
    EXPECT_EQ(test::PSBTBytes(out), test::PSBTBytes(PartiallySignedTransaction(tx))) << "b was not merged";
}

TEST_F(PSBTTest, GetInputUTXOPrefersTheNonWitnessUTXO)
{
    const CTransactionRef prev = Funding({CScript() << OP_1, CScript() << OP_2});
    CMutableTransaction tx = SpendAll(*prev);
    // prev has outputs 0 and 1 only, so this third input points past its end.
    tx.vin.emplace_back(COutPoint(prev->GetHash(), 5));
    PartiallySignedTransaction psbt(tx);
    // A recognisable value that none of the UTXOs has, used to show that a failed lookup leaves
    // the caller's object alone.
    const CTxOut untouched(77, CScript() << OP_9);
    CTxOut utxo = untouched;

    EXPECT_FALSE(psbt.GetInputUTXO(utxo, 0)) << "nothing known";
    psbt.inputs[0].witness_utxo = CTxOut(3, CScript() << OP_3);
    ASSERT_TRUE(psbt.GetInputUTXO(utxo, 0));
    EXPECT_EQ(utxo, psbt.inputs[0].witness_utxo);

    // A non-witness UTXO of another transaction fails even beside a witness UTXO.
    utxo = untouched;
    // Output 0 here has the same amount and script as the real one; the second script differs, and
    // with it the transaction hash. Only a check of the hash against the outpoint can tell them
    // apart.
    psbt.inputs[0].non_witness_utxo = Funding({CScript() << OP_1, CScript() << OP_3});
    EXPECT_FALSE(psbt.GetInputUTXO(utxo, 0));
    EXPECT_EQ(utxo, untouched);

    psbt.inputs[1].non_witness_utxo = prev;
    // Input 1 spends output 1, so this also shows that the outpoint's index selects the output.
    ASSERT_TRUE(psbt.GetInputUTXO(utxo, 1));
    EXPECT_EQ(utxo, prev->vout[1]);
    psbt.inputs[2].non_witness_utxo = prev;
    EXPECT_FALSE(psbt.GetInputUTXO(utxo, 2)) << "no output 5";
}

TEST_F(PSBTTest, SignPSBTInputNeedsAWitnessForAWitnessUTXO)
{
    const FlatSigningProvider provider = ProviderOf({m_k1});
    // Two outputs for the same key, one legacy and one witness, so that the kind of output and not
    // a lacking key decides the results below.
    const CScript p2pkh = GetScriptForDestination(PKHash(m_k1.GetPubKey()));
    const CScript p2wpkh = GetScriptForDestination(WitnessV0KeyHash(m_k1.GetPubKey()));
    const CTransactionRef prev = Funding({p2pkh, p2wpkh});
    PartiallySignedTransaction psbt(SpendAll(*prev));
    PrecomputedTransactionData txdata = PrecomputePSBTData(psbt);

    // A legacy key-hash output known only as a witness UTXO: refused, unchanged.
    psbt.inputs[0].witness_utxo = prev->vout[0];
    // Comparing the serialised PSBT covers its records at once, so a refused attempt that left any
    // written trace behind would be noticed.
    const std::string before = test::PSBTBytes(psbt);
    EXPECT_FALSE(SignPSBTInput(provider, psbt, 0, &txdata, SIGHASH_ALL));
    EXPECT_EQ(test::PSBTBytes(psbt), before);
    EXPECT_TRUE(psbt.inputs[0].partial_signatures.empty());

    // A witness key-hash output known through the previous transaction: signed,
    // finalised, and its witness UTXO recorded beside the non-witness UTXO.
    psbt.inputs[1].non_witness_utxo = prev;
    // Computed again because the PSBT has gained a UTXO that the first data was made without.
    txdata = PrecomputePSBTData(psbt);
    SignatureData missing;
    ASSERT_TRUE(SignPSBTInput(provider, psbt, 1, &txdata, SIGHASH_ALL, &missing));
    EXPECT_TRUE(missing.missing_sigs.empty());
    EXPECT_EQ(psbt.inputs[1].witness_utxo, prev->vout[1]);
    EXPECT_EQ(psbt.inputs[1].non_witness_utxo, prev);
    // The two items are the signature and the public key, as a witness key-hash spend requires.
    EXPECT_EQ(psbt.inputs[1].final_scriptwitness.stack.size(), 2u);
    // Finalising clears the partial signatures, and no key origins are left beside the final
    // witness.
    EXPECT_TRUE(psbt.inputs[1].partial_signatures.empty());
    EXPECT_TRUE(psbt.inputs[1].zlp32_derivs.empty());

    // A final input is complete whatever the provider, UTXO or sighash type.
    psbt.inputs[0] = PSBTInput();
    psbt.inputs[0].final_scriptwitness.stack.push_back({1});
    EXPECT_TRUE(SignPSBTInput(DUMMY_SIGNING_PROVIDER, psbt, 0, nullptr, 0x7f));

    // A post-quantum output is never solved here, yet recorded as a witness UTXO.
    const CScript mldsa = CScript() << OP_2 << std::vector<unsigned char>(32, 0x5a);
    const CTransactionRef pq_prev = Funding({mldsa});
    PartiallySignedTransaction pq(SpendAll(*pq_prev));
    pq.inputs[0].non_witness_utxo = pq_prev;
    const PrecomputedTransactionData pq_txdata = PrecomputePSBTData(pq);
    SignatureData pq_missing;
    // Failure does not mean that nothing changed: the witness UTXO is written all the same. The
    // missing lists stay empty too, so a caller cannot read from them why the input was not
    // signed.
    EXPECT_FALSE(SignPSBTInput(provider, pq, 0, &pq_txdata, SIGHASH_ALL, &pq_missing));
    EXPECT_EQ(pq.inputs[0].witness_utxo, pq_prev->vout[0]);
    EXPECT_TRUE(pq.inputs[0].partial_signatures.empty());
    EXPECT_TRUE(pq_missing.missing_sigs.empty() && pq_missing.missing_pubkeys.empty());

    // The PSBT has two inputs and one output, so input 2 and output 1 are the first indexes past
    // the end. A bad index throws instead of returning false, and so does a negative one.
    EXPECT_THROW(SignPSBTInput(provider, psbt, 2, &txdata, SIGHASH_ALL), std::out_of_range);
    EXPECT_THROW(SignPSBTInput(provider, psbt, -1, &txdata, SIGHASH_ALL), std::out_of_range);
    EXPECT_THROW(UpdatePSBTOutput(provider, psbt, 1), std::out_of_range);
}

// Walks through the roles in order: one creator, three signers who each work on a copy, a
// combiner, and then a finaliser and extractor. The three inputs cover a witness multisig, a
// legacy key hash and a witness key hash.
TEST_F(PSBTTest, PartiesSignCopiesThatCombineFinaliseAndExtractInOrder)
{
    const CScript multi = GetScriptForMultisig(2, {m_k1.GetPubKey(), m_k2.GetPubKey()});
    const CScript p2wsh = GetScriptForDestination(WitnessV0ScriptHash(multi));
    const CScript p2pkh = GetScriptForDestination(PKHash(m_k3.GetPubKey()));
    const CScript p2wpkh = GetScriptForDestination(WitnessV0KeyHash(m_k3.GetPubKey()));
    const CTransactionRef prev = Funding({p2wsh, p2pkh, p2wpkh});

    // The creator knows the UTXOs and the witness script.
    PartiallySignedTransaction created(SpendAll(*prev));
    created.inputs[0].witness_utxo = prev->vout[0];
    created.inputs[0].witness_script = multi;
    // Input 1 is a legacy output, for which signing refuses a bare witness UTXO, so it gets the
    // whole previous transaction.
    created.inputs[1].non_witness_utxo = prev;
    created.inputs[2].witness_utxo = prev->vout[2];

    std::vector<PartiallySignedTransaction> copies;
    // Each party holds a single key. Keys 1 and 2 can each add one signature to input 0, while key
    // 3 completes inputs 1 and 2.
    for (const CKey& key : {m_k1, m_k2, m_k3}) {
        PartiallySignedTransaction copy = created;
        const FlatSigningProvider provider = ProviderOf({key});
        const PrecomputedTransactionData txdata = PrecomputePSBTData(copy);
        // The result is ignored on purpose: false is expected wherever the party's key does not
        // complete the input, and partial signatures are still recorded.
        for (int i = 0; i < 3; ++i) SignPSBTInput(provider, copy, i, &txdata, SIGHASH_ALL);
        copies.push_back(copy);
    }
    EXPECT_EQ(copies[0].inputs[0].partial_signatures.size(), 1u) << "one of two signatures";
    // Of three inputs key 3 has finished two, which leaves the multisig input.
    EXPECT_EQ(CountPSBTUnsignedInputs(copies[2]), 1u);

    // Without the UTXO of input 1 finalising fails, but input 0 is finalised.
    PartiallySignedTransaction combined;
    // These two copies hold both multisig signatures but none by key 3, so input 0 can be
    // completed while inputs 1 and 2 cannot.
    ASSERT_EQ(CombinePSBTs(combined, {copies[0], copies[1]}), TransactionError::NONE);
    CMutableTransaction extracted;
    // A marker that shows whether a failed extraction writes to the caller's transaction.
    extracted.nLockTime = 99;
    EXPECT_FALSE(FinalizeAndExtractPSBT(combined, extracted));
    EXPECT_EQ(extracted.nLockTime, 99u) << "untouched";
    // A failed call still changes the PSBT: inputs that could be completed keep their final data.
    EXPECT_TRUE(PSBTInputSigned(combined.inputs[0]));
    EXPECT_FALSE(PSBTInputSigned(combined.inputs[1]));

    // The earlier content of combined is replaced, as combining begins again from the first copy;
    // now all three signatures are present.
    ASSERT_EQ(CombinePSBTs(combined, copies), TransactionError::NONE);
    ASSERT_TRUE(FinalizeAndExtractPSBT(combined, extracted));
    ASSERT_EQ(extracted.vin.size(), 3u);
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_EQ(extracted.vin[i].scriptSig, combined.inputs[i].final_scriptSig);
        EXPECT_EQ(extracted.vin[i].scriptWitness.stack, combined.inputs[i].final_scriptwitness.stack);
        // Running the scripts proves that the signatures survived combining and went to the right
        // inputs, which comparing fields alone would not show.
        EXPECT_TRUE(Verifies(extracted, i, prev->vout[i])) << "input " << i;
    }
    EXPECT_FALSE(extracted.vin[1].scriptSig.empty());
    // The four items are the empty element that CHECKMULTISIG consumes, the two signatures and the
    // witness script.
    EXPECT_EQ(extracted.vin[0].scriptWitness.stack.size(), 4u);
}

TEST_F(PSBTTest, UpdatePSBTOutputLearnsScriptsAndOriginsOnly)
{
    // Nests three layers: a script hash over a witness script hash over a 1-of-1 multisig. The
    // output shows only the outermost, so the other two must come from the provider.
    const CScript multi = GetScriptForMultisig(1, {m_k1.GetPubKey()});
    const CScript p2wsh = GetScriptForDestination(WitnessV0ScriptHash(multi));
    const CScript p2sh = GetScriptForDestination(ScriptHash(p2wsh));
    // The funding transaction is a temporary that lives until the end of this statement; SpendAll
    // returns a transaction of its own, so nothing refers to it afterwards.
    CMutableTransaction tx = SpendAll(*Funding({CScript() << OP_1}));
    tx.vout[0].scriptPubKey = p2sh;
    PartiallySignedTransaction psbt(tx);

    FlatSigningProvider keys = ProviderOf({m_k1});
    // The witness script is also stored under its CScriptID. A P2WSH program is the SHA-256 of the
    // script, and RIPEMD-160 of that program gives this same ID, so the lookup works from the
    // program alone.
    keys.scripts[CScriptID(multi)] = multi;
    keys.scripts[CScriptID(p2wsh)] = p2wsh;
    KeyOriginInfo origin;
    origin.fingerprint[0] = 0xab;
    origin.path = {0x80000000u, 1};
    keys.origins[m_k1.GetPubKey().GetID()] = {m_k1.GetPubKey(), origin};
    // Holds a pointer to keys, which must outlive it. It withholds the private keys and passes on
    // the origins, so the records below are learned without any secret.
    const HidingSigningProvider hiding(&keys, /*hide_private_keys=*/true, /*hide_origins=*/false);
    UpdatePSBTOutput(hiding, psbt, 0);
    EXPECT_EQ(psbt.outputs[0].redeem_script, p2wsh);
    EXPECT_EQ(psbt.outputs[0].witness_script, multi);
    ASSERT_EQ(psbt.outputs[0].zlp32_derivs.size(), 1u);
    EXPECT_EQ(psbt.outputs[0].zlp32_derivs.begin()->second, origin);
}

} // namespace
