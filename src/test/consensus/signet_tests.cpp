// Signet block solutions: the virtual transactions byte for byte (hashes from
// Python's hashlib), the rewrite of the commitment script, and the check of real
// ECDSA solutions for a bare 1-of-1 multisig and a witness key-hash challenge.
#include <chainparams.h>
#include <consensus/block_check.h>
#include <consensus/merkle.h>
#include <consensus/validation.h>
#include <hash.h>
#include <key.h>
#include <logging.h>
#include <pow.h>
#include <script/interpreter.h>
#include <signet.h>
#include <span.h>
#include <streams.h>
#include <test/consensus/ecc_fixture.h>
#include <test/lib/network_params.h>
#include <test/lib/python_oracle.h>
#include <test/util/log_capture.h>
#include <util/args.h>
#include <util/strencodings.h>
#include <version.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Builds small blocks, places a signet solution in the coinbase's witness commitment output and
// checks the verdict, the log text and the exact bytes of the two virtual transactions. Sign
// commits to the bare tag first, lets a Signer sign the resulting solution transaction and then
// writes the encoded solution behind the tag; Check runs the finished block through
// CheckSignetBlockSolution. The order matters, because the signature covers the coinbase with the
// solution cut out. The SignetTxs tests look at the virtual transactions without any key, and the
// last test goes through CheckBlock with real proof of work.
typedef std::vector<unsigned char> Bytes;

const std::string PARSE_FAILURE = "CheckSignetBlockSolution: Errors in block (block solution parse failure)\n";
const std::string INVALID = "CheckSignetBlockSolution: Errors in block (block solution invalid)\n";

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes TAG(std::begin(SIGNET_SOLUTION_TAG), std::end(SIGNET_SOLUTION_TAG));

/** OP_RETURN and the 36-byte witness commitment push. */
CScript CommitmentBase()
{
    // The push is 4 header bytes and 32 filler bytes behind the length byte 0x24, so the script
    // has 1 + 1 + 36 = 38 bytes. One byte less no longer counts as a commitment, as a case in
    // SolutionCases shows.
    return CScript() << OP_RETURN << Cat(ParseHex("aa21a9ed"), Bytes(32, 0x11));
}

/** A solution in its encoding, built by hand: every length below 253. */
Bytes EncodeSolution(const CScript& script_sig, const std::vector<Bytes>& witness)
{
    // OP_1 without a witness gives 01 51 00; with the single item ab cd it gives 01 51 01 02 ab
    // cd.
    Bytes out;
    out.push_back(static_cast<unsigned char>(script_sig.size()));
    for (const unsigned char b : script_sig) out.push_back(b);
    out.push_back(static_cast<unsigned char>(witness.size()));
    for (const Bytes& item : witness) {
        out.push_back(static_cast<unsigned char>(item.size()));
        for (const unsigned char b : item) out.push_back(b);
    }
    return out;
}

CTransactionRef Coinbase(const CScript& commitment)
{
    CMutableTransaction tx;
    tx.vin.emplace_back(COutPoint(), CScript() << OP_2 << OP_0);
    tx.vout.emplace_back(5000000000, CScript() << OP_1);
    tx.vout.emplace_back(0, commitment);
    return MakeTransactionRef(std::move(tx));
}

/** A block with a coinbase (carrying commitment) and one other transaction. */
CBlock MakeBlock(const CScript& commitment)
{
    CBlock block;
    block.nVersion = 0x20000200;
    block.hashPrevBlock = uint256::ONE;
    block.nTime = 1783560000;
    block.nBits = 0x1e0377ae;
    block.nNonce = 42;
    block.vTransactions.push_back(Coinbase(commitment));
    CMutableTransaction spend;
    spend.vin.emplace_back(uint256::ONE, 0);
    spend.vout.emplace_back(1000, CScript() << OP_1);
    block.vTransactions.push_back(MakeTransactionRef(std::move(spend)));
    block.hashMerkleRoot = BlockMerkleRoot(block);
    return block;
}

