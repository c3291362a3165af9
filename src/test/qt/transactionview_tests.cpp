// The transaction list page over real regtest wallets: the date filters against
// transactions received at chosen times (the node's mock clock, the time zone
// pinned, the day bounds from Python's calendar), the type, search and amount
// filters against the wallet's own RPC answers, and the context menu acting on
// real transactions: copies, details, fee bump, abandon (also one the wallet
// file refuses) and label editing.

#include <qt/addressbookpage.h>
#include <qt/addresstablemodel.h>
#include <qt/editaddressdialog.h>
#include <qt/guiutil.h>
#include <qt/sendconfirmationdialog.h>
#include <qt/signverifymessagedialog.h>
#include <qt/transactiondescdialog.h>
#include <qt/transactionrecord.h>
#include <qt/transactiontablemodel.h>
#include <qt/transactionview.h>
#include <qt/walletmodel.h>

#include <node/ui_interface.h>
#include <test/lib/python_oracle.h>
#include <test/qt/modal_answers.h>
#include <test/qt/scoped_time_zone.h>
#include <test/qt/transactionview_helpers.h>
#include <test/qt/wallet_fixture.h>
#include <util/moneystr.h>
#include <util/time.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include <sqlite3.h>
#include <univalue.h>

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace qt_tests {
namespace {

class TransactionView : public WalletTest
{
protected:
    /** Waits until the wallet knows txid (its notifications are queued). */
    UniValue WaitWalletTx(const std::string& wallet, const std::string& txid)
    {
        UniValue tx;
        const bool known = WaitFor([&] {
            try {
                tx = WalletRpc(wallet, "gettransaction", {Q(txid)});
                return true;
            } catch (const UniValue&) {
                return false;
            }
        });
        EXPECT_TRUE(known) << txid;
        return tx;
    }
    static std::string Q(const std::string& s) { return "\"" + s + "\""; }
};

// Local midnights in the pinned zone: today, this week's Monday, the first of
// this and of last month, 1 January, and a range in last month (days that every
// month has, so that typing them never makes an invalid date on the way) with
// the day after its to date; then the range's dates as typed (ddMMyy) and in ISO form.
const char* const DAY_BOUNDS = R"(
import datetime, time
today = datetime.date.today()
start = lambda d: int(time.mktime(d.timetuple()))
first = today.replace(day=1)
last_first = (first - datetime.timedelta(days=1)).replace(day=1)
range_from = last_first.replace(day=5)
range_to = last_first.replace(day=20)
print(start(today), start(today - datetime.timedelta(days=today.weekday())), start(first), start(last_first),
      start(today.replace(month=1, day=1)), start(range_from), start(range_to + datetime.timedelta(days=1)))
print(range_from.strftime('%d%m%y'), range_to.strftime('%d%m%y'), range_from.isoformat(), range_to.isoformat())
)";

// The export's dates back in seconds (read as local times) with the id of each row.
const char* const EXPORT_DATES = R"(
import csv, datetime, sys, time
with open(sys.stdin.readline().strip(), newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f))
print(','.join(rows[0]))
for row in rows[1:]:
    print(row[-1], int(time.mktime(datetime.datetime.fromisoformat(row[1]).timetuple())))
)";

/** DAY_BOUNDS's answer. */
struct DayBounds {
    int64_t today{0}, week{0}, month{0}, last_month{0}, year{0}, range_from{0}, range_after{0};
    std::string from_typed, to_typed, from_iso, to_iso;
};

DayBounds ReadDayBounds()
{
    DayBounds b;
    const std::vector<std::string> text = test::RunPython(DAY_BOUNDS);
    if (text.size() != 2) {
        ADD_FAILURE() << "the day bounds: " << text.size() << " lines";
        return b;
    }
    std::istringstream midnights(text[0]);
    midnights >> b.today >> b.week >> b.month >> b.last_month >> b.year >> b.range_from >> b.range_after;
    std::istringstream typed(text[1]);
    typed >> b.from_typed >> b.to_typed >> b.from_iso >> b.to_iso;
    return b;
}

