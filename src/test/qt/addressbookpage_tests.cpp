/*
 * Drives the address book dialog the way a user would, over the address table of a real wallet:
 * choosing, searching, adding, editing, deleting and exporting entries. The test is one continuous
 * story, so later stages depend on the rows that earlier ones left in the table. A click or menu
 * entry that opens a modal dialog does not return until that dialog closes; OnModalOf is therefore
 * armed beforehand and acts from inside the dialog's own event loop. FillAndOk nests a second wait
 * of this kind for a message box. Wallet changes reach the table through events, so row checks
 * first wait for them or let events run.
 */
#include <qt/addressbookpage.h>
#include <qt/addresstablemodel.h>
#include <qt/editaddressdialog.h>
#include <qt/platformstyle.h>
#include <qt/qvalidatedlineedit.h>
#include <qt/walletmodel.h>

#include <key_io.h>
#include <outputtype.h>

#include <test/lib/python_oracle.h>
#include <test/qt/address_helpers.h>
#include <test/qt/wallet_fixture.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qt_tests
{
namespace
{

using ATM = ::AddressTableModel;

/** Runs action on the first modal widget of type T once it is up. */
template <typename T> void OnModalOf(std::function<void(T*)> action)
{
    // Arm this before the click that opens the modal: that click blocks in a nested event loop,
    // and the timer firing inside the loop is what gets the action run. Actions that capture
    // locals by reference need the modal to appear while those locals still exist, since the timer
    // goes on polling until it finds one.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        // The cast gives null both when no modal is up and when the active one is of another type,
        // so waits for different types can be pending together without taking each other's dialog.
        if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before the action runs, because the action may open a modal and spin events
            // itself, and a live timer would then run it a second time.
            timer->stop();
            // Deleted later, not at once, because this code runs inside the timer's own signal.
            timer->deleteLater();
            action(modal);
        }
    });
    // Polls every 10 ms until a matching modal is active.
    timer->start(10);
}

// The fixture hides the dialog class of the same name inside this namespace, so the tests write
// ::AddressBookPage for the dialog itself.
class AddressBookPage : public WalletTest
{
protected:
    /** Fills the edit dialog, presses OK and, when a message box comes up, hands its
     *  text to *box_text and closes it; the dialog is then left as it is. */
    static void FillAndOk(EditAddressDialog* dlg, const QString& label, const QString& address, QString* box_text,
                          const QString& screen = QString())
    {
        // The fields are found by object name, so renaming them in the form gives null pointers
        // here.
        auto* label_edit = dlg->findChild<QLineEdit*>("labelEdit");
        auto* address_edit = dlg->findChild<QValidatedLineEdit*>("addressEdit");
        label_edit->clear();
        QTest::keyClicks(label_edit, label);
        // An address field that is disabled keeps its text; only the label is typed then.
        if (address_edit->isEnabled()) {
            address_edit->clear();
            QTest::keyClicks(address_edit, address);
        }
        // A null box_text means that no message box is expected, and nothing would close one if it
        // came. Otherwise the wait is armed before OK is pressed, because the press does not
        // return until the box has been closed.
        if (box_text) {
            OnModalOf<QMessageBox>([box_text, screen](QMessageBox* box) {
                *box_text = box->text();
                // The picture has to be taken before OK closes the box; an empty name skips it.
                if (!screen.isEmpty())
                    SaveScreen(*box, screen);
                box->button(QMessageBox::Ok)->click();
            });
        }
        // With a refused address, the box comes up and is closed within this click, so *box_text
        // is filled when the function returns.
        dlg->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    }
};

/** The addresses the view shows, top to bottom. */
QStringList Shown(QTableView* view)
{
    // Reads the view's model and not the address table, so the result reflects the page's filter,
    // search and order.
    QStringList out;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        out << view->model()->index(r, ATM::Address).data().toString();
    return out;
}

} // namespace