// Index 2 on the two-output coinbase of MakeBlock gives max(2, 3) = 3 outputs, while an index
// already present leaves the count alone, so no output is dropped. The merkle root is recomputed
// last because the coinbase hash has changed.
void SetCommitment(CBlock& block, const CScript& commitment, size_t output = 1)
{
    // A finished transaction is immutable, so the change goes through a mutable copy that replaces
    // the reference. Blocks copied earlier still hold the old reference and keep their coinbase.
    CMutableTransaction cb(*block.vTransactions[0]);
    cb.vout.resize(std::max(cb.vout.size(), output + 1), CTxOut(0, CScript()));
    cb.vout[output].scriptPubKey = commitment;
    block.vTransactions[0] = MakeTransactionRef(std::move(cb));
    block.hashMerkleRoot = BlockMerkleRoot(block);
}

/** The 32 bytes at offset 36 of the block data: the signet merkle root. */
uint256 PushedRoot(const SignetTxs& txs)
{
    const CScript& sig = txs.challenge_tx.vin[0].scriptSig;
    EXPECT_EQ(sig.size(), 74U);
    uint256 root;
    // The 2 skips OP_0 and the push length 0x48. Version (4 bytes) and previous hash (32) come
    // next, so the root fills bytes 36 to 67 and the time takes the last 4 of the 72.
    std::copy(sig.begin() + 2 + 36, sig.begin() + 2 + 68, root.begin());
    return root;
}

/** What the signer puts into the solution for the solution transaction it was given. */
struct Solution {
    CScript script_sig;
    std::vector<Bytes> witness;
};
using Signer = std::function<Solution(const CTransaction& solution_tx)>;

// Holds one key that the challenges pay to and a second that they do not know. Members are
// initialised in declaration order, and pub, key_id and the first two scripts are built from
// members above them, so the declarations must keep this order.
class SignetTest : public test::EccTest
{
protected:
    const CKey key = test::KeyFromHex("00000000000000000000000000000000000000000000000000000000000000a1", true);
    const CKey other = test::KeyFromHex("00000000000000000000000000000000000000000000000000000000000000b2", true);
    const CPubKey pub = key.GetPubKey();
    const CKeyID key_id = pub.GetID();

    const CScript multisig = CScript() << OP_1 << Bytes(pub.begin(), pub.end()) << OP_1 << OP_CHECKMULTISIG;
    const CScript p2wpkh = CScript() << OP_0 << Bytes(key_id.begin(), key_id.end());
    const CScript op_true = CScript() << OP_1;

    // Appends the hash type byte that the script interpreter expects behind a signature. It has to
    // match the type used for the digest, SIGHASH_ALL in both signers, or the interpreter would
    // compute a different digest.
    static Bytes SignDigest(const CKey& signer, const uint256& digest)
    {
        Bytes sig;
        EXPECT_TRUE(signer.Sign(digest, sig));
        sig.push_back(SIGHASH_ALL);
        return sig;
    }

    /** The bare multisig spend: the legacy digest over the challenge. */
    Signer MultisigSigner(const CKey& signer) const
    {
        return [this, signer](const CTransaction& tx) {
            const uint256 digest = SignatureHash(multisig, tx, 0, SIGHASH_ALL, 0, SigVersion::BASE);
            // OP_CHECKMULTISIG pops one element more than its counts, keys and signatures; OP_0
            // fills that place. The witness stays empty because this challenge is no witness
            // program.
            return Solution{CScript() << OP_0 << SignDigest(signer, digest), {}};
        };
    }

    /** The witness key-hash spend: the version 0 digest over the key-hash script code. */
    Signer P2WPKHSigner(const CKey& signer) const
    {
        // Signing with other still presents pub, so the key-hash comparison passes and the failure
        // comes from the signature check itself.
        return [this, signer](const CTransaction& tx) {
            const CScript code = CScript() << OP_DUP << OP_HASH160 << Bytes(key_id.begin(), key_id.end())
                                           << OP_EQUALVERIFY << OP_CHECKSIG;
            // The version 0 digest commits to the amount spent. It is 0 because the output of the
            // challenge transaction has value 0, as the bytes in ByteLayout show.
            const uint256 digest = SignatureHash(code, tx, 0, SIGHASH_ALL, 0, SigVersion::WITNESS_V0);
            return Solution{CScript(), {SignDigest(signer, digest), Bytes(pub.begin(), pub.end())}};
        };
    }

