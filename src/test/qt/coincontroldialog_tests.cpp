// The coin control dialog on a real wallet holding bech32, ML-DSA and SLH-DSA
// coins paid to its own addresses, checked against the wallet's RPC answers
// (listunspent, listlockunspent, the transactions behind the change): the list
// and the tree, ticks through the address rows and the keyboard, locks from the
// context menu, select all, sorting and header clicks, the stored settings of
// each network, and a reopened dialog.
#include <qt/coincontroldialog.h>

#include <consensus/amount.h>
#include <interfaces/wallet.h>
#include <primitives/transaction.h>
#include <qt/addresstablemodel.h>
#include <qt/coincontroltreewidget.h>
#include <qt/zelnounits.h>
#include <test/qt/send_fixture.h>
#include <uint256.h>
#include <util/moneystr.h>
#include <util/strencodings.h>
#include <wallet/coincontrol.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qt_tests {
namespace {

/** A coin as the wallet reports it over RPC. */
struct Coin {
    COutPoint outpoint;
    std::string address;
    CAmount amount{0};
    int confirmations{0};
    std::optional<std::string> label; // absent for change, which has no book entry
    std::string group;                // the address it is listed under: its own, or its funding one for change
};

class CoinControlDialog : public SendTest
{
protected:
    void TearDown() override
    {
        ::CoinControlDialog::payAmounts.clear();
        ::CoinControlDialog::payScripts.clear();
        ::CoinControlDialog::fSubtractFeeFromAmount = false;
        SendTest::TearDown();
    }

    /** The wallet "cc": two mined coins, each spent by one payment to its own
     *  labelled addresses (ML-DSA 3 and 4 ZLN, SLH-DSA 2, bech32 10 and 9 at one
     *  address) with change; one more block confirms them. */
    std::unique_ptr<WalletModel> CoinWallet()
    {
        auto wallet = CreateWallet("cc");
        Fund("cc", 2);
        m_node->Generate(100); // both mature, and no later block matures another
        Sync();
        m_pq_a = WalletRpc("cc", "getnewaddress", {"\"pq savings\"", "\"mldsa\""}).get_str();
        m_pq_b = WalletRpc("cc", "getnewaddress", {"\"pq cold\"", "\"slhdsa\""}).get_str();
        m_rent = WalletRpc("cc", "getnewaddress", {"\"rent & <bills>\"", "\"bech32\""}).get_str();
        const UniValue mined = WalletRpc("cc", "listunspent");
        EXPECT_EQ(mined.size(), 2U);
        const auto pay_from = [&](const UniValue& coin, const std::string& outputs) {
            const std::string input = "{\"txid\":\"" + coin["txid"].get_str() + "\",\"vout\":" +
                                      std::to_string(coin["vout"].get_int()) + "}";
            WalletRpc("cc", "send", {outputs, "null", "\"unset\"", "null",
                                     "{\"inputs\":[" + input + "],\"add_inputs\":false}"});
        };
        pay_from(mined[0], "{\"" + m_pq_a + "\":3,\"" + m_pq_b + "\":2,\"" + m_rent + "\":10}");
        pay_from(mined[1], "{\"" + m_pq_a + "\":4,\"" + m_rent + "\":9}");
        m_node->Generate(1);
        Sync();
        return MakeModel(std::move(wallet));
    }

