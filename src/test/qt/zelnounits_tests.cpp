/*
 * Checks how amounts are written, read back and listed by unit, against literal texts and numbers.
 * Tables of local structs hold the arguments and expected result of a call, and a loop runs the
 * rows and reports which one failed. Expected texts mostly go through Text(), which turns visible
 * marks into the separators that are hard to tell apart in source. The format and parse tables fix
 * single cases, and the round trip then ties both functions together over the whole range of
 * amounts. The tests share no state and can run in any order.
 */
#include <qt/zelnounits.h>

#include <test/qt/qt_fixture.h>

#include <QString>
#include <QStringList>

#include <vector>

namespace qt_tests {
namespace {

using Style = ::ZelnoUnits::SeparatorStyle;

// Notation of the expected texts: "|" stands for U+2009, "_" for a blank.
QString Text(const char* pattern)
{
    // Decoded as UTF-8 first, so that other characters in the pattern survive. Both marks are
    // replaced wherever they stand, so a pattern cannot hold a literal "|" or "_".
    QString s = QString::fromUtf8(pattern);
    s.replace('|', QChar(0x2009));
    s.replace('_', ' ');
    return s;
}

// The fixture has the same name as the class under test and hides it in this namespace, so the
// real class is written ::ZelnoUnits throughout.
class ZelnoUnits : public QtTest
{
};

TEST_F(ZelnoUnits, FormatExamples)
{
    // The amount is in the smallest unit: 150000000 is 1.50000000 in unit 0 with its 8 decimals,
    // 1500.00000 in unit 1 with 5, and 1500000.00, grouped, in unit 2 with 2.
    struct Case {
        CAmount amount;
        int unit;
        Style style;
        bool plus;
        bool justify;
        const char* text;
    };
    // STANDARD leaves four integer digits alone and groups from five (1234, but 12|345), ALWAYS
    // groups from four, NEVER not at all. The plus sign goes to positive amounts only, not to
    // zero. Justifying pads the integer part to eight digits, with separators among the blanks if
    // the style groups, and a minus stands before the padding.
    const std::vector<Case> cases = {
        {123456789012, 0, Style::STANDARD, false, false, "1234.56789012"},
        {12345 * COIN, 0, Style::STANDARD, false, false, "12|345.00000000"},
        {12345 * COIN, 0, Style::ALWAYS, false, false, "12|345.00000000"},
        {21'000'000'000 * COIN, 0, Style::ALWAYS, false, false, "21|000|000|000.00000000"},
        {-150000000, 0, Style::NEVER, false, false, "-1.50000000"},
        {-150000000, 0, Style::STANDARD, false, false, "-1.50000000"},
        {-150000000, 0, Style::ALWAYS, true, false, "-1.50000000"},
        {150000000, 0, Style::NEVER, true, false, "+1.50000000"},
        {150000000, 0, Style::ALWAYS, true, false, "+1.50000000"},
        {0, 0, Style::STANDARD, true, false, "0.00000000"},
        {1234, 3, Style::ALWAYS, false, false, "1|234"},
        {1234, 3, Style::STANDARD, false, false, "1234"},
        {150000000, 1, Style::STANDARD, false, false, "1500.00000"},
        {150000000, 2, Style::STANDARD, false, false, "1|500|000.00"},
        {150000000, 0, Style::STANDARD, false, true, "__|___|__1.50000000"},
        {150000000, 0, Style::NEVER, false, true, "_______1.50000000"},
        {-150000000, 0, Style::NEVER, false, true, "-_______1.50000000"},
        // A longer integer part than the justified width is not cut.
        {21'000'000'000 * COIN, 0, Style::NEVER, false, true, "21000000000.00000000"},
        {-MAX_MONEY, 3, Style::ALWAYS, false, false, "-2|100|000|000|000|000|000"},
    };
    // The style is cast to int because a scoped enum cannot be streamed into the message.
    for (const Case& c : cases) {
        EXPECT_EQ(::ZelnoUnits::format(c.unit, c.amount, c.plus, c.style, c.justify), Text(c.text))
            << "amount " << c.amount << " unit " << c.unit << " style " << int(c.style) << " justify " << c.justify;
    }
}

TEST_F(ZelnoUnits, FormatWithUnitHtmlAndPrivacy)
{
    EXPECT_EQ(::ZelnoUnits::formatWithUnit(0, 12345 * COIN), Text("12|345.00000000_ZLN"));
    // Two decimals in this unit, so -150 reads -1.50; asking for a plus sign changes nothing for a
    // negative amount.
    EXPECT_EQ(::ZelnoUnits::formatWithUnit(2, -150, true), QString::fromUtf8("-1.50 \u00b5ZLN"));
    EXPECT_EQ(::ZelnoUnits::formatHtmlWithUnit(0, 12345 * COIN),
              "<span style='white-space: nowrap;'>12<span style='white-space: nowrap; font-size: 6pt'> </span>"
              "345.00000000 ZLN</span>");
    // The mask is the same for 0 and for the whole money supply, so neither digits nor length tell
    // anything of the amount. With privacy off the same padding is kept, so switching does not
    // move the text.
    const QString masked = Text("__|___|__#.########_ZLN");
    // The elements of the list must all have one type for the loop to deduce it, hence the casts
    // to CAmount.
    for (CAmount amount : {CAmount{0}, CAmount{1}, 150000000 * CAmount{1}, MAX_MONEY}) {
        EXPECT_EQ(::ZelnoUnits::formatWithPrivacy(0, amount, Style::STANDARD, true), masked) << amount;
    }
    EXPECT_EQ(::ZelnoUnits::formatWithPrivacy(0, 150000000, Style::STANDARD, false), Text("__|___|__1.50000000_ZLN"));
}

// One amount in every unit on one line: each unit with its integer part grouped
// from four digits on, the display unit first and bold, the others in order.
TEST_F(ZelnoUnits, AnAmountInEveryUnitGroupsEachUnitAlike)
{
    const QString gap = "<span style='white-space: nowrap; font-size: 6pt'> </span>";
    // Like Text(), but here the mark becomes the small-font span that separates groups in HTML.
    const auto html = [&](const char* text) {
        return "<span style='white-space: nowrap;'>" + QString::fromUtf8(text).replace("|", gap) + "</span>";
    };
    struct Case {
        int display_unit;
        CAmount amount;
        const char* display;
        std::vector<const char*> others;
    };
    // 175012345 in mZLN is 1|750.12345, grouped although STANDARD would leave four digits alone.
    // The others keep the order of the unit table with the display unit left out: for display unit
    // 2 they are units 0, 1 and 3.
    const std::vector<Case> cases = {
        // Four integer digits in mZLN, the figure the confirmations wrote ungrouped.
        {0, 175'012'345, "1.75012345 ZLN", {"1|750.12345 mZLN", "1|750|123.45 \u00b5ZLN", "175|012|345 zelnit"}},
        {1, 175'012'345, "1|750.12345 mZLN", {"1.75012345 ZLN", "1|750|123.45 \u00b5ZLN", "175|012|345 zelnit"}},
        {0, 1750 * COIN, "1|750.00000000 ZLN",
         {"1|750|000.00000 mZLN", "1|750|000|000.00 \u00b5ZLN", "175|000|000|000 zelnit"}},
        {2, 175'000, "1|750.00 \u00b5ZLN", {"0.00175000 ZLN", "1.75000 mZLN", "175|000 zelnit"}},
        {3, 1750, "1|750 zelnit", {"0.00001750 ZLN", "0.01750 mZLN", "17.50 \u00b5ZLN"}},
    };
    for (const Case& c : cases) {
        QStringList others;
        for (const char* other : c.others) others.append(html(other));
        EXPECT_EQ(::ZelnoUnits::formatHtmlInEveryUnit(c.display_unit, c.amount, "Total Amount", "or").toStdString(),
                  ("<b>Total Amount</b>: <b>" + html(c.display) +
                   "</b><br /><span style='font-size:10pt; font-weight:normal;'>(=" + others.join(" or ") + ")</span>")
                      .toStdString());
    }
}

// What parse must do with a text: refuse it without writing (UNTOUCHED), refuse
// it writing 0, or accept it with the amount.
enum class Outcome { ACCEPT, REFUSE_ZERO, UNTOUCHED };

TEST_F(ZelnoUnits, ParseEdgeCases)
{
    struct Case {
        int unit;
        const char* text;
        Outcome outcome;
        CAmount amount;
    };
    // Separators and blanks are dropped wherever they stand: "_1|2_3.4_" is read as 123.4 and
    // gives 12340000000. Of the refusals, a text with something other than digits, or with no
    // digit at all in zelnits, writes 0. An empty text, a second point, too many decimals, an
    // amount beyond the supply or an unknown unit leaves the output alone. 9223372036854775807
    // still fits 64 bits but is above the supply.
    const std::vector<Case> cases = {
        {0, "1.5", Outcome::ACCEPT, 150000000},
        {0, ".5", Outcome::ACCEPT, 50000000},
        {0, "5.", Outcome::ACCEPT, 500000000},
        {0, "1_000", Outcome::ACCEPT, 1000 * COIN},
        {0, "1|000", Outcome::ACCEPT, 1000 * COIN},
        {0, "_1|2_3.4_", Outcome::ACCEPT, 12340000000},
        {0, "-1", Outcome::ACCEPT, -COIN},
        {1, "0.00001", Outcome::ACCEPT, 1},
        {2, "1.5", Outcome::ACCEPT, 150},
        {3, "7", Outcome::ACCEPT, 7},
        {0, "1,5", Outcome::REFUSE_ZERO, 0},
        {0, "1.2.3", Outcome::UNTOUCHED, 0},
        {0, "1.123456789", Outcome::UNTOUCHED, 0},
        {3, "0.5", Outcome::UNTOUCHED, 0},
        {0, "", Outcome::UNTOUCHED, 0},
        // Blanks only, or a lone point: zeros in a unit with decimals, nothing in zelnits.
        {0, "___", Outcome::ACCEPT, 0},
        {3, "___", Outcome::REFUSE_ZERO, 0},
        {0, ".", Outcome::ACCEPT, 0},
        {3, ".", Outcome::REFUSE_ZERO, 0},
        {0, "-", Outcome::ACCEPT, 0},
        {3, "-", Outcome::REFUSE_ZERO, 0},
        // The money supply is the boundary, in every unit and both signs.
        {0, "9999999999.99999999", Outcome::ACCEPT, 999999999999999999},
        {0, "10000000000", Outcome::ACCEPT, 1'000'000'000'000'000'000},
        {0, "21000000000", Outcome::ACCEPT, MAX_MONEY},
        {0, "-21|000|000|000.00000000", Outcome::ACCEPT, -MAX_MONEY},
        {3, "2100000000000000000", Outcome::ACCEPT, MAX_MONEY},
        {0, "21000000000.00000001", Outcome::UNTOUCHED, 0},
        {0, "-21000000000.00000001", Outcome::UNTOUCHED, 0},
        {3, "2100000000000000001", Outcome::UNTOUCHED, 0},
        {2, "21000000000000000.01", Outcome::UNTOUCHED, 0},
        {3, "9223372036854775807", Outcome::UNTOUCHED, 0},
        {3, "-9223372036854775808", Outcome::UNTOUCHED, 0},
        {3, "99999999999999999999", Outcome::UNTOUCHED, 0},
        {0, "1e3", Outcome::REFUSE_ZERO, 0},
        {0, "0x10", Outcome::REFUSE_ZERO, 0},
        // Digits of other scripts are no digits here.
        {0, "\xef\xbc\x91", Outcome::REFUSE_ZERO, 0},         // U+FF11 FULLWIDTH DIGIT ONE
        {3, "\xd9\xa1\xd9\xa2", Outcome::REFUSE_ZERO, 0},     // U+0661 U+0662 ARABIC-INDIC ONE, TWO
        {4, "1", Outcome::UNTOUCHED, 0},
        {-1, "1", Outcome::UNTOUCHED, 0},
    };
    // Differs from every amount in the table and from 0, so an output that was never written can
    // be told from one set to 0.
    constexpr CAmount SENTINEL = 4242;
    for (const Case& c : cases) {
        CAmount out = SENTINEL;
        const bool ok = ::ZelnoUnits::parse(c.unit, Text(c.text), &out);
        SCOPED_TRACE(std::string("unit ") + std::to_string(c.unit) + " text \"" + c.text + "\"");
        switch (c.outcome) {
        case Outcome::ACCEPT:
            EXPECT_TRUE(ok);
            EXPECT_EQ(out, c.amount);
            break;
        // After a refusal the output may be 0 or its old value, and 0 is also a valid amount, so
        // only the returned bool tells success.
        case Outcome::REFUSE_ZERO:
            EXPECT_FALSE(ok);
            EXPECT_EQ(out, 0);
            break;
        case Outcome::UNTOUCHED:
            EXPECT_FALSE(ok);
            EXPECT_EQ(out, SENTINEL);
            break;
        }
        // A null output is allowed and gives the same answer.
        EXPECT_EQ(::ZelnoUnits::parse(c.unit, Text(c.text), nullptr), ok);
    }
}

TEST_F(ZelnoUnits, FormatParseRoundTrip)
{
    // Amounts over the whole range: powers of ten, their neighbours and a spread
    // of irregular values, with both signs.
    std::vector<CAmount> amounts{0, MAX_MONEY, MAX_MONEY - 1};
    // The last power is 10^18. Ten times that would overflow 64 bits, so once p exceeds a tenth of
    // the supply it is set just past the limit, which ends the loop. Its neighbour 10^18 + 1 is
    // still below the supply.
    for (CAmount p = 1; p <= MAX_MONEY; p = p > MAX_MONEY / 10 ? MAX_MONEY + 1 : p * 10) {
        amounts.insert(amounts.end(), {p - 1, p, p + 1});
    }
    // Gives 7, 12366, 49443 and so on. Stopping at a third of the supply keeps a * 3 + 12345 well
    // within 64 bits.
    for (CAmount a = 7; a <= MAX_MONEY / 3; a = a * 3 + 12345) amounts.push_back(a);
    // The size is taken before the loop, which appends to the same vector and would otherwise
    // never reach its end.
    const size_t n = amounts.size();
    for (size_t i = 0; i < n; ++i) amounts.push_back(-amounts[i]);

    for (int unit : ::ZelnoUnits::availableUnits()) {
        for (Style style : {Style::NEVER, Style::STANDARD, Style::ALWAYS}) {
            for (bool justify : {false, true}) {
                for (CAmount amount : amounts) {
                    // parse has to accept whatever format writes, padding and separators included:
                    // "__|___|__1.50000000" must come back as 150000000.
                    const QString text = ::ZelnoUnits::format(unit, amount, false, style, justify);
                    CAmount back = 4242;
                    // Fatal, so that a broken unit stops at its first bad text instead of
                    // reporting a failure for each amount in each combination.
                    ASSERT_TRUE(::ZelnoUnits::parse(unit, text, &back)) << text.toStdString();
                    ASSERT_EQ(back, amount) << text.toStdString();
                }
            }
        }
    }
}

TEST_F(ZelnoUnits, UnitTableAndInvalidUnits)
{
    EXPECT_EQ(::ZelnoUnits::availableUnits(), QList<int>({0, 1, 2, 3}));
    EXPECT_EQ(::ZelnoUnits::maxMoney(), 2'100'000'000'000'000'000);
    struct Row {
        int unit;
        const char* name;
        const char* description;
        qint64 factor;
        int decimals;
    };
    // For the four valid units the factor is 10 to the power of the decimals. For an unknown unit
    // the two do not match: the factor is 100000000 but the decimals are 0, so valid() has to be
    // asked before they are used together.
    const std::vector<Row> rows = {
        {0, "ZLN", "Zelno", 100000000, 8},
        {1, "mZLN", "Milli-Zelno (1|/|1|000)", 100000, 5},
        {2, "\u00b5ZLN", "Micro-Zelno (1|/|1|000|000)", 100, 2},
        {3, "zelnit", "Zelnit (1|/|100|000|000)", 1, 0},
        {4, "???", "???", 100000000, 0},
        {-1, "???", "???", 100000000, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.unit);
        EXPECT_EQ(::ZelnoUnits::valid(r.unit), r.unit >= 0 && r.unit <= 3);
        EXPECT_EQ(::ZelnoUnits::longName(r.unit), QString::fromUtf8(r.name));
        EXPECT_EQ(::ZelnoUnits::shortName(r.unit), QString::fromUtf8(r.name));
        EXPECT_EQ(::ZelnoUnits::description(r.unit), Text(r.description));
        EXPECT_EQ(::ZelnoUnits::factor(r.unit), r.factor);
        EXPECT_EQ(::ZelnoUnits::decimals(r.unit), r.decimals);
    }
    EXPECT_EQ(::ZelnoUnits::getAmountColumnTitle(0), "Amount (ZLN)");
    // For an unknown unit the title drops the brackets, and format below returns an empty text, so
    // no amount appears with a wrong scale.
    EXPECT_EQ(::ZelnoUnits::getAmountColumnTitle(4), "Amount");
    EXPECT_TRUE(::ZelnoUnits::format(4, COIN).isEmpty());
    EXPECT_TRUE(::ZelnoUnits::format(-1, COIN, true, Style::ALWAYS, true).isEmpty());
}

TEST_F(ZelnoUnits, ListModelRoles)
{
    ::ZelnoUnits model;
    EXPECT_EQ(model.rowCount(QModelIndex()), 4);
    // The list is flat, yet the count is 4 under a valid parent too.
    EXPECT_EQ(model.rowCount(model.index(1, 0)), 4);
    for (int row = 0; row < 4; ++row) {
        const QModelIndex index = model.index(row, 0);
        // The row can stand in for the unit because the available units are 0 to 3 in that order.
        EXPECT_EQ(model.data(index, Qt::DisplayRole).toString(), ::ZelnoUnits::longName(row));
        EXPECT_EQ(model.data(index, Qt::EditRole).toString(), ::ZelnoUnits::longName(row));
        EXPECT_EQ(model.data(index, Qt::ToolTipRole).toString(), ::ZelnoUnits::description(row));
        const QVariant id = model.data(index, Qt::UserRole);
        // The type is checked as well, because toInt() would also convert a number stored as text.
        EXPECT_EQ(id.userType(), QMetaType::Int);
        EXPECT_EQ(id.toInt(), row);
        EXPECT_FALSE(model.data(index, Qt::DecorationRole).isValid());
        EXPECT_FALSE(model.data(index, Qt::UserRole + 1).isValid());
    }
    // Row 4 is one past the last; it and an empty index must give an invalid value even for roles
    // that the model serves.
    EXPECT_FALSE(model.data(model.index(4, 0), Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), Qt::UserRole).isValid());
}

} // namespace
} // namespace qt_tests
