#include <qt/qvaluecombobox.h>
#include <qt/zelnoamountfield.h>
#include <qt/zelnounits.h>

#include <test/qt/qt_fixture.h>

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <vector>

namespace qt_tests {
namespace {

class ZelnoAmountField : public QtTest
{
};

const QString STYLE_INVALID = "background:#FF8080";

QString Thin(QString s) { return s.replace('|', QChar(0x2009)); }

void FocusIn(QWidget* w)
{
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(w, &in);
}

/** Leaving the field, as tabbing away does: the line edit runs the fix-up. */
void FocusOut(QWidget* w)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w, &out);
}

void Paste(QWidget* w, const QString& text)
{
    QApplication::clipboard()->setText(text);
    QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
}

} // namespace

TEST_F(ZelnoAmountField, TypingAndPastingKeepOnlyAmountSyntax)
{
    ::ZelnoAmountField field;
    AmountSpinBox* spin = field.spinBox();
    struct Case {
        const char* input;
        bool paste;
        const char* text; // what the field holds afterwards
        CAmount value;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"1,5", false, "1.5", 150'000'000, true},            // the comma key enters the point
        {"1.123456789", false, "1.12345678", 112'345'678, true}, // a ninth decimal refused
        {"1.2.3", false, "1.23", 123'000'000, true},          // a second point refused
        {"12a3", false, "123", 12'300'000'000, true},         // a letter refused
        {"-1", false, "-", 0, true},                          // a lone "-" reads as 0, "-1" is refused
        {"10000000000", false, "1000000000", 1'000'000'000 * COIN, true}, // 19 digits in zelnits refused
        {"1 000", false, "1 000", 1000 * COIN, true},         // blanks are ignored
        {"1,5", true, "", 0, false},                         // a pasted comma is no point
        {"-1", true, "", 0, false},
        {"abc", true, "", 0, false},
        {"9999999999.99999999", true, "9999999999.99999999", 999'999'999'999'999'999, true},
        {"2.5", true, "2.5", 250'000'000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        field.clear();
        if (c.paste) {
            Paste(spin, c.input);
        } else {
            QTest::keyClicks(spin, c.input);
        }
        EXPECT_EQ(spin->text(), c.text);
        bool valid = !c.valid;
        EXPECT_EQ(field.value(&valid), c.value);
        EXPECT_EQ(valid, c.valid);
    }
}

TEST_F(ZelnoAmountField, LeavingTheFieldFixesItUp)
{
    ::ZelnoAmountField field;
    AmountSpinBox* spin = field.spinBox();

    // Empty allowed (the default): stays empty, value 0 and invalid.
    FocusOut(spin);
    EXPECT_EQ(spin->text(), "");
    bool valid = true;
    EXPECT_EQ(field.value(&valid), 0);
    EXPECT_FALSE(valid);

    // Empty not allowed: the minimum, formatted.
    field.SetAllowEmpty(false);
    field.SetMinValue(1000);
    FocusOut(spin);
    EXPECT_EQ(spin->text(), "0.00001000");

    // Below the minimum: raised to it.
    field.clear();
    QTest::keyClicks(spin, "0.00000001");
    FocusOut(spin);
    EXPECT_EQ(spin->text(), "0.00001000");
    EXPECT_EQ(field.value(), 1000);

    // Above the maximum: value() keeps the typed amount until the field is left.
    field.SetMaxValue(5 * COIN);
    field.clear();
    QTest::keyClicks(spin, "12345");
    EXPECT_EQ(field.value(), 12345 * COIN);
    FocusOut(spin);
    EXPECT_EQ(spin->text(), "5.00000000");

    // Written with thin-space groups.
    field.SetMaxValue(ZelnoUnits::maxMoney());
    field.clear();
    QTest::keyClicks(spin, "12345");
    FocusOut(spin);
    EXPECT_EQ(spin->text(), Thin("12|345.00000000"));
}

TEST_F(ZelnoAmountField, StepsAndTheirLimits)
{
    ::ZelnoAmountField field;
    AmountSpinBox* spin = field.spinBox();
    QSignalSpy changed(&field, &::ZelnoAmountField::valueChanged);

    QTest::keyClick(spin, Qt::Key_Up); // from empty: one step from 0
    EXPECT_EQ(spin->text(), "0.00100000");
    EXPECT_EQ(changed.count(), 1);
    QTest::keyClick(spin, Qt::Key_Down);
    EXPECT_EQ(spin->text(), "0.00000000");
    EXPECT_EQ(spin->stepEnabled(), QAbstractSpinBox::StepUpEnabled); // at the minimum

    field.setSingleStep(COIN);
    field.SetMaxValue(2 * COIN);
    QTest::keyClick(spin, Qt::Key_Up);
    QTest::keyClick(spin, Qt::Key_Up);
    QTest::keyClick(spin, Qt::Key_Up); // clamped to the maximum
    EXPECT_EQ(spin->text(), "2.00000000");
    EXPECT_EQ(spin->stepEnabled(), QAbstractSpinBox::StepDownEnabled);

    field.setReadOnly(true);
    EXPECT_EQ(spin->stepEnabled(), QAbstractSpinBox::StepNone);
    QTest::keyClick(spin, Qt::Key_Down);
    EXPECT_EQ(spin->text(), "2.00000000");
    EXPECT_TRUE(field.unitBox()->isEnabled()); // the unit can still be chosen
}

TEST_F(ZelnoAmountField, UnitSwitchKeepsTheAmount)
{
    ::ZelnoAmountField field;
    AmountSpinBox* spin = field.spinBox();
    QValueComboBox* units = field.unitBox();
    ASSERT_EQ(units->count(), 4);
    EXPECT_EQ(units->toolTip(), "Zelno");

    QTest::keyClicks(spin, "1.5");
    QSignalSpy changed(&field, &::ZelnoAmountField::valueChanged);
    field.setDisplayUnit(ZelnoUnits::ZELNIT);
    EXPECT_EQ(spin->text(), Thin("150|000|000"));
    EXPECT_EQ(field.value(), 150'000'000);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(units->toolTip(), Thin("Zelnit (1|/|100|000|000)"));

    field.setDisplayUnit(ZelnoUnits::mZLN);
    EXPECT_EQ(spin->text(), Thin("1|500.00000"));
    EXPECT_EQ(field.value(), 150'000'000);

    // With no amount in the field nothing is written and nothing signalled.
    field.setDisplayUnit(ZelnoUnits::ZLN);
    spin->clear();
    changed.clear();
    field.setDisplayUnit(ZelnoUnits::ZELNIT);
    EXPECT_EQ(spin->text(), "");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(spin->findChild<QLineEdit*>()->placeholderText(), "0");

    // An unknown unit leaves no row selected and the field in ZLN.
    field.clear();
    field.setDisplayUnit(7);
    EXPECT_EQ(units->currentIndex(), -1);
    QTest::keyClicks(spin, "1.5");
    EXPECT_EQ(field.value(), 150'000'000);

    // clear() returns to ZLN and an empty text.
    field.setDisplayUnit(ZelnoUnits::uZLN);
    field.setValue(COIN);
    field.clear();
    EXPECT_EQ(units->currentIndex(), 0);
    EXPECT_EQ(spin->text(), "");

    // The user property carries the amount.
    field.setProperty("value", QVariant::fromValue<qint64>(42));
    EXPECT_EQ(field.property("value").toLongLong(), 42);
    EXPECT_EQ(spin->text(), "0.00000042");
}

TEST_F(ZelnoAmountField, InvalidColouringClearsOnFocus)
{
    ::ZelnoAmountField field;
    AmountSpinBox* spin = field.spinBox();
    EXPECT_FALSE(field.validate()); // empty
    EXPECT_EQ(spin->styleSheet(), STYLE_INVALID);
    FocusIn(spin);
    EXPECT_EQ(spin->styleSheet(), "");

    QTest::keyClicks(spin, "3");
    EXPECT_TRUE(field.validate());
    EXPECT_EQ(spin->styleSheet(), "");

    field.setEnabled(false);
    EXPECT_FALSE(spin->isEnabled());
    EXPECT_FALSE(field.unitBox()->isEnabled());
}

} // namespace qt_tests
