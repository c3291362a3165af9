// What AnalyzePSBT reports of PSBTs at every stage: roles per input and overall,
// what is missing, the fee and the size and fee-rate estimate, and the texts of
// inconsistent PSBTs.

#include <consensus/amount.h>
#include <hash.h>
#include <key.h>
#include <node/psbt.h>
#include <policy/policy.h>
#include <policy/settings.h>
#include <psbt.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <script/standard.h>

#include <test/consensus/psbt_test_util.h>
#include <test/lib_node/validation_fixture.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PSBTAnalysisTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::InitValidationOnce(); }

    /** A previous transaction paying each output. */
    static CTransactionRef Funding(const std::vector<CTxOut>& outputs)
    {
        CMutableTransaction prev;
        prev.vin.emplace_back(COutPoint(uint256::ONE, 0));
        prev.vout = outputs;
        return MakeTransactionRef(prev);
    }

    /** A PSBT spending every output of prev into one output of value out, with
     *  every spent output known as a witness UTXO. */
    static PartiallySignedTransaction Spending(const CTransaction& prev, CAmount out)
    {
        CMutableTransaction tx;
        tx.nVersion = 2;
        for (uint32_t i = 0; i < prev.vout.size(); ++i) tx.vin.emplace_back(COutPoint(prev.GetHash(), i));
        tx.vout.emplace_back(out, CScript() << OP_1);
        PartiallySignedTransaction psbt(tx);
        for (size_t i = 0; i < prev.vout.size(); ++i) psbt.inputs[i].witness_utxo = prev.vout[i];
        return psbt;
    }

    const CKey m_key = test::FixedKey(4);
    const CPubKey m_pub = m_key.GetPubKey();
    const CScript m_p2wpkh = GetScriptForDestination(WitnessV0KeyHash(m_pub));
};

TEST_F(PSBTAnalysisTest, RolesMissingDataAndEstimates)
{
    // A key-hash witness input with its key origin: the signer acts next, and the
    // size is estimated with a placeholder signature.
    const CTransactionRef prev = Funding({CTxOut(100000, m_p2wpkh)});
    PartiallySignedTransaction psbt = Spending(*prev, 90000);
    psbt.inputs[0].zlp32_derivs[m_pub] = KeyOriginInfo();
    PSBTAnalysis a = AnalyzePSBT(psbt);
    EXPECT_TRUE(a.error.empty());
    ASSERT_EQ(a.inputs.size(), 1u);
    EXPECT_TRUE(a.inputs[0].has_utxo);
    EXPECT_FALSE(a.inputs[0].is_final);
    EXPECT_EQ(a.inputs[0].next, PSBTRole::SIGNER);
    EXPECT_EQ(a.inputs[0].missing_sigs, std::vector<CKeyID>{m_pub.GetID()});
    EXPECT_EQ(a.next, PSBTRole::SIGNER);
    ASSERT_TRUE(a.fee && a.estimated_vsize && a.estimated_feerate);
    EXPECT_EQ(*a.fee, 10000);

    // The estimate is the size of the really signed transaction.
    FlatSigningProvider provider;
    provider.keys[m_pub.GetID()] = m_key;
    PartiallySignedTransaction signed_psbt = psbt;
    CMutableTransaction final_tx;
    const PrecomputedTransactionData txdata = PrecomputePSBTData(signed_psbt);
    ASSERT_TRUE(SignPSBTInput(provider, signed_psbt, 0, &txdata, SIGHASH_ALL));
    ASSERT_TRUE(FinalizeAndExtractPSBT(signed_psbt, final_tx));
    const int64_t real_vsize = GetVirtualTransactionSize(CTransaction(final_tx), 1, ::nBytesPerSigOp);
    EXPECT_LE(std::abs(static_cast<int64_t>(*a.estimated_vsize) - real_vsize), 1);
    EXPECT_EQ(*a.estimated_feerate, CFeeRate(10000, static_cast<uint32_t>(*a.estimated_vsize)));
    a = AnalyzePSBT(signed_psbt);
    EXPECT_EQ(a.next, PSBTRole::EXTRACTOR);
    EXPECT_TRUE(a.inputs[0].is_final);
    EXPECT_EQ(*a.estimated_vsize, static_cast<size_t>(real_vsize)) << "final inputs keep their real witness";

    // With a valid partial signature the finalizer acts next; the caller's PSBT
    // stays as it was.
    PartiallySignedTransaction partial = psbt;
    SignatureData sigdata;
    std::vector<unsigned char> sig;
    const CScript code = GetScriptForDestination(PKHash(m_pub));
    const MutableTransactionSignatureCreator creator(*partial.tx, 0, 100000, &txdata, SIGHASH_ALL);
    ASSERT_TRUE(creator.CreateSig(provider, sig, m_pub.GetID(), code, SigVersion::WITNESS_V0));
    partial.inputs[0].partial_signatures[m_pub.GetID()] = {m_pub, sig};
    a = AnalyzePSBT(partial);
    EXPECT_EQ(a.inputs[0].next, PSBTRole::FINALIZER);
    EXPECT_FALSE(a.inputs[0].is_final);
    EXPECT_FALSE(PSBTInputSigned(partial.inputs[0]));

    // One final input and one at the signer: the signer acts next.
    const CTransactionRef two = Funding({CTxOut(100000, m_p2wpkh), CTxOut(100000, m_p2wpkh)});
    PartiallySignedTransaction mixed = Spending(*two, 150000);
    mixed.inputs[0].final_scriptwitness.stack = {{1}, {2}};
    mixed.inputs[1].zlp32_derivs[m_pub] = KeyOriginInfo();
    a = AnalyzePSBT(mixed);
    EXPECT_EQ(a.inputs[0].next, PSBTRole::EXTRACTOR);
    EXPECT_EQ(a.inputs[1].next, PSBTRole::SIGNER);
    EXPECT_EQ(a.next, PSBTRole::SIGNER);
}

