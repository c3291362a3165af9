#ifndef ZELNO_QT_QRIMAGEWIDGET_H
#define ZELNO_QT_QRIMAGEWIDGET_H

// A label that shows a text (in practice a payment URI) as a QR code, with an
// optional caption under it, and lets the user save it as PNG, copy it or drag
// it out. GUI thread only.

#include <QImage>
#include <QLabel>

class QMenu;

/** Longest text encoded; longer URIs make codes too dense to scan reliably. */
static constexpr int MAX_URI_LENGTH = 255;

/** Side of the code image. With a caption the canvas is QR_IMAGE_MARGIN wider
 *  on each side and the caption's lines taller, with QR_IMAGE_TEXT_MARGIN under them. */
static constexpr int QR_IMAGE_SIZE = 300;
static constexpr int QR_IMAGE_TEXT_MARGIN = 10;
static constexpr int QR_IMAGE_MARGIN = 2 * QR_IMAGE_TEXT_MARGIN;

class QRImageWidget : public QLabel
{
    Q_OBJECT

public:
    explicit QRImageWidget(QWidget* parent = nullptr);

    /** Renders data as a code, text (may be empty) under it in a fixed-pitch font
     *  as tall as the widget's own, cut into lines of equal length where one line
     *  would not fit across the code. False, with the label
     *  empty or holding a message text, for empty data, data longer than
     *  MAX_URI_LENGTH or an encoding failure. */
    bool setQR(const QString& data, const QString& text = QString());
    /** The shown code as an image; a null image when none is shown. */
    QImage exportImage();

public Q_SLOTS:
    /** Asks for a PNG file name and saves the code; warns when saving fails. */
    void saveImage();
    void copyImage();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool hasImage() const;

    QMenu* m_context_menu;
};

#endif // ZELNO_QT_QRIMAGEWIDGET_H
