/*
 * Signs inputs of small made-up transactions and checks the scripts and witnesses produced as well
 * as what is reported missing. Keys and scripts go into a provider, a creator bound to one input
 * and amount makes the signatures, and ProduceSignature gathers the result in a SignatureData.
 * SignTransaction does the same across a transaction's inputs, taking spent outputs from a coin
 * map and reporting problems by input index. DataFromTransaction goes the other way and recovers
 * partial signatures from an input. The helpers share one transaction id and a default amount of
 * 50000, so coins, prevouts and signing data line up by index.
 */
#include <coins.h>
#include <consensus/amount.h>
#include <key.h>
#include <policy/policy.h>
#include <primitives/transaction.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <script/taproot_builder.h>
#include <script/verify_script.h>
#include <test/consensus/ecc_fixture.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Holds no state of its own; its helpers build fresh keys, transactions and coins for each call.
class SignTest : public test::EccTest
{
protected:
    // Keys are random on every run, so a test cannot rely on fixed key bytes or on how two keys
    // sort.
    CKey NewKey(bool compressed = true)
    {
        CKey k;
        k.MakeNewKey(compressed);
        return k;
    }
    // One output spent by one input, paying to an anyone-can-spend output.
    static CMutableTransaction SpendOf(const std::vector<COutPoint>& prevouts, size_t outputs = 1)
    {
        CMutableTransaction tx;
        tx.nVersion = 2;
        // Input i spends prevouts[i]. The number of outputs matters to SIGHASH_SINGLE, which needs
        // an output at the index of the signed input.
        for (const auto& p : prevouts) tx.vin.emplace_back(p);
        for (size_t i = 0; i < outputs; ++i) tx.vout.emplace_back(1000, CScript() << OP_1);
        return tx;
    }
    static COutPoint Prevout(uint32_t n) { return COutPoint(uint256::ONE, n); }
    // scripts[i] becomes the coin at Prevout(i), at height 1 and not a coinbase. An input whose
    // index is past the list has no coin, which is how a missing one is staged.
    static std::map<COutPoint, Coin> Coins(const std::vector<CScript>& scripts, CAmount amount = 50000)
    {
        std::map<COutPoint, Coin> coins;
        for (size_t i = 0; i < scripts.size(); ++i) {
            coins.emplace(Prevout(i), Coin(CTxOut(amount, scripts[i]), 1, false));
        }
        return coins;
    }
    static std::vector<COutPoint> Prevouts(size_t n)
    {
        std::vector<COutPoint> out;
        for (size_t i = 0; i < n; ++i) out.push_back(Prevout(i));
        return out;
    }
    // Signs input 0 of a one-input spend of script with precomputed data.
    static bool Produce(const SigningProvider& provider, const CScript& script, SignatureData& data,
                        int hash_type = SIGHASH_ALL)
    {
        CMutableTransaction tx = SpendOf({Prevout(0)});
        PrecomputedTransactionData txdata;
        // Forced, because the transaction has no witness yet and Init would otherwise build no
        // hash set. The output's amount must equal the one given to the creator: Taproot digests
        // read the first, version 0 digests the second.
        txdata.Init(tx, {CTxOut(50000, script)}, true);
        return ProduceSignature(provider, MutableTransactionSignatureCreator(tx, 0, 50000, &txdata, hash_type), script,
                                data);
    }
};