    /** Signs block as a signet signer does: commit to the tag alone (in the given
     *  coinbase output), sign the solution transaction of that block, then put the
     *  solution after the tag. */
    static CBlock Sign(CBlock block, const CScript& challenge, const Signer& signer, size_t output = 1)
    {
        // The checker cuts a solution back to the tag before it computes the signet merkle root,
        // so the digest has to be taken over a coinbase in exactly that state.
        SetCommitment(block, CommitmentBase() << TAG, output);
        const std::optional<SignetTxs> txs = SignetTxs::Create(block, challenge);
        EXPECT_TRUE(txs.has_value());
        if (!txs) return block;
        const Solution s = signer(txs->solution_tx);
        SetCommitment(block, CommitmentBase() << Cat(TAG, EncodeSolution(s.script_sig, s.witness)), output);
        return block;
    }

    /** Checks block on a signet with challenge; returns the log text ("" when it passed). */
    static std::string Check(const CBlock& block, const CScript& challenge, bool expect_pass)
    {
        Consensus::Params params = test::NetworkConsensus("signet");
        params.signet_challenge.assign(challenge.begin(), challenge.end());
        test::LogInstanceCapture capture;
        // The failure text is logged under this category, so it has to be on during the call.
        // Turning it off afterwards keeps the setting from reaching later tests.
        LogInstance().EnableCategory(BCLog::VALIDATION);
        EXPECT_EQ(CheckSignetBlockSolution(block, params), expect_pass);
        LogInstance().DisableCategory(BCLog::VALIDATION);
        return capture.Written();
    }
};

} // namespace

