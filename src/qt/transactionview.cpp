/*
 * Builds the page of filter bar, date range row and table, and turns what the user enters into
 * filters on a proxy that sits between the table and the wallet's transaction model. The
 * constructor lays out and connects everything without a model; setModel then creates the proxy,
 * and the filter slots return at once until it exists. The combo boxes carry their filter values
 * as item data, which the choose slots read back, while the two text fields go through timers.
 * Indexes of the source model must be mapped through the proxy before they are used on the table,
 * as both focus methods do.
 */
#include <qt/transactionview.h>

#include <qt/guiutil.h>
#include <qt/guiutil/views.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/transactionfilterproxy.h>
#include <qt/transactionrecord.h>
#include <qt/transactiontablemodel.h>
#include <qt/walletmodel.h>
#include <qt/zelnounits.h>

#include <interfaces/wallet.h>

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDoubleValidator>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The constructor reads this key and the destructor writes it; renaming it drops the column layout
// a user has stored.
const char* const HEADER_STATE_KEY = "TransactionViewHeaderState";
constexpr int INPUT_DELAY_MS = 200;
} // namespace

TransactionView::TransactionView(const PlatformStyle* platformStyle, QWidget* parent)
    : QWidget(parent), m_platform_style(platformStyle)
{
    setContentsMargins(0, 0, 0, 0);

    // The table comes first: the filter bar's trailing space takes its scroll bar's width.
    transactionView = new QTableView(this);
    transactionView->setObjectName("transactionView");

    const bool extra = platformStyle->extraSpacing();
    auto* hlayout = new QHBoxLayout();
    hlayout->setContentsMargins(0, 0, 0, 0);
    if (extra) {
        hlayout->setSpacing(5);
        hlayout->addSpacing(26);
    } else {
        hlayout->setSpacing(0);
        hlayout->addSpacing(23);
    }

    // The entries are told apart by icon alone, the first having neither icon nor text, so a
    // narrow fixed width is enough. Their order matters: changeEvent addresses the two eye entries
    // by position.
    watchOnlyWidget = new QComboBox(this);
    watchOnlyWidget->setFixedWidth(24);
    watchOnlyWidget->addItem("", TransactionFilterProxy::WatchOnlyFilter_All);
    watchOnlyWidget->addItem(platformStyle->SingleColorIcon(":/icons/eye_plus"), "", TransactionFilterProxy::WatchOnlyFilter_Yes);
    watchOnlyWidget->addItem(platformStyle->SingleColorIcon(":/icons/eye_minus"), "", TransactionFilterProxy::WatchOnlyFilter_No);
    hlayout->addWidget(watchOnlyWidget);

    dateWidget = new QComboBox(this);
    dateWidget->setFixedWidth(extra ? 121 : 120);
    // chooseDate switches on the item data, not on the position or the translated text, so entries
    // can be moved or reworded without touching it.
    dateWidget->addItem(tr("All"), All);
    dateWidget->addItem(tr("Today"), Today);
    dateWidget->addItem(tr("This week"), ThisWeek);
    dateWidget->addItem(tr("This month"), ThisMonth);
    dateWidget->addItem(tr("Last month"), LastMonth);
    dateWidget->addItem(tr("This year"), ThisYear);
    dateWidget->addItem(tr("Range…"), Range);
    hlayout->addWidget(dateWidget);

    typeWidget = new QComboBox(this);
    typeWidget->setFixedWidth(extra ? 121 : 120);
    using Proxy = TransactionFilterProxy;
    typeWidget->addItem(tr("All"), Proxy::ALL_TYPES);
    // The data are bit masks, so one entry can admit two record types joined with |. chooseType
    // hands the mask to the proxy as it is.
    typeWidget->addItem(tr("Received with"),
                        Proxy::TYPE(TransactionRecord::RecvWithAddress) | Proxy::TYPE(TransactionRecord::RecvFromOther));
    typeWidget->addItem(tr("Sent to"),
                        Proxy::TYPE(TransactionRecord::SendToAddress) | Proxy::TYPE(TransactionRecord::SendToOther));
    typeWidget->addItem(tr("To yourself"), Proxy::TYPE(TransactionRecord::SendToSelf));
    typeWidget->addItem(tr("Mined"), Proxy::TYPE(TransactionRecord::Generated));
    typeWidget->addItem(tr("Other"), Proxy::TYPE(TransactionRecord::Other));
    hlayout->addWidget(typeWidget);

    search_widget = new QLineEdit(this);
    search_widget->setPlaceholderText(tr("Enter address, transaction id, or label to search"));
    hlayout->addWidget(search_widget);

    amountWidget = new QLineEdit(this);
    amountWidget->setPlaceholderText(tr("Min amount"));
    amountWidget->setFixedWidth(extra ? 97 : 100);
    // At most 8 decimals and no minus sign. The C locale fixes the decimal point whatever the
    // system's language, and with group separators rejected "1,000" cannot be typed and then read
    // as some other number.
    auto* amountValidator = new QDoubleValidator(0, 1e20, 8, this);
    QLocale amountLocale(QLocale::C);
    amountLocale.setNumberOptions(QLocale::RejectGroupSeparator);
    amountValidator->setLocale(amountLocale);
    amountWidget->setValidator(amountValidator);
    hlayout->addWidget(amountWidget);

    // Lines the bar up with the table's columns.
    hlayout->addSpacing(transactionView->verticalScrollBar()->sizeHint().width() + (extra ? 2 : 0));

    auto* vlayout = new QVBoxLayout(this);
    vlayout->setContentsMargins(0, 0, 0, 0);
    vlayout->setSpacing(0);
    vlayout->addLayout(hlayout);
    vlayout->addWidget(createDateRangeWidget());
    vlayout->addWidget(transactionView);

    // The filter bar has reserved the scroll bar's width, so the bar must stay visible even for a
    // short list; otherwise the table's columns would shift against the filters above them.
    transactionView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next widget instead of stepping through the cells.
    transactionView->setTabKeyNavigation(false);
    transactionView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter sees key presses before the table does, which lets Ctrl+C copy the details line
    // in place of the table's own copy of the current cell.
    transactionView->installEventFilter(this);
    transactionView->setAlternatingRowColors(true);
    transactionView->setSelectionBehavior(QAbstractItemView::SelectRows);
    transactionView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    transactionView->setSortingEnabled(true);
    transactionView->verticalHeader()->hide();

    QSettings settings;
    // Without a stored state the byte array is empty and restoreState returns false. A restored
    // state brings its own minimum section size, so the constant below is set only in the other
    // case.
    m_header_state_restored =
        transactionView->horizontalHeader()->restoreState(settings.value(HEADER_STATE_KEY).toByteArray());
    if (!m_header_state_restored) transactionView->horizontalHeader()->setMinimumSectionSize(MINIMUM_COLUMN_WIDTH);

    // The menu has to exist before setModel, which appends the outside links to it.
    buildContextMenu();

    // activated fires when the user picks an entry, even the current one again, and not when code
    // changes the index. Picking "Today" a second time therefore takes the current date anew.
    connect(dateWidget, qOverload<int>(&QComboBox::activated), this, &TransactionView::chooseDate);
    connect(typeWidget, qOverload<int>(&QComboBox::activated), this, &TransactionView::chooseType);
    connect(watchOnlyWidget, qOverload<int>(&QComboBox::activated), this, &TransactionView::chooseWatchonly);

    // Each text waits for a pause in typing before the proxy re-filters.
    m_amount_timer = new QTimer(this);
    // start() on a running timer begins the interval again. Keys at 0, 150 and 300 ms thus cause a
    // single filter run, at 500 ms.
    m_amount_timer->setSingleShot(true);
    m_amount_timer->setInterval(INPUT_DELAY_MS);
    connect(amountWidget, &QLineEdit::textChanged, m_amount_timer, qOverload<>(&QTimer::start));
    connect(m_amount_timer, &QTimer::timeout, this, &TransactionView::changedAmount);
    m_search_timer = new QTimer(this);
    m_search_timer->setSingleShot(true);
    m_search_timer->setInterval(INPUT_DELAY_MS);
    connect(search_widget, &QLineEdit::textChanged, m_search_timer, qOverload<>(&QTimer::start));
    connect(m_search_timer, &QTimer::timeout, this, &TransactionView::changedSearch);

    // The table's signal is passed on as this widget's own, so outside listeners hear the double
    // click too. showDetails takes no index and works on the selection, which the first click of
    // the pair has set.
    connect(transactionView, &QTableView::doubleClicked, this, &TransactionView::doubleClicked);
    connect(this, &TransactionView::doubleClicked, this, &TransactionView::showDetails);
    connect(transactionView, &QWidget::customContextMenuRequested, this, &TransactionView::contextualMenu);
    // focusTransaction is overloaded; the lambda picks the one that takes a transaction id.
    connect(this, &TransactionView::bumpedFee, this, [this](const uint256& txid) { focusTransaction(txid); });
}

