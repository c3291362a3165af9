// The PSBT reader's messages on hand-built bytes, and what the writer makes of
// what the reader accepts.

#include <psbt.h>

#include <serialize.h>
#include <streams.h>
#include <util/strencodings.h>
#include <version.h>

#include <test/consensus/ecc_fixture.h>
#include <test/consensus/psbt_test_util.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// Byte strings are std::string here so that whole PSBTs can be joined with plain +. The iterator
// constructor takes the full length, so zero bytes inside the data do not cut the string short.
Bytes Hex(const std::string& hex)
{
    const std::vector<unsigned char> b = ParseHex(hex);
    return Bytes(b.begin(), b.end());
}

// The length prefix of keys and values: one byte for anything below 253, so a 34-byte key gets
// 0x22, and a marker byte with a wider number above that.
Bytes Compact(uint64_t n)
{
    CDataStream s(SER_NETWORK, PROTOCOL_VERSION);
    WriteCompactSize(s, n);
    return s.str();
}

// Both lengths are taken from the real contents: key 04 with value 51 becomes 01 04 01 51. A case
// that needs a length that lies about its data therefore has to be spelled out in raw hex instead.
Bytes Record(const Bytes& key, const Bytes& value) { return Compact(key.size()) + key + Compact(value.size()) + value; }

const Bytes MAGIC = Hex("70736274ff");
// A zero where a key length is expected ends a map. One SEP alone is thus also a complete empty
// map, which is how the tests supply inputs and outputs that have no records.
const Bytes SEP = Hex("00");

// The version flag decides whether a witness may be written. The default leaves it out, which is
// the form the tests put in the global map.
Bytes TxBytes(const CMutableTransaction& tx, bool witness = false)
{
    CDataStream s(SER_NETWORK, witness ? PROTOCOL_VERSION : PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS);
    s << tx;
    return s.str();
}

// The inputs spend outputs 0, 1, ... of the one transaction `prev`, and their scriptSigs stay
// empty, as the reader demands of the global transaction. Passing another `prev` is the way to get
// a different txid.
CMutableTransaction Tx(size_t n_in, size_t n_out, const uint256& prev = uint256::ONE)
{
    CMutableTransaction tx;
    tx.nVersion = 2;
    for (uint32_t i = 0; i < n_in; ++i) tx.vin.emplace_back(COutPoint(prev, i));
    for (size_t i = 0; i < n_out; ++i) tx.vout.emplace_back(1000, CScript() << OP_1);
    return tx;
}

/** The global map of an unsigned transaction with one input and one output. */
Bytes Global(const CMutableTransaction& tx = Tx(1, 1)) { return MAGIC + Record(Hex("00"), TxBytes(tx)) + SEP; }

// Success is turned into the text "(decoded)", so one string comparison checks both the outcome
// and the message. Each call decodes into a new object, so cases cannot influence one another.
std::string DecodeError(const Bytes& raw)
{
    PartiallySignedTransaction psbt;
    std::string error;
    if (DecodeRawPSBT(psbt, raw, error)) return "(decoded)";
    return error;
}

// The text std::ios_base::failure adds to its message in what(), so an expected string with this
// suffix is one that was thrown as a stream exception. Messages compared without it, such as
// "extra data after PSBT", reach the caller as they are.
std::string Suffixed(const std::string& message) { return message + ": iostream error"; }

class PSBTFormatTest : public test::EccTest
{
protected:
    // A compressed key is 33 bytes: a prefix of 02 or 03, then the 32-byte X coordinate. The tests
    // cut it at either end, dropping the last byte to get a wrong size, or replacing the prefix to
    // get a key of the right size that is not valid.
    static Bytes PubKeyBytes(unsigned char fill, bool compressed = true)
    {
        const CPubKey pub = test::FixedKey(fill, compressed).GetPubKey();
        return Bytes(pub.begin(), pub.end());
    }
};

