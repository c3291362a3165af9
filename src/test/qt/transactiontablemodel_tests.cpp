// The transaction table over real regtest wallets: its rows against what the
// wallet answers over RPC, and its life through real changes (new, bumped,
// abandoned, removed and rescanned transactions), with statuses worked out only
// for the rows a view asks for and only while the wallet's lock is free.

#include <qt/transactiondescdialog.h>
#include <qt/transactionfilterproxy.h>
#include <qt/transactionrecord.h>
#include <qt/transactiontablemodel.h>
#include <qt/walletmodel.h>
#include <qt/zelnounits.h>

#include <consensus/amount.h>
#include <sync.h>
#include <uint256.h>
#include <wallet/wallet.h>

#include <test/qt/wallet_fixture.h>

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QSignalSpy>
#include <QTextEdit>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qt_tests {
namespace {

class TransactionTableModel : public WalletTest
{
protected:
    /** The zelnits of an RPC amount. */
    static CAmount Sats(const UniValue& v) { return static_cast<CAmount>(std::llround(v.get_real() * COIN)); }

    /** Each row's transaction id and the rows of one transaction. */
    static uint256 RowHash(::TransactionTableModel& model, int row)
    {
        uint256 h;
        h.SetHex(model.index(row, 0).data(::TransactionTableModel::TxHashRole).toString().toStdString());
        return h;
    }
    static std::vector<int> RowsOf(::TransactionTableModel& model, const std::string& txid)
    {
        std::vector<int> rows;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.index(row, 0).data(::TransactionTableModel::TxHashRole).toString().toStdString() == txid) {
                rows.push_back(row);
            }
        }
        return rows;
    }
    static QVariant Data(::TransactionTableModel& model, int row, int column, int role)
    {
        return model.index(row, column).data(role);
    }
    /** Spins the event loop until the model's rows of txid number n. */
    bool WaitRows(::TransactionTableModel& model, const std::string& txid, size_t n)
    {
        return WaitFor([&] { return RowsOf(model, txid).size() == n; });
    }
    /** Until the node status model has the node's tip. */
    bool WaitTip()
    {
        return WaitFor([&] { return clientModel().getBestBlockHash() == m_node->node().getBestBlockHash(); });
    }
};

