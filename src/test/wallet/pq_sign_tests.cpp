// The post-quantum signing pass over a key lookup: witnesses that the script
// engine accepts on its own terms (fresh precomputed data, the standard flags and
// the post-quantum rule), the witness item sizes, and each refusal with the input
// left as it was.

#include <key.h>
#include <policy/policy.h>
#include <script/script_error.h>
#include <script/sighash.h>
#include <script/transaction_checker.h>
#include <script/verify_flags.h>
#include <script/verify_script.h>
#include <test/consensus/ecc_fixture.h>
#include <test/lib/pq_random_source.h>
#include <wallet/scriptpubkeyman/pq_derive.h>
#include <wallet/scriptpubkeyman/pq_sign.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace wallet;

namespace {

struct HeldKey {
    OutputType type;
    PQDerivedKey key;
};

class PostQuantumSigning : public test::EccTest
{
protected:
    PostQuantumSigning()
    {
        const CKey seed = test::KeyFromHex("5e3d7f6c1b2a39485766a5b4c3d2e1f00112233445566778899aabbccddeeff0", true);
        for (OutputType type : {OutputType::MLDSA, OutputType::SLHDSA}) {
            HeldKey held{type, {}};
            EXPECT_TRUE(DerivePQKey(seed, type, 0, held.key));
            m_ids[type] = held.key.id;
            m_keys.emplace(held.key.id, std::move(held));
        }
        EXPECT_TRUE(DerivePQKey(seed, OutputType::MLDSA, 1, m_other_mldsa));
    }

    const PQDerivedKey& Key(OutputType type) const { return m_keys.at(m_ids.at(type)).key; }
    CScript ScriptOf(OutputType type) const
    {
        return GetScriptForDestination(PQDestination(*GetPQTypeInfo(type), Key(type).id));
    }

    PQKeyLookup Lookup() const
    {
        return [this](const uint256& id, OutputType& type, std::vector<unsigned char>& pubkey, SecureBytes& secret) {
            const auto it = m_keys.find(id);
            if (it == m_keys.end()) return false;
            type = it->second.type;
            pubkey = it->second.key.pubkey;
            secret = it->second.key.secret;
            return true;
        };
    }

    /** A transaction spending one coin per script, with amounts 1, 2, 3, ... ZLN. */
    void Spend(const std::vector<CScript>& scripts)
    {
        m_tx = CMutableTransaction();
        m_coins.clear();
        for (size_t i = 0; i < scripts.size(); ++i) {
            const COutPoint prevout(uint256(std::vector<unsigned char>(32, static_cast<unsigned char>(i + 1))), static_cast<uint32_t>(i));
            m_tx.vin.emplace_back(prevout);
            m_coins.emplace(prevout, Coin(CTxOut((i + 1) * COIN, scripts[i]), 1, false));
        }
        m_tx.vout.emplace_back(COIN / 2, ScriptOf(OutputType::MLDSA));
    }

    /** Verification as a node would do it, over the finished transaction. */
    bool VerifiesIndependently(unsigned int n, unsigned int flags, ScriptError& serror) const
    {
        const CTransaction tx(m_tx);
        std::vector<CTxOut> spent;
        for (const CTxIn& in : tx.vin) spent.push_back(m_coins.at(in.prevout).out);
        PrecomputedTransactionData txdata;
        txdata.Init(tx, std::move(spent));
        const CTxOut& out = m_coins.at(tx.vin[n].prevout).out;
        const TransactionSignatureChecker checker(&tx, n, out.nValue, txdata, MissingDataBehavior::FAIL);
        return VerifyScript(tx.vin[n].scriptSig, out.scriptPubKey, &tx.vin[n].scriptWitness, flags, checker, &serror);
    }

