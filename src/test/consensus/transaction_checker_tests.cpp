// The transaction checker's own rules: lock times, sequences, the key and
// signature forms it refuses before any curve arithmetic, and missing data.
#include <script/interpreter.h>
#include <test/consensus/ecc_fixture.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Questions MutableTransactionSignatureChecker directly, with no script being run, about
// transactions that OneInput makes with one input and one output. The lock time and sequence tests
// walk tables whose rows hold the transaction's fields, the script operand and the verdict. The
// ECDSA test makes real signatures and then spoils one argument at a time, while the Schnorr test
// feeds filler bytes and compares the error code as well as the result. Checkers receive the
// transaction by pointer, so it has to outlive them.
typedef std::vector<unsigned char> Bytes;

CMutableTransaction OneInput(int32_t version, uint32_t lock_time, uint32_t sequence)
{
    CMutableTransaction tx;
    tx.nVersion = version;
    tx.nLockTime = lock_time;
    tx.vin.emplace_back(uint256::ONE, 0, CScript(), sequence);
    tx.vout.emplace_back(1, CScript());
    return tx;
}

TEST(TransactionChecker, CheckLockTime)
{
    // A row passes when the operand does not exceed the transaction's lock time, both lie on the
    // same side of 500000000 and the input is not final. For lock time 500000000 and operand
    // 499999999 the comparison alone would succeed, so that row isolates the rule against mixing
    // heights and times.
    const struct {
        uint32_t tx_lock_time, sequence;
        int64_t operand;
        bool expected;
    } cases[] = {
        {100, 0, 100, true},
        {100, 0, 99, true},
        {100, 0, 101, false},
        {100, 0xFFFFFFFF, 100, false},      // a final input ignores the lock time
        {100, 0xFFFFFFFE, 100, true},
        {500000000, 0, 499999999, false},   // a height against a time
        {499999999, 0, 500000000, false},
        {500000000, 0, 500000000, true},
        {0xFFFFFFFF, 0, 0xFFFFFFFFLL, true}, // operands reach 2^32 - 1 (five bytes)
        {0xFFFFFFFF, 0, 0x100000000LL, false},
    };
    for (const auto& c : cases) {
        const CMutableTransaction tx = OneInput(2, c.tx_lock_time, c.sequence);
        const MutableTransactionSignatureChecker checker(&tx, 0, 1, MissingDataBehavior::FAIL);
        EXPECT_EQ(checker.CheckLockTime(CScriptNum(c.operand)), c.expected) << c.tx_lock_time << " " << c.operand;
    }
}

TEST(TransactionChecker, CheckSequence)
{
    // The comparison uses this type flag (bit 22) and the low 16 bits. Under that mask 0x00010005
    // and 0x00BF0005 both become 5, and 0x7FBFFFFF becomes 0xFFFF.
    const uint32_t TIME = CTxIn::SEQUENCE_LOCKTIME_TYPE_FLAG;
    const struct {
        int32_t version;
        uint32_t sequence;
        int64_t operand;
        bool expected;
    } cases[] = {
        {2, 10, 10, true},
        {2, 10, 11, false},
        {1, 10, 10, false},                  // version 1 has no relative locks
        {-1, 10, 10, true},                  // read unsigned, -1 is above 2
        {2, 10 | (1U << 31), 10, false},     // the input disabled its lock
        {2, TIME | 15, TIME | 16, false},
        {2, TIME | 16, TIME | 16, true},
        {2, TIME | 16, 16, false},           // times against heights
        {2, 16, TIME | 1, false},
        {2, 0x00010005, 0x00BF0005, true},   // bits outside the mask are ignored
        {2, 0xFFFF, 0x7FBFFFFF, true},
    };
    for (const auto& c : cases) {
        const CMutableTransaction tx = OneInput(c.version, 0, c.sequence);
        const MutableTransactionSignatureChecker checker(&tx, 0, 1, MissingDataBehavior::FAIL);
        EXPECT_EQ(checker.CheckSequence(CScriptNum(c.operand)), c.expected) << c.sequence << " " << c.operand;
    }
}

using TransactionCheckerKeys = test::EccTest;

