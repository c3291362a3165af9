#ifndef ZELNO_QT_OPENURIDIALOG_H
#define ZELNO_QT_OPENURIDIALOG_H

// The modal dialog in which the user types a payment URI (File > Open URI…).
// OK closes it only when the text parses as a "zelno:" URI; otherwise the field
// turns red and the dialog stays open with the text kept.

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class OpenURIDialog;
}

class OpenURIDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OpenURIDialog(QWidget* parent);
    ~OpenURIDialog() override;

    /** The text of the URI field. */
    QString getURI();

protected Q_SLOTS:
    void accept() override;

private:
    const std::unique_ptr<Ui::OpenURIDialog> ui;
};

#endif // ZELNO_QT_OPENURIDIALOG_H