TEST_F(SignetTest, SolutionCases)
{
    const CBlock unsigned_block = MakeBlock(CommitmentBase());
    const CBlock by_multisig = Sign(unsigned_block, multisig, MultisigSigner(key));
    const CBlock by_p2wpkh = Sign(unsigned_block, p2wpkh, P2WPKHSigner(key));

    auto with_solution = [&](const Bytes& solution) {
        CBlock b = unsigned_block;
        SetCommitment(b, CommitmentBase() << Cat(TAG, solution));
        return b;
    };
    CBlock no_commitment = unsigned_block;
    SetCommitment(no_commitment, CScript() << OP_RETURN << Bytes(36, 0x11));
    CBlock short_commitment = unsigned_block; // the commitment's first 37 bytes
    const CScript base = CommitmentBase();
    // The push opcode still announces 36 bytes, but 35 follow.
    SetCommitment(short_commitment, CScript(base.begin(), base.end() - 1));
    CBlock no_transactions = unsigned_block;
    no_transactions.vTransactions.clear();
    // Only the last of two commitment outputs counts.
    CBlock two_commitments = unsigned_block;
    SetCommitment(two_commitments, CommitmentBase(), 2);
    // Output 1 is signed, but output 2 is the one examined and has no tagged push. The block
    // counts as one without a solution, so the multisig is reported as invalid and not as a parse
    // failure.
    const CBlock solution_not_last = Sign(two_commitments, multisig, MultisigSigner(key), 1);
    const CBlock solution_last = Sign(two_commitments, multisig, MultisigSigner(key), 2);
    const Bytes good = EncodeSolution(CScript() << OP_1, {});
    const Bytes with_witness = EncodeSolution(CScript() << OP_1, {{0xab, 0xcd}});

    // The hex cases break the encoding in one way each. 055100 announces five scriptSig bytes and
    // has two; fe01000002 is the little-endian length 0x02000001, one above the limit; fd0100
    // spends three bytes on the length 1; 0151 ends before the witness count. Their challenge is
    // OP_1, which needs no signature, so the failure must come from parsing.
    const struct {
        const char* name;
        CBlock block;
        CScript challenge;
        std::string log; // "" for a pass
    } cases[] = {
        {"1-of-1 multisig, signed", by_multisig, multisig, ""},
        {"witness key hash, signed", by_p2wpkh, p2wpkh, ""},
        {"multisig, signed by another key", Sign(unsigned_block, multisig, MultisigSigner(other)), multisig, INVALID},
        {"witness key hash, signed by another key", Sign(unsigned_block, p2wpkh, P2WPKHSigner(other)), p2wpkh, INVALID},
        {"multisig solution against the key-hash challenge", by_multisig, p2wpkh, INVALID},
        {"no tagged push, OP_1", unsigned_block, op_true, ""},
        {"no tagged push, signature needed", unsigned_block, multisig, INVALID},
        {"the tag alone, OP_1", with_solution({}), op_true, ""},
        {"the tag alone, signature needed", with_solution({}), p2wpkh, INVALID},
        {"solution in the last of two commitment outputs", solution_last, multisig, ""},
        {"solution in the first of two commitment outputs", solution_not_last, multisig, INVALID},
        {"no commitment output, OP_1", no_commitment, op_true, PARSE_FAILURE},
        {"37-byte commitment, OP_1", short_commitment, op_true, PARSE_FAILURE},
        {"no transactions, OP_1", no_transactions, op_true, PARSE_FAILURE},
        {"well-formed solution, OP_1", with_solution(good), op_true, ""},
        {"a witness where the challenge expects none", with_solution(with_witness), op_true, INVALID},
        {"one byte after the witness", with_solution(Cat(good, {0x00})), op_true, PARSE_FAILURE},
        {"witness item cut short", with_solution(Bytes(with_witness.begin(), with_witness.end() - 1)), op_true,
         PARSE_FAILURE},
        {"no witness count", with_solution(ParseHex("0151")), op_true, PARSE_FAILURE},
        {"scriptSig length past the end", with_solution(ParseHex("055100")), op_true, PARSE_FAILURE},
        {"length above the size limit", with_solution(ParseHex("fe01000002")), op_true, PARSE_FAILURE},
        {"non-canonical length", with_solution(ParseHex("fd0100" "51" "00")), op_true, PARSE_FAILURE},
    };
    // An empty expected log doubles as the expected verdict, so a pass that logs something fails
    // the test, and so does a refusal that logs nothing.
    for (const auto& c : cases) {
        EXPECT_EQ(Check(c.block, c.challenge, c.log.empty()), c.log) << c.name;
    }
}

// The signed data holds version, previous hash, signet merkle root and time. What lies outside may
// change after signing, which lets a miner search for a nonce; a change inside must make the same
// solution invalid under both kinds of challenge.
TEST_F(SignetTest, SignedFieldsAndMinedFields)
{
    for (const bool witness : {false, true}) {
        const CScript& challenge = witness ? p2wpkh : multisig;
        const CBlock signed_block = Sign(MakeBlock(CommitmentBase()), challenge,
                                         witness ? P2WPKHSigner(key) : MultisigSigner(key));
        // The header merkle root does not affect the verdict, because the signet root is computed
        // anew from the transactions. The added transaction turns the tree H(a, b) into H(H(a, b),
        // H(b, b)), a different root although the new leaf repeats the last one.
        const struct {
            const char* name;
            std::function<void(CBlock&)> change;
            bool still_valid;
        } cases[] = {
            {"nonce", [](CBlock& b) { b.nNonce ^= 1; }, true},
            {"bits", [](CBlock& b) { b.nBits = 0x1d00ffff; }, true},
            {"header merkle root", [](CBlock& b) { b.hashMerkleRoot = uint256::ONE; }, true},
            {"version", [](CBlock& b) { b.nVersion = 0x20000400; }, false},
            {"previous hash", [](CBlock& b) { b.hashPrevBlock = uint256(); }, false},
            {"time", [](CBlock& b) { b.nTime += 1; }, false},
            {"other transaction", [](CBlock& b) {
                 CMutableTransaction tx(*b.vTransactions[1]);
                 tx.vout[0].nValue -= 1;
                 b.vTransactions[1] = MakeTransactionRef(std::move(tx));
             }, false},
            {"coinbase payout", [](CBlock& b) {
                 CMutableTransaction tx(*b.vTransactions[0]);
                 tx.vout[0].nValue -= 1;
                 b.vTransactions[0] = MakeTransactionRef(std::move(tx));
             }, false},
            {"added transaction", [](CBlock& b) { b.vTransactions.push_back(b.vTransactions[1]); }, false},
        };
        EXPECT_EQ(Check(signed_block, challenge, true), "");
        for (const auto& c : cases) {
            // A fresh copy per case keeps the changes from adding up.
            CBlock changed = signed_block;
            c.change(changed);
            EXPECT_EQ(Check(changed, challenge, c.still_valid), c.still_valid ? "" : INVALID)
                << c.name << (witness ? " (witness)" : " (multisig)");
        }
    }
}

