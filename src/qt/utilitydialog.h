#ifndef ZELNO_QT_UTILITYDIALOG_H
#define ZELNO_QT_UTILITYDIALOG_H

// The about box, the command-line help and the window shown while shutting down.

#include <QDialog>
#include <QWidget>

#include <string>

class QCloseEvent;
class QDialogButtonBox;
class QLabel;
class QMainWindow;
class QScrollArea;
class QTextEdit;

class HelpMessageDialog : public QDialog
{
    Q_OBJECT

public:
    /** The about text (about_mode) or the help of every registered option. */
    explicit HelpMessageDialog(QWidget* parent, bool about_mode);
    /** Help mode over the given help text (as the options' help is written). */
    HelpMessageDialog(QWidget* parent, const std::string& help_text);

    /** Runs the dialog modally. */
    void showOrPrint();

private Q_SLOTS:
    void on_okButton_accepted();

private:
    void setupForm();
    void setupHelp(const std::string& help_text);

    QLabel* aboutLogo{nullptr};
    QTextEdit* helpMessage{nullptr};
    QScrollArea* scrollArea{nullptr};
    QLabel* aboutMessage{nullptr};
    QDialogButtonBox* okButton{nullptr};
    QString m_version;
};

/** Tells the user the program is shutting down; it cannot be closed. */
class ShutdownWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ShutdownWindow(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::Widget);
    /** A new shutdown window with window's title, centred on window and shown;
     *  window must not be null. The caller owns the result. */
    static QWidget* showShutdownWindow(QMainWindow* window);

protected:
    void closeEvent(QCloseEvent* event) override;
};

#endif // ZELNO_QT_UTILITYDIALOG_H
