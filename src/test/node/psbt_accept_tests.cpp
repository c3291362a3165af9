// PSBTs that travel between parties as base64 end as transactions the mempool
// accepts: a 2-of-3 witness multisig signed on separate copies, and a spend of a
// post-quantum output whose final witness was made outside the PSBT.

#include <consensus/validation.h>
#include <key.h>
#include <primitives/transaction.h>
#include <psbt.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <streams.h>
#include <util/strencodings.h>
#include <validation.h>
#include <version.h>

#include <test/consensus/psbt_test_util.h>
#include <test/lib_node/validation_fixture.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string ToBase64(const PartiallySignedTransaction& psbt) { return EncodeBase64(test::PSBTBytes(psbt)); }

// A failed decode is recorded with EXPECT_TRUE, since a fatal ASSERT_ cannot be used in a function
// that returns a value. The test is marked failed but carries on with whatever psbt then holds.
PartiallySignedTransaction FromBase64(const std::string& text)
{
    PartiallySignedTransaction psbt;
    std::string error;
    EXPECT_TRUE(DecodeBase64PSBT(psbt, text, error)) << error;
    return psbt;
}

class PSBTAcceptTest : public test::ValidationTest
{
protected:
    // The result is returned unjudged, so each test can print its m_state on a refusal. With
    // bypass_limits false, the transaction has to pay its way like any other.
    MempoolAcceptResult Submit(const CMutableTransaction& tx)
    {
        LOCK(cs_main);
        return AcceptToMemoryPool(Chainstate(), *m_mempool, MakeTransactionRef(tx), /*bypass_limits=*/false);
    }
};

