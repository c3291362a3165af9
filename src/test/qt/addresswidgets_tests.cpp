/*
 * Tests the small widgets and validators around address entry, the value combo box and the dust
 * check. The address tests depend on the globally selected network, which AddressTest sets to main
 * before each of its tests; whatever ValidAddress encodes follows that selection. AddressForm
 * builds a real, active window with two fields, since the address field judges its text when the
 * focus leaves it. The entry validator cleans and filters characters as they come in, while the
 * check validator judges a whole address, and the tests keep these two roles apart.
 */
#include <qt/guiutil.h>
#include <qt/guiutil/address.h>
#include <qt/qvalidatedlineedit.h>
#include <qt/qvaluecombobox.h>
#include <qt/zelnoaddressvalidator.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <interfaces/node.h>
#include <key_io.h>
#include <node/context.h>
#include <script/standard.h>
#include <test/lib/python_oracle.h>
#include <test/qt/qt_fixture.h>
#include <util/args.h>
#include <util/strencodings.h>

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace qt_tests {

// Address tests run on the main network unless they choose another.
class AddressTest : public QtTest
{
protected:
    // The network is chosen after the base fixture's setup, so that this choice is the one that
    // stands when the test starts.
    void SetUp() override
    {
        QtTest::SetUp();
        SelectParams(CBaseChainParams::MAIN);
    }
};
class ZelnoAddressValidator : public AddressTest
{
};
class QValidatedLineEdit : public AddressTest
{
};
// No address is involved here, so the fixture does without the choice of network.
class QValueComboBox : public QtTest
{
};

namespace {

/** A valid key-hash address of the selected network. */
QString ValidAddress()
{
    // The bytes run 1, 8, 15 and so on up to 19 * 7 + 1 = 134, so they fit a byte and the result
    // is the same on each call. The text depends on the network selected at that moment.
    uint160 hash;
    for (size_t i = 0; i < hash.size(); ++i) hash.begin()[i] = static_cast<unsigned char>(i * 7 + 1);
    return QString::fromStdString(EncodeDestination(PKHash(hash)));
}

/** Types text key by key; characters outside ASCII come as keys with text only. */
void TypeText(QWidget* widget, const QString& text)
{
    // Goes through UTF-16 units one at a time, so a refused character does not affect its
    // neighbours, unlike in a paste.
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80) {
            QTest::keyClick(widget, static_cast<char>(ch.unicode()));
        } else {
            // keyClick takes a plain char, so other characters are sent as an event that carries
            // only their text, much as an input method would deliver them.
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
}

/** A window with an address field and a second field to move the focus to. */
struct AddressForm {
    // Owns the widgets below through Qt's parent links; the plain pointers are valid as long as
    // the form lives and must not be deleted.
    QWidget window;
    // The parent handed to setupAddressWidget, which makes the field its focus proxy.
    QWidget* holder;
    ::QValidatedLineEdit* field;
    QLineEdit* other;

    AddressForm()
    {
        auto* layout = new QVBoxLayout(&window);
        holder = new QWidget(&window);
        auto* holder_layout = new QVBoxLayout(holder);
        field = new ::QValidatedLineEdit(holder);
        holder_layout->addWidget(field);
        other = new QLineEdit(&window);
        layout->addWidget(holder);
        layout->addWidget(other);
        ::GUIUtil::setupAddressWidget(field, holder);
        window.show();
        // Focus events reach the fields only in the active window, so the constructor waits for
        // activation before a test moves the focus.
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    void FocusField()
    {
        field->setFocus();
        // Lets the effects of the focus change finish before the caller looks at the field.
        QApplication::processEvents();
    }
    void FocusOther()
    {
        other->setFocus();
        QApplication::processEvents();
    }
    // Compares the whole style sheet, so a change to the error colour or its spelling has to be
    // made here too.
    bool Red() const { return field->styleSheet() == "background:#FF8080"; }
};

TEST_F(ZelnoAddressValidator, EntryValidatorCleansPastedAndRefusesTypedCharacters)
{
    AddressForm form;
    const QString address = ValidAddress();
    struct Case {
        QString input;
        bool paste; // else typed key by key
        QString result;
    };
    // Blanks of several kinds, including zero-width ones, are dropped from a paste wherever they
    // stand. One forbidden character refuses the whole paste, while in typed text only that
    // keystroke is lost: "a-b.c,d:e/f!" ends as "abcdef".
    const std::vector<Case> cases = {
        {"  " + address + "  ", true, address},
        {"\t" + address + "\n", true, address},
        {address.left(5) + QChar(0x00A0) + address.mid(5), true, address},
        {QChar(0x200B) + address + QChar(0xFEFF), true, address},
        {address.left(3) + QChar(0x2003) + address.mid(3) + "\r", true, address},
        {address + "I", true, ""},     // a refused paste leaves the field as it was
        {address + "-", true, ""},
        {"abIcOd", false, "abcd"},     // capital I and O refused
        {"a-b.c,d:e/f!", false, "abcdef"},
        {"\u00e9t\u00e9", false, "t"}, // no letters outside ASCII
        {"l1o0iL", false, "l1o0iL"},   // lower-case l, o and i and the zero pass while typing
        {"a b", false, "ab"},          // a typed blank is removed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        // Emptied for each case, so a refused paste is expected to leave an empty field.
        form.field->clear();
        form.FocusField();
        if (c.paste) {
            // The clipboard and Ctrl+V bring the text in as one piece, the way a user's paste
            // does.
            QApplication::clipboard()->setText(c.input);
            QTest::keyClick(form.field, Qt::Key_V, Qt::ControlModifier);
        } else {
            TypeText(form.field, c.input);
        }
        EXPECT_EQ(form.field->text(), c.result);
    }

    ZelnoAddressEntryValidator validator(nullptr);
    int pos = 0;
    QString empty;
    // Called directly, the validator rewrites its argument. A text that is empty from the start is
    // Intermediate, whereas one made of blanks only is cleaned to nothing and still Acceptable.
    EXPECT_EQ(validator.validate(empty, pos), QValidator::Intermediate);
    QString blanks = QString(" \t") + QChar(0x200B);
    EXPECT_EQ(validator.validate(blanks, pos), QValidator::Acceptable);
    EXPECT_EQ(blanks, "");
}

TEST_F(ZelnoAddressValidator, CheckValidatorJudgesTheWholeAddress)
{
    ZelnoAddressCheckValidator validator(nullptr);
    const QString address = ValidAddress();
    QString wrong_checksum = address;
    // Changes the last character whatever it is: "a" becomes "b", anything else becomes "a".
    wrong_checksum[wrong_checksum.size() - 1] = wrong_checksum.back() == 'a' ? 'b' : 'a';
    int pos = 0;
    for (const auto& [text, state] : std::vector<std::pair<QString, QValidator::State>>{
             {address, QValidator::Acceptable},
             {wrong_checksum, QValidator::Invalid},
             {address.left(10), QValidator::Invalid},
             // Witness version 2 at 32 bytes is an address; at 20 it could never be spent.
             {"zln1zzyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zygse5p384", QValidator::Acceptable},
             {"zln1zzyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3nwn6yq", QValidator::Invalid},
             {"", QValidator::Invalid}}) {
        // validate may change its argument, so each case works on a copy; the comparison below
        // shows that this validator leaves the text as it is.
        QString input = text;
        EXPECT_EQ(validator.validate(input, pos), state) << text.toStdString();
        EXPECT_EQ(input, text);
    }
}

TEST_F(QValidatedLineEdit, RedOnlyAfterFocusLeavesAWrongAddress)
{
    AddressForm form;
    // Counts judgements from here on; typing and then leaving the field must give exactly one.
    QSignalSpy checked(form.field, &::QValidatedLineEdit::validationDidChange);
    form.FocusField();
    QTest::keyClicks(form.field, "zln1qqqqqqqqqqqqq");
    EXPECT_FALSE(form.Red()); // typing never judges
    form.FocusOther();
    EXPECT_TRUE(form.Red());
    EXPECT_FALSE(form.field->isValid());
    EXPECT_EQ(checked.count(), 1);

    form.FocusField();
    EXPECT_FALSE(form.Red()); // focus
    form.FocusOther();
    ASSERT_TRUE(form.Red());
    // Sent straight to the field while the other one has the focus, so that the red can be lifted
    // by typing alone and not by a focus change.
    QTest::keyClick(form.field, Qt::Key_Q); // typing (the key goes to the field without focus change)
    EXPECT_FALSE(form.Red());
    // Turns the field red again, so that the next step shows what clear does by itself.
    form.FocusField();
    form.FocusOther();
    ASSERT_TRUE(form.Red());
    form.field->clear();
    EXPECT_FALSE(form.Red());
    EXPECT_TRUE(form.field->text().isEmpty());

    // Another wrong text, brought to red the usual way, because disabling is tested on a red
    // field.
    form.field->setText("zln1zzzz");
    form.FocusField();
    form.FocusOther();
    ASSERT_TRUE(form.Red());
    form.field->setEnabled(false);
    EXPECT_FALSE(form.Red());
    form.field->setEnabled(true); // enabling judges again
    EXPECT_TRUE(form.Red());

    // A correct address stays plain; a disabled field answers through its
    // check validator.
    form.field->setText(ValidAddress());
    form.FocusField();
    form.FocusOther();
    EXPECT_FALSE(form.Red());
    form.field->setEnabled(false);
    EXPECT_TRUE(form.field->isValid());
    form.field->setEnabled(true);

    // An empty field is valid.
    form.field->clear();
    // An empty text is Invalid to the check validator, yet the field must not turn red for it.
    form.FocusField();
    form.FocusOther();
    EXPECT_FALSE(form.Red());
    // Giving the focus to the holder therefore puts the cursor into the address field.
    EXPECT_EQ(form.holder->focusProxy(), form.field);
}

TEST_F(QValidatedLineEdit, PlaceholderExampleIsNeverAnAddress)
{
    // The example depends on the network, so each one gets a new field, set up after its
    // selection.
    for (const std::string& chain : {CBaseChainParams::MAIN, CBaseChainParams::TESTNET, CBaseChainParams::SIGNET,
                                     CBaseChainParams::REGTEST}) {
        SCOPED_TRACE(chain);
        SelectParams(chain);
        QWidget parent;
        ::QValidatedLineEdit field(&parent);
        ::GUIUtil::setupAddressWidget(&field, &parent);
        const QString placeholder = field.placeholderText();
        ASSERT_TRUE(placeholder.startsWith("Enter a Zelno address (e.g. ")) << placeholder.toStdString();
        ASSERT_TRUE(placeholder.endsWith(")"));
        // The lead-in is 28 characters long, and the 29th one removed is the closing bracket.
        const QString example = placeholder.mid(28, placeholder.size() - 29);
        ASSERT_FALSE(example.isEmpty());
        // Checked against all four networks, not just the selected one, so the example cannot be
        // pasted and used anywhere.
        for (const std::string& net : {CBaseChainParams::MAIN, CBaseChainParams::TESTNET, CBaseChainParams::SIGNET,
                                       CBaseChainParams::REGTEST}) {
            EXPECT_FALSE(IsValidDestinationString(example.toStdString(), *CreateChainParams(gArgs, net))) << net;
        }
        // It begins as this network's addresses do: Python's bech32 (the
        // standard's reference algorithm) of the version 0 program of the filler
        // bytes under the network's prefix, all but the checksum's last character.
        const std::vector<std::string> out = test::RunPython(
            "import sys\n"
            "C = 'qpzry9x8gf2tvdw0s3jn54khce6mua7l'\n"
            "def polymod(values):\n"
            "    g = [0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3]; c = 1\n"
            "    for v in values:\n"
            "        b = c >> 25; c = (c & 0x1ffffff) << 5 ^ v\n"
            "        for i in range(5): c ^= g[i] if (b >> i) & 1 else 0\n"
            "    return c\n"
            "hrp = sys.stdin.readline().strip()\n"
            "data = [0]; acc = 0; bits = 0\n"
            "for byte in bytes.fromhex('eb15231dfceb60925886b67d065299925915aeb1'):\n"
            "    acc = (acc << 8) | byte; bits += 8\n"
            "    while bits >= 5: bits -= 5; data.append((acc >> bits) & 31)\n"
            "if bits: data.append((acc << (5 - bits)) & 31)\n"
            "mod = polymod([ord(x) >> 5 for x in hrp] + [0] + [ord(x) & 31 for x in hrp] + data + [0] * 6) ^ 1\n"
            "print(hrp + '1' + ''.join(C[d] for d in data + [(mod >> 5 * (5 - i)) & 31 for i in range(6)]))\n",
            {Params().Bech32HRP()});
        ASSERT_EQ(out.size(), 1U);
        // The reference address itself must be valid; then the single differing character at the
        // end is what makes the example invalid.
        ASSERT_TRUE(IsValidDestinationString(out[0])) << out[0];
        EXPECT_EQ(example.toStdString().substr(0, out[0].size() - 1), out[0].substr(0, out[0].size() - 1));
        // With the prefix "zln" that is 3 + 1 + 1 + 32 + 6 = 43 characters: prefix, separator,
        // version, 20 bytes in groups of five bits, and checksum. The first 42 must agree.
        EXPECT_EQ(example.size(), static_cast<int>(out[0].size()));
        EXPECT_NE(example.toStdString().back(), out[0].back());
        EXPECT_EQ(field.font().family(), ::GUIUtil::fixedPitchFont().family());
    }
    // The selection is global and the loop left it on the last network.
    SelectParams(CBaseChainParams::MAIN);
}

TEST_F(QValueComboBox, ValueIsTheDataOfTheCurrentItem)
{
    ::QValueComboBox box;
    box.addItem("Black", "black");
    box.addItem("Blue", "blue");
    box.addItem("Number", 7);
    // Attached after the items are in, so that filling the box is not counted. The first item
    // added became the current one, hence "black" below.
    QSignalSpy changed(&box, &::QValueComboBox::valueChanged);
    EXPECT_EQ(box.value(), "black");

    box.setValue("blue");
    EXPECT_EQ(box.currentIndex(), 1);
    EXPECT_EQ(changed.count(), 1);
    // "Blue" is the text of an item but not its data. Looking it up finds nothing, which clears
    // the selection, and that counts as a change.
    box.setValue("Blue"); // case matters: no item
    EXPECT_EQ(box.currentIndex(), -1);
    EXPECT_FALSE(box.value().isValid());
    EXPECT_EQ(changed.count(), 2);
    box.setValue("white");
    EXPECT_EQ(changed.count(), 2); // still none: no change
    // Item data may be of another type; the number is found and returned as a number.
    box.setValue(7);
    EXPECT_EQ(box.value(), 7);
    EXPECT_EQ(changed.count(), 3);

    box.setItemData(0, "first", Qt::ToolTipRole);
    // From here on values are looked up and read under this role, so only the item given "first"
    // above can match.
    box.setRole(Qt::ToolTipRole);
    box.setValue("first");
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(box.value(), "first");
    // The mapper's property is this value.
    EXPECT_STREQ(box.metaObject()->userProperty().name(), "value");
}

TEST_F(GUIUtil, IsDustAtTheNodesDustRelayFee)
{
    // Chosen before the addresses are made, because they are encoded for the selected network.
    SelectParams(CBaseChainParams::MAIN);
    // Declared before the node interface, which holds a pointer to it, so that it outlives the
    // interface.
    node::NodeContext context;
    const std::unique_ptr<interfaces::Node> node = interfaces::MakeNode(&context);
    const QString p2pkh = ValidAddress();
    const QString mldsa = QString::fromStdString(EncodeDestination(WitnessV2MLDSA(uint256::ONE)));
    struct Case {
        QString address;
        CAmount amount;
        bool dust;
    };
    // The threshold is the size of the output plus that of the input spending it, at 30 zelnits
    // per byte, and the exact amount is no longer dust. A key-hash output gives 34 + 148 = 182
    // bytes, so 5460; the ML-DSA output gives 43 + 67 = 110 bytes, so 3300.
    const std::vector<Case> cases = {
        {p2pkh, 5459, true}, {p2pkh, 5460, false}, {p2pkh, 0, true},
        {mldsa, 3299, true}, {mldsa, 3300, false}, {mldsa, 0, true},
        // Undecodable: the empty script's threshold (9 + 148 bytes at 30 zelnits per byte).
        {"not an address", 4709, true}, {"not an address", 4710, false}, {"", 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(::GUIUtil::isDust(*node, c.address, c.amount), c.dust)
            << c.address.toStdString() << " " << c.amount;
    }
}

} // namespace
} // namespace qt_tests
