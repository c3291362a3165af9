/*
 * Funds five output kinds from one mature coinbase, signs a single transaction spending them all,
 * and passes it first to the mempool and then to a block. One provider holds the keys, scripts and
 * taproot data for all inputs, so each input must find its own. The funding must be confirmed
 * first, since the coins given to the signer describe it at the tip's height.
 */
#include <consensus/validation.h>
#include <key.h>
#include <primitives/transaction.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <script/taproot_builder.h>
#include <script/verify_script.h>
#include <test/lib_node/validation_fixture.h>
#include <validation.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Outputs of every classic kind, spent by one transaction that SignTransaction
// signs, must enter the mempool and connect in a block.
class SignTransactionAcceptTest : public test::ValidationTest
{
};

TEST_F(SignTransactionAcceptTest, EveryClassicOutputKindSpends)
{
    const std::vector<test::Spendable> coinbases = Mine(101, test::SpendKind::P2WPKH);

    // k[0] serves the legacy key-hash and taproot outputs, k[1] both the native and the
    // P2SH-wrapped witness key hash, k[2] and k[3] the multisig. The keys are compressed, as
    // witness v0 outputs require by policy.
    CKey k[4];
    for (auto& key : k) key.MakeNewKey(true);
    FlatSigningProvider provider;
    for (const auto& key : k) {
        provider.keys[key.GetPubKey().GetID()] = key;
        provider.pubkeys[key.GetPubKey().GetID()] = key.GetPubKey();
    }
    const CScript multi = GetScriptForMultisig(2, {k[2].GetPubKey(), k[3].GetPubKey()});
    const CScript p2wpkh_inner = GetScriptForDestination(WitnessV0KeyHash(k[1].GetPubKey()));
    provider.scripts[CScriptID(multi)] = multi;
    provider.scripts[CScriptID(p2wpkh_inner)] = p2wpkh_inner;
    const CPubKey tap_pub = k[0].GetPubKey();
    TaprootBuilder builder;
    // Skipping the first byte of the 33-byte compressed key leaves the 32-byte x-only key. No
    // leaves were added, so only the key path exists. Finalize must come before GetOutput and
    // GetSpendData.
    builder.Finalize(XOnlyPubKey(Span<const unsigned char>(tap_pub.begin() + 1, 32)));
    provider.taproot_outputs[builder.GetOutput()] = builder.GetSpendData();

    const std::vector<CScript> scripts = {
        GetScriptForDestination(PKHash(k[0].GetPubKey())),
        GetScriptForDestination(WitnessV0KeyHash(k[1].GetPubKey())),
        GetScriptForDestination(ScriptHash(p2wpkh_inner)),
        GetScriptForDestination(WitnessV0ScriptHash(multi)),
        GetScriptForDestination(builder.GetOutput()),
    };
    // The division's remainder joins the fee: a coinbase of 50003 would give five outputs of 8000
    // and a fee of 10003.
    const CAmount each = (coinbases[0].txout.nValue - 10000) / static_cast<CAmount>(scripts.size());
    std::vector<CTxOut> outputs;
    for (const auto& s : scripts) outputs.emplace_back(each, s);
    CMutableTransaction funding = test::MakeSpend({coinbases[0]}, outputs);
    m_keys.Sign(funding, {coinbases[0]});
    ConnectOrFail(BuildBlock({funding}));

    const CTransaction funded(funding);
    std::map<COutPoint, Coin> coins;
    CMutableTransaction spend;
    spend.nVersion = 2;
    for (uint32_t i = 0; i < scripts.size(); ++i) {
        spend.vin.emplace_back(COutPoint(funded.GetHash(), i));
        // The signer takes amounts and scripts from this map. The taproot signature commits to all
        // spent outputs, so every input needs its entry, not only the taproot one.
        coins.emplace(COutPoint(funded.GetHash(), i), Coin(funded.vout[i], Tip()->nHeight, false));
    }
    spend.vout.emplace_back(each * static_cast<CAmount>(scripts.size()) - 200000,
                            GetScriptForDestination(WitnessV0KeyHash(k[1].GetPubKey())));
    std::map<int, std::string> errors;
    ASSERT_TRUE(SignTransaction(spend, &provider, coins, SIGHASH_ALL, errors))
        << (errors.empty() ? "" : std::to_string(errors.begin()->first) + ": " + errors.begin()->second);
    // Input 4 spends the last entry of scripts. A key-path witness is the signature alone; a
    // script path would add the script and a control block.
    EXPECT_EQ(spend.vin[4].scriptWitness.stack.size(), 1u) << "taproot key path";

    {
        LOCK(cs_main);
        const MempoolAcceptResult result = AcceptToMemoryPool(Chainstate(), *m_mempool, MakeTransactionRef(spend),
                                                              /*bypass_limits=*/false);
        ASSERT_EQ(result.m_outcome, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
    }
    ConnectOrFail(BuildBlock({spend}));
}

} // namespace