TEST_F(PSBTFormatTest, WholePSBTAndGlobalMapMessages)
{
    CMutableTransaction with_scriptsig = Tx(1, 1);
    with_scriptsig.vin[0].scriptSig = CScript() << OP_1;
    const Bytes tx_record = Record(Hex("00"), TxBytes(Tx(1, 1)));
    // Several cases differ only in how many maps follow the global one. Tx(2, 0) needs two input
    // maps and gets one; Tx(1, 2) gets its input map but only one of two output maps. The appended
    // "x" is counted in the stated length, so reading the transaction leaves one byte over. In the
    // last case fe introduces a four-byte little-endian length, 00000004, which is 67,108,864.
    const struct {
        Bytes raw;
        std::string error;
    } cases[] = {
        {"", Suffixed("CDataStream::read(): end of data")},
        {Hex("70736274fe"), Suffixed("Invalid PSBT magic bytes")},
        {MAGIC, Suffixed("Separator is missing at the end of the global map")},
        {MAGIC + SEP, Suffixed("No unsigned transcation was provided")},
        {MAGIC + tx_record, Suffixed("Separator is missing at the end of the global map")},
        {MAGIC + Record(Hex("0000"), TxBytes(Tx(1, 1))) + SEP, Suffixed("Global unsigned tx key is more than one byte type")},
        {MAGIC + tx_record + tx_record + SEP, Suffixed("Duplicate Key, unsigned tx already provided")},
        {MAGIC + Record(Hex("00"), TxBytes(with_scriptsig)) + SEP,
         Suffixed("Unsigned tx does not have empty scriptSigs and scriptWitnesses.")},
        {MAGIC + Record(Hex("00"), TxBytes(Tx(1, 1)) + "x") + SEP, Suffixed("Size of value was not the stated size")},
        {MAGIC + Record(Hex("fc01"), "a") + Record(Hex("fc01"), "b") + tx_record + SEP,
         Suffixed("Duplicate Key, key for unknown value already provided")},
        {Global(Tx(2, 0)) + SEP, Suffixed("Inputs provided does not match the number of inputs in transaction.")},
        {Global(Tx(1, 2)) + SEP + SEP, Suffixed("Outputs provided does not match the number of outputs in transaction.")},
        {Global() + Record(Hex("04"), Hex("51")), Suffixed("Separator is missing at the end of an input map")},
        {Global() + SEP + Record(Hex("00"), Hex("51")), Suffixed("Separator is missing at the end of an output map")},
        {Global() + SEP + SEP + SEP, "extra data after PSBT"},
        // A key longer than any stream may hold.
        {MAGIC + Hex("fe00000004"), Suffixed("ReadCompactSize(): size too large")},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeError(c.raw), c.error) << HexStr(MakeUCharSpan(c.raw));

    PartiallySignedTransaction psbt;
    std::string error;
    // Without inputs and outputs no maps follow, so the separator of the global map is the last
    // byte of a complete PSBT.
    EXPECT_TRUE(DecodeRawPSBT(psbt, Global(Tx(0, 0)), error)) << error;
    EXPECT_TRUE(psbt.inputs.empty() && psbt.outputs.empty());
    // The '!' is outside the base64 alphabet, so this fails before any PSBT parsing.
    EXPECT_FALSE(DecodeBase64PSBT(psbt, "cHNi!HT/", error));
    EXPECT_EQ(error, "invalid base64");
    EXPECT_TRUE(DecodeBase64PSBT(psbt, EncodeBase64(MakeUCharSpan(Global(Tx(0, 0)))), error)) << error;
}