TEST_F(SignetTest, GenesisBlockNeedsNoSolution)
{
    ArgsManager args;
    const CBlock genesis = CreateChainParams(args, "signet")->GenesisBlock();
    // The challenge demands a signature and the genesis block has none, so the pass comes from the
    // exemption by block hash. Check swaps the challenge but keeps the network's genesis hash.
    EXPECT_EQ(Check(genesis, multisig, true), "");
    // The same block anywhere else is judged like any other: it has no commitment.
    Consensus::Params params = test::NetworkConsensus("signet");
    params.hashGenesisBlock = uint256::ONE;
    // 0x51 is OP_1, which is met without a signature, so the failure stems from the missing
    // commitment.
    params.signet_challenge = {0x51};
    EXPECT_FALSE(CheckSignetBlockSolution(genesis, params));
}

// The scriptSig pushes OP_0 and the 72 bytes of block data; the hashes come from hashlib.
TEST(SignetTxs, ByteLayout)
{
    const std::string commit = "6a24aa21a9ed" + HexStr(Bytes(32, 0x11));
    // Solution: scriptSig OP_1, one witness item ab cd.
    const std::string coinbase_hex = "01000000" "01" + std::string(64, '0') + "ffffffff" "0151" "ffffffff"
                                     "02" "00f2052a01000000" "0151"
                                     "0000000000000000" "31" + commit + "0aecc7daa2" "015101" "02abcd"
                                     "00000000";
    // The same coinbase with the solution cut to the tag: the push shrinks from 0x0a to 0x04 bytes
    // and the script from 0x31 = 38 + 1 + 10 to 0x2b = 38 + 1 + 4.
    const std::string stripped_hex = "01000000" "01" + std::string(64, '0') + "ffffffff" "0151" "ffffffff"
                                     "02" "00f2052a01000000" "0151"
                                     "0000000000000000" "2b" + commit + "04ecc7daa2"
                                     "00000000";
    CBlock block;
    block.nVersion = 0x20000200;
    const Bytes prev = test::TestBytes(32, 7);
    std::copy(prev.begin(), prev.end(), block.hashPrevBlock.begin());
    block.nTime = 0x6a4f3c21;
    block.nBits = 0x1e0377ae;
    block.nNonce = 99;
    CDataStream ss(ParseHex(coinbase_hex), SER_NETWORK, PROTOCOL_VERSION);
    block.vTransactions.push_back(MakeTransactionRef(CTransaction(deserialize, ss)));

    const CScript challenge = CScript() << OP_1;
    const std::optional<SignetTxs> txs = SignetTxs::Create(block, challenge);
    ASSERT_TRUE(txs.has_value());

    // Prints the digest in raw byte order, not in the reversed order used to display hashes, so it
    // fits straight into the expected transactions.
    const std::string dsha = "import hashlib,sys\n"
                             "for line in sys.stdin:\n"
                             "    b = bytes.fromhex(line.strip())\n"
                             "    print(hashlib.sha256(hashlib.sha256(b).digest()).digest().hex())\n";
    // With one transaction the signet merkle root is the stripped coinbase's txid.
    const std::vector<std::string> root = test::RunPython(dsha, {stripped_hex});
    ASSERT_EQ(root.size(), 1U);
    // 4 + 32 + 32 + 4 = 72 bytes. Version 0x20000200 becomes 00020020 and time 0x6a4f3c21 becomes
    // 213c4f6a, both little-endian.
    const std::string data = "00020020" + HexStr(prev) + root[0] + "213c4f6a";
    // The scriptSig length 0x4a = 74 covers OP_0 (00), the push length 0x48 = 72 and the data. The
    // single output has value 0 and carries the challenge, 51, as its script.
    const std::string challenge_hex = "00000000" "01" + std::string(64, '0') + "ffffffff" "4a" "0048" + data +
                                      "00000000" "01" "0000000000000000" "0151" "00000000";
    CDataStream out(SER_NETWORK, PROTOCOL_VERSION);
    out << txs->challenge_tx;
    EXPECT_EQ(HexStr(MakeUCharSpan(out)), challenge_hex);
    EXPECT_EQ(txs->challenge_tx.vin[0].scriptSig.size(), 74U);

    const std::vector<std::string> challenge_txid = test::RunPython(dsha, {challenge_hex});
    ASSERT_EQ(challenge_txid.size(), 1U);
    // Spends output 0 of the challenge transaction, which has no witness, so the hash of its whole
    // serialisation is its txid. The marker and flag 0001 appear because the solution supplied a
    // witness; it follows the OP_RETURN output (016a) as one item of two bytes.
    const std::string solution_hex = "00000000" "0001" "01" + challenge_txid[0] + "00000000" "0151" "00000000"
                                     "01" "0000000000000000" "016a" "0102abcd" "00000000";
    CDataStream out2(SER_NETWORK, PROTOCOL_VERSION);
    out2 << txs->solution_tx;
    EXPECT_EQ(HexStr(MakeUCharSpan(out2)), solution_hex);

    // The block itself keeps its solution.
    CDataStream again(SER_NETWORK, PROTOCOL_VERSION);
    again << *block.vTransactions[0];
    EXPECT_EQ(HexStr(MakeUCharSpan(again)), coinbase_hex);
}

