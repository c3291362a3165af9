#include <qt/qrimagewidget.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <qt/guiutil/uri.h>
#include <qt/receiverequestdialog.h>
#include <qt/sendcoinsrecipient.h>
#include <test/qt/address_helpers.h>
#include <test/qt/modal_answers.h>
#include <test/qt/qr_reader.h>
#include <test/qt/qt_fixture.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace qt_tests {
namespace {

class QRImageWidget : public QtTest
{
};

bool AllWhite(const QImage& image, const QRect& rect)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if ((image.pixel(x, y) & 0xffffff) != 0xffffff) return false;
        }
    }
    return true;
}

/** A URI of exactly n characters. */
QString UriOfLength(int n)
{
    QString uri = "zelno:ZLNRT1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KYGT080?message=";
    while (uri.size() < n) uri += QChar('a' + uri.size() % 26);
    return uri.left(n);
}

/** Answers the next file dialog with name. */
void AnswerSaveDialog(const QString& name)
{
    OnModal([name](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_TRUE(dialog);
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(edit);
        edit->clear();
        QTest::keyClicks(edit, name);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

} // namespace

TEST_F(QRImageWidget, EncodesUpTo255CharactersThatAReaderDecodes)
{
    ::QRImageWidget widget;
    const QString longest = UriOfLength(MAX_URI_LENGTH);
    ASSERT_TRUE(widget.setQR(longest));
    EXPECT_EQ(ReadQR(widget.exportImage()), longest);

    EXPECT_FALSE(widget.setQR(UriOfLength(MAX_URI_LENGTH + 1), "caption"));
    EXPECT_EQ(widget.text(), "Resulting URI too long, try to reduce the text for label / message.");
    EXPECT_TRUE(widget.exportImage().isNull());

    ASSERT_TRUE(widget.setQR("zelno:x"));
    EXPECT_FALSE(widget.setQR("", "caption")); // empty data clears whatever was shown
    EXPECT_EQ(widget.text(), "");
    EXPECT_TRUE(widget.exportImage().isNull());

    // Text outside ASCII goes in as UTF-8.
    const QString accented = QString::fromUtf8("zelno:x?label=Caf\xc3\xa9");
    ASSERT_TRUE(widget.setQR(accented, "x"));
    EXPECT_EQ(ReadQR(widget.exportImage()), accented);
}

TEST_F(QRImageWidget, GeometryWithAndWithoutCaption)
{
    const QString uri = "zelno:ZLNRT1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KYGT080?amount=1.50000000";
    ::QRImageWidget bare;
    ASSERT_TRUE(bare.setQR(uri));
    const QImage code = bare.exportImage();
    ASSERT_EQ(code.size(), QSize(300, 300));
    EXPECT_FALSE(AllWhite(code, QRect(0, 0, 300, 300)));
    EXPECT_TRUE(AllWhite(code, QRect(0, 0, 300, 10))); // the white border of four modules

    ::QRImageWidget captioned;
    const QString caption = "zlnrt1qw508d6qejxtdg4y5r3zarvary0c5xw7kygt080";
    ASSERT_TRUE(captioned.setQR(uri, caption));
    const QImage image = captioned.exportImage();
    ASSERT_EQ(image.width(), 340);
    ASSERT_GT(image.height(), 320);
    // The code sits at x 20 to 319, y 0 to 299: the same picture as without
    // caption, its white border whole; the caption is under it, 10 white rows
    // below its lines, white at the sides.
    EXPECT_EQ(image.copy(20, 0, 300, 300), code);
    EXPECT_TRUE(AllWhite(image, QRect(0, 0, 20, 300)));
    EXPECT_TRUE(AllWhite(image, QRect(320, 0, 20, 300)));
    EXPECT_FALSE(AllWhite(image, QRect(10, 300, 320, image.height() - 310)));
    EXPECT_TRUE(AllWhite(image, QRect(0, image.height() - 10, 340, 10)));
    EXPECT_TRUE(AllWhite(image, QRect(0, 300, 10, image.height() - 300)));
    EXPECT_TRUE(AllWhite(image, QRect(330, 300, 10, image.height() - 300)));
    EXPECT_EQ(ReadQR(image), uri);
}

/** The heights of the runs of rows below the code that hold ink: one a line. */
std::vector<int> CaptionLineHeights(const QImage& image)
{
    std::vector<int> heights;
    int run = 0;
    for (int y = QR_IMAGE_SIZE; y < image.height(); ++y) {
        if (!AllWhite(image, QRect(0, y, image.width(), 1))) {
            ++run;
        } else if (run > 0) {
            heights.push_back(run);
            run = 0;
        }
    }
    if (run > 0) heights.push_back(run);
    return heights;
}

TEST_F(QRImageWidget, TheAddressUnderTheCodeIsAsTallAsTheRequestDialogsText)
{
    SelectParams(CBaseChainParams::REGTEST);
    for (const StrangerKind kind : {StrangerKind::KeyHash, StrangerKind::MLDSA, StrangerKind::SLHDSA}) {
        const QString address = StrangerAddress(kind, 7);
        SCOPED_TRACE(address.toStdString());
        ::ReceiveRequestDialog dialog;
        dialog.setInfo(SendCoinsRecipient(address, "Coffee", 150'000'000, ""));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        auto* qr = dialog.findChild<::QRImageWidget*>("qr_code");
        ASSERT_TRUE(qr);
        const QImage image = qr->exportImage();
        // The address as the dialog's own row writes it: the ink from its
        // tallest letters to its lowest descenders.
        auto* row = dialog.findChild<QLabel*>("address_content");
        ASSERT_TRUE(row);
        ASSERT_EQ(row->text(), address);
        const int text_height = QFontMetrics(row->font()).tightBoundingRect(address).height();
        const std::vector<int> lines = CaptionLineHeights(image);
        ASSERT_FALSE(lines.empty());
        const int tallest = *std::max_element(lines.begin(), lines.end());
        EXPECT_GE(tallest * 100, text_height * 85) << lines.size() << " line(s), the dialog's text " << text_height << " px";
        EXPECT_LE(tallest * 100, text_height * 130) << lines.size() << " line(s), the dialog's text " << text_height << " px";
        EXPECT_EQ(ReadQR(image), ::GUIUtil::formatZelnoURI(SendCoinsRecipient(address, "Coffee", 150'000'000, "")));
        SaveScreen(dialog, QString("receive-request-caption-%1").arg(static_cast<int>(kind)));
    }
}

// The caption's lines all keep their descenders: a caption of letters that
// reach below the line ("gjpqy", with a "d" reaching up) in one, two and three
// lines. Every line holds the same letters, so each line's ink, from the top of
// its d to the foot of its descenders, is as tall as every other's; the last
// one lost a row.
TEST_F(QRImageWidget, EveryCaptionLineKeepsItsDescenders)
{
    const QString uri = "zelno:ZLNRT1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KYGT080";
    std::vector<std::vector<int>> captions;
    for (const int repeats : {1, 8, 15}) {
        ::QRImageWidget widget;
        ASSERT_TRUE(widget.setQR(uri, QString("dgjpqy").repeated(repeats)));
        const QImage image = widget.exportImage();
        captions.push_back(CaptionLineHeights(image));
        // Under the last line only the margin's white rows.
        EXPECT_TRUE(AllWhite(image, QRect(0, image.height() - QR_IMAGE_TEXT_MARGIN, image.width(), QR_IMAGE_TEXT_MARGIN)));
        SaveScreen(image, QString("qr-caption-descenders-%1").arg(repeats));
    }
    ASSERT_EQ(captions[0].size(), 1u);
    ASSERT_GE(captions[1].size(), 2u);
    ASSERT_GT(captions[2].size(), captions[1].size());
    // A line that is not the last one has room below it: its height is the whole ink.
    const int whole = captions[1][0];
    for (size_t c = 0; c < captions.size(); ++c) {
        for (size_t line = 0; line < captions[c].size(); ++line) {
            EXPECT_EQ(captions[c][line], whole) << "caption " << c << ", line " << line + 1 << " of " << captions[c].size();
        }
    }
}

TEST_F(QRImageWidget, SavesCopiesAndOffersItsMenuOnlyWithACode)
{
    ::QRImageWidget widget;

    // Nothing shown: no dialog, no menu, clipboard untouched.
    QApplication::clipboard()->setText("before");
    widget.saveImage();
    widget.copyImage();
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    QContextMenuEvent empty_menu(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
    QApplication::sendEvent(&widget, &empty_menu); // a menu would block here

    const QString uri = "zelno:ZLNRT1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KYGT080";
    ASSERT_TRUE(widget.setQR(uri, "caption"));

    // Saved under the name given, ".png" added by the filter.
    const QDir dir(m_settings_dir->filePath("save"));
    ASSERT_TRUE(QDir().mkpath(dir.path()));
    ModalAnswers boxes;
    AnswerSaveDialog(dir.filePath("request"));
    widget.saveImage();
    const QString saved = dir.filePath("request.png");
    ASSERT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(QImageReader(saved).format(), "png");
    EXPECT_EQ(ReadQRFile(saved.toStdString()), uri);
    EXPECT_TRUE(boxes.texts().isEmpty());

    // A folder where no file can be made (even for root): the failure is reported.
    AnswerSaveDialog("/proc/request.png");
    widget.saveImage();
    EXPECT_EQ(boxes.texts(), QStringList{"Failed to save the QR image to /proc/request.png."});

    widget.copyImage();
    EXPECT_EQ(QApplication::clipboard()->image(), widget.exportImage());

    // The menu holds the two actions.
    QStringList actions;
    QTimer::singleShot(0, [&actions] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            for (QAction* a : popup->actions()) actions << a->text();
            popup->close();
        }
    });
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), widget.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&widget, &menu);
    QApplication::processEvents();
    EXPECT_EQ(actions, QStringList({"&Save Image…", "&Copy Image"}));
}

} // namespace qt_tests
