// The payment request table over a real regtest wallet, and over a wallet
// interface that stores requests in memory where a test must make it refuse.
#include <qt/recentrequeststablemodel.h>

#include <key_io.h>
#include <qt/optionsmodel.h>
#include <qt/sendcoinsrecipient.h>
#include <qt/walletmodel.h>
#include <qt/zelnounits.h>
#include <streams.h>
#include <test/lib/python_oracle.h>
#include <test/qt/fake_wallet.h>
#include <test/qt/wallet_fixture.h>
#include <util/strencodings.h>
#include <version.h>

#include <QDateTime>

#include <map>
#include <string>
#include <vector>

namespace qt_tests {
namespace {

// Has the name of the class under test, so inside this namespace the model itself must be written
// ::RecentRequestsTableModel.
class RecentRequestsTableModel : public WalletTest
{
};

std::string Hex(const std::string& bytes) { return HexStr(MakeUCharSpan(bytes)); }

// The entry's bytes in the storage format, used to fill the fake wallet and to compare with what
// Python packs.
std::string Serialized(const RecentRequestEntry& entry)
{
    CDataStream ss(SER_STORAGE, CLIENT_VERSION);
    ss << entry;
    return ss.str();
}

// The amount comes before the label here, the other way round from SendCoinsRecipient. The default
// time is fixed, so entries do not depend on the clock.
RecentRequestEntry Entry(int64_t id, const QString& address, CAmount amount = 0, const QString& label = {},
                         const QString& message = {}, int64_t secs = 1'700'000'000)
{
    RecentRequestEntry e;
    e.id = id;
    e.date = QDateTime::fromSecsSinceEpoch(secs);
    e.recipient = SendCoinsRecipient(address, label, amount, message);
    return e;
}

/** Requests kept in memory, listed in the order given; erasures fail from the
 *  refuse_erase_from-th one on (counted from 1, 0: never). */
class RequestWallet : public FakeWallet
{
public:
    // A vector and not a map, because the order of listing matters to the model's rows. Storing an
    // id twice would list it twice.
    std::vector<std::pair<std::string, std::string>> stored; // id, value
    // Counts attempts, the refused ones included.
    int erasures{0};
    int refuse_erase_from{0};

    std::vector<std::string> getAddressReceiveRequests() override
    {
        std::vector<std::string> values;
        for (const auto& [id, value] : stored) values.push_back(value);
        return values;
    }
    bool setAddressReceiveRequest(const CTxDestination&, const std::string& id, const std::string& value) override
    {
        // An empty value means erase. With refuse_erase_from at 2, the first erasure removes its
        // request and returns true, the second returns false and leaves the store as it is.
        if (value.empty()) {
            ++erasures;
            if (refuse_erase_from && erasures >= refuse_erase_from) return false;
            std::erase_if(stored, [&](const auto& s) { return s.first == id; });
            return true;
        }
        stored.emplace_back(id, value);
        return true;
    }
};

// The texts of one column from the top row down, so a single comparison checks both content and
// row order.
QStringList Column(const QAbstractItemModel& model, int column, int role = Qt::DisplayRole)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) out << model.index(r, column).data(role).toString();
    return out;
}

QList<qint64> Ids(const ::RecentRequestsTableModel& model)
{
    QList<qint64> ids;
    for (int r = 0; r < model.rowCount(); ++r) ids << model.entry(r).id;
    return ids;
}

} // namespace