// Which push is the solution, and what the rewritten commitment script (and so
// the signet merkle root) looks like: checked against a block built with the
// expected script, whose merkle root is the ordinary one.
TEST(SignetTxs, CommitmentRewrite)
{
    const Bytes first = Cat(TAG, EncodeSolution(CScript() << OP_1, {}));
    const Bytes second = Cat(TAG, EncodeSolution(CScript() << OP_2, {}));
    CScript pushdata2_first = CommitmentBase() << OP_1;
    // Assembled by hand because << picks the shortest push. The length follows the opcode as 07
    // 00, and the bytes are inserted raw, since << would wrap them in another push.
    const Bytes pushdata2 = Cat({OP_PUSHDATA2, static_cast<unsigned char>(first.size()), 0x00}, first);
    pushdata2_first.insert(pushdata2_first.end(), pushdata2.begin(), pushdata2.end());

    CScript pushdata1_only = CommitmentBase();
    // Five bytes would fit a direct push. A rewrite would drop the OP_PUSHDATA1 byte and change
    // the root, so this case shows that a script without a solution is kept as it is.
    const Bytes pushdata1 = Cat({OP_PUSHDATA1, 5}, ParseHex("0102030405"));
    pushdata1_only.insert(pushdata1_only.end(), pushdata1.begin(), pushdata1.end());

    // After the first tagged push with content, later ones are kept whole. A trailing OP_PUSHDATA1
    // without its length byte cannot be read and is missing from the rewritten script. The near
    // misses are a push whose fourth byte is a3 and a push of the tag's first three bytes.
    const struct {
        const char* name;
        CScript commitment;
        CScript expected; // the script the signet merkle root commits to
        CScript script_sig;
    } cases[] = {
        {"no tagged push", CommitmentBase() << OP_1, CommitmentBase() << OP_1, CScript()},
        {"without a solution nothing is rewritten", pushdata1_only, pushdata1_only, CScript()},
        {"solution cut to the tag", CommitmentBase() << first, CommitmentBase() << TAG, CScript() << OP_1},
        {"the tag alone stays; the next tagged push is the solution", CommitmentBase() << TAG << first,
         CommitmentBase() << TAG << TAG, CScript() << OP_1},
        {"a second tagged push stays whole", CommitmentBase() << first << second,
         CommitmentBase() << TAG << second, CScript() << OP_1},
        {"pushes rewritten in their shortest form", pushdata2_first, CommitmentBase() << OP_1 << TAG,
         CScript() << OP_1},
        {"a truncated push ends the script", (CommitmentBase() << first) << OP_PUSHDATA1,
         CommitmentBase() << TAG, CScript() << OP_1},
        {"other tag-like pushes do not count", CommitmentBase() << ParseHex("ecc7daa3aa") << Bytes(TAG.begin(), TAG.end() - 1),
         CommitmentBase() << ParseHex("ecc7daa3aa") << Bytes(TAG.begin(), TAG.end() - 1), CScript()},
    };
    for (const auto& c : cases) {
        const CBlock block = MakeBlock(c.commitment);
        const std::optional<SignetTxs> txs = SignetTxs::Create(block, CScript() << OP_1);
        ASSERT_TRUE(txs.has_value()) << c.name;
        // Both blocks come from MakeBlock with the same second transaction, so equal roots mean
        // the rewrite produced exactly c.expected.
        EXPECT_EQ(PushedRoot(*txs), BlockMerkleRoot(MakeBlock(c.expected))) << c.name;
        EXPECT_EQ(txs->solution_tx.vin[0].scriptSig, c.script_sig) << c.name;
        EXPECT_TRUE(txs->solution_tx.vin[0].scriptWitness.IsNull()) << c.name;
    }
}