TEST_F(PSBTFormatTest, InputAndOutputMapMessages)
{
    const Bytes pub = PubKeyBytes(1);
    // The input spends the txid of Tx(1, 1), so that transaction is an acceptable non-witness UTXO
    // below. `prev_other` spends something else, hence has another txid and must be refused.
    const Bytes in = Global(Tx(1, 1, Tx(1, 1).GetHash()));
    const CMutableTransaction prev_other = Tx(1, 1, uint256::ZERO);
    CMutableTransaction prev_witness = Tx(1, 1);
    prev_witness.vin[0].scriptWitness.stack = {{1}};
    const Bytes prev_bytes = TxBytes(prev_witness, /*witness=*/true);
    // The same transaction with the witness flag but only empty stacks.
    Bytes superfluous = prev_bytes;
    // The data ends with the witness 01 01 01 (one item, length one, byte 01) and the four-byte
    // lock time. Replacing those three bytes by a single 00 leaves a stack of no items, while the
    // marker and flag near the front still announce a witness.
    superfluous.replace(superfluous.size() - 4 - 3, 3, Hex("00"));
    Bytes unknown_flag = prev_bytes;
    // Bytes 0 to 3 are the version, byte 4 the marker 00 and byte 5 the flag. The value 3 keeps
    // the witness bit and adds a second one that has no meaning to the reader.
    unknown_flag[5] = 0x03;

    // The valid value of each single-value input type.
    const struct {
        // Kept as hex text, so that appending "00" in the loop makes the key one byte longer
        // without changing its type.
        std::string type;
        // Every value has to decode on its own, or the duplicate and key length checks would not
        // be what fails. For type 01 it is the amount 1000 in eight little-endian bytes
        // (e803000000000000) and an empty script (00); for type 08, one stack item of one byte,
        // aa.
        Bytes value;
        std::string duplicate;
        std::string too_long;
    } singles[] = {
        {"00", TxBytes(Tx(1, 1)), "Duplicate Key, input non-witness utxo already provided",
         "Non-witness utxo key is more than one byte type"},
        {"01", Hex("e80300000000000000"), "Duplicate Key, input witness utxo already provided",
         "Witness utxo key is more than one byte type"},
        {"03", Hex("01000000"), "Duplicate Key, input sighash type already provided",
         "Sighash type key is more than one byte type"},
        {"04", Hex("51"), "Duplicate Key, input redeemScript already provided",
         "Input redeemScript key is more than one byte type"},
        {"05", Hex("51"), "Duplicate Key, input witnessScript already provided",
         "Input witnessScript key is more than one byte type"},
        {"07", Hex("51"), "Duplicate Key, input final scriptSig already provided",
         "Final scriptSig key is more than one byte type"},
        {"08", Hex("0101aa"), "Duplicate Key, input final scriptWitness already provided",
         "Final scriptWitness key is more than one byte type"},
    };
    // The first SEP closes the input map and the second is the empty output map, so the same
    // record passes once, fails when repeated, and fails under a longer key.
    for (const auto& s : singles) {
        const Bytes rec = Record(Hex(s.type), s.value);
        EXPECT_EQ(DecodeError(in + rec + SEP + SEP), "(decoded)") << s.type;
        EXPECT_EQ(DecodeError(in + rec + rec + SEP + SEP), Suffixed(s.duplicate));
        EXPECT_EQ(DecodeError(in + Record(Hex(s.type + "00"), s.value) + SEP + SEP), Suffixed(s.too_long));
    }

    // Prefix 04 announces a 65-byte key, so the 33 bytes given have the expected size but no valid
    // form. A key path is a four-byte fingerprint followed by four-byte steps, so lengths 0 and 6
    // are both refused.
    const struct {
        Bytes input_map;
        std::string error;
    } cases[] = {
        {Record(Hex("02") + pub.substr(0, 32), "sig"),
         Suffixed("Size of key was not the expected size for the type partial signature pubkey")},
        {Record(Hex("0204") + pub.substr(1), "sig"), Suffixed("Invalid pubkey")},
        {Record(Hex("02") + pub, "a") + Record(Hex("02") + pub, "b"),
         Suffixed("Duplicate Key, input partial signature for pubkey already provided")},
        {Record(Hex("06") + pub.substr(0, 32), Hex("01020304")),
         Suffixed("Size of key was not the expected size for the type ZLP32 keypath")},
        {Record(Hex("0605") + pub.substr(1), Hex("01020304")), Suffixed("Invalid pubkey")},
        {Record(Hex("06") + pub, Hex("01020304")) + Record(Hex("06") + pub, Hex("01020304")),
         Suffixed("Duplicate Key, pubkey derivation path already provided")},
        {Record(Hex("06") + pub, ""), Suffixed("Invalid length for HD key path")},
        {Record(Hex("06") + pub, Hex("010203040506")), Suffixed("Invalid length for HD key path")},
        // Four bytes are read before the stated length is compared.
        {Hex("010301") + Hex("01020304"), Suffixed("Size of value was not the stated size")},
        {Record(Hex("1001"), "a") + Record(Hex("1001"), "b"), Suffixed("Duplicate Key, key for unknown value already provided")},
        {Record(Hex("00"), TxBytes(prev_other)), Suffixed("Non-witness UTXO does not match outpoint hash")},
        {Record(Hex("00"), superfluous), Suffixed("Superfluous witness record")},
        {Record(Hex("00"), unknown_flag), Suffixed("Unknown transaction optional data")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeError(in + c.input_map + SEP + SEP), c.error) << HexStr(MakeUCharSpan(c.input_map));
    }
    // With fewer than four bytes left the sighash value ends the data.
    EXPECT_EQ(DecodeError(in + Hex("0103010102")), Suffixed("CDataStream::read(): end of data"));

    // Type numbers have their own meaning in each map: 00 is a redeemScript here but a UTXO in an
    // input, and 03 is unknown here but a sighash type there.
    const struct {
        Bytes output_map;
        std::string error;
    } output_cases[] = {
        {Record(Hex("00"), "a") + Record(Hex("00"), "b"), Suffixed("Duplicate Key, output redeemScript already provided")},
        {Record(Hex("0000"), "a"), Suffixed("Output redeemScript key is more than one byte type")},
        {Record(Hex("01"), "a") + Record(Hex("01"), "b"), Suffixed("Duplicate Key, output witnessScript already provided")},
        {Record(Hex("0100"), "a"), Suffixed("Output witnessScript key is more than one byte type")},
        {Record(Hex("02") + pub, Hex("0102")), Suffixed("Invalid length for HD key path")},
        {Record(Hex("03"), "a") + Record(Hex("03"), "b"), Suffixed("Duplicate Key, key for unknown value already provided")},
    };
    for (const auto& c : output_cases) EXPECT_EQ(DecodeError(in + SEP + c.output_map + SEP), c.error);

    // A key path of four bytes is an origin without steps; both unknown keys stay.
    PartiallySignedTransaction psbt;
    std::string error;
    ASSERT_TRUE(DecodeRawPSBT(psbt,
                              in + Record(Hex("06") + pub, Hex("01020304")) + Record(Hex("1001"), "a") +
                                  Record(Hex("1002"), "b") + SEP + SEP,
                              error))
        << error;
    ASSERT_EQ(psbt.inputs[0].zlp32_derivs.size(), 1u);
    const KeyOriginInfo& origin = psbt.inputs[0].zlp32_derivs.begin()->second;
    EXPECT_TRUE(origin.path.empty());
    EXPECT_EQ(HexStr(origin.fingerprint), "01020304");
    // Unknown records are told apart by the whole key: 1001 and 1002 share their first byte and
    // are still two entries.
    EXPECT_EQ(psbt.inputs[0].unknown.size(), 2u);
}

