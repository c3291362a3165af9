// Input verification end to end with real signatures: legacy, P2SH, witness
// version 0, taproot key and script paths, and the post-quantum versions 2
// (ML-DSA-65) and 3 (SPHINCS+) before and after their rules apply.
#include <crypto/pq/mldsa65.h>
#include <crypto/pq/sphincs128s.h>
#include <crypto/sha256.h>
#include <hash.h>
#include <script/interpreter.h>
#include <test/consensus/ecc_fixture.h>
#include <test/consensus/script_test_util.h>
#include <test/lib/pq_random_source.h>
#include <test/lib/python_oracle.h>
#include <util/strencodings.h>
#include <util/strprintf.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Builds one-input transactions, signs them with real keys and runs VerifyScript on them,
// comparing the exact script error under chosen flag sets. Spend holds the transaction together
// with the output it spends: a test makes it from a scriptPubKey, signs, fills in scriptSig or
// witness, and calls EXPECT_VERIFY. Variants are copies of a good spend with one thing changed, so
// an error can be traced to that change. Running the same spend under block rules and relay rules
// shows which rule refuses it. Taproot and post-quantum helpers build the commitments and digests
// their outputs need, and a Python script recomputes the taproot hashes independently.
typedef std::vector<unsigned char> Bytes;

// Every rule of bits 0 to 20 but SIGPUSHONLY, as relay uses them; and the rules
// of blocks, which discourage nothing.
constexpr unsigned int STANDARD = 0x1FFFDF;
// Rules such as NULLFAIL and CLEANSTACK are absent here, so one bad spend can give two errors: a
// wrong signature ends as EVAL_FALSE under these flags and as SIG_NULLFAIL under STANDARD.
constexpr unsigned int CONSENSUS = SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_DERSIG | SCRIPT_VERIFY_NULLDUMMY |
                                   SCRIPT_VERIFY_CHECKLOCKTIMEVERIFY | SCRIPT_VERIFY_CHECKSEQUENCEVERIFY |
                                   SCRIPT_VERIFY_WITNESS | SCRIPT_VERIFY_TAPROOT;
// Kept out of both sets above, so that a test adds it explicitly and can compare a spend before
// and after the rule applies.
constexpr unsigned int PQR = SCRIPT_VERIFY_PQR;
// The value of the spent output. Version 0, taproot and post-quantum digests cover it, so signer
// and checker must use the same figure.
constexpr CAmount AMOUNT = 50000;

// A single SHA-256, not the double hash used for transaction ids. Version 0 script hashes and the
// post-quantum programs both commit to this form.
Bytes Sha256(Span<const unsigned char> data)
{
    Bytes out(CSHA256::OUTPUT_SIZE);
    CSHA256().Write(data.data(), data.size()).Finalize(out.data());
    return out;
}

Bytes ToBytes(const CScript& script) { return Bytes(script.begin(), script.end()); }
Bytes ToBytes(const CPubKey& pub) { return Bytes(pub.begin(), pub.end()); }

CScript P2SH(const CScript& redeem)
{
    const uint160 h = Hash160(redeem);
    return CScript() << OP_HASH160 << Bytes(h.begin(), h.end()) << OP_EQUAL;
}

CScript P2PKH(const CPubKey& pub)
{
    const CKeyID id = pub.GetID();
    return CScript() << OP_DUP << OP_HASH160 << Bytes(id.begin(), id.end()) << OP_EQUALVERIFY << OP_CHECKSIG;
}

// The opcode gives the witness version and the push gives the program. Nothing limits the length
// here, which lets tests build programs of a wrong size.
CScript Program(opcodetype version, const Bytes& program) { return CScript() << version << program; }

Bytes KeyHash(const CPubKey& pub)
{
    const CKeyID id = pub.GetID();
    return Bytes(id.begin(), id.end());
}

// Skips the leading parity byte and keeps the 32-byte x coordinate, so the key must be valid and
// at least 33 bytes long.
XOnlyPubKey XOnly(const CPubKey& pub) { return XOnlyPubKey(Span<const unsigned char>(pub.data() + 1, 32)); }
Bytes ToBytes(const XOnlyPubKey& key) { return Bytes(key.begin(), key.end()); }

/** One input spending one output, and the single output it pays. */
class Spend
{
public:
    CMutableTransaction tx;
    CTxOut spent;

    explicit Spend(CScript script_pubkey) : spent(AMOUNT, std::move(script_pubkey))
    {
        // The sequence is one below final and has the relative-lock disable bit set, so no
        // relative lock applies to this input.
        tx.vin.emplace_back(uint256::ONE, 3, CScript(), 0xFFFFFFFE);
        tx.vout.emplace_back(AMOUNT - 1000, CScript() << OP_1);
    }

    CTxIn& in() { return tx.vin[0]; }
    std::vector<Bytes>& witness() { return tx.vin[0].scriptWitness.stack; }

    /** All the transaction's hashes, as a signer computes them. */
    PrecomputedTransactionData Data() const
    {
        PrecomputedTransactionData data;
        // Signing happens while the witness is still empty, so Init could not tell from the
        // transaction which sets of hashes are needed; force makes it compute them all.
        data.Init(tx, {spent}, /*force=*/true);
        return data;
    }

    // The code argument is the script the digest commits to, which is not always the scriptPubKey:
    // for P2SH it is the redeem script and for a key-hash program the matching P2PKH script.
    // Outputs must be final before this call. The scriptSig and witness are not covered, so the
    // result can be placed there afterwards. The hash type is used twice, in the digest and as the
    // trailing byte, and the two must agree.
    Bytes SignECDSA(const CKey& key, const CScript& code, SigVersion sigversion, int hash_type = SIGHASH_ALL) const
    {
        Bytes sig;
        EXPECT_TRUE(key.Sign(SignatureHash(code, tx, 0, hash_type, spent.nValue, sigversion), sig));
        sig.push_back(static_cast<unsigned char>(hash_type));
        return sig;
    }

    /** A Schnorr signature of the taproot digest; SIGHASH_DEFAULT leaves the byte off. */
    Bytes SignSchnorr(const CKey& key, const ScriptExecutionData& execdata, SigVersion sigversion,
                      const uint256* merkle_root, uint8_t hash_type = SIGHASH_DEFAULT) const
    {
        uint256 digest;
        // The caller fills execdata, because the digest covers the annex and, for tapscript, the
        // leaf hash and code separator position. With FAIL, a missing piece shows up as a false
        // return in this expectation.
        EXPECT_TRUE(SignatureHashSchnorr(digest, execdata, tx, 0, hash_type, sigversion, Data(),
                                         MissingDataBehavior::FAIL));
        Bytes sig(64);
        const uint256 aux;
        // The merkle_root pointer selects the key: null signs with the key as it is, for leaf
        // scripts, while a pointer signs with the tweaked key, for the key path. The aux value is
        // constant, so a given key and digest yield the same signature on each run.
        EXPECT_TRUE(key.SignSchnorr(digest, sig, merkle_root, &aux));
        if (hash_type != SIGHASH_DEFAULT) sig.push_back(hash_type);
        return sig;
    }

