// The four signature digests against ZLP143's published examples and against an
// independent model (sighash_model.py, hashlib only) over random transactions;
// the precomputed data's choice of hash sets.
#include <hash.h>
#include <script/interpreter.h>
#include <streams.h>
#include <test/lib/paths.h>
#include <test/lib/python_oracle.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <version.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Prints the bytes in stored order, not reversed as uint256::GetHex does, so the text compares
// directly with the published digests and the model's answers.
std::string HexOf(const uint256& h) { return HexStr(Span<const unsigned char>(h.begin(), h.end())); }

template <typename T>
std::string Encode(const T& obj)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << obj;
    return HexStr(MakeUCharSpan(ss));
}

CMutableTransaction Decode(const std::string& hex)
{
    CDataStream ss(ParseHex(hex), SER_NETWORK, PROTOCOL_VERSION);
    CMutableTransaction tx;
    ss >> tx;
    return tx;
}

// Takes the bare script bytes with no length prefix. The script codes in the table below start
// straight at 76a9 for that reason.
CScript ScriptOf(const std::string& hex)
{
    const std::vector<unsigned char> b = ParseHex(hex);
    return CScript(b.begin(), b.end());
}

TEST(SignatureHash, ZLP143PublishedExamples)
{
    // Native key-hash spend (input 1) and key hash wrapped in P2SH (input 0).
    const struct {
        std::string tx, script_code;
        unsigned int in;
        CAmount amount;
        std::string digest;
    } cases[] = {
        {"0100000002fff7f7881a8099afa6940d42d1e7f6362bec38171ea3edf433541db4e4ad969f0000000000eeffffffef51e1b804"
         "cc89d182d279655c3aa89e815b1b309fe287d9b2b55d57b90ec68a0100000000ffffffff02202cb206000000001976a9148280"
         "b37df378db99f66f85c95a783a76ac7a6d5988ac9093510d000000001976a9143bde42dbee7e4dbe6a21b2d50ce2f0167faa81"
         "5988ac11000000",
         "76a9141d0f172a0ecb48aee1be1f2687d2963ae33f71a188ac", 1, 600000000,
         "c37af31116d1b27caf68aae9e3ac82f1477929014d5b917657d0eb49478cb670"},
        {"0100000001db6b1b20aa0fd7b23880be2ecbd4a98130974cf4748fb66092ac4d3ceb1a54770100000000feffffff02b8b4eb0b"
         "000000001976a914a457b684d7f0d539a46a45bbc043f35b59d0d96388ac0008af2f000000001976a914fd270b1ee6abcaea97"
         "fea7ad0402e8bd8ad6d77c88ac92040000",
         "76a91479091972186c449eb1ded22b78e40d009bdf008988ac", 0, 1000000000,
         "64f3b0f4dd2bb3aa1ce8566d220cc74dda9df97d8490cc81d89d735c92e59fb6"},
    };
    // Each example is hashed twice: from the immutable transaction with nothing precomputed, then
    // from the mutable one with the cache. Both must reach the published digest, so neither the
    // transaction type nor the source of the shared hashes may matter.
    for (const auto& c : cases) {
        const CMutableTransaction mtx = Decode(c.tx);
        const CTransaction tx(mtx);
        const PrecomputedTransactionData cache(tx);
        const CScript code = ScriptOf(c.script_code);
        EXPECT_EQ(HexOf(SignatureHash(code, tx, c.in, SIGHASH_ALL, c.amount, SigVersion::WITNESS_V0)), c.digest);
        EXPECT_EQ(HexOf(SignatureHash(code, mtx, c.in, SIGHASH_ALL, c.amount, SigVersion::WITNESS_V0, &cache)),
                  c.digest);
    }
}