/** The ids of a set, sorted, for a failure message. */
std::string Ids(const QSet<QString>& set)
{
    QStringList ids = set.values();
    ids.sort();
    return "{" + ids.join(", ").toStdString() + "}";
}

/** Runs checks, which give their failures as texts, against the bounds of the
 *  local day. The view reckons its days from the clock as a date item is
 *  chosen, so when the day turns while they run (the zone's midnight), they run
 *  again against the new day's bounds. */
void OnOneDay(DayBounds& bounds, const std::function<std::vector<std::string>(const DayBounds&)>& checks)
{
    const auto midnight = [] { return ::GUIUtil::StartOfDay(QDate::currentDate()).toSecsSinceEpoch(); };
    for (int pass = 0; pass < 3; ++pass) {
        const int64_t day = midnight();
        if (bounds.today != day) bounds = ReadDayBounds();
        const std::vector<std::string> failures = checks(bounds);
        if (midnight() != day || bounds.today != day) continue;
        for (const std::string& failure : failures) ADD_FAILURE() << failure;
        return;
    }
    ADD_FAILURE() << "the day turned during each of three passes";
}

using TransactionViewAtUtcPlus0530 = InTimeZone<TransactionView, UTC_PLUS_0530>;

TEST_F(TransactionViewAtUtcPlus0530, FiltersByDateTypeTextAndAmount)
{
    // Receipts as old as last January stay in the mempool.
    ZELNO_START_NODE({"-mempoolexpiry=100000"});
    optionsModel();
    auto payer_wallet = CreateWallet("payer");
    auto payee_wallet = CreateWallet("payee");
    ASSERT_TRUE(payer_wallet && payee_wallet);
    Fund("payer");

    DayBounds bounds = ReadDayBounds();
    ASSERT_FALSE(HasFailure());

    // A receipt at every bound and one second to either side of it (none in the future).
    std::set<int64_t> instants;
    const int64_t now = GetTime();
    for (int64_t b : {bounds.today, bounds.week, bounds.month, bounds.last_month, bounds.year, bounds.range_from,
                      bounds.range_after}) {
        for (int64_t t : {b - 1, b, b + 1}) {
            if (t <= now) instants.insert(t);
        }
    }
    struct Receipt {
        std::string txid, address, label;
        int64_t time;
        CAmount amount;
    };
    std::vector<Receipt> receipts;
    int i = 0;
    for (int64_t t : instants) {
        Receipt r;
        r.label = i == 3 ? "Special Label" : "plain " + std::to_string(i);
        r.address = WalletRpc("payee", "getnewaddress", {Q(r.label), Q("bech32")}).get_str();
        r.amount = (i + 1) * COIN / 10;
        m_node->Rpc("setmocktime", {std::to_string(t)});
        r.txid = WalletRpc("payer", "sendtoaddress", {Q(r.address), FormatMoney(r.amount)}).get_str();
        const UniValue tx = WaitWalletTx("payee", r.txid);
        r.time = tx["time"].get_int64();
        EXPECT_EQ(r.time, t) << "received at the mock time";
        receipts.push_back(r);
        ++i;
    }
    m_node->Rpc("setmocktime", {"0"});
    const std::string self_pay =
        WalletRpc("payer", "sendtoaddress", {Q(WalletRpc("payer", "getnewaddress", {}).get_str()), "1"}).get_str();

    const std::unique_ptr<WalletModel> payee = MakeWalletModel(std::move(payee_wallet));
    const std::unique_ptr<WalletModel> payer = MakeWalletModel(std::move(payer_wallet));
    ::TransactionView page(platformStyle());
    page.setModel(payee.get());
    page.resize(1000, 500);
    page.show();
    // Typing into the date edits needs the keyboard focus, which only an active window gives.
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    TxPage ui(page);
    ASSERT_TRUE(WaitFor([&] { return static_cast<size_t>(ui.Shown().size()) == receipts.size(); })) << ui.Shown().size();

    // No watch-only addresses: neither the eye filter nor its column.
    EXPECT_FALSE(ui.watch->isVisible());
    EXPECT_TRUE(ui.table->isColumnHidden(TransactionTableModel::Watchonly));

    const auto within = [&](int64_t from, int64_t to) {
        QSet<QString> out;
        for (const Receipt& r : receipts) {
            if (r.time >= from && r.time <= to) out << QString::fromStdString(r.txid);
        }
        return out;
    };
    const int64_t latest = 4294967295;
    OnOneDay(bounds, [&](const DayBounds& b) {
        std::vector<std::string> failures;
        const auto compare = [&](const std::string& name, const QSet<QString>& shown, const QSet<QString>& expected) {
            if (shown != expected) failures.push_back(name + ": shown " + Ids(shown) + ", expected " + Ids(expected));
        };
        struct DateCase {
            const char* name;
            int item;
            int64_t from, to;
        };
        const std::vector<DateCase> dates = {
            {"All", 0, 0, latest},
            {"Today", 1, b.today, latest},
            {"This week", 2, b.week, latest},
            {"This month", 3, b.month, latest},
            {"Last month: both midnights", 4, b.last_month, b.month},
            {"This year", 5, b.year, latest},
            {"All again", 0, 0, latest},
        };
        for (const DateCase& c : dates) {
            SCOPED_TRACE(c.name);
            TxPage::Choose(ui.date, c.item);
            compare(c.name, ui.Shown(), within(c.from, c.to));
            EXPECT_FALSE(ui.from->isVisible());
        }
        // Range…: the row shows; the dates typed; the day after the to date at midnight counts.
        TxPage::Choose(ui.date, 6);
        EXPECT_TRUE(ui.from->isVisible());
        for (const auto& [edit, typed, iso] :
             {std::tuple{ui.from, b.from_typed, b.from_iso}, {ui.to, b.to_typed, b.to_iso}}) {
            // Focus lands on the day; each full section moves on to the next.
            edit->setFocus();
            QTest::keyClicks(edit, QString::fromStdString(typed));
            const std::string shown = edit->date().toString(Qt::ISODate).toStdString();
            if (shown != iso) failures.push_back("typed " + typed + ": shows " + shown + ", expected " + iso);
        }
        compare("Range", ui.Shown(), within(b.range_from, b.range_after));
        TxPage::Choose(ui.date, 0);
        return failures;
    });

    // The search waits for a pause in typing, then matches id, label or address.
    const Receipt& special = receipts[3];
    const Receipt& other = receipts[5];
    const QString fragment = QString::fromStdString(special.txid.substr(20, 12)).toUpper();
    const auto matching = [&](const QString& text) {
        QSet<QString> out;
        for (const Receipt& r : receipts) {
            const QString hay = QString::fromStdString(r.txid + " " + r.label + " " + r.address);
            if (hay.contains(text, Qt::CaseInsensitive)) out << QString::fromStdString(r.txid);
        }
        return out;
    };
    const int all = ui.Shown().size();
    for (const QString& text : {fragment, QString("special lab"), QString::fromStdString(other.address)}) {
        SCOPED_TRACE(text.toStdString());
        ui.search->clear();
        QTest::keyClicks(ui.search, text);
        // Nothing is filtered before the event loop has run the timer.
        EXPECT_EQ(ui.Shown().size(), all);
        const QSet<QString> expected = matching(text);
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_TRUE(WaitFor([&] { return ui.Shown() == expected; }));
        ui.search->clear();
        ASSERT_TRUE(WaitFor([&] { return ui.Shown().size() == static_cast<int>(receipts.size()); }));
    }

    // The minimum amount: a text that does not parse admits every row; the
    // validator takes no letters.
    struct AmountCase {
        QString typed;
        QString shown_text;
        CAmount minimum;
    };
    for (const AmountCase& c : std::vector<AmountCase>{{"0.5", "0.5", COIN / 2},
                                                       {"abc", "", 0},
                                                       {"1e3", "1e3", 0},
                                                       {".", ".", 0},
                                                       {"1.1", "1.1", COIN + COIN / 10},
                                                       {"", "", 0}}) {
        SCOPED_TRACE(c.typed.toStdString());
        ui.amount->clear();
        QTest::keyClicks(ui.amount, c.typed);
        EXPECT_EQ(ui.amount->text(), c.shown_text);
        QSet<QString> expected;
        for (const Receipt& r : receipts) {
            if (r.amount >= c.minimum) expected << QString::fromStdString(r.txid);
        }
        EXPECT_TRUE(WaitFor([&] { return ui.Shown() == expected; })) << ui.Shown().size() << " " << expected.size();
    }

    // The type filter on the payer's history, against its categories over RPC.
    ::TransactionView payer_page(platformStyle());
    payer_page.setModel(payer.get());
    TxPage pui(payer_page);
    std::map<std::string, std::set<std::string>> categories;
    const UniValue list = WalletRpc("payer", "listtransactions", {Q("*"), "1000"});
    for (size_t k = 0; k < list.size(); ++k) categories[list[k]["txid"].get_str()].insert(list[k]["category"].get_str());
    const auto of_kind = [&](const std::function<bool(const std::set<std::string>&)>& kind) {
        QSet<QString> out;
        for (const auto& [txid, cats] : categories) {
            if (kind(cats)) out << QString::fromStdString(txid);
        }
        return out;
    };
    ASSERT_TRUE(WaitFor([&] { return pui.Shown().size() == static_cast<int>(categories.size()); }));
    const auto has = [](const std::set<std::string>& c, const char* k) { return c.count(k) > 0; };
    struct TypeCase {
        int item;
        QSet<QString> expected;
    };
    const std::vector<TypeCase> types = {
        {1, of_kind([&](auto& c) { return has(c, "receive") && !has(c, "send"); })},
        {2, of_kind([&](auto& c) { return has(c, "send") && !has(c, "receive"); })},
        {3, of_kind([&](auto& c) { return has(c, "send") && has(c, "receive"); })},
        {4, of_kind([&](auto& c) { return has(c, "generate") || has(c, "immature"); })},
        {5, {}},
        {0, pui.Shown()},
    };
    EXPECT_EQ(types[2].expected, QSet<QString>({QString::fromStdString(self_pay)}));
    EXPECT_EQ(types[1].expected.size(), static_cast<int>(receipts.size()));
    for (const TypeCase& c : types) {
        SCOPED_TRACE(c.item);
        TxPage::Choose(pui.type, c.item);
        EXPECT_EQ(pui.Shown(), c.expected);
    }

    // The export writes what the filters show, with each row's local date.
    const QString path = m_settings_dir->filePath("history.csv");
    OnOneDay(bounds, [&](const DayBounds& b) {
        std::vector<std::string> failures;
        TxPage::Choose(ui.date, 3);
        QFile::remove(path);
        OnModal([path](QWidget* modal) {
            auto* name = modal->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_TRUE(name);
            QTest::keyClicks(name, path);
            QTest::keyClick(name, Qt::Key_Return);
        });
        page.exportClicked();
        const std::vector<std::string> lines = test::RunPython(EXPORT_DATES, {path.toStdString()});
        if (lines.empty()) return std::vector<std::string>{"no export"};
        EXPECT_EQ(lines[0], "Confirmed,Date,Type,Label,Address,Amount (ZLN),ID");
        std::set<std::string> expected_lines;
        for (const Receipt& r : receipts) {
            if (r.time >= b.month) expected_lines.insert(r.txid + " " + std::to_string(r.time));
        }
        const std::set<std::string> exported(lines.begin() + 1, lines.end());
        if (exported != expected_lines) {
            const auto join = [](const std::set<std::string>& set) {
                std::string out;
                for (const std::string& line : set) out += "\n  " + line;
                return out;
            };
            failures.push_back("exported:" + join(exported) + "\nexpected (since " + std::to_string(b.month) +
                               "):" + join(expected_lines));
        }
        return failures;
    });
}

