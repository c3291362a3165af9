#ifndef ZELNO_QT_THEMEDLABEL_H
#define ZELNO_QT_THEMEDLABEL_H

// Labels that show a one-colour icon in the palette's tint and follow palette
// changes, and the clickable label and progress bar of the status bar.

#include <QLabel>
#include <QPoint>
#include <QProgressBar>
#include <QString>

class PlatformStyle;

namespace GUIUtil {

class ThemedLabel : public QLabel
{
    Q_OBJECT

public:
    /** platform_style must not be null; it must outlive the label. */
    explicit ThemedLabel(const PlatformStyle* platform_style, QWidget* parent = nullptr);
    /** Shows the icon at image_filename, tinted, at that size, now and after every palette change. */
    void setThemedPixmap(const QString& image_filename, int width, int height);

protected:
    void changeEvent(QEvent* e) override;

private:
    void updateThemedPixmap();

    const PlatformStyle* m_platform_style;
    QString m_image_filename;
    int m_pixmap_width{0};
    int m_pixmap_height{0};
};

class ClickableLabel : public ThemedLabel
{
    Q_OBJECT

public:
    explicit ClickableLabel(const PlatformStyle* platform_style, QWidget* parent = nullptr);

Q_SIGNALS:
    /** On every mouse release, with its position in widget coordinates. */
    void clicked(const QPoint& point);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class ClickableProgressBar : public QProgressBar
{
    Q_OBJECT

Q_SIGNALS:
    void clicked(const QPoint& point);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace GUIUtil

#endif // ZELNO_QT_THEMEDLABEL_H