// The solution check depends here on the network and on the proof-of-work flag. The same wrongly
// signed block is refused once and then accepted twice, with one of these conditions changed each
// time.
TEST_F(SignetTest, CheckBlockRequiresTheSolution)
{
    Consensus::Params params = test::NetworkConsensus("signet");
    params.signet_challenge.assign(multisig.begin(), multisig.end());
    // An easy target, so a few nonces give valid proof of work; bits and nonce are not signed.
    params.targetLimit = uint256S("7fffff0000000000000000000000000000000000000000000000000000000000");
    // Mining follows signing, as the block hash covers the merkle root that the solution changes.
    // The compact value 0x207fffff expands to 7fffff and 29 zero bytes, exactly targetLimit, and
    // about half of all hashes lie below it. With a lower limit the check would refuse these bits
    // for any nonce and the loop would not end.
    const auto mined = [&](CBlock block) {
        block.nBits = 0x207fffff;
        while (!CheckProofOfWork(block.GetHash(), block.nBits, params)) ++block.nNonce;
        return block;
    };
    const CBlock good = mined(Sign(MakeBlock(CommitmentBase()), multisig, MultisigSigner(key)));
    const CBlock bad = mined(Sign(MakeBlock(CommitmentBase()), multisig, MultisigSigner(other)));

    BlockValidationState state;
    EXPECT_TRUE(CheckBlock(good, state, params)) << state.ToString();
    EXPECT_FALSE(CheckBlock(bad, state, params));
    EXPECT_EQ(state.GetRejectReason(), "bad-signet-blksig");
    EXPECT_EQ(state.GetResult(), BlockValidationResult::BLOCK_CONSENSUS);
    // Without the proof-of-work check (block templates) the solution is not asked for.
    BlockValidationState unchecked;
    EXPECT_TRUE(CheckBlock(bad, unchecked, params, /*fCheckPOW=*/false)) << unchecked.ToString();
    // Elsewhere than on signet nothing asks for it.
    params.fSignet = false;
    BlockValidationState other_network;
    EXPECT_TRUE(CheckBlock(bad, other_network, params)) << other_network.ToString();
}