    /** A wallet transaction's decoded form. */
    UniValue Decoded(const uint256& txid)
    {
        const std::string hex = WalletRpc("cc", "gettransaction", {"\"" + txid.GetHex() + "\""})["hex"].get_str();
        return m_node->Rpc("decoderawtransaction", {"\"" + hex + "\""});
    }
    bool IsChange(const std::string& address)
    {
        return WalletRpc("cc", "getaddressinfo", {"\"" + address + "\""})["ischange"].get_bool();
    }
    /** Change is listed under the first address up its chain of first inputs that
     *  is not change (the transactions are read back over RPC). */
    std::string GroupOf(const COutPoint& outpoint, const std::string& address)
    {
        COutPoint at = outpoint;
        std::string current = address;
        while (IsChange(current)) {
            const UniValue vin = Decoded(at.hash)["vin"][0];
            at = COutPoint(uint256S(vin["txid"].get_str()), vin["vout"].get_int());
            current = Decoded(at.hash)["vout"][at.n]["scriptPubKey"]["address"].get_str();
        }
        return current;
    }
    /** Every coin listunspent reports (locked ones are not listed there). */
    std::vector<Coin> Unspent()
    {
        std::vector<Coin> coins;
        const UniValue list = WalletRpc("cc", "listunspent", {"0"});
        for (size_t i = 0; i < list.size(); ++i) {
            const UniValue& u = list[i];
            Coin c;
            c.outpoint = COutPoint(uint256S(u["txid"].get_str()), u["vout"].get_int());
            c.address = u["address"].get_str();
            EXPECT_TRUE(ParseFixedPoint(u["amount"].getValStr(), 8, &c.amount));
            c.confirmations = u["confirmations"].get_int();
            if (u.exists("label")) c.label = u["label"].get_str();
            c.group = GroupOf(c.outpoint, c.address);
            coins.push_back(c);
        }
        return coins;
    }
    std::set<COutPoint> Locked()
    {
        std::set<COutPoint> locked;
        const UniValue list = WalletRpc("cc", "listlockunspent");
        for (size_t i = 0; i < list.size(); ++i) {
            locked.emplace(uint256S(list[i]["txid"].get_str()), list[i]["vout"].get_int());
        }
        return locked;
    }
    void LockOverRpc(const COutPoint& outpoint)
    {
        ASSERT_TRUE(WalletRpc("cc", "lockunspent",
                              {"false", "[{\"txid\":\"" + outpoint.hash.GetHex() + "\",\"vout\":" +
                                            std::to_string(outpoint.n) + "}]"})
                        .get_bool());
    }

    static QTreeWidget* Tree(::CoinControlDialog& dialog) { return dialog.findChild<CoinControlTreeWidget*>("treeWidget"); }
    template <typename T> static T* Child(::CoinControlDialog& dialog, const char* name)
    {
        return dialog.findChild<T*>(name);
    }
    static bool IsCoinRow(const QTreeWidgetItem* item)
    {
        return item->data(::CoinControlDialog::COLUMN_ADDRESS, ::CoinControlDialog::TxHashRole).toString().size() == 64;
    }
    static COutPoint OutPointOf(const QTreeWidgetItem* item)
    {
        return COutPoint(uint256S(item->data(::CoinControlDialog::COLUMN_ADDRESS, ::CoinControlDialog::TxHashRole)
                                      .toString()
                                      .toStdString()),
                         item->data(::CoinControlDialog::COLUMN_ADDRESS, ::CoinControlDialog::VOutRole).toUInt());
    }
    /** Every coin row, in display order (under their address rows in tree mode). */
    static std::vector<QTreeWidgetItem*> CoinRows(QTreeWidget* tree)
    {
        std::vector<QTreeWidgetItem*> rows;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = tree->topLevelItem(i);
            if (IsCoinRow(top)) rows.push_back(top);
            for (int j = 0; j < top->childCount(); ++j) rows.push_back(top->child(j));
        }
        return rows;
    }
    static QTreeWidgetItem* RowOf(QTreeWidget* tree, const COutPoint& outpoint)
    {
        for (QTreeWidgetItem* row : CoinRows(tree)) {
            if (OutPointOf(row) == outpoint) return row;
        }
        return nullptr;
    }
    static QTreeWidgetItem* AddressRow(QTreeWidget* tree, const std::string& address)
    {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            if (tree->topLevelItem(i)->text(::CoinControlDialog::COLUMN_ADDRESS).toStdString() == address) {
                return tree->topLevelItem(i);
            }
        }
        return nullptr;
    }
    static std::set<COutPoint> Selected(const wallet::CCoinControl& coin_control)
    {
        std::vector<COutPoint> list;
        coin_control.ListSelectedInputs(list);
        return {list.begin(), list.end()};
    }
    /** Makes the row current with a click, as the user picks a row. */
    static void ClickRow(QTreeWidget* tree, QTreeWidgetItem* item)
    {
        tree->scrollToItem(item);
        const QRect rect = tree->visualItemRect(item);
        const int x = tree->header()->sectionViewportPosition(::CoinControlDialog::COLUMN_AMOUNT) + 10;
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(x, rect.center().y()));
        ASSERT_EQ(tree->currentItem(), item);
    }
    static void PressSpaceOn(QTreeWidget* tree, QTreeWidgetItem* item)
    {
        ClickRow(tree, item);
        QTest::keyClick(tree, Qt::Key_Space);
    }
    static void ClickHeader(QTreeWidget* tree, int column)
    {
        QHeaderView* header = tree->header();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    /** Right-clicks the row: the context menu's actions with their enabled states;
     *  the action of that text is chosen (highlighted and Enter), or the menu is
     *  closed with Escape. */
    static std::map<QString, bool> ContextMenu(QTreeWidget* tree, QTreeWidgetItem* item, const QString& choose = {})
    {
        tree->scrollToItem(item);
        std::map<QString, bool> seen;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            poll.stop();
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                if (action->isSeparator()) continue;
                seen[action->text()] = action->isEnabled();
                if (action->text() == choose && action->isEnabled()) chosen = action;
            }
            if (chosen) {
                menu->setActiveAction(chosen);
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                QTest::keyClick(menu, Qt::Key_Escape);
            }
        });
        poll.start(10);
        const QPoint at(tree->header()->sectionViewportPosition(::CoinControlDialog::COLUMN_AMOUNT) + 10,
                        tree->visualItemRect(item).center().y());
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &event);
        return seen;
    }
    static void Show(::CoinControlDialog& dialog)
    {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    static QString Format(CAmount amount) { return ZelnoUnits::format(ZelnoUnits::ZLN, amount); }

    std::string m_pq_a, m_pq_b, m_rent;
};