    /** Verification as block validation does it: precomputed data, data promised. */
    ScriptError Verify(unsigned int flags) const
    {
        const CTransaction ctx(tx);
        PrecomputedTransactionData data;
        // No force here, unlike in Data: Init must work out from the finished witness and the
        // spent output which hashes are needed. If it missed a set that the spend uses,
        // ASSERT_FAIL would stop the process rather than report a bad signature.
        data.Init(ctx, {spent});
        const TransactionSignatureChecker checker(&ctx, 0, spent.nValue, data, MissingDataBehavior::ASSERT_FAIL);
        // Starting from an error value means that a success which never wrote SCRIPT_ERR_OK is
        // caught by the comparison below.
        ScriptError err = SCRIPT_ERR_UNKNOWN_ERROR;
        const bool ok = VerifyScript(ctx.vin[0].scriptSig, spent.scriptPubKey, &ctx.vin[0].scriptWitness, flags,
                                     checker, &err);
        EXPECT_EQ(ok, err == SCRIPT_ERR_OK) << ScriptErrorString(err);
        return err;
    }
};

// A macro rather than a function, so that a failure is reported at the line of the test. The spend
// expression is evaluated once, which matters where it is a call that builds a whole tree; flags
// is evaluated again for the message and must have no side effects.
#define EXPECT_VERIFY(spend, flags, error)                                                    \
    do {                                                                                      \
        const ScriptError got_ = (spend).Verify(flags);                                       \
        EXPECT_EQ(got_, error) << "flags " << std::hex << (flags) << ": " << ScriptErrorString(got_); \
    } while (0)

class VerifyScriptTest : public test::EccTest
{
protected:
    const CKey key1 = test::KeyFromHex("0000000000000000000000000000000000000000000000000000000000000011", true);
    const CKey key2 = test::KeyFromHex("0000000000000000000000000000000000000000000000000000000000000022", true);
    const CKey key3 = test::KeyFromHex("0000000000000000000000000000000000000000000000000000000000000033", true);
    // The false argument makes an uncompressed key, for the rule that relay refuses such keys in
    // version 0 scripts.
    const CKey key_full = test::KeyFromHex("0000000000000000000000000000000000000000000000000000000000000044", false);
};

TEST_F(VerifyScriptTest, PayToPubkeyAndPubkeyHash)
{
    const CPubKey pub = key1.GetPubKey();
    Spend p2pk(CScript() << ToBytes(pub) << OP_CHECKSIG);
    p2pk.in().scriptSig = CScript() << p2pk.SignECDSA(key1, p2pk.spent.scriptPubKey, SigVersion::BASE);
    EXPECT_VERIFY(p2pk, STANDARD, SCRIPT_ERR_OK);
    EXPECT_VERIFY(p2pk, 0, SCRIPT_ERR_OK);

    // A changed output invalidates the signature; under NULLFAIL a failed
    // signature must be empty.
    Spend changed = p2pk;
    // Verify makes a new immutable transaction and new hashes on each call, so editing a copy is
    // enough; no stale digest can hide the change.
    changed.tx.vout[0].nValue -= 1;
    EXPECT_VERIFY(changed, 0, SCRIPT_ERR_EVAL_FALSE);
    EXPECT_VERIFY(changed, STANDARD, SCRIPT_ERR_SIG_NULLFAIL);

    Spend p2pkh(P2PKH(pub));
    p2pkh.in().scriptSig = CScript() << p2pkh.SignECDSA(key1, p2pkh.spent.scriptPubKey, SigVersion::BASE)
                                     << ToBytes(pub);
    EXPECT_VERIFY(p2pkh, STANDARD, SCRIPT_ERR_OK);

    Spend wrong_key = p2pkh;
    // Signature and key match each other here, but the key hashes to something else than the
    // output names. EQUALVERIFY therefore ends the script before CHECKSIG looks at the signature.
    wrong_key.in().scriptSig = CScript() << p2pkh.SignECDSA(key2, p2pkh.spent.scriptPubKey, SigVersion::BASE)
                                         << ToBytes(key2.GetPubKey());
    EXPECT_VERIFY(wrong_key, STANDARD, SCRIPT_ERR_EQUALVERIFY);

    // An element left over breaks only the clean-stack rule.
    Spend extra = p2pkh;
    extra.in().scriptSig = CScript() << OP_1;
    // Putting OP_1 in front leaves it at the bottom of the stack. The final check reads only the
    // top element, so the script still succeeds without the clean-stack rule.
    extra.in().scriptSig.insert(extra.in().scriptSig.end(), p2pkh.in().scriptSig.begin(), p2pkh.in().scriptSig.end());
    EXPECT_VERIFY(extra, 0, SCRIPT_ERR_OK);
    EXPECT_VERIFY(extra, STANDARD, SCRIPT_ERR_CLEANSTACK);

    // A witness nobody reads.
    Spend witnessed = p2pkh;
    witnessed.witness() = {{1}};
    EXPECT_VERIFY(witnessed, SCRIPT_VERIFY_P2SH, SCRIPT_ERR_OK);
    EXPECT_VERIFY(witnessed, STANDARD, SCRIPT_ERR_WITNESS_UNEXPECTED);

    // These are NONE, SINGLE, and ALL with ANYONECANPAY. SINGLE needs an output with the same
    // index as the input, which the one input and one output provide.
    for (int hash_type : {0x02, 0x03, 0x81}) {
        Spend typed(P2PKH(pub));
        typed.in().scriptSig = CScript() << typed.SignECDSA(key1, typed.spent.scriptPubKey, SigVersion::BASE, hash_type)
                                         << ToBytes(pub);
        EXPECT_VERIFY(typed, STANDARD, SCRIPT_ERR_OK);
    }
}

