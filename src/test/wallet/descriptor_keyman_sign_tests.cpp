// Signing by the descriptor key manager: transactions checked by the script
// engine, PSBTs read back by an independent reader (psbt_model.py), message
// signatures recovered by python3-ecdsa, and the public data it gives out.
#include <wallet/scriptpubkeyman/descriptor.h>

#include <key_io.h>
#include <psbt.h>
#include <streams.h>
#include <test/lib/python_oracle.h>
#include <test/lib/scoped_arg.h>
#include <test/wallet/descriptor_keyman_test_util.h>
#include <util/message.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using DescriptorKeyManager = test::DescriptorKeymanTest;
using test::NewScript;
using test::PsbtHex;

/** The independent reader's answer to psbt: "ok <the bytes as it writes them>". */
std::string ModelReading(const PartiallySignedTransaction& psbt)
{
    const std::string model =
        test::ReadFileToString(test::SourceDir() / "src" / "test" / "consensus" / "psbt_model.py");
    const std::vector<std::string> lines = test::RunPython(model, {"D " + PsbtHex(psbt)});
    return lines.size() == 1 ? lines[0] : "";
}

TEST_F(DescriptorKeyManager, SignsEachDefaultInputType)
{
    test::ScopedArg keypool("-keypool", "3");
    const OutputType types[] = {OutputType::LEGACY, OutputType::P2SH_SEGWIT, OutputType::BECH32};
    std::vector<std::unique_ptr<wallet::DescriptorScriptPubKeyMan>> mans;
    std::vector<CScript> scripts;
    for (const OutputType type : types) {
        mans.push_back(Generated(S(), type));
        scripts.push_back(NewScript(*mans.back(), type));
    }
    std::map<COutPoint, Coin> coins;
    CMutableTransaction tx = test::SpendingTx(scripts, coins);

    std::map<int, std::string> errors;
    EXPECT_FALSE(mans[0]->SignTransaction(tx, coins, SIGHASH_ALL, errors));
    EXPECT_EQ(errors.count(0), 0u);
    EXPECT_EQ(errors.count(1), 1u);
    EXPECT_EQ(errors.count(2), 1u);
    EXPECT_FALSE(mans[1]->SignTransaction(tx, coins, SIGHASH_ALL, errors));
    EXPECT_TRUE(mans[2]->SignTransaction(tx, coins, SIGHASH_ALL, errors));
    EXPECT_TRUE(errors.empty());
    for (unsigned int i = 0; i < tx.vin.size(); ++i) {
        const CTxOut& spent = coins.at(tx.vin[i].prevout).out;
        std::string why;
        EXPECT_TRUE(test::InputVerifies(tx, i, spent, &why)) << i << ": " << why;
        // The engine notices a signature over another amount (witness inputs)
        // or another script code.
        CTxOut other = spent;
        other.nValue += 1;
        if (i > 0) {
            EXPECT_FALSE(test::InputVerifies(tx, i, other)) << i;
        }
    }
    EXPECT_FALSE(test::InputVerifies(tx, 0, coins.at(tx.vin[2].prevout).out));

    // A locked wallet has no keys to sign with.
    auto storage = NewStorage("locked");
    storage->Encrypt();
    auto locked = Generated(*storage, OutputType::BECH32);
    std::map<COutPoint, Coin> locked_coins;
    CMutableTransaction locked_tx = test::SpendingTx({NewScript(*locked, OutputType::BECH32)}, locked_coins);
    storage->Lock();
    errors.clear();
    EXPECT_FALSE(locked->SignTransaction(locked_tx, locked_coins, SIGHASH_ALL, errors));
    EXPECT_EQ(errors.size(), 1u);
    storage->Unlock();
    EXPECT_TRUE(locked->SignTransaction(locked_tx, locked_coins, SIGHASH_ALL, errors));
}

