// Transaction encodings, identifiers, reader errors and text forms.
#include <primitives/transaction.h>
#include <streams.h>
#include <test/lib/paths.h>
#include <test/lib/stream_failure.h>
#include <util/strencodings.h>
#include <version.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Checks transaction serialization against hex assembled by hand and identifiers against Python's
// hashlib, so that the code under test is not its own reference. Encode and Decode pass objects
// through a CDataStream whose version number selects the form, and DecodeFailure turns a reader
// exception into text to compare. Tests that need a full transaction build their own Fixture,
// which pairs it with both expected encodings. The later tests cover copying and moving, output
// totals, comparison and the exact text forms.
constexpr int WITH_WITNESS = PROTOCOL_VERSION;
constexpr int NO_WITNESS = PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS;

template <typename T>
std::string Encode(const T& obj, int version)
{
    CDataStream ss(SER_NETWORK, version);
    ss << obj;
    return HexStr(MakeUCharSpan(ss));
}

CMutableTransaction Decode(const std::string& hex, int version)
{
    CDataStream ss(ParseHex(hex), SER_NETWORK, version);
    CMutableTransaction tx;
    ss >> tx;
    // Leftover bytes would mean that the reader misjudged the layout even though it raised no
    // error.
    EXPECT_TRUE(ss.empty()) << hex;
    return tx;
}

std::string DecodeFailure(const std::string& hex, int version)
{
    return test::FailureOf([&] { Decode(hex, version); });
}

