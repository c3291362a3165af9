/*
 * Tests the address table model directly, without widgets, against a real wallet. Edits go in
 * through addRow, setData and removeRows, whose return value and edit status are checked at once,
 * while the rows themselves change later, when the wallet's notifications are handled; WaitFor
 * bridges that gap. Cell and HasLabel look rows up by address, because row numbers shift as
 * entries come and go. A second table limited to key-hash addresses runs beside the full one in
 * the long test, and the short one covers an entry whose address text no longer decodes.
 */
#include <qt/addresstablemodel.h>
#include <qt/walletmodel.h>

#include <interfaces/wallet.h>
#include <key_io.h>
#include <outputtype.h>
#include <wallet/wallet.h>

#include <test/qt/address_helpers.h>
#include <test/qt/wallet_fixture.h>

#include <QSignalSpy>
#include <QThread>

#include <algorithm>

#include <string>
#include <thread>
#include <vector>

namespace qt_tests
{
namespace
{

using ATM = ::AddressTableModel;

// Hides the model class of the same name in this namespace, which is why the tests call the model
// ATM.
class AddressTableModel : public WalletTest
{
};

// Requires strictly ascending addresses, so a row listed twice fails as well. A table of no rows
// or one row counts as sorted.
bool Sorted(const ATM& table)
{
    for (int r = 1; r < table.rowCount(); ++r) {
        if (!(table.index(r - 1, ATM::Address).data().toString() < table.index(r, ATM::Address).data().toString())) {
            return false;
        }
    }
    return true;
}

// Gives an invalid index when the address is not in the table. Look the cell up again after each
// change instead of keeping it.
QModelIndex Cell(const ATM& table, const QString& address, int column)
{
    const int row = table.lookupAddress(address);
    return row < 0 ? QModelIndex() : table.index(row, column);
}

// False while the row does not exist, so it can be polled before the entry arrives, and a missing
// row is not mistaken for an empty label. It compares the stored label, read with EditRole.
bool HasLabel(const ATM& table, const QString& address, const QString& label)
{
    const QModelIndex cell = Cell(table, address, ATM::Label);
    return cell.isValid() && cell.data(Qt::EditRole).toString() == label;
}

TEST_F(AddressTableModel, FollowsTheWalletAndReportsEveryEdit)
{
    ZELNO_START_NODE();
    const std::unique_ptr<WalletModel> model_owner = MakeWalletModel(CreateWallet("w"));
    ASSERT_TRUE(model_owner);
    WalletModel& model = *model_owner;
    ATM& table = *model.getAddressTableModel();
    // A key-hash-only table made beside the full one; the model keeps answering the full one.
    ATM* const pk_table = model.refresh(true);
    // refresh(true) hands back a table of its own, and the reference taken above stays valid.
    ASSERT_NE(pk_table, &table);
    EXPECT_EQ(model.getAddressTableModel(), &table);
    EXPECT_TRUE(pk_table->keyHashOnly());

    bool off_gui_thread = false;
    // Connected without a context object, so the lambda runs in whichever thread emits the signal;
    // that makes the emitting thread visible here.
    QObject::connect(&table, &ATM::rowsInserted, [&] { off_gui_thread |= QThread::currentThread() != qApp->thread(); });

    // Receiving addresses of every kind and a relabel, made by RPC threads.
    std::vector<std::string> made;
    // The calls come from another thread, so the table must carry the changes over to the GUI
    // thread by itself.
    std::thread rpc([&] {
        // This order fixes the meaning of made[0] to made[3] below.
        for (const std::string type : {"bech32", "mldsa", "slhdsa", "legacy"}) {
            made.push_back(WalletRpc("w", "getnewaddress", {"\"" + type + " one\"", "\"" + type + "\""}).get_str());
        }
        WalletRpc("w", "setlabel", {"\"" + made[0] + "\"", "\"renamed\""});
    });
    // Joined before made is read. The GUI thread handles no events while it waits here, so queued
    // updates are delivered during the WaitFor that follows.
    rpc.join();
    const QString bech32 = QString::fromStdString(made[0]), mldsa = QString::fromStdString(made[1]),
                  slhdsa = QString::fromStdString(made[2]), legacy = QString::fromStdString(made[3]);
    // Waits for the last address created and for the relabelling, which was the last call of the
    // thread.
    ASSERT_TRUE(WaitFor([&] { return table.lookupAddress(legacy) >= 0 && HasLabel(table, bech32, "renamed"); }));
    EXPECT_FALSE(off_gui_thread);
    // The character after the separator "1" is the witness version in bech32's alphabet: "z" is 2
    // and "r" is 3.
    EXPECT_TRUE(mldsa.startsWith("zlnrt1z")) << mldsa.toStdString();
    EXPECT_TRUE(slhdsa.startsWith("zlnrt1r")) << slhdsa.toStdString();
    EXPECT_TRUE(Sorted(table));
    for (const QString& a : {bech32, mldsa, slhdsa, legacy}) {
        EXPECT_EQ(Cell(table, a, ATM::Label).data(ATM::TypeRole), ATM::Receive) << a.toStdString();
    }
    // The key-hash-only table took the legacy address alone.
    EXPECT_EQ(pk_table->lookupAddress(legacy) >= 0, true);
    for (const QString& a : {bech32, mldsa, slhdsa})
        EXPECT_EQ(pk_table->lookupAddress(a), -1);

    // Sending entries: added, refused, edited, moved and deleted, each with its status.
    const QString payee = StrangerAddress(StrangerKind::KeyHash, 1), pq_payee = StrangerAddress(StrangerKind::MLDSA, 2),
                  moved_to = StrangerAddress(StrangerKind::SLHDSA, 3);
    // Success returns the address itself, a refusal a null string; the status then says why.
    EXPECT_EQ(table.addRow(ATM::Send, "payee", payee, OutputType::BECH32), payee);
    EXPECT_EQ(table.getEditStatus(), ATM::OK);
    EXPECT_EQ(table.addRow(ATM::Send, "pq payee", pq_payee, OutputType::BECH32), pq_payee);
    struct AddCase {
        QString type;
        QString address;
        ATM::EditStatus status;
    };
    // A duplicate is refused across both kinds: payee is a sending entry and mldsa a receiving
    // one. The type "X" adds nothing and leaves the status at OK, even though payee is already in
    // the book.
    for (const AddCase& c : std::vector<AddCase>{{ATM::Send, "zlnrt1notanaddress", ATM::INVALID_ADDRESS},
                                                 {ATM::Send, payee, ATM::DUPLICATE_ADDRESS},
                                                 {ATM::Send, mldsa, ATM::DUPLICATE_ADDRESS},
                                                 {"X", payee, ATM::OK}}) {
        SCOPED_TRACE(c.address.toStdString());
        EXPECT_TRUE(table.addRow(c.type, "x", c.address, OutputType::BECH32).isNull());
        EXPECT_EQ(table.getEditStatus(), c.status);
    }
    ASSERT_TRUE(WaitFor([&] { return table.lookupAddress(payee) >= 0 && table.lookupAddress(pq_payee) >= 0; }));
    // The key-hash-only table filters sending entries by address kind too: payee is in it, the
    // ML-DSA payee is not.
    EXPECT_EQ(pk_table->lookupAddress(pq_payee), -1);
    EXPECT_TRUE(HasLabel(*pk_table, payee, "payee"));

    // A hidden entry: a purpose of its own.
    const QString hidden = StrangerAddress(StrangerKind::KeyHash, 4);
    // Written through the wallet interface, since the purpose "refund" is neither of the two types
    // that addRow is used with here.
    ASSERT_TRUE(model.wallet().setAddressBook(DecodeDestination(hidden.toStdString()), "refunds", "refund"));
    ASSERT_TRUE(WaitFor([&] { return table.lookupAddress(hidden) >= 0; }));

    struct FlagCase {
        QString address;
        QVariant type;
        int label_flags, address_flags;
    };
    // The numbers are sums of Qt item flags: 33 is selectable (1) plus enabled (32), and 35 adds
    // editable (2). So a sending row can be edited in both columns, a receiving row only in its
    // label and the hidden row in neither. The hidden row also has no type, hence the empty
    // QVariant.
    for (const FlagCase& c : std::vector<FlagCase>{
             {payee, ATM::Send, 35, 35}, {mldsa, ATM::Receive, 35, 33}, {hidden, QVariant(), 33, 33}}) {
        SCOPED_TRACE(c.address.toStdString());
        EXPECT_EQ(Cell(table, c.address, ATM::Label).data(ATM::TypeRole), c.type);
        EXPECT_EQ(int(table.flags(Cell(table, c.address, ATM::Label))), c.label_flags);
        EXPECT_EQ(int(table.flags(Cell(table, c.address, ATM::Address))), c.address_flags);
    }

    struct EditCase {
        QString address;
        int column;
        QString value;
        int role;
        bool result;
        ATM::EditStatus status;
    };
    // The cases run in order on the same table, and the later ones rely on what the earlier ones
    // stored. A refused edit returns false with its reason as status. An edit under a role other
    // than EditRole also returns false, but with status OK.
    const std::vector<EditCase> edits = {
        {payee, ATM::Label, "payee", Qt::EditRole, false, ATM::NO_CHANGES},
        {payee, ATM::Label, "other", Qt::DisplayRole, false, ATM::OK},
        {payee, ATM::Address, "zlnrt1nonsense", Qt::EditRole, false, ATM::INVALID_ADDRESS},
        {payee, ATM::Address, payee, Qt::EditRole, false, ATM::NO_CHANGES},
        {payee, ATM::Address, pq_payee, Qt::EditRole, false, ATM::DUPLICATE_ADDRESS},
        {payee, ATM::Address, slhdsa, Qt::EditRole, false, ATM::DUPLICATE_ADDRESS},
        // A receiving row's address is not the user's to change: nothing written.
        {mldsa, ATM::Address, StrangerAddress(StrangerKind::KeyHash, 9), Qt::EditRole, true, ATM::OK},
        {mldsa, ATM::Label, "pq, relabelled", Qt::EditRole, true, ATM::OK},
        // Label first, then the address, as the edit dialog submits them: the label moves along.
        {payee, ATM::Label, "payee, relabelled", Qt::EditRole, true, ATM::OK},
        {payee, ATM::Address, moved_to, Qt::EditRole, true, ATM::OK},
    };
    for (const EditCase& c : edits) {
        SCOPED_TRACE(c.value.toStdString());
        // The cell is found again for each case by the address the row still has; the move to
        // moved_to has to stay last, because payee is gone after it.
        EXPECT_EQ(table.setData(Cell(table, c.address, c.column), c.value, c.role), c.result);
        EXPECT_EQ(table.getEditStatus(), c.status);
    }
    // An invalid index must be turned down and not dereferenced.
    EXPECT_FALSE(table.setData(QModelIndex(), "x", Qt::EditRole));
    // Moving an entry shows as the old address leaving and the new one appearing, so both are
    // awaited, along with the label that has to move with it.
    ASSERT_TRUE(
        WaitFor([&] { return table.lookupAddress(payee) < 0 && HasLabel(table, moved_to, "payee, relabelled"); }));
    EXPECT_TRUE(HasLabel(table, mldsa, "pq, relabelled"));
    EXPECT_EQ(table.lookupAddress(StrangerAddress(StrangerKind::KeyHash, 9)), -1);
    // The purpose moves with the address. The hidden entry reports its stored purpose although its
    // row has no type.
    EXPECT_EQ(table.purposeForAddress(moved_to), "send");
    EXPECT_EQ(table.purposeForAddress(hidden), "refund");

    // Deleting: one sending or hidden row at a time; receiving rows are refused.
    EXPECT_FALSE(table.removeRows(table.lookupAddress(mldsa), 1));
    EXPECT_FALSE(table.removeRows(table.lookupAddress(moved_to), 2));
    EXPECT_FALSE(table.removeRows(table.rowCount(), 1));
    // Each row is looked up right in its call, because a number taken earlier may point to another
    // row once something has been removed.
    EXPECT_TRUE(table.removeRows(table.lookupAddress(moved_to), 1));
    EXPECT_TRUE(table.removeRows(table.lookupAddress(hidden), 1));
    ASSERT_TRUE(WaitFor([&] { return table.lookupAddress(moved_to) < 0 && table.lookupAddress(hidden) < 0; }));
    EXPECT_GE(table.lookupAddress(mldsa), 0);
    EXPECT_TRUE(Sorted(table));
    EXPECT_TRUE(Sorted(*pk_table));
    // Labels as they come: ten thousand characters, a NUL and right-to-left text.
    const QString long_label(10'000, QChar('w'));
    // The NUL is added as a QChar, since it would end a C string literal early.
    const QString odd_label = QString("a") + QChar(0) + QString::fromUtf8("b \u05e9\u05dc\u05d5\u05dd \u202eevil");
    const QString long_payee = StrangerAddress(StrangerKind::KeyHash, 5),
                  odd_payee = StrangerAddress(StrangerKind::KeyHash, 6);
    EXPECT_EQ(table.addRow(ATM::Send, long_label, long_payee, OutputType::BECH32), long_payee);
    EXPECT_EQ(table.addRow(ATM::Send, odd_label, odd_payee, OutputType::BECH32), odd_payee);
    ASSERT_TRUE(WaitFor([&] { return table.lookupAddress(long_payee) >= 0 && table.lookupAddress(odd_payee) >= 0; }));
    // Both roles must give the full text: nothing is cut at the NUL or shortened for display.
    for (const auto& [address, label] : {std::pair{long_payee, long_label}, std::pair{odd_payee, odd_label}}) {
        EXPECT_EQ(Cell(table, address, ATM::Label).data(Qt::EditRole).toString(), label);
        EXPECT_EQ(Cell(table, address, ATM::Label).data(Qt::DisplayRole).toString(), label);
        EXPECT_EQ(table.labelForAddress(address), label);
    }

    // A locked wallet derives no post-quantum key: the table asks for an unlock once
    // per attempt, fails with the unlock status when refused, and locks again after.
    ASSERT_TRUE(model.setWalletEncrypted(SecureString("correct horse")));
    // Encrypting leaves the wallet locked, which is the starting point the steps below need.
    ASSERT_EQ(model.getEncryptionStatus(), WalletModel::Locked);
    int asked = 0;
    bool give = false;
    // A direct connection: the handler finishes before the signal returns, so the table finds the
    // wallet unlocked, or still locked while give is false, as soon as it has asked.
    QObject::connect(&model, &WalletModel::requireUnlock, [&] {
        ++asked;
        if (give)
            model.setWalletLocked(false, SecureString("correct horse"));
    });
    // A receiving entry passes no address; the wallet derives one of the given output type, and
    // for that it needs the unlock.
    EXPECT_TRUE(table.addRow(ATM::Receive, "refused", "", OutputType::MLDSA).isNull());
    EXPECT_EQ(table.getEditStatus(), ATM::WALLET_UNLOCK_FAILURE);
    EXPECT_EQ(asked, 1);
    give = true;
    const QString fresh = table.addRow(ATM::Receive, "unlocked once", "", OutputType::MLDSA);
    EXPECT_TRUE(fresh.startsWith("zlnrt1z")) << fresh.toStdString();
    EXPECT_EQ(table.getEditStatus(), ATM::OK);
    // Two in all, so the second attempt asked once more and only once.
    EXPECT_EQ(asked, 2);
    // The unlock lasted for that one address; the table did not leave the wallet open.
    EXPECT_EQ(model.getEncryptionStatus(), WalletModel::Locked);
    ASSERT_TRUE(WaitFor([&] { return HasLabel(table, fresh, "unlocked once"); }));
    EXPECT_EQ(Cell(table, fresh, ATM::Label).data(ATM::TypeRole), ATM::Receive);
    EXPECT_TRUE(Sorted(table));
}

// An entry an earlier version stored under a witness version 2 or 3 address of
// another length than 32 bytes (refused by today's decoder): the table shows its
// text, and it is relabelled and deleted like any sending entry.
TEST_F(AddressTableModel, AnEntryUnderAnAddressRefusedTodayIsEditedAndDeleted)
{
    ZELNO_START_NODE();
    const std::unique_ptr<WalletModel> model_owner = MakeWalletModel(CreateWallet("w"));
    ASSERT_TRUE(model_owner);
    WalletModel& model = *model_owner;
    ATM& table = *model.getAddressTableModel();
    WitnessUnknown burnt;
    // Version 2 with 20 bytes: a destination that still encodes to text but that the decoder turns
    // down, because this version takes 32 bytes.
    burnt.version = 2;
    burnt.length = 20;
    std::fill(burnt.program, burnt.program + burnt.length, 0x5a);
    const QString text = QString::fromStdString(EncodeDestination(burnt));
    // The premise of the test: if this text decoded, the steps below would cover an ordinary entry
    // only.
    ASSERT_FALSE(IsValidDestinationString(text.toStdString()));
    // Stored through the wallet interface by destination, because addRow refuses a text that does
    // not decode.
    ASSERT_TRUE(model.wallet().setAddressBook(burnt, "burnt", "send"));
    ASSERT_TRUE(WaitFor([&] { return HasLabel(table, text, "burnt"); }));
    EXPECT_EQ(Cell(table, text, ATM::Label).data(ATM::TypeRole), ATM::Send);

    // The table knows the row by its text, which cannot be decoded back, so the edit has to reach
    // the stored destination in another way.
    EXPECT_TRUE(table.setData(Cell(table, text, ATM::Label), "relabelled", Qt::EditRole));
    EXPECT_EQ(table.getEditStatus(), ATM::OK);
    ASSERT_TRUE(WaitFor([&] { return HasLabel(table, text, "relabelled"); }));
    std::string label;
    // Read back from the wallet by destination, to show that the original entry was changed and
    // not just the table's row.
    EXPECT_TRUE(model.wallet().getAddress(burnt, &label, nullptr, nullptr));
    EXPECT_EQ(label, "relabelled");
    // A failed decoding must not have stored the label under the empty destination instead.
    EXPECT_FALSE(model.wallet().getAddress(CNoDestination(), nullptr, nullptr, nullptr));

    EXPECT_TRUE(table.removeRows(table.lookupAddress(text), 1));
    ASSERT_TRUE(WaitFor([&] { return table.lookupAddress(text) < 0; }));
    // Gone from the wallet as well as from the table.
    EXPECT_FALSE(model.wallet().getAddress(burnt, nullptr, nullptr, nullptr));
}

} // namespace
} // namespace qt_tests