TEST_F(VerifyScriptTest, PayToScriptHashMultisig)
{
    const CScript redeem = CScript() << OP_2 << ToBytes(key1.GetPubKey()) << ToBytes(key2.GetPubKey())
                                     << ToBytes(key3.GetPubKey()) << OP_3 << OP_CHECKMULTISIG;
    Spend spend(P2SH(redeem));
    const Bytes s1 = spend.SignECDSA(key1, redeem, SigVersion::BASE);
    const Bytes s3 = spend.SignECDSA(key3, redeem, SigVersion::BASE);
    // CHECKMULTISIG pops one element more than its arguments, so a dummy must come first;
    // NULLDUMMY requires it to be empty. Two of the three keys sign, and the signatures stand in
    // the order of their keys.
    spend.in().scriptSig = CScript() << OP_0 << s1 << s3 << ToBytes(redeem);
    EXPECT_VERIFY(spend, STANDARD, SCRIPT_ERR_OK);

    // Signatures out of key order fail; without P2SH only the hash is checked.
    Spend reversed = spend;
    // Keys and signatures are matched in one pass that never goes back. The top signature s1 is
    // tried against key3 and key2; then one key is left for two signatures, and the check gives
    // up.
    reversed.in().scriptSig = CScript() << OP_0 << s3 << s1 << ToBytes(redeem);
    EXPECT_VERIFY(reversed, CONSENSUS, SCRIPT_ERR_EVAL_FALSE);
    EXPECT_VERIFY(reversed, STANDARD, SCRIPT_ERR_SIG_NULLFAIL);
    EXPECT_VERIFY(reversed, 0, SCRIPT_ERR_OK);

    // A P2SH scriptSig may only push, with or without SIGPUSHONLY.
    Spend not_push = spend;
    // OP_NOP leaves the stack unchanged, so only its presence in the scriptSig can cause the
    // refusal.
    not_push.in().scriptSig = CScript() << OP_0 << s1 << s3 << OP_NOP << ToBytes(redeem);
    EXPECT_VERIFY(not_push, CONSENSUS, SCRIPT_ERR_SIG_PUSHONLY);
    EXPECT_VERIFY(not_push, 0, SCRIPT_ERR_OK);

    Spend dummy = spend;
    dummy.in().scriptSig = CScript() << OP_1 << s1 << s3 << ToBytes(redeem);
    EXPECT_VERIFY(dummy, SCRIPT_VERIFY_P2SH, SCRIPT_ERR_OK);
    EXPECT_VERIFY(dummy, CONSENSUS, SCRIPT_ERR_SIG_NULLDUMMY);

    // A redeem script that leaves false.
    Spend false_redeem(P2SH(CScript() << OP_0));
    // The pushed script is the single byte of OP_0. Its hash matches, which is enough without
    // P2SH; with P2SH the script also runs and leaves an empty element, which counts as false.
    false_redeem.in().scriptSig = CScript() << ToBytes(CScript() << OP_0);
    EXPECT_VERIFY(false_redeem, 0, SCRIPT_ERR_OK);
    EXPECT_VERIFY(false_redeem, SCRIPT_VERIFY_P2SH, SCRIPT_ERR_EVAL_FALSE);

    // SIGPUSHONLY refuses any scriptSig opcode, P2SH or not.
    Spend bare(CScript() << OP_1);
    bare.in().scriptSig = CScript() << OP_NOP;
    EXPECT_VERIFY(bare, 0, SCRIPT_ERR_OK);
    EXPECT_VERIFY(bare, SCRIPT_VERIFY_SIGPUSHONLY, SCRIPT_ERR_SIG_PUSHONLY);
}

TEST_F(VerifyScriptTest, WitnessKeyHash)
{
    const CPubKey pub = key1.GetPubKey();
    Spend spend(Program(OP_0, KeyHash(pub)));
    // The digest uses the P2PKH form of the key hash, not the program itself. Signing over the
    // scriptPubKey would give a signature that never verifies.
    const Bytes sig = spend.SignECDSA(key1, P2PKH(pub), SigVersion::WITNESS_V0);
    spend.witness() = {sig, ToBytes(pub)};
    EXPECT_VERIFY(spend, STANDARD, SCRIPT_ERR_OK);
    EXPECT_EQ(CountWitnessSigOps(CScript(), spend.spent.scriptPubKey, &spend.in().scriptWitness, STANDARD), 1u);

    // Without the witness rules a bare program is only a true push.
    Spend unchecked = spend;
    unchecked.witness() = {{1}, {2}};
    EXPECT_VERIFY(unchecked, SCRIPT_VERIFY_P2SH, SCRIPT_ERR_OK);

    // The first three rows vary the element count, which must be exactly two. A native program
    // also needs an empty scriptSig. An empty signature makes CHECKSIG return false without
    // breaking NULLFAIL, so that row ends as EVAL_FALSE, while the non-empty signature over the
    // wrong digest ends as SIG_NULLFAIL.
    const struct {
        std::vector<Bytes> witness;
        CScript script_sig;
        ScriptError expected;
    } cases[] = {
        {{sig, ToBytes(pub), {}}, CScript(), SCRIPT_ERR_WITNESS_PROGRAM_MISMATCH},
        {{ToBytes(pub)}, CScript(), SCRIPT_ERR_WITNESS_PROGRAM_MISMATCH},
        {{}, CScript(), SCRIPT_ERR_WITNESS_PROGRAM_MISMATCH},
        {{sig, ToBytes(pub)}, CScript() << OP_0, SCRIPT_ERR_WITNESS_MALLEATED},
        {{{}, ToBytes(pub)}, CScript(), SCRIPT_ERR_EVAL_FALSE},
        // Signed over the legacy digest instead of the version 0 one.
        {{spend.SignECDSA(key1, P2PKH(pub), SigVersion::BASE), ToBytes(pub)}, CScript(), SCRIPT_ERR_SIG_NULLFAIL},
    };
    for (const auto& c : cases) {
        Spend s = spend;
        s.witness() = c.witness;
        s.in().scriptSig = c.script_sig;
        EXPECT_VERIFY(s, STANDARD, c.expected);
    }

    // Relay takes only compressed keys in witness scripts.
    const CPubKey full = key_full.GetPubKey();
    Spend uncompressed(Program(OP_0, KeyHash(full)));
    uncompressed.witness() = {uncompressed.SignECDSA(key_full, P2PKH(full), SigVersion::WITNESS_V0), ToBytes(full)};
    EXPECT_VERIFY(uncompressed, CONSENSUS, SCRIPT_ERR_OK);
    EXPECT_VERIFY(uncompressed, STANDARD, SCRIPT_ERR_WITNESS_PUBKEYTYPE);

    // Version 0 defines only 20-byte and 32-byte programs, so any other length fails outright
    // instead of being left for a later upgrade.
    Spend wrong_length(Program(OP_0, Bytes(25, 1)));
    wrong_length.witness() = {{1}};
    EXPECT_VERIFY(wrong_length, CONSENSUS, SCRIPT_ERR_WITNESS_PROGRAM_WRONG_LENGTH);
}