TEST_F(AddressBookPage, ChoosesSearchesEditsAndExports)
{
    // The wallet calls below need the running node, so this comes first.
    ZELNO_START_NODE();
    // Declared before the dialogs so that it is destroyed after them: they are given a plain
    // pointer to a table reached through this model.
    const std::unique_ptr<WalletModel> model_owner = MakeWalletModel(CreateWallet("w"));
    ASSERT_TRUE(model_owner);
    WalletModel& model = *model_owner;
    ATM& table = *model.getAddressTableModel();
    
    // The book: one receiving address, sending entries whose labels try the CSV
    // quoting (the ones marked "#" are what the export's search admits).
    const QString receiving = QString::fromStdString(WalletRpc("w", "getnewaddress", {"\"my pq\"", "\"mldsa\""}).get_str());
    struct Entry {
        QString label;
        QString address;
    };
    // Positions in this list matter: the search cases name entries by index, and later steps use
    // entry 0 as a duplicate and entry 5 as the unlabelled row. Five labels carry "#", which fixes
    // the size of the export.
    const std::vector<Entry> sending = {
        {"Alice, Inc. #", StrangerAddress(StrangerKind::KeyHash, 1)},
        {"say \"hi\" #", StrangerAddress(StrangerKind::MLDSA, 2)},
        {"two\nlines #", StrangerAddress(StrangerKind::SLHDSA, 3)},
        {QString::fromUtf8("caf\xc3\xa9 #"), StrangerAddress(StrangerKind::KeyHash, 4)},
        {"=SUM(1) #", StrangerAddress(StrangerKind::MLDSA, 5)},
        {"", StrangerAddress(StrangerKind::KeyHash, 6)},
        {"plain", StrangerAddress(StrangerKind::SLHDSA, 7)},
    };
    // addRow returns the address on success, so comparing it with the input also catches a
    // refusal.
    for (const Entry& e : sending)
        ASSERT_EQ(table.addRow(ATM::Send, e.label, e.address, OutputType::BECH32), e.address);
    // A row appears only once the wallet's notification has been handled, so a successful addRow
    // does not yet mean a visible row.
    ASSERT_TRUE(WaitFor(
        [&] { return table.lookupAddress(sending.back().address) >= 0 && table.lookupAddress(receiving) >= 0; }));

    // The chooser: rejected with nothing selected, a double click takes the row under the cursor.
    {
        ::AddressBookPage chooser(platformStyle(), ::AddressBookPage::ChooseAddress, ::AddressBookPage::SendingAddresses);
        chooser.setModel(&table);
        chooser.show();
        auto* view = chooser.findChild<QTableView*>("tableView");
        auto* choose = chooser.findChild<QPushButton*>("closeButton");
        EXPECT_EQ(choose->text(), "C&hoose");
        EXPECT_FALSE(chooser.findChild<QPushButton*>("exportButton")->isVisible());
        // The table holds the receiving address by now, so its absence shows that the page filters
        // by kind.
        EXPECT_FALSE(Shown(view).contains(receiving));
        // Nothing is selected yet, so the button ends the dialog as rejected, with no address
        // chosen.
        QTest::mouseClick(choose, Qt::LeftButton);
        EXPECT_EQ(chooser.result(), QDialog::Rejected);
        EXPECT_TRUE(chooser.chosenAddress().isEmpty());
        // Finishing the dialog hid it; it has to be visible again to take mouse events.
        chooser.show();
        // The second row is used, so that a chooser which simply returned the first one would
        // fail.
        const QModelIndex second = view->model()->index(1, ATM::Label);
        // A user's double click: press and release, then the double-click event.
        const QPoint at = view->visualRect(second).center();
        // Item views take mouse events on their viewport, and visualRect is in viewport
        // coordinates as well.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(chooser.result(), QDialog::Accepted);
        // The double click lands on the label column, while the chosen value is the address in the
        // same row.
        EXPECT_EQ(chooser.chosenAddress(), second.sibling(1, ATM::Address).data().toString());
    }

    ::AddressBookPage page(platformStyle(), ::AddressBookPage::ManageAddresses, ::AddressBookPage::SendingAddresses);
    page.setModel(&table);
    page.resize(900, 380);
    page.show();
    auto* view = page.findChild<QTableView*>("tableView");
    auto* search = page.findChild<QLineEdit*>("searchLineEdit");
    EXPECT_EQ(page.windowTitle(), "Sending addresses");
    SaveScreen(page, "address-book");

    // Wildcard search over address and shown label, in any letter case.
    struct SearchCase {
        QString text;
        std::vector<int> rows; // indexes into sending
    };
    // A text without wildcards matches anywhere, so "ZLNRT1Z" finds what "zlnrt1z*" finds: entries
    // 1 and 4, the ML-DSA ones, whose "z" stands for witness version 2. "?" takes exactly one
    // character, here the accented letter. "(no label)" finds entry 5 although its stored label is
    // empty, since the shown text is searched. The receiving address finds nothing, because the
    // page's own filter still applies.
    for (const SearchCase& c : std::vector<SearchCase>{{"", {0, 1, 2, 3, 4, 5, 6}},
                                                       {"zlnrt1z*", {1, 4}},
                                                       {"ZLNRT1Z", {1, 4}},
                                                       {"alice", {0}},
                                                       {"caf?", {3}},
                                                       {"(no label)", {5}},
                                                       {"s?y*#", {1}},
                                                       {receiving, {}}}) {
        SCOPED_TRACE(c.text.toStdString());
        search->setText(c.text);
        QStringList expected;
        for (int i : c.rows)
            expected << sending[i].address;
        // Both lists are sorted because the cases list entries by index and not in the view's
        // order; only the set of rows is compared.
        QStringList shown = Shown(view);
        shown.sort();
        expected.sort();
        EXPECT_EQ(shown, expected);
    }
    search->clear();

    // New: every refusal shows its text and keeps the dialog open; Escape then closes it.
    auto* new_button = page.findChild<QPushButton*>("newAddress");
    // An empty screen name means that no picture of the message box is saved.
    struct NewCase {
        QString address;
        QString text;
        QString screen;
    };
    // One refusal for each cause: text that does not decode, an address the wallet itself receives
    // on, and one already among the sending entries.
    const std::vector<NewCase> refusals = {
        {"zlnrt1qqqq", "The entered address \"zlnrt1qqqq\" is not a valid Zelno address.", "edit-address-error"},
        {receiving,
         "Address \"" + receiving +
             "\" already exists as a receiving address with label \"my pq\" and so cannot be added as a sending "
             "address.",
         ""},
        {sending[0].address,
         "The entered address \"" + sending[0].address +
             "\" is already in the address book with label \"Alice, Inc. #\".",
         ""},
    };
    const int rows_before = table.rowCount();
    for (const NewCase& c : refusals) {
        SCOPED_TRACE(c.address.toStdString());
        QString text;
        bool stayed_open = false;
        QString title;
        // Two modals are nested here: this action runs inside the edit dialog, and FillAndOk waits
        // for the message box on top of it.
        OnModalOf<EditAddressDialog>([&](EditAddressDialog* dlg) {
            title = dlg->windowTitle();
            FillAndOk(dlg, "refused", c.address, &text, c.screen);
            // Read after the box is closed and before Escape, the one moment that shows whether
            // the refusal left the dialog open.
            stayed_open = dlg->isVisible();
            // Without this the dialog would stay open and the click on New below would not return.
            QTest::keyClick(dlg->findChild<QLineEdit*>("labelEdit"), Qt::Key_Escape);
        });
        QTest::mouseClick(new_button, Qt::LeftButton);
        EXPECT_EQ(title, "New sending address");
        EXPECT_EQ(text, c.text);
        EXPECT_TRUE(stayed_open);
    }
    // Lets pending table updates arrive first; otherwise a row added by mistake could still be
    // queued and the count would match by luck.
    QApplication::processEvents();
    EXPECT_EQ(table.rowCount(), rows_before);

    // A new address is added and its row selected once it appears.
    const QString fresh = StrangerAddress(StrangerKind::MLDSA, 9);
    // No box is expected this time, so OK alone closes the dialog.
    OnModalOf<EditAddressDialog>([&](EditAddressDialog* dlg) { FillAndOk(dlg, "new friend", fresh, nullptr); });
    QTest::mouseClick(new_button, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return table.lookupAddress(fresh) >= 0; }));
    QModelIndexList selected = view->selectionModel()->selectedRows(ATM::Address);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].data().toString(), fresh);
    // Only once: a later insertion leaves the selection alone.
    view->selectRow(0);
    // Remembered by address and not by row number, because the insertion below may shift the rows.
    const QString first = view->model()->index(0, ATM::Address).data().toString();
    ASSERT_EQ(table.addRow(ATM::Send, "later", StrangerAddress(StrangerKind::KeyHash, 10), OutputType::BECH32),
              StrangerAddress(StrangerKind::KeyHash, 10));
    ASSERT_TRUE(WaitFor([&] { return table.lookupAddress(StrangerAddress(StrangerKind::KeyHash, 10)) >= 0; }));
    selected = view->selectionModel()->selectedRows(ATM::Address);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].data().toString(), first);

    // Copy, edit (Escape keeps the old label, OK stores the new one) and delete, on the unlabelled row.
    const QString unlabelled = sending[5].address;
    // The row is looked up in the view's model, since row numbers of the address table do not
    // apply to a filtered and sorted view. Taking the first match requires the address to be
    // shown, so the search field must be empty here.
    view->selectRow(view->model()->match(view->model()->index(0, ATM::Address), Qt::EditRole, unlabelled)[0].row());
    QTest::mouseClick(page.findChild<QPushButton*>("copyAddress"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), unlabelled);
    auto* menu = page.findChild<QMenu*>();
    ASSERT_TRUE(menu);
    QStringList entries;
    for (QAction* a : menu->actions())
        entries << a->text();
    // Order and mnemonics both count here, and trigger below finds entries by the same texts.
    EXPECT_EQ(entries, QStringList({"&Copy Address", "Copy &Label", "&Edit", "&Delete"}));
    // Runs the entry with this exact text, "&" included, without popping the menu up. An unknown
    // text triggers nothing.
    const auto trigger = [&](const QString& text) {
        for (QAction* a : menu->actions()) {
            if (a->text() == text)
                a->trigger();
        }
    };
    // The stale text tells a copy of an empty label apart from no copy at all. The empty result
    // also shows that the stored label is copied, not the "(no label)" the view displays.
    QApplication::clipboard()->setText("stale");
    trigger("Copy &Label");
    EXPECT_EQ(QApplication::clipboard()->text(), "");
    QString edit_title;
    OnModalOf<EditAddressDialog>([&](EditAddressDialog* dlg) {
        edit_title = dlg->windowTitle();
        auto* label_edit = dlg->findChild<QLineEdit*>("labelEdit");
        // The editor, too, starts from the stored empty label and not from the displayed
        // substitute.
        EXPECT_EQ(label_edit->text(), "");
        QTest::keyClicks(label_edit, "not saved");
        QTest::keyClick(label_edit, Qt::Key_Escape);
    });
    // Returns only after the action above has pressed Escape, so edit_title is set by the next
    // line.
    trigger("&Edit");
    EXPECT_EQ(edit_title, "Edit sending address");
    // Gives a wrongly saved label the chance to arrive before the old one is checked.
    QApplication::processEvents();
    EXPECT_EQ(table.labelForAddress(unlabelled), "");
    OnModalOf<EditAddressDialog>([&](EditAddressDialog* dlg) { FillAndOk(dlg, "named now", unlabelled, nullptr); });
    trigger("&Edit");
    ASSERT_TRUE(WaitFor(
        [&] { return table.index(table.lookupAddress(unlabelled), ATM::Label).data().toString() == "named now"; }));
    // Selected afresh by address, as the row may stand elsewhere in the view after the
    // relabelling.
    view->selectRow(view->model()->match(view->model()->index(0, ATM::Address), Qt::EditRole, unlabelled)[0].row());
    QTest::mouseClick(page.findChild<QPushButton*>("deleteAddress"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return table.lookupAddress(unlabelled) < 0; }));

    // Export with a search in force: only the admitted rows, in the view's order,
    // read back by Python's csv module.
    search->setText("#");
    // The header is the first expected row. The rest are taken from the view row by row, so the
    // order in the file is checked too.
    std::vector<std::pair<QString, QString>> expected{{"Label", "Address"}};
    for (int r = 0; r < view->model()->rowCount(); ++r) {
        QString label = view->model()->index(r, ATM::Label).data(Qt::EditRole).toString();
        // A label starting with "=" would be read as a formula by spreadsheets, so the export puts
        // an apostrophe before it: "=SUM(1) #" becomes "'=SUM(1) #".
        if (label.startsWith('='))
            label.prepend('\'');
        expected.emplace_back(label, view->model()->index(r, ATM::Address).data().toString());
    }
    // One header and the five entries marked "#"; "plain", "new friend" and "later" are filtered
    // out.
    ASSERT_EQ(expected.size(), 6u);
    const QString csv_path = m_settings_dir->filePath("book.csv");
    const auto export_to = [&](const QString& path) {
        // The path is captured by value. The field name is that of Qt's own file dialog; a native
        // platform dialog has no such child widget.
        OnModalOf<QFileDialog>([path](QFileDialog* dialog) {
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            name->clear();
            QTest::keyClicks(name, path);
            QTest::keyClick(name, Qt::Key_Return);
        });
        QTest::mouseClick(page.findChild<QPushButton*>("exportButton"), Qt::LeftButton);
    };
    export_to(csv_path);
    // The file is opened with newline='' so that the csv module itself handles the line break
    // inside the quoted label "two\nlines #". Each row is printed as JSON, which escapes that
    // break and keeps one output line per row.
    const std::vector<std::string> lines =
        test::RunPython("import csv, json, sys\n"
                        "with open(sys.stdin.readline().strip(), newline='', encoding='utf-8') as f:\n"
                        "    for row in csv.reader(f):\n"
                        "        print(json.dumps(row))\n",
                        {csv_path.toStdString()});
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        UniValue row;
        ASSERT_TRUE(row.read(lines[i])) << lines[i];
        // Exactly two columns: an unquoted comma in "Alice, Inc. #" would give three.
        ASSERT_EQ(row.size(), 2u) << lines[i];
        EXPECT_EQ(QString::fromStdString(row[0].get_str()), expected[i].first);
        EXPECT_EQ(QString::fromStdString(row[1].get_str()), expected[i].second);
    }

    // A place that cannot be written (not even by root): "Exporting Failed".
    const QString bad_path = "/proc/zelno_test_export.csv";
    QString failed_title, failed_text;
    // Armed ahead of the file dialog's own wait. It ignores that dialog because of its type and
    // fires once the error box follows, so both modals are handled within the one export_to call.
    OnModalOf<QMessageBox>([&](QMessageBox* box) {
        failed_title = box->windowTitle();
        failed_text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    export_to(bad_path);
    EXPECT_EQ(failed_title, "Exporting Failed");
    EXPECT_EQ(failed_text, "There was an error trying to save the address list to " + bad_path + ". Please try again.");

    // The receiving list: no New and no Delete, nor a Delete entry in its menu.
    ::AddressBookPage receive_page(platformStyle(), ::AddressBookPage::ManageAddresses,
                                   ::AddressBookPage::ReceivingAddresses);
    receive_page.setModel(&table);
    receive_page.show();
    auto* receive_view = receive_page.findChild<QTableView*>("tableView");
    EXPECT_TRUE(Shown(receive_view).contains(receiving));
    // A row is selected so that the missing buttons are due to the page's kind and not to an empty
    // selection.
    receive_view->selectRow(0);
    EXPECT_FALSE(receive_page.findChild<QPushButton*>("newAddress")->isVisible());
    EXPECT_FALSE(receive_page.findChild<QPushButton*>("deleteAddress")->isVisible());
    // One entry fewer than the four of the sending page's menu.
    EXPECT_EQ(receive_page.findChild<QMenu*>()->actions().size(), 3);
}

} // namespace qt_tests
