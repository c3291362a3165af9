// Loading a partially signed transaction into the PSBT dialog, from the
// clipboard's Base64 text or from a binary file.
#include <qt/walletview.h>

#include <qt/guiutil/dialogs.h>
#include <qt/psbtoperationsdialog.h>

#include <fs.h>
#include <interfaces/node.h> // the message-box styles
#include <psbt.h>
#include <util/fs_helpers.h>
#include <util/strencodings.h>

#include <QApplication>
#include <QClipboard>

#include <string>

namespace {

/** Files of this many bytes or more are refused before anything is read. */
constexpr std::streamsize MAX_PSBT_FILE_SIZE{100000000};

} // namespace

void WalletView::gotoLoadPSBT(bool from_clipboard)
{
    std::string data;

    if (from_clipboard) {
        // A copied text often ends with a newline: the blanks around it are no part of it.
        const std::string raw = QApplication::clipboard()->text().trimmed().toUtf8().toStdString();
        bool invalid;
        data = DecodeBase64(raw, &invalid);
        if (invalid) {
            Q_EMIT message(tr("Error"), tr("Unable to decode PSBT from clipboard (invalid base64)"),
                           CClientUIInterface::STYLE_ERROR);
            return;
        }
    } else {
        const QString filename = GUIUtil::getOpenFileName(this, tr("Load Transaction Data"), QString(),
                                                          tr("Partially Signed Transaction (*.psbt)"), nullptr);
        if (filename.isEmpty()) return;
        // The name is opened as the UTF-8 text the file system holds.
        const std::string path = filename.toStdString();
        if (GetFileSize(path.c_str(), MAX_PSBT_FILE_SIZE) == MAX_PSBT_FILE_SIZE) {
            Q_EMIT message(tr("Error"), tr("PSBT file must be smaller than 100 MiB"), CClientUIInterface::STYLE_ERROR);
            return;
        }
        // A file that cannot be opened reads as nothing, which the decoder refuses.
        data = ReadBinaryFile(fs::path(path), MAX_PSBT_FILE_SIZE).second;
    }

    PartiallySignedTransaction psbtx;
    std::string error;
    if (!DecodeRawPSBT(psbtx, data, error)) {
        Q_EMIT message(tr("Error"), tr("Unable to decode PSBT") + "\n" + QString::fromStdString(error),
                       CClientUIInterface::STYLE_ERROR);
        return;
    }

    auto* dlg = new PSBTOperationsDialog(this, walletModel, clientModel);
    dlg->openWithPSBT(psbtx);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->exec();
}