TEST_F(VerifyScriptTest, WitnessScriptHash)
{
    const CScript checksig = CScript() << ToBytes(key1.GetPubKey()) << OP_CHECKSIG;
    Spend spend(Program(OP_0, Sha256(ToBytes(checksig))));
    const Bytes sig = spend.SignECDSA(key1, checksig, SigVersion::WITNESS_V0);
    spend.witness() = {sig, ToBytes(checksig)};
    EXPECT_VERIFY(spend, STANDARD, SCRIPT_ERR_OK);

    // Consumes one element and always succeeds, so the rows using it depend only on the size of
    // that element: 520 bytes is the largest allowed, 521 is too much.
    const CScript drop = CScript() << OP_DROP << OP_1;
    const struct {
        CScript committed;
        std::vector<Bytes> witness;
        ScriptError expected;
    } cases[] = {
        {checksig, {}, SCRIPT_ERR_WITNESS_PROGRAM_WITNESS_EMPTY},
        {checksig, {sig, ToBytes(drop)}, SCRIPT_ERR_WITNESS_PROGRAM_MISMATCH},
        {checksig, {{}, sig, ToBytes(checksig)}, SCRIPT_ERR_CLEANSTACK},
        {drop, {Bytes(520, 1), ToBytes(drop)}, SCRIPT_ERR_OK},
        {drop, {Bytes(521, 1), ToBytes(drop)}, SCRIPT_ERR_PUSH_SIZE},
        // A post-quantum-sized element is refused as a stack element.
        {drop, {Bytes(7856, 1), ToBytes(drop)}, SCRIPT_ERR_PUSH_SIZE},
        {CScript() << OP_0, {ToBytes(CScript() << OP_0)}, SCRIPT_ERR_EVAL_FALSE},
    };
    for (const auto& c : cases) {
        Spend s = spend;
        // The program is rebuilt from the committed script, which may differ from the script that
        // the witness reveals. The second row uses this to show that a valid script which was not
        // committed to is refused.
        s.spent.scriptPubKey = Program(OP_0, Sha256(ToBytes(c.committed)));
        s.witness() = c.witness;
        EXPECT_VERIFY(s, STANDARD, c.expected);
    }

    // Sigops: the accurate count of the witness script, P2SH-wrapped or not.
    const CScript multisig = CScript() << OP_1 << ToBytes(key1.GetPubKey()) << ToBytes(key2.GetPubKey()) << OP_2
                                       << OP_CHECKMULTISIG;
    const CScript program = Program(OP_0, Sha256(ToBytes(multisig)));
    CScriptWitness witness;
    // Only the last element is read as the script when counting. The 1-of-2 multisig counts 2, its
    // number of keys, rather than the flat 20 of a count that ignores the key number.
    witness.stack = {{}, ToBytes(multisig)};
    EXPECT_EQ(CountWitnessSigOps(CScript(), program, &witness, STANDARD), 2u);
    EXPECT_EQ(CountWitnessSigOps(CScript() << ToBytes(program), P2SH(program), &witness, STANDARD), 2u);
    EXPECT_EQ(CountWitnessSigOps(CScript() << ToBytes(program), P2SH(program), &witness, SCRIPT_VERIFY_P2SH), 0u);
    // A null witness is accepted and treated as an empty one, so there is no script to count.
    EXPECT_EQ(CountWitnessSigOps(CScript(), program, nullptr, STANDARD), 0u);
}

TEST_F(VerifyScriptTest, WitnessInsidePayToScriptHash)
{
    const CPubKey pub = key1.GetPubKey();
    const CScript redeem = Program(OP_0, KeyHash(pub));
    Spend spend(P2SH(redeem));
    spend.in().scriptSig = CScript() << ToBytes(redeem);
    spend.witness() = {spend.SignECDSA(key1, P2PKH(pub), SigVersion::WITNESS_V0), ToBytes(pub)};
    EXPECT_VERIFY(spend, STANDARD, SCRIPT_ERR_OK);
    EXPECT_EQ(CountWitnessSigOps(spend.in().scriptSig, spend.spent.scriptPubKey, &spend.in().scriptWitness, STANDARD),
              1u);

    // The redeem script must be pushed alone and in its shortest form.
    Spend long_push = spend;
    // The push is assembled by hand because the stream operator would choose the shortest form.
    // The redeem script is 22 bytes, so a direct push opcode would do and PUSHDATA1 is one byte
    // longer than needed. The narrow flags keep relay's own minimal-push rule from reporting
    // first.
    long_push.in().scriptSig = CScript() << OP_PUSHDATA1;
    long_push.in().scriptSig.push_back(static_cast<unsigned char>(redeem.size()));
    long_push.in().scriptSig.insert(long_push.in().scriptSig.end(), redeem.begin(), redeem.end());
    EXPECT_VERIFY(long_push, SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS, SCRIPT_ERR_WITNESS_MALLEATED_P2SH);
    Spend extra = spend;
    extra.in().scriptSig = CScript() << OP_1 << ToBytes(redeem);
    EXPECT_VERIFY(extra, SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS, SCRIPT_ERR_WITNESS_MALLEATED_P2SH);
}

TEST(TaprootHashes, MatchHashlib)
{
    const std::string oracle = R"(
import hashlib, sys
def tagged(tag, msg):
    t = hashlib.sha256(tag.encode()).digest()
    return hashlib.sha256(t + t + msg).digest()
def cs(n):
    return bytes([n]) if n < 253 else b'\xfd' + n.to_bytes(2, 'little')
for line in sys.stdin:
    version, script, control = line.split()
    script = bytes.fromhex(script[1:])
    control = bytes.fromhex(control)
    k = tagged('TapLeaf', bytes([int(version)]) + cs(len(script)) + script)
    print(k.hex())
    for i in range(33, len(control), 32):
        node = control[i:i + 32]
        k = tagged('TapBranch', k + node if k < node else node + k)
    print(k.hex())
)";
    std::vector<std::string> lines;
    std::vector<std::string> ours;
    for (uint32_t i = 0; i < 20; ++i) {
        // Lengths run from 0 to 289, so they include an empty script and, at 255, 272 and 289, the
        // three-byte form of the length prefix.
        const Bytes script = test::TestBytes(i * 17 % 300, i);
        // Gives paths of 0 to 4 nodes after the first 33 bytes. With no nodes the root equals the
        // leaf hash. Those first bytes need not hold a real key, since neither side hashes them.
        const Bytes control = test::TestBytes(33 + 32 * (i % 5), i + 100);
        const uint8_t version = static_cast<uint8_t>(0xc0 + 2 * (i % 3));
        // The x keeps the script field present when its hex is empty; otherwise split would return
        // two fields instead of three. The oracle drops it again.
        lines.push_back(strprintf("%u x%s %s", unsigned{version}, HexStr(script), HexStr(control)));
        const uint256 leaf = ComputeTapleafHash(version, script);
        ours.push_back(HexStr(Span<const unsigned char>(leaf.begin(), leaf.end())));
        const uint256 root = ComputeTaprootMerkleRoot(control, leaf);
        ours.push_back(HexStr(Span<const unsigned char>(root.begin(), root.end())));
    }
    // The order must match the oracle's prints: for each case the leaf hash, then the root.
    EXPECT_EQ(test::RunPython(oracle, lines), ours);
}

/** A taproot output committing to one leaf at the end of a path of given nodes. */
struct TapLeafSpend {
    Bytes control;
    XOnlyPubKey output;

    // The steps follow a chain of dependencies. The control block gets its version byte and path
    // nodes first, the root is computed from them, and the root tweaks the internal key into the
    // output key. Only then is the parity of the output known and stored in the low bit of byte 0,
    // so a version 0xc0 may become 0xc1. Writing it last is harmless, as the root does not depend
    // on that byte. The leaf version must be even to leave the bit free.
    TapLeafSpend(const XOnlyPubKey& internal, uint8_t leaf_version, const CScript& leaf, const std::vector<uint256>& path)
        : control(ToBytes(internal)), output(internal)
    {
        control.insert(control.begin(), leaf_version);
        for (const uint256& node : path) control.insert(control.end(), node.begin(), node.end());
        const uint256 root = ComputeTaprootMerkleRoot(control, ComputeTapleafHash(leaf_version, leaf));
        const auto tweaked = internal.CreateTapTweak(&root);
        EXPECT_TRUE(tweaked.has_value());
        output = tweaked->first;
        control[0] = static_cast<unsigned char>(leaf_version | (tweaked->second ? 1 : 0));
    }
};

