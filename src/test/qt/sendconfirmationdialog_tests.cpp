/*
 * Drives the confirmation box whose Yes button stays disabled until a countdown ends. Where a test
 * shows the box, exec() blocks, so its clicks and checks are handed to OnModal first and run while
 * the box is up. Tick advances the countdown by hand, which lets the steps be checked without
 * waiting; one test leaves the work to the real timer.
 */
#include <qt/sendconfirmationdialog.h>

#include <test/qt/qt_fixture.h>

#include <QAbstractButton>
#include <QMetaObject>
#include <QPushButton>
#include <QTest>

namespace qt_tests {
namespace {

class SendConfirmationDialog : public QtTest
{
protected:
    /** One tick of the countdown, as the timer gives it. */
    static void Tick(::SendConfirmationDialog& box)
    {
        // Called by name through Qt's meta-object, so the slot need not be public. A renamed slot
        // still compiles, but invokeMethod then returns false and the assertion fails.
        ASSERT_TRUE(QMetaObject::invokeMethod(&box, "countDown"));
    }
};

TEST_F(SendConfirmationDialog, YesCountsDownAndIsEnabledAtTheThirdTick)
{
    ::SendConfirmationDialog box("Confirm send coins", "Are you sure?", "", "", 3, "Sign and send");
    QAbstractButton* yes = box.button(QMessageBox::Yes);
    ASSERT_NE(yes, nullptr);
    EXPECT_EQ(box.windowTitle(), "Confirm send coins");
    EXPECT_EQ(box.icon(), QMessageBox::Question);
    EXPECT_EQ(static_cast<QAbstractButton*>(box.defaultButton()), box.button(QMessageBox::Cancel));

    // Collected while the box is up and compared after it closes, so a failure prints the whole
    // sequence.
    std::vector<std::pair<QString, bool>> seen;
    OnModal([&](QWidget*) {
        seen.emplace_back(yes->text(), yes->isEnabled());
        // The ticks take the number from 3 to 2, to 1 and to 0, where it disappears and the button
        // is enabled.
        for (int i = 0; i < 3; ++i) {
            Tick(box);
            seen.emplace_back(yes->text(), yes->isEnabled());
        }
        QTest::mouseClick(yes, Qt::LeftButton);
    });
    EXPECT_EQ(box.exec(), QMessageBox::Yes);
    const std::vector<std::pair<QString, bool>> expected{{"Sign and send (3)", false},
                                                         {"Sign and send (2)", false},
                                                         {"Sign and send (1)", false},
                                                         {"Sign and send", true}};
    EXPECT_EQ(seen, expected);
}

TEST_F(SendConfirmationDialog, YesCannotBeClickedDuringTheCountdown)
{
    ::SendConfirmationDialog box("t", "q", "", "", 3, "Send");
    OnModal([&](QWidget*) {
        QTest::mouseClick(box.button(QMessageBox::Yes), Qt::LeftButton);
        // A disabled button ignores the click: the box is still up.
        EXPECT_TRUE(box.isVisible());
        // Without an answer the exec() below would not return.
        box.button(QMessageBox::Cancel)->click();
    });
    EXPECT_EQ(box.exec(), QMessageBox::Cancel);
}

TEST_F(SendConfirmationDialog, EnterAnswersCancelDuringAndAfterTheCountdown)
{
    // With 0 ticks Yes is disabled anyway; with 3 it could take the key, so this case shows that
    // Cancel is still the default.
    for (const int ticks : {0, 3}) {
        ::SendConfirmationDialog box("t", "q", "", "", 3, "Send");
        OnModal([&](QWidget*) {
            for (int i = 0; i < ticks; ++i) Tick(box);
            EXPECT_EQ(box.button(QMessageBox::Yes)->isEnabled(), ticks == 3);
            // Sent to the box, not to a button, so the box itself chooses which button Enter
            // presses.
            QTest::keyClick(&box, Qt::Key_Return);
        });
        EXPECT_EQ(box.exec(), QMessageBox::Cancel) << ticks << " ticks";
    }
}

TEST_F(SendConfirmationDialog, NoCountdownAndTheYesButtonsOwnText)
{
    // A countdown of 0 (or less) is ready at once.
    for (const int delay : {0, -2}) {
        ::SendConfirmationDialog box("t", "q", "", "", delay, "Create Unsigned");
        EXPECT_TRUE(box.button(QMessageBox::Yes)->isEnabled());
        EXPECT_EQ(box.button(QMessageBox::Yes)->text(), "Create Unsigned");
    }
    // An empty confirm text keeps the standard text and still counts down behind it.
    QMessageBox plain;
    // The standard text can vary with style and language, so it is taken from a plain box instead
    // of being written out here.
    plain.setStandardButtons(QMessageBox::Yes);
    const QString standard = plain.button(QMessageBox::Yes)->text();
    ::SendConfirmationDialog box("Confirm fee bump", "q", "", "", 2, "");
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), standard + " (2)");
    EXPECT_FALSE(box.button(QMessageBox::Yes)->isEnabled());
}

TEST_F(SendConfirmationDialog, TheTimerEnablesYesAfterItsSeconds)
{
    ::SendConfirmationDialog box("t", "q", "informative", "details", 1, "Send");
    QAbstractButton* yes = box.button(QMessageBox::Yes);
    bool enabled = false;
    OnModal([&](QWidget*) {
        // qWaitFor keeps events running, so the timer can fire. The limit is well above the one
        // second needed, and after a timeout the box is still cancelled and the test can report
        // the failure.
        enabled = QTest::qWaitFor([&] { return yes->isEnabled(); }, 5000);
        box.button(QMessageBox::Cancel)->click();
    });
    box.exec();
    EXPECT_TRUE(enabled);
    EXPECT_EQ(yes->text(), "Send");
    EXPECT_EQ(box.informativeText(), "informative");
    EXPECT_EQ(box.detailedText(), "details");
}

} // namespace
} // namespace qt_tests