TEST_F(PSBTFormatTest, WriterNormalisesWhatTheReaderAccepts)
{
    const Bytes pub = PubKeyBytes(2);
    // The txid does not cover the witness, so `tx` can refer to `prev` whether it is serialized
    // with the witness or without.
    CMutableTransaction prev = Tx(1, 1, uint256::ZERO);
    prev.vin[0].scriptWitness.stack = {{7, 7}};
    const CMutableTransaction tx = Tx(1, 1, prev.GetHash());

    const Bytes witness_utxo = Record(Hex("01"), Hex("e80300000000000000"));
    const Bytes sig = Record(Hex("02") + pub, "sig");
    const Bytes sighash = Record(Hex("03"), Hex("03000000"));
    const Bytes redeem = Record(Hex("04"), Hex("51"));
    // Fingerprint 01020304, then one little-endian step, 0x80000001, which is the hardened index
    // 1.
    const Bytes path = Record(Hex("06") + pub, Hex("0102030401000080"));
    const Bytes unknown_a = Record(Hex("10"), "a");
    // Key 10 is a prefix of key 1000 and so sorts before it; the input below has them the other
    // way round.
    const Bytes unknown_b = Record(Hex("1000"), "b");
    const Bytes global_unknown = Record(Hex("fc01"), Hex("02"));
    const Bytes out_witness = Record(Hex("01"), Hex("52"));
    const Bytes out_redeem = Record(Hex("00"), Hex("53"));

    // Records come in an order the writer does not use, with the unknown global record even ahead
    // of the transaction. The expected output has known types ascending, then the unknown keys
    // sorted.
    const Bytes scrambled = MAGIC + global_unknown + Record(Hex("00"), TxBytes(tx)) + SEP + unknown_b + path + redeem +
                            sighash + sig + witness_utxo + unknown_a + Record(Hex("00"), TxBytes(prev, true)) + SEP +
                            out_witness + out_redeem + SEP;
    PartiallySignedTransaction psbt;
    std::string error;
    ASSERT_TRUE(DecodeRawPSBT(psbt, scrambled, error)) << error;
    // The non-witness UTXO is written back without its witness, with its txid unchanged.
    const Bytes normal = MAGIC + Record(Hex("00"), TxBytes(tx)) + global_unknown + SEP +
                         Record(Hex("00"), TxBytes(prev)) + witness_utxo + sig + sighash + redeem + path + unknown_a +
                         unknown_b + SEP + out_redeem + out_witness + SEP;
    EXPECT_EQ(HexStr(MakeUCharSpan(test::PSBTBytes(psbt))), HexStr(MakeUCharSpan(normal)));
    EXPECT_EQ(psbt.inputs[0].non_witness_utxo->GetHash(), prev.GetHash());

    // Partial data beside a final scriptSig is read, but not written.
    const Bytes final_sig = Record(Hex("07"), Hex("51"));
    // A new object, so that nothing from the previous decode can show up in the result.
    psbt = PartiallySignedTransaction();
    ASSERT_TRUE(DecodeRawPSBT(psbt, Global() + sig + sighash + redeem + path + final_sig + SEP + SEP, error)) << error;
    EXPECT_EQ(psbt.inputs[0].partial_signatures.size(), 1u);
    EXPECT_EQ(psbt.inputs[0].sighash, 3);
    // Reading and writing back is therefore not lossless: the signature, sighash, redeemScript and
    // key path are gone once a final scriptSig is present.
    EXPECT_EQ(test::PSBTBytes(psbt), Global() + final_sig + SEP + SEP);

    // A sighash of 0 or below stays in the field and is not written.
    for (const char* value : {"00000000", "ffffffff"}) {
        psbt = PartiallySignedTransaction();
        ASSERT_TRUE(DecodeRawPSBT(psbt, Global() + Record(Hex("03"), Hex(value)) + SEP + SEP, error)) << error;
        // The four bytes are read as a signed number, so ffffffff becomes -1.
        EXPECT_EQ(psbt.inputs[0].sighash, value[0] == '0' ? 0 : -1);
        EXPECT_EQ(test::PSBTBytes(psbt), Global() + SEP + SEP);
    }

    // An input map with only a witness UTXO of 1,000 zelnits and an empty script.
    PartiallySignedTransaction built(Tx(1, 0));
    built.inputs[0].witness_utxo = CTxOut(1000, CScript());
    // Cutting off the global part leaves just the input map: key 01 01, value length 09, eight
    // bytes of amount, 00 for the empty script, and 00 as separator. There are no outputs, so
    // nothing follows.
    EXPECT_EQ(HexStr(MakeUCharSpan(test::PSBTBytes(built).substr(Global(Tx(1, 0)).size()))),
              "010109e8030000000000000000");

    // A key origin whose public key is not valid cannot be written.
    built.inputs[0].zlp32_derivs[CPubKey()] = KeyOriginInfo();
    CDataStream s(SER_NETWORK, PROTOCOL_VERSION);
    // The refusal has to be an exception. Without one, ADD_FAILURE is reached and fails the test,
    // which would otherwise pass silently.
    try {
        s << built;
        ADD_FAILURE() << "written";
    } catch (const std::ios_base::failure& e) {
        EXPECT_EQ(std::string(e.what()), Suffixed("Invalid CPubKey being serialized"));
    }
}

} // namespace
