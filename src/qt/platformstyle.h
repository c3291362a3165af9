#ifndef ZELNO_QT_PLATFORMSTYLE_H
#define ZELNO_QT_PLATFORMSTYLE_H

// Per-platform look: whether buttons carry icons, whether the one-colour icons
// are tinted to match the desktop's palette, and whether item views add spacing.
// One instance is made at start-up and handed read-only to every window.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

/** The brand colour, #2B64C5. */
inline const QColor ZelnoBlue{43, 100, 197};

class PlatformStyle
{
public:
    /** A new style for "macosx", "windows" or "other" (exact, case-sensitive);
     *  null for any other id. The caller owns it. */
    static const PlatformStyle* instantiate(const QString& platformId);

    PlatformStyle(const QString& name, bool imagesOnButtons, bool colorizeIcons, bool useExtraSpacing);

    const QString& styleId() const { return m_name; }
    bool buttonImages() const { return m_images_on_buttons; }
    bool iconColorizing() const { return m_colorize_icons; }
    bool extraSpacing() const { return m_use_extra_spacing; }

    /** The application palette's window-text colour. */
    QColor TextColor() const;
    /** The tint of one-colour icons: the palette's highlight when its lightness is
     *  strictly closer to the text's than ZelnoBlue's is, else ZelnoBlue (always
     *  ZelnoBlue when not colourising). */
    QColor SingleColor() const;

    /** The image or icon at a path, tinted with SingleColor() when colourising. */
    QImage SingleColorImage(const QString& filename) const;
    QIcon SingleColorIcon(const QString& filename) const;
    /** The icon tinted with SingleColor() when colourising, else a copy. */
    QIcon SingleColorIcon(const QIcon& icon) const;
    /** The icon tinted with TextColor(), on every platform. */
    QIcon TextColorIcon(const QIcon& icon) const;

private:
    QString m_name;
    bool m_images_on_buttons;
    bool m_colorize_icons;
    bool m_use_extra_spacing;
};

#endif // ZELNO_QT_PLATFORMSTYLE_H
