// The ban table over a real node's ban list: stable sorting, the node's
// ban-list notification, the end date, and bans that change nothing.
#include <qt/bantablemodel.h>
#include <qt/clientmodel.h>

#include <interfaces/node.h>
#include <netaddress.h>
#include <netbase.h>

#include <test/qt/node_fixture.h>
#include <test/qt/scoped_time_zone.h>

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qt_tests {

class BanTableModel : public NodeTest
{
};

namespace {

/** An absolute ban end that many days after now, for setban: bans stay in the
 *  future whatever the date the test runs on. */
std::string DaysAhead(int days)
{
    return std::to_string(QDateTime::currentSecsSinceEpoch() + int64_t{days} * 24 * 60 * 60);
}

std::vector<std::string> Subnets(const ::BanTableModel& model)
{
    std::vector<std::string> subnets;
    for (int row = 0; row < model.rowCount(); ++row) {
        subnets.push_back(model.data(model.index(row, ::BanTableModel::IpNetmask)).toString().toStdString());
    }
    return subnets;
}

} // namespace

TEST_F(BanTableModel, SortsStablyAndFollowsTheNodesNotification)
{
    ZELNO_START_NODE();
    ::ClientModel client(m_node->node(), nullptr);
    ::BanTableModel& model = *client.getBanTableModel();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.shouldShow());
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "IP/Netmask");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Banned Until");

    // Two bans ending together, one earlier.
    const std::string later = DaysAhead(90);
    m_node->Rpc("setban", {"\"10.0.0.0/8\"", "\"add\"", later, "true"});
    m_node->Rpc("setban", {"\"9.9.9.9\"", "\"add\"", later, "true"});
    m_node->Rpc("setban", {"\"192.168.0.0/16\"", "\"add\"", DaysAhead(30), "true"});
    // Each ban's notification reaches the model as a queued refresh.
    ASSERT_TRUE(WaitFor([&] { return model.rowCount() == 3; }));
    EXPECT_TRUE(model.shouldShow());
    // Unsorted: the node's subnet order.
    const std::vector<std::string> map_order{"9.9.9.9/32", "10.0.0.0/8", "192.168.0.0/16"};
    EXPECT_EQ(Subnets(model), map_order);

    struct Case {
        int column;
        Qt::SortOrder order;
        std::vector<std::string> subnets;
    };
    const Case cases[] = {
        {::BanTableModel::BannedUntil, Qt::AscendingOrder, {"192.168.0.0/16", "9.9.9.9/32", "10.0.0.0/8"}},
        {::BanTableModel::BannedUntil, Qt::DescendingOrder, {"9.9.9.9/32", "10.0.0.0/8", "192.168.0.0/16"}},
        {::BanTableModel::IpNetmask, Qt::AscendingOrder, {"10.0.0.0/8", "192.168.0.0/16", "9.9.9.9/32"}},
        {::BanTableModel::IpNetmask, Qt::DescendingOrder, {"9.9.9.9/32", "192.168.0.0/16", "10.0.0.0/8"}},
    };
    for (const Case& c : cases) {
        model.sort(c.column, c.order);
        EXPECT_EQ(Subnets(model), c.subnets) << "column " << c.column << " order " << c.order;
    }

    // The order holds across the reload of the next change.
    model.sort(::BanTableModel::BannedUntil, Qt::DescendingOrder);
    m_node->Rpc("setban", {"\"8.8.8.8\"", "\"add\"", DaysAhead(60), "true"});
    ASSERT_TRUE(WaitFor([&] { return model.rowCount() == 4; }));
    EXPECT_EQ(Subnets(model),
              (std::vector<std::string>{"9.9.9.9/32", "10.0.0.0/8", "8.8.8.8/32", "192.168.0.0/16"}));
    m_node->Rpc("setban", {"\"8.8.8.8\"", "\"remove\""});
    ASSERT_TRUE(WaitFor([&] { return model.rowCount() == 3; }));
}

TEST_F(BanTableModel, BansThatChangeNothing)
{
    ZELNO_START_NODE();
    interfaces::Node& node = m_node->node();
    m_node->Rpc("setban", {"\"9.9.9.9\"", "\"add\"", DaysAhead(90), "true"});
    ::BanTableModel model(node);
    const QString until = model.data(model.index(0, ::BanTableModel::BannedUntil)).toString();
    ASSERT_FALSE(until.isEmpty());

    // A shorter ban of an address banned for longer: refused over RPC, kept as
    // it was through the interface.
    EXPECT_THROW(m_node->Rpc("setban", {"\"9.9.9.9\"", "\"add\"", "60"}), UniValue);
    EXPECT_TRUE(node.ban(LookupNumeric("9.9.9.9"), 60));
    model.refresh();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0, ::BanTableModel::BannedUntil)).toString(), until);

    // Unbanning a subnet that is not banned answers true and changes nothing.
    CSubNet other;
    ASSERT_TRUE(LookupSubNet("8.8.0.0/16", other));
    EXPECT_TRUE(node.unban(other));
    model.refresh();
    EXPECT_EQ(Subnets(model), std::vector<std::string>{"9.9.9.9/32"});
}

using BanTableModelInTokyo = InTimeZone<BanTableModel, TOKYO>;

TEST_F(BanTableModelInTokyo, EndOfTimeZeroAndInvalidRequests)
{
    ZELNO_START_NODE();
    m_node->Rpc("setban", {"\"9.9.9.9\"", "\"add\"", DaysAhead(90), "true"});
    ::BanTableModel model(m_node->node());
    ASSERT_EQ(model.rowCount(), 1);
    // The record behind the index is the model's own copy: set its end to the epoch.
    auto* record = static_cast<CCombinedBan*>(model.index(0, 0).internalPointer());
    ASSERT_NE(record, nullptr);
    record->banEntry.m_ban_until = 0;
    {
        const QString text = model.data(model.index(0, ::BanTableModel::BannedUntil)).toString();
        // 00:00 UTC is 09:00 in Tokyo, the same day.
        EXPECT_EQ(text, QLocale::system().toString(QDateTime(QDate(1970, 1, 1), QTime(9, 0)), QLocale::LongFormat));
        EXPECT_TRUE(text.contains("1970")) << text.toStdString();
        EXPECT_TRUE(text.contains("9:00:00")) << text.toStdString();
    }

    EXPECT_FALSE(model.data(model.index(0, 0), Qt::EditRole).isValid());
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::ToolTipRole).isValid());
    EXPECT_FALSE(model.index(1, 0).isValid());
    EXPECT_FALSE(model.index(0, 2).isValid());
    EXPECT_FALSE(model.headerData(2, Qt::Horizontal).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    EXPECT_EQ(model.columnCount(model.index(0, 0)), 0);
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
    EXPECT_EQ(model.flags(model.index(0, 1)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

} // namespace qt_tests