TEST_F(TransactionTableModel, RowsMatchTheRealWallet)
{
    ZELNO_START_NODE();
    auto a = CreateWallet("a");
    auto b = CreateWallet("b");
    ASSERT_TRUE(a && b);
    const std::string mined_to = Fund("a");
    const std::string b_bech32 = WalletRpc("b", "getnewaddress", {"\"\"", "\"bech32\""}).get_str();
    const std::string b_mldsa = WalletRpc("b", "getnewaddress", {"\"\"", "\"mldsa\""}).get_str();
    const std::string b_slhdsa = WalletRpc("b", "getnewaddress", {"\"\"", "\"slhdsa\""}).get_str();
    const std::string a_self = WalletRpc("a", "getnewaddress", {"\"\"", "\"bech32\""}).get_str();
    EXPECT_EQ(b_mldsa.rfind("zlnrt1z", 0), 0u) << b_mldsa;
    EXPECT_EQ(b_slhdsa.rfind("zlnrt1r", 0), 0u) << b_slhdsa;
    const std::string pay = WalletRpc("a", "sendtoaddress", {"\"" + b_bech32 + "\"", "1.5", "\"for <b>&\"",
                                                             "\"to <b>&\""}).get_str();
    const std::string self = WalletRpc("a", "sendtoaddress", {"\"" + a_self + "\"", "2"}).get_str();
    const std::string pq1 = WalletRpc("a", "sendtoaddress", {"\"" + b_mldsa + "\"", "0.7"}).get_str();
    const std::string pq2 = WalletRpc("a", "sendtoaddress", {"\"" + b_slhdsa + "\"", "0.3"}).get_str();
    m_node->Generate(1);

    const std::unique_ptr<WalletModel> ma = MakeWalletModel(std::move(a));
    const std::unique_ptr<WalletModel> mb = MakeWalletModel(std::move(b));
    ::TransactionTableModel& ta = *ma->getTransactionTableModel();
    ::TransactionTableModel& tb = *mb->getTransactionTableModel();
    ASSERT_TRUE(WaitTip());
    EXPECT_EQ(ta.columnCount(), 6);

    // The initial fill: every wallet transaction's rows, in byte-wise hash order.
    const UniValue list = WalletRpc("a", "listtransactions", {"\"*\"", "1000"});
    std::set<std::string> txids;
    for (size_t i = 0; i < list.size(); ++i) txids.insert(list[i]["txid"].get_str());
    EXPECT_EQ(txids.size(), 105u); // 101 mined, four sent
    std::set<std::string> seen;
    for (int row = 0; row < ta.rowCount(); ++row) {
        seen.insert(RowHash(ta, row).GetHex());
        if (row > 0) {
            EXPECT_LE(RowHash(ta, row - 1), RowHash(ta, row)) << row;
        }
    }
    EXPECT_EQ(seen, txids);

    // A payment with change and fee: one row, the fee on it.
    {
        const UniValue tx = WalletRpc("a", "gettransaction", {"\"" + pay + "\""});
        const std::vector<int> rows = RowsOf(ta, pay);
        ASSERT_EQ(rows.size(), 1u);
        const UniValue& detail = tx["details"][0];
        EXPECT_EQ(detail["category"].get_str(), "send");
        EXPECT_EQ(Data(ta, rows[0], 0, ::TransactionTableModel::TypeRole).toInt(), TransactionRecord::SendToAddress);
        EXPECT_EQ(Data(ta, rows[0], 0, ::TransactionTableModel::AddressRole).toString().toStdString(),
                  detail["address"].get_str());
        EXPECT_EQ(Data(ta, rows[0], 0, ::TransactionTableModel::AmountRole).toLongLong(),
                  Sats(detail["amount"]) + Sats(tx["fee"]));
        EXPECT_LT(Sats(tx["fee"]), 0);
        // Its description escapes what the sender wrote.
        const QString html = Data(ta, rows[0], 0, ::TransactionTableModel::LongDescriptionRole).toString();
        EXPECT_TRUE(html.contains("<b>To:</b> to &lt;b&gt;&amp;<br>")) << html.toStdString();
        EXPECT_TRUE(html.contains("<b>Comment:</b><br>for &lt;b&gt;&amp;<br>")) << html.toStdString();
        EXPECT_TRUE(html.contains("<b>Transaction ID:</b> " + QString::fromStdString(pay)));
        EXPECT_FALSE(Data(ta, rows[0], 0, ::TransactionTableModel::TxHexRole).toString().isEmpty());
        ::TransactionDescDialog dialog(ta.index(rows[0], 0));
        EXPECT_EQ(dialog.windowTitle(), "Details for " + QString::fromStdString(pay));
        EXPECT_TRUE(dialog.findChild<QTextEdit*>("detailText")->toPlainText().contains("Transaction ID"));
        dialog.show();
        SaveScreen(dialog, "tx-details");
    }
    // A payment to yourself: one row of the fee.
    {
        const UniValue tx = WalletRpc("a", "gettransaction", {"\"" + self + "\""});
        const std::vector<int> rows = RowsOf(ta, self);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(Data(ta, rows[0], 0, ::TransactionTableModel::TypeRole).toInt(), TransactionRecord::SendToSelf);
        EXPECT_EQ(Data(ta, rows[0], 0, ::TransactionTableModel::AmountRole).toLongLong(),
                  Sats(tx["amount"]) + Sats(tx["fee"]));
        EXPECT_TRUE(Data(ta, rows[0], 0, ::TransactionTableModel::AddressRole).toString().contains(
            QString::fromStdString(a_self)));
    }
    // A mined coinbase: its output as generated, immature or not as the wallet says.
    {
        std::string coinbase;
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i]["category"].get_str() == "immature") coinbase = list[i]["txid"].get_str();
        }
        ASSERT_FALSE(coinbase.empty());
        const UniValue tx = WalletRpc("a", "gettransaction", {"\"" + coinbase + "\""});
        const std::vector<int> rows = RowsOf(ta, coinbase);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(Data(ta, rows[0], 0, ::TransactionTableModel::TypeRole).toInt(), TransactionRecord::Generated);
        EXPECT_EQ(Data(ta, rows[0], 0, ::TransactionTableModel::AmountRole).toLongLong(),
                  Sats(tx["details"][0]["amount"]));
        EXPECT_EQ(Data(ta, rows[0], 0, ::TransactionTableModel::AddressRole).toString().toStdString(), mined_to);
        EXPECT_EQ(Data(ta, rows[0], 0, ::TransactionTableModel::StatusRole).toInt(), TransactionStatus::Immature);
    }
    // Receipts on bech32, ML-DSA and SLH-DSA addresses.
    for (const auto& [txid, address] : {std::pair{pay, b_bech32}, {pq1, b_mldsa}, {pq2, b_slhdsa}}) {
        const UniValue tx = WalletRpc("b", "gettransaction", {"\"" + txid + "\""});
        // The wallet may still be catching up: its changes come as queued calls.
        ASSERT_TRUE(WaitRows(tb, txid, 1)) << address;
        const std::vector<int> rows = RowsOf(tb, txid);
        const UniValue& detail = tx["details"][0];
        EXPECT_EQ(detail["category"].get_str(), "receive");
        EXPECT_EQ(Data(tb, rows[0], 0, ::TransactionTableModel::TypeRole).toInt(), TransactionRecord::RecvWithAddress);
        EXPECT_EQ(Data(tb, rows[0], 0, ::TransactionTableModel::AddressRole).toString().toStdString(), address);
        EXPECT_EQ(Data(tb, rows[0], 0, ::TransactionTableModel::AmountRole).toLongLong(), Sats(detail["amount"]));
        EXPECT_EQ(Data(tb, rows[0], 0, ::TransactionTableModel::StatusRole).toInt(), TransactionStatus::Confirming);
        // No label: the address in brackets after a blank, in the label-less grey.
        EXPECT_EQ(Data(tb, rows[0], ::TransactionTableModel::ToAddress, Qt::DisplayRole).toString().toStdString(),
                  " (" + address + ")");
        EXPECT_EQ(Data(tb, rows[0], ::TransactionTableModel::ToAddress, Qt::ForegroundRole).value<QColor>(),
                  QColor(140, 140, 140));
    }
}