TEST_F(CoinControlDialog, ShowsTheWalletsCoinsAsListunspentReportsThem)
{
    ZELNO_START_NODE();
    auto model = CoinWallet();
    const std::vector<Coin> coins = Unspent();
    ASSERT_EQ(coins.size(), 7U); // five payments and two change outputs
    int change = 0;
    for (const Coin& c : coins) change += !c.label;
    ASSERT_EQ(change, 2);

    wallet::CCoinControl coin_control;
    for (const bool tree_mode : {false, true}) {
        SCOPED_TRACE(tree_mode ? "tree" : "list");
        ::CoinControlDialog dialog(coin_control, model.get(), platformStyle());
        QTreeWidget* tree = Tree(dialog);
        if (tree_mode) QTest::mouseClick(Child<QRadioButton>(dialog, "radioTreeMode"), Qt::LeftButton);
        EXPECT_FALSE(Child<QLabel>(dialog, "labelLocked")->isVisibleTo(&dialog)); // nothing locked
        EXPECT_EQ(tree->headerItem()->text(1), "Amount");
        EXPECT_EQ(tree->headerItem()->text(2), "Received with label");

        const std::vector<QTreeWidgetItem*> rows = CoinRows(tree);
        ASSERT_EQ(rows.size(), coins.size());
        for (const Coin& c : coins) {
            SCOPED_TRACE(c.address);
            QTreeWidgetItem* row = RowOf(tree, c.outpoint);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->text(1), Format(c.amount));
            EXPECT_EQ(row->data(1, Qt::UserRole).toLongLong(), c.amount);
            EXPECT_EQ(row->text(5), QString::number(c.confirmations));
            EXPECT_EQ(row->data(5, Qt::UserRole).toLongLong(), c.confirmations);
            EXPECT_EQ(row->checkState(0), Qt::Unchecked);
            const QString group_label = QString::fromStdString(
                WalletRpc("cc", "getaddressinfo", {"\"" + c.group + "\""})["labels"][0].get_str());
            if (!c.label) {
                // Change: its own address, and the address it came from in the tip.
                EXPECT_EQ(row->text(3).toStdString(), c.address);
                EXPECT_EQ(row->text(2), "(change)");
                EXPECT_EQ(row->toolTip(2), QString("change from %1 (%2)")
                                               .arg(group_label.isEmpty() ? "(no label)" : group_label,
                                                    QString::fromStdString(c.group)));
            } else if (!tree_mode) {
                EXPECT_EQ(row->text(3).toStdString(), c.address);
                EXPECT_EQ(row->text(2).toStdString(), c.label->empty() ? "(no label)" : *c.label);
            } else {
                // Under its own address row, which shows both.
                EXPECT_EQ(row->text(3), "");
                EXPECT_EQ(row->text(2), "");
            }
            if (tree_mode) {
                ASSERT_TRUE(row->parent());
                EXPECT_EQ(row->parent()->text(3).toStdString(), c.group);
            } else {
                EXPECT_FALSE(row->parent());
            }
        }
        if (tree_mode) {
            std::map<std::string, std::pair<int, CAmount>> groups;
            for (const Coin& c : coins) {
                ++groups[c.group].first;
                groups[c.group].second += c.amount;
            }
            ASSERT_EQ(tree->topLevelItemCount(), static_cast<int>(groups.size()));
            for (const auto& [address, count_sum] : groups) {
                QTreeWidgetItem* top = AddressRow(tree, address);
                ASSERT_TRUE(top) << address;
                EXPECT_EQ(top->text(0), QString("(%1)").arg(count_sum.first));
                EXPECT_EQ(top->text(1), Format(count_sum.second));
                EXPECT_EQ(top->data(1, Qt::UserRole).toLongLong(), count_sum.second);
                EXPECT_EQ(top->text(2),
                          model->getAddressTableModel()->labelForAddress(QString::fromStdString(address)).isEmpty()
                              ? QString("(no label)")
                              : model->getAddressTableModel()->labelForAddress(QString::fromStdString(address)));
            }
            EXPECT_EQ(AddressRow(tree, m_rent)->text(2), "rent & <bills>");
            EXPECT_EQ(AddressRow(tree, m_pq_a)->text(0), "(2)");
        }
    }

    // A label given since is read from the address book.
    WalletRpc("cc", "setlabel", {"\"" + m_pq_b + "\"", "\"renamed\""});
    ::CoinControlDialog dialog(coin_control, model.get(), platformStyle());
    QTest::mouseClick(Child<QRadioButton>(dialog, "radioListMode"), Qt::LeftButton);
    int renamed = 0;
    for (QTreeWidgetItem* row : CoinRows(Tree(dialog))) {
        if (row->text(3).toStdString() != m_pq_b) continue;
        EXPECT_EQ(row->text(2), "renamed");
        ++renamed;
    }
    EXPECT_EQ(renamed, 1);
}

