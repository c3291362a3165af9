#include <qt/sendconfirmationdialog.h>

#include <qt/guiutil/windows.h>

#include <QAbstractButton>
#include <QEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

SendConfirmationDialog::SendConfirmationDialog(const QString& title, const QString& text,
                                               const QString& informative_text, const QString& detailed_text,
                                               int sec_delay, const QString& confirm_text, QWidget* parent)
    : QMessageBox(parent), m_sec_delay(sec_delay), m_confirm_button_text(confirm_text)
{
    setIcon(QMessageBox::Question);
    setWindowTitle(title);
    setText(text);
    setInformativeText(informative_text);
    setDetailedText(detailed_text);
    setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
    setDefaultButton(QMessageBox::Cancel);
    m_yes_button = button(QMessageBox::Yes);
    if (m_confirm_button_text.isEmpty()) {
        m_confirm_button_text = m_yes_button->text();
    }
    updateYesButton();
    connect(&m_countdown_timer, &QTimer::timeout, this, &SendConfirmationDialog::countDown);
    // The box's details pane is a few lines high: the recipient list gets the
    // height it needs, within the screen, wherever the pane is laid out.
    if (!detailed_text.isEmpty()) {
        m_details = findChild<QTextEdit*>();
        if (m_details) m_details->installEventFilter(this);
    }
}

bool SendConfirmationDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_details && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        fitDetails();
    }
    return QMessageBox::eventFilter(watched, event);
}

void SendConfirmationDialog::fitDetails()
{
    QTextDocument* doc = m_details->document();
    doc->setTextWidth(m_details->viewport()->width());
    int height = static_cast<int>(std::ceil(doc->size().height())) + 2 * m_details->frameWidth();
    // Up to what the screen leaves beside the rest of the box and its frame;
    // longer details scroll inside their pane.
    if (const QScreen* screen = this->screen()) {
        const int rest = this->height() - m_details->height();
        const QMargins frame = GUIUtil::FrameMargins(this);
        const int room = screen->availableGeometry().height() - rest - frame.top() - frame.bottom();
        height = std::max(std::min(height, room), 3 * m_details->fontMetrics().lineSpacing());
    }
    // A new height makes the box lay itself out again, which lands here once more with the same height.
    if (m_details->height() != height) m_details->setFixedHeight(height);
}

void SendConfirmationDialog::showEvent(QShowEvent* event)
{
    QMessageBox::showEvent(event);
    // Centred on the window that asks, at the size the box took on showing.
    if (const QWidget* parent = parentWidget()) {
        QRect frame = frameGeometry();
        frame.moveCenter(parent->window()->frameGeometry().center());
        move(frame.topLeft());
    }
    m_placed = true;
    setAttribute(Qt::WA_Moved);
    GUIUtil::FitToScreen(this);
}

void SendConfirmationDialog::resizeEvent(QResizeEvent* event)
{
    QMessageBox::resizeEvent(event);
    // Grown by its details, the box moves up as far as it must to stay on its
    // screen; not before it was placed, which would keep it where it was made.
    if (m_placed && isVisible()) GUIUtil::FitToScreen(this);
}

int SendConfirmationDialog::exec()
{
    updateYesButton();
    m_countdown_timer.start(1000);
    return QMessageBox::exec();
}

void SendConfirmationDialog::countDown()
{
    m_sec_delay--;
    updateYesButton();
    if (m_sec_delay <= 0) {
        m_countdown_timer.stop();
    }
}

void SendConfirmationDialog::updateYesButton()
{
    if (m_sec_delay > 0) {
        m_yes_button->setEnabled(false);
        m_yes_button->setText(m_confirm_button_text + " (" + QString::number(m_sec_delay) + ")");
    } else {
        m_yes_button->setEnabled(true);
        m_yes_button->setText(m_confirm_button_text);
    }
}