TEST_F(SignTest, CreatorsGiveLowREcdsaSchnorrByHashTypeAndPlaceholders)
{
    const CKey key = NewKey();
    FillableSigningProvider provider;
    provider.AddKey(key);
    // Skips the parity byte of the 33-byte compressed key and keeps the 32-byte x coordinate.
    const XOnlyPubKey xonly(Span<const unsigned char>(key.GetPubKey().begin() + 1, 32));
    // Two outputs for one input, so SINGLE has a match and all the listed types can be signed.
    CMutableTransaction tx = SpendOf({Prevout(0)}, 2);
    const CScript p2tr = GetScriptForDestination(WitnessV1Taproot(xonly));
    PrecomputedTransactionData txdata;
    txdata.Init(tx, {CTxOut(50000, p2tr)}, true);
    const CScript code = GetScriptForRawPubKey(key.GetPubKey());
    for (int hash_type : {0, 1, 2, 3, 0x81, 0x82, 0x83}) {
        const MutableTransactionSignatureCreator creator(tx, 0, 50000, &txdata, hash_type);
        Bytes sig;
        ASSERT_TRUE(creator.CreateSig(provider, sig, key.GetPubKey().GetID(), code, SigVersion::WITNESS_V0));
        // With R and S at 32 bytes at most, the DER form takes 2 + 2 + 32 + 2 + 32 = 70 bytes, and
        // the type byte makes 71. An R with its top bit set would need a padding byte and give 72.
        EXPECT_LE(sig.size(), 71u) << "low R";
        // ECDSA has no default type, so 0 is signed and recorded as ALL.
        EXPECT_EQ(sig.back(), hash_type == 0 ? 1 : hash_type);
        Bytes schnorr;
        // The output key is the plain key, not tweaked by a script tree, hence the two null
        // pointers.
        ASSERT_TRUE(creator.CreateSchnorrSig(provider, schnorr, xonly, nullptr, nullptr, SigVersion::TAPROOT));
        // Type 0 is implied by a length of 64; any other type is appended as a 65th byte.
        EXPECT_EQ(schnorr.size(), hash_type == 0 ? 64u : 65u);
        if (hash_type) {
            EXPECT_EQ(schnorr.back(), hash_type);
        }
        EXPECT_FALSE(creator.CreateSchnorrSig(provider, schnorr, xonly, nullptr, nullptr, SigVersion::TAPSCRIPT))
            << "tapscript needs a leaf hash";
    }
    // No witness signature without a known amount or with an uncompressed key.
    Bytes sig;
    // One value below and one above the valid money range. The version 0 digest covers the amount,
    // so a signature over an unknown one would be useless.
    for (CAmount amount : {CAmount{-1}, MAX_MONEY + 1}) {
        const MutableTransactionSignatureCreator creator(tx, 0, amount, SIGHASH_ALL);
        EXPECT_FALSE(creator.CreateSig(provider, sig, key.GetPubKey().GetID(), code, SigVersion::WITNESS_V0));
    }
    // MAX_MONEY itself is still in range and signs.
    EXPECT_TRUE(MutableTransactionSignatureCreator(tx, 0, MAX_MONEY, SIGHASH_ALL)
                    .CreateSig(provider, sig, key.GetPubKey().GetID(), code, SigVersion::WITNESS_V0));
    // This constructor takes no precomputed data, and a Taproot digest needs the spent outputs of
    // all inputs, which the amount alone cannot supply.
    EXPECT_FALSE(MutableTransactionSignatureCreator(tx, 0, 50000, SIGHASH_ALL)
                     .CreateSchnorrSig(provider, sig, xonly, nullptr, nullptr, SigVersion::TAPROOT))
        << "no precomputed data";

    Bytes dummy;
    // The placeholder creators need no key: an empty key id and a provider that knows nothing are
    // enough. They exist to give signatures of a realistic size and shape.
    DUMMY_SIGNATURE_CREATOR.CreateSig(DUMMY_SIGNING_PROVIDER, dummy, CKeyID(), code, SigVersion::BASE);
    EXPECT_EQ(dummy.size(), 71u);
    // 0x44 is 68, the length of two 32-byte integers with two header bytes each. Two outer bytes
    // and the type byte bring it to 71.
    EXPECT_EQ(Bytes(dummy.begin(), dummy.begin() + 5), (Bytes{0x30, 0x44, 0x02, 0x20, 0x01}));
    DUMMY_MAXIMUM_SIGNATURE_CREATOR.CreateSig(DUMMY_SIGNING_PROVIDER, dummy, CKeyID(), code, SigVersion::BASE);
    EXPECT_EQ(dummy.size(), 72u);
    // Here R is 33 bytes (0x21), so the body is 0x45 = 69 and the whole is 72, the largest size to
    // allow for.
    EXPECT_EQ(Bytes(dummy.begin(), dummy.begin() + 5), (Bytes{0x30, 0x45, 0x02, 0x21, 0x01}));
    EXPECT_EQ(dummy.back(), 1);
    DUMMY_SIGNATURE_CREATOR.CreateSchnorrSig(DUMMY_SIGNING_PROVIDER, dummy, xonly, nullptr, nullptr,
                                             SigVersion::TAPROOT);
    EXPECT_EQ(dummy, Bytes(64, 0));
}

