/*
 * Drives the GUI's dialog, window, view, clipboard and connection helpers through real widgets and
 * simulated key and mouse input. Where a helper blocks in a modal dialog, a callback registered
 * beforehand operates that dialog; where a worker thread has to wait for the GUI thread, the test
 * keeps handling events until the worker is done. Exceptions thrown in slots end up in lists held
 * by TestApp(), which the tests read back. Some tests change state shared by the whole
 * application, such as the palette, the clipboard, the application name and the selected chain, so
 * the order of setting and restoring matters.
 */
#include <chainparams.h>
#include <chainparamsbase.h>
#include <qt/exceptionsafeconnect.h>
#include <qt/guiutil/dialogs.h>
#include <qt/guiutil/filters.h>
#include <qt/guiutil/views.h>
#include <qt/guiutil/windows.h>
#include <qt/platformstyle.h>
#include <qt/themedlabel.h>

#include <test/qt/qt_fixture.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qt_tests {
namespace {

// getSaveFileName() returns only when its modal dialog has closed, so the keystrokes that close it
// have to be handed to OnModal() before the call.
TEST_F(GUIUtil, SaveDialogAppendsFilterSuffix)
{
    struct Case {
        const char* typed; // null: cancel
        const char* expected;
    };
    // A name with no suffix, or with only a trailing dot, takes the filter's suffix. A suffix
    // typed by the user wins, so qr.jpg stays as it is under a PNG filter.
    const std::vector<Case> cases = {
        {"qr", "qr.png"},
        {"qr.", "qr.png"},
        {"qr.jpg", "qr.jpg"},
        {nullptr, ""},
    };
    // A folder of its own: the dialog keeps its state in the settings store beside it.
    const QDir dir(m_settings_dir->filePath("save"));
    ASSERT_TRUE(QDir().mkpath(dir.path()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "cancel");
        OnModal([&c](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            // An ASSERT in here leaves only the lambda, not the test, so the checks after
            // getSaveFileName() still run.
            ASSERT_TRUE(dialog);
            if (!c.typed) {
                QTest::keyClick(dialog, Qt::Key_Escape);
                return;
            }
            // This is the object name inside Qt's own file dialog. A native desktop dialog would
            // have no such child, so the test needs the Qt one.
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_TRUE(edit);
            edit->clear();
            QTest::keyClicks(edit, c.typed);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        // A value the helper would not produce, so that a suffix it never wrote shows up, also on
        // cancel, where it has to be set to empty.
        QString suffix = "unset";
        const QString name = ::GUIUtil::getSaveFileName(nullptr, "Save QR code", dir.path(), "PNG Image (*.png)", &suffix);
        EXPECT_EQ(name, c.typed ? QDir::toNativeSeparators(dir.filePath(c.expected)) : QString());
        // Cancelling chooses no filter, so no suffix either; the dialog itself writes nothing.
        EXPECT_EQ(suffix, c.typed ? "png" : "");
        EXPECT_TRUE(dir.entryList(QDir::Files).isEmpty());
    }
    EXPECT_EQ(::GUIUtil::FilterSuffix("Comma separated file (*.csv)"), "csv");
    EXPECT_EQ(::GUIUtil::FilterSuffix("All files"), "");
}

TEST_F(GUIUtil, LongToolTipsBecomeRichText)
{
    ::GUIUtil::ToolTipToRichTextFilter filter(80);
    // Installed on the application, the filter sees events for every widget. setToolTip() sends
    // its change event before it returns, so the rewritten text can be read back at once.
    qApp->installEventFilter(&filter);
    QWidget widget;
    // Exactly at the limit, so it stays plain. The next text is one over it: 78 letters, an
    // ampersand, a newline and a c make 81.
    const QString eighty(80, 'a');
    const QString long_plain = QString(78, 'b') + "&\nc";
    // Over the limit but rich text already: wrapping and escaping it again would show its tags to
    // the user.
    const QString long_rich = "<qt>" + QString(90, 'd') + "</qt>";
    struct Case {
        QString tooltip;
        QString expected;
    };
    const std::vector<Case> cases = {
        {eighty, eighty},
        {long_plain, "<qt>" + QString(78, 'b') + "&amp;<br>\nc</qt>"},
        {long_rich, long_rich},
    };
    for (const Case& c : cases) {
        widget.setToolTip(c.tooltip);
        EXPECT_EQ(widget.toolTip(), c.expected);
    }
    qApp->removeEventFilter(&filter);
}

TEST_F(GUIUtil, LabelSelectionClearedOnFocusOutButNotForItsPopup)
{
    ::GUIUtil::LabelOutOfFocusEventFilter filter;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel("some text to copy");
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFocusPolicy(Qt::StrongFocus);
    auto* other = new QLineEdit;
    layout->addWidget(label);
    layout->addWidget(other);
    label->installEventFilter(&filter);
    window.show();
    window.activateWindow();
    // Focus events depend on the window being active, so none of the focus steps below mean
    // anything before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    label->setFocus(Qt::OtherFocusReason);
    label->setSelection(0, 4);
    ASSERT_TRUE(label->hasSelectedText());

    // The label's own pop-up takes the focus: the selection stays for copying.
    QMenu menu(label);
    menu.addAction("Copy");
    menu.popup(label->mapToGlobal(QPoint(2, 2)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    // Lets the focus change caused by the menu reach the label, so that the check comes after the
    // filter has had its chance to clear the selection.
    QApplication::processEvents();
    EXPECT_TRUE(label->hasSelectedText());
    menu.close();
    QApplication::processEvents();

    // Any other loss of focus clears it.
    label->setFocus(Qt::OtherFocusReason);
    label->setSelection(0, 4);
    // Confirms that there is a selection to lose; without it the final check could pass on a label
    // that had none.
    ASSERT_TRUE(label->hasSelectedText());
    QTest::mouseClick(other, Qt::LeftButton);
    ASSERT_TRUE(other->hasFocus());
    EXPECT_FALSE(label->hasSelectedText());
}

TEST_F(GUIUtil, IsObscuredByWindowOverCorner)
{
    QWidget window;
    window.setGeometry(100, 100, 200, 160);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(::GUIUtil::isObscured(&window));
    EXPECT_TRUE(::GUIUtil::checkPoint(QPoint(0, 0), &window));

    QWidget cover;
    cover.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // The window spans x 100 to 299 and y 100 to 259, so the cover hides its last 20 by 20 pixels.
    // In window coordinates that takes in the corner (199, 159) but leaves (0, 0) free.
    cover.setGeometry(280, 240, 50, 50); // over the bottom-right corner only
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    cover.raise();
    QApplication::processEvents();
    // One covered corner is enough for the window to count as obscured, although its top left
    // corner is still visible.
    EXPECT_TRUE(::GUIUtil::isObscured(&window));
    EXPECT_TRUE(::GUIUtil::checkPoint(QPoint(0, 0), &window));
    EXPECT_FALSE(::GUIUtil::checkPoint(QPoint(199, 159), &window));
    cover.hide();
    QApplication::processEvents();
    EXPECT_FALSE(::GUIUtil::isObscured(&window));
}

TEST_F(GUIUtil, FittingLeavesRoomForTheFrameAWindowHasOrWillHave)
{
    // Content far taller than the area: the window ends as tall as the area less its frame.
    class Tall : public QWidget
    {
    public:
        QSize sizeHint() const override { return {300, 2000}; }
    };
    // The area starts away from the origin, so that a helper that used only its size would fail
    // the position check.
    const QRect area(10, 20, 640, 480);
    struct Case {
        const char* name;
        std::function<void(QDialog&)> prepare;
    };
    // The states differ in what is known about the frame: nothing yet, a frame still to come, no
    // frame at all, or one that can be measured.
    const std::vector<Case> cases = {
        {"not yet set up by Qt", [](QDialog&) {}},
        {"titled, not yet shown", [](QDialog& d) { d.setWindowTitle("Fit"); }},
        {"frameless", [](QDialog& d) { d.setWindowFlags(d.windowFlags() | Qt::FramelessWindowHint); }},
        {"shown", [](QDialog& d) {
             d.show();
             ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog dialog;
        (new QVBoxLayout(&dialog))->addWidget(new Tall);
        // A start size unlike the expected one, so the height check passes only if SizeToContent()
        // has resized the dialog.
        dialog.resize(200, 100);
        c.prepare(dialog);
        // The frame a user sees: what the platform drew around a shown window,
        // else a title bar of the style's height, and nothing on a frameless one.
        QMargins frame;
        if (!(dialog.windowFlags() & Qt::FramelessWindowHint)) {
            const QRect outer = dialog.frameGeometry();
            const QRect inner = dialog.geometry();
            // Equal rectangles mean that the platform drew no frame around the shown window; the
            // title bar height is then expected just as for a window not yet shown.
            frame = dialog.isVisible() && outer != inner
                        ? QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                                   outer.bottom() - inner.bottom())
                        : QMargins(0, dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &dialog), 0, 0);
        }
        // Margins are compared as text so that a failure prints the four numbers.
        const auto text = [](const QMargins& m) {
            return QString("%1 %2 %3 %4").arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom()).toStdString();
        };
        EXPECT_EQ(text(::GUIUtil::FrameMargins(&dialog)), text(frame));

        ::GUIUtil::SizeToContent(&dialog, area);
        // With a title bar of 24 pixels and no other border, for example, the content may be 480 -
        // 24 = 456 pixels tall.
        const int height = area.height() - frame.top() - frame.bottom();
        // A window system may apply a new size later than the call, so the height is polled for up
        // to five seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.height() == height; }, 5000)) << dialog.height();
        EXPECT_LE(dialog.width(), area.width() - frame.left() - frame.right());
        // Placed from beyond the area's top left corner, its frame comes inside.
        dialog.move(area.topLeft() - QPoint(100, 100));
        ::GUIUtil::FitToArea(&dialog, area);
        // move() places the frame, while geometry() leaves the frame out. With margins of 0 on the
        // left and 24 on top, the content's corner is therefore expected at (10, 44).
        const QPoint corner = area.topLeft() + QPoint(frame.left(), frame.top());
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.geometry().topLeft() == corner; }, 5000))
            << dialog.geometry().x() << "," << dialog.geometry().y();
    }
}

TEST_F(GUIUtil, CopyAndHasEntryDataUseFirstSelectedRow)
{
    QStandardItemModel model(3, 2);
    // The empty text in row 1 separates a selected row from a selected row that has data.
    const char* texts[3][2] = {{"a0", "b0"}, {"a1", ""}, {"a2", "b2"}};
    for (int r = 0; r < 3; ++r) {
        // The model takes ownership of each item, so none is deleted here.
        for (int c = 0; c < 2; ++c) model.setItem(r, c, new QStandardItem(texts[r][c]));
    }
    QTableView view;
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    ::GUIUtil::setClipboard("before");
    // With nothing selected there is no data, and copying must leave the clipboard as it was
    // rather than empty it.
    EXPECT_FALSE(::GUIUtil::hasEntryData(&view, 0, Qt::DisplayRole));
    ::GUIUtil::copyEntryData(&view, 0, Qt::DisplayRole);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    EXPECT_TRUE(::GUIUtil::getEntryData(nullptr, 0).isEmpty());

    // Click row 2, then control-click row 1: row 2 is the first selected.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(model.index(2, 0)).center());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, view.visualRect(model.index(1, 0)).center());
    ASSERT_EQ(::GUIUtil::getEntryData(&view, 1).size(), 2);
    ::GUIUtil::copyEntryData(&view, 1, Qt::DisplayRole);
    // Sorted by row, the selection would begin with row 1 and its empty second column would be
    // copied instead of b2.
    EXPECT_EQ(QApplication::clipboard()->text(), "b2");
    EXPECT_TRUE(::GUIUtil::hasEntryData(&view, 1, Qt::DisplayRole));

    // Row 1 first: its second column is empty.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(model.index(1, 0)).center());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, view.visualRect(model.index(0, 0)).center());
    // Row 0 is selected too and has b0, but only the first selected row decides the answer.
    EXPECT_FALSE(::GUIUtil::hasEntryData(&view, 1, Qt::DisplayRole));
    EXPECT_TRUE(::GUIUtil::hasEntryData(&view, 0, Qt::DisplayRole));
}

// A receiver whose methods throw what the test asks for.
class Thrower : public QObject
{
public:
    // The unused bool is there to match the argument of QAction::triggered.
    void nonFatal(bool) { throw NonFatalCheckError("x > 0", "thrower.cpp", 7, "nonFatal"); }
    void runtime(bool) { throw std::runtime_error(objectName().toStdString()); }
    // An int is no std::exception and carries no message, so the report must fall back to a fixed
    // text.
    void integer(bool) { throw 42; }
};

TEST_F(GUIUtil, ExceptionSafeConnectReportsToApplication)
{
    // Built from the same arguments as in Thrower::nonFatal(), since they become part of the
    // message; change both together.
    const std::string non_fatal_text = NonFatalCheckError("x > 0", "thrower.cpp", 7, "nonFatal").what();
    struct Case {
        void (Thrower::*method)(bool);
        bool non_fatal;
        QString text;
    };
    const std::vector<Case> cases = {
        {&Thrower::nonFatal, true, QString::fromStdString(non_fatal_text)},
        {&Thrower::runtime, false, "boom"},
        {&Thrower::integer, false, "Unknown failure occurred."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Both lists outlive a round, so reports of the previous case must go before the exact
        // comparison below.
        TestApp().non_fatal.clear();
        TestApp().runaway.clear();
        QAction sender;
        Thrower receiver;
        // Thrower::runtime() uses this name as its message, which is where the expected "boom"
        // comes from.
        receiver.setObjectName("boom");
        ::GUIUtil::ExceptionSafeConnect(&sender, &QAction::triggered, &receiver, c.method);
        sender.trigger();
        // The report must land in exactly one list. Both are read right after trigger(), so it has
        // to be complete by the time that returns.
        EXPECT_EQ(TestApp().non_fatal, c.non_fatal ? QStringList{c.text} : QStringList{});
        EXPECT_EQ(TestApp().runaway, c.non_fatal ? QStringList{} : QStringList{c.text});
    }
}

// The direct connection makes the slot throw on the worker although the receiver belongs to the
// GUI thread. The report then has to cross to the GUI thread, with the worker held until it is
// handled.
TEST_F(GUIUtil, ExceptionSafeConnectFromWorkerThreadWaitsForGUI)
{
    QAction sender;
    Thrower receiver;
    receiver.setObjectName("from worker");
    ::GUIUtil::ExceptionSafeConnect(&sender, &QAction::triggered, &receiver, &Thrower::runtime, Qt::DirectConnection);
    // The GUI thread must keep handling events until this is set. Going straight to join() would
    // deadlock: the worker waits for the GUI thread and the GUI thread for the worker.
    std::atomic<bool> done{false};
    QStringList seen_by_worker;
    std::thread worker([&] {
        sender.trigger();
        seen_by_worker = TestApp().runaway; // the report has been handled already
        done = true;
    });
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    // The list was copied on the worker, which proves that the report was there when trigger()
    // returned and not just some time later.
    EXPECT_EQ(seen_by_worker, QStringList{"from worker"});
}

TEST_F(GUIUtil, BlockingGUIThreadConnection)
{
    // On the GUI thread itself the connection must be direct, because a blocking queued call to
    // one's own thread would wait forever.
    EXPECT_EQ(::GUIUtil::blockingGUIThreadConnection(), Qt::DirectConnection);
    std::atomic<bool> done{false};
    Qt::ConnectionType worker_type{Qt::AutoConnection};
    QThread* ran_on{nullptr};
    bool ran_before_return{false};
    std::thread worker([&] {
        worker_type = ::GUIUtil::blockingGUIThreadConnection();
        // A blocking queued call returns only after the lambda has run on the thread of qApp, so
        // the worker can look at ran_on right after it.
        QMetaObject::invokeMethod(qApp, [&] { ran_on = QThread::currentThread(); }, worker_type);
        ran_before_return = ran_on != nullptr;
        done = true;
    });
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(worker_type, Qt::BlockingQueuedConnection);
    EXPECT_EQ(ran_on, qApp->thread());
    EXPECT_TRUE(ran_before_return);
}

TEST_F(GUIUtil, ThemedLabelFollowsPaletteAndClickableLabelsReport)
{
    // The palette belongs to the whole application, so it is kept here and put back at the end.
    const QPalette saved = QApplication::palette();
    auto set_colors = [](const QColor& text, const QColor& highlight) {
        QPalette p = QApplication::palette();
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Highlight, highlight);
        QApplication::setPalette(p);
    };
    // Declared before the label, and so destroyed after it, because the label is given only a raw
    // pointer to the style.
    const std::unique_ptr<const PlatformStyle> style(PlatformStyle::instantiate("other"));
    set_colors(Qt::black, QColor(100, 180, 255));
    ::GUIUtil::ClickableLabel label(style.get());
    EXPECT_FALSE(::GUIUtil::HasPixmap(&label));
    EXPECT_TRUE(::GUIUtil::GetImage(&label).isNull());
    label.setThemedPixmap(":/icons/warning", 32, 32);
    ASSERT_TRUE(::GUIUtil::HasPixmap(&label));

    // The colour of the most opaque pixel, which carries the tint exactly.
    auto ink = [&label] {
        // This format does not premultiply colour by alpha, so a pixel's colour can be compared as
        // it stands.
        const QImage img = ::GUIUtil::GetImage(&label).convertToFormat(QImage::Format_ARGB32);
        QRgb best = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                if (qAlpha(img.pixel(x, y)) > qAlpha(best)) best = img.pixel(x, y);
            }
        }
        // Going through QColor drops the alpha and makes the value opaque, like the colours it is
        // compared with.
        return QColor(best).rgb();
    };
    EXPECT_EQ(::GUIUtil::GetImage(&label).size(), QSize(32, 32));
    // With black text the icon is tinted ZelnoBlue and not in the highlight colour; with white
    // text, below, it takes the highlight colour. The label must redo its pixmap for that without
    // being given the icon again.
    EXPECT_EQ(ink(), ZelnoBlue.rgb());
    set_colors(Qt::white, QColor(200, 220, 255));
    QApplication::processEvents();
    EXPECT_EQ(ink(), QColor(200, 220, 255).rgb());

    QSignalSpy spy(&label, &::GUIUtil::ClickableLabel::clicked);
    label.resize(40, 40);
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    // Press and release together must give one signal, carrying the position in the label's own
    // coordinates.
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 6));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toPoint(), QPoint(5, 6));
    QApplication::setPalette(saved);
}