TEST_F(PSBTAnalysisTest, UpdaterCases)
{
    const CScript multi = GetScriptForMultisig(1, {m_pub});
    const CScript p2wsh = GetScriptForDestination(WitnessV0ScriptHash(multi));
    const CScript p2sh = GetScriptForDestination(ScriptHash(multi));
    const CScript p2pkh = GetScriptForDestination(PKHash(m_pub));
    const CScript mldsa = CScript() << OP_2 << std::vector<unsigned char>(32, 0x5a);
    uint256 witness_script_hash;
    CSHA256().Write(multi.data(), multi.size()).Finalize(witness_script_hash.data());

    const CTransactionRef prev = Funding({CTxOut(1000, p2wsh), CTxOut(1000, p2sh), CTxOut(1000, p2pkh),
                                          CTxOut(1000, p2pkh), CTxOut(1000, mldsa)});
    PartiallySignedTransaction psbt = Spending(*prev, 4000);
    // Known only as a witness UTXO, an unsolved script reports nothing missing
    // (no witness came out); known through the previous transaction, it does.
    for (int i : {0, 1, 2}) {
        psbt.inputs[i] = PSBTInput();
        psbt.inputs[i].non_witness_utxo = prev;
    }
    // Input 3: a legacy key-hash output known only as a witness UTXO.
    const PSBTAnalysis a = AnalyzePSBT(psbt);
    ASSERT_TRUE(a.error.empty()) << a.error;
    ASSERT_EQ(a.inputs.size(), 5u);
    for (const PSBTInputAnalysis& in : a.inputs) EXPECT_EQ(in.next, PSBTRole::UPDATER);
    EXPECT_EQ(a.inputs[0].missing_witness_script, witness_script_hash);
    EXPECT_EQ(a.inputs[1].missing_redeem_script, uint160(Hash160(multi)));
    EXPECT_EQ(a.inputs[2].missing_pubkeys, std::vector<CKeyID>{m_pub.GetID()});
    for (int i : {3, 4}) {
        EXPECT_TRUE(a.inputs[i].missing_pubkeys.empty() && a.inputs[i].missing_sigs.empty()) << i;
        EXPECT_TRUE(a.inputs[i].missing_redeem_script.IsNull() && a.inputs[i].missing_witness_script.IsNull());
    }
    EXPECT_EQ(a.next, PSBTRole::UPDATER);
    EXPECT_EQ(a.fee, 1000);
    EXPECT_FALSE(a.estimated_vsize) << "some input cannot be completed";
    EXPECT_FALSE(a.estimated_feerate);

    // Without UTXO data (even with a final scriptSig): no fee and no estimates.
    PartiallySignedTransaction unknown = Spending(*prev, 4000);
    unknown.inputs[3] = PSBTInput();
    unknown.inputs[3].final_scriptSig = CScript() << OP_1;
    const PSBTAnalysis b = AnalyzePSBT(unknown);
    EXPECT_FALSE(b.inputs[3].has_utxo);
    EXPECT_FALSE(b.inputs[3].is_final);
    EXPECT_EQ(b.inputs[3].next, PSBTRole::UPDATER);
    EXPECT_FALSE(b.fee || b.estimated_vsize || b.estimated_feerate);

    // A non-witness UTXO of another transaction counts as not found.
    unknown.inputs[3].non_witness_utxo = Funding({CTxOut(1, p2pkh), CTxOut(1, p2pkh), CTxOut(1, p2pkh), CTxOut(1, p2pkh)});
    EXPECT_EQ(AnalyzePSBT(unknown).inputs[3].next, PSBTRole::UPDATER);
}