/** Deterministic test randomness. */
class Rng
{
    // Must not be zero: every shift and xor of zero gives zero again, and the sequence would stay
    // there. It is the only state, so adding or dropping a draw anywhere changes the cases that
    // follow.
    uint64_t m_state;

public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    // Xorshift step. From state 1: the first line gives 8193, the second 8193 ^ 64 = 8257, the
    // third 8257 ^ (8257 << 17) = 1082269761. Each line can be undone, so a non-zero state never
    // turns into zero.
    uint64_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    // Result is in 0..n-1. n must not be zero, since the remainder would be undefined; callers
    // that pass a container's size rely on it not being empty.
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
    // Spends one full draw per byte and keeps its low eight bits.
    std::vector<unsigned char> Bytes(size_t n)
    {
        std::vector<unsigned char> out(n);
        for (auto& b : out) b = static_cast<unsigned char>(Next());
        return out;
    }
    uint256 Hash() { return uint256(Bytes(32)); }
    /** A script mixing separators, pushes (some of them truncated) and other bytes. */
    CScript Script()
    {
        // 0xab is listed twice, so it is picked twice as often as any other entry.
        static const unsigned char alphabet[] = {0xab, 0xab, 0x01, 0x02, 0x4c, 0x51, 0x76, 0xac, 0x00};
        // Length 0 to 39, so empty scripts turn up as well.
        std::vector<unsigned char> b(Below(40));
        // About one byte in three is arbitrary; the rest come from the alphabet. Nothing keeps a
        // push within the script, which is how truncated ones arise.
        for (auto& x : b) x = Below(3) == 0 ? static_cast<unsigned char>(Next()) : alphabet[Below(sizeof(alphabet))];
        return CScript(b.begin(), b.end());
    }
    CTxOut Output() { return CTxOut(static_cast<CAmount>(Next() % 5000000000ULL), Script()); }
    // There is always at least one input, because the caller picks an index with
    // Below(vin.size()). Outputs number 0 to 4 against 1 to 4 inputs, so an input without an
    // output at its own index is common, which SINGLE needs for its edge case.
    CMutableTransaction Transaction()
    {
        CMutableTransaction tx;
        // Any 32-bit pattern, negative versions included.
        tx.nVersion = static_cast<int32_t>(Next());
        tx.nLockTime = static_cast<uint32_t>(Next());
        const uint32_t inputs = 1 + Below(4);
        for (uint32_t i = 0; i < inputs; ++i) {
            CTxIn in(Hash(), Below(5), Script(), Below(2) ? CTxIn::SEQUENCE_FINAL : static_cast<uint32_t>(Next()));
            // Half of the inputs carry a witness. Its first item may be empty, as Below(5) can
            // give 0.
            if (Below(2)) in.scriptWitness.stack = {Bytes(Below(5)), Bytes(33)};
            tx.vin.push_back(in);
        }
        const uint32_t outputs = Below(5);
        for (uint32_t i = 0; i < outputs; ++i) tx.vout.push_back(Output());
        return tx;
    }
};