/** Display form of a double SHA-256 computed by Python's hashlib. */
std::string PythonTxid(const std::string& hex)
{
    int status = -1;
    // The digest is reversed because identifiers are displayed in the opposite order to their
    // stored bytes. The hex is appended to the shell command unquoted, so callers must pass hex
    // digits and nothing else.
    const std::string cmd = test::Python3() +
                            " -c 'import hashlib,sys; b=bytes.fromhex(sys.argv[1]); "
                            "print(hashlib.sha256(hashlib.sha256(b).digest()).digest()[::-1].hex())' " +
                            hex;
    std::string out = test::RunCommand(cmd, &status);
    EXPECT_EQ(status, 0);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// A transaction of two inputs, the second with a two-item witness, and two
// outputs, with its encodings assembled field by field.
struct Fixture {
    CMutableTransaction tx;
    // The same transaction without its witness and with it, both as lowercase hex.
    std::string basic, extended;

    Fixture()
    {
        tx.nVersion = 2;
        tx.nLockTime = 0x11223344;
        uint256 prev0, prev1;
        // The hashes run 00 to 1f and ff down to e0, so swapped inputs or reversed bytes would
        // change the encoding.
        for (int i = 0; i < 32; ++i) {
            prev0.begin()[i] = static_cast<unsigned char>(i);
            prev1.begin()[i] = static_cast<unsigned char>(0xff - i);
        }
        tx.vin.emplace_back(COutPoint(prev0, 1), CScript() << std::vector<unsigned char>{0xaa, 0xbb}, 0xfffffffe);
        tx.vin.emplace_back(COutPoint(prev1, 0x0100), CScript(), CTxIn::SEQUENCE_FINAL);
        tx.vin[1].scriptWitness.stack = {{0x30, 0x44}, {}};
        tx.vout.emplace_back(150'000'000, CScript() << OP_1);
        tx.vout.emplace_back(1, CScript() << std::vector<unsigned char>(20, 0x77) << OP_EQUAL);

        const std::string version = "02000000";
        // Each input is its previous hash, index, script length, script and sequence. Integers are
        // little-endian: index 0x0100 becomes 00010000. The first script is three bytes long, a
        // push opcode and two data bytes.
        const std::string inputs = "02" + HexStr(prev0) + "01000000" + "03" "02aabb" + "feffffff" + HexStr(prev1) +
                                   "00010000" + "00" + "ffffffff";
        const std::string outputs = std::string("02") + "80d1f00800000000" + "01" "51" + "0100000000000000" + "16" "14" +
                                    std::string(40, '7') + "87";
        // There is one stack per input, in input order and with no count of stacks in front. The
        // first is empty (00); the second has two items, two bytes long and zero bytes long.
        const std::string witness = std::string("00") + "02" "023044" "00";
        const std::string locktime = "44332211";
        basic = version + inputs + outputs + locktime;
        // The 00 stands where the input count would be and marks the extended form; the 01 after
        // it is the flags byte that announces witnesses.
        extended = version + "0001" + inputs + outputs + witness + locktime;
    }
};

TEST(TransactionEncoding, BothFormsByteForByte)
{
    const Fixture f;
    EXPECT_EQ(Encode(f.tx, WITH_WITNESS), f.extended);
    EXPECT_EQ(Encode(f.tx, NO_WITNESS), f.basic);
    const CTransaction tx(f.tx);
    EXPECT_EQ(Encode(tx, WITH_WITNESS), f.extended);
    EXPECT_EQ(Encode(tx, NO_WITNESS), f.basic);
    EXPECT_EQ(tx.GetTotalSize(), f.extended.size() / 2);
    EXPECT_EQ(SerializedSize(tx, NO_WITNESS), f.basic.size() / 2);

    // Another writer produces the same bytes.
    std::vector<unsigned char> out{0xee};
    // Writing starts at position 1, so the 0xee already in the vector must survive in front of the
    // transaction.
    CVectorWriter(SER_NETWORK, WITH_WITNESS, out, 1, tx);
    EXPECT_EQ(HexStr(out), "ee" + f.extended);

    // Both forms read back; the basic one loses the witness.
    const CMutableTransaction from_extended = Decode(f.extended, WITH_WITNESS);
    EXPECT_EQ(from_extended.vin[1].scriptWitness.stack, f.tx.vin[1].scriptWitness.stack);
    EXPECT_EQ(Encode(from_extended, WITH_WITNESS), f.extended);
    const CMutableTransaction from_basic = Decode(f.basic, NO_WITNESS);
    EXPECT_FALSE(from_basic.HasWitness());
    EXPECT_EQ(from_basic.GetHash(), tx.GetHash());
    // A stream that allows witnesses still accepts the basic form here, because the input count 02
    // cannot be mistaken for the zero marker.
    EXPECT_EQ(Decode(f.basic, WITH_WITNESS).GetHash(), tx.GetHash());
}

TEST(TransactionEncoding, IdentifiersMatchPythonHashlib)
{
    const Fixture f;
    const CTransaction tx(f.tx);
    EXPECT_EQ(tx.GetHash().GetHex(), PythonTxid(f.basic));
    EXPECT_EQ(tx.GetWitnessHash().GetHex(), PythonTxid(f.extended));
    EXPECT_EQ(f.tx.GetHash(), tx.GetHash());
    EXPECT_NE(tx.GetHash(), tx.GetWitnessHash());

    // Without witness data the wtxid is the txid and both streams write the basic form.
    CMutableTransaction plain = f.tx;
    plain.vin[1].scriptWitness.SetNull();
    const CTransaction plain_tx(plain);
    EXPECT_EQ(Encode(plain_tx, WITH_WITNESS), Encode(plain_tx, NO_WITNESS));
    EXPECT_EQ(plain_tx.GetWitnessHash(), plain_tx.GetHash());
    // Removing the witness leaves the txid unchanged, since it hashes the basic form.
    EXPECT_EQ(plain_tx.GetHash(), tx.GetHash());
}

TEST(TransactionEncoding, ReaderErrors)
{
    const std::string prevout = std::string(64, '1') + "00000000";
    const std::string input = prevout + "00" "ffffffff";
    const std::string output = "0100000000000000" "0151";
    // Counts are tested on both sides of the limit: fe01000002 is 0x02000001, one too large, while
    // fe00000002 is exactly 0x02000000, so it is accepted and the data then runs out. The form
    // fd0100 spends three bytes on the value 1, which fits in one.
    const struct {
        std::string hex;
        std::string error;
    } cases[] = {
        // flags 0x01 with only empty stacks
        {"02000000" "0001" "01" + input + "01" + output + "00" + "00000000", "Superfluous witness record"},
        // flags 0x03: unknown bits once a stack is set, superfluous when none is
        {"02000000" "0003" "01" + input + "01" + output + "0101aa" + "00000000", "Unknown transaction optional data"},
        {"02000000" "0003" "01" + input + "01" + output + "00" + "00000000", "Superfluous witness record"},
        // flags 0x02: unknown, after inputs and outputs
        {"02000000" "0002" "01" + input + "01" + output + "00000000", "Unknown transaction optional data"},
        // flags with no inputs after them: nothing carries the witness
        {"02000000" "0001" "00" "01" + output + "00000000", "Superfluous witness record"},
        {"02000000" "01" + input + "01" + output + "000000", "CDataStream::read(): end of data"},
        {"02000000" "fd0100", "non-canonical ReadCompactSize()"},
        {"02000000" "fe01000002", "ReadCompactSize(): size too large"},
        // a forged input count runs out of data instead of reserving memory
        {"02000000" "fe00000002" + input, "CDataStream::read(): end of data"},
        {"02000000" "01" + prevout + "fe00000002", "CDataStream::read(): end of data"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeFailure(c.hex, WITH_WITNESS), c.error) << c.hex;
}

TEST(TransactionEncoding, InputlessTransactionNeedsNoWitnessStream)
{
    const std::string output = "0100000000000000" "0151";
    // No inputs and no outputs: the same bytes either way.
    const std::string empty = "02000000" "00" "00" "00000000";
    // The second 00 is read as flags here and as the output count on a stream without witnesses;
    // both readings leave the two lists empty.
    EXPECT_TRUE(Decode(empty, WITH_WITNESS).vin.empty());
    EXPECT_TRUE(Decode(empty, WITH_WITNESS).vout.empty());
    // No inputs and one output: a witness-allowing stream takes the count as flags.
    const std::string one_out = "02000000" "00" "01" + output + "00000000";
    // The bytes 00 01 are read as marker and flags, so the first byte of the output's value
    // becomes an input count of 1. The 13 bytes that remain cannot fill a 36-byte outpoint.
    EXPECT_NE(DecodeFailure(one_out, WITH_WITNESS), "(no failure)");
    const CMutableTransaction tx = Decode(one_out, NO_WITNESS);
    EXPECT_TRUE(tx.vin.empty());
    ASSERT_EQ(tx.vout.size(), 1U);
    EXPECT_EQ(tx.vout[0].nValue, 1);
}

TEST(TransactionEncoding, SharedReferenceReader)
{
    const Fixture f;
    CTransactionRef ref = MakeTransactionRef(f.tx);
    const CTransactionRef before = ref;
    // Two hex digits are cut off, one byte of the lock time, so the read fails after the inputs,
    // outputs and witnesses have been parsed.
    CDataStream bad(ParseHex(f.extended.substr(0, f.extended.size() - 2)), SER_NETWORK, WITH_WITNESS);
    EXPECT_THROW(bad >> ref, std::ios_base::failure);
    // Shared pointers compare by address, so this shows that the failed read did not replace the
    // object.
    EXPECT_EQ(ref, before);

    CDataStream good(ParseHex(f.extended), SER_NETWORK, WITH_WITNESS);
    CTransactionRef read;
    good >> read;
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetHash(), f.tx.GetHash());
    EXPECT_EQ(read->GetWitnessHash(), before->GetWitnessHash());
}

TEST(Transaction, ConstructionCopyAndMove)
{
    const Fixture f;
    const CTransaction tx(f.tx);
    const CTransaction copy(tx);
    EXPECT_EQ(copy.GetHash(), tx.GetHash());
    EXPECT_EQ(copy.GetWitnessHash(), tx.GetWitnessHash());

    CMutableTransaction source = f.tx;
    const CTransaction moved(std::move(source));
    EXPECT_TRUE(source.vin.empty());
    EXPECT_TRUE(source.vout.empty());
    EXPECT_EQ(moved.GetWitnessHash(), tx.GetWitnessHash());

    EXPECT_EQ(CMutableTransaction().nVersion, 2);
    EXPECT_EQ(CMutableTransaction(tx).GetHash(), tx.GetHash());
    EXPECT_FALSE(tx.IsCoinBase());
    // A coinbase has exactly one input, and its outpoint is null. A default input has a null
    // outpoint, so adding a second one is enough to end the match.
    CMutableTransaction cb;
    cb.vin.emplace_back();
    EXPECT_TRUE(CTransaction(cb).IsCoinBase());
    cb.vin.emplace_back();
    EXPECT_FALSE(CTransaction(cb).IsCoinBase());
}

TEST(Transaction, ValueOutRange)
{
    const auto value_out = [](std::vector<CAmount> values) {
        CMutableTransaction tx;
        for (CAmount v : values) tx.vout.emplace_back(v, CScript());
        return CTransaction(tx).GetValueOut();
    };
    EXPECT_EQ(value_out({}), 0);
    EXPECT_EQ(value_out({MAX_MONEY}), MAX_MONEY);
    EXPECT_EQ(value_out({MAX_MONEY - 5, 5}), MAX_MONEY);
    // Each value is checked as well as the running total: {5, -1} adds up to a valid 4 but is
    // refused for its negative member, while {MAX_MONEY, 1} has two valid values and too large a
    // sum.
    for (const auto& values : std::vector<std::vector<CAmount>>{{MAX_MONEY, 1}, {MAX_MONEY + 1}, {5, -1}, {-1}}) {
        try {
            value_out(values);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "GetValueOut: value out of range");
        }
    }
}

