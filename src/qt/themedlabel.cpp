/*
 * Renders an icon through the platform style's single-colour tint and renders it again when the
 * palette changes, while the clickable widgets turn a mouse release into a clicked signal.
 */
#include <qt/themedlabel.h>

#include <qt/platformstyle.h>

#include <QEvent>
#include <QMouseEvent>

#include <cassert>

namespace GUIUtil {

ThemedLabel::ThemedLabel(const PlatformStyle* platform_style, QWidget* parent)
    : QLabel(parent), m_platform_style(platform_style)
{
    assert(m_platform_style);
}

void ThemedLabel::setThemedPixmap(const QString& image_filename, int width, int height)
{
    // Kept because changeEvent has to rebuild the pixmap later, without the caller: the tint is
    // fixed in a pixmap once it is made.
    m_image_filename = image_filename;
    m_pixmap_width = width;
    m_pixmap_height = height;
    updateThemedPixmap();
}

void ThemedLabel::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::PaletteChange) updateThemedPixmap();
    QLabel::changeEvent(e);
}

void ThemedLabel::updateThemedPixmap()
{
    setPixmap(m_platform_style->SingleColorIcon(m_image_filename).pixmap(m_pixmap_width, m_pixmap_height));
}

ClickableLabel::ClickableLabel(const PlatformStyle* platform_style, QWidget* parent)
    : ThemedLabel(platform_style, parent)
{
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) { Q_EMIT clicked(event->pos()); }

void ClickableProgressBar::mouseReleaseEvent(QMouseEvent* event) { Q_EMIT clicked(event->pos()); }

} // namespace GUIUtil