// A PSBT over one input of each type and a change output, filled by every
// manager first without and then with signing. What is added is read back
// byte for byte by the independent reader, the counts follow the rules, and the
// extracted transaction satisfies the script engine.
TEST_F(DescriptorKeyManager, PsbtRoundTripsThroughIndependentReader)
{
    test::ScopedArg keypool("-keypool", "3");
    std::vector<std::unique_ptr<wallet::DescriptorScriptPubKeyMan>> mans;
    std::vector<CScript> scripts;
    for (const OutputType type : {OutputType::LEGACY, OutputType::P2SH_SEGWIT, OutputType::BECH32}) {
        mans.push_back(Generated(S(), type));
        scripts.push_back(NewScript(*mans.back(), type));
    }
    mans.push_back(Generated(S(), OutputType::BECH32, /*internal=*/true));
    const CScript change = NewScript(*mans.back(), OutputType::BECH32);

    CMutableTransaction prev;
    prev.vin.emplace_back(COutPoint(uint256S(std::string(64, '7')), 0));
    for (size_t i = 0; i < scripts.size(); ++i) prev.vout.emplace_back(10000 * (i + 1), scripts[i]);
    const CTransactionRef prev_ref = MakeTransactionRef(prev);
    CMutableTransaction spend;
    for (uint32_t i = 0; i < scripts.size(); ++i) spend.vin.emplace_back(COutPoint(prev_ref->GetHash(), i));
    spend.vout.emplace_back(50000, change);
    PartiallySignedTransaction psbt(spend);
    for (size_t i = 0; i < scripts.size(); ++i) {
        psbt.inputs[i].non_witness_utxo = prev_ref;
        if (i > 0) psbt.inputs[i].witness_utxo = prev.vout[i];
    }

    const PrecomputedTransactionData txdata = PrecomputePSBTData(psbt);
    for (const auto& man : mans) {
        int n_signed = -1;
        EXPECT_EQ(man->FillPSBT(psbt, txdata, SIGHASH_ALL, /*sign=*/false, /*zlp32derivs=*/true, &n_signed),
                  TransactionError::NONE);
        EXPECT_EQ(n_signed, 3);
    }
    for (size_t i = 0; i < scripts.size(); ++i) {
        EXPECT_EQ(psbt.inputs[i].zlp32_derivs.size(), 1u) << i;
        EXPECT_TRUE(psbt.inputs[i].partial_signatures.empty()) << i;
    }
    EXPECT_FALSE(psbt.inputs[1].redeem_script.empty());
    ASSERT_EQ(psbt.outputs[0].zlp32_derivs.size(), 1u);
    EXPECT_EQ(psbt.outputs[0].zlp32_derivs.begin()->second.path.size(), 5u);
    EXPECT_EQ(ModelReading(psbt), "ok " + PsbtHex(psbt));

    // A different sighash in an input is only a refusal when signing.
    PartiallySignedTransaction other_sighash = psbt;
    other_sighash.inputs[0].sighash = SIGHASH_NONE;
    EXPECT_EQ(mans[0]->FillPSBT(other_sighash, txdata, SIGHASH_ALL, false), TransactionError::NONE);
    EXPECT_EQ(mans[0]->FillPSBT(other_sighash, txdata, SIGHASH_ALL, true), TransactionError::SIGHASH_DIFFERS);

    for (size_t m = 0; m < mans.size(); ++m) {
        int n_signed = -1;
        EXPECT_EQ(mans[m]->FillPSBT(psbt, txdata, SIGHASH_ALL, /*sign=*/true, /*zlp32derivs=*/false, &n_signed),
                  TransactionError::NONE);
        EXPECT_EQ(n_signed, m < 3 ? 1 : 0) << m;
        if (m < 3) {
            EXPECT_TRUE(PSBTInputSigned(psbt.inputs[m])) << m;
        }
    }
    EXPECT_EQ(ModelReading(psbt), "ok " + PsbtHex(psbt));

    CMutableTransaction signed_tx;
    ASSERT_TRUE(FinalizeAndExtractPSBT(psbt, signed_tx));
    for (unsigned int i = 0; i < signed_tx.vin.size(); ++i) {
        std::string why;
        EXPECT_TRUE(test::InputVerifies(signed_tx, i, prev.vout[i], &why)) << i << ": " << why;
    }

    // Fewer input records than inputs is a malformed PSBT.
    PartiallySignedTransaction short_psbt(spend);
    short_psbt.inputs.pop_back();
    EXPECT_THROW(mans[0]->FillPSBT(short_psbt, txdata, SIGHASH_ALL, false), std::out_of_range);
    // An input whose UTXO transaction lacks the spent output.
    PartiallySignedTransaction missing(spend);
    CMutableTransaction tiny = prev;
    tiny.vout.resize(1);
    missing.inputs[2].non_witness_utxo = MakeTransactionRef(tiny);
    EXPECT_EQ(mans[0]->FillPSBT(missing, txdata, SIGHASH_ALL, false), TransactionError::INPUTS_MISSING_OR_SPENT);
}