TEST(Transaction, InputEqualityIgnoresWitness)
{
    CTxIn a(uint256::ONE, 3);
    CTxIn b = a;
    b.scriptWitness.stack = {{1}};
    EXPECT_TRUE(a == b);
    b.nSequence = 0;
    EXPECT_FALSE(a == b);

    // The hashes are equal, so the index decides, compared as a number.
    COutPoint low(uint256::ONE, 9), high(uint256::ONE, 10);
    EXPECT_TRUE(low < high);
    EXPECT_TRUE(COutPoint().IsNull());
    // A null outpoint needs the largest index as well as a zero hash, so index 0 is not null.
    EXPECT_FALSE(COutPoint(uint256(), 0).IsNull());
    EXPECT_TRUE(CTxOut().IsNull());
}

TEST(Transaction, TextForms)
{
    const auto repeat = [](const std::string& piece, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += piece;
        return s;
    };
    EXPECT_EQ(CTxOut(150'000'000, CScript() << OP_1).ToString(), "CTxOut(nValue=1.50000000, scriptPubKey=51)");
    // The whole part and the remainder are printed separately, each with its own sign: -1 gives 0
    // and -0000001, and the -250000000 below gives -2 and -50000000.
    EXPECT_EQ(CTxOut().ToString(), "CTxOut(nValue=0.-0000001, scriptPubKey=)");
    // The script is 41 bytes, 0x28 and forty data bytes, long enough to be cut: an output shows
    // its first 30 hex digits and an input its first 24.
    const CScript long_script = CScript() << std::vector<unsigned char>(40, 0xcd);
    EXPECT_EQ(CTxOut(-250'000'000, long_script).ToString(),
              "CTxOut(nValue=-2.-50000000, scriptPubKey=28" + repeat("cd", 14) + ")");

    EXPECT_EQ(COutPoint(uint256::ONE, 7).ToString(), "COutPoint(0000000000, 7)");
    const CTxIn coinbase(COutPoint(), CScript() << std::vector<unsigned char>(30, 0x01));
    // A coinbase script is printed in full, here all 62 digits, and the null index appears as
    // 4294967295.
    EXPECT_EQ(coinbase.ToString(), "CTxIn(COutPoint(0000000000, 4294967295), coinbase 1e" + repeat("01", 30) + ")");
    const CTxIn spend(COutPoint(uint256::ONE, 0), long_script, 5);
    EXPECT_EQ(spend.ToString(), "CTxIn(COutPoint(0000000000, 0), scriptSig=28" + repeat("cd", 11) + ", nSequence=5)");
    // The sequence is left out of the text when it is final, which is the default.
    EXPECT_EQ(CTxIn(COutPoint(uint256::ONE, 0)).ToString(), "CTxIn(COutPoint(0000000000, 0), scriptSig=)");

    const Fixture f;
    const CTransaction tx(f.tx);
    const std::string text = tx.ToString();
    const std::string head = "CTransaction(hash=" + tx.GetHash().GetHex().substr(0, 10) +
                             ", ver=2, vin.size=2, vout.size=2, nLockTime=287454020)\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // All inputs come first, then one witness line per input even when its stack is empty, then
    // the outputs. The empty second item of the stack leaves nothing after the comma.
    EXPECT_EQ(text, head + "    " + tx.vin[0].ToString() + "\n    " + tx.vin[1].ToString() + "\n" +
                        "    CScriptWitness()\n    CScriptWitness(3044, )\n" + "    " + tx.vout[0].ToString() + "\n    " +
                        tx.vout[1].ToString() + "\n");
}

} // namespace
