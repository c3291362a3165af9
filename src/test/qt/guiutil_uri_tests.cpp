#include <qt/guiutil/uri.h>
#include <qt/sendcoinsrecipient.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <key_io.h>
#include <script/standard.h>
#include <test/lib/python_oracle.h>
#include <test/qt/qt_fixture.h>

#include <QUrl>

#include <string>
#include <vector>

namespace qt_tests {
namespace {

/** Payment URIs, on the regtest network unless a test chooses another. */
class PaymentURI : public QtTest
{
protected:
    void SetUp() override
    {
        QtTest::SetUp();
        SelectParams(CBaseChainParams::REGTEST);
    }
};

SendCoinsRecipient Recipient(const QString& address, CAmount amount = 0, const QString& label = {},
                             const QString& message = {})
{
    SendCoinsRecipient r;
    r.address = address;
    r.amount = amount;
    r.label = label;
    r.message = message;
    return r;
}

uint256 Program(unsigned char seed)
{
    uint256 program;
    for (size_t i = 0; i < program.size(); ++i) program.begin()[i] = static_cast<unsigned char>(seed + i * 13);
    return program;
}

} // namespace

TEST_F(PaymentURI, WritesItemsInTheirOrder)
{
    const QString base58 = QString::fromStdString(EncodeDestination(PKHash(uint160())));
    const QString accented = QString::fromUtf8("caf\xc3\xa9 au lait");
    struct Case {
        SendCoinsRecipient recipient;
        QString uri;
    };
    const std::vector<Case> cases = {
        {Recipient(base58), "zelno:" + base58}, // a Base58 address keeps its case
        {Recipient(base58, 0, "", ""), "zelno:" + base58},
        {Recipient(base58, 0, "rent"), "zelno:" + base58 + "?label=rent"},
        {Recipient(base58, 0, "", "hi"), "zelno:" + base58 + "?message=hi"},
        {Recipient(base58, 150'000'000, "a", "b"), "zelno:" + base58 + "?amount=1.50000000&label=a&message=b"},
        {Recipient(base58, 1), "zelno:" + base58 + "?amount=0.00000001"},
        {Recipient(base58, 12345 * COIN), "zelno:" + base58 + "?amount=12345.00000000"}, // no separators
        {Recipient(base58, -COIN), "zelno:" + base58 + "?amount=-1.00000000"},
        {Recipient(base58, 0, accented, "a&b%c+d~e_f.g-h"),
         "zelno:" + base58 + "?label=caf%C3%A9%20au%20lait&message=a%26b%25c%2Bd~e_f.g-h"},
        // Only this network's bech32 prefix is upper-cased.
        {Recipient("zlnrt1qxyz"), "zelno:ZLNRT1QXYZ"},
        {Recipient("zln1qxyz"), "zelno:zln1qxyz"},
        {Recipient("Zlnrt1qxyz"), "zelno:Zlnrt1qxyz"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(::GUIUtil::formatZelnoURI(c.recipient), c.uri);
    }
}

TEST_F(PaymentURI, ParsesAmountLabelMessageAndTheReqRule)
{
    struct Case {
        QString uri;
        bool ok;
        QString address{};
        CAmount amount{0};
        QString label{};
        QString message{};
    };
    const std::vector<Case> cases = {
        {"zelno:addr", true, "addr", 0, "", ""},
        {"ZELNO:addr", true, "addr", 0, "", ""}, // schemes fold to lower case
        {"zelno:addr/", true, "addr", 0, "", ""},
        {"zelno:addr//", true, "addr/", 0, "", ""},
        {"zelno://addr", true, "", 0, "", ""}, // an authority leaves the path empty
        {"zelno:addr?amount=", true, "addr", 0, "", ""},
        {"zelno:addr?amount=1.5", true, "addr", 150'000'000, "", ""},
        {"zelno:addr?amount=0.00000001", true, "addr", 1, "", ""},
        {"zelno:addr?amount=1%202", true, "addr", 12 * COIN, "", ""}, // blanks are ignored
        {"zelno:addr?amount=x", false},
        {"zelno:addr?amount=1.123456789", false},
        {"zelno:addr?amount=1.2.3", false},
        {"zelno:addr?amount=1,5", false},
        {"zelno:addr?amount=-1", false}, // never a valid request
        {"zelno:addr?amount=-0.00000001", false},
        {"zelno:addr?req-amount=-2", false},
        {"zelno:addr?amount=2&amount=", true, "addr", 2 * COIN, "", ""},
        {"zelno:addr?amount=2&amount=3", true, "addr", 3 * COIN, "", ""},
        {"zelno:addr?req-label=x&req-message=y", true, "addr", 0, "x", "y"},
        {"zelno:addr?req-amount=2", true, "addr", 2 * COIN, "", ""},
        {"zelno:addr?req-foo=1", false},
        {"zelno:addr?foo=1", true, "addr", 0, "", ""},
        {"zelno:addr?Label=x", true, "addr", 0, "", ""}, // keys are case-sensitive
        {"zelno:addr?label=a+b", true, "addr", 0, "a+b", ""}, // "+" is no blank
        {"zelno:addr?label=100%25%2B%26%3D", true, "addr", 0, "100%+&=", ""}, // fully decoded
        {"zelno:addr?label=caf%C3%A9%20au%20lait", true, "addr", 0, QString::fromUtf8("caf\xc3\xa9 au lait"), ""},
        {"zelno:addr?label=a&label=b", true, "addr", 0, "b", ""},
        {"other:addr", false},
        {"zelno", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri.toStdString());
        SendCoinsRecipient out = Recipient("untouched", 42, "l", "m");
        ASSERT_EQ(::GUIUtil::parseZelnoURI(c.uri, &out), c.ok);
        EXPECT_EQ(::GUIUtil::parseZelnoURI(c.uri, nullptr), c.ok);
        EXPECT_EQ(::GUIUtil::parseZelnoURI(QUrl(c.uri, QUrl::TolerantMode), nullptr), c.ok);
        if (!c.ok) {
            EXPECT_EQ(out.address, "untouched");
            EXPECT_EQ(out.amount, 42);
            continue;
        }
        EXPECT_EQ(out.address, c.address);
        EXPECT_EQ(out.amount, c.amount);
        EXPECT_EQ(out.label, c.label);
        EXPECT_EQ(out.message, c.message);
        EXPECT_FALSE(out.subtractFeeFromAmount);
    }
}

TEST_F(PaymentURI, AgreesWithPythonsUrllib)
{
    const std::vector<std::pair<QString, QString>> texts = {
        {"rent", "for march"},
        {QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xe2\x82\xac 5"), "a&b=c%d+e"},
        {"~._-", "?/#[]@!$'()*,;"},
        {QString::fromUtf8("\xf0\x9f\x98\x80"), "tab\there"},
    };
    const QString address = "zlnrt1qxyz";
    std::vector<std::string> lines;
    for (const auto& [label, message] : texts) {
        lines.push_back(label.toStdString());
        lines.push_back(message.toStdString());
        lines.push_back(::GUIUtil::formatZelnoURI(Recipient(address, 150'000'000, label, message)).toStdString());
    }
    // Python writes the URI the same way and reads ours back to the same items.
    const auto answers = test::RunPython(
        "import sys, urllib.parse as up\n"
        "lines = sys.stdin.read().split('\\n')\n"
        "for i in range(0, len(lines) - 2, 3):\n"
        "    label, message, ours = lines[i], lines[i + 1], lines[i + 2]\n"
        "    print('zelno:ZLNRT1QXYZ?amount=1.50000000&label=' + up.quote(label, safe='') + '&message=' + up.quote(message, safe=''))\n"
        "    parts = up.urlsplit(ours)\n"
        "    items = up.parse_qsl(parts.query, keep_blank_values=True)\n"
        "    print(parts.scheme, parts.path, items == [('amount', '1.50000000'), ('label', label), ('message', message)])\n",
        lines);
    ASSERT_EQ(answers.size(), 2 * texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].first.toStdString());
        EXPECT_EQ(answers[2 * i], lines[3 * i + 2]);
        EXPECT_EQ(answers[2 * i + 1], "zelno ZLNRT1QXYZ True");
        SendCoinsRecipient parsed;
        ASSERT_TRUE(::GUIUtil::parseZelnoURI(QString::fromStdString(answers[2 * i]), &parsed));
        EXPECT_EQ(parsed.label, texts[i].first);
        EXPECT_EQ(parsed.message, texts[i].second);
        EXPECT_EQ(parsed.amount, 150'000'000);
    }
}

TEST_F(PaymentURI, UpperCaseAddressesKeepTheirDestination)
{
    for (const std::string& chain : {CBaseChainParams::MAIN, CBaseChainParams::REGTEST}) {
        SCOPED_TRACE(chain);
        SelectParams(chain);
        for (const CTxDestination& dest : std::vector<CTxDestination>{
                 WitnessV0KeyHash(uint160(std::vector<unsigned char>(20, 7))), // bech32
                 WitnessV2MLDSA(Program(1)),                                   // bech32m
                 WitnessV3SLHDSA(Program(2))}) {
            const QString address = QString::fromStdString(EncodeDestination(dest));
            const QString uri = ::GUIUtil::formatZelnoURI(Recipient(address, COIN, "x"));
            EXPECT_EQ(uri, "zelno:" + address.toUpper() + "?amount=1.00000000&label=x");
            SendCoinsRecipient parsed;
            ASSERT_TRUE(::GUIUtil::parseZelnoURI(uri, &parsed));
            EXPECT_EQ(parsed.address, address.toUpper());
            EXPECT_EQ(DecodeDestination(parsed.address.toStdString()), dest);
        }
    }
}

} // namespace qt_tests
