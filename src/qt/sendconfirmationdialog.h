#ifndef ZELNO_QT_SENDCONFIRMATIONDIALOG_H
#define ZELNO_QT_SENDCONFIRMATIONDIALOG_H

// The question asked before coins leave the wallet (a send, an unsigned draft or a
// fee bump). Cancel is the default button, so Enter never confirms; Yes stays
// disabled for a countdown of whole seconds and shows the seconds left, so that
// the user reads the question before it can be answered. The details pane (the
// recipient list) is as tall as its text, within what the screen leaves beside
// the rest of the box; the box opens centred on its parent's window and stays
// inside its screen as the pane opens.

#include <QMessageBox>
#include <QString>
#include <QTimer>

class QAbstractButton;
class QTextEdit;
class QWidget;

class SendConfirmationDialog : public QMessageBox
{
    Q_OBJECT

public:
    /** An empty confirm_text keeps the Yes button's own text; a countdown of 0 or
     *  less enables Yes at once. */
    SendConfirmationDialog(const QString& title, const QString& text, const QString& informative_text,
                           const QString& detailed_text, int sec_delay, const QString& confirm_text,
                           QWidget* parent = nullptr);

    /** Starts the countdown and runs the box modally; the standard button that
     *  closed it (QMessageBox::Yes only when Yes was pressed). */
    int exec() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private Q_SLOTS:
    void countDown();
    void updateYesButton();

private:
    /** Makes the details pane as tall as its text, within the screen's room. */
    void fitDetails();

    QAbstractButton* m_yes_button;
    QTextEdit* m_details{nullptr};
    QTimer m_countdown_timer;
    int m_sec_delay;
    QString m_confirm_button_text;
    /** Set once the box was placed over its parent on showing. */
    bool m_placed{false};
};

#endif // ZELNO_QT_SENDCONFIRMATIONDIALOG_H
