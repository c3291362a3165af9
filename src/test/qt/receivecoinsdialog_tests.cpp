// The receive page and the payment request dialog over a real regtest wallet
// (where the post-quantum types are always active), driven with keys and clicks.
#include <qt/receivecoinsdialog.h>
#include <qt/receiverequestdialog.h>

#include <qt/optionsmodel.h>
#include <qt/qrimagewidget.h>
#include <qt/recentrequeststablemodel.h>
#include <qt/walletmodel.h>
#include <qt/zelnoamountfield.h>
#include <qt/zelnounits.h>
#include <test/qt/fake_wallet.h>
#include <test/qt/modal_answers.h>
#include <test/qt/qr_reader.h>
#include <test/qt/wallet_fixture.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <string>
#include <vector>

namespace qt_tests {
namespace {

class ReceiveCoinsDialog : public WalletTest
{
};

template <typename T>
T* Child(QWidget& parent, const char* name)
{
    T* child = parent.findChild<T*>(name);
    EXPECT_TRUE(child) << name;
    return child;
}

/** The request dialogs the page has open, newest last. */
QList<::ReceiveRequestDialog*> Dialogs(QWidget& page)
{
    return page.findChildren<::ReceiveRequestDialog*>(QString(), Qt::FindDirectChildrenOnly);
}

void CloseDialogs(QWidget& page)
{
    for (auto* d : Dialogs(page)) d->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

/** The enabled states of the history menu's actions, read while it is open. */
QList<bool> MenuStates(QTableView* view)
{
    QList<bool> states;
    QTimer::singleShot(0, [&states] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions()) states << a->isEnabled();
            menu->close();
        }
    });
    Q_EMIT view->customContextMenuRequested(QPoint(5, 5));
    QApplication::processEvents();
    return states;
}

/** A wallet that can hand out addresses, with the deployment's state to choose. */
class DeploymentWallet : public FakeWallet
{
public:
    explicit DeploymentWallet(bool* active) : m_active(active) {}
    bool isPostQuantumActive() override { return *m_active; }
    bool canGetAddresses() override { return true; }

private:
    bool* m_active;
};

} // namespace

TEST_F(ReceiveCoinsDialog, PostQuantumTypesFollowTheDeployment)
{
    ZELNO_START_NODE();
    optionsModel();
    bool active = false;
    auto model = MakeWalletModel(std::make_unique<DeploymentWallet>(&active));
    ::ReceiveCoinsDialog page(platformStyle());
    page.setModel(model.get());
    auto* type = Child<QComboBox>(page, "addressType");
    auto* items = qobject_cast<QStandardItemModel*>(type->model());
    ASSERT_TRUE(items);
    EXPECT_TRUE(Child<QPushButton>(page, "receiveButton")->isEnabled());
    const QString waiting = "Quantum-resistant address types become available when PQR activates at block 6000.";
    EXPECT_EQ(type->currentIndex(), 0);
    EXPECT_TRUE(items->item(0)->isEnabled());
    EXPECT_FALSE(items->item(1)->isEnabled());
    EXPECT_FALSE(items->item(2)->isEnabled());
    EXPECT_EQ(type->toolTip(), waiting);

    // Activation shows at the next block.
    active = true;
    m_node->Generate(1);
    ASSERT_TRUE(WaitFor([&] { return items->item(1)->isEnabled(); }));
    EXPECT_TRUE(items->item(2)->isEnabled());
    EXPECT_EQ(type->toolTip(), "Select the type of receiving address to generate.");

    // Chosen while active, gone at the click: the warning, and the form as it was.
    type->setCurrentIndex(2);
    QTest::keyClicks(Child<QLineEdit>(page, "reqLabel"), "later");
    active = false;
    ModalAnswers boxes;
    QTest::mouseClick(Child<QPushButton>(page, "receiveButton"), Qt::LeftButton);
    EXPECT_EQ(boxes.texts(), QStringList{"Quantum-resistant addresses will become available when PQR activates at block 6000."});
    EXPECT_EQ(Child<QLineEdit>(page, "reqLabel")->text(), "later");
    EXPECT_TRUE(Dialogs(page).isEmpty());

    // Deactivated at a block: back to the standard type.
    m_node->Generate(1);
    ASSERT_TRUE(WaitFor([&] { return !items->item(1)->isEnabled(); }));
    EXPECT_EQ(type->currentIndex(), 0);
    EXPECT_EQ(type->toolTip(), waiting);
}