TEST_F(SignTest, ProduceSignatureTemplates)
{
    const CKey k1 = NewKey(), k2 = NewKey(), k3 = NewKey();
    FillableSigningProvider provider;
    // Only k1 can sign. k2 and k3 lend their public keys to scripts that this provider can
    // complete in part or not at all.
    provider.AddKey(k1);
    const CPubKey p1 = k1.GetPubKey();

    SignatureData data;
    EXPECT_TRUE(Produce(provider, GetScriptForRawPubKey(p1), data));
    EXPECT_FALSE(data.witness);

    // The reset matters: a record already marked complete is returned as it stands, so without it
    // the next call would succeed without signing anything.
    data = {};
    EXPECT_TRUE(Produce(provider, GetScriptForDestination(PKHash(p1)), data));
    EXPECT_TRUE(data.scriptWitness.IsNull());

    data = {};
    const CKeyID unknown = k2.GetPubKey().GetID();
    EXPECT_FALSE(Produce(provider, GetScriptForDestination(PKHash(k2.GetPubKey())), data));
    // The script holds only a key hash, and the provider cannot turn it into a public key, so the
    // id is reported here.
    EXPECT_EQ(data.missing_pubkeys, std::vector<CKeyID>{unknown});
    EXPECT_TRUE(data.scriptSig.empty());

    // P2SH-P2WPKH: the redeem script is learnt from the key.
    const CScript p2wpkh = GetScriptForDestination(WitnessV0KeyHash(p1));
    data = {};
    EXPECT_TRUE(Produce(provider, GetScriptForDestination(ScriptHash(p2wpkh)), data));
    // For a wrapped witness program scriptSig is just one push of the redeem script; signature and
    // public key go into the witness.
    EXPECT_EQ(data.scriptSig, CScript() << Bytes(p2wpkh.begin(), p2wpkh.end()));
    ASSERT_EQ(data.scriptWitness.stack.size(), 2u);
    EXPECT_EQ(data.scriptWitness.stack[1], Bytes(p1.begin(), p1.end()));
    EXPECT_TRUE(data.witness);

    const CScript unknown_script = CScript() << OP_2;
    data = {};
    EXPECT_FALSE(Produce(provider, GetScriptForDestination(ScriptHash(unknown_script)), data));
    EXPECT_EQ(data.missing_redeem_script, uint160(ScriptHash(unknown_script)));
    data = {};
    EXPECT_FALSE(Produce(provider, GetScriptForDestination(WitnessV0ScriptHash(unknown_script)), data));
    EXPECT_EQ(data.missing_witness_script, uint256(WitnessV0ScriptHash(unknown_script)));

    // Partial P2WSH 2-of-3: one signature and one placeholder; none: one placeholder.
    const CScript multi = GetScriptForMultisig(2, {p1, k2.GetPubKey(), k3.GetPubKey()});
    provider.AddCScript(multi);
    const CScript p2wsh = GetScriptForDestination(WitnessV0ScriptHash(multi));
    data = {};
    EXPECT_FALSE(Produce(provider, p2wsh, data));
    // From the bottom: the empty item that CHECKMULTISIG pops in addition, the signature by k1, an
    // empty placeholder for the missing one, and the script.
    ASSERT_EQ(data.scriptWitness.stack.size(), 4u);
    EXPECT_TRUE(data.scriptWitness.stack[0].empty());
    EXPECT_FALSE(data.scriptWitness.stack[1].empty());
    EXPECT_TRUE(data.scriptWitness.stack[2].empty());
    EXPECT_EQ(data.scriptWitness.stack[3], Bytes(multi.begin(), multi.end()));
    FillableSigningProvider scripts_only;
    scripts_only.AddCScript(multi);
    data = {};
    EXPECT_FALSE(Produce(scripts_only, p2wsh, data));
    // The empty extra item, a single placeholder and the script: the stack is not padded to the
    // two signatures required.
    EXPECT_EQ(data.scriptWitness.stack.size(), 3u);

    // Taproot: the key path wins over a signable leaf; without the internal key the
    // shortest signable leaf is used.
    const XOnlyPubKey x1(Span<const unsigned char>(p1.begin() + 1, 32));
    const CPubKey p3 = k3.GetPubKey();
    const XOnlyPubKey x3(Span<const unsigned char>(p3.begin() + 1, 32));
    const CScript leaf = CScript() << Bytes(x1.begin(), x1.end()) << OP_CHECKSIG;
    TaprootBuilder builder;
    // Depth 0 makes this leaf the whole tree. The internal key is x3, whose private key is held
    // back at first, so only the leaf, which needs k1, can be signed.
    builder.Add(0, leaf, TAPROOT_LEAF_TAPSCRIPT, true).Finalize(x3);
    FlatSigningProvider tap;
    tap.keys[p1.GetID()] = k1;
    tap.taproot_outputs[builder.GetOutput()] = builder.GetSpendData();
    const CScript p2tr = GetScriptForDestination(builder.GetOutput());
    data = {};
    EXPECT_TRUE(Produce(tap, p2tr, data));
    // Signature, leaf script and control block.
    ASSERT_EQ(data.scriptWitness.stack.size(), 3u) << "script path";
    // Now the internal key can sign too, and the same output is spent with a lone signature.
    tap.keys[p3.GetID()] = k3;
    data = {};
    // SIGHASH_DEFAULT is passed because the helper's usual ALL would add a type byte and make the
    // signature 65 bytes.
    EXPECT_TRUE(Produce(tap, p2tr, data, SIGHASH_DEFAULT));
    ASSERT_EQ(data.scriptWitness.stack.size(), 1u) << "key path";
    EXPECT_EQ(data.scriptWitness.stack[0].size(), 64u);

    // Two signable leaves of the same size: the first in the spend data's order wins.
    const CScript leaf3 = CScript() << Bytes(x3.begin(), x3.end()) << OP_CHECKSIG;
    TaprootBuilder two;
    // Two leaves at depth 1 fill the tree. Both scripts are 34 bytes (push opcode, 32-byte key,
    // CHECKSIG), so size cannot decide between them.
    two.Add(1, leaf, TAPROOT_LEAF_TAPSCRIPT, true).Add(1, leaf3, TAPROOT_LEAF_TAPSCRIPT, true).Finalize(x1);
    FlatSigningProvider leaves;
    leaves.keys[p1.GetID()] = k1;
    leaves.keys[p3.GetID()] = k3;
    leaves.taproot_outputs[two.GetOutput()] = two.GetSpendData();
    // With the internal key hidden only the script path can sign.
    leaves.taproot_outputs[two.GetOutput()].internal_key = XOnlyPubKey();
    data = {};
    EXPECT_TRUE(Produce(leaves, GetScriptForDestination(two.GetOutput()), data));
    ASSERT_EQ(data.scriptWitness.stack.size(), 3u);
    // The keys are random, so either leaf may sort first; the expected one has to be computed and
    // not written down.
    const CScript first_leaf = std::min(leaf, leaf3);
    EXPECT_EQ(data.scriptWitness.stack[1], Bytes(first_leaf.begin(), first_leaf.end()));

    // Witness versions 2 and 3 are left exactly as found.
    for (int version : {2, 3}) {
        const CScript pq = CScript() << static_cast<opcodetype>(OP_1 + version - 1) << Bytes(32, 9);
        data = {};
        // Filled in beforehand to show that the attempt neither clears nor rewrites an existing
        // witness.
        data.scriptWitness.stack = {Bytes(10, 1), Bytes(20, 2)};
        EXPECT_FALSE(Produce(provider, pq, data));
        EXPECT_TRUE(data.witness);
        EXPECT_EQ(data.scriptWitness.stack, (std::vector<Bytes>{Bytes(10, 1), Bytes(20, 2)}));
        EXPECT_TRUE(data.scriptSig.empty());
        EXPECT_TRUE(data.missing_sigs.empty() && data.missing_pubkeys.empty());
        EXPECT_FALSE(IsSolvable(provider, pq));
        EXPECT_TRUE(IsSegWitOutput(provider, pq));
    }

    // A complete record is returned unchanged.
    data = {};
    // The provider knows no keys, so success can only come from the flag, and the witness stays
    // empty.
    data.complete = true;
    EXPECT_TRUE(Produce(DUMMY_SIGNING_PROVIDER, p2wpkh, data));
    EXPECT_TRUE(data.scriptWitness.IsNull());

    FlatSigningProvider pubs;
    pubs.pubkeys[p1.GetID()] = p1;
    // A public key is enough here; being solvable does not require the private key.
    EXPECT_TRUE(IsSolvable(pubs, GetScriptForDestination(PKHash(p1))));
    CPubKey uncompressed = k2.GetPubKey();
    uncompressed.Decompress();
    // Decompressing changes the serialized bytes and so the key id, which is why the key is filed
    // under its own new id.
    pubs.pubkeys[uncompressed.GetID()] = uncompressed;
    // The key is known, yet a version 0 witness program accepts compressed keys only.
    EXPECT_FALSE(IsSolvable(pubs, GetScriptForDestination(WitnessV0KeyHash(uncompressed))));
    // From a script hash alone nothing shows that a witness program lies behind it, and this
    // provider has no redeem script to look into.
    EXPECT_FALSE(IsSegWitOutput(DUMMY_SIGNING_PROVIDER, GetScriptForDestination(ScriptHash(p2wpkh))));
}

