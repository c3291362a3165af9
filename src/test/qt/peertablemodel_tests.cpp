// The peer table over a real node with zelnod peers, and its sort order over
// chosen statistics.
#include <qt/peertablemodel.h>
#include <qt/peertablesortproxy.h>

#include <interfaces/node.h>
#include <net.h>

#include <test/qt/forwarding_node.h>
#include <test/qt/node_fixture.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace qt_tests {

// Inside qt_tests this fixture hides the global class of the same name, so the tests spell the
// model ::PeerTableModel.
class PeerTableModel : public NodeTest
{
};

namespace {

std::vector<int64_t> RowIds(const ::PeerTableModel& model)
{
    // Goes through data() and the Peer column as a view would, so the result carries the model's
    // row order as well as its ids.
    std::vector<int64_t> ids;
    for (int row = 0; row < model.rowCount(); ++row) {
        ids.push_back(model.data(model.index(row, ::PeerTableModel::Peer)).toLongLong());
    }
    return ids;
}

/** Refreshes model until it has rows rows. */
bool WaitForRows(::PeerTableModel& model, int rows)
{
    // The refresh belongs inside the polled condition: each try then compares a new look at the
    // node's peers. The match is exact, so a table with too many rows keeps waiting too.
    return WaitFor([&] {
        model.refresh();
        return model.rowCount() == rows;
    });
}

/** Answers a fixed peer list; everything else goes to the inner node. */
class StatsNode : public ForwardingNode
{
public:
    using ForwardingNode::ForwardingNode;
    bool getNodesStats(NodesStats& stats) override
    {
        // The caller may pass the vector that holds its last answer. Without the clear, peers
        // would pile up from one refresh to the next.
        stats.clear();
        // The false says that no CNodeStateStats came with the peer; the default one beside it
        // only fills the place. HeadersAlignmentAndRoles reads that flag back as has_state_stats.
        for (const CNodeStats& peer : peers) stats.emplace_back(peer, false, CNodeStateStats());
        return true;
    }
    // Tests assign this before building the model, whose constructor already fetches, or between
    // two refreshes. A change shows in the model only after the next refresh().
    std::vector<CNodeStats> peers;
};

CNodeStats Peer(NodeId id)
{
    // Only the id is set here. A test that looks at another field has to fill it in first.
    CNodeStats stats;
    stats.node_id = id;
    return stats;
}

} // namespace

TEST_F(PeerTableModel, PeersComeAndGoAsRowsWithoutAReset)
{
    ZELNO_START_NODE();
    ::PeerTableModel model(m_node->node());
    EXPECT_EQ(model.rowCount(), 0);

    std::vector<std::unique_ptr<ZelnodPeer>> peers;
    // Peers connect one at a time, each waiting for its row, so peers[1] is surely the middle row
    // when it is stopped below. Three connections started together could reach the node in another
    // order.
    for (int n = 1; n <= 3; ++n) {
        peers.push_back(std::make_unique<ZelnodPeer>(m_node->port()));
        ASSERT_TRUE(WaitForRows(model, n)) << "peer " << n << " never connected";
    }
    const std::vector<int64_t> first = RowIds(model);
    ASSERT_EQ(first.size(), 3U);
    EXPECT_LT(first[0], first[1]);
    EXPECT_LT(first[1], first[2]);
    // The down arrow marks an inbound peer, as the test's peers dial the node. Their own port is
    // not known beforehand, so only the text before it is compared.
    const QString address = model.data(model.index(0, ::PeerTableModel::Address)).toString();
    EXPECT_TRUE(address.startsWith(QString::fromUtf8("\u2193 127.0.0.1:"))) << address.toStdString();

    // The spies start after the first three rows are in, so they count only the signals of the
    // refreshes below.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    interfaces::Node& node = m_node->node();
    EXPECT_EQ(peers[1]->Stop(), 0);
    // Asks the node and not the model, since WaitForRows would refresh and split the change over
    // several refreshes. The wait for 2 must come before the new peer: until the stopped one is
    // gone, the wait for 3 would succeed at once.
    ASSERT_TRUE(WaitFor([&] { return node.getNodeCount(ConnectionDirection::Both) == 2; }));
    peers.push_back(std::make_unique<ZelnodPeer>(m_node->port()));
    ASSERT_TRUE(WaitFor([&] { return node.getNodeCount(ConnectionDirection::Both) == 3; }));

    model.refresh();
    const std::vector<int64_t> now = RowIds(model);
    ASSERT_EQ(now.size(), 3U);
    // With ids a, b, c before and b stopped, the rows are now a, c, d. The new peer has a higher
    // id than any earlier one, so it lands at the end.
    EXPECT_EQ(now[0], first[0]);
    EXPECT_EQ(now[1], first[2]);
    EXPECT_GT(now[2], first[2]);
    ASSERT_EQ(removed.count(), 1);
    // Arguments 1 and 2 of both signals are the first and last row. Row 1 goes first, which leaves
    // two rows, so the new peer is inserted as row 2.
    EXPECT_EQ(removed[0].at(1).toInt(), 1);
    EXPECT_EQ(removed[0].at(2).toInt(), 1);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0].at(1).toInt(), 2);
    EXPECT_EQ(inserted[0].at(2).toInt(), 2);
    EXPECT_EQ(changed.count(), 1);

    // The same peers again: only the data change of every cell.
    removed.clear();
    inserted.clear();
    changed.clear();
    model.refresh();
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(inserted.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0].at(0).toModelIndex(), model.index(0, 0));
    // Three rows and eight columns make (2, 7) the bottom right cell, so one signal covers the
    // whole table.
    EXPECT_EQ(changed[0].at(1).toModelIndex(), model.index(2, 7));
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(RowIds(model), now);
}