TEST_F(ReceiveCoinsDialog, RequestsEveryAddressTypeAndKeepsTheHistory)
{
    ZELNO_START_NODE();
    optionsModel();
    auto model = MakeWalletModel(CreateWallet("recv"));
    ASSERT_TRUE(model);
    ::ReceiveCoinsDialog page(platformStyle());
    page.setModel(model.get());
    page.resize(800, 420);
    page.show();

    auto* label = Child<QLineEdit>(page, "reqLabel");
    auto* amount = Child<ZelnoAmountField>(page, "reqAmount");
    auto* message = Child<QLineEdit>(page, "reqMessage");
    auto* type = Child<QComboBox>(page, "addressType");
    auto* receive = Child<QPushButton>(page, "receiveButton");
    auto* view = Child<QTableView>(page, "recentRequestsView");
    ASSERT_TRUE(label && amount && message && type && receive && view);
    EXPECT_TRUE(receive->isEnabled());
    EXPECT_EQ(type->toolTip(), "Select the type of receiving address to generate.");

    struct Case {
        int index;
        const char* label;
        const char* amount;
        const char* message;
        int witness_version;
        const char* prefix;
        QString uri_query;
    };
    const std::vector<Case> cases = {
        {0, "rent", "1.5", "", 0, "zlnrt1q", "?amount=1.50000000&label=rent"},
        {1, "pq shop", "", "thanks & bye", 2, "zlnrt1z", "?label=pq%20shop&message=thanks%20%26%20bye"},
        {2, "", "0.00000001", "", 3, "zlnrt1r", "?amount=0.00000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        type->setCurrentIndex(c.index);
        QTest::keyClicks(label, c.label);
        QTest::keyClicks(amount->spinBox(), c.amount);
        QTest::keyClicks(message, c.message);
        const int rows_before = view->model()->rowCount();
        QTest::mouseClick(receive, Qt::LeftButton);

        // The dialog is open with the wallet's new address, its URI and QR code.
        ASSERT_EQ(Dialogs(page).size(), 1);
        ::ReceiveRequestDialog* dialog = Dialogs(page).first();
        const QString address = Child<QLabel>(*dialog, "address_content")->text();
        EXPECT_TRUE(address.startsWith(c.prefix)) << address.toStdString();
        const UniValue info = WalletRpc("recv", "getaddressinfo", {"\"" + address.toStdString() + "\""});
        EXPECT_TRUE(info["ismine"].get_bool());
        EXPECT_EQ(info["witness_version"].get_int(), c.witness_version);
        EXPECT_EQ(info["labels"][0].get_str(), c.label);
        const QString uri = "zelno:" + address.toUpper() + c.uri_query;
        auto* qr = Child<QRImageWidget>(*dialog, "qr_code");
        EXPECT_EQ(ReadQR(qr->exportImage()), uri);
        // The link's text with the line breaks it may take anywhere (zero-width spaces) left out.
        EXPECT_EQ(Child<QLabel>(*dialog, "uri_content")->text().remove(QChar(0x200B)),
                  "<a href=\"" + uri + "\">" + uri.toHtmlEscaped() + "</a>");
        EXPECT_EQ(dialog->windowTitle(), "Request payment to " + (QString(c.label).isEmpty() ? address : QString(c.label)));
        EXPECT_EQ(Child<QLabel>(*dialog, "amount_content")->isVisibleTo(dialog), QString(c.amount) != "");
        EXPECT_EQ(Child<QLabel>(*dialog, "wallet_content")->text(), "recv");
        EXPECT_FALSE(Child<QPushButton>(*dialog, "btnVerify")->isVisibleTo(dialog)); // no external signer

        QTest::mouseClick(Child<QPushButton>(*dialog, "btnCopyURI"), Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text(), uri);
        QTest::mouseClick(Child<QPushButton>(*dialog, "btnCopyAddress"), Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text(), address);

        // Stored and listed first; the form emptied, the type kept.
        EXPECT_EQ(view->model()->rowCount(), rows_before + 1);
        EXPECT_EQ(model->getRecentRequestsTableModel()->entry(0).recipient.address, address);
        EXPECT_EQ(label->text(), "");
        EXPECT_EQ(amount->spinBox()->text(), "");
        EXPECT_EQ(message->text(), "");
        EXPECT_EQ(type->currentIndex(), c.index);
        CloseDialogs(page);
    }
    EXPECT_EQ(model->wallet().getAddressReceiveRequests().size(), 3u);

    // Enter in a field creates a request; Escape only clears the form.
    type->setCurrentIndex(0);
    QTest::keyClicks(label, "by enter");
    QTest::keyClick(label, Qt::Key_Return);
    ASSERT_EQ(Dialogs(page).size(), 1);
    EXPECT_EQ(view->model()->rowCount(), 4);
    CloseDialogs(page);
    QTest::keyClicks(label, "dropped");
    QTest::keyClicks(message, "too");
    QTest::keyClick(message, Qt::Key_Escape);
    EXPECT_EQ(label->text(), "");
    EXPECT_EQ(message->text(), "");
    EXPECT_TRUE(page.isVisible());
    EXPECT_TRUE(Dialogs(page).isEmpty());

    // History, newest first: by enter, SLH-DSA, ML-DSA, standard.
    auto* show = Child<QPushButton>(page, "showRequestButton");
    auto* remove = Child<QPushButton>(page, "removeRequestButton");
    EXPECT_FALSE(show->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_TRUE(MenuStates(view).isEmpty()); // no selection, no menu
    view->selectRow(1); // SLH-DSA: no label, no message, an amount
    EXPECT_TRUE(show->isEnabled());
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_EQ(MenuStates(view), (QList<bool>{true, true, false, false, true}));
    view->selectRow(2); // ML-DSA: label and message, no amount
    EXPECT_EQ(MenuStates(view), (QList<bool>{true, true, true, true, false}));

    QList<QAction*> actions = page.findChild<QMenu*>()->actions();
    ASSERT_EQ(actions.size(), 5);
    const RecentRequestEntry& mldsa = model->getRecentRequestsTableModel()->entry(2);
    const std::vector<std::pair<int, QString>> copies = {
        {0, "zelno:" + mldsa.recipient.address.toUpper() + "?label=pq%20shop&message=thanks%20%26%20bye"},
        {1, mldsa.recipient.address},
        {2, "pq shop"},
        {3, "thanks & bye"},
    };
    for (const auto& [action, text] : copies) {
        actions[action]->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), text) << action;
    }
    view->selectRow(0);
    view->selectRow(3); // standard, 1.5 ZLN
    actions[4]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "1.50000000");
    model->getOptionsModel()->setDisplayUnit(ZelnoUnits::ZELNIT);
    actions[4]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "150000000"); // no separators, no unit
    EXPECT_EQ(view->model()->headerData(3, Qt::Horizontal).toString(), "Requested (zelnit)");
    model->getOptionsModel()->setDisplayUnit(ZelnoUnits::ZLN);

    // Show opens one dialog per selected row; a double click one for its row.
    view->selectionModel()->select(QItemSelection(view->model()->index(1, 0), view->model()->index(2, 3)),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::mouseClick(show, Qt::LeftButton);
    EXPECT_EQ(Dialogs(page).size(), 2);
    CloseDialogs(page);
    const QRect cell = view->visualRect(view->model()->index(3, 1));
    // A view takes a double click only on the row its press chose.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(Dialogs(page).size(), 1);
    EXPECT_EQ(Child<QLabel>(*Dialogs(page).first(), "label_content")->text(), "rent");
    CloseDialogs(page);
    SaveScreen(page, "receive-history");

    // Remove the two selected rows: exactly those go, from the table and the wallet.
    view->selectionModel()->select(QItemSelection(view->model()->index(1, 0), view->model()->index(2, 3)),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(model->getRecentRequestsTableModel()->entry(0).recipient.label, "by enter");
    EXPECT_EQ(model->getRecentRequestsTableModel()->entry(1).recipient.label, "rent");
    EXPECT_EQ(model->wallet().getAddressReceiveRequests().size(), 2u);
    EXPECT_FALSE(show->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
}

TEST_F(ReceiveCoinsDialog, LockedWalletsAskForAnUnlockAndHeadersPersist)
{
    ZELNO_START_NODE();
    optionsModel();
    const SecureString passphrase{"correct horse"};
    auto model = MakeWalletModel(CreateWallet("locked", passphrase));
    ASSERT_TRUE(model);
    ASSERT_EQ(model->getEncryptionStatus(), WalletModel::Locked);

    const QString app_name = QApplication::applicationName();
    QApplication::setApplicationName("Zelno-Qt-regtest");
    int asked = 0;
    bool answer = false;
    QObject::connect(model.get(), &WalletModel::requireUnlock, [&] {
        ++asked;
        if (answer) model->setWalletLocked(false, passphrase);
    });
    {
        ::ReceiveCoinsDialog page(platformStyle());
        page.setModel(model.get());
        auto* type = Child<QComboBox>(page, "addressType");
        auto* label = Child<QLineEdit>(page, "reqLabel");

        // Refused: the message, no address and no request.
        ModalAnswers boxes;
        type->setCurrentIndex(1);
        QTest::keyClicks(label, "pq");
        QTest::mouseClick(Child<QPushButton>(page, "receiveButton"), Qt::LeftButton);
        EXPECT_GE(asked, 1);
        EXPECT_EQ(boxes.texts(), QStringList{"Could not unlock wallet."});
        EXPECT_TRUE(Dialogs(page).isEmpty());
        EXPECT_EQ(model->getRecentRequestsTableModel()->rowCount(), 0);
        EXPECT_EQ(label->text(), ""); // cleared all the same

        // Answered: the address comes, and the wallet is locked again.
        answer = true;
        asked = 0;
        QTest::mouseClick(Child<QPushButton>(page, "receiveButton"), Qt::LeftButton);
        EXPECT_GE(asked, 1);
        ASSERT_EQ(Dialogs(page).size(), 1);
        EXPECT_TRUE(Child<QLabel>(*Dialogs(page).first(), "address_content")->text().startsWith("zlnrt1z"));
        EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Locked);
        EXPECT_EQ(boxes.texts().size(), 1);
        CloseDialogs(page);

        // The columns fit their texts (no width of the user's to keep); the order chosen is kept.
        Child<QTableView>(page, "recentRequestsView")->sortByColumn(1, Qt::AscendingOrder);
    }
    {
        // The header comes back on the same network ...
        ::ReceiveCoinsDialog page(platformStyle());
        QHeaderView* header = Child<QTableView>(page, "recentRequestsView")->horizontalHeader();
        EXPECT_EQ(header->sortIndicatorSection(), 1);
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    }
    {
        // ... but another network has its own.
        QApplication::setApplicationName("Zelno-Qt-testnet");
        ::ReceiveCoinsDialog page(platformStyle());
        auto* view = Child<QTableView>(page, "recentRequestsView");
        EXPECT_EQ(view->horizontalHeader()->minimumSectionSize(), 130);
        EXPECT_TRUE(view->horizontalHeader()->stretchLastSection());
    }
    QApplication::setApplicationName(app_name);
}

} // namespace qt_tests
