// The payment request dialog over real regtest wallets, one of them on an
// external signer (the tests' stand-in signing device).
#include <qt/receiverequestdialog.h>

#include <qt/optionsmodel.h>
#include <qt/qrimagewidget.h>
#include <qt/walletmodel.h>
#include <qt/zelnounits.h>
#include <test/qt/qr_reader.h>
#include <test/qt/test_signer.h>
#include <test/qt/wallet_fixture.h>
#include <wallet/walletutil.h>

#include <univalue.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

namespace qt_tests {
namespace {

class ReceiveRequestDialog : public WalletTest
{
protected:
    TestSigner m_signer;
};

QLabel* Label(QWidget& dialog, const char* name) { return dialog.findChild<QLabel*>(name); }
QPushButton* Button(QWidget& dialog, const char* name) { return dialog.findChild<QPushButton*>(name); }

} // namespace

TEST_F(ReceiveRequestDialog, ShowsTheRequestAndVerifiesOnTheSigner)
{
    ZELNO_START_NODE({"-signer=" + m_signer.Command()});
    optionsModel();
    m_signer.Devices(true);
    auto model = MakeWalletModel(CreateWallet("shop"));
    ASSERT_TRUE(model);
    const QString address = QString::fromStdString(WalletRpc("shop", "getnewaddress", {"\"\"", "\"mldsa\""}).get_str());

    {
        // Only an address: title from the address, only the URI and address rows.
        ::ReceiveRequestDialog dialog;
        dialog.setModel(model.get());
        dialog.setInfo(SendCoinsRecipient(address, "", 0, ""));
        EXPECT_EQ(dialog.windowTitle(), "Request payment to " + address);
        for (const char* row : {"amount", "label", "message"}) {
            EXPECT_FALSE(Label(dialog, (std::string(row) + "_tag").c_str())->isVisibleTo(&dialog)) << row;
            EXPECT_FALSE(Label(dialog, (std::string(row) + "_content").c_str())->isVisibleTo(&dialog)) << row;
        }
        EXPECT_TRUE(Label(dialog, "uri_content")->isVisibleTo(&dialog));
        EXPECT_EQ(Label(dialog, "wallet_content")->text(), "shop");
        EXPECT_EQ(ReadQR(dialog.findChild<QRImageWidget*>("qr_code")->exportImage()), "zelno:" + address.toUpper());
        EXPECT_FALSE(Button(dialog, "btnVerify")->isVisibleTo(&dialog));
        EXPECT_TRUE(Button(dialog, "btnSaveAs")->isEnabled());
    }
    {
        // HTML in the label: escaped in the link text, percent-encoded in its target;
        // the amount follows the display unit while the dialog is open.
        ::ReceiveRequestDialog dialog;
        dialog.setModel(model.get());
        dialog.setInfo(SendCoinsRecipient(address, "<b>A&B</b>", 123'456'789'000, "see \"you\""));
        const QString uri = "zelno:" + address.toUpper() +
                            "?amount=1234.56789000&label=%3Cb%3EA%26B%3C%2Fb%3E&message=see%20%22you%22";
        // The link's text with the line breaks it may take anywhere (zero-width spaces) left out.
        EXPECT_EQ(Label(dialog, "uri_content")->text().remove(QChar(0x200B)),
                  "<a href=\"" + uri + "\">" + QString(uri).replace("&", "&amp;") + "</a>");
        EXPECT_EQ(dialog.windowTitle(), "Request payment to <b>A&B</b>");
        EXPECT_EQ(Label(dialog, "label_content")->text(), "<b>A&B</b>");
        EXPECT_EQ(Label(dialog, "message_content")->text(), "see \"you\"");
        EXPECT_EQ(Label(dialog, "amount_content")->text(), "1234.56789000 ZLN");
        model->getOptionsModel()->setDisplayUnit(ZelnoUnits::mZLN);
        EXPECT_EQ(Label(dialog, "amount_content")->text(), QString("1\u2009234\u2009567.89000 mZLN"));
        model->getOptionsModel()->setDisplayUnit(ZelnoUnits::ZLN);
    }
    {
        // The screen of an ML-DSA request.
        ::ReceiveRequestDialog dialog;
        dialog.setModel(model.get());
        dialog.setInfo(SendCoinsRecipient(address, "Coffee", 150'000'000, "Thanks!"));
        dialog.show();
        QRImageWidget* qr = dialog.findChild<QRImageWidget*>("qr_code");
        EXPECT_EQ(ReadQR(qr->exportImage()), "zelno:" + address.toUpper() + "?amount=1.50000000&label=Coffee&message=Thanks%21");
        SaveScreen(dialog, "receive-mldsa");
        SaveScreen(qr->exportImage(), "receive-mldsa-qr");
    }
    {
        // Too long for a code: the text instead, no saving, copying still whole.
        ::ReceiveRequestDialog dialog;
        dialog.setModel(model.get());
        const QString message(200, 'm');
        dialog.setInfo(SendCoinsRecipient(address, "", 0, message));
        const QString uri = "zelno:" + address.toUpper() + "?message=" + message;
        ASSERT_GE(uri.size(), 256);
        EXPECT_EQ(dialog.findChild<QRImageWidget*>("qr_code")->text(),
                  "Resulting URI too long, try to reduce the text for label / message.");
        EXPECT_FALSE(Button(dialog, "btnSaveAs")->isEnabled());
        QTest::mouseClick(Button(dialog, "btnCopyURI"), Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text(), uri);
    }

    // A wallet on the signer: Verify is there and reaches the device ...
    auto signer_model = MakeWalletModel(
        CreateWallet("device", {}, wallet::WALLET_FLAG_EXTERNAL_SIGNER | wallet::WALLET_FLAG_DISABLE_PRIVATE_KEYS));
    ASSERT_TRUE(signer_model);
    const QString device_address = QString::fromStdString(WalletRpc("device", "getnewaddress").get_str());
    ::ReceiveRequestDialog dialog;
    dialog.setModel(signer_model.get());
    dialog.setInfo(SendCoinsRecipient(device_address, "hw", 0, ""));
    ASSERT_TRUE(Button(dialog, "btnVerify")->isVisibleTo(&dialog));
    std::filesystem::remove(m_signer.dir() / "calls.log");
    QTest::mouseClick(Button(dialog, "btnVerify"), Qt::LeftButton);
    EXPECT_EQ(m_signer.Verbs(), (std::vector<std::string>{"enumerate", "displayaddress"}));

    // ... and a device that is gone is reported.
    m_signer.Devices(false);
    QStringList boxes;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&boxes] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->windowTitle();
            box->accept();
        }
    });
    poll.start(10);
    QTest::mouseClick(Button(dialog, "btnVerify"), Qt::LeftButton);
    EXPECT_EQ(boxes, QStringList{"Can't display address"});
    EXPECT_TRUE(Label(dialog, "address_content")->text() == device_address);
}

} // namespace qt_tests
