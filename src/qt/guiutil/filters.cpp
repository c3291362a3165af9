/*
 * Reacts to events of other objects before those objects handle them: long plain tool tips become
 * rich text, labels drop their selection, and Escape in an item editor raises a signal. No filter
 * keeps state that changes between events. Apart from the tool tip change that gets replaced, each
 * event goes on to the base class's filter.
 */
#include <qt/guiutil/filters.h>

#include <qt/guiutil.h>

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTextDocument>
#include <QWidget>

namespace GUIUtil {

ToolTipToRichTextFilter::ToolTipToRichTextFilter(int size_threshold, QObject* parent)
    : QObject(parent), m_size_threshold(size_threshold)
{
}

bool ToolTipToRichTextFilter::eventFilter(QObject* obj, QEvent* evt)
{
    if (evt->type() == QEvent::ToolTipChange) {
        auto* widget = qobject_cast<QWidget*>(obj);
        if (widget) {
            const QString tooltip = widget->toolTip();
            // A tip of exactly the threshold's length stays plain.
            if (tooltip.size() > m_size_threshold && !tooltip.startsWith("<qt") && !Qt::mightBeRichText(tooltip)) {
                // The new tool tip raises another change event, which passes: it begins with "<qt".
                widget->setToolTip("<qt>" + HtmlEscape(tooltip, true) + "</qt>");
                // The event for the plain text ends here, since setToolTip has already sent the
                // one for its replacement.
                return true;
            }
        }
    }
    return QObject::eventFilter(obj, evt);
}

LabelOutOfFocusEventFilter::LabelOutOfFocusEventFilter(QObject* parent) : QObject(parent) {}

bool LabelOutOfFocusEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        auto* focus_out = static_cast<QFocusEvent*>(event);
        if (focus_out->reason() != Qt::PopupFocusReason) {
            if (auto* label = qobject_cast<QLabel*>(watched)) {
                // Switching the interaction off and on again drops the selection.
                const Qt::TextInteractionFlags flags = label->textInteractionFlags();
                label->setTextInteractionFlags(Qt::NoTextInteraction);
                label->setTextInteractionFlags(flags);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

bool ItemDelegate::eventFilter(QObject* object, QEvent* event)
{
    // Directly connected slots run before the base class handles the key and closes the editor
    // without committing.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        Q_EMIT keyEscapePressed();
    }
    return QItemDelegate::eventFilter(object, event);
}

} // namespace GUIUtil