// Each round queues four requests and, in the same order, the four answers computed here: 150
// rounds make 600 pairs. The model is run once at the end over the whole list, so a request pushed
// without its answer would shift every later comparison.
TEST(SignatureHash, AllDigestsMatchIndependentModel)
{
    Rng rng(0x5eed);
    std::vector<std::string> requests;
    std::vector<std::string> answers;

    for (int i = 0; i < 150; ++i) {
        const CMutableTransaction mtx = rng.Transaction();
        const CTransaction tx(mtx);
        const std::string txhex = Encode(tx);
        const unsigned int in = rng.Below(tx.vin.size());
        std::vector<CTxOut> spent;
        // One spent output per input, in input order; Init stops the process on any other non-zero
        // count.
        for (size_t k = 0; k < tx.vin.size(); ++k) spent.push_back(rng.Output());
        std::string spent_hex;
        // Outputs are joined with no count or separator. Each one carries its own script length,
        // so the reader can still tell where it ends.
        for (const CTxOut& out : spent) spent_hex += Encode(out);
        PrecomputedTransactionData cache;
        // Forced, because random inputs and scripts would not reliably call for either hash set,
        // and both the version 0 and the Taproot digests below read from this cache.
        cache.Init(tx, std::vector<CTxOut>(spent), /*force=*/true);

        // Legacy: any hash-type byte, SINGLE beyond the outputs included.
        const int legacy_type = rng.Below(3) == 0 ? static_cast<int>(rng.Below(256)) : 1 + static_cast<int>(rng.Below(3));
        const CScript code = rng.Script();
        // The x in front of the script keeps the field present when the script is empty; otherwise
        // two spaces would be all that is left of it.
        requests.push_back(strprintf("legacy %s %u %d x%s", txhex, in, legacy_type, HexStr(code)));
        // The amount passed is 0 and the request has no amount field: the legacy digest does not
        // cover it.
        const uint256 legacy = SignatureHash(code, tx, in, legacy_type, 0, SigVersion::BASE);
        EXPECT_EQ(legacy, SignatureHash(code, mtx, in, legacy_type, 0, SigVersion::BASE));
        answers.push_back(HexOf(legacy));

        // Version 0, with and without the precomputed hashes.
        const int v0_type = static_cast<int>(rng.Below(256));
        const CAmount amount = static_cast<CAmount>(rng.Next() % 10000000000ULL);
        requests.push_back(strprintf("v0 %s %u %d %d x%s", txhex, in, v0_type, amount, HexStr(code)));
        const uint256 v0 = SignatureHash(code, tx, in, v0_type, amount, SigVersion::WITNESS_V0, &cache);
        // No cache here, so the transaction hashes are worked out afresh and must agree with the
        // cached ones used above.
        EXPECT_EQ(v0, SignatureHash(code, mtx, in, v0_type, amount, SigVersion::WITNESS_V0));
        answers.push_back(HexOf(v0));

        // Taproot key path or tapscript, with or without an annex.
        static const uint8_t tap_types[] = {0x00, 0x01, 0x02, 0x03, 0x81, 0x82, 0x83, 0x03, 0x83, 0x04, 0x84, 0x80};
        // Entries are single bytes, so sizeof is also their count, 12. The list repeats 0x03 and
        // 0x83 to draw SINGLE more often, and holds refused types such as 0x04 and 0x84.
        const uint8_t tap_type = tap_types[rng.Below(sizeof(tap_types))];
        const bool tapscript = rng.Below(2);
        ScriptExecutionData execdata;
        // Set whether or not there is an annex: this flag says the question has been settled, and
        // m_annex_present gives the answer.
        execdata.m_annex_init = true;
        execdata.m_annex_present = rng.Below(2);
        std::vector<unsigned char> annex;
        if (execdata.m_annex_present) {
            // At least one byte, so that the tag has a place at index 0. Lengths run up to 300,
            // past 252, where the length prefix hashed below grows from one byte to three.
            annex = rng.Bytes(1 + rng.Below(300));
            annex[0] = ANNEX_TAG;
            // Single SHA256 over the annex with its length prefix, since the vector is serialized
            // and not written as raw bytes.
            CHashWriter ss(SER_GETHASH, 0);
            ss << annex;
            execdata.m_annex_hash = ss.GetSingleHash();
        }
        // Leaf hash and separator position are filled in on both paths but marked as set only for
        // tapscript, so a key path digest must come out the same whatever they hold.
        execdata.m_tapleaf_hash_init = execdata.m_codeseparator_pos_init = tapscript;
        execdata.m_tapleaf_hash = rng.Hash();
        // 0xFFFFFFFF stands for no separator executed yet.
        execdata.m_codeseparator_pos = rng.Below(2) ? 0xFFFFFFFF : rng.Below(100);
        requests.push_back(strprintf("taproot %s %u %u %s %d %s %s %u", txhex, in, unsigned{tap_type}, spent_hex, tapscript ? 1 : 0,
                                     execdata.m_annex_present ? HexStr(annex) : "-",
                                     tapscript ? HexOf(execdata.m_tapleaf_hash) : "-", execdata.m_codeseparator_pos));
        uint256 tap;
        // A refused combination returns false instead of a digest. It is recorded as "fail", so
        // the model has to refuse the same cases.
        const bool tap_ok = SignatureHashSchnorr(tap, execdata, tx, in, tap_type,
                                                 tapscript ? SigVersion::TAPSCRIPT : SigVersion::TAPROOT, cache,
                                                 MissingDataBehavior::FAIL);
        answers.push_back(tap_ok ? HexOf(tap) : "fail");

        // Post-quantum, both versions.
        const int version = 2 + static_cast<int>(rng.Below(2));
        const std::vector<unsigned char> program = rng.Bytes(32);
        requests.push_back(strprintf("pqr %s %u %d %s %d", txhex, in, version, HexStr(program), amount));
        const uint256 pqr = SignatureHashPQR(tx, in, version, program, amount, &cache);
        EXPECT_EQ(pqr, SignatureHashPQR(mtx, in, version, program, amount, &cache));
        answers.push_back(HexOf(pqr));
    }

    const std::string model = test::ReadFileToString(test::SourceDir() / "src/test/consensus/sighash_model.py");
    const std::vector<std::string> expected = test::RunPython(model, requests);
    // Fatal on purpose: the loop below indexes expected by the size of answers and would read past
    // its end if the model returned fewer lines.
    ASSERT_EQ(expected.size(), answers.size());
    for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], expected[i]) << requests[i];
}

