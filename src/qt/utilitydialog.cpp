/*
 * Builds one dialog that serves as about box or option help, and a window that refuses to close
 * during shutdown. setupForm creates the widgets of both uses and the version line, so each
 * constructor calls it first. Then either the licence goes into the scrolled label or setupHelp
 * lays the help text out as tables, and the text widget of the other use is hidden. ShutdownWindow
 * shares no state with the dialog.
 */
#include <qt/utilitydialog.h>

#include <clientversion.h>
#include <init.h>
#include <qt/guiutil/windows.h>
#include <qt/packagename.h>
#include <util/args.h>

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextTable>
#include <QVBoxLayout>

HelpMessageDialog::HelpMessageDialog(QWidget* parent, bool about_mode) : QDialog(parent, GUIUtil::dialog_flags)
{
    setupForm();
    if (about_mode) {
        setWindowTitle(tr("About %1").arg(PACKAGE_NAME));

        // The licence's addresses in angle brackets become links.
        QString licenseInfoHTML = QString::fromStdString(LicenseInfo());
        // Inverted greediness ends a match at the nearest closing bracket: a line with two
        // bracketed addresses gives two links, where a greedy match would give one from the first
        // opening to the last closing bracket.
        const QRegularExpression uri("<(.*)>", QRegularExpression::InvertedGreedinessOption);
        licenseInfoHTML.replace(uri, "<a href=\"\\1\">\\1</a>");
        // Done after the links: a break tag inserted earlier would match the pattern and become a
        // link itself.
        licenseInfoHTML.replace("\n", "<br>");

        aboutMessage->setTextFormat(Qt::RichText);
        scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        aboutMessage->setText(m_version + "<br><br>" + licenseInfoHTML);
        aboutMessage->setWordWrap(true);
        helpMessage->setVisible(false);
    } else {
        setupHelp(gArgs.GetHelpMessage());
    }
    GUIUtil::handleCloseWindowShortcut(this);
}

HelpMessageDialog::HelpMessageDialog(QWidget* parent, const std::string& help_text)
    : QDialog(parent, GUIUtil::dialog_flags)
{
    setupForm();
    setupHelp(help_text);
    GUIUtil::handleCloseWindowShortcut(this);
}