TEST_F(SignTest, SignTransactionErrorsAndTwoPassMultisig)
{
    const CKey k1 = NewKey(), k2 = NewKey();
    const CScript multi = GetScriptForMultisig(2, {k1.GetPubKey(), k2.GetPubKey()});
    const CScript p2wsh = GetScriptForDestination(WitnessV0ScriptHash(multi));
    FillableSigningProvider first, second;
    first.AddKey(k1);
    first.AddCScript(multi);
    // The second signer gets its key but not the script, which it can learn only from the witness
    // the first pass leaves.
    second.AddKey(k2);

    CMutableTransaction tx = SpendOf(Prevouts(1));
    const auto coins = Coins({p2wsh});
    std::map<int, std::string> errors;
    // Returns false but still writes the partial witness into tx, which the second pass depends
    // on.
    EXPECT_FALSE(SignTransaction(tx, &first, coins, SIGHASH_ALL, errors));
    EXPECT_EQ(errors[0], "CHECK(MULTI)SIG failing with non-zero signature (possibly need more signatures)");
    // The second signer reads the first signature and the script back from the input.
    EXPECT_TRUE(SignTransaction(tx, &second, coins, SIGHASH_ALL, errors));
    // The same map is used for both passes, so success also has to remove the entry left for input
    // 0.
    EXPECT_TRUE(errors.empty());
    const CMutableTransaction signed_tx = tx;
    EXPECT_TRUE(SignTransaction(tx, &DUMMY_SIGNING_PROVIDER, coins, SIGHASH_ALL, errors)) << "already complete";
    EXPECT_EQ(tx.vin[0].scriptWitness.stack, signed_tx.vin[0].scriptWitness.stack);

    // Missing coin, missing key, missing amount, and a caller's entry past the inputs.
    FillableSigningProvider keys;
    keys.AddKey(k1);
    // Three inputs but only two coins below. Input 0 needs k2, which keys lacks; input 1 can be
    // signed; input 2 has no coin.
    CMutableTransaction tx2 = SpendOf(Prevouts(3));
    auto coins2 = Coins({GetScriptForDestination(PKHash(k2.GetPubKey())),
                         GetScriptForDestination(WitnessV0KeyHash(k1.GetPubKey()))});
    // Coins gives all outputs the same amount, so this one is changed afterwards. MAX_MONEY is
    // treated as an unknown amount when signing a witness input.
    coins2.at(Prevout(1)).out.nValue = MAX_MONEY;
    // Index 7 lies past the three inputs, so the entry must survive the call.
    std::map<int, std::string> errors2{{7, "caller"}};
    EXPECT_FALSE(SignTransaction(tx2, &keys, coins2, SIGHASH_ALL, errors2));
    EXPECT_EQ(errors2[0], "Unable to sign input, invalid stack size (possibly missing key)");
    EXPECT_TRUE(tx2.vin[0].scriptSig.empty());
    EXPECT_EQ(errors2[1], "Missing amount");
    // The error does not hold back the signature: the witness is written all the same.
    EXPECT_FALSE(tx2.vin[1].scriptWitness.IsNull());
    EXPECT_EQ(errors2[2], "Input not found or already spent");
    EXPECT_EQ(errors2[7], "caller");

    // SINGLE: the input without a matching output is not signed.
    CMutableTransaction tx3 = SpendOf(Prevouts(2), 1);
    const CScript wpkh = GetScriptForDestination(WitnessV0KeyHash(k1.GetPubKey()));
    std::map<int, std::string> errors3;
    // Both inputs are signable by k1, so the only difference is that input 1 has no output at its
    // index. Input 0 is still signed and gets no error.
    EXPECT_FALSE(SignTransaction(tx3, &keys, Coins({wpkh, wpkh}), SIGHASH_SINGLE, errors3));
    EXPECT_EQ(errors3.count(0), 0u);
    EXPECT_EQ(errors3.count(1), 1u);
    EXPECT_TRUE(tx3.vin[1].scriptWitness.IsNull());

    // A post-quantum witness passes through untouched, with the reserved-version error.
    CMutableTransaction tx4 = SpendOf(Prevouts(1));
    tx4.vin[0].scriptWitness.stack = {Bytes(5, 1), Bytes(6, 2)};
    std::map<int, std::string> errors4;
    EXPECT_FALSE(SignTransaction(tx4, &keys, Coins({CScript() << OP_2 << Bytes(32, 3)}), SIGHASH_ALL, errors4));
    EXPECT_EQ(errors4[0], "Witness version reserved for soft-fork upgrades");
    // An input that cannot be signed keeps the witness it came with, so signing the other inputs
    // of a transaction would not destroy it.
    EXPECT_EQ(tx4.vin[0].scriptWitness.stack, (std::vector<Bytes>{Bytes(5, 1), Bytes(6, 2)}));
}