TEST_F(GUIUtil, ShortcutsCloseWindowAndClickButton)
{
    QWidget window;
    auto* button = new QPushButton("Go", &window);
    ::GUIUtil::handleCloseWindowShortcut(&window);
    ::GUIUtil::AddButtonShortcut(button, QKeySequence(static_cast<int>(Qt::ALT) | static_cast<int>(Qt::Key_G)));
    QSignalSpy clicked(button, &QPushButton::clicked);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_G, Qt::AltModifier);
    // wait() counts only signals sent after it is called, so the click has to come from the event
    // loop and not from within keyClick() above.
    EXPECT_TRUE(clicked.wait(2000));
    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(GUIUtil, ProgressDialogsAreTitledAsTheMainWindowOnEachNetwork)
{
    struct Case {
        const std::string chain;
        const char* title;
    };
    // The main chain comes last, so that the parameters selected when the test ends are those of
    // main.
    const std::vector<Case> cases = {
        {CBaseChainParams::TESTNET, "Zelno Core - [test]"},
        {CBaseChainParams::SIGNET, "Zelno Core - [signet]"},
        {CBaseChainParams::REGTEST, "Zelno Core - [regtest]"},
        {CBaseChainParams::MAIN, "Zelno Core"},
    };
    // Whatever the application's name (it keeps each network's settings apart).
    const QString name_before = QCoreApplication::applicationName();
    // A title built from this name would match none of the expected ones.
    QCoreApplication::setApplicationName("Zelno-Qt-regtest");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chain);
        SelectParams(c.chain);
        QProgressDialog untitled("Rescanning…", "Cancel", 0, 100);
        ::GUIUtil::PolishProgressDialog(&untitled);
        EXPECT_EQ(untitled.windowTitle(), c.title);
        // Qt by default holds a progress dialog back for some seconds; zero lets it show at once.
        EXPECT_EQ(untitled.minimumDuration(), 0);
        QProgressDialog titled("Rescanning…", "Cancel", 0, 100);
        titled.setWindowTitle("Own title");
        ::GUIUtil::PolishProgressDialog(&titled);
        EXPECT_EQ(titled.windowTitle(), "Own title");
    }
    QCoreApplication::setApplicationName(name_before);
}