TEST_F(PSBTAnalysisTest, FeesAndInvalidPSBTs)
{
    // No inputs: the extractor is next, and the fee is minus the outputs.
    CMutableTransaction bare;
    bare.vout.emplace_back(500, CScript() << OP_1);
    PSBTAnalysis a = AnalyzePSBT(PartiallySignedTransaction(bare));
    EXPECT_TRUE(a.inputs.empty());
    EXPECT_EQ(a.next, PSBTRole::EXTRACTOR);
    EXPECT_EQ(a.fee, -500);
    EXPECT_EQ(a.estimated_vsize, static_cast<size_t>(GetVirtualTransactionSize(CTransaction(bare), 0, ::nBytesPerSigOp)));

    // Outputs worth more than the inputs.
    const CTransactionRef prev = Funding({CTxOut(1000, CScript() << OP_1)});
    PartiallySignedTransaction over = Spending(*prev, 3000);
    over.inputs[0].final_scriptSig = CScript() << OP_1;
    a = AnalyzePSBT(over);
    EXPECT_EQ(a.fee, -2000);
    ASSERT_TRUE(a.estimated_feerate);
    EXPECT_LT(a.estimated_feerate->GetFeePerK(), 0);

    struct Case {
        std::vector<CTxOut> spent;
        CAmount out;
        bool bad_prevout;
        std::string error;
    };
    const Case cases[] = {
        {{CTxOut(1000, CScript() << OP_1)}, 100, true, "PSBT is not valid. Input 0 specifies invalid prevout"},
        {{CTxOut(1000, CScript() << OP_RETURN)}, 100, false, "PSBT is not valid. Input 0 spends unspendable output"},
        {{CTxOut(MAX_MONEY, CScript() << OP_1), CTxOut(1, CScript() << OP_1)}, 100, false,
         "PSBT is not valid. Input 1 has invalid value"},
        {{CTxOut(-1 - 1, CScript() << OP_1)}, 100, false, "PSBT is not valid. Input 0 has invalid value"},
        {{CTxOut(1000, CScript() << OP_1)}, MAX_MONEY + 1, false, "PSBT is not valid. Output amount invalid"},
    };
    for (const Case& c : cases) {
        PartiallySignedTransaction psbt = Spending(*Funding(c.spent), c.out);
        if (c.bad_prevout) {
            psbt.inputs[0].non_witness_utxo = Funding(c.spent);
            psbt.tx->vin[0].prevout = COutPoint(psbt.inputs[0].non_witness_utxo->GetHash(), 3);
        }
        a = AnalyzePSBT(psbt);
        EXPECT_EQ(a.error, c.error);
        EXPECT_EQ(a.next, PSBTRole::CREATOR);
        EXPECT_TRUE(a.inputs.empty());
        EXPECT_FALSE(a.fee || a.estimated_vsize || a.estimated_feerate);
    }
}

} // namespace
