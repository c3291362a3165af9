#ifndef ZELNO_TEST_QT_QR_READER_H
#define ZELNO_TEST_QT_QR_READER_H

// zbar's reader as an independent oracle of the QR codes the GUI draws.

#include <test/lib/paths.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

namespace qt_tests {

/** The text of the one QR code in an image file, as zbarimg reads it; empty
 *  when it finds none. */
inline QString ReadQRFile(const std::string& file)
{
    int status = -1;
    std::string out = test::RunCommand(std::string(ZBARIMG_PATH)
                                           .append(" --quiet --raw -Sdisable -Sqrcode.enable -Sqrcode.binary '")
                                           .append(file)
                                           .append("' 2>/dev/null"),
                                       &status);
    if (status != 0) return QString();
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return QString::fromStdString(out);
}

/** The same for an image, saved as PNG first. */
inline QString ReadQR(const QImage& image)
{
    test::TempDir dir;
    const std::string file = (dir.path() / "qr.png").string();
    EXPECT_TRUE(image.save(QString::fromStdString(file), "PNG"));
    return ReadQRFile(file);
}

} // namespace qt_tests

#endif // ZELNO_TEST_QT_QR_READER_H