/** Holds a wallet's lock on a thread of its own until released. */
class LockHolder
{
public:
    explicit LockHolder(wallet::CWallet& wallet)
        : m_thread([this, &wallet] {
              LOCK(wallet.m_wallet_lock);
              std::unique_lock<std::mutex> lock(m_mutex);
              m_held = true;
              m_cv.notify_all();
              m_cv.wait(lock, [this] { return m_release; });
          })
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_held; });
    }
    ~LockHolder()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_release = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_held{false};
    bool m_release{false};
    std::thread m_thread;
};

/** Whether the two icons paint the same 16-pixel image. */
bool SameIcon(const QVariant& value, const char* path)
{
    return qvariant_cast<QIcon>(value).pixmap(16).toImage() == QIcon(path).pixmap(16).toImage();
}

// The history shortens a long Label column rather than scroll sideways: every
// row's tool tip tells that column's text whole, whatever the row's kind.
TEST_F(TransactionTableModel, EveryRowsToolTipTellsItsLabelColumnWhole)
{
    ZELNO_START_NODE();
    auto a = CreateWallet("a");
    auto b = CreateWallet("b");
    ASSERT_TRUE(a && b);
    Fund("a");
    const auto address = [&](const char* wallet, const char* label, const char* type) {
        return WalletRpc(wallet, "getnewaddress", {"\"" + std::string(label) + "\"", "\"" + std::string(type) + "\""}).get_str();
    };
    const std::string labelled = address("a", "Savings for the long winter holiday", "bech32");
    const std::string plain = address("a", "", "mldsa");
    const std::string other = address("a", "", "slhdsa");
    // To yourself: one labelled output, and three without labels (the joined addresses).
    WalletRpc("a", "sendtoaddress", {"\"" + labelled + "\"", "2"});
    WalletRpc("a", "sendmany", {"\"\"", "{\"" + plain + "\":1,\"" + other + "\":1,\"" + address("a", "", "bech32") + "\":1}"});
    // To another wallet, with and without a label there.
    WalletRpc("a", "sendtoaddress", {"\"" + address("b", "From a", "bech32") + "\"", "1.5"});
    WalletRpc("a", "sendtoaddress", {"\"" + address("b", "", "mldsa") + "\"", "0.5"});
    m_node->Generate(1);
    m_node->Rpc("syncwithvalidationinterfacequeue");

    const std::unique_ptr<WalletModel> ma = MakeWalletModel(std::move(a));
    const std::unique_ptr<WalletModel> mb = MakeWalletModel(std::move(b));
    ASSERT_TRUE(WaitTip());
    std::set<int> kinds;
    // Per kind of row, the first whose tool tip lacks the label column's text.
    std::map<int, std::string> untold;
    for (::TransactionTableModel* table : {ma->getTransactionTableModel(), mb->getTransactionTableModel()}) {
        for (int row = 0; row < table->rowCount(); ++row) {
            const QString shown = Data(*table, row, ::TransactionTableModel::ToAddress, Qt::DisplayRole).toString();
            const int kind = Data(*table, row, 0, ::TransactionTableModel::TypeRole).toInt();
            kinds.insert(kind);
            for (int column = 0; column < table->columnCount(); ++column) {
                const QString tip = Data(*table, row, column, Qt::ToolTipRole).toString();
                if (!tip.contains(shown)) {
                    untold.emplace(kind, "column " + std::to_string(column) + ": \"" + shown.toStdString() +
                                             "\" not in \"" + tip.toStdString() + "\"");
                }
            }
        }
    }
    for (const auto& [kind, what] : untold) ADD_FAILURE() << "kind " << kind << ", " << what;
    EXPECT_EQ(kinds, (std::set<int>{TransactionRecord::Generated, TransactionRecord::SendToAddress,
                                    TransactionRecord::SendToSelf, TransactionRecord::RecvWithAddress}));
}