TEST_F(TransactionCheckerKeys, ECDSAKeyFormsAndMissingAmount)
{
    const CKey key = test::KeyFromHex("0000000000000000000000000000000000000000000000000000000000000007", true);
    const CPubKey pub = key.GetPubKey();
    const CMutableTransaction tx = OneInput(2, 0, 0);
    const CScript code = CScript() << OP_CHECKSIG;

    Bytes sig;
    // The version 0 digest covers the amount, so the 5 signed here must be the 5 given to the
    // checker below. The hash type is appended afterwards because the checker takes the last byte
    // off to choose the digest.
    ASSERT_TRUE(key.Sign(SignatureHash(code, tx, 0, SIGHASH_ALL, 5, SigVersion::WITNESS_V0), sig));
    sig.push_back(SIGHASH_ALL);
    const Bytes pub_bytes(pub.begin(), pub.end());
    EXPECT_TRUE(MutableTransactionSignatureChecker(&tx, 0, 5, MissingDataBehavior::FAIL)
                    .CheckECDSASignature(sig, pub_bytes, code, SigVersion::WITNESS_V0));

    // Key sizes must match their header byte; empty signatures never pass.
    Bytes wrong_header = pub_bytes;
    // Header 0x04 announces 65 bytes where 33 are present; the next key is the reverse, a
    // compressed header followed by 65 bytes.
    wrong_header[0] = 0x04;
    Bytes long_compressed = pub_bytes;
    long_compressed.resize(65);
    const MutableTransactionSignatureChecker checker(&tx, 0, 5, MissingDataBehavior::FAIL);
    EXPECT_FALSE(checker.CheckECDSASignature(sig, wrong_header, code, SigVersion::WITNESS_V0));
    EXPECT_FALSE(checker.CheckECDSASignature(sig, long_compressed, code, SigVersion::WITNESS_V0));
    EXPECT_FALSE(checker.CheckECDSASignature(sig, {}, code, SigVersion::WITNESS_V0));
    EXPECT_FALSE(checker.CheckECDSASignature({}, pub_bytes, code, SigVersion::WITNESS_V0));

    // An unknown amount (negative) fails version 0 checks, or stops the process
    // when the caller promised it; legacy digests do not sign the amount.
    EXPECT_FALSE(MutableTransactionSignatureChecker(&tx, 0, -1, MissingDataBehavior::FAIL)
                     .CheckECDSASignature(sig, pub_bytes, code, SigVersion::WITNESS_V0));
    // The statement runs in a child process, so the abort does not end the test run; the text is
    // matched against what the child prints to stderr.
    EXPECT_DEATH(MutableTransactionSignatureChecker(&tx, 0, -1, MissingDataBehavior::ASSERT_FAIL)
                     .CheckECDSASignature(sig, pub_bytes, code, SigVersion::WITNESS_V0),
                 "Missing data");
    Bytes legacy_sig;
    ASSERT_TRUE(key.Sign(SignatureHash(code, tx, 0, SIGHASH_ALL, 0, SigVersion::BASE), legacy_sig));
    legacy_sig.push_back(SIGHASH_ALL);
    EXPECT_TRUE(MutableTransactionSignatureChecker(&tx, 0, -1, MissingDataBehavior::FAIL)
                    .CheckECDSASignature(legacy_sig, pub_bytes, code, SigVersion::BASE));
}

TEST_F(TransactionCheckerKeys, SchnorrSizesHashTypesAndMissingData)
{
    CMutableTransaction tx = OneInput(2, 0, 0);
    // The witness and the 34-byte OP_1 output must both be in place before Init, which prepares
    // the taproot hashes for inputs that have them. Without those hashes the well-formed rows
    // could not reach verification.
    tx.vin[0].scriptWitness.stack = {{1}};
    const CTxOut spent(5, CScript() << OP_1 << Bytes(32, 9));
    PrecomputedTransactionData data;
    data.Init(tx, {spent});
    const Bytes key(32, 0x79); // not checked before the signature form
    ScriptExecutionData execdata;
    execdata.m_annex_init = true;
    const MutableTransactionSignatureChecker checker(&tx, 0, 5, data, MissingDataBehavior::FAIL);

    // A 65-byte signature must name a defined hash type other than 0x00, because the default type
    // is expressed by the 64-byte form. The last two rows are well formed, the second ending in
    // hash type 0x01, and so fail later, in verification.
    const struct {
        Bytes sig;
        ScriptError expected;
    } cases[] = {
        {Bytes(63, 1), SCRIPT_ERR_SCHNORR_SIG_SIZE},
        {Bytes(66, 1), SCRIPT_ERR_SCHNORR_SIG_SIZE},
        {Bytes(), SCRIPT_ERR_SCHNORR_SIG_SIZE},
        {[] { Bytes b(65, 1); b[64] = 0x00; return b; }(), SCRIPT_ERR_SCHNORR_SIG_HASHTYPE},
        {[] { Bytes b(65, 1); b[64] = 0x04; return b; }(), SCRIPT_ERR_SCHNORR_SIG_HASHTYPE},
        {Bytes(64, 1), SCRIPT_ERR_SCHNORR_SIG},
        {Bytes(65, 1), SCRIPT_ERR_SCHNORR_SIG},
    };
    for (const auto& c : cases) {
        // Reset for each row, so that a code left by the previous row cannot satisfy the
        // comparison.
        ScriptError err = SCRIPT_ERR_OK;
        EXPECT_FALSE(checker.CheckSchnorrSignature(c.sig, key, SigVersion::TAPROOT, execdata, &err));
        EXPECT_EQ(err, c.expected) << c.sig.size();
    }

    // Without precomputed data: a plain failure, no code.
    ScriptError err = SCRIPT_ERR_OK;
    EXPECT_FALSE(MutableTransactionSignatureChecker(&tx, 0, 5, MissingDataBehavior::FAIL)
                     .CheckSchnorrSignature(Bytes(64, 1), key, SigVersion::TAPROOT, execdata, &err));
    EXPECT_EQ(err, SCRIPT_ERR_OK);
}

} // namespace