TEST_F(CoinControlDialog, TicksLocksSortsAndKeepsItsChoices)
{
    ZELNO_START_NODE();
    auto model = CoinWallet();
    const std::vector<Coin> coins = Unspent();
    const auto coin_at = [&](const std::string& address, CAmount amount) {
        for (const Coin& c : coins) {
            if (c.address == address && c.amount == amount) return c.outpoint;
        }
        ADD_FAILURE() << "no coin of " << amount << " at " << address;
        return COutPoint();
    };
    const COutPoint rent_9 = coin_at(m_rent, 9 * COIN);
    const COutPoint rent_10 = coin_at(m_rent, 10 * COIN);
    const COutPoint pq_3 = coin_at(m_pq_a, 3 * COIN);
    const COutPoint pq_4 = coin_at(m_pq_a, 4 * COIN);
    const COutPoint slh_2 = coin_at(m_pq_b, 2 * COIN);
    LockOverRpc(rent_9);

    // Each network keeps its own mode and sort.
    const QString app_name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName("Zelno-Qt-regtest");
    struct RestoreName {
        QString name;
        ~RestoreName() { QCoreApplication::setApplicationName(name); }
    } restore{app_name};

    wallet::CCoinControl coin_control;
    const COutPoint unknown(uint256S("ab"), 7); // selected elsewhere, never listed
    coin_control.SelectInput(unknown);
    {
        ::CoinControlDialog dialog(coin_control, model.get(), platformStyle());
        Show(dialog);
        QTreeWidget* tree = Tree(dialog);
        auto* locked_label = Child<QLabel>(dialog, "labelLocked");
        EXPECT_TRUE(locked_label->isVisible());
        EXPECT_EQ(locked_label->text(), "(1 locked)");

        // List mode, by amount, largest first: the numbers decide, not the texts (10 above 9).
        std::vector<QTreeWidgetItem*> rows = CoinRows(tree);
        for (size_t i = 1; i < rows.size(); ++i) {
            EXPECT_GE(rows[i - 1]->data(1, Qt::UserRole).toLongLong(), rows[i]->data(1, Qt::UserRole).toLongLong());
        }
        const auto position = [&](const COutPoint& o) {
            const auto r = CoinRows(tree);
            return std::find(r.begin(), r.end(), RowOf(tree, o)) - r.begin();
        };
        EXPECT_LT(position(rent_10), position(rent_9));
        // The locked coin: not enabled, the lock icon, never ticked.
        QTreeWidgetItem* locked_row = RowOf(tree, rent_9);
        EXPECT_FALSE(locked_row->flags() & Qt::ItemIsEnabled);
        EXPECT_FALSE(locked_row->icon(0).isNull());

        // Header clicks: the check column never sorts; a second click flips; the
        // label and address columns start ascending, the others descending.
        struct Click {
            int column;
            int sort_column;
            Qt::SortOrder order;
        };
        for (const Click& click : std::vector<Click>{{0, 1, Qt::DescendingOrder},
                                                     {1, 1, Qt::AscendingOrder},
                                                     {2, 2, Qt::AscendingOrder},
                                                     {2, 2, Qt::DescendingOrder},
                                                     {3, 3, Qt::AscendingOrder},
                                                     {5, 5, Qt::DescendingOrder},
                                                     {0, 5, Qt::DescendingOrder},
                                                     {4, 4, Qt::DescendingOrder},
                                                     {1, 1, Qt::DescendingOrder},
                                                     {1, 1, Qt::AscendingOrder}}) {
            SCOPED_TRACE(click.column);
            ClickHeader(tree, click.column);
            EXPECT_EQ(tree->header()->sortIndicatorSection(), click.sort_column);
            EXPECT_EQ(tree->header()->sortIndicatorOrder(), click.order);
            EXPECT_EQ(tree->sortColumn(), click.sort_column);
        }
        rows = CoinRows(tree); // amount, smallest first now
        for (size_t i = 1; i < rows.size(); ++i) {
            EXPECT_LE(rows[i - 1]->data(1, Qt::UserRole).toLongLong(), rows[i]->data(1, Qt::UserRole).toLongLong());
        }

        // Tree mode: ticking the rent address with Space ticks its unlocked coin only.
        QTest::mouseClick(Child<QRadioButton>(dialog, "radioTreeMode"), Qt::LeftButton);
        QTreeWidgetItem* rent = AddressRow(tree, m_rent);
        ASSERT_TRUE(rent);
        PressSpaceOn(tree, rent);
        EXPECT_EQ(rent->checkState(0), Qt::PartiallyChecked);
        EXPECT_EQ(RowOf(tree, rent_10)->checkState(0), Qt::Checked);
        EXPECT_EQ(RowOf(tree, rent_9)->checkState(0), Qt::Unchecked);
        EXPECT_EQ(Selected(coin_control), (std::set<COutPoint>{unknown, rent_10}));
        EXPECT_EQ(Child<QLabel>(dialog, "labelCoinControlQuantity")->text(), "1");
        EXPECT_EQ(Child<QLabel>(dialog, "labelCoinControlAmount")->text(),
                  ZelnoUnits::formatWithUnit(ZelnoUnits::ZLN, 10 * COIN));

        // Space on a partly ticked address row ticks all of it.
        QTreeWidgetItem* pq = AddressRow(tree, m_pq_a);
        pq->setExpanded(true);
        PressSpaceOn(tree, RowOf(tree, pq_3));
        EXPECT_EQ(pq->checkState(0), Qt::PartiallyChecked);
        PressSpaceOn(tree, pq);
        EXPECT_EQ(pq->checkState(0), Qt::Checked);
        EXPECT_EQ(Selected(coin_control), (std::set<COutPoint>{unknown, rent_10, pq_3, pq_4}));
        PressSpaceOn(tree, pq); // and off again
        EXPECT_EQ(pq->checkState(0), Qt::Unchecked);
        EXPECT_EQ(Selected(coin_control), (std::set<COutPoint>{unknown, rent_10}));

        // The context menu: an address row offers only the copies.
        const std::map<QString, bool> on_address = ContextMenu(tree, rent, "&Copy address");
        EXPECT_EQ(on_address, (std::map<QString, bool>{{"&Copy address", true},
                                                       {"Copy &label", true},
                                                       {"Copy &amount", true},
                                                       {"Copy transaction &ID", false},
                                                       {"L&ock unspent", false},
                                                       {"&Unlock unspent", false}}));
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), m_rent);
        rent->setExpanded(true);
        ContextMenu(tree, RowOf(tree, rent_10), "Copy &label"); // a coin at the group's address: the group's label
        EXPECT_EQ(QApplication::clipboard()->text(), "rent & <bills>");
        ContextMenu(tree, RowOf(tree, rent_10), "Copy transaction &ID");
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), rent_10.hash.GetHex());
        ContextMenu(tree, RowOf(tree, rent_10), "Copy &amount");
        EXPECT_EQ(QApplication::clipboard()->text(), "10.00000000");

        // Locking a ticked coin unticks it; the wallet agrees and the count follows.
        const std::map<QString, bool> on_coin = ContextMenu(tree, RowOf(tree, rent_10), "L&ock unspent");
        EXPECT_TRUE(on_coin.at("L&ock unspent"));
        EXPECT_FALSE(on_coin.at("&Unlock unspent"));
        EXPECT_EQ(Locked(), (std::set<COutPoint>{rent_9, rent_10}));
        EXPECT_EQ(locked_label->text(), "(2 locked)");
        EXPECT_EQ(RowOf(tree, rent_10)->checkState(0), Qt::Unchecked);
        EXPECT_FALSE(RowOf(tree, rent_10)->flags() & Qt::ItemIsEnabled);
        EXPECT_EQ(Selected(coin_control), (std::set<COutPoint>{unknown}));
        EXPECT_EQ(Child<QLabel>(dialog, "labelCoinControlQuantity")->text(), "0");
        // Unlocking both: the icon goes, the label hides with the last lock.
        for (const COutPoint& o : {rent_10, rent_9}) {
            const std::map<QString, bool> menu = ContextMenu(tree, RowOf(tree, o), "&Unlock unspent");
            EXPECT_FALSE(menu.at("L&ock unspent"));
            EXPECT_TRUE(menu.at("&Unlock unspent"));
            EXPECT_TRUE(RowOf(tree, o)->flags() & Qt::ItemIsEnabled);
            EXPECT_TRUE(RowOf(tree, o)->icon(0).isNull());
            EXPECT_EQ(RowOf(tree, o)->checkState(0), Qt::Unchecked);
        }
        EXPECT_TRUE(Locked().empty());
        EXPECT_FALSE(locked_label->isVisible());
        ContextMenu(tree, RowOf(tree, rent_9), "L&ock unspent"); // one lock again
        EXPECT_EQ(Locked(), (std::set<COutPoint>{rent_9}));
        EXPECT_EQ(locked_label->text(), "(1 locked)");

        // Select all with something ticked unticks everything, the unlisted outpoint included.
        PressSpaceOn(tree, RowOf(tree, slh_2));
        EXPECT_EQ(Selected(coin_control), (std::set<COutPoint>{unknown, slh_2}));
        auto* select_all = Child<QPushButton>(dialog, "pushButtonSelectAll");
        EXPECT_EQ(select_all->text(), "(un)select all");
        QTest::mouseClick(select_all, Qt::LeftButton);
        EXPECT_TRUE(Selected(coin_control).empty());
        for (QTreeWidgetItem* row : CoinRows(tree)) EXPECT_EQ(row->checkState(0), Qt::Unchecked);
        // With nothing ticked it ticks every coin but the locked one.
        QTest::mouseClick(select_all, Qt::LeftButton);
        std::set<COutPoint> unlocked;
        for (const Coin& c : coins) {
            if (c.outpoint != rent_9) unlocked.insert(c.outpoint);
        }
        EXPECT_EQ(Selected(coin_control), unlocked);
        EXPECT_EQ(Child<QLabel>(dialog, "labelCoinControlQuantity")->text(), QString::number(unlocked.size()));
        EXPECT_EQ(AddressRow(tree, m_rent)->checkState(0), Qt::PartiallyChecked);
        QTest::mouseClick(select_all, Qt::LeftButton);
        EXPECT_TRUE(Selected(coin_control).empty());

        // Left ticking two coins, sorted by confirmations ascending.
        PressSpaceOn(tree, RowOf(tree, pq_4));
        PressSpaceOn(tree, RowOf(tree, slh_2));
        ClickHeader(tree, 5);
        ClickHeader(tree, 5);
        EXPECT_EQ(tree->sortColumn(), 5);
        EXPECT_EQ(tree->header()->sortIndicatorOrder(), Qt::AscendingOrder);

        // Escape in the tree closes the dialog.
        ClickRow(tree, AddressRow(tree, m_pq_b));
        QTest::keyClick(tree, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
    }
    EXPECT_EQ(Selected(coin_control), (std::set<COutPoint>{pq_4, slh_2}));

    // Another network starts from the defaults and keeps its own.
    QCoreApplication::setApplicationName("Zelno-Qt-testnet4");
    {
        ::CoinControlDialog dialog(coin_control, model.get(), platformStyle());
        EXPECT_TRUE(Child<QRadioButton>(dialog, "radioListMode")->isChecked());
        EXPECT_EQ(Tree(dialog)->sortColumn(), 1);
        EXPECT_EQ(Tree(dialog)->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    }
    EXPECT_TRUE(QSettings().value("nCoinControlMode").toBool());
    QCoreApplication::setApplicationName("Zelno-Qt-regtest");
    EXPECT_FALSE(QSettings().value("nCoinControlMode").toBool());

    // Reopened: tree mode and the sort kept, the selection shown, the partly ticked address rows expanded.
    ::CoinControlDialog dialog(coin_control, model.get(), platformStyle());
    QTreeWidget* tree = Tree(dialog);
    EXPECT_TRUE(Child<QRadioButton>(dialog, "radioTreeMode")->isChecked());
    EXPECT_EQ(tree->sortColumn(), 5);
    EXPECT_EQ(tree->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(RowOf(tree, pq_4)->checkState(0), Qt::Checked);
    EXPECT_EQ(RowOf(tree, pq_3)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(RowOf(tree, slh_2)->checkState(0), Qt::Checked);
    EXPECT_EQ(AddressRow(tree, m_pq_a)->checkState(0), Qt::PartiallyChecked);
    EXPECT_TRUE(AddressRow(tree, m_pq_a)->isExpanded());
    EXPECT_EQ(AddressRow(tree, m_pq_b)->checkState(0), Qt::Checked); // all of it: not expanded
    EXPECT_FALSE(AddressRow(tree, m_pq_b)->isExpanded());
    EXPECT_FALSE(AddressRow(tree, m_rent)->isExpanded());
    EXPECT_EQ(Child<QLabel>(dialog, "labelCoinControlQuantity")->text(), "2");
    EXPECT_EQ(Child<QLabel>(dialog, "labelCoinControlAmount")->text(),
              ZelnoUnits::formatWithUnit(ZelnoUnits::ZLN, 6 * COIN));

    // The screen: post-quantum and bech32 coins, one locked, two ticked, the
    // figures against a payment of 5 ZLN.
    ::CoinControlDialog::payAmounts = {5 * COIN};
    ::CoinControlDialog::updateLabels(coin_control, model.get(), &dialog);
    AddressRow(tree, m_rent)->setExpanded(true);
    AddressRow(tree, m_pq_b)->setExpanded(true);
    Show(dialog);
    EXPECT_TRUE(Child<QLabel>(dialog, "labelCoinControlBytes")->text().startsWith(QChar(0x2248)));
    SaveScreen(dialog, "coincontrol-tree");
}

} // namespace
} // namespace qt_tests
