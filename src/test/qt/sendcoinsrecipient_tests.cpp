/*
 * Checks the stored byte form of a payment recipient against an encoding built separately in
 * Python, and checks that it reads back to the same values. Record builds a value, Serialized
 * turns it into hex and Read turns hex back into a value, so the tests can compare and cut plain
 * strings. The other tests show that the subtract-fee flag stays out of the stored bytes and that
 * cut or oversized input ends in the stream's read error.
 */
#include <qt/sendcoinsrecipient.h>

#include <clientversion.h>
#include <serialize.h>
#include <streams.h>
#include <util/strencodings.h>

#include <test/lib/python_oracle.h>
#include <test/qt/qt_fixture.h>

#include <univalue.h>

#include <QString>

#include <ios>
#include <string>
#include <vector>

namespace qt_tests {
namespace {

// The fixture has the same name as the class under test, so in this namespace the tested class
// must be written with a leading ::, or the name means this empty fixture.
class SendCoinsRecipient : public QtTest
{
};

std::string Serialized(const ::SendCoinsRecipient& rec)
{
    // Same stream type and version as in Read, so that both directions use one format.
    CDataStream ss(SER_STORAGE, CLIENT_VERSION);
    ss << rec;
    return HexStr(MakeUCharSpan(ss));
}

::SendCoinsRecipient Read(const std::string& hex)
{
    const std::vector<unsigned char> bytes = ParseHex(hex);
    CDataStream ss(bytes, SER_STORAGE, CLIENT_VERSION);
    ::SendCoinsRecipient rec;
    // Throws on short input, so Read is for whole records; the truncation test uses a stream of
    // its own.
    ss >> rec;
    // Bytes left over would mean that reading takes in less than writing puts out, which comparing
    // the fields need not show.
    EXPECT_TRUE(ss.empty());
    return rec;
}

::SendCoinsRecipient Record(int version, const char* address, const char* label, CAmount amount, const char* message,
                            const std::string& payment_request, const char* merchant)
{
    ::SendCoinsRecipient rec(QString::fromUtf8(address), QString::fromUtf8(label), amount, QString::fromUtf8(message));
    rec.version = version;
    // Raw bytes, so unlike the texts they do not pass through fromUtf8.
    rec.paymentRequest = payment_request;
    rec.merchant = QString::fromUtf8(merchant);
    return rec;
}

// Uses EXPECT so that one run reports every field that differs. subtractFeeFromAmount is left out
// because it does not survive storage.
void ExpectSame(const ::SendCoinsRecipient& a, const ::SendCoinsRecipient& b)
{
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.address, b.address);
    EXPECT_EQ(a.label, b.label);
    EXPECT_EQ(a.amount, b.amount);
    EXPECT_EQ(a.message, b.message);
    EXPECT_EQ(a.paymentRequest, b.paymentRequest);
    EXPECT_EQ(a.merchant, b.merchant);
}

// The stored form written from its field table with Python's struct module.
const char* const PYTHON_RECIPIENT_ENCODER = "import json, struct, sys\n"
                                             "from zelno_ser import compact_size\n"
                                             "def s(b):\n"
                                             "    return compact_size(len(b)) + b\n"
                                             "for line in sys.stdin:\n"
                                             "    v, address, label, amount, message, request, merchant = json.loads(line)\n"
                                             "    out = struct.pack('<i', v) + s(address.encode()) + s(label.encode())\n"
                                             "    out += struct.pack('<q', amount) + s(message.encode())\n"
                                             "    out += s(bytes.fromhex(request)) + s(merchant.encode())\n"
                                             "    print(out.hex())\n";

TEST_F(SendCoinsRecipient, StoredFormMatchesAStructEncoder)
{
    // One length byte reaches only to 252; 300 is 0x012c and is stored as fd 2c 01.
    const std::string long_label(300, 'L'); // a three-byte length
    const std::vector<::SendCoinsRecipient> records = {
        Record(1, "x", "", 100'000'000, "hi", "", ""),
        Record(1, "", "", 0, "", "", ""),
        Record(7, "zlnrt1qexample", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", -5, "multi\nline", "\x01\x00\xff", "shop"),
        Record(-1, "a", long_label.c_str(), 2'100'000'000'000'000, "m", std::string(260, '\x7f'), "\xd7\xa9"),
    };
    std::vector<std::string> input;
    std::vector<std::string> ours;
    for (const ::SendCoinsRecipient& rec : records) {
        UniValue row(UniValue::VARR);
        // The array carries no names, so the order of these pushes must match the order in which
        // the script unpacks a row.
        row.push_back(rec.version);
        row.push_back(rec.address.toStdString());
        row.push_back(rec.label.toStdString());
        row.push_back(rec.amount);
        row.push_back(rec.message.toStdString());
        // Sent as hex because a JSON string holds text, not arbitrary bytes; the script undoes it
        // with bytes.fromhex.
        row.push_back(HexStr(MakeUCharSpan(rec.paymentRequest)));
        row.push_back(rec.merchant.toStdString());
        // Written without indentation, and with the newline in "multi\nline" escaped, so each
        // record stays on one input line.
        input.push_back(row.write());
        ours.push_back(Serialized(rec));
    }
    EXPECT_EQ(test::RunPython(PYTHON_RECIPIENT_ENCODER, input), ours);

    // The worked example and the empty record, byte for byte.
    EXPECT_EQ(ours[0], "01000000" "0178" "00" "00e1f50500000000" "026869" "00" "00");
    // 4 bytes of version, 8 of amount and five one-byte lengths of zero make 17 bytes, or 34 hex
    // digits.
    EXPECT_EQ(ours[1].size(), 2u * 17);
    // Every field comes back; version 7 and negative amounts too; non-ASCII texts unchanged.
    for (const ::SendCoinsRecipient& rec : records) ExpectSame(Read(Serialized(rec)), rec);
}

TEST_F(SendCoinsRecipient, SubtractFeeFlagIsNeverStored)
{
    ::SendCoinsRecipient rec = Record(1, "x", "l", 5, "m", "", "");
    const std::string without = Serialized(rec);
    rec.subtractFeeFromAmount = true;
    EXPECT_EQ(Serialized(rec), without);
    const ::SendCoinsRecipient copy = rec;
    // A plain copy keeps the flag, so only the stored form drops it.
    EXPECT_TRUE(copy.subtractFeeFromAmount);
    // Read starts from a default record, whose flag is false, and nothing in the stream changes
    // it.
    EXPECT_FALSE(Read(Serialized(rec)).subtractFeeFromAmount);

    const ::SendCoinsRecipient fresh;
    EXPECT_EQ(fresh.version, 1);
    EXPECT_EQ(fresh.amount, 0);
    EXPECT_FALSE(fresh.subtractFeeFromAmount);
}

TEST_F(SendCoinsRecipient, TruncatedOrOversizedRecordRaisesTheReadError)
{
    const std::string full = Serialized(Record(1, "x", "", 100'000'000, "hi", "", ""));
    // Two hex digits make one byte: the full record has 20 bytes, so the cuts run from 0 to 19.
    // The whole record is not among them, since it would read without error.
    for (size_t bytes = 0; bytes < full.size() / 2; ++bytes) {
        SCOPED_TRACE(bytes);
        const std::vector<unsigned char> cut = ParseHex(full.substr(0, 2 * bytes));
        CDataStream ss(cut, SER_STORAGE, CLIENT_VERSION);
        ::SendCoinsRecipient rec;
        try {
            ss >> rec;
            ADD_FAILURE() << "read a cut record";
        } catch (const std::ios_base::failure& e) {
            // The standard library may add its own words to what(), so the message is searched
            // for, not compared whole.
            EXPECT_NE(std::string(e.what()).find("CDataStream::read(): end of data"), std::string::npos) << e.what();
        }
    }
    // A text length above the reader's limit (0xfe, then 33,554,433).
    const std::vector<unsigned char> huge = ParseHex("01000000" "fe01000002");
    CDataStream ss(huge, SER_STORAGE, CLIENT_VERSION);
    ::SendCoinsRecipient rec;
    try {
        // The version reads normally and the address length is then refused by itself. That is why
        // the error is about the size and not the end of data, although no text bytes follow.
        ss >> rec;
        ADD_FAILURE() << "read an oversized text";
    } catch (const std::ios_base::failure& e) {
        EXPECT_NE(std::string(e.what()).find("ReadCompactSize(): size too large"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace qt_tests