TEST_F(TransactionTableModel, ReplacedPaymentsShowAsReplacedOnBothSides)
{
    ZELNO_START_NODE();
    auto payer = CreateWallet("payer");
    auto payee = CreateWallet("payee");
    ASSERT_TRUE(payer && payee);
    // Two mature coins: the second payment does not wait for the first's change.
    Fund("payer", 102);
    const std::unique_ptr<WalletModel> payer_model = MakeWalletModel(std::move(payer));
    const std::unique_ptr<WalletModel> payee_model = MakeWalletModel(std::move(payee));
    ::TransactionTableModel& paid = *payer_model->getTransactionTableModel();
    ::TransactionTableModel& received = *payee_model->getTransactionTableModel();
    ASSERT_TRUE(WaitTip());

    const auto rpc = [&](const std::string& wallet, const std::string& method, const std::vector<std::string>& params) {
        try {
            return WalletRpc(wallet, method, params);
        } catch (const UniValue& error) {
            ADD_FAILURE() << method << ": " << error.write();
            throw;
        }
    };
    // Two payments of 1 ZLN, each replaced once by a fee bump (before the next
    // payment, which may spend its change). Before its bump each receipt is
    // seen, its status worked out, as a plain pending one.
    std::vector<std::string> originals;
    std::vector<std::string> replacements;
    for (int i = 0; i < 2; ++i) {
        const std::string to = rpc("payee", "getnewaddress", {}).get_str();
        originals.push_back(rpc("payer", "sendtoaddress", {"\"" + to + "\"", "1", "null", "null", "false", "true"}).get_str());
        ASSERT_TRUE(WaitRows(received, originals.back(), 1));
        EXPECT_EQ(Data(received, RowsOf(received, originals.back())[0], 0, ::TransactionTableModel::StatusRole).toInt(),
                  TransactionStatus::Unconfirmed);
        replacements.push_back(rpc("payer", "bumpfee", {"\"" + originals.back() + "\""})["txid"].get_str());
        m_node->Rpc("syncwithvalidationinterfacequeue");
    }

    const auto status = [](::TransactionTableModel& table, const std::string& txid) {
        const std::vector<int> rows = RowsOf(table, txid);
        return rows.size() == 1 ? Data(table, rows[0], 0, ::TransactionTableModel::StatusRole).toInt() : -1;
    };
    for (auto* side : {&received, &paid}) {
        SCOPED_TRACE(side == &received ? "payee" : "payer");
        ::TransactionTableModel& table = *side;
        // The four rows: the originals replaced, the replacements pending.
        for (const std::string& txid : originals) {
            ASSERT_TRUE(WaitFor([&] { return status(table, txid) == TransactionStatus::Replaced; }))
                << txid << " " << status(table, txid);
            const int row = RowsOf(table, txid)[0];
            EXPECT_EQ(Data(table, row, 0, Qt::ToolTipRole).toString().split('\n')[0].toStdString(), "Replaced");
            EXPECT_TRUE(SameIcon(Data(table, row, 0, ::TransactionTableModel::RawDecorationRole),
                                 ":/icons/transaction_conflicted"));
            EXPECT_FALSE(Data(table, row, 0, ::TransactionTableModel::ConfirmedRole).toBool());
            EXPECT_TRUE(Data(table, row, ::TransactionTableModel::Amount, Qt::FontRole).value<QFont>().strikeOut());
            EXPECT_EQ(Data(table, row, 0, Qt::ForegroundRole).value<QColor>(), QColor(128, 128, 128));
            const QString desc = Data(table, row, 0, ::TransactionTableModel::LongDescriptionRole).toString();
            EXPECT_TRUE(desc.contains("0/unconfirmed, not in memory pool, replaced")) << desc.toStdString();
        }
        for (const std::string& txid : replacements) {
            ASSERT_TRUE(WaitFor([&] { return status(table, txid) == TransactionStatus::Unconfirmed; }))
                << txid << " " << status(table, txid);
            const int row = RowsOf(table, txid)[0];
            EXPECT_EQ(Data(table, row, 0, Qt::ToolTipRole).toString().split('\n')[0].toStdString(), "Unconfirmed");
            EXPECT_FALSE(Data(table, row, ::TransactionTableModel::Amount, Qt::FontRole).value<QFont>().strikeOut());
        }
    }
    // The receipts not shown as replaced add up to what the payee's wallet calls pending.
    CAmount pending_rows = 0;
    for (int row = 0; row < received.rowCount(); ++row) {
        if (Data(received, row, 0, ::TransactionTableModel::StatusRole).toInt() == TransactionStatus::Unconfirmed) {
            pending_rows += Data(received, row, 0, ::TransactionTableModel::AmountRole).toLongLong();
        }
    }
    const CAmount pending = Sats(rpc("payee", "getbalances", {})["mine"]["untrusted_pending"]);
    EXPECT_EQ(pending, 2 * COIN);
    EXPECT_EQ(pending_rows, pending);

    // Mined, the replacements confirm and the originals are conflicted.
    m_node->Generate(1);
    ASSERT_TRUE(WaitTip());
    for (const std::string& txid : originals) {
        EXPECT_TRUE(WaitFor([&] { return status(received, txid) == TransactionStatus::Conflicted; }))
            << txid << " " << status(received, txid);
    }
}

