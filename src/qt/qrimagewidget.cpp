#include <qt/qrimagewidget.h>

#include <qt/guiutil.h>
#include <qt/guiutil/dialogs.h>
#include <qt/guiutil/windows.h>

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>

#include <qrencode.h>

#include <algorithm>

QRImageWidget::QRImageWidget(QWidget* parent) : QLabel(parent), m_context_menu(new QMenu(this))
{
    QAction* save_action = new QAction(tr("&Save Image…"), this);
    connect(save_action, &QAction::triggered, this, &QRImageWidget::saveImage);
    m_context_menu->addAction(save_action);
    QAction* copy_action = new QAction(tr("&Copy Image"), this);
    connect(copy_action, &QAction::triggered, this, &QRImageWidget::copyImage);
    m_context_menu->addAction(copy_action);
}

bool QRImageWidget::setQR(const QString& data, const QString& text)
{
    clear();
    if (data.isEmpty()) return false;

    if (data.length() > MAX_URI_LENGTH) {
        setText(tr("Resulting URI too long, try to reduce the text for label / message."));
        return false;
    }

    QRcode* code = QRcode_encodeString(data.toUtf8().constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (!code) {
        setText(tr("Error encoding URI into QR Code."));
        return false;
    }

    // A white border of four modules on each side, as readers expect.
    const int modules = code->width;
    QImage qr_image(modules + 8, modules + 8, QImage::Format_RGB32);
    qr_image.fill(0xffffff);
    const unsigned char* p = code->data;
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            qr_image.setPixel(x + 4, y + 4, (*p & 1) ? 0x000000 : 0xffffff);
            ++p;
        }
    }
    QRcode_free(code);

    if (text.isEmpty()) {
        QImage canvas = qr_image.scaled(QR_IMAGE_SIZE, QR_IMAGE_SIZE, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        setPixmap(QPixmap::fromImage(canvas));
        return true;
    }

    // The caption at the size of the text around the widget, so that it reads
    // as the rest of the dialog does, in as few lines of equal length as fit
    // across (a long address shrunk to one line was a few pixels tall).
    QFont font = GUIUtil::fixedPitchFont();
    font.setPixelSize(QFontInfo(this->font()).pixelSize());
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    const QFontMetrics metrics(font);
    const int width = QR_IMAGE_SIZE + 2 * QR_IMAGE_MARGIN;
    const int room = width - 2 * QR_IMAGE_TEXT_MARGIN;
    QStringList lines;
    for (int count = 1; count <= text.size(); ++count) {
        const int per_line = (text.size() + count - 1) / count;
        lines.clear();
        for (int at = 0; at < text.size(); at += per_line) lines << text.mid(at, per_line);
        const auto fits = [&](const QString& line) { return GUIUtil::TextWidth(metrics, line) <= room; };
        if (std::all_of(lines.begin(), lines.end(), fits)) break;
    }
    // As tall as the lines drawn: each line's spacing, and the last one's whole
    // height (ascent and descent) under it. Lines times the spacing cut the last
    // line's descenders where a font's spacing is below its height.
    const QString caption = lines.join('\n');
    const int flags = Qt::AlignHCenter | Qt::AlignTop;
    const int caption_height = metrics.boundingRect(QRect(0, 0, room, QR_IMAGE_SIZE * 10), flags, caption).height();

    // Below the code's white border, with a margin under it.
    QImage canvas(width, QR_IMAGE_SIZE + caption_height + QR_IMAGE_TEXT_MARGIN, QImage::Format_RGB32);
    canvas.fill(0xffffff);
    QPainter painter(&canvas);
    painter.drawImage(QR_IMAGE_MARGIN, 0,
                      qr_image.scaled(QR_IMAGE_SIZE, QR_IMAGE_SIZE, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    painter.setFont(font);
    painter.drawText(QRect(QR_IMAGE_TEXT_MARGIN, QR_IMAGE_SIZE, room, caption_height), flags, caption);
    painter.end();

    setPixmap(QPixmap::fromImage(canvas));
    return true;
}

bool QRImageWidget::hasImage() const { return GUIUtil::HasPixmap(this); }

QImage QRImageWidget::exportImage() { return GUIUtil::GetImage(this); }

void QRImageWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && hasImage()) {
        event->accept();
        auto* mime_data = new QMimeData;
        mime_data->setImageData(exportImage());
        auto* drag = new QDrag(this);
        drag->setMimeData(mime_data);
        drag->exec();
    } else {
        QLabel::mousePressEvent(event);
    }
}

void QRImageWidget::saveImage()
{
    if (!hasImage()) return;
    const QString fn = GUIUtil::getSaveFileName(this, tr("Save QR Code"), QString(),
                                                tr("PNG Image") + QLatin1String(" (*.png)"), nullptr);
    if (fn.isEmpty()) return;
    if (!exportImage().save(fn)) {
        QMessageBox::warning(this, tr("Save QR Code"), tr("Failed to save the QR image to %1.").arg(fn));
    }
}

void QRImageWidget::copyImage()
{
    if (!hasImage()) return;
    QApplication::clipboard()->setImage(exportImage());
}

void QRImageWidget::contextMenuEvent(QContextMenuEvent* event)
{
    if (!hasImage()) return;
    m_context_menu->exec(event->globalPos());
}