TEST_F(VerifyScriptTest, TaprootKeyPath)
{
    const XOnlyPubKey internal = XOnly(key1.GetPubKey());
    // A null root tweaks the key with a hash of itself alone, so the output commits to no scripts.
    // The signer must apply the same tweak, which the root passed to SignSchnorr below asks for.
    const auto tweaked = internal.CreateTapTweak(nullptr);
    ASSERT_TRUE(tweaked.has_value());
    Spend spend(Program(OP_1, ToBytes(tweaked->first)));

    ScriptExecutionData no_annex;
    // The digest covers whether an annex exists, so this must be marked as decided even when there
    // is none.
    no_annex.m_annex_init = true;
    const uint256 key_alone; // an all-zero root: the tweak of the key alone
    const Bytes sig = spend.SignSchnorr(key1, no_annex, SigVersion::TAPROOT, &key_alone);
    spend.witness() = {sig};
    EXPECT_VERIFY(spend, STANDARD, SCRIPT_ERR_OK);
    EXPECT_EQ(CountWitnessSigOps(CScript(), spend.spent.scriptPubKey, &spend.in().scriptWitness, STANDARD), 0u);

    Bytes flipped = sig;
    flipped[10] ^= 1;
    Bytes with_zero_type = sig;
    // A 65-byte signature must name a type other than the default. An explicit zero is refused, or
    // the same signature would have two valid encodings.
    with_zero_type.push_back(0x00);
    Bytes with_bad_type = sig;
    with_bad_type.push_back(0x04);
    Bytes annex_like(64, 0x11);
    annex_like[0] = ANNEX_TAG;
    const Bytes all = spend.SignSchnorr(key1, no_annex, SigVersion::TAPROOT, &key_alone, SIGHASH_ALL);

    ScriptExecutionData with_annex = no_annex;
    const Bytes annex{ANNEX_TAG, 0x01, 0x02};
    with_annex.m_annex_present = true;
    CHashWriter annex_hash(SER_GETHASH, 0);
    // Streaming the vector writes its length before its bytes, and the digest commits to a single
    // SHA-256 of that form.
    annex_hash << annex;
    with_annex.m_annex_hash = annex_hash.GetSingleHash();
    const Bytes annex_sig = spend.SignSchnorr(key1, with_annex, SigVersion::TAPROOT, &key_alone);

    const struct {
        std::vector<Bytes> witness;
        ScriptError expected;
    } cases[] = {
        {{all}, SCRIPT_ERR_OK},
        {{annex_sig, annex}, SCRIPT_ERR_OK},
        {{sig, annex}, SCRIPT_ERR_SCHNORR_SIG}, // the annex is signed
        {{flipped}, SCRIPT_ERR_SCHNORR_SIG},
        {{with_zero_type}, SCRIPT_ERR_SCHNORR_SIG_HASHTYPE},
        {{with_bad_type}, SCRIPT_ERR_SCHNORR_SIG_HASHTYPE},
        {{Bytes(sig.begin(), sig.end() - 1)}, SCRIPT_ERR_SCHNORR_SIG_SIZE},
        {{Bytes(66, 1)}, SCRIPT_ERR_SCHNORR_SIG_SIZE},
        {{annex_like}, SCRIPT_ERR_SCHNORR_SIG}, // a lone element is never an annex
        {{}, SCRIPT_ERR_WITNESS_PROGRAM_WITNESS_EMPTY},
    };
    for (const auto& c : cases) {
        Spend s = spend;
        s.witness() = c.witness;
        EXPECT_VERIFY(s, STANDARD, c.expected);
    }

    // Before its rules, or wrapped in P2SH, a taproot program is unchecked.
    Spend garbage = spend;
    garbage.witness() = {{1}};
    EXPECT_VERIFY(garbage, CONSENSUS & ~SCRIPT_VERIFY_TAPROOT, SCRIPT_ERR_OK);
    Spend wrapped(P2SH(spend.spent.scriptPubKey));
    wrapped.in().scriptSig = CScript() << ToBytes(spend.spent.scriptPubKey);
    wrapped.witness() = {{1}};
    EXPECT_VERIFY(wrapped, CONSENSUS, SCRIPT_ERR_OK);
    EXPECT_VERIFY(wrapped, STANDARD, SCRIPT_ERR_DISCOURAGE_UPGRADABLE_WITNESS_PROGRAM);
}