TEST_F(RecentRequestsTableModel, IdsRowsSortingAndAHalfDoneRemoval)
{
    ZELNO_START_NODE();
    optionsModel();
    const QString address = "zlnrt1qxyz";
    auto wallet = std::make_unique<RequestWallet>();
    // Moving the unique_ptr passes on ownership without relocating the object, so this reference
    // still reaches the store while the wallet model keeps it alive.
    RequestWallet& store = *wallet;
    // The dates, labels, messages and amounts are chosen so that sorting by different columns
    // gives different orders. The largest id that can be read is 7; the 9 belongs to the cut-off
    // entry and must not count.
    store.stored = {
        {"3", Serialized(Entry(3, address, 5 * COIN, "beta", "", 1'700'000'300))},
        {"7", Serialized(Entry(7, address, 0, "", "zeta", 1'700'000'100))},
        {"0", Serialized(Entry(0, address, COIN, "never shown"))},
        {"9", "\x01\x00\x00\x00\x09"}, // cut short: skipped with a warning
        {"5", Serialized(Entry(5, address, COIN, "alpha", "eta", 1'700'000'200))},
    };
    auto wallet_model = MakeWalletModel(std::move(wallet));
    ASSERT_TRUE(wallet_model);
    ::RecentRequestsTableModel model(wallet_model.get());

    // Rows in the reverse of the wallet's listing; the unreadable and id-0 entries left out.
    EXPECT_EQ(Ids(model), (QList<qint64>{5, 7, 3}));
    ASSERT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), "Requested (ZLN)");
    // Columns run from 0 to 3 and only the horizontal header has texts; anything else gives an
    // invalid QVariant.
    EXPECT_FALSE(model.headerData(4, Qt::Horizontal, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    EXPECT_EQ(Column(model, 1), (QStringList{"alpha", "(no label)", "beta"}));
    // The edit role gives the bare value where the display role puts a placeholder: an empty
    // label, an empty message or a zero amount.
    EXPECT_EQ(Column(model, 1, Qt::EditRole), (QStringList{"alpha", "", "beta"}));
    EXPECT_EQ(Column(model, 2), (QStringList{"eta", "zeta", "(no message)"}));
    EXPECT_EQ(Column(model, 3), (QStringList{"1.00000000", "(no amount requested)", "5.00000000"}));
    EXPECT_EQ(Column(model, 3, Qt::EditRole), (QStringList{"1.00000000", "0.00000000", "5.00000000"}));
    // Qt::AlignRight (2) plus Qt::AlignVCenter (128).
    EXPECT_EQ(model.index(0, 3).data(Qt::TextAlignmentRole).toInt(), 130);
    EXPECT_FALSE(model.index(0, 2).data(Qt::TextAlignmentRole).isValid());
    // Qt::ItemIsSelectable (1) plus Qt::ItemIsEnabled (32): a row can be chosen but not edited.
    EXPECT_EQ(int(model.flags(model.index(0, 0))), 33);
    // setData reports success, yet the entry stays as it was.
    EXPECT_TRUE(model.setData(model.index(0, 1), "changed", Qt::EditRole));
    EXPECT_EQ(model.entry(0).recipient.label, "alpha");

    // Sorting by every column, both ways; any other column sorts by id.
    struct Sort {
        int column;
        Qt::SortOrder order;
        QList<qint64> ids;
    };
    // By date, for example, id 3 is the newest (…300), then 5 (…200), then 7 (…100), so descending
    // gives 3, 5, 7. The last case leaves the table in ascending order of id for the steps below.
    for (const Sort& s : std::vector<Sort>{{0, Qt::DescendingOrder, {3, 5, 7}},
                                           {0, Qt::AscendingOrder, {7, 5, 3}},
                                           {1, Qt::AscendingOrder, {7, 5, 3}}, // "" < "alpha" < "beta"
                                           {2, Qt::DescendingOrder, {7, 5, 3}},
                                           {3, Qt::AscendingOrder, {7, 5, 3}},
                                           {3, Qt::DescendingOrder, {3, 5, 7}},
                                           {7, Qt::AscendingOrder, {3, 5, 7}}}) {
        model.sort(s.column, s.order);
        EXPECT_EQ(Ids(model), s.ids) << s.column << " " << s.order;
    }

    // A new request takes one more than the largest stored id.
    model.addNewRequest(SendCoinsRecipient(address, "new", 0, ""));
    // The largest id read was 7, so the new one is 8, and it goes to the top even though the table
    // was last sorted by ascending id.
    EXPECT_EQ(model.entry(0).id, 8);
    EXPECT_EQ(store.stored.back().first, "8");

    // Bad spans change nothing.
    for (const auto& [row, count] : std::vector<std::pair<int, int>>{{0, 0}, {-1, 1}, {2, 3}, {4, 1}}) {
        // There are four rows now: an empty span, a negative row, a span ending at 5, and a start
        // just past the last row.
        EXPECT_FALSE(model.removeRows(row, count)) << row << " " << count;
    }
    EXPECT_EQ(store.erasures, 0);

    // The wallet refuses the second erasure: false, and the table keeps its rows.
    store.refuse_erase_from = 2;
    const QList<qint64> before = Ids(model);
    // The first of the two erasures has gone through in the store by the time the second fails, so
    // from here on the store lacks a request that the table still shows.
    EXPECT_FALSE(model.removeRows(1, 2));
    EXPECT_EQ(Ids(model), before);
    EXPECT_EQ(store.erasures, 2);

    // Removing the largest id does not free it.
    store.refuse_erase_from = 0;
    // Row 0 is still id 8, as the failed removal changed no rows. The largest id left is 7, so the
    // 9 below shows that the next id comes from a running count and not from the rows present.
    ASSERT_TRUE(model.removeRows(0, 1)); // id 8
    model.addNewRequest(SendCoinsRecipient(address, "next", 0, ""));
    EXPECT_EQ(model.entry(0).id, 9);
}

TEST_F(RecentRequestsTableModel, StoresRequestsInTheWalletFile)
{
    ZELNO_START_NODE();
    auto wallet_model = MakeWalletModel(CreateWallet("requests"));
    ASSERT_TRUE(wallet_model);
    ::RecentRequestsTableModel* model = wallet_model->getRecentRequestsTableModel();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->rowCount(), 0);

    // An address of the wallet, with its address-book entry, as the receive page makes it.
    const QString address = QString::fromStdString(WalletRpc("requests", "getnewaddress", {"\"shop\""}).get_str());
    // The accented letter takes two bytes in UTF-8, so the stored length of this label is 5, not
    // 4.
    const QString label = QString::fromUtf8("caf\xc3\xa9");
    model->addNewRequest(SendCoinsRecipient(address, label, 123'456'789, "for two"));
    ASSERT_EQ(model->rowCount(), 1);
    const RecentRequestEntry entry = model->entry(0);
    EXPECT_EQ(entry.id, 1);
    // The date comes from the clock at the time of the call, so a minute of slack is allowed.
    EXPECT_LE(std::abs(entry.date.secsTo(QDateTime::currentDateTime())), 60);

    // The stored bytes, as Python's struct writes them; an empty entry is 33 bytes.
    const std::vector<std::string> stored = wallet_model->wallet().getAddressReceiveRequests();
    ASSERT_EQ(stored.size(), 1u);
    // The '<' in the formats means little-endian without padding. An empty entry is 4 + 8 + 4 for
    // version, id and time, 4 for the recipient's version, 8 for the amount and one length byte
    // for each of five empty strings: 33. The single length byte in cs() matches the wallet's
    // format for strings shorter than 253 bytes.
    const auto oracle = test::RunPython(
        "import struct, sys\n"
        "def cs(b): return bytes([len(b)]) + b\n"
        "def entry(rid, secs, address, label, amount, message):\n"
        "    return (struct.pack('<iqI', 1, rid, secs) + struct.pack('<i', 1) + cs(address) + cs(label) +\n"
        "            struct.pack('<q', amount) + cs(message) + cs(b'') + cs(b''))\n"
        "rid, secs, address = sys.stdin.read().split()\n"
        "print(entry(int(rid), int(secs), address.encode(), 'caf\\u00e9'.encode(), 123456789, b'for two').hex())\n"
        "print(entry(0, 0, b'', b'', 0, b'').hex())\n",
        {std::to_string(entry.id) + " " + std::to_string(entry.date.toSecsSinceEpoch()) + " " + address.toStdString()});
    ASSERT_EQ(oracle.size(), 2u);
    EXPECT_EQ(Hex(stored[0]), oracle[0]);
    RecentRequestEntry empty;
    // A default QDateTime is invalid, so the epoch is set to give the zero seconds that the script
    // packs.
    empty.date = QDateTime::fromSecsSinceEpoch(0);
    EXPECT_EQ(Serialized(empty).size(), 33u);
    EXPECT_EQ(Hex(Serialized(empty)), oracle[1]);

    // A second request, then the first one removed.
    model->addNewRequest(SendCoinsRecipient(address, "", 0, ""));
    model->addNewRequest(SendCoinsRecipient(address, "third", COIN, ""));
    ASSERT_EQ(model->rowCount(), 3);
    // New requests go to the top, so the rows are ids 3, 2, 1 and row 2 is the oldest.
    ASSERT_TRUE(model->removeRows(2, 1)); // id 1
    EXPECT_EQ(Ids(*model), (QList<qint64>{3, 2}));

    // The wallet file holds them under "rr" + id ...
    const std::filesystem::path wallet_file = m_node->netDir() / "wallets" / "requests" / "wallet.dat";
    // The model lets go of the wallet before it is unloaded, and the file is read after that. The
    // pointer in model is not to be used until it is fetched again below.
    wallet_model.reset();
    WalletRpc("requests", "unloadwallet");
    // Opens the database read-only and prints, for each request record, the key from its last "rr"
    // on and the value in hex. The last one is taken because the address earlier in the key may
    // contain the same letters. Both requests share an address, so sorting by key puts rr2 before
    // rr3.
    const auto keys = test::RunPython(
        "import sqlite3, sys\n"
        "con = sqlite3.connect('file:' + sys.stdin.read().strip() + '?mode=ro', uri=True)\n"
        "for k, v in sorted(con.execute('select key, value from main')):\n"
        "    i = k.rfind(b'rr')\n"
        "    if k.startswith(b'\\x08destdata') and i > 0: print(k[i:].decode(), v.hex())\n",
        {wallet_file.string()});
    ASSERT_EQ(keys.size(), 2u);
    // The space is the separator print puts after the key, so this matches id 2 and not, say, 20.
    EXPECT_EQ(keys[0].substr(0, 4), "rr2 ");
    EXPECT_EQ(keys[1].substr(0, 4), "rr3 ");

    // ... and a new model over the loaded wallet reads them back.
    WalletRpc("", "loadwallet", {"\"requests\""});
    std::unique_ptr<interfaces::Wallet> reloaded;
    // The list may hold other wallets, so the one wanted is picked by name and moved out before
    // the temporary list goes.
    for (auto& w : walletClient().getWallets()) {
        if (w->getWalletName() == "requests") reloaded = std::move(w);
    }
    ASSERT_TRUE(reloaded);
    wallet_model = MakeWalletModel(std::move(reloaded));
    model = wallet_model->getRecentRequestsTableModel();
    ASSERT_TRUE(model);
    // Both requests may carry the same second, so sorting by date could leave them in either
    // order. The second sort, on a column that does not exist, goes by id and settles it.
    model->sort(0, Qt::DescendingOrder);
    model->sort(7, Qt::DescendingOrder);
    EXPECT_EQ(Ids(*model), (QList<qint64>{3, 2}));
    EXPECT_EQ(model->entry(0).recipient.label, "third");
    EXPECT_EQ(model->entry(0).recipient.amount, COIN);
    // The file's values are the stored bytes behind their length.
    for (const std::string& value : wallet_model->wallet().getAddressReceiveRequests()) {
        // Comparing the ends skips the length in front of the file's value, whatever its size.
        const std::string hex = Hex(value);
        EXPECT_TRUE(keys[0].ends_with(hex) || keys[1].ends_with(hex)) << hex;
    }
    model->addNewRequest(SendCoinsRecipient(address, "fourth", 0, ""));
    // The count goes on from the largest id read back from the file, 3, and does not start again
    // at 1.
    EXPECT_EQ(model->entry(0).id, 4);
}

} // namespace qt_tests
