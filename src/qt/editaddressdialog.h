#ifndef ZELNO_QT_EDITADDRESSDIALOG_H
#define ZELNO_QT_EDITADDRESSDIALOG_H

// The modal dialog that adds a sending address to the address book or changes an
// entry's label (and a sending entry's address). Every change goes through the
// AddressTableModel; a refusal is shown in a message box and the dialog stays
// open with the input kept. Escape in an edit, Cancel and Ctrl+W close it
// without saving.

#include <QDialog>
#include <QString>

class AddressTableModel;

namespace Ui {
class EditAddressDialog;
}

QT_BEGIN_NAMESPACE
class QDataWidgetMapper;
QT_END_NAMESPACE

class EditAddressDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode {
        AddSending = 0,
        EditReceiving = 1,
        EditSending = 2,
    };

    explicit EditAddressDialog(Mode mode, QWidget* parent = nullptr);
    ~EditAddressDialog() override;

    /** Not owned; maps the label edit to column 0 and the address edit to column 1. */
    void setModel(AddressTableModel* model);
    /** Fills both edits from a row of the model (edit modes). */
    void loadRow(int row);

    /** The address saved, or the one preset with setAddress. */
    QString getAddress() const;
    void setAddress(const QString& address);

public Q_SLOTS:
    void accept() override;

private:
    bool saveCurrentRow();
    /** The text for an address the book already holds, naming its label. */
    QString getDuplicateAddressWarning() const;

    Ui::EditAddressDialog* ui;
    QDataWidgetMapper* m_mapper;
    const Mode m_mode;
    AddressTableModel* m_model{nullptr};
    QString m_address;
};

#endif // ZELNO_QT_EDITADDRESSDIALOG_H
