/*
 * Shows the node's ban list from a copy held in BanTablePriv. refresh() fetches the whole list and
 * sorts it by the remembered column between the two layout signals; the constructor and sort()
 * both go through it. Indexes point into that copy, so data() reads a ban without asking the node,
 * and a ban made later appears after the next refresh().
 */
#include <qt/bantablemodel.h>

#include <interfaces/node.h>

#include <QDateTime>
#include <QLocale>

#include <algorithm>

bool BannedNodeLessThan::operator()(const CCombinedBan& left, const CCombinedBan& right) const
{
    const CCombinedBan* l = &left;
    const CCombinedBan* r = &right;
    // Swapping the operands reverses the order while equal bans still compare false both ways,
    // which std::stable_sort requires; negating the result would break that. In descending order,
    // left 200 and right 100 are compared as 100 < 200, so 200 comes first.
    if (m_order == Qt::DescendingOrder) std::swap(l, r);
    switch (m_column) {
    case BanTableModel::IpNetmask:
        // Texts, byte by byte: "10.0.0.0/8" comes before "9.9.9.9/32".
        return l->subnet.ToString().compare(r->subnet.ToString()) < 0;
    case BanTableModel::BannedUntil:
        return l->banEntry.m_ban_until < r->banEntry.m_ban_until;
    }
    return false;
}

class BanTablePriv
{
public:
    QList<CCombinedBan> m_cached_banlist;
    // With -1 nothing is sorted and the bans stay in the order of the node's map.
    int m_sort_column{-1};
    Qt::SortOrder m_sort_order{Qt::AscendingOrder};

    void refreshBanlist(interfaces::Node& node)
    {
        banmap_t banmap;
        node.getBanned(banmap);
        m_cached_banlist.clear();
        m_cached_banlist.reserve(static_cast<int>(banmap.size()));
        for (const auto& [subnet, entry] : banmap) m_cached_banlist.append(CCombinedBan{subnet, entry});
        if (m_sort_column >= 0) {
            std::stable_sort(m_cached_banlist.begin(), m_cached_banlist.end(),
                             BannedNodeLessThan(m_sort_column, m_sort_order));
        }
    }
};

BanTableModel::BanTableModel(interfaces::Node& node, QObject* parent)
    : QAbstractTableModel(parent), m_node(node), m_columns{tr("IP/Netmask"), tr("Banned Until")},
      m_priv(std::make_unique<BanTablePriv>())
{
    refresh();
}

BanTableModel::~BanTableModel() = default;

int BanTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_priv->m_cached_banlist.size();
}

int BanTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_columns.size(); }

QVariant BanTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    const auto* rec = static_cast<const CCombinedBan*>(index.internalPointer());
    switch (index.column()) {
    case IpNetmask:
        return QString::fromStdString(rec->subnet.ToString());
    case BannedUntil: {
        // m_ban_until counts seconds since the start of 1970: 90000 becomes 2 January 1970, 01:00
        // UTC, shown in local time.
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(0).addSecs(rec->banEntry.m_ban_until);
        return QLocale::system().toString(date, QLocale::LongFormat);
    }
    }
    return {};
}

QVariant BanTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size()) {
        return m_columns[section];
    }
    return {};
}

QModelIndex BanTableModel::index(int row, int column, const QModelIndex&) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return {};
    // The pointer is valid until the next refresh() clears the list.
    return createIndex(row, column, const_cast<CCombinedBan*>(&m_priv->m_cached_banlist[row]));
}

Qt::ItemFlags BanTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

void BanTableModel::sort(int column, Qt::SortOrder order)
{
    // Stored rather than applied once, so later refreshes keep the chosen order.
    m_priv->m_sort_column = column;
    m_priv->m_sort_order = order;
    refresh();
}

bool BanTableModel::shouldShow() { return rowCount() > 0; }

void BanTableModel::refresh()
{
    Q_EMIT layoutAboutToBeChanged();
    m_priv->refreshBanlist(m_node);
    Q_EMIT layoutChanged();
}