TEST_F(DescriptorKeyManager, SignMessageRecoversWithPython)
{
    test::ScopedArg keypool("-keypool", "3");
    auto man = Generated(S(), OutputType::LEGACY);
    CTxDestination dest;
    std::string error;
    ASSERT_TRUE(man->GetNewDestination(OutputType::LEGACY, dest, error));
    const PKHash pkhash = std::get<PKHash>(dest);
    const std::string message = "pay 3 to the bearer";
    std::string signature;
    ASSERT_EQ(man->SignMessage(message, pkhash, signature), SigningResult::SIGN_OK);
    EXPECT_EQ(MessageVerify(EncodeDestination(dest), signature, message), MessageVerificationResult::VERIFY_OK);

    const std::unique_ptr<SigningProvider> provider = man->GetSolvingProvider(GetScriptForDestination(dest));
    ASSERT_TRUE(provider);
    CPubKey pubkey;
    ASSERT_TRUE(provider->GetPubKey(ToKeyID(pkhash), pubkey));
    const std::vector<std::string> recovered = test::RunPython(
        "import base64, sys\n"
        "import ecdsa\n"
        "from zelno_ser import dsha256, with_length\n"
        "for line in sys.stdin:\n"
        "    sig, msg = line.split()\n"
        "    raw = base64.b64decode(sig)\n"
        "    digest = dsha256(with_length(b'Zelno Signed Message:\\n') + with_length(bytes.fromhex(msg)))\n"
        "    keys = ecdsa.VerifyingKey.from_public_key_recovery_with_digest(\n"
        "        raw[1:], digest, ecdsa.SECP256k1, sigdecode=ecdsa.util.sigdecode_string)\n"
        "    print(keys[(raw[0] - 27) & 3].to_string('compressed').hex())\n",
        {signature + " " + HexStr(MakeUCharSpan(message))});
    EXPECT_EQ(recovered, std::vector<std::string>{HexStr(pubkey)});

    EXPECT_EQ(man->SignMessage(message, PKHash(uint160()), signature), SigningResult::SIGN_NO_PRIVATE_KEY);
    // A watch-only manager has no key for its own address.
    auto watch = Imported(S(), "pkh(" + Xpub() + "/0/*)");
    ASSERT_TRUE(watch->TopUp(2));
    CTxDestination watched;
    ExtractDestination(test::ScriptAt(*watch->GetWalletDescriptor().descriptor, 0), watched);
    EXPECT_EQ(watch->SignMessage(message, std::get<PKHash>(watched), signature), SigningResult::SIGN_NO_PRIVATE_KEY);
}

// What the manager tells about itself never carries a private key.
TEST_F(DescriptorKeyManager, DescriptorStringAndMetadata)
{
    test::ScopedArg keypool("-keypool", "3");
    auto man = Generated(S(), OutputType::BECH32);
    std::string text;
    ASSERT_TRUE(man->GetDescriptorString(text));
    EXPECT_EQ(text.find(Xprv()), std::string::npos);
    EXPECT_EQ(text.find(Xpub()), std::string::npos); // restated from the account level
    FlatSigningProvider keys;
    const auto normal = test::ParseOrFail(text, keys);
    EXPECT_TRUE(keys.keys.empty());
    EXPECT_NE(text.find('#'), std::string::npos);
    // The normalised text expands, without any key, to the manager's scripts.
    const CScript first = NewScript(*man, OutputType::BECH32);
    EXPECT_EQ(test::ScriptAt(*normal, 0), first);

    CTxDestination dest;
    ExtractDestination(first, dest);
    const std::unique_ptr<wallet::CKeyMetadata> meta = man->GetMetadata(dest);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->nVersion, 12);
    EXPECT_EQ(meta->nCreateTime, man->GetTimeFirstKey());
    EXPECT_TRUE(meta->has_key_origin);
    EXPECT_EQ(meta->key_origin.path, (std::vector<uint32_t>{0x80000054, 0x80000001, 0x80000000, 0, 0}));
    EXPECT_TRUE(meta->hdKeypath.empty());
    EXPECT_FALSE(man->GetMetadata(PKHash(uint160())));
}

} // namespace