// Both inputs spend the same transaction id at different indexes, and only input 0 has a witness.
// Tests that need another shape change the returned copy.
CMutableTransaction TwoInTwoOut()
{
    CMutableTransaction tx;
    tx.vin.emplace_back(uint256::ONE, 0);
    tx.vin.emplace_back(uint256::ONE, 1);
    tx.vin[0].scriptWitness.stack = {{1}};
    tx.vout.emplace_back(1000, CScript() << OP_1);
    tx.vout.emplace_back(2000, CScript() << OP_2);
    return tx;
}

TEST(SignatureHash, LegacyEdgeCases)
{
    CMutableTransaction tx = TwoInTwoOut();
    // Leaves output 0 only, so input 1 has no output at its index while input 0 still has one.
    tx.vout.resize(1);
    const CScript code = CScript() << OP_DUP << OP_CODESEPARATOR << OP_CHECKSIG;

    // SINGLE without a matching output signs the number one, whatever else.
    EXPECT_EQ(SignatureHash(code, tx, 1, SIGHASH_SINGLE, 0, SigVersion::BASE), uint256::ONE);
    EXPECT_EQ(SignatureHash(CScript(), tx, 1, SIGHASH_SINGLE | SIGHASH_ANYONECANPAY, 0, SigVersion::BASE), uint256::ONE);
    EXPECT_NE(SignatureHash(code, tx, 0, SIGHASH_SINGLE, 0, SigVersion::BASE), uint256::ONE);

    // Separators are not signed: the code with and without them hashes alike.
    EXPECT_EQ(SignatureHash(code, tx, 0, SIGHASH_ALL, 0, SigVersion::BASE),
              SignatureHash(CScript() << OP_DUP << OP_CHECKSIG, tx, 0, SIGHASH_ALL, 0, SigVersion::BASE));
    // Undefined base types sign as ALL, but the type itself is hashed.
    EXPECT_NE(SignatureHash(code, tx, 0, 0x41, 0, SigVersion::BASE), SignatureHash(code, tx, 0, 1, 0, SigVersion::BASE));

    // Version 0: SINGLE | ANYONECANPAY beyond the outputs commits to none of the
    // three transaction hashes, so changing every other input leaves it alone.
    CMutableTransaction other = tx;
    // Only input 0 is changed, and the digests compared below are for input 1.
    other.vin[0].prevout.n = 7;
    other.vin[0].nSequence = 5;
    EXPECT_EQ(SignatureHash(code, tx, 1, 0x83, 5, SigVersion::WITNESS_V0),
              SignatureHash(code, other, 1, 0x83, 5, SigVersion::WITNESS_V0));
    // The same change under ALL must show, because that type covers the outpoints and sequences of
    // all inputs.
    EXPECT_NE(SignatureHash(code, tx, 1, 0x01, 5, SigVersion::WITNESS_V0),
              SignatureHash(code, other, 1, 0x01, 5, SigVersion::WITNESS_V0));
}

