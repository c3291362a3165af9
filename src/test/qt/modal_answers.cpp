/*
 * A repeating timer looks up the active modal widget, marks it, records it if it is a message box,
 * and then lets the answer function or the fallback click close it.
 */
#include <test/qt/modal_answers.h>

#include <QAbstractButton>
#include <QApplication>
#include <QStringList>
#include <QVariant>

namespace qt_tests {
namespace {
const char* const SEEN = "zelno_test_answered";
} // namespace

ModalAnswers::ModalAnswers(Answer answer) : m_answer(std::move(answer))
{
    // The timer is a member, so the connection capturing this ends with the object.
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start(10);
}

ModalAnswers::~ModalAnswers() = default;

QStringList ModalAnswers::titles() const
{
    QStringList out;
    for (const SeenBox& b : m_boxes) out << b.title;
    return out;
}

QStringList ModalAnswers::texts() const
{
    QStringList out;
    for (const SeenBox& b : m_boxes) out << b.text;
    return out;
}

bool ModalAnswers::Click(QWidget* modal, QMessageBox::StandardButton button)
{
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box || !box->button(button)) return false;
    box->button(button)->click();
    return true;
}

void ModalAnswers::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->property(SEEN).toBool()) return;
    // The mark is never cleared, so a widget still open at the next tick, or shown again later, is
    // skipped.
    modal->setProperty(SEEN, true);
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box) m_boxes.push_back({box->windowTitle(), box->text(), box->icon()});
    // An answer that closes or deletes the box must return true, because after false the box is
    // used again.
    const bool answered = m_answer && m_answer(modal);
    if (box && !answered) {
        if (box->button(QMessageBox::Ok)) {
            box->button(QMessageBox::Ok)->click();
        } else if (box->escapeButton()) {
            box->escapeButton()->click();
        }
    }
}

} // namespace qt_tests