TransactionView::~TransactionView()
{
    // A header that never had a model has no sections: its state would wipe the stored one.
    if (!transactionProxyModel) return;
    QSettings settings;
    // The table is still alive here, because QWidget deletes its children after this body has run.
    settings.setValue(HEADER_STATE_KEY, transactionView->horizontalHeader()->saveState());
}

// Builds the row for a custom range and leaves it hidden until chooseDate shows it. The
// constructor places the returned frame between the filter bar and the table.
QWidget* TransactionView::createDateRangeWidget()
{
    dateRangeWidget = new QFrame(this);
    dateRangeWidget->setFrameStyle(static_cast<int>(QFrame::Panel) | static_cast<int>(QFrame::Raised));
    dateRangeWidget->setContentsMargins(1, 1, 1, 1);
    auto* layout = new QHBoxLayout(dateRangeWidget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(23);
    layout->addWidget(new QLabel(tr("Range:"), dateRangeWidget));

    dateFrom = new QDateEdit(dateRangeWidget);
    dateFrom->setDisplayFormat("dd/MM/yy");
    dateFrom->setCalendarPopup(true);
    dateFrom->setMinimumWidth(100);
    // The row opens on the past week. On 10 May it reads 3 May to 10 May, which is eight days with
    // both ends counted.
    dateFrom->setDate(QDate::currentDate().addDays(-7));
    layout->addWidget(dateFrom);
    layout->addWidget(new QLabel(tr("to"), dateRangeWidget));

    dateTo = new QDateEdit(dateRangeWidget);
    dateTo->setDisplayFormat("dd/MM/yy");
    dateTo->setCalendarPopup(true);
    dateTo->setMinimumWidth(100);
    dateTo->setDate(QDate::currentDate());
    layout->addWidget(dateTo);
    layout->addStretch();

    dateRangeWidget->setVisible(false);
    // Connected after the starting dates are set, so filling in the defaults does not call the
    // slot.
    connect(dateFrom, &QDateEdit::dateChanged, this, &TransactionView::dateRangeChanged);
    connect(dateTo, &QDateEdit::dateChanged, this, &TransactionView::dateRangeChanged);
    return dateRangeWidget;
}

void TransactionView::setModel(WalletModel* _model)
{
    model = _model;
    if (!_model) return;

    transactionProxyModel = new TransactionFilterProxy(this);
    transactionProxyModel->setSourceModel(_model->getTransactionTableModel());
    transactionProxyModel->setDynamicSortFilter(true);
    transactionProxyModel->setSortCaseSensitivity(Qt::CaseInsensitive);
    transactionProxyModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Sorting compares the model's edit values and not the text on display, since as text "10"
    // would come before "9".
    transactionProxyModel->setSortRole(Qt::EditRole);
    transactionView->setModel(transactionProxyModel);
    // The header has no sections to size before it has a model. Whatever widths a
    // stored state brought, the columns fit their texts and the label takes the
    // rest, shortened (and whole in the row's tool tip) rather than scrolled to.
    GUIUtil::FitColumnsToContent(transactionView->horizontalHeader(), TransactionTableModel::ToAddress,
                                 GUIUtil::StretchColumn::Elide);
    transactionView->sortByColumn(TransactionTableModel::Date, Qt::DescendingOrder);

    // The setting is read here and its links go to the end of the context menu. A model without
    // options simply gets no links.
    if (OptionsModel* options = _model->getOptionsModel()) addThirdPartyLinks(options->getThirdPartyTxUrls());

    // This must follow the table's setModel: hiding a column has no effect while the header has no
    // sections. The call sets the state at the start, and the signal keeps it current afterwards.
    updateWatchOnlyColumn(_model->wallet().haveWatchOnly());
    connect(_model, &WalletModel::notifyWatchonlyChanged, this, &TransactionView::updateWatchOnlyColumn);
}

void TransactionView::updateWatchOnlyColumn(bool fHaveWatchOnly)
{
    watchOnlyWidget->setVisible(fHaveWatchOnly);
    transactionView->setColumnHidden(TransactionTableModel::Watchonly, !fHaveWatchOnly);
}

// Turns the chosen period into a lower and an upper bound for the proxy. The range row is hidden
// first, so leaving the custom range needs no case of its own; its two dates stay in the editors
// for the next time.
void TransactionView::chooseDate(int idx)
{
    if (!transactionProxyModel) return;
    const QDate current = QDate::currentDate();
    dateRangeWidget->setVisible(false);
    switch (dateWidget->itemData(idx).toInt()) {
    case All:
        transactionProxyModel->setDateRange(TransactionFilterProxy::MIN_DATE, TransactionFilterProxy::MAX_DATE);
        break;
    case Today:
        transactionProxyModel->setDateRange(GUIUtil::StartOfDay(current), TransactionFilterProxy::MAX_DATE);
        break;
    // On a Wednesday, day 3, the week starts 3 - 1 = 2 days back; on a Sunday, day 7, it starts 6
    // days back.
    case ThisWeek: {
        // Monday is day 1.
        const QDate startOfWeek = current.addDays(-(current.dayOfWeek() - 1));
        transactionProxyModel->setDateRange(GUIUtil::StartOfDay(startOfWeek), TransactionFilterProxy::MAX_DATE);
    } break;
    case ThisMonth:
        transactionProxyModel->setDateRange(GUIUtil::StartOfDay(QDate(current.year(), current.month(), 1)),
                                            TransactionFilterProxy::MAX_DATE);
        break;
    case LastMonth:
        // Stepping back from the first of the month handles the turn of the year and months of
        // different length: 15 January 2024 gives 1 December 2023 to 1 January 2024.
        transactionProxyModel->setDateRange(
            GUIUtil::StartOfDay(QDate(current.year(), current.month(), 1).addMonths(-1)),
            GUIUtil::StartOfDay(QDate(current.year(), current.month(), 1)));
        break;
    case ThisYear:
        transactionProxyModel->setDateRange(GUIUtil::StartOfDay(QDate(current.year(), 1, 1)),
                                            TransactionFilterProxy::MAX_DATE);
        break;
    case Range:
        dateRangeWidget->setVisible(true);
        // Showing the row changes no date and so emits no signal; the dates already in it have to
        // be applied by hand.
        dateRangeChanged();
        break;
    }
}

void TransactionView::dateRangeChanged()
{
    if (!transactionProxyModel) return;
    // The upper bound is the start of the day after the "to" date, so that the whole of that day
    // falls in the range. 3 May to 10 May becomes 3 May 00:00 to 11 May 00:00.
    transactionProxyModel->setDateRange(GUIUtil::StartOfDay(dateFrom->date()),
                                        GUIUtil::StartOfDay(dateTo->date().addDays(1)));
}

void TransactionView::chooseType(int idx)
{
    if (!transactionProxyModel) return;
    transactionProxyModel->setTypeFilter(typeWidget->itemData(idx).toUInt());
}

void TransactionView::chooseWatchonly(int idx)
{
    if (!transactionProxyModel) return;
    transactionProxyModel->setWatchOnlyFilter(
        static_cast<TransactionFilterProxy::WatchOnlyFilter>(watchOnlyWidget->itemData(idx).toInt()));
}

void TransactionView::changedSearch()
{
    if (!transactionProxyModel) return;
    transactionProxyModel->setSearchString(search_widget->text());
}

void TransactionView::changedAmount()
{
    if (!transactionProxyModel) return;
    // The typed number is read in the unit the user has chosen for display, so the same text
    // stands for another minimum under another unit. The unit is looked up when the filter is
    // applied.
    const int unit = model->getOptionsModel() ? model->getOptionsModel()->getDisplayUnit() : ZelnoUnits::ZLN;
    CAmount amount_parsed = 0;
    // A text that does not parse (an empty one included) admits every row.
    if (!ZelnoUnits::parse(unit, amountWidget->text(), &amount_parsed)) amount_parsed = 0;
    transactionProxyModel->setMinAmount(amount_parsed);
}

void TransactionView::focusTransaction(const QModelIndex& idx)
{
    if (!transactionProxyModel) return;
    // idx belongs to the source table, whose row numbers differ from those on screen once the
    // proxy sorts or filters.
    const QModelIndex targetIdx = transactionProxyModel->mapFromSource(idx);
    transactionView->scrollTo(targetIdx);
    transactionView->setCurrentIndex(targetIdx);
    transactionView->setFocus();
}

void TransactionView::focusTransaction(const uint256& txid)
{
    if (!transactionProxyModel) return;
    TransactionTableModel* table = model->getTransactionTableModel();
    // The search runs on the source table, so it also finds rows the filters hide. -1 asks for
    // every match, since one transaction can fill several rows, and a full id as prefix matches
    // just that id.
    const QModelIndexList results =
        table->match(table->index(0, 0), TransactionTableModel::TxHashRole, QString::fromStdString(txid.GetHex()), -1,
                     Qt::MatchStartsWith | Qt::MatchWrap);

    transactionView->setFocus();
    // Earlier rows are dropped first, because the loop adds to the selection and the menu's
    // actions work on the first selected row.
    transactionView->selectionModel()->clearSelection();
    bool first = true;
    for (const QModelIndex& index : results) {
        const QModelIndex targetIndex = transactionProxyModel->mapFromSource(index);
        if (!targetIndex.isValid()) continue; // hidden by the filters
        transactionView->selectionModel()->select(targetIndex,
                                                  QItemSelectionModel::Rows | QItemSelectionModel::Select);
        // The first row twice: one scroll can fall short while the table lays out.
        transactionView->scrollTo(targetIndex);
        // first stands for the first match that is visible, not the first found: hidden ones have
        // already been skipped.
        if (first) {
            transactionView->scrollTo(targetIndex);
            first = false;
        }
    }
}

bool TransactionView::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        // obj need not be tested, as the filter is installed on the table alone. Testing the flag,
        // not comparing all modifiers, lets Ctrl+Shift+C count as well.
        if (ke->key() == Qt::Key_C && ke->modifiers().testFlag(Qt::ControlModifier)) {
            copyTxPlainText();
            // The event ends here; passed on, it would let the table put the current cell's text
            // on the clipboard instead.
            return true;
        }
    }
    return QWidget::eventFilter(obj, event);
}

void TransactionView::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::PaletteChange) {
        // setItemIcon expects a position, so the filter values used here must equal the places at
        // which the constructor adds the entries: second for Yes, third for No.
        watchOnlyWidget->setItemIcon(TransactionFilterProxy::WatchOnlyFilter_Yes,
                                     m_platform_style->SingleColorIcon(":/icons/eye_plus"));
        watchOnlyWidget->setItemIcon(TransactionFilterProxy::WatchOnlyFilter_No,
                                     m_platform_style->SingleColorIcon(":/icons/eye_minus"));
    }
    QWidget::changeEvent(e);
}