/** Answers the edit address dialog: notes its title and preset texts, types the label, presses OK. */
struct EditAnswer {
    QString label;
    QString title{}, preset_label{}, preset_address{};
    bool address_editable{true};
    bool refused{false};

    bool operator()(QWidget* modal)
    {
        auto* dlg = qobject_cast<EditAddressDialog*>(modal);
        if (!dlg) return false;
        title = dlg->windowTitle();
        auto* label_edit = dlg->findChild<QLineEdit*>("labelEdit");
        auto* address_edit = dlg->findChild<QLineEdit*>("addressEdit");
        preset_label = label_edit->text();
        preset_address = address_edit->text();
        address_editable = address_edit->isEnabled() && !address_edit->isReadOnly();
        label_edit->selectAll();
        QTest::keyClicks(label_edit, label);
        dlg->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        // A refused save leaves the dialog up; closing it makes that a failure, not a hang.
        refused = dlg->isVisible();
        if (refused) dlg->reject();
        return true;
    }
};

TEST_F(TransactionView, MenuCopiesShowsBumpsAbandonsAndEditsLabels)
{
    ZELNO_START_NODE();
    optionsModel();
    auto w_wallet = CreateWallet("w");
    auto other_wallet = CreateWallet("other");
    ASSERT_TRUE(w_wallet && other_wallet);
    // Legacy coinbases, so that a search for the bech32 prefix leaves only the payments;
    // four of w's are mature, one for each of its payments.
    Fund("other", 1, "legacy");
    const std::string mined_to = Fund("w", 104, "legacy");
    const std::string coinbase =
        m_node->Rpc("getblock", {Q(m_node->Rpc("getblockhash", {"2"}).get_str())})["tx"][0].get_str();
    const auto rpc = [&](const std::string& method, const std::vector<std::string>& params = {}) {
        return WalletRpc("w", method, params);
    };
    const std::string pq = rpc("getnewaddress", {Q("pq receipt"), Q("mldsa")}).get_str();
    const std::string receiving = rpc("getnewaddress", {Q("=savings"), Q("bech32")}).get_str();
    const std::string shop = WalletRpc("other", "getnewaddress", {Q(""), Q("bech32")}).get_str();
    const std::string pq_txid = WalletRpc("other", "sendtoaddress", {Q(pq), "0.7"}).get_str();
    const std::string recv_txid = WalletRpc("other", "sendtoaddress", {Q(receiving), "0.4"}).get_str();
    const std::string bumpable = rpc("sendtoaddress", {Q(shop), "1", Q(""), Q(""), "false", "true"}).get_str();
    const std::string fixed = rpc("sendtoaddress", {Q(shop), "2", Q(""), Q(""), "false", "false"}).get_str();
    // A payment the wallet keeps to itself: never broadcast, so it can be abandoned.
    wallet::CWallet* cwallet = w_wallet->wallet();
    cwallet->SetBroadcastTransactions(false);
    const std::string unsent = rpc("sendtoaddress", {Q(shop), "0.3", Q(""), Q(""), "false", "false"}).get_str();
    cwallet->SetBroadcastTransactions(true);
    WaitWalletTx("w", pq_txid);
    WaitWalletTx("w", recv_txid);

    const std::unique_ptr<WalletModel> model = MakeWalletModel(std::move(w_wallet));
    ::TransactionView page(platformStyle());
    page.setModel(model.get());
    page.resize(1100, 560);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    TxPage ui(page);
    const auto row_of = [&](const std::string& txid) { return ui.Row(QString::fromStdString(txid)); };
    ASSERT_TRUE(WaitFor([&] {
        for (const std::string& txid : {coinbase, pq_txid, recv_txid, bumpable, fixed, unsent}) {
            if (row_of(txid) < 0) return false;
        }
        return true;
    }));

    // What the menu offers, by the row's address and label and the wallet's answers.
    struct MenuCase {
        const char* name;
        std::string txid;
        bool address, label, bump, abandon;
    };
    const std::vector<MenuCase> menus = {
        {"mined, no label", coinbase, true, false, false, false},
        {"post-quantum receipt with a label", pq_txid, true, true, false, false},
        {"replaceable payment", bumpable, true, false, true, false},
        {"the send page's kind of payment, not replaceable", fixed, true, false, false, false},
        {"never broadcast", unsent, true, false, false, true},
    };
    for (const MenuCase& c : menus) {
        SCOPED_TRACE(c.name);
        ui.RightClickRow(row_of(c.txid));
        ASSERT_TRUE(ui.menu->isVisible());
        EXPECT_EQ(ui.Action("&Copy address")->isEnabled(), c.address);
        EXPECT_EQ(ui.Action("Copy &label")->isEnabled(), c.label);
        EXPECT_EQ(ui.Action("Increase transaction &fee")->isEnabled(), c.bump);
        EXPECT_EQ(ui.Action("A&bandon transaction")->isEnabled(), c.abandon);
        ui.menu->hide();
    }

    // Each copy against the wallet's own answers.
    const UniValue pq_tx = rpc("gettransaction", {Q(pq_txid)});
    QClipboard* clipboard = QApplication::clipboard();
    const auto copy = [&](const char* action) {
        clipboard->setText("zelno_test_nothing");
        ui.RightClickRow(row_of(pq_txid));
        EXPECT_TRUE(ui.ClickAction(ui.Action(action))) << action;
        return clipboard->text();
    };
    EXPECT_EQ(copy("&Copy address").toStdString(), pq);
    EXPECT_EQ(copy("Copy &label"), "pq receipt");
    EXPECT_EQ(copy("Copy &amount").toStdString(), pq_tx["amount"].getValStr());
    EXPECT_EQ(copy("Copy transaction &ID").toStdString(), pq_txid);
    EXPECT_EQ(copy("Copy &raw transaction").toStdString(), pq_tx["hex"].get_str());
    const QString details = copy("Copy full transaction &details");
    EXPECT_TRUE(details.endsWith(QString::fromStdString(" Received with (pq receipt) " + pq + " " +
                                                        pq_tx["amount"].getValStr())))
        << details.toStdString();
    // Ctrl+C copies the same line.
    clipboard->setText("zelno_test_nothing");
    ui.ClickRow(row_of(pq_txid));
    QTest::keyClick(ui.table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), details);

    // A double click opens a details window per row, several at once.
    const auto details_windows = [] {
        QStringList titles;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<TransactionDescDialog*>(w) && w->isVisible()) titles << w->windowTitle();
        }
        titles.sort();
        return titles;
    };
    for (const std::string& txid : {pq_txid, coinbase}) {
        ui.DoubleClickRow(row_of(txid));
    }
    QStringList titles{QString::fromStdString("Details for " + pq_txid),
                       QString::fromStdString("Details for " + coinbase)};
    titles.sort();
    EXPECT_EQ(details_windows().join(", ").toStdString(), titles.join(", ").toStdString());
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<TransactionDescDialog*>(w)) w->close();
    }
    EXPECT_TRUE(WaitFor([&] { return details_windows().isEmpty(); }));

    // The fee bump, confirmed after the countdown: the replacement is in the
    // mempool and all its rows are selected.
    {
        QString confirm_title;
        ModalAnswers answers([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box || !box->button(QMessageBox::Yes)) return false;
            confirm_title = box->windowTitle();
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            EXPECT_TRUE(WaitFor([&] { return yes->isEnabled(); }));
            yes->click();
            return true;
        });
        ui.RightClickRow(row_of(bumpable));
        ASSERT_TRUE(ui.ClickAction(ui.Action("Increase transaction &fee")));
        EXPECT_EQ(confirm_title, "Confirm fee bump");
        EXPECT_TRUE(answers.boxes().size() == 1) << answers.texts().join("; ").toStdString();
    }
    const UniValue bumped_tx = rpc("gettransaction", {Q(bumpable)});
    ASSERT_TRUE(bumped_tx.exists("replaced_by_txid")) << bumped_tx.write();
    const std::string replacement = bumped_tx["replaced_by_txid"].get_str();
    std::set<std::string> mempool;
    const UniValue pool = m_node->Rpc("getrawmempool");
    for (size_t k = 0; k < pool.size(); ++k) mempool.insert(pool[k].get_str());
    EXPECT_EQ(mempool.count(replacement), 1u);
    EXPECT_EQ(mempool.count(bumpable), 0u);
    ASSERT_TRUE(WaitFor([&] { return row_of(replacement) >= 0; }));
    EXPECT_EQ(ui.Selected(), QStringList{QString::fromStdString(replacement)});

    // The file refusing the abandon's write (a full disk): the page says so, and
    // the row and the wallet keep the payment as it was.
    {
        sqlite3* db = dynamic_cast<wallet::SQLiteDatabase&>(cwallet->GetDatabase()).m_db;
        const auto exec = [&](const std::string& sql) {
            LOCK(cwallet->m_wallet_lock);
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        };
        exec("CREATE TEMP TRIGGER zelno_test_full BEFORE INSERT ON main WHEN substr(NEW.key, 1, 3) = X'027478' "
             "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
        const auto status_of = [&](const std::string& txid) {
            const int row = row_of(txid);
            return row < 0 ? -1 : ui.table->model()->index(row, 0).data(TransactionTableModel::StatusRole).toInt();
        };
        const int status = status_of(unsent);
        ASSERT_GE(status, 0);
        QSignalSpy messages(&page, &::TransactionView::message);
        ui.RightClickRow(row_of(unsent));
        ASSERT_TRUE(ui.ClickAction(ui.Action("A&bandon transaction")));
        exec("DROP TRIGGER zelno_test_full;");
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0][1].toString(), "The wallet file could not be written, so the transaction is not abandoned.");
        EXPECT_EQ(messages[0][2].toUInt(), unsigned{CClientUIInterface::STYLE_ERROR});
        EXPECT_EQ(status_of(unsent), status);
        EXPECT_FALSE(rpc("gettransaction", {Q(unsent)})["details"][0]["abandoned"].get_bool());
    }

    // Abandoning the payment that never left: the row shows it, and so does the wallet.
    ui.RightClickRow(row_of(unsent));
    ASSERT_TRUE(ui.ClickAction(ui.Action("A&bandon transaction")));
    EXPECT_TRUE(WaitFor([&] {
        const int row = row_of(unsent);
        return row >= 0 && ui.table->model()->index(row, 0).data(TransactionTableModel::StatusRole).toInt() ==
                               TransactionStatus::Abandoned;
    }));
    EXPECT_TRUE(rpc("gettransaction", {Q(unsent)})["details"][0]["abandoned"].get_bool());

    // Labels: an address not in the book becomes a new sending entry.
    const auto edit_label = [&](const std::string& txid, EditAnswer& answer) {
        ModalAnswers answers(std::ref(answer));
        ui.RightClickRow(row_of(txid));
        EXPECT_TRUE(ui.ClickAction(ui.Action("&Edit address label")));
    };
    const auto book_entry = [&](const std::string& label) {
        const UniValue entries = rpc("getaddressesbylabel", {Q(label)});
        std::map<std::string, std::string> out;
        for (const std::string& address : entries.getKeys()) out[address] = entries[address]["purpose"].get_str();
        return out;
    };
    {
        EditAnswer answer{"Shop"};
        edit_label(fixed, answer);
        EXPECT_EQ(answer.title, "New sending address");
        EXPECT_EQ(answer.preset_address.toStdString(), shop);
        EXPECT_FALSE(answer.refused);
        EXPECT_EQ(book_entry("Shop"), (std::map<std::string, std::string>{{shop, "send"}}));
        // Once in the book (the page's copy follows the wallet's notice) it is a
        // sending entry to edit.
        ASSERT_TRUE(WaitFor([&] { return model->getAddressTableModel()->lookupAddress(QString::fromStdString(shop)) >= 0; }));
        EditAnswer again{"Shop renamed"};
        edit_label(fixed, again);
        EXPECT_EQ(again.title, "Edit sending address");
        EXPECT_EQ(again.preset_label, "Shop");
        EXPECT_FALSE(again.refused);
        EXPECT_EQ(book_entry("Shop renamed"), (std::map<std::string, std::string>{{shop, "send"}}));
    }
    // The sign tab's chooser offers the key-hash receiving addresses only ...
    {
        ::SignVerifyMessageDialog sign(platformStyle(), nullptr);
        sign.setModel(model.get());
        sign.showTab_SM(true);
        // Closed without a choice, the chooser changes nothing.
        {
            ModalAnswers cancel([](QWidget* modal) {
                if (!qobject_cast<AddressBookPage*>(modal)) return false;
                QTest::keyClick(modal, Qt::Key_Escape);
                return true;
            });
            QTest::mouseClick(sign.findChild<QPushButton*>("addressBookButton_SM"), Qt::LeftButton);
            EXPECT_TRUE(sign.findChild<QLineEdit*>("addressIn_SM")->text().isEmpty());
        }
        QStringList offered;
        ModalAnswers answers([&](QWidget* modal) {
            auto* book = qobject_cast<AddressBookPage*>(modal);
            if (!book) return false;
            auto* view = book->findChild<QTableView*>("tableView");
            for (int r = 0; r < view->model()->rowCount(); ++r) {
                offered << view->model()->index(r, AddressTableModel::Address).data().toString();
            }
            view->selectRow(0);
            QTest::mouseClick(book->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
            return true;
        });
        QTest::mouseClick(sign.findChild<QPushButton*>("addressBookButton_SM"), Qt::LeftButton);
        EXPECT_EQ(offered, QStringList{QString::fromStdString(mined_to)});
        EXPECT_EQ(sign.findChild<QLineEdit*>("addressIn_SM")->text().toStdString(), mined_to);
        // The verify tab's chooser lists the sending entries of the full book.
        offered.clear();
        sign.showTab_VM(false);
        QTest::mouseClick(sign.findChild<QPushButton*>("addressBookButton_VM"), Qt::LeftButton);
        EXPECT_EQ(offered, QStringList{QString::fromStdString(shop)});
        EXPECT_EQ(sign.findChild<QLineEdit*>("addressIn_VM")->text().toStdString(), shop);
    }
    EXPECT_GE(model->getAddressTableModel()->lookupAddress(QString::fromStdString(receiving)), 0);
    // ... and every receiving address still edits afterwards.
    for (const auto& [txid, address, old_label, new_label] :
         {std::tuple{recv_txid, receiving, "=savings", "rent"}, {pq_txid, pq, "pq receipt", "ML-DSA receipt"}}) {
        SCOPED_TRACE(address);
        EditAnswer answer{new_label};
        edit_label(txid, answer);
        EXPECT_EQ(answer.title, "Edit receiving address");
        EXPECT_EQ(answer.preset_label, old_label);
        EXPECT_EQ(answer.preset_address.toStdString(), address);
        EXPECT_FALSE(answer.refused);
        EXPECT_EQ(book_entry(new_label), (std::map<std::string, std::string>{{address, "receive"}}));
    }

    // The screen: the history searched for the bech32 prefix, which leaves out
    // the legacy coinbases.
    QTest::keyClicks(ui.search, "zlnrt1");
    ASSERT_TRUE(WaitFor([&] { return row_of(coinbase) < 0; }));
    const QSet<QString> shown = ui.Shown();
    for (const std::string& txid : {pq_txid, recv_txid, bumpable, replacement, fixed, unsent}) {
        EXPECT_TRUE(shown.contains(QString::fromStdString(txid))) << txid;
    }
    // Widened by hand, as a user drags the dividers, so that dates and labels read whole.
    ui.table->horizontalHeader()->resizeSection(TransactionTableModel::Date, 190);
    ui.table->horizontalHeader()->resizeSection(TransactionTableModel::Type, 130);
    ui.table->horizontalHeader()->resizeSection(TransactionTableModel::ToAddress, 420);
    ui.ClickRow(row_of(replacement));
    SaveScreen(page, "transactions");
}

} // namespace
} // namespace qt_tests
