/*
 * Drives ::Notificator without a tray icon through its three message classes, checking which of
 * them opens a modal box and what that box holds.
 */
#include <qt/notificator.h>

#include <test/qt/qt_fixture.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

#include <vector>

namespace qt_tests {
namespace {

class Notificator : public QtTest
{
};

// Without a tray only a critical notification shows anything, and then a modal
// critical box with the single button Ok.
TEST_F(Notificator, WithoutTrayOnlyCriticalShowsABox)
{
    QWidget parent;
    ::Notificator notificator("Zelno-Qt", nullptr, &parent);
    EXPECT_EQ(notificator.mode(), ::Notificator::None);

    for (auto cls : {::Notificator::Information, ::Notificator::Warning}) {
        notificator.notify(cls, "Title", "Text");
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }

    bool seen = false;
    // Set up before notify, because the modal box holds that call until it is closed; the Return
    // key at the end presses Ok and lets it go on.
    OnModal([&seen, &parent](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_TRUE(box);
        seen = true;
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->windowTitle(), "Title");
        EXPECT_EQ(box->text(), "Bad news");
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        EXPECT_EQ(box->parentWidget(), &parent);
        QTest::keyClick(box, Qt::Key_Return);
    });
    notificator.notify(::Notificator::Critical, "Title", "Bad news");
    // Without this the test would pass even if no box appeared, since the checks sit inside the
    // handler.
    EXPECT_TRUE(seen);
}

} // namespace
} // namespace qt_tests