TEST_F(GUIUtil, ALabelBreaksAnywhereAndIsCopiedWithoutItsBreaks)
{
    // The zero width space is invisible but allows a line break. Text of n characters gains n - 1
    // of them, so the four in "ab?c" become seven. The surrogate pair in the last row counts as
    // one character and gains none inside.
    const QChar zwsp(0x200B);
    // Between every two characters, never inside a surrogate pair.
    const std::vector<std::pair<QString, QString>> cases = {
        {"", ""},
        {"a", "a"},
        {"ab?c", QString("a") + zwsp + "b" + zwsp + "?" + zwsp + "c"},
        {QString("x") + QChar(0xD83D) + QChar(0xDE00), QString("x") + zwsp + QChar(0xD83D) + QChar(0xDE00)},
    };
    for (const auto& [text, broken] : cases) {
        EXPECT_EQ(::GUIUtil::BreakAnywhere(text), broken) << text.toStdString();
    }

    // A selection copied from the label is the text without the breaks; a copy
    // of the same characters from elsewhere is left as it was.
    const QString uri = "zelno:ZLNRT1QXYZ?amount=1&message=For%20the%20firewood";
    QLabel label;
    label.setTextInteractionFlags(Qt::TextSelectableByMouse);
    label.setText("<a href=\"" + uri + "\">" + ::GUIUtil::BreakAnywhere(uri) + "</a>");
    ::GUIUtil::CopyWithoutBreaks(&label);
    label.show();
    // The selection counts the inserted breaks as characters, so its length is that of the broken
    // text and not of the URI.
    label.setSelection(0, ::GUIUtil::BreakAnywhere(uri).size());
    ASSERT_TRUE(label.hasSelectedText());
    // Emptied first, so that the comparison cannot pass on what an earlier copy left behind.
    QApplication::clipboard()->clear();
    QTest::keyClick(&label, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), uri.toStdString());
    // With nothing selected in the label, the text set next cannot be a copy from it and must keep
    // its breaks, even though the characters are the same.
    label.setSelection(0, 0);
    QApplication::clipboard()->setText(::GUIUtil::BreakAnywhere(uri));
    EXPECT_EQ(QApplication::clipboard()->text(), ::GUIUtil::BreakAnywhere(uri));
    QApplication::clipboard()->clear();
}

} // namespace
} // namespace qt_tests