TEST(SignatureHash, TaprootEdgeCases)
{
    const CMutableTransaction tx = TwoInTwoOut();
    PrecomputedTransactionData cache;
    // Not forced, so the inputs decide. Input 0 has a witness and spends OP_1 with 32 bytes, which
    // asks for the Taproot set; input 1 has no witness and asks for nothing.
    cache.Init(tx, {CTxOut(5, CScript() << OP_1 << std::vector<unsigned char>(32, 7)), CTxOut(6, CScript())});
    EXPECT_TRUE(cache.m_zlp341_taproot_ready);
    EXPECT_FALSE(cache.m_zlp143_segwit_ready);

    ScriptExecutionData execdata;
    execdata.m_annex_init = true;
    uint256 a, b;
    EXPECT_FALSE(SignatureHashSchnorr(a, execdata, tx, 0, 0x04, SigVersion::TAPROOT, cache, MissingDataBehavior::FAIL));
    EXPECT_FALSE(SignatureHashSchnorr(a, execdata, tx, 0, 0x84, SigVersion::TAPROOT, cache, MissingDataBehavior::FAIL));
    // Types 0x00 and 0x01 cover the same transaction data, but the type byte is hashed too, so the
    // digests differ.
    ASSERT_TRUE(SignatureHashSchnorr(a, execdata, tx, 0, 0x00, SigVersion::TAPROOT, cache, MissingDataBehavior::FAIL));
    ASSERT_TRUE(SignatureHashSchnorr(b, execdata, tx, 0, 0x01, SigVersion::TAPROOT, cache, MissingDataBehavior::FAIL));
    EXPECT_NE(a, b);

    // Tapscript also reads the leaf hash and separator position, so both must be marked as set
    // first. The leaf hash stays the same in both calls, leaving the position as the only
    // difference.
    execdata.m_tapleaf_hash_init = execdata.m_codeseparator_pos_init = true;
    execdata.m_codeseparator_pos = 0xFFFFFFFF;
    ASSERT_TRUE(SignatureHashSchnorr(a, execdata, tx, 0, 0x00, SigVersion::TAPSCRIPT, cache, MissingDataBehavior::FAIL));
    execdata.m_codeseparator_pos = 3;
    ASSERT_TRUE(SignatureHashSchnorr(b, execdata, tx, 0, 0x00, SigVersion::TAPSCRIPT, cache, MissingDataBehavior::FAIL));
    EXPECT_NE(a, b);

    // Without the taproot set the digest fails, or stops the process when the
    // caller promised the data.
    const PrecomputedTransactionData none;
    EXPECT_FALSE(SignatureHashSchnorr(a, execdata, tx, 0, 0x00, SigVersion::TAPROOT, none, MissingDataBehavior::FAIL));
    EXPECT_DEATH(SignatureHashSchnorr(a, execdata, tx, 0, 0x00, SigVersion::TAPROOT, none,
                                      MissingDataBehavior::ASSERT_FAIL),
                 "Missing data");
}

