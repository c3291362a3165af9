/*
 * Checks the help dialog in its options and about modes, and the shutdown window, on real widgets.
 * The help test feeds in a fixed options text and follows the resulting document through the first
 * table, the heading after it and the second table. The about test reads the label's rich text,
 * then runs the dialog modally, ended by a handler registered beforehand. The shutdown test puts
 * the window over a shown main window and tries two ways to close it.
 */
#include <qt/utilitydialog.h>

#include <test/qt/qt_fixture.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextTable>

#include <memory>

namespace qt_tests {
namespace {

// Inside the tests the plain name means this fixture, which hides the dialog class of the same
// name, so the dialog is written with a leading ::.
class HelpMessageDialog : public QtTest
{
};

class ShutdownWindow : public QtTest
{
};

// Selects from the cell's first to its last cursor position; an empty cell gives an empty string,
// and several blocks would be joined by U+2029, not a newline.
QString CellText(QTextTable* table, int row, int column)
{
    const QTextTableCell cell = table->cellAt(row, column);
    QTextCursor c = cell.firstCursorPosition();
    c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return c.selectedText();
}

// The help text as the options registry writes it: headings, options indented by
// two, descriptions by seven and wrapped over several lines.
const char* const HELP_TEXT = "Options:\n"
                              "\n"
                              "  -alpha=<n>\n"
                              "       First line of alpha\n"
                              "       and its second line.\n"
                              "\n"
                              "  -beta\n"
                              "       Beta.\n"
                              "\n"
                              "Connection options:\n"
                              "\n"
                              "  -gamma\n"
                              "       Gamma.\n"
                              "\n";

// The text is passed as std::string because a plain const char* would rather convert to bool and
// pick the about mode.
TEST_F(HelpMessageDialog, HelpModeLaysOptionsOutInTablesUnderHeadings)
{
    ::HelpMessageDialog dialog(nullptr, std::string(HELP_TEXT));
    EXPECT_EQ(dialog.windowTitle(), "Command-line options");
    auto* help = dialog.findChild<QTextEdit*>("helpMessage");
    ASSERT_TRUE(help);
    // The dialog is not shown yet, so isVisible() would be false for every child; isHidden() tells
    // which were hidden explicitly.
    EXPECT_FALSE(help->isHidden());
    EXPECT_TRUE(dialog.findChild<QScrollArea*>("scrollArea")->isHidden());
    EXPECT_TRUE(dialog.findChild<QLabel*>("aboutLogo")->isHidden());

    QTextDocument* doc = help->document();
    EXPECT_TRUE(doc->firstBlock().text().startsWith("Zelno Core version "));
    EXPECT_EQ(doc->firstBlock().next().text(), "Usage:  zelno-qt [command-line options]                     ");

    // Both tables sit in the document itself, one after the other: the second
    // heading went below the first table, not into one of its cells.
    QList<QTextTable*> tables;
    // childFrames() lists direct children only, so a table nested in a cell would be missed and
    // the count below would fail.
    for (QTextFrame* frame : doc->rootFrame()->childFrames()) {
        if (auto* t = qobject_cast<QTextTable*>(frame)) tables << t;
    }
    ASSERT_EQ(tables.size(), 2);

    QTextTable* first = tables[0];
    ASSERT_EQ(first->columns(), 2);
    // An empty row at the top (the heading's table) and one appended before the next heading.
    ASSERT_EQ(first->rows(), 4);
    EXPECT_EQ(CellText(first, 1, 0), "-alpha=<n>");
    // Each wrapped line loses its indent and gains one space, so the joined text ends in a space
    // too.
    EXPECT_EQ(CellText(first, 1, 1), "First line of alpha and its second line. ");
    EXPECT_EQ(CellText(first, 2, 0), "-beta");
    EXPECT_EQ(CellText(first, 2, 1), "Beta. ");
    EXPECT_EQ(CellText(first, 3, 0), "");
    EXPECT_EQ(first->format().toTableFormat().columnWidthConstraints().size(), 2);
    EXPECT_EQ(first->format().toTableFormat().borderStyle(), QTextFrameFormat::BorderStyle_None);

    // The heading between the tables is bold.
    QTextBlock heading = doc->findBlock(first->lastPosition() + 1);
    EXPECT_EQ(heading.text(), "Connection options:");
    EXPECT_TRUE(heading.begin().fragment().charFormat().font().bold());
    EXPECT_LT(heading.position(), tables[1]->firstPosition());

    QTextTable* second = tables[1];
    // The empty top row and -gamma; no heading follows, so no closing row is appended.
    ASSERT_EQ(second->rows(), 2);
    EXPECT_EQ(CellText(second, 1, 0), "-gamma");
    EXPECT_EQ(CellText(second, 1, 1), "Gamma. ");
    SaveScreen(dialog, "help-options");
}

TEST_F(HelpMessageDialog, AboutModeLinksTheLicenceAddresses)
{
    ::HelpMessageDialog dialog(nullptr, true);
    EXPECT_EQ(dialog.windowTitle(), "About Zelno Core");
    auto* about = dialog.findChild<QLabel*>("aboutMessage");
    ASSERT_TRUE(about);
    EXPECT_TRUE(dialog.findChild<QTextEdit*>("helpMessage")->isHidden());
    EXPECT_EQ(about->textFormat(), Qt::RichText);
    EXPECT_TRUE(about->openExternalLinks());
    const QString text = about->text();
    EXPECT_TRUE(text.startsWith("Zelno Core version ")) << text.toStdString();
    EXPECT_TRUE(text.contains("<a href=\"https://opensource.org/licenses/MIT\">https://opensource.org/licenses/MIT</a>"))
        << text.toStdString();
    // Each address is its own link: the minimal match stops at the first ">".
    EXPECT_EQ(text.count("<a href="), 3) << text.toStdString();
    // Rich text shows a raw newline as a mere space, so line breaks must have become tags.
    EXPECT_FALSE(text.contains('\n'));
    EXPECT_TRUE(text.contains("<br>"));

    // Ok ends the modal run.
    OnModal([](QWidget* modal) {
        auto* box = modal->findChild<QDialogButtonBox*>("okButton");
        ASSERT_TRUE(box);
        QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    dialog.resize(780, 400);
    SaveScreen(dialog, "about");
    // Blocks until the dialog is closed, so the handler that clicks Ok has to be registered before
    // this call.
    dialog.showOrPrint();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ShutdownWindow, CannotBeClosedAndSitsOverTheMainWindow)
{
    QMainWindow main;
    main.setWindowTitle("Zelno Core - [regtest]");
    main.setGeometry(100, 100, 800, 600);
    main.show();
    // The test owns the window; declared after main, it is destroyed before it.
    std::unique_ptr<QWidget> window(::ShutdownWindow::showShutdownWindow(&main));
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), main.windowTitle());
    const QPoint centre = main.mapToGlobal(main.rect().center());
    // Integer halves: with main's contents at (100, 100), the centre is (499, 399), and a 300 by
    // 100 window would sit at (349, 349).
    EXPECT_EQ(window->pos(), QPoint(centre.x() - window->width() / 2, centre.y() - window->height() / 2));
    auto* label = window->findChild<QLabel*>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Zelno Core is shutting down…<br /><br />Do not shut down the computer until this window "
                             "disappears.");

    EXPECT_FALSE(window->close());
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
    // Lets a close queued by Ctrl+W take effect before visibility is checked.
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    SaveScreen(*window, "shutdown");
}

} // namespace
} // namespace qt_tests
