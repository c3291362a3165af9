#ifndef ZELNO_TEST_QT_MODAL_ANSWERS_H
#define ZELNO_TEST_QT_MODAL_ANSWERS_H

// Answers the application's modal windows as a user would, for as long as it
// lives: each new modal window is handed once to the answer function, which
// clicks or types into it; message boxes are recorded (title and text) and,
// when the function leaves them open, closed with their default answer (OK,
// or the button of the escape key). Polls on the GUI thread every 10 ms.

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

namespace qt_tests {

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
};

class ModalAnswers
{
public:
    /** answer gets every new modal window; returning false leaves a message box
     *  to the default answer. */
    using Answer = std::function<bool(QWidget* modal)>;
    explicit ModalAnswers(Answer answer = {});
    ~ModalAnswers();
    ModalAnswers(const ModalAnswers&) = delete;
    ModalAnswers& operator=(const ModalAnswers&) = delete;

    /** The message boxes seen so far, in order. */
    const std::vector<SeenBox>& boxes() const { return m_boxes; }
    /** The titles of the boxes seen so far. */
    QStringList titles() const;
    /** Their texts. */
    QStringList texts() const;
    void clear() { m_boxes.clear(); }

    /** Clicks the box's button of that role; false when it has none. */
    static bool Click(QWidget* modal, QMessageBox::StandardButton button);

private:
    void poll();

    Answer m_answer;
    QTimer m_timer;
    std::vector<SeenBox> m_boxes;
};

} // namespace qt_tests

#endif // ZELNO_TEST_QT_MODAL_ANSWERS_H