TEST_F(PeerTableModel, DiffsByPositionWithoutANode)
{
    // The context stays empty, as no node runs here; the peer list comes from StatsNode. Context,
    // inner node, StatsNode and model each build on the one before, and C++ destroys them in
    // reverse order.
    node::NodeContext context;
    const std::unique_ptr<interfaces::Node> inner = interfaces::MakeNode(&context);
    StatsNode node(*inner);
    node.peers = {Peer(1), Peer(2), Peer(3)};
    ::PeerTableModel model(node);
    EXPECT_EQ(RowIds(model), (std::vector<int64_t>{1, 2, 3}));

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Peer 2 drops out and 4 is new, while 3 only moves up from row 2 to row 1. That must give one
    // removal and one insertion, with 3 neither removed nor inserted again.
    node.peers = {Peer(1), Peer(3), Peer(4)};
    model.refresh();
    EXPECT_EQ(RowIds(model), (std::vector<int64_t>{1, 3, 4}));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(inserted.count(), 1);

    // An empty table still announces its (empty) change and nothing else.
    node.peers.clear();
    model.refresh();
    // The refresh above took the three rows away. This spy starts after it and sees only a refresh
    // from empty to empty.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    removed.clear();
    model.refresh();
    EXPECT_EQ(removed.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    // An empty table has no cell (0, 0), so both corners of the announced range are invalid
    // indexes.
    EXPECT_FALSE(changed[0].at(0).toModelIndex().isValid());
    EXPECT_FALSE(changed[0].at(1).toModelIndex().isValid());
}

TEST_F(PeerTableModel, SortKeysAreTheRawStatistics)
{
    node::NodeContext context;
    const std::unique_ptr<interfaces::Node> inner = interfaces::MakeNode(&context);
    StatsNode node(*inner);
    // Read as a signed 64-bit number this is negative and would sort first; the expected orders
    // put it last.
    constexpr uint64_t big = (uint64_t{1} << 63) + 5;
    // The largest int64_t stands for a peer without a measured ping, and has to sort behind every
    // real time.
    constexpr int64_t never = std::numeric_limits<int64_t>::max();
    struct Row {
        NodeId id;
        uint64_t sent, received;
        int64_t ping;
        std::string agent, address;
    };
    const Row rows[] = {
        {1, big, 10, never, "/b:1/", "b"},
        {2, 10, big, 5'000, "/B:1/", "a:1"},
        {3, 20, 20, 0, "/b/", "a"},
        {4, 5, 5, 900, "/\xc3\xa9/", "\xc3\xa9"},
    };
    // The rows go in by ascending id, which matches none of the expected orders but the one of the
    // Peer column.
    for (const Row& r : rows) {
        CNodeStats stats = Peer(r.id);
        stats.send_bytes = r.sent;
        stats.recv_bytes = r.received;
        stats.min_ping_time = r.ping;
        stats.clean_subver = r.agent;
        stats.addr_name = r.address;
        node.peers.push_back(stats);
    }
    ::PeerTableModel model(node);
    PeerTableSortProxy proxy;
    proxy.setSourceModel(&model);

    // Byte order puts upper case before lower, shorter before longer and a
    // multi-byte character after all of ASCII; counts above 2^63 stay large.
    const std::pair<int, std::vector<int64_t>> cases[] = {
        {::PeerTableModel::Sent, {4, 2, 3, 1}},
        {::PeerTableModel::Received, {4, 1, 3, 2}},
        {::PeerTableModel::Ping, {3, 4, 2, 1}},
        {::PeerTableModel::UserAgent, {2, 3, 1, 4}},
        {::PeerTableModel::Address, {3, 2, 1, 4}},
        {::PeerTableModel::Peer, {1, 2, 3, 4}},
    };
    // No column holds two equal keys, so each expected order is unique and nothing remains of the
    // sort before. For user agents, "/B:1/" leads because B is 0x42 and b is 0x62, and "/b/"
    // precedes "/b:1/" because '/' is 0x2F and ':' is 0x3A.
    for (const auto& [column, order] : cases) {
        proxy.sort(column, Qt::AscendingOrder);
        std::vector<int64_t> ids;
        for (int row = 0; row < proxy.rowCount(); ++row) {
            ids.push_back(proxy.data(proxy.index(row, ::PeerTableModel::Peer)).toLongLong());
        }
        EXPECT_EQ(ids, order) << "column " << column;
    }
}

TEST_F(PeerTableModel, HeadersAlignmentAndRoles)
{
    node::NodeContext context;
    const std::unique_ptr<interfaces::Node> inner = interfaces::MakeNode(&context);
    StatsNode node(*inner);
    CNodeStats peer = Peer(7);
    peer.inbound = false;
    peer.addr_name = "127.0.0.1:18444";
    peer.conn_type = ConnectionType::MANUAL;
    peer.network = NET_IPV4;
    peer.send_bytes = 1'500;
    peer.recv_bytes = 999;
    peer.min_ping_time = 12'345;
    node.peers = {peer};
    ::PeerTableModel model(node);

    // An empty QVariant means that the model gives no alignment and leaves it to the view.
    struct Column {
        const char* title;
        QVariant alignment;
    };
    const QVariant right = int(Qt::AlignRight | Qt::AlignVCenter);
    const QVariant centre = int(Qt::AlignCenter);
    const Column columns[] = {{"Peer", right},  {"Address", {}}, {"Type", centre},     {"Network", centre},
                              {"Ping", right},  {"Sent", right}, {"Received", right}, {"User Agent", {}}};
    ASSERT_EQ(model.columnCount(), 8);
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), columns[c].title);
        const QVariant alignment = model.data(model.index(0, c), Qt::TextAlignmentRole);
        EXPECT_EQ(alignment.isValid(), columns[c].alignment.isValid()) << c;
        if (alignment.isValid()) { EXPECT_EQ(alignment.toInt(), columns[c].alignment.toInt()) << c; }
        EXPECT_EQ(model.flags(model.index(0, c)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }
    // Sections past either end, vertical headers and other roles must give an invalid QVariant
    // rather than an empty text.
    EXPECT_FALSE(model.headerData(8, Qt::Horizontal).isValid());
    EXPECT_FALSE(model.headerData(-1, Qt::Horizontal).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());

    // The id is handed out as a number, not as text, which is why RowIds can read it with
    // toLongLong().
    EXPECT_EQ(model.data(model.index(0, ::PeerTableModel::Peer)).userType(), qMetaTypeId<qint64>());
    EXPECT_EQ(model.data(model.index(0, ::PeerTableModel::Address)).toString(),
              QString::fromUtf8("\u2191 127.0.0.1:18444"));
    // Ping times are in microseconds and the rest is dropped: 12'345 becomes 12 ms. Byte counts
    // are cut the same way, 1'500 to 1 kB, and the unit changes at 1000, so 999 stays in bytes.
    EXPECT_EQ(model.data(model.index(0, ::PeerTableModel::Ping)).toString(), "12 ms");
    EXPECT_EQ(model.data(model.index(0, ::PeerTableModel::Sent)).toString(), "1 kB");
    EXPECT_EQ(model.data(model.index(0, ::PeerTableModel::Received)).toString(), "999 B");
    // StatsRole gives a pointer to the row's full statistics, wrapped in a QVariant.
    auto* stats = model.data(model.index(0, 0), ::PeerTableModel::StatsRole).value<CNodeCombinedStats*>();
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->node_stats.node_id, 7);
    EXPECT_FALSE(stats->has_state_stats);
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::ToolTipRole).isValid());
    EXPECT_FALSE(model.index(1, 0).isValid());
    EXPECT_FALSE(model.index(0, 8).isValid());
    // The table is flat: a cell used as a parent has no rows below it.
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
}

} // namespace qt_tests