TEST_F(VerifyScriptTest, TaprootScriptPath)
{
    const XOnlyPubKey internal = XOnly(key1.GetPubKey());
    const XOnlyPubKey leaf_key = XOnly(key2.GetPubKey());
    const CScript leaf = CScript() << ToBytes(leaf_key) << OP_CHECKSIG;
    const uint256 sibling = uint256S("5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
    const TapLeafSpend tree(internal, TAPROOT_LEAF_TAPSCRIPT, leaf, {sibling});
    Spend spend(Program(OP_1, ToBytes(tree.output)));

    ScriptExecutionData execdata;
    // A digest for a leaf script needs all three parts marked as set. The position 0xFFFFFFFF
    // states that no OP_CODESEPARATOR has run.
    execdata.m_annex_init = true;
    execdata.m_tapleaf_hash_init = execdata.m_codeseparator_pos_init = true;
    execdata.m_tapleaf_hash = ComputeTapleafHash(TAPROOT_LEAF_TAPSCRIPT, leaf);
    execdata.m_codeseparator_pos = 0xFFFFFFFF;
    // A null root here, because the leaf names key2 itself and not a tweaked form of it.
    const Bytes sig = spend.SignSchnorr(key2, execdata, SigVersion::TAPSCRIPT, nullptr);
    spend.witness() = {sig, ToBytes(leaf), tree.control};
    EXPECT_VERIFY(spend, STANDARD, SCRIPT_ERR_OK);

    Bytes wrong_parity = tree.control;
    // Changes only the parity bit and leaves the leaf version alone, so the commitment check is
    // what fails.
    wrong_parity[0] ^= 1;
    Bytes bad_sig = sig;
    bad_sig[0] ^= 1;
    const struct {
        std::vector<Bytes> witness;
        ScriptError expected;
    } cases[] = {
        {{sig, ToBytes(leaf), wrong_parity}, SCRIPT_ERR_WITNESS_PROGRAM_MISMATCH},
        {{sig, ToBytes(CScript() << ToBytes(leaf_key) << OP_CHECKSIGVERIFY << OP_1), tree.control},
         SCRIPT_ERR_WITNESS_PROGRAM_MISMATCH},
        {{bad_sig, ToBytes(leaf), tree.control}, SCRIPT_ERR_SCHNORR_SIG},
        {{{}, ToBytes(leaf), tree.control}, SCRIPT_ERR_EVAL_FALSE},
        {{sig, sig, ToBytes(leaf), tree.control}, SCRIPT_ERR_CLEANSTACK},
        {{sig, ToBytes(leaf), Bytes(tree.control.begin(), tree.control.end() - 1)},
         SCRIPT_ERR_TAPROOT_WRONG_CONTROL_SIZE},
    };
    for (const auto& c : cases) {
        Spend s = spend;
        s.witness() = c.witness;
        EXPECT_VERIFY(s, STANDARD, c.expected);
    }

    // Control blocks: 33 + 32 m bytes, m at most 128.
    for (size_t size : {32, 34, 4130, 4161}) {
        Spend s = spend;
        s.witness() = {{1}, Bytes(size, 0xc0)};
        EXPECT_VERIFY(s, CONSENSUS, SCRIPT_ERR_TAPROOT_WRONG_CONTROL_SIZE);
    }
    const CScript one = CScript() << OP_1;
    const TapLeafSpend deep(internal, TAPROOT_LEAF_TAPSCRIPT, one, std::vector<uint256>(128, sibling));
    ASSERT_EQ(deep.control.size(), TAPROOT_CONTROL_MAX_SIZE);
    Spend deepest(Program(OP_1, ToBytes(deep.output)));
    deepest.witness() = {ToBytes(one), deep.control};
    EXPECT_VERIFY(deepest, STANDARD, SCRIPT_ERR_OK);

    // Unknown leaf versions succeed unrun, unless discouraged.
    const CScript fails = CScript() << OP_RETURN;
    const TapLeafSpend future(internal, 0xc2, fails, {});
    Spend future_leaf(Program(OP_1, ToBytes(future.output)));
    future_leaf.witness() = {ToBytes(fails), future.control};
    EXPECT_VERIFY(future_leaf, CONSENSUS, SCRIPT_ERR_OK);
    EXPECT_VERIFY(future_leaf, STANDARD, SCRIPT_ERR_DISCOURAGE_UPGRADABLE_TAPROOT_VERSION);
}

/** A spend of a one-leaf tapscript tree with the given initial stack (and annex). */
Spend TapscriptSpend(const XOnlyPubKey& internal, const CScript& leaf, std::vector<Bytes> stack,
                     const Bytes& annex = {})
{
    const TapLeafSpend tree(internal, TAPROOT_LEAF_TAPSCRIPT, leaf, {});
    Spend spend(Program(OP_1, ToBytes(tree.output)));
    // The order is fixed: script arguments, leaf script, control block, and last the annex, which
    // is recognized only in the final place and by its tag.
    stack.push_back(ToBytes(leaf));
    stack.push_back(tree.control);
    if (!annex.empty()) stack.push_back(annex);
    spend.witness() = std::move(stack);
    return spend;
}

TEST_F(VerifyScriptTest, TapscriptSuccessOpcodesStackAndBudget)
{
    const XOnlyPubKey internal = XOnly(key1.GetPubKey());
    // The whole script is scanned for success opcodes before anything runs, so RETURN in front of
    // one does no harm. The scan stops at a push that cannot be read: a truncated push after the
    // success opcode is never reached, while one before it makes the script fail.
    const struct {
        std::string leaf;
        unsigned int flags;
        ScriptError expected;
    } cases[] = {
        // OP_SUCCESSx wins over anything after it, a truncated push included.
        {"RESERVED 0x4d", CONSENSUS, SCRIPT_ERR_OK},
        {"RETURN 0xfe", CONSENSUS, SCRIPT_ERR_OK},
        {"RETURN 0xfe", STANDARD, SCRIPT_ERR_DISCOURAGE_OP_SUCCESS},
        {"0x4d 0xfe", CONSENSUS, SCRIPT_ERR_BAD_OPCODE},
        {"RETURN CHECKSIGADD", CONSENSUS, SCRIPT_ERR_OP_RETURN}, // 0xba is no success opcode
        {"RETURN", CONSENSUS, SCRIPT_ERR_OP_RETURN},
    };
    for (const auto& c : cases) {
        EXPECT_VERIFY(TapscriptSpend(internal, test::ParseAsm(c.leaf), {}), c.flags, c.expected);
    }

    // The initial stack may hold 1000 elements; OP_SUCCESSx lifts even that.
    const CScript drop_all = test::ParseAsm(test::Repeat("2DROP", 500) + "1");
    EXPECT_VERIFY(TapscriptSpend(internal, drop_all, std::vector<Bytes>(1000, Bytes{1})), STANDARD, SCRIPT_ERR_OK);
    EXPECT_VERIFY(TapscriptSpend(internal, drop_all, std::vector<Bytes>(1001, Bytes{1})), STANDARD,
                  SCRIPT_ERR_STACK_SIZE);
    EXPECT_VERIFY(TapscriptSpend(internal, test::ParseAsm("RESERVED"), std::vector<Bytes>(1001, Bytes{1})), CONSENSUS,
                  SCRIPT_ERR_OK);
    EXPECT_VERIFY(TapscriptSpend(internal, drop_all, std::vector<Bytes>(1000, Bytes(521, 1))), STANDARD,
                  SCRIPT_ERR_PUSH_SIZE);

    // Signature checks with keys of unknown size use budget but cost few witness
    // bytes: twenty do not fit, unless an annex pays for them.
    const CScript many = test::ParseAsm(test::Repeat("[02" + std::string(64, '0') + "] CHECKSIGVERIFY", 20) + "1");
    const std::vector<Bytes> sigs(20, Bytes{1});
    EXPECT_VERIFY(TapscriptSpend(internal, many, sigs), CONSENSUS, SCRIPT_ERR_TAPSCRIPT_VALIDATION_WEIGHT);
    Bytes annex(300, 0);
    annex[0] = ANNEX_TAG;
    EXPECT_VERIFY(TapscriptSpend(internal, many, sigs, annex), CONSENSUS, SCRIPT_ERR_OK);
    EXPECT_VERIFY(TapscriptSpend(internal, many, sigs, annex), STANDARD, SCRIPT_ERR_DISCOURAGE_UPGRADABLE_PUBKEYTYPE);
}

/** Post-quantum key pairs, made once from fixed seeds with a deterministic source. */
class PostQuantumTest : public VerifyScriptTest
{
protected:
    // These are static because the suite setup is static and runs once; the tests share the keys
    // and must treat them as read-only. The random source must outlive the signing in the tests,
    // not just the key generation.
    static inline std::unique_ptr<test::ScopedTestRandomSource> s_random;
    static inline Bytes s_mldsa_pk, s_mldsa_sk, s_mldsa_other_pk, s_sphincs_pk, s_sphincs_sk;

    static void SetUpTestSuite()
    {
        VerifyScriptTest::SetUpTestSuite();
        s_random = std::make_unique<test::ScopedTestRandomSource>(2);
        s_mldsa_pk.resize(pq::MLDSA65::PUBLIC_KEY_SIZE);
        s_mldsa_sk.resize(pq::MLDSA65::SECRET_KEY_SIZE);
        s_mldsa_other_pk.resize(pq::MLDSA65::PUBLIC_KEY_SIZE);
        // Only the public half of the second pair is needed, as a valid key that did not make the
        // signature, so its secret key is dropped.
        Bytes other_sk(pq::MLDSA65::SECRET_KEY_SIZE);
        pq::MLDSA65::keygen_from_seed(s_mldsa_pk.data(), s_mldsa_sk.data(), Bytes(32, 0x21).data());
        pq::MLDSA65::keygen_from_seed(s_mldsa_other_pk.data(), other_sk.data(), Bytes(32, 0x22).data());
        s_sphincs_pk.resize(pq::SPHINCS128s::PUBLIC_KEY_SIZE);
        s_sphincs_sk.resize(pq::SPHINCS128s::SECRET_KEY_SIZE);
        pq::SPHINCS128s::keygen_from_seed(s_sphincs_pk.data(), s_sphincs_sk.data(), Bytes(48, 0x31).data());
    }
    static void TearDownTestSuite()
    {
        // Released before the base class tears down, in reverse order of the setup.
        s_random.reset();
        VerifyScriptTest::TearDownTestSuite();
    }

    /** A version 2 or 3 output of pk, spent with a signature of the digest. */
    static Spend SignedSpend(int version, const Bytes& pk, const Bytes& sk)
    {
        // The output commits to the hash of the public key, and the digest covers version and
        // program as well. A signature is therefore tied to its output type and key, besides the
        // transaction and amount. Any version other than 2 takes the SPHINCS+ branch in each
        // choice below, so callers must pass 2 or 3 with keys of the matching scheme.
        const Bytes program = Sha256(pk);
        Spend spend(Program(version == 2 ? OP_2 : OP_3, program));
        const PrecomputedTransactionData data = spend.Data();
        const uint256 digest = SignatureHashPQR(spend.tx, 0, version, program, AMOUNT, &data);
        Bytes sig(version == 2 ? pq::MLDSA65::SIGNATURE_SIZE : pq::SPHINCS128s::SIGNATURE_SIZE);
        uint64_t len = 0;
        if (version == 2) {
            pq::MLDSA65::sign(sig.data(), &len, digest.data(), digest.size(), sk.data());
        } else {
            pq::SPHINCS128s::sign(sig.data(), &len, digest.data(), digest.size(), sk.data());
        }
        // Both schemes must fill the buffer completely, since the verifier expects signatures of
        // the exact size.
        EXPECT_EQ(len, sig.size());
        spend.witness() = {sig, pk};
        return spend;
    }
};

TEST_F(PostQuantumTest, MLDSA65Spends)
{
    const Spend spend = SignedSpend(2, s_mldsa_pk, s_mldsa_sk);
    // Refers into the const spend, which outlives its uses; the variants below are built from
    // copies.
    const Bytes& sig = spend.tx.vin[0].scriptWitness.stack[0];
    EXPECT_VERIFY(spend, STANDARD | PQR, SCRIPT_ERR_OK);
    EXPECT_VERIFY(spend, CONSENSUS | PQR, SCRIPT_ERR_OK);
    EXPECT_EQ(CountWitnessSigOps(CScript(), spend.spent.scriptPubKey, &spend.tx.vin[0].scriptWitness, STANDARD), 0u);

    Bytes typed = sig;
    typed.push_back(SIGHASH_ALL); // no hash-type byte is taken
    Bytes flipped = sig;
    flipped[100] ^= 0x20;
    const Bytes key32 = Bytes(32, 7);
    // The expected errors show the order of the checks. A program that is not 32 bytes is refused
    // first, then a witness without exactly two elements. Everything after that, be it a wrong
    // size, a key that does not hash to the program or a failed signature, gives the one error
    // PQR_SIG.
    const struct {
        CScript script_pubkey;
        std::vector<Bytes> witness;
        ScriptError expected;
    } cases[] = {
        {Program(OP_2, Bytes(20, 1)), {sig, s_mldsa_pk}, SCRIPT_ERR_WITNESS_PROGRAM_WRONG_LENGTH},
        {Program(OP_2, Bytes(40, 1)), {sig, s_mldsa_pk}, SCRIPT_ERR_WITNESS_PROGRAM_WRONG_LENGTH},
        {spend.spent.scriptPubKey, {sig}, SCRIPT_ERR_WITNESS_PROGRAM_MISMATCH},
        {spend.spent.scriptPubKey, {}, SCRIPT_ERR_WITNESS_PROGRAM_MISMATCH},
        {spend.spent.scriptPubKey, {sig, s_mldsa_pk, {}}, SCRIPT_ERR_WITNESS_PROGRAM_MISMATCH},
        {spend.spent.scriptPubKey, {s_mldsa_pk, sig}, SCRIPT_ERR_PQR_SIG},
        {spend.spent.scriptPubKey, {sig, s_mldsa_other_pk}, SCRIPT_ERR_PQR_SIG},
        {Program(OP_2, Sha256(s_mldsa_other_pk)), {sig, s_mldsa_other_pk}, SCRIPT_ERR_PQR_SIG},
        {Program(OP_2, Sha256(s_mldsa_other_pk)), {sig, s_mldsa_pk}, SCRIPT_ERR_PQR_SIG},
        {spend.spent.scriptPubKey, {typed, s_mldsa_pk}, SCRIPT_ERR_PQR_SIG},
        {spend.spent.scriptPubKey, {flipped, s_mldsa_pk}, SCRIPT_ERR_PQR_SIG},
        {spend.spent.scriptPubKey, {Bytes(7856, 1), s_mldsa_pk}, SCRIPT_ERR_PQR_SIG},
        {spend.spent.scriptPubKey, {{}, s_mldsa_pk}, SCRIPT_ERR_PQR_SIG},
        // A key of the SPHINCS+ size whose hash is the program: wrong size for ML-DSA.
        {Program(OP_2, Sha256(key32)), {sig, key32}, SCRIPT_ERR_PQR_SIG},
        // The same witness under version 3 signs another digest, with another scheme.
        {Program(OP_3, Sha256(s_mldsa_pk)), {sig, s_mldsa_pk}, SCRIPT_ERR_PQR_SIG},
    };
    for (const auto& c : cases) {
        Spend s = spend;
        s.spent.scriptPubKey = c.script_pubkey;
        s.witness() = c.witness;
        EXPECT_VERIFY(s, STANDARD | PQR, c.expected);
    }

    // A signature of another transaction.
    Spend other = spend;
    // The witness still holds the signature of the unchanged output, so only the digest differs.
    other.tx.vout[0].nValue -= 1;
    EXPECT_VERIFY(other, STANDARD | PQR, SCRIPT_ERR_PQR_SIG);
    other = spend;
    other.in().scriptSig = CScript() << OP_0;
    EXPECT_VERIFY(other, STANDARD | PQR, SCRIPT_ERR_WITNESS_MALLEATED);
}

TEST_F(PostQuantumTest, SPHINCS128sSpends)
{
    const Spend spend = SignedSpend(3, s_sphincs_pk, s_sphincs_sk);
    const Bytes& sig = spend.tx.vin[0].scriptWitness.stack[0];
    ASSERT_EQ(sig.size(), 7856u); // far beyond the element limit of scripts
    EXPECT_VERIFY(spend, STANDARD | PQR, SCRIPT_ERR_OK);

    Bytes flipped = sig;
    // One flipped bit deep inside the signature must be enough to fail it, which shows that the
    // later parts are verified too.
    flipped[5000] ^= 1;
    const struct {
        CScript script_pubkey;
        std::vector<Bytes> witness;
        ScriptError expected;
    } cases[] = {
        {spend.spent.scriptPubKey, {flipped, s_sphincs_pk}, SCRIPT_ERR_PQR_SIG},
        {spend.spent.scriptPubKey, {Bytes(sig.begin(), sig.end() - 1), s_sphincs_pk}, SCRIPT_ERR_PQR_SIG},
        {spend.spent.scriptPubKey, {sig, s_sphincs_pk, sig}, SCRIPT_ERR_WITNESS_PROGRAM_MISMATCH},
        // An ML-DSA-sized key whose hash is the program is the wrong size here.
        {Program(OP_3, Sha256(s_mldsa_pk)), {sig, s_mldsa_pk}, SCRIPT_ERR_PQR_SIG},
        {Program(OP_2, Sha256(s_sphincs_pk)), {sig, s_sphincs_pk}, SCRIPT_ERR_PQR_SIG},
    };
    // The copies keep the signed transaction, so a row fails because of its program or witness and
    // not because of other transaction data.
    for (const auto& c : cases) {
        Spend s = spend;
        s.spent.scriptPubKey = c.script_pubkey;
        s.witness() = c.witness;
        EXPECT_VERIFY(s, STANDARD | PQR, c.expected);
    }
}

TEST_F(PostQuantumTest, UncheckedBeforeActivationAndThroughP2SH)
{
    const Spend spend = SignedSpend(2, s_mldsa_pk, s_mldsa_sk);
    for (opcodetype version : {OP_2, OP_3}) {
        // The witnesses range from none at all to a real one, and include element counts that the
        // rule would refuse. All must give the same result, since nothing reads them.
        const std::vector<std::vector<Bytes>> witnesses = {{}, {{1}}, {{1}, {2}, {3}}, spend.tx.vin[0].scriptWitness.stack};
        for (const std::vector<Bytes>& witness : witnesses) {
            Spend s = spend;
            s.spent.scriptPubKey = Program(version, Sha256(s_mldsa_pk));
            s.witness() = witness;
            // Without the post-quantum rule these outputs are anyone-can-spend;
            // relay discourages spending them.
            EXPECT_VERIFY(s, CONSENSUS, SCRIPT_ERR_OK);
            EXPECT_VERIFY(s, STANDARD, SCRIPT_ERR_DISCOURAGE_UPGRADABLE_WITNESS_PROGRAM);

            // Wrapped in P2SH they stay unchecked, with the rule or without.
            Spend wrapped = s;
            // The scriptSig pushes the program alone and in its shortest form, which P2SH-wrapped
            // witness programs require; otherwise the malleability error would come first.
            wrapped.spent.scriptPubKey = P2SH(s.spent.scriptPubKey);
            wrapped.in().scriptSig = CScript() << ToBytes(s.spent.scriptPubKey);
            EXPECT_VERIFY(wrapped, CONSENSUS | PQR, SCRIPT_ERR_OK);
            EXPECT_VERIFY(wrapped, STANDARD | PQR, SCRIPT_ERR_DISCOURAGE_UPGRADABLE_WITNESS_PROGRAM);
        }
    }
}

TEST_F(PostQuantumTest, CheckerNeedsVersionZeroHashes)
{
    const Spend spend = SignedSpend(2, s_mldsa_pk, s_mldsa_sk);
    const CTransaction tx(spend.tx);
    const Bytes program = Sha256(s_mldsa_pk);
    const Bytes& sig = tx.vin[0].scriptWitness.stack[0];

    PrecomputedTransactionData full;
    // Done without force, so this also shows that Init prepares the hashes needed for a version 2
    // output by itself.
    full.Init(tx, {spend.spent});
    EXPECT_TRUE(TransactionSignatureChecker(&tx, 0, AMOUNT, full, MissingDataBehavior::FAIL)
                    .CheckPQRSignature(sig, s_mldsa_pk, 2, program));
    // The amount is signed.
    EXPECT_FALSE(TransactionSignatureChecker(&tx, 0, AMOUNT + 1, full, MissingDataBehavior::FAIL)
                     .CheckPQRSignature(sig, s_mldsa_pk, 2, program));
    // Version 4 belongs to neither scheme, and the checker answers false even though signature,
    // key and program are good.
    EXPECT_FALSE(TransactionSignatureChecker(&tx, 0, AMOUNT, full, MissingDataBehavior::FAIL)
                     .CheckPQRSignature(sig, s_mldsa_pk, 4, program));

    // No precomputed data, or only the taproot set: the check fails, and stops
    // the process when the caller promised the data.
    EXPECT_FALSE(TransactionSignatureChecker(&tx, 0, AMOUNT, MissingDataBehavior::FAIL)
                     .CheckPQRSignature(sig, s_mldsa_pk, 2, program));
    PrecomputedTransactionData taproot_only;
    // Naming a taproot output as the one being spent makes Init choose only the taproot set. The
    // assertion below confirms that premise; without it the next check could fail for another
    // reason.
    taproot_only.Init(tx, {CTxOut(AMOUNT, Program(OP_1, Bytes(32, 1)))});
    ASSERT_TRUE(taproot_only.m_zlp341_taproot_ready && !taproot_only.m_zlp143_segwit_ready);
    EXPECT_FALSE(TransactionSignatureChecker(&tx, 0, AMOUNT, taproot_only, MissingDataBehavior::FAIL)
                     .CheckPQRSignature(sig, s_mldsa_pk, 2, program));
    // The statement runs in a child process, so the abort does not end the test run, and the text
    // must appear in the child's error output.
    EXPECT_DEATH(TransactionSignatureChecker(&tx, 0, AMOUNT, MissingDataBehavior::ASSERT_FAIL)
                     .CheckPQRSignature(sig, s_mldsa_pk, 2, program),
                 "Missing data");

    // The mutable form checks alike.
    const PrecomputedTransactionData mutable_data = spend.Data();
    EXPECT_TRUE(MutableTransactionSignatureChecker(&spend.tx, 0, AMOUNT, mutable_data, MissingDataBehavior::FAIL)
                    .CheckPQRSignature(sig, s_mldsa_pk, 2, program));
}

} // namespace
