// The open-URI dialog as a user meets it: typing into the field and pressing
// OK, from File > Open URI… of the main window through the payment server.

#include <test/qt/address_helpers.h>
#include <test/qt/paymentserver_fixture.h>
#include <test/qt/zelnogui_fixture.h>

#include <consensus/amount.h>
#include <qt/openuridialog.h>
#include <qt/qvalidatedlineedit.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace qt_tests {
namespace {

// Adds a payment server to the main window's fixture. It has the dialog's own name, so the tests
// write ::OpenURIDialog for the real class.
class OpenURIDialog : public ZelnoGUI
{
protected:
    /** The shown, active main window handing the URIs it is given to a ready
     *  payment server, whose requests land in m_seen. */
    void ShowWithServer()
    {
        ::PaymentServer& server = m_server.emplace(nullptr, false);
        // Watching begins before uiReady, so a request signalled during that call would be
        // recorded too.
        m_seen.Watch(server);
        server.uiReady();
        QObject::connect(&Window(), &::ZelnoGUI::receivedURI, &server, &::PaymentServer::handleURIOrFile);
        ShowActive();
    }

    // Empty until ShowWithServer runs; the test of the dialog alone never creates a server.
    std::optional<::PaymentServer> m_server;
    ServerSignals m_seen;
};

QValidatedLineEdit* Field(QWidget* dlg) { return dlg->findChild<QValidatedLineEdit*>("uriEdit"); }

// Replaces the field's text by keyboard, then clicks OK. Selecting all and deleting first matters
// because a refused text stays in the field, and the next one would otherwise be added to it.
void TypeAndOk(QWidget* dlg, const QString& text)
{
    QValidatedLineEdit* field = Field(dlg);
    ASSERT_TRUE(field);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
    QPushButton* ok = dlg->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
    QTest::mouseClick(ok, Qt::LeftButton);
}

TEST_F(OpenURIDialog, RefusesAMalformedURIInPlaceAndTakesAGoodOne)
{
    ::OpenURIDialog dlg(nullptr);
    EXPECT_EQ(dlg.windowTitle(), "Open Zelno URI");
    EXPECT_EQ(dlg.findChild<QLabel*>("label")->text(), "URI:");
    ASSERT_TRUE(Field(&dlg));
    EXPECT_EQ(Field(&dlg)->placeholderText(), "zelno:");
    dlg.show();

    // The address is well formed, so the first two refusals below come from the query: an amount
    // with two decimal points, and a required parameter that nobody knows.
    const QString address = StrangerAddress(StrangerKind::MLDSA, 9);
    struct Case {
        QString text;
        bool accepted;
    };
    // A URI is taken on its form: its address is checked once the payment server handles it.
    const std::vector<Case> refused{
        {"zelno:" + address + "?amount=1.5.2", false},
        {"zelno:" + address + "?req-unknown=1", false},
        {"https://shop.example/pay?amount=1", false},
        {"", false},
    };
    // One dialog goes through all the cases, so each starts from the refused state the previous
    // one left.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.text.toStdString());
        TypeAndOk(&dlg, c.text);
        EXPECT_TRUE(dlg.isVisible());
        // Rejected is also a QDialog's initial result, so it is the visibility check above that
        // shows OK left the dialog open.
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_FALSE(Field(&dlg)->isValid());
        EXPECT_TRUE(Field(&dlg)->styleSheet().contains("#FF8080"));
        EXPECT_EQ(dlg.getURI(), c.text) << "the text stays for correcting";
    }
    // Taken by the same dialog after four refusals: an earlier error must not block a corrected
    // text.
    const QString good = "zelno:" + address + "?amount=1.5&label=Shop";
    TypeAndOk(&dlg, good);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.getURI(), good);
}

TEST_F(OpenURIDialog, WindowHandsTheTypedURIToThePaymentServer)
{
    ShowWithServer();
    const ServerSignals& seen = m_seen;

    const QString address = StrangerAddress(StrangerKind::SLHDSA, 5);
    bool screen_taken = false;
    // Installed before openClicked, which returns only once the modal dialog has closed; the
    // handler works the dialog from inside that call. The refused URI leaves it open, and the good
    // one closes it.
    OnModal([&](QWidget* modal) {
        ASSERT_TRUE(qobject_cast<::OpenURIDialog*>(modal));
        TypeAndOk(modal, "zelno:" + address + "?amount=abc");
        EXPECT_TRUE(modal->isVisible());
        SaveScreen(*modal, "open-uri-refused");
        screen_taken = true;
        TypeAndOk(modal, "zelno:" + address + "?amount=0.25&message=Order%2042");
    });
    Window().openClicked();
    // Exactly one request: the refused amount must not have reached the server. The assertion also
    // guards the indexing below.
    ASSERT_EQ(seen.requests.size(), 1U);
    EXPECT_EQ(seen.requests[0].address, address);
    // 0.25 coins at 100,000,000 units each.
    EXPECT_EQ(seen.requests[0].amount, 25'000'000);
    EXPECT_EQ(seen.requests[0].message, "Order 42");
    EXPECT_TRUE(screen_taken);

    // Cancel hands nothing on.
    OnModal([](QWidget* modal) {
        QTest::mouseClick(modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    Window().openClicked();
    // Still the single request from the first opening.
    EXPECT_EQ(seen.requests.size(), 1U);
}

TEST_F(OpenURIDialog, OpensReadyForTypingIntoItsField)
{
    // Unlike the tests above, this one never sets the focus itself, so it fails if the dialog
    // opens with the focus elsewhere.
    ShowWithServer();
    const ServerSignals& seen = m_seen;

    // Typed at once, as the keyboard sends it: to whatever has the focus.
    const QString uri = "zelno:" + StrangerAddress(StrangerKind::MLDSA, 3) + "?amount=2";
    // Filled in by the handler and compared after the dialog has closed.
    QString focused;
    QString typed;
    OnModal([&](QWidget* modal) {
        // Key presses follow the focus, and the application has a focus widget only while one of
        // its windows is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(modal));
        QWidget* focus = QApplication::focusWidget();
        focused = focus ? focus->objectName() : QString();
        QTest::keyClicks(focus, uri);
        typed = Field(modal)->text();
        SaveScreen(*modal, "open-uri-typed");
        if (focus) QTest::keyClick(focus, Qt::Key_Return);
        // If Return did not close the dialog, rejecting it lets openClicked return, and the test
        // fails on the request count instead of hanging.
        if (modal->isVisible()) static_cast<QDialog*>(modal)->reject();
    });
    Window().openClicked();
    EXPECT_EQ(focused, "uriEdit");
    EXPECT_EQ(typed, uri);
    ASSERT_EQ(seen.requests.size(), 1U);
    EXPECT_EQ(seen.requests[0].amount, 2 * COIN);
}

} // namespace
} // namespace qt_tests