TEST_F(TransactionTableModel, FollowsRealChanges)
{
    ZELNO_START_NODE({"-walletbroadcast=0"});
    auto a = CreateWallet("a");
    auto b = CreateWallet("b");
    ASSERT_TRUE(a && b);
    wallet::CWallet* cwallet = a->wallet();
    Fund("a", 113);
    const std::string b_addr = WalletRpc("b", "getnewaddress", {}).get_str();
    const std::unique_ptr<WalletModel> model = MakeWalletModel(std::move(a));
    ::TransactionTableModel& table = *model->getTransactionTableModel();
    ASSERT_TRUE(WaitTip());
    ASSERT_TRUE(WaitFor([&] { return table.rowCount() == 113; })) << table.rowCount();
    const auto rpc = [&](const std::string& method, const std::vector<std::string>& params) {
        try {
            return WalletRpc("a", method, params);
        } catch (const UniValue& error) {
            ADD_FAILURE() << method << ": " << error.write();
            throw;
        }
    };
    const auto broadcast = [&](const std::string& txid) {
        const UniValue tx = rpc("gettransaction", {"\"" + txid + "\""});
        m_node->Rpc("sendrawtransaction", {"\"" + tx["hex"].get_str() + "\""});
    };

    // New: a payment appears as a row.
    QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);
    const std::string sent =
        rpc("sendtoaddress", {"\"" + b_addr + "\"", "1", "\"\"", "\"\"", "false", "true"}).get_str();
    ASSERT_TRUE(WaitRows(table, sent, 1));
    EXPECT_EQ(inserted.size(), 1);
    const int sent_row = RowsOf(table, sent)[0];
    EXPECT_EQ(Data(table, sent_row, 0, ::TransactionTableModel::StatusRole).toInt(), TransactionStatus::Unconfirmed);

    // Updated: the bump adds the replacement and marks the original stale; once
    // the replacement is mined the original shows as conflicted.
    const std::string bumped = rpc("bumpfee", {"\"" + sent + "\""})["txid"].get_str();
    ASSERT_TRUE(WaitRows(table, bumped, 1));
    broadcast(bumped);
    m_node->Generate(1);
    ASSERT_TRUE(WaitTip());
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<int> rows = RowsOf(table, sent);
        return rows.size() == 1 &&
               Data(table, rows[0], 0, ::TransactionTableModel::StatusRole).toInt() == TransactionStatus::Conflicted;
    }));
    // The filter's inactive switch hides that one. A live filter re-reads every
    // row on each change, so it goes before the rows-asked-for check below.
    auto filter = std::make_unique<::TransactionFilterProxy>();
    filter->setSourceModel(&table);
    const int all = filter->rowCount();
    filter->setShowInactive(false);
    EXPECT_EQ(filter->rowCount(), all - 1);

    // Abandoned: a payment never broadcast.
    const std::string lost = rpc("sendtoaddress", {"\"" + b_addr + "\"", "0.5"}).get_str();
    ASSERT_TRUE(WaitRows(table, lost, 1));
    rpc("abandontransaction", {"\"" + lost + "\""});
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<int> rows = RowsOf(table, lost);
        return rows.size() == 1 &&
               Data(table, rows[0], 0, ::TransactionTableModel::StatusRole).toInt() == TransactionStatus::Abandoned;
    }));
    {
        const int row = RowsOf(table, lost)[0];
        EXPECT_EQ(Data(table, row, 0, Qt::ForegroundRole).value<QColor>(), QColor(200, 100, 100));
        EXPECT_TRUE(SameIcon(Data(table, row, 0, ::TransactionTableModel::RawDecorationRole),
                             ":/icons/transaction_abandoned"));
        EXPECT_TRUE(filter->rowCount() > 0);
        const QString desc = Data(table, row, 0, ::TransactionTableModel::LongDescriptionRole).toString();
        EXPECT_TRUE(desc.contains("0/unconfirmed, not in memory pool, abandoned")) << desc.toStdString();
    }
    filter.reset();

    // Deleted: twelve mined transactions removed from the wallet go from the table.
    std::vector<std::string> coinbases;
    for (int height = 1; height <= 12; ++height) {
        const std::string hash = m_node->Rpc("getblockhash", {std::to_string(height)}).get_str();
        coinbases.push_back(m_node->Rpc("getblock", {"\"" + hash + "\""})["tx"][0].get_str());
    }
    QSignalSpy removed(&table, &QAbstractItemModel::rowsRemoved);
    for (const std::string& txid : coinbases) rpc("removeprunedfunds", {"\"" + txid + "\""});
    ASSERT_TRUE(WaitFor([&] { return removed.size() == 12; }));
    EXPECT_TRUE(RowsOf(table, coinbases[0]).empty());

    // A rescan finds them again: the twelve changes are held back until it ends,
    // the first two replayed with the processing flag set, the last ten without.
    std::vector<bool> flags;
    std::vector<std::string> order;
    QObject::connect(&table, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int) {
        flags.push_back(table.processingQueuedTransactions());
        order.push_back(RowHash(table, first).GetHex());
    });
    std::atomic<bool> scanned{false};
    // Joined on the assertion's early return too: the scan uses this frame's locals.
    std::jthread scan([&] {
        rpc("rescanblockchain", {"1", "12"});
        scanned = true;
    });
    ASSERT_TRUE(WaitFor([&] { return scanned.load() && flags.size() == 12; }));
    scan.join();
    const std::vector<bool> expected = {true, true, false, false, false, false, false, false, false, false, false, false};
    EXPECT_EQ(flags, expected);
    EXPECT_FALSE(table.processingQueuedTransactions());

    // Statuses are worked out only for the rows asked for, and only with the
    // wallet's lock free; a busy wallet keeps the old status.
    const int row = RowsOf(table, bumped)[0];
    const auto* rec = static_cast<const TransactionRecord*>(table.index(row, 0).internalPointer());
    const qint64 depth = rec->status.depth;
    // The wallet model's tick works out the first and last rows on each new block,
    // so the row nobody asks for is one in between.
    const auto between = std::find_if(coinbases.begin(), coinbases.end(), [&](const std::string& txid) {
        const int r = RowsOf(table, txid)[0];
        return r > 0 && r < table.rowCount() - 1;
    });
    ASSERT_NE(between, coinbases.end());
    const auto* other = static_cast<const TransactionRecord*>(table.index(RowsOf(table, *between)[0], 0).internalPointer());
    const uint256 other_tip = other->status.curBlockHash;
    {
        LockHolder busy(*cwallet);
        m_node->Generate(1);
        ASSERT_TRUE(WaitTip());
        table.index(row, 0);
        EXPECT_EQ(rec->status.depth, depth);
        EXPECT_NE(rec->status.curBlockHash, clientModel().getBestBlockHash());
    }
    // Once the wallet has the block, the row asked for again has it too.
    ASSERT_TRUE(WaitFor([&] {
        interfaces::WalletBalances balances;
        uint256 hash;
        return model->wallet().tryGetBalances(balances, hash) && hash == clientModel().getBestBlockHash();
    }));
    // A row worked out while the wallet was halfway through the block is marked
    // stale again at the model's next tick, so it is asked for until then.
    EXPECT_TRUE(WaitFor([&] {
        table.index(row, 0);
        return rec->status.depth == depth + 1;
    })) << rec->status.depth << " " << depth;
    EXPECT_EQ(rec->status.curBlockHash, clientModel().getBestBlockHash());
    EXPECT_EQ(other->status.curBlockHash, other_tip) << "a row nobody asked for was worked out";

    // Roles, texts, colours and icons per status, on a row set by hand at the current tip.
    auto* mined = static_cast<TransactionRecord*>(table.index(RowsOf(table, coinbases[5])[0], 0).internalPointer());
    const int mrow = RowsOf(table, coinbases[5])[0];
    const auto set_status = [&](TransactionStatus::Status st, int d, int matures, bool counts) {
        mined->status.status = st;
        mined->status.depth = d;
        mined->status.maturesIn = matures;
        mined->status.countsForBalance = counts;
        mined->status.curBlockHash = clientModel().getBestBlockHash();
        mined->status.needsUpdate = false;
    };
    const struct {
        TransactionStatus::Status status;
        int depth;
        int matures;
        bool counts;
        const char* icon;
        const char* text;
    } cases[] = {
        {TransactionStatus::Immature, 10, 90, false, ":/icons/transaction_1",
         "Immature (10 confirmations, will be available after 100)"},
        {TransactionStatus::Immature, 60, 40, false, ":/icons/transaction_3",
         "Immature (60 confirmations, will be available after 100)"},
        {TransactionStatus::Confirming, 2, 0, true, ":/icons/transaction_2",
         "Confirming (2 of 6 recommended confirmations)"},
        {TransactionStatus::Confirmed, 9, 0, true, ":/icons/transaction_confirmed", "Confirmed (9 confirmations)"},
        {TransactionStatus::Unconfirmed, 0, 0, false, ":/icons/transaction_0", "Unconfirmed"},
        {TransactionStatus::NotAccepted, 0, 0, false, ":/icons/transaction_0", "Generated but not accepted"},
        {TransactionStatus::Conflicted, -1, 0, false, ":/icons/transaction_conflicted", "Conflicted"},
    };
    const qint64 amount = Data(table, mrow, 0, ::TransactionTableModel::AmountRole).toLongLong();
    for (const auto& c : cases) {
        set_status(c.status, c.depth, c.matures, c.counts);
        EXPECT_TRUE(SameIcon(Data(table, mrow, 0, ::TransactionTableModel::RawDecorationRole), c.icon)) << c.text;
        EXPECT_EQ(Data(table, mrow, 0, Qt::ToolTipRole).toString().split('\n')[0].toStdString(), c.text);
        EXPECT_EQ(Data(table, mrow, 0, ::TransactionTableModel::StatusRole).toInt(), c.status);
        const QString display = Data(table, mrow, 5, Qt::DisplayRole).toString();
        const QString plain = Data(table, mrow, 5, ::TransactionTableModel::FormattedAmountRole).toString();
        EXPECT_EQ(display.startsWith('['), !c.counts) << c.text;
        EXPECT_FALSE(plain.contains('[')) << c.text;
        EXPECT_EQ(Data(table, mrow, 0, ::TransactionTableModel::ConfirmedRole).toBool(),
                  c.status == TransactionStatus::Confirmed || c.status == TransactionStatus::Confirming);
        const QColor fg = Data(table, mrow, 0, Qt::ForegroundRole).value<QColor>();
        if (!c.counts && c.status != TransactionStatus::Immature) {
            EXPECT_EQ(fg, QColor(128, 128, 128)) << c.text;
        }
    }
    EXPECT_EQ(Data(table, mrow, 5, ::TransactionTableModel::FormattedAmountRole).toString(),
              ::ZelnoUnits::format(0, amount, false, ::ZelnoUnits::SeparatorStyle::NEVER));
    EXPECT_EQ(table.headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), "Amount (ZLN)");
    EXPECT_EQ(table.headerData(5, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_FALSE(table.headerData(6, Qt::Horizontal, Qt::ToolTipRole).isValid());
    EXPECT_FALSE(table.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
}

} // namespace
} // namespace qt_tests