void HelpMessageDialog::setupForm()
{
    setObjectName("HelpMessageDialog");
    resize(780, 400);

    auto* horizontalLayout_2 = new QHBoxLayout(this);
    horizontalLayout_2->setSpacing(0);
    horizontalLayout_2->setContentsMargins(12, 12, 12, 12);

    auto* verticalLayoutLogo = new QVBoxLayout;
    verticalLayoutLogo->setContentsMargins(0, 4, 0, -1);
    aboutLogo = new QLabel(this);
    aboutLogo->setObjectName("aboutLogo");
    aboutLogo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    aboutLogo->setMaximumSize(100, 100);
    aboutLogo->setPixmap(QPixmap(":/icons/zelno"));
    aboutLogo->setScaledContents(true);
    aboutLogo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    verticalLayoutLogo->addWidget(aboutLogo);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Raised);
    verticalLayoutLogo->addWidget(frame);
    horizontalLayout_2->addLayout(verticalLayoutLogo);

    auto* verticalLayout = new QVBoxLayout;
    helpMessage = new QTextEdit(this);
    helpMessage->setObjectName("helpMessage");
    helpMessage->setReadOnly(true);
    verticalLayout->addWidget(helpMessage);

    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName("scrollArea");
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The contents follow the width of the view, so the about text can wrap instead of scrolling
    // sideways.
    scrollArea->setWidgetResizable(true);
    auto* scrollAreaWidgetContents = new QWidget;
    auto* verticalLayout_2 = new QVBoxLayout(scrollAreaWidgetContents);
    aboutMessage = new QLabel(scrollAreaWidgetContents);
    aboutMessage->setObjectName("aboutMessage");
    aboutMessage->setCursor(Qt::IBeamCursor);
    aboutMessage->setTextFormat(Qt::PlainText);
    aboutMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    aboutMessage->setOpenExternalLinks(true);
    aboutMessage->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::TextSelectableByKeyboard |
                                          Qt::TextSelectableByMouse);
    verticalLayout_2->addWidget(aboutMessage);
    verticalLayout_2->addStretch();
    // The contents were made without a parent; the scroll area takes ownership here, once their
    // layout is in place.
    scrollArea->setWidget(scrollAreaWidgetContents);
    verticalLayout->addWidget(scrollArea);

    okButton = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, this);
    okButton->setObjectName("okButton");
    verticalLayout->addWidget(okButton);
    horizontalLayout_2->addLayout(verticalLayout);

    connect(okButton, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(okButton, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Slots run in the order they were connected, so accept has already hidden the dialog when
    // this one calls close.
    connect(okButton, &QDialogButtonBox::accepted, this, &HelpMessageDialog::on_okButton_accepted);

    m_version = QString(PACKAGE_NAME) + " " + tr("version") + " " + QString::fromStdString(FormatFullVersion());
}

// Reads the help by its indentation: two spaces and a dash start an option, three spaces continue
// its description, any other non-empty line is a category heading, and empty lines are skipped.
// After an option's name the cursor waits in the description cell, where the continuation lines
// are written.
void HelpMessageDialog::setupHelp(const std::string& help_text)
{
    setWindowTitle(tr("Command-line options"));
    const QString header = "Usage:  zelno-qt [command-line options]                     \n";
    QTextCursor cursor(helpMessage->document());
    cursor.insertText(m_version);
    cursor.insertBlock();
    cursor.insertText(header);
    cursor.insertBlock();

    QTextTableFormat tf;
    tf.setBorderStyle(QTextFrameFormat::BorderStyle_None);
    tf.setCellPadding(2);
    tf.setColumnWidthConstraints({QTextLength(QTextLength::PercentageLength, 35),
                                  QTextLength(QTextLength::PercentageLength, 65)});

    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);

    for (const QString& line : QString::fromStdString(help_text).split("\n")) {
        if (line.startsWith("  -")) {
            // An option: a new row, its name in the first cell, the description after.
            if (QTextTable* table = cursor.currentTable()) {
                // The row must exist before the cursor can step to it. From the description cell
                // of row 1 the cursor goes back to the name cell, then on to the name cell of the
                // new row 2. Right after a heading it stands in the first cell of row 0, so the
                // step back does nothing and the option lands in row 1, leaving row 0 empty.
                table->appendRows(1);
                cursor.movePosition(QTextCursor::PreviousCell);
                cursor.movePosition(QTextCursor::NextRow);
            } else {
                cursor.insertTable(1, 2, tf);
            }
            cursor.insertText(line.trimmed());
            cursor.movePosition(QTextCursor::NextCell);
        } else if (line.startsWith("   ")) {
            // The added space keeps the words of successive lines apart, since they run on in one
            // cell.
            cursor.insertText(line.trimmed() + ' ');
        } else if (line.size() > 0) {
            // A category heading goes below the table before it, over a table of its own.
            if (QTextTable* table = cursor.currentTable()) {
                // The extra row leaves a gap above the heading. One past the table's last position
                // is the first place outside it, so the heading is not written into a cell.
                table->appendRows(1);
                cursor.setPosition(table->lastPosition() + 1);
            }
            cursor.insertText(line.trimmed(), bold);
            cursor.insertTable(1, 2, tf);
        }
    }

    // Filling the document can carry the view's own cursor along to the end; this opens the help
    // at its top.
    helpMessage->moveCursor(QTextCursor::Start);
    scrollArea->setVisible(false);
    aboutLogo->setVisible(false);
}

void HelpMessageDialog::showOrPrint() { exec(); }

void HelpMessageDialog::on_okButton_accepted() { close(); }

ShutdownWindow::ShutdownWindow(QWidget* parent, Qt::WindowFlags f) : QWidget(parent, f)
{
    auto* layout = new QVBoxLayout;
    layout->addWidget(new QLabel(tr("%1 is shutting down…").arg(PACKAGE_NAME) + "<br /><br />" +
                                 tr("Do not shut down the computer until this window disappears.")));
    setLayout(layout);
    GUIUtil::handleCloseWindowShortcut(this);
}

QWidget* ShutdownWindow::showShutdownWindow(QMainWindow* window)
{
    assert(window != nullptr);
    QWidget* shutdownWindow = new ShutdownWindow();
    shutdownWindow->setWindowTitle(window->windowTitle());
    // Centred at the size it will show with, not the default size of an unshown window.
    shutdownWindow->adjustSize();
    const QPoint global = window->mapToGlobal(window->rect().center());
    // A top-level window is moved in screen coordinates: a centre of (500, 400) and a size of 300
    // by 100 put the corner at (350, 350).
    shutdownWindow->move(global.x() - shutdownWindow->width() / 2, global.y() - shutdownWindow->height() / 2);
    shutdownWindow->show();
    return shutdownWindow;
}

// Close requests are refused, so the window goes away only when the program hides or deletes it.
void ShutdownWindow::closeEvent(QCloseEvent* event) { event->ignore(); }