TEST_F(SignTest, DataFromTransactionAndMerge)
{
    const CKey k1 = NewKey(), k2 = NewKey(), k3 = NewKey();
    const CScript multi = GetScriptForMultisig(2, {k1.GetPubKey(), k2.GetPubKey(), k3.GetPubKey()});
    const CScript p2sh = GetScriptForDestination(ScriptHash(multi));
    FillableSigningProvider provider;
    // k2 is the second of three keys and the only signer, so the signature's place in the script
    // does not reveal its key; reading it back has to match it against the listed public keys.
    provider.AddKey(k2);
    provider.AddCScript(multi);
    CMutableTransaction tx = SpendOf(Prevouts(1));
    std::map<int, std::string> errors;
    // The result is ignored because one signature out of two is meant to fall short.
    SignTransaction(tx, &provider, Coins({p2sh}), SIGHASH_ALL, errors);
    // Must describe the same output that Coins supplied, since the signatures are checked against
    // it.
    const SignatureData data = DataFromTransaction(tx, 0, CTxOut(50000, p2sh));
    EXPECT_FALSE(data.complete);
    // The redeem script is recovered from scriptSig; no provider is passed in.
    EXPECT_EQ(data.redeem_script, multi);
    ASSERT_EQ(data.signatures.size(), 1u);
    EXPECT_EQ(data.signatures.begin()->first, k2.GetPubKey().GetID());

    SignatureData complete;
    complete.complete = true;
    SignatureData merged = data;
    // A complete record replaces the partial one wholesale, so the signature collected so far is
    // gone.
    merged.MergeSignatureData(complete);
    EXPECT_TRUE(merged.complete);
    EXPECT_TRUE(merged.signatures.empty());
    // The other way round nothing is taken over: a complete record ignores what is merged into it.
    complete.MergeSignatureData(data);
    EXPECT_TRUE(complete.signatures.empty());
}

} // namespace