TEST_F(PSBTAcceptTest, MultisigSignedOnSeparateCopiesIsAccepted)
{
    // Only the first coinbase is spent; the 100 blocks mined on top of it let it mature.
    const std::vector<test::Spendable> coinbases = Mine(101, test::SpendKind::P2WPKH);
    const std::vector<CKey> keys = {test::FixedKey(1), test::FixedKey(2), test::FixedKey(3)};
    const CScript multi = GetScriptForMultisig(2, {keys[0].GetPubKey(), keys[1].GetPubKey(), keys[2].GetPubKey()});
    const CScript p2wsh = GetScriptForDestination(WitnessV0ScriptHash(multi));
    CMutableTransaction funding = test::MakeSpend({coinbases[0]}, {CTxOut(coinbases[0].txout.nValue - 10000, p2wsh)});
    m_keys.Sign(funding, {coinbases[0]});
    ConnectOrFail(BuildBlock({funding}));
    const CTransaction funded(funding);

    // Creator and updater: the spent output and, from a provider without keys,
    // the witness script.
    const test::Spendable spent = test::OutputOf(funded, 0, test::SpendKind::ANYONE_CAN_SPEND);
    PartiallySignedTransaction created(test::MakeSpend(
        {spent}, {CTxOut(spent.txout.nValue - 20000, GetScriptForDestination(WitnessV0KeyHash(keys[0].GetPubKey())))}));
    created.inputs[0].witness_utxo = funded.vout[0];
    FlatSigningProvider scripts;
    // Scripts are looked up by their Hash160, although the P2WSH program is a plain SHA256.
    // RIPEMD160 of that program gives the same id, so the signer can get from the output to the
    // script.
    scripts.scripts[CScriptID(multi)] = multi;
    {
        // Computed only after witness_utxo is set, because the signature hash data depends on the
        // spent output.
        const PrecomputedTransactionData txdata = PrecomputePSBTData(created);
        SignatureData missing;
        // The call returns false as no key is available, yet it is what writes the witness script
        // into the input. All three keys are reported missing, not just the two that the threshold
        // needs.
        EXPECT_FALSE(SignPSBTInput(scripts, created, 0, &txdata, SIGHASH_ALL, &missing));
        EXPECT_EQ(created.inputs[0].witness_script, multi);
        EXPECT_EQ(missing.missing_sigs.size(), 3u);
    }
    const std::string sent = ToBase64(created);

    // Each signer works on its own copy and sends it back as base64.
    std::vector<std::string> returned;
    // Every round starts from sent, so no signer sees another's signature. The provider holds one
    // key and no script: the witness script has to arrive inside the PSBT.
    for (const CKey& key : keys) {
        PartiallySignedTransaction copy = FromBase64(sent);
        FlatSigningProvider provider;
        provider.keys[key.GetPubKey().GetID()] = key;
        const PrecomputedTransactionData txdata = PrecomputePSBTData(copy);
        // False here means incomplete, not unchanged: the one signature made is kept as a partial
        // signature, ready for combining.
        EXPECT_FALSE(SignPSBTInput(provider, copy, 0, &txdata, SIGHASH_ALL)) << "one signature is not enough";
        EXPECT_EQ(copy.inputs[0].partial_signatures.size(), 1u);
        returned.push_back(ToBase64(copy));
    }

    // All three combine and finalise; two suffice for the transaction sent.
    PartiallySignedTransaction all;
    ASSERT_EQ(CombinePSBTs(all, {FromBase64(returned[0]), FromBase64(returned[1]), FromBase64(returned[2])}),
              TransactionError::NONE);
    EXPECT_EQ(all.inputs[0].partial_signatures.size(), 3u);
    EXPECT_TRUE(FinalizePSBT(all));

    PartiallySignedTransaction two;
    // Signer 3 is combined before signer 1, against the key order in the script. CHECKMULTISIG
    // needs signatures in key order, so finalising must not depend on the order in which copies
    // came back.
    ASSERT_EQ(CombinePSBTs(two, {FromBase64(returned[2]), FromBase64(returned[0])}), TransactionError::NONE);
    CMutableTransaction extracted;
    ASSERT_TRUE(FinalizeAndExtractPSBT(two, extracted));
    // Four elements: the empty dummy that CHECKMULTISIG consumes, two signatures and the witness
    // script.
    EXPECT_EQ(extracted.vin[0].scriptWitness.stack.size(), 4u);
    const MempoolAcceptResult result = Submit(extracted);
    EXPECT_EQ(result.m_outcome, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
}

TEST_F(PSBTAcceptTest, PostQuantumFinalWitnessPassesUnchanged)
{
    const std::vector<test::Spendable> coinbases = Mine(101, test::SpendKind::MLDSA65);
    const test::Spendable& spent = coinbases[0];
    const CMutableTransaction unsigned_tx =
        test::MakeSpend({spent}, {CTxOut(spent.txout.nValue - 400000, m_keys.ScriptFor(test::SpendKind::P2WPKH))});
    // Signing a copy leaves unsigned_tx without a witness, so both PSBTs below can be built on the
    // same transaction, which combining requires.
    CMutableTransaction signed_tx = unsigned_tx;
    m_keys.Sign(signed_tx, {spent});

    // PSBT signing never solves the post-quantum output: nothing is signed or
    // reported missing.
    PartiallySignedTransaction updated(unsigned_tx);
    updated.inputs[0].witness_utxo = spent.txout;
    SignatureData missing;
    const PrecomputedTransactionData txdata = PrecomputePSBTData(updated);
    EXPECT_FALSE(SignPSBTInput(FlatSigningProvider(), updated, 0, &txdata, SIGHASH_ALL, &missing));
    EXPECT_TRUE(missing.missing_sigs.empty() && missing.missing_pubkeys.empty());
    EXPECT_TRUE(updated.inputs[0].partial_signatures.empty());
    EXPECT_FALSE(FinalizePSBT(updated));

    // The wallet's post-quantum signer made the witness; another copy carries it.
    PartiallySignedTransaction finished(unsigned_tx);
    // This copy has the witness but no UTXO data, while updated has the reverse. The combined PSBT
    // must take one field from each.
    finished.inputs[0].final_scriptwitness = signed_tx.vin[0].scriptWitness;
    PartiallySignedTransaction combined;
    ASSERT_EQ(CombinePSBTs(combined, {FromBase64(ToBase64(updated)), FromBase64(ToBase64(finished))}),
              TransactionError::NONE);
    CMutableTransaction extracted;
    // An input that already has its final witness needs no solving, so finalising succeeds here
    // although it failed for updated.
    ASSERT_TRUE(FinalizeAndExtractPSBT(combined, extracted));
    // The txid leaves out the witness and would match even if it were damaged. The witness hash
    // covers it, so equality shows that it came through base64 and combining intact.
    EXPECT_EQ(CTransaction(extracted).GetWitnessHash(), CTransaction(signed_tx).GetWitnessHash());
    const MempoolAcceptResult result = Submit(extracted);
    EXPECT_EQ(result.m_outcome, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
}

} // namespace
