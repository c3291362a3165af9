#include <qt/editaddressdialog.h>

#include <qt/addresstablemodel.h>
#include <qt/guiutil/address.h>
#include <qt/guiutil/filters.h>
#include <qt/guiutil/windows.h>

#include "ui_editaddressdialog.h"

#include <QDataWidgetMapper>
#include <QMessageBox>

EditAddressDialog::EditAddressDialog(Mode mode, QWidget* parent)
    : QDialog(parent, GUIUtil::dialog_flags), ui(new Ui::EditAddressDialog), m_mode(mode)
{
    ui->setupUi(this);
    GUIUtil::FitDialog(this);
    GUIUtil::setupAddressWidget(ui->addressEdit, this);

    switch (m_mode) {
    case AddSending:
        setWindowTitle(tr("New sending address"));
        break;
    case EditReceiving:
        setWindowTitle(tr("Edit receiving address"));
        ui->addressEdit->setEnabled(false);
        break;
    case EditSending:
        setWindowTitle(tr("Edit sending address"));
        break;
    }

    m_mapper = new QDataWidgetMapper(this);
    m_mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    auto* delegate = new GUIUtil::ItemDelegate(m_mapper);
    connect(delegate, &GUIUtil::ItemDelegate::keyEscapePressed, this, &EditAddressDialog::reject);
    m_mapper->setItemDelegate(delegate);

    GUIUtil::handleCloseWindowShortcut(this);
}

EditAddressDialog::~EditAddressDialog() { delete ui; }

void EditAddressDialog::setModel(AddressTableModel* model)
{
    m_model = model;
    if (!model) return;
    m_mapper->setModel(model);
    m_mapper->addMapping(ui->labelEdit, AddressTableModel::Label);
    m_mapper->addMapping(ui->addressEdit, AddressTableModel::Address);
}

void EditAddressDialog::loadRow(int row) { m_mapper->setCurrentIndex(row); }

bool EditAddressDialog::saveCurrentRow()
{
    if (!m_model) return false;

    switch (m_mode) {
    case AddSending:
        m_address = m_model->addRow(AddressTableModel::Send, ui->labelEdit->text(), ui->addressEdit->text(),
                                    m_model->GetDefaultAddressType());
        break;
    case EditReceiving:
    case EditSending:
        // The label is written first and stays written whatever becomes of the address.
        if (!m_mapper->submit()) return false;
        {
            const int status = m_model->getEditStatus();
            if (status == AddressTableModel::INVALID_ADDRESS || status == AddressTableModel::DUPLICATE_ADDRESS) {
                return false;
            }
        }
        m_address = ui->addressEdit->text();
        break;
    }
    return !m_address.isEmpty();
}

void EditAddressDialog::accept()
{
    if (!m_model) return;

    if (!saveCurrentRow()) {
        switch (m_model->getEditStatus()) {
        case AddressTableModel::OK:
        case AddressTableModel::NO_CHANGES:
            break;
        case AddressTableModel::INVALID_ADDRESS:
            QMessageBox::warning(this, windowTitle(),
                                 tr("The entered address \"%1\" is not a valid Zelno address.").arg(ui->addressEdit->text()),
                                 QMessageBox::Ok, QMessageBox::Ok);
            break;
        case AddressTableModel::DUPLICATE_ADDRESS:
            QMessageBox::warning(this, windowTitle(), getDuplicateAddressWarning(), QMessageBox::Ok, QMessageBox::Ok);
            break;
        case AddressTableModel::WALLET_UNLOCK_FAILURE:
            QMessageBox::critical(this, windowTitle(), tr("Could not unlock wallet."), QMessageBox::Ok, QMessageBox::Ok);
            break;
        case AddressTableModel::KEY_GENERATION_FAILURE:
            QMessageBox::critical(this, windowTitle(), tr("New key generation failed."), QMessageBox::Ok, QMessageBox::Ok);
            break;
        }
        return;
    }
    QDialog::accept();
}

QString EditAddressDialog::getDuplicateAddressWarning() const
{
    const QString address = ui->addressEdit->text();
    const QString label = m_model->labelForAddress(address);
    const QString purpose = m_model->purposeForAddress(address);
    if (purpose == "receive" && (m_mode == AddSending || m_mode == EditSending)) {
        return tr("Address \"%1\" already exists as a receiving address with label \"%2\" and so cannot be added as a "
                  "sending address.")
            .arg(address, label);
    }
    return tr("The entered address \"%1\" is already in the address book with label \"%2\".").arg(address, label);
}

QString EditAddressDialog::getAddress() const { return m_address; }

void EditAddressDialog::setAddress(const QString& address)
{
    m_address = address;
    ui->addressEdit->setText(address);
}
