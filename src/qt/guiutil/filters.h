#ifndef ZELNO_QT_GUIUTIL_FILTERS_H
#define ZELNO_QT_GUIUTIL_FILTERS_H

// Event filters the application installs on itself, and the item delegate that
// reports Escape.

#include <QItemDelegate>
#include <QObject>

namespace GUIUtil {

/** Turns plain tool tips longer than the threshold into rich text, so that Qt
 *  wraps them instead of showing one endless line. */
class ToolTipToRichTextFilter : public QObject
{
    Q_OBJECT

public:
    explicit ToolTipToRichTextFilter(int size_threshold, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* obj, QEvent* evt) override;

private:
    int m_size_threshold;
};

/** Clears a label's text selection when it loses the focus, except to its own
 *  pop-up (the context menu that copies the selection). */
class LabelOutOfFocusEventFilter : public QObject
{
    Q_OBJECT

public:
    explicit LabelOutOfFocusEventFilter(QObject* parent = nullptr);
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class ItemDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    explicit ItemDelegate(QObject* parent) : QItemDelegate(parent) {}

Q_SIGNALS:
    void keyEscapePressed();

private:
    bool eventFilter(QObject* object, QEvent* event) override;
};

} // namespace GUIUtil

#endif // ZELNO_QT_GUIUTIL_FILTERS_H