    test::ScopedTestRandomSource m_random{64};
    std::map<uint256, HeldKey> m_keys;
    std::map<OutputType, uint256> m_ids;
    PQDerivedKey m_other_mldsa;
    CMutableTransaction m_tx;
    std::map<COutPoint, Coin> m_coins;
};

TEST_F(PostQuantumSigning, SignsBothKindsWithWitnessesTheEngineAccepts)
{
    CKey ecdsa = test::KeyFromHex("0000000000000000000000000000000000000000000000000000000000000003", true);
    const CScript p2wpkh = GetScriptForDestination(WitnessV0KeyHash(ecdsa.GetPubKey()));
    Spend({ScriptOf(OutputType::MLDSA), p2wpkh, ScriptOf(OutputType::SLHDSA)});
    // What the ordinary pass leaves: an error on every input it could not sign.
    std::map<int, std::string> errors{{0, "ordinary"}, {1, "ordinary"}, {2, "ordinary"}};
    SignPQInputs(m_tx, m_coins, Lookup(), errors);

    EXPECT_EQ(errors, (std::map<int, std::string>{{1, "ordinary"}}));
    EXPECT_TRUE(m_tx.vin[1].scriptWitness.IsNull());
    const struct {
        unsigned int input;
        size_t sig_size, key_size;
    } expected[] = {{0, 3309, 1952}, {2, 7856, 32}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.input);
        const CTxIn& in = m_tx.vin[e.input];
        EXPECT_TRUE(in.scriptSig.empty());
        ASSERT_EQ(in.scriptWitness.stack.size(), 2u);
        EXPECT_EQ(in.scriptWitness.stack[0].size(), e.sig_size);
        EXPECT_EQ(in.scriptWitness.stack[1].size(), e.key_size);
        ScriptError serror;
        EXPECT_TRUE(VerifiesIndependently(e.input, STANDARD_SCRIPT_VERIFY_FLAGS | SCRIPT_VERIFY_PQR, serror))
            << ScriptErrorString(serror);
    }

    // The signature commits to the amount: the same witness over another amount fails.
    m_coins.at(m_tx.vin[0].prevout).out.nValue += 1;
    ScriptError serror;
    EXPECT_FALSE(VerifiesIndependently(0, STANDARD_SCRIPT_VERIFY_FLAGS | SCRIPT_VERIFY_PQR, serror));
}

// Inputs of one ML-DSA key, which sign with it prepared once, among inputs of
// another: every one is signed, each with its own valid signature.
TEST_F(PostQuantumSigning, InputsOfOneKeyAreEachSignedValidly)
{
    m_keys.emplace(m_other_mldsa.id, HeldKey{OutputType::MLDSA, m_other_mldsa});
    const CScript other = GetScriptForDestination(PQDestination(*GetPQTypeInfo(OutputType::MLDSA), m_other_mldsa.id));
    Spend({ScriptOf(OutputType::MLDSA), other, ScriptOf(OutputType::MLDSA), ScriptOf(OutputType::MLDSA), other});
    std::map<int, std::string> errors;
    SignPQInputs(m_tx, m_coins, Lookup(), errors);
    EXPECT_TRUE(errors.empty());
    std::set<std::vector<unsigned char>> signatures;
    for (unsigned int n = 0; n < m_tx.vin.size(); ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(m_tx.vin[n].scriptWitness.stack.size(), 2u);
        signatures.insert(m_tx.vin[n].scriptWitness.stack[0]);
        ScriptError serror;
        EXPECT_TRUE(VerifiesIndependently(n, STANDARD_SCRIPT_VERIFY_FLAGS | SCRIPT_VERIFY_PQR, serror))
            << ScriptErrorString(serror);
        // Each commits to its own input: moved to another, it fails.
        const unsigned int next = (n + 2) % m_tx.vin.size();
        if (m_coins.at(m_tx.vin[next].prevout).out.scriptPubKey != m_coins.at(m_tx.vin[n].prevout).out.scriptPubKey) continue;
        const CScriptWitness kept = m_tx.vin[next].scriptWitness;
        m_tx.vin[next].scriptWitness = m_tx.vin[n].scriptWitness;
        EXPECT_FALSE(VerifiesIndependently(next, STANDARD_SCRIPT_VERIFY_FLAGS | SCRIPT_VERIFY_PQR, serror));
        m_tx.vin[next].scriptWitness = kept;
    }
    EXPECT_EQ(signatures.size(), m_tx.vin.size());
}