TEST(SignatureHash, PrecomputedSetsFollowTheInputs)
{
    CMutableTransaction tx = TwoInTwoOut();
    // The two scripts share their 32-byte program and differ only in the version opcode.
    const CScript v2 = CScript() << OP_2 << std::vector<unsigned char>(32, 1);
    const CScript v1 = CScript() << OP_1 << std::vector<unsigned char>(32, 1);

    // Only inputs with a witness count. With spent outputs v1, v2 and a witness on input 0 alone,
    // just the Taproot set is built; adding a witness on input 1 brings in the version 0 set,
    // which version 2 spends share. With the outputs unknown, a witness asks for the version 0 set
    // only.
    const struct {
        bool witness0, witness1;
        std::vector<CTxOut> spent;
        bool force, v0_ready, taproot_ready;
    } cases[] = {
        {false, false, {}, false, false, false},
        {false, false, {}, true, true, true},
        {true, false, {}, false, true, false},              // spent outputs unknown
        {true, false, {CTxOut(1, v2), CTxOut(1, v1)}, false, true, false},
        {true, false, {CTxOut(1, v1), CTxOut(1, v2)}, false, false, true},
        {true, true, {CTxOut(1, v1), CTxOut(1, v2)}, false, true, true},
        {false, true, {CTxOut(1, v2), CTxOut(1, v1)}, false, false, true},
    };
    for (const auto& c : cases) {
        // Assigning zero items clears what the previous case, or TwoInTwoOut, left in the stack.
        tx.vin[0].scriptWitness.stack.assign(c.witness0 ? 1 : 0, {1});
        tx.vin[1].scriptWitness.stack.assign(c.witness1 ? 1 : 0, {1});
        PrecomputedTransactionData data;
        data.Init(tx, std::vector<CTxOut>(c.spent), c.force);
        EXPECT_EQ(data.m_zlp143_segwit_ready, c.v0_ready);
        EXPECT_EQ(data.m_zlp341_taproot_ready, c.taproot_ready);
        EXPECT_EQ(data.m_spent_outputs_ready, !c.spent.empty());
        if (c.v0_ready) {
            // The version 0 field is a double SHA256: one more round over the single hash of the
            // outpoints.
            EXPECT_EQ(data.hashPrevouts, SHA256Uint256(GetPrevoutsSHA256(tx)));
        }
    }

    // Spent outputs are given once, one per input.
    PrecomputedTransactionData data;
    data.Init(tx, {CTxOut(1, v1), CTxOut(1, v2)});
    EXPECT_DEATH(data.Init(tx, {CTxOut(1, v1), CTxOut(1, v2)}), "m_spent_outputs_ready");
    EXPECT_DEATH(PrecomputedTransactionData().Init(tx, {CTxOut(1, v1)}), "m_spent_outputs.size");
}

TEST(SignatureHash, PostQuantumDigestIgnoresWitnessAndNamesTheVersion)
{
    CMutableTransaction tx = TwoInTwoOut();
    // Built before the witness is replaced below and still valid afterwards, since the shared
    // hashes do not cover witnesses. A change to inputs or outputs would make it stale.
    const PrecomputedTransactionData cache(tx);
    const std::vector<unsigned char> program(32, 0x42);
    const uint256 v2 = SignatureHashPQR(tx, 0, 2, program, 1000, &cache);
    // Each of these three calls changes one argument: version, amount, then input index.
    EXPECT_NE(v2, SignatureHashPQR(tx, 0, 3, program, 1000, &cache));
    EXPECT_NE(v2, SignatureHashPQR(tx, 0, 2, program, 1001, &cache));
    EXPECT_NE(v2, SignatureHashPQR(tx, 1, 2, program, 1000, &cache));

    tx.vin[0].scriptWitness.stack = {std::vector<unsigned char>(3309, 9), std::vector<unsigned char>(1952, 8)};
    EXPECT_EQ(v2, SignatureHashPQR(tx, 0, 2, program, 1000, &cache));

    EXPECT_FALSE(HandleMissingData(MissingDataBehavior::FAIL));
    EXPECT_DEATH(HandleMissingData(static_cast<MissingDataBehavior>(7)), "Unknown MissingDataBehavior value");
}

} // namespace
