/*
 * Checks the typed URI when the dialog is accepted and lets the base class close it if the text
 * parses.
 */
#include <qt/openuridialog.h>

#include <qt/guiutil/uri.h>
#include <qt/guiutil/windows.h>
#include <qt/sendcoinsrecipient.h>

#include "ui_openuridialog.h"

OpenURIDialog::OpenURIDialog(QWidget* parent) : QDialog(parent, GUIUtil::dialog_flags), ui(new Ui::OpenURIDialog)
{
    ui->setupUi(this);
    GUIUtil::FitDialog(this);
    GUIUtil::handleCloseWindowShortcut(this);
    // The field is all there is to fill: typing goes there from the start.
    ui->uriEdit->setFocus(Qt::OtherFocusReason);
}

// Defined here, where Ui::OpenURIDialog is a complete type, as unique_ptr needs for deleting it.
OpenURIDialog::~OpenURIDialog() = default;

QString OpenURIDialog::getURI() { return ui->uriEdit->text(); }

void OpenURIDialog::accept()
{
    // Filled by the parser and then dropped: just the parser's result counts here.
    SendCoinsRecipient scratch;
    if (GUIUtil::parseZelnoURI(getURI(), &scratch)) {
        QDialog::accept();
    } else {
        ui->uriEdit->setValid(false);
    }
}