TEST_F(PostQuantumSigning, RefusalsLeaveTheInputAsItWas)
{
    const uint256 foreign = PQKeyId(m_other_mldsa.pubkey);
    const CScript foreign_script = GetScriptForDestination(WitnessV2MLDSA(foreign));
    // The SLH-DSA program with an ML-DSA key behind it: a key of the other kind.
    m_keys.emplace(PQKeyId(std::vector<unsigned char>(32, 7)), HeldKey{OutputType::MLDSA, m_other_mldsa});
    const CScript wrong_kind = GetScriptForDestination(WitnessV3SLHDSA(PQKeyId(std::vector<unsigned char>(32, 7))));

    struct Case {
        const char* name;
        CScript script;
        CAmount amount; //!< 0: the default of Spend
        std::string error;
    };
    const Case cases[] = {
        {"key not held", foreign_script, 0, PQ_ERROR_KEY_NOT_AVAILABLE},
        {"key of the other kind", wrong_kind, 0, PQ_ERROR_KEY_NOT_AVAILABLE},
        {"amount unknown", ScriptOf(OutputType::MLDSA), MAX_MONEY, PQ_ERROR_MISSING_AMOUNT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Spend({c.script});
        if (c.amount) m_coins.begin()->second.out.nValue = c.amount;
        m_tx.vin[0].scriptSig = CScript() << OP_1;
        std::map<int, std::string> errors;
        SignPQInputs(m_tx, m_coins, Lookup(), errors);
        EXPECT_EQ(errors, (std::map<int, std::string>{{0, c.error}}));
        EXPECT_EQ(m_tx.vin[0].scriptSig, CScript() << OP_1);
        EXPECT_TRUE(m_tx.vin[0].scriptWitness.IsNull());
    }

    // A missing or spent coin is the ordinary pass's to report.
    Spend({ScriptOf(OutputType::MLDSA), ScriptOf(OutputType::MLDSA)});
    m_coins.erase(m_tx.vin[0].prevout);
    m_coins.at(m_tx.vin[1].prevout).Clear();
    std::map<int, std::string> errors;
    SignPQInputs(m_tx, m_coins, Lookup(), errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(m_tx.vin[0].scriptWitness.IsNull());
}

TEST_F(PostQuantumSigning, AWitnessThatFailsVerificationIsReported)
{
    // The held public key with the secret of another key: the signature is made,
    // the engine rejects it, and the error is the script error's text.
    const PQDerivedKey& held = Key(OutputType::MLDSA);
    const PQKeyLookup mismatched = [&](const uint256& id, OutputType& type, std::vector<unsigned char>& pubkey,
                                       SecureBytes& secret) {
        if (id != held.id) return false;
        type = OutputType::MLDSA;
        pubkey = held.pubkey;
        secret = m_other_mldsa.secret;
        return true;
    };
    Spend({ScriptOf(OutputType::MLDSA)});
    std::map<int, std::string> errors;
    SignPQInputs(m_tx, m_coins, mismatched, errors);
    ASSERT_EQ(errors.count(0), 1u);
    EXPECT_EQ(errors[0], ScriptErrorString(SCRIPT_ERR_PQR_SIG));

    // A secret of the wrong length never reaches the scheme.
    const PQKeyLookup truncated = [&](const uint256&, OutputType& type, std::vector<unsigned char>& pubkey,
                                      SecureBytes& secret) {
        type = OutputType::MLDSA;
        pubkey = held.pubkey;
        secret.assign(held.secret.begin(), held.secret.end() - 1);
        return true;
    };
    Spend({ScriptOf(OutputType::MLDSA)});
    errors.clear();
    SignPQInputs(m_tx, m_coins, truncated, errors);
    EXPECT_EQ(errors, (std::map<int, std::string>{{0, PQ_ERROR_SIGNING_FAILED}}));
}

TEST_F(PostQuantumSigning, MatchesOnlyVersionTwoAndThreePrograms)
{
    const PQTypeInfo* info = nullptr;
    uint256 program;
    EXPECT_EQ(MatchPQProgram(ScriptOf(OutputType::SLHDSA), info, program), PQProgramMatch::PQ);
    EXPECT_EQ(info, GetPQTypeInfo(OutputType::SLHDSA));
    EXPECT_EQ(program, Key(OutputType::SLHDSA).id);
    const CScript short_v3 = CScript() << OP_3 << std::vector<unsigned char>(31, 1);
    const CScript taproot = CScript() << OP_1 << std::vector<unsigned char>(32, 1);
    EXPECT_EQ(MatchPQProgram(short_v3, info, program), PQProgramMatch::NOT_PQ);
    EXPECT_EQ(MatchPQProgram(taproot, info, program), PQProgramMatch::NOT_PQ);
}

} // namespace
