// What the main window and its pages fit into, as a user meets them: a window
// restored from a larger or another screen ends inside the available area (the
// logical area of a 1280x800 screen, and of a 1920x1080 one at scale 2); the
// history's and coin control's columns show their texts whole with the label
// column taking the spare width, a payment to yourself shows its label, and a
// replaced payment is not a second red payment on the overview; three recipients
// with the fee section open are all reachable on the send page. Under a window
// manager: the main window opens again where it was closed, and the progress
// dialogs' frames show their titles whole.

#include <qt/coincontroldialog.h>
#include <qt/coincontroldialog/form.h>
#include <qt/createwalletdialog.h>
#include <qt/editaddressdialog.h>
#include <qt/guiutil/uri.h>
#include <qt/guiutil/windows.h>
#include <qt/guiutil.h>
#include <qt/intro.h>
#include <qt/openuridialog.h>
#include <qt/optionsdialog.h>
#include <qt/psbtoperationsdialog.h>
#include <qt/overviewpage/txviewdelegate.h>
#include <qt/receivecoinsdialog.h>
#include <qt/receiverequestdialog.h>
#include <qt/recentrequeststablemodel.h>
#include <qt/signverifymessagedialog.h>
#include <qt/rpcconsole.h>
#include <qt/optionsmodel.h>
#include <qt/qvalidatedlineedit.h>
#include <qt/sendcoinsdialog.h>
#include <qt/sendcoinsentry.h>
#include <qt/sendconfirmationdialog.h>
#include <qt/transactiondescdialog.h>
#include <qt/transactiontablemodel.h>
#include <qt/transactionview.h>
#include <qt/walletcontroller.h>
#include <qt/walletframe.h>
#include <qt/walletmodel.h>
#include <qt/walletview.h>
#include <qt/zelnoamountfield.h>
#include <psbt.h>
#include <wallet/coincontrol.h>

#include <test/qt/modal_answers.h>
#include <test/qt/zelnogui_wallet_fixture.h>

#include <univalue.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QListView>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <iostream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace qt_tests {
namespace {

std::string Q(const std::string& s) { return "\"" + s + "\""; }

/** The columns of a view whose section is narrower than a cell's text (or the
 *  header's title) needs: those cut their texts, but for cells may_shorten
 *  allows. */
QStringList CutColumns(QAbstractItemView& view, QHeaderView& header, int rows,
                       const std::function<bool(const QModelIndex&)>& may_shorten = {})
{
    QStringList cut;
    QAbstractItemModel* model = view.model();
    for (int c = 0; c < header.count(); ++c) {
        if (header.isSectionHidden(c)) continue;
        const QString title = model->headerData(c, Qt::Horizontal).toString();
        if (header.sectionSize(c) < header.sectionSizeHint(c)) cut << title + " (title)";
        for (int r = 0; r < rows; ++r) {
            const QModelIndex index = model->index(r, c);
            if (header.sectionSize(c) < view.sizeHintForIndex(index).width() && !(may_shorten && may_shorten(index))) {
                cut << title + ": " + index.data().toString();
                break;
            }
        }
    }
    return cut;
}

/** Resizes the shown window and waits until it has that size, with the
 *  layouts it asked for done. */
void ResizeTo(QWidget& window, const QSize& size)
{
    window.resize(size);
    EXPECT_TRUE(WaitFor([&] { return window.size() == size; })) << window.width() << "x" << window.height();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

/** A window at its own default size, as on a 1280x800 screen (which it fits;
 *  the offscreen screen is smaller, so showing fitted it to that); on a real
 *  screen, as one of 960x540 logical pixels, within its available area. */
void OwnSize(QWidget& window, QSize size)
{
    if (QGuiApplication::platformName() != "offscreen") {
        const int title_bar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
        size = size.boundedTo(QGuiApplication::primaryScreen()->availableGeometry().size() - QSize(0, title_bar));
    }
    ResizeTo(window, size);
}

void DefaultSize(::ZelnoGUI& window) { OwnSize(window, QSize(::ZelnoGUI::DEFAULT_WIDTH, ::ZelnoGUI::DEFAULT_HEIGHT)); }

/** The columns fill the view, or the view scrolls sideways because the texts
 *  are wider than it (and then no column is wider than its texts). */
bool Filled(QAbstractItemView& view, QHeaderView& header)
{
    const int spare = view.viewport()->width();
    int sum = 0;
    for (int c = 0; c < header.count(); ++c) {
        if (!header.isSectionHidden(c)) sum += header.sectionSize(c);
    }
    return sum == spare || (sum > spare && view.horizontalScrollBar()->maximum() > 0);
}

/** The sections' widths add up to the viewport's: the label column took the rest. */
int SpareWidth(QAbstractItemView& view, QHeaderView& header)
{
    int sum = 0;
    for (int c = 0; c < header.count(); ++c) {
        if (!header.isSectionHidden(c)) sum += header.sectionSize(c);
    }
    return view.viewport()->width() - sum;
}

/** What a user would see wrong in a shown dialog: widgets on top of each other,
 *  widgets squashed below the size they need (a wrapped text below its height
 *  for its width), texts and buttons cut with no tool tip to tell the rest. */
QStringList Faults(QWidget& dialog)
{
    QStringList faults;
    const auto name = [](const QWidget* w) { return QString(w->metaObject()->className()) + " " + w->objectName(); };
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        if (!w->isVisible() || w->isWindow()) continue;
        // The insides of compound widgets are their own affair.
        if (w->parentWidget() != &dialog && !w->parentWidget()->layout()) continue;
        for (QObject* o : w->parentWidget()->children()) {
            auto* sibling = qobject_cast<QWidget*>(o);
            if (!sibling || sibling <= w || !sibling->isVisible() || sibling->isWindow()) continue;
            if (w->geometry().intersects(sibling->geometry())) faults << name(w) + " overlaps " + name(sibling);
        }
        auto* label = qobject_cast<QLabel*>(w);
        if (label && label->wordWrap()) {
            if (label->height() < label->heightForWidth(label->width())) faults << name(w) + " squashed";
        } else if (w->height() < w->minimumSizeHint().height()) {
            faults << name(w) + " squashed";
        }
        const bool tip = !w->toolTip().isEmpty();
        if (label && !label->wordWrap() && !tip && label->textFormat() != Qt::RichText && !label->text().isEmpty() &&
            ::GUIUtil::TextWidth(label->fontMetrics(), QString(label->text()).remove('&')) > label->contentsRect().width()) {
            faults << name(w) + " cuts \"" + label->text() + "\"";
        }
        // A button's text, without its mnemonic, and its icon, within the frame's margins.
        auto* button = qobject_cast<QPushButton*>(w);
        if (button && !tip) {
            const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            const int need = ::GUIUtil::TextWidth(button->fontMetrics(), QString(button->text()).remove('&')) + icon + margin;
            if (button->width() < need) faults << name(w) + " cuts \"" + button->text() + "\"";
        }
    }
    return faults;
}

/** The frame of a shown top-level window, with a title bar reckoned where no window manager framed it. */
QRect Frame(QWidget& w)
{
    QRect frame = w.frameGeometry();
    // Qt keeps the frame's margins it measured first: measured before the window
    // manager had sized and placed its frame, they say a frame that does not hold
    // the window with a title bar above it, which no frame of its does (1x1, or
    // its top-left corner the window's). Reckoned then as where none is known.
    const QRect inner = w.geometry();
    if (frame == inner || !frame.contains(inner) || frame.top() >= inner.top()) {
        frame = inner;
        frame.setTop(frame.top() - w.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &w));
    }
    return frame;
}

} // namespace

class ZelnoGUIFit : public WalletWindowTest
{
};

TEST_F(ZelnoGUIFit, RestoredGeometriesEndInsideTheAvailableArea)
{
    ZELNO_START_NODE();
    Controller();
    ASSERT_TRUE(CreateWallet("fit"));
    // Areas in logical pixels, as the widgets see them: a 1280x800 screen with a
    // panel, and 1920x1080 at scale 2 (960x540), bare and with a panel.
    const std::vector<std::pair<const char*, QRect>> areas = {
        {"1280x800 with a panel", QRect(0, 0, 1280, 800 - 30)},
        {"1920x1080 at scale 2", QRect(0, 0, 960, 540)},
        {"1920x1080 at scale 2 with a panel", QRect(0, 24, 960, 540 - 24)},
    };
    // Stored geometries (the window's own rectangle when it was saved).
    const std::vector<std::pair<const char*, QRect>> stored = {
        {"the issue's 1660x1098 at (321,80)", QRect(321, 80, 1660, 1098)},
        {"larger than the screen", QRect(0, 0, 2500, 1600)},
        {"outside to the right and below", QRect(1500, 900, 700, 500)},
        {"outside to the left and above", QRect(-900, -700, 800, 500)},
    };
    Window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    // The pages' minimum sizes leave room for a title bar on the smallest area.
    const QSize minimum = Window().minimumSizeHint().expandedTo(Window().minimumSize());
    const int title_bar = Window().style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &Window());
    EXPECT_LE(minimum.width(), 960) << minimum.width();
    EXPECT_LE(minimum.height() + title_bar, 540 - 24) << minimum.height();

    for (const auto& [area_name, area] : areas) {
        for (const auto& [stored_name, rect] : stored) {
            SCOPED_TRACE(std::string(area_name) + ", " + stored_name);
            Window().setGeometry(rect);
            ::GUIUtil::FitToArea(&Window(), area);
            const QRect frame = Window().frameGeometry();
            EXPECT_TRUE(area.contains(frame))
                << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
            // A window that fitted keeps its size.
            if (rect.width() <= area.width() && rect.height() + 40 <= area.height()) {
                EXPECT_EQ(Window().size(), rect.size());
            }
        }
    }

    // Through the real path: a stored geometry larger than and beside this
    // screen, restored by the next window and fitted when it shows. The
    // offscreen screen (800x600) is narrower than the window's minimum width:
    // its height and its left and top edges are what must come inside.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    Window().setGeometry(QRect(screen.right() - 100, screen.bottom() - 100, screen.width() * 2, screen.height() * 2));
    // The window stores its geometry when it goes.
    m_window.reset();
    Window().setWalletController(m_controller.get());
    Window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    const QRect frame = Window().frameGeometry();
    EXPECT_TRUE(frame.top() >= screen.top() && frame.bottom() <= screen.bottom() && frame.left() == screen.left())
        << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                        << frame.height() << " on " << screen.width() << "x" << screen.height();
}

TEST_F(ZelnoGUIFit, HistoryAndCoinControlShowTheirTextsWholeWithTheLabelTakingTheRest)
{
    ZELNO_START_NODE();
    // Every row on a late December evening, two-digit day, month and hour making
    // the widest dates: the next one to come, so that the tip is never behind the
    // window's clock, set before anything dated is made. The mined rows come an
    // hour before the rows checked, which are the newest.
    const QDateTime now = QDateTime::currentDateTime();
    QDateTime evening(QDate(now.date().year(), 12, 28), QTime(23, 0));
    if (evening < now.addSecs(3600)) evening = QDateTime(QDate(now.date().year() + 1, 12, 28), QTime(23, 0));
    m_node->Rpc("setmocktime", {std::to_string(evening.toSecsSinceEpoch())});
    Controller();
    ASSERT_TRUE(CreateWallet("fit"));
    Fund("fit", 101);
    m_node->Rpc("setmocktime", {std::to_string(evening.addSecs(58 * 60).toSecsSinceEpoch())});
    const std::string long_label = "Savings for the long winter holiday";
    const std::string own = WalletRpc("fit", "getnewaddress", {Q(long_label)}).get_str();
    const std::string to_self = WalletRpc("fit", "sendtoaddress", {Q(own), "12.5"}).get_str();
    // A payment elsewhere, then replaced by a fee bump.
    auto other = CreateWallet("elsewhere");
    ASSERT_TRUE(other);
    const std::string outside = WalletRpc("elsewhere", "getnewaddress").get_str();
    const std::string replaced =
        WalletRpc("fit", "sendtoaddress", {Q(outside), "7.75", "null", "null", "false", "true"}).get_str();
    const std::string replacement = WalletRpc("fit", "bumpfee", {Q(replaced)})["txid"].get_str();
    const std::string slhdsa = WalletRpc("elsewhere", "getnewaddress", {Q(""), Q("slhdsa")}).get_str();
    m_node->Rpc("syncwithvalidationinterfacequeue");
    other.reset();

    Window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    DefaultSize(Window());
    WalletModel* model = Window().walletFrame()->currentWalletModel();
    ASSERT_TRUE(model);
    TransactionTableModel* txs = model->getTransactionTableModel();
    ASSERT_TRUE(WaitFor([&] { return txs->rowCount({}) >= 104; })) << txs->rowCount({});

    // The history page.
    Window().gotoHistoryPage();
    // The other wallet has a view too: this one's pages are those of the current view.
    WalletView* view = Window().walletFrame()->currentWalletView();
    ASSERT_TRUE(view);
    auto* table = view->findChild<QTableView*>("transactionView");
    ASSERT_TRUE(table && table->isVisible());
    const auto row_of = [&](const std::string& txid) {
        for (int r = 0; r < table->model()->rowCount(); ++r) {
            if (table->model()->index(r, 0).data(TransactionTableModel::TxHashRole).toString().toStdString() == txid) return r;
        }
        return -1;
    };
    ASSERT_TRUE(WaitFor([&] { return row_of(replacement) >= 0 && row_of(replaced) >= 0 && row_of(to_self) >= 0; }));
    const int label = TransactionTableModel::ToAddress;
    // At the default size nothing is cut, the long label included; the columns
    // fill the view, and on a wider window the label column is the one that
    // took the spare width. Only a bare address may be shortened there (whole
    // in its tool tip): regtest's, two letters longer than the main network's,
    // are as wide as the column at the default size, give or take the letters
    // of this run's keys. On the wider window every one is whole.
    const int rows = table->model()->rowCount();
    // The columns follow the rows and the view's width once the view has laid them out.
    const auto columns_settled = [&] { return Filled(*table, *table->horizontalHeader()); };
    EXPECT_TRUE(WaitFor(columns_settled));
    const auto bare_address = [&](const QModelIndex& index) {
        const QString text = index.data().toString();
        const QString address = text.mid(2, text.size() - 3);
        return index.column() == label && text.startsWith(" (") && text.endsWith(")") &&
               index.data(Qt::ToolTipRole).toString().contains(address);
    };
    EXPECT_EQ(CutColumns(*table, *table->horizontalHeader(), rows, bare_address).join("; ").toStdString(), "");
    std::vector<int> at_default;
    for (int c = 0; c < table->horizontalHeader()->count(); ++c) at_default.push_back(table->columnWidth(c));
    ResizeTo(Window(), QSize(1280, Window().height()));
    EXPECT_TRUE(WaitFor([&] { return columns_settled() && table->columnWidth(label) > at_default[label]; }));
    EXPECT_EQ(CutColumns(*table, *table->horizontalHeader(), rows).join("; ").toStdString(), "");
    EXPECT_EQ(SpareWidth(*table, *table->horizontalHeader()), 0);
    for (int c = 0; c < table->horizontalHeader()->count(); ++c) {
        if (c == label) {
            EXPECT_GT(table->columnWidth(c), at_default[c]);
        } else {
            EXPECT_EQ(table->columnWidth(c), at_default[c]) << c;
        }
    }
    DefaultSize(Window());
    // The payment to yourself shows the label of the address it paid, not the joined addresses.
    const QString self_text = table->model()->index(row_of(to_self), label).data().toString();
    EXPECT_TRUE(self_text.contains(QString::fromStdString(long_label))) << self_text.toStdString();
    EXPECT_FALSE(self_text.contains(QString::fromStdString(own))) << self_text.toStdString();
    // Its details open at a size that shows them whole.
    {
        TransactionDescDialog details(table->model()->index(row_of(to_self), 0));
        details.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&details));
        auto* text = details.findChild<QTextEdit*>("detailText");
        EXPECT_EQ(text->verticalScrollBar()->maximum(), 0) << "the details scroll by " << text->verticalScrollBar()->maximum();
        // ... and not much more: at most a few empty lines below the text.
        const int text_height = static_cast<int>(text->document()->size().height());
        EXPECT_LE(text->viewport()->height(), text_height + 4 * text->fontMetrics().lineSpacing())
            << text->viewport()->height() << " for " << text_height;
    }

    // A payment to a post-quantum address without a label: the overview shows the long address.
    const std::string to_slhdsa = WalletRpc("fit", "sendtoaddress", {Q(slhdsa), "3"}).get_str();
    ASSERT_TRUE(WaitFor([&] { return row_of(to_slhdsa) >= 0; }));

    // The overview: the replaced payment is not drawn as a second red payment.
    Window().gotoOverviewPage();
    auto* recent = view->findChild<QListView*>("listTransactions");
    ASSERT_TRUE(recent && recent->isVisible());
    const auto red_in_row = [&](const std::string& txid) {
        for (int r = 0; r < recent->model()->rowCount(); ++r) {
            const QModelIndex index = recent->model()->index(r, recent->modelColumn());
            if (index.data(TransactionTableModel::TxHashRole).toString().toStdString() != txid) continue;
            const QImage image = recent->viewport()->grab(recent->visualRect(index)).toImage();
            int red = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++red;
                }
            }
            return red;
        }
        ADD_FAILURE() << txid << " not on the overview";
        return -1;
    };
    EXPECT_GT(red_in_row(replacement), 0);
    EXPECT_EQ(red_in_row(replaced), 0);
    // A text the overview shortens (the long address among them, at the least on
    // the smaller screens) is whole in the row's tool tip.
    QStringList shortened;
    for (int r = 0; r < recent->model()->rowCount(); ++r) {
        const QModelIndex index = recent->model()->index(r, recent->modelColumn());
        const QString text = index.data(Qt::DisplayRole).toString();
        const QRect rect = recent->visualRect(index);
        const bool watch_only = index.data(TransactionTableModel::WatchonlyRole).toBool();
        if (rect.isEmpty() || ::GUIUtil::TextWidth(recent->fontMetrics(), text) <= TxViewDelegate::AddressRect(rect, watch_only).width()) {
            continue;
        }
        shortened << text;
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, rect.center(), recent->viewport()->mapToGlobal(rect.center()));
        QApplication::sendEvent(recent->viewport(), &help);
        EXPECT_EQ(QToolTip::text().toStdString(), text.toStdString());
    }
    QToolTip::hideText();
    EXPECT_FALSE(shortened.isEmpty()) << "no text long enough for the overview's width";
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    const QString at = QString("%1x%2").arg(screen.width()).arg(screen.height());
    SaveScreen(Window(), "fit_overview_" + at);

    // The receive page's requests: date, label and amount whole with no sideways
    // scroll bar, the message taking the rest; a message that fits is whole, a
    // longer one is shortened and whole in its tool tip and in the request's dialog.
    Window().gotoReceiveCoinsPage();
    auto* receive = view->findChild<ReceiveCoinsDialog*>();
    ASSERT_TRUE(receive && receive->isVisible());
    const QString short_message = "For the firewood delivered on the twenty-eighth";
    const QString long_message = "For the winter firewood delivered on the twenty-eighth, with thanks for waiting so "
                                 "long & <b>patiently</b> through the whole of the cold snap";
    for (const QString& message : {short_message, long_message}) {
        QTest::keyClicks(receive->findChild<QLineEdit*>("reqLabel"), QString::fromStdString(long_label));
        QTest::keyClicks(receive->findChild<QLineEdit*>("reqMessage"), message);
        QTest::keyClicks(receive->findChild<ZelnoAmountField*>("reqAmount")->findChild<QAbstractSpinBox*>(), "12345.678");
        QTest::mouseClick(receive->findChild<QPushButton*>("receiveButton"), Qt::LeftButton);
        for (auto* shown : receive->findChildren<ReceiveRequestDialog*>()) shown->close();
    }
    auto* requests = receive->findChild<QTableView*>("recentRequestsView");
    QHeaderView* request_header = requests->horizontalHeader();
    ASSERT_TRUE(WaitFor([&] { return requests->model()->rowCount() == 2; }));
    const auto message_row = [&](const QString& message) {
        for (int r = 0; r < requests->model()->rowCount(); ++r) {
            if (requests->model()->index(r, RecentRequestsTableModel::Message).data(Qt::EditRole).toString() == message) return r;
        }
        return -1;
    };
    // All but the message's cuts.
    const auto cut_others = [&] {
        return CutColumns(*requests, *request_header, 2).filter(QRegularExpression("^(?!Message: )"));
    };
    // Once the view has laid out its new rows.
    EXPECT_TRUE(WaitFor([&] {
        return SpareWidth(*requests, *request_header) == 0 && requests->horizontalScrollBar()->maximum() == 0 &&
               cut_others().isEmpty();
    }));
    EXPECT_EQ(cut_others().join("; ").toStdString(), "");
    EXPECT_EQ(requests->horizontalScrollBar()->maximum(), 0) << "the requests scroll sideways on " << at.toStdString();
    EXPECT_EQ(SpareWidth(*requests, *request_header), 0);
    const QModelIndex short_index = requests->model()->index(message_row(short_message), RecentRequestsTableModel::Message);
    const QModelIndex long_index = requests->model()->index(message_row(long_message), RecentRequestsTableModel::Message);
    EXPECT_LT(request_header->sectionSize(RecentRequestsTableModel::Message), requests->sizeHintForIndex(long_index).width());
    // The long message whole in its tool tip, as text.
    {
        QToolTip::hideText();
        const QPoint centre = requests->visualRect(long_index).center();
        QHelpEvent help(QEvent::ToolTip, centre, requests->viewport()->mapToGlobal(centre));
        QApplication::sendEvent(requests->viewport(), &help);
        EXPECT_EQ(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText().toStdString(), long_message.toStdString());
        QToolTip::hideText();
    }
    // ... and in the dialog a double click opens.
    {
        const QPoint centre = requests->visualRect(long_index).center();
        // A view takes a double click only on the row its press chose.
        QTest::mousePress(requests->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseRelease(requests->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(requests->viewport(), Qt::LeftButton, {}, centre);
        ReceiveRequestDialog* shown = nullptr;
        EXPECT_TRUE(WaitFor([&] {
            for (auto* d : receive->findChildren<ReceiveRequestDialog*>()) {
                if (d->isVisible()) shown = d;
            }
            return shown != nullptr;
        }));
        if (shown) {
            auto* text = shown->findChild<QLabel*>("message_content");
            ASSERT_TRUE(text && text->isVisible());
            EXPECT_EQ(text->text().toStdString(), long_message.toStdString());
            EXPECT_EQ(Faults(*shown).join("; ").toStdString(), "");
            shown->close();
        }
    }
    SaveScreen(Window(), "fit_requests_" + at);
    // On a wider window the message column took the room: the shorter message is whole.
    ResizeTo(Window(), QSize(1280, Window().height()));
    EXPECT_TRUE(WaitFor([&] {
        return SpareWidth(*requests, *request_header) == 0 &&
               request_header->sectionSize(RecentRequestsTableModel::Message) >= requests->sizeHintForIndex(short_index).width();
    }));
    EXPECT_EQ(cut_others().join("; ").toStdString(), "");
    EXPECT_EQ(requests->horizontalScrollBar()->maximum(), 0);
    DefaultSize(Window());

    // A coin of its own on a post-quantum address with the long label: both whole in coin control.
    const std::string own_pq = WalletRpc("fit", "getnewaddress", {Q(long_label), Q("slhdsa")}).get_str();
    WalletRpc("fit", "sendtoaddress", {Q(own_pq), "1.25"});
    m_node->Rpc("syncwithvalidationinterfacequeue");

    // Coin control at its default size, in both modes.
    wallet::CCoinControl coin_control;
    CoinControlDialog coins(coin_control, model, platformStyle());
    // The form's own size, before the dialog fitted it to the offscreen screen.
    QDialog bare;
    Ui_CoinControlDialog form;
    form.setupUi(&bare);
    const QSize default_size = bare.size();
    coins.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&coins));
    // As on a 1280x800 screen, which it fits (showing fitted it to the offscreen one).
    EXPECT_LE(default_size.width(), 1280);
    OwnSize(coins, default_size);
    auto* tree = coins.findChild<QTreeWidget*>("treeWidget");
    for (const char* mode : {"radioListMode", "radioTreeMode"}) {
        SCOPED_TRACE(mode);
        coins.findChild<QRadioButton*>(mode)->click();
        tree->expandAll();
        // On a screen too narrow for every text whole the addresses are shortened
        // rather than the view scrolling sideways.
        EXPECT_TRUE(WaitFor([&] { return Filled(*tree, *tree->header()) && tree->horizontalScrollBar()->maximum() == 0; }))
            << "coin control scrolls sideways by " << tree->horizontalScrollBar()->maximum() << " on " << at.toStdString();
        QStringList cut;
        QStringList elided;
        int label_need = tree->header()->sectionSizeHint(CoinControlDialog::COLUMN_LABEL);
        QAbstractItemModel* m = tree->model();
        // Every row, children of the tree mode's address rows included.
        std::vector<std::pair<QModelIndex, int>> todo{{QModelIndex(), -1}};
        while (!todo.empty()) {
            const auto [parent, depth] = todo.back();
            todo.pop_back();
            for (int r = 0; r < m->rowCount(parent); ++r) {
                todo.push_back({m->index(r, 0, parent), depth + 1});
                for (int c = 0; c < m->columnCount(parent); ++c) {
                    const QModelIndex index = m->index(r, c, parent);
                    int need = tree->sizeHintForIndex(index).width();
                    if (c == 0) need += tree->indentation() * (depth + 1 + (tree->rootIsDecorated() ? 1 : 0));
                    if (c == CoinControlDialog::COLUMN_LABEL) label_need = std::max(label_need, need);
                    if (tree->header()->sectionSize(c) >= need) continue;
                    if (c == CoinControlDialog::COLUMN_ADDRESS) {
                        elided << index.data().toString();
                        EXPECT_EQ(index.data(Qt::ToolTipRole).toString().toStdString(), index.data().toString().toStdString());
                    } else {
                        cut << m->headerData(c, Qt::Horizontal).toString() + ": " + index.data().toString();
                    }
                }
            }
        }
        EXPECT_EQ(cut.join("; ").toStdString(), "");
        // Shortened only as far as the room needs: the label column then has no more than its texts.
        if (!elided.isEmpty()) {
            EXPECT_EQ(tree->header()->sectionSize(CoinControlDialog::COLUMN_LABEL), label_need)
                << elided.join("; ").toStdString() << " shortened on " << at.toStdString();
        }
        for (int c = 0; c < tree->header()->count(); ++c) {
            EXPECT_GE(tree->header()->sectionSize(c), tree->header()->sectionSizeHint(c))
                << m->headerData(c, Qt::Horizontal).toString().toStdString() << " on " << at.toStdString();
        }
        EXPECT_EQ(tree->horizontalScrollBar()->maximum(), 0);
        EXPECT_TRUE(Filled(*tree, *tree->header()));
        // A shortened address is whole in the tool tip the view shows for it.
        if (!elided.isEmpty()) {
            const QList<QTreeWidgetItem*> items =
                tree->findItems(elided.front(), Qt::MatchExactly | Qt::MatchRecursive, CoinControlDialog::COLUMN_ADDRESS);
            ASSERT_FALSE(items.isEmpty());
            const QRect rect = tree->visualItemRect(items.front());
            const QPoint at_address(tree->header()->sectionViewportPosition(CoinControlDialog::COLUMN_ADDRESS) + 4, rect.center().y());
            QToolTip::hideText();
            QHelpEvent help(QEvent::ToolTip, at_address, tree->viewport()->mapToGlobal(at_address));
            QApplication::sendEvent(tree->viewport(), &help);
            EXPECT_EQ(QToolTip::text().toStdString(), elided.front().toStdString());
            QToolTip::hideText();
        }
        EXPECT_FALSE(tree->findItems(QString::fromStdString(own_pq), Qt::MatchExactly | Qt::MatchRecursive,
                                     CoinControlDialog::COLUMN_ADDRESS)
                         .isEmpty());
        SaveScreen(coins, QString("fit_coin_control_%1_").arg(mode) + at);
    }
}

// A payment to yourself lists every address it paid in the Label column; where
// the history is narrower than that (1920x1080 at scale 2, 960 logical pixels
// wide), the label is shortened, whole in the row's tool tip, and the page does
// not scroll sideways; no other column is cut.
TEST_F(ZelnoGUIFit, HistoryShortensAPaymentToYourselfRatherThanScrollSideways)
{
    ZELNO_START_NODE();
    Controller();
    ASSERT_TRUE(CreateWallet("fit"));
    Fund("fit", 101);
    std::string outputs;
    for (const char* type : {"mldsa", "slhdsa", "bech32", "mldsa"}) {
        const std::string own = WalletRpc("fit", "getnewaddress", {Q(""), Q(type)}).get_str();
        outputs += (outputs.empty() ? "{" : ",") + Q(own) + ":1";
    }
    const std::string to_self = WalletRpc("fit", "sendmany", {Q(""), outputs + "}"}).get_str();
    m_node->Rpc("syncwithvalidationinterfacequeue");

    Window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    DefaultSize(Window());
    Window().gotoHistoryPage();
    WalletView* view = Window().walletFrame()->currentWalletView();
    ASSERT_TRUE(view);
    auto* table = view->findChild<QTableView*>("transactionView");
    ASSERT_TRUE(table && table->isVisible());
    QHeaderView* header = table->horizontalHeader();
    const auto self_index = [&] {
        for (int r = 0; r < table->model()->rowCount(); ++r) {
            const QModelIndex index = table->model()->index(r, TransactionTableModel::ToAddress);
            if (index.data(TransactionTableModel::TxHashRole).toString().toStdString() == to_self) return index;
        }
        return QModelIndex();
    };
    ASSERT_TRUE(WaitFor([&] { return self_index().isValid(); }));
    table->scrollTo(self_index());
    const int rows = table->model()->rowCount();
    const auto cut_others = [&] { return CutColumns(*table, *header, rows).filter(QRegularExpression("^(?!Label: )")); };
    EXPECT_TRUE(WaitFor([&] {
        return SpareWidth(*table, *header) == 0 && table->horizontalScrollBar()->maximum() == 0 && cut_others().isEmpty();
    }));
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    const QString at = QString("%1x%2").arg(screen.width()).arg(screen.height());
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0) << "the history scrolls sideways on " << at.toStdString();
    EXPECT_EQ(cut_others().join("; ").toStdString(), "");
    // Four addresses are wider than any of these windows: the label is shortened...
    const QModelIndex self = self_index();
    const QString shown = self.data().toString();
    EXPECT_LT(header->sectionSize(TransactionTableModel::ToAddress), table->sizeHintForIndex(self).width());
    // ... and whole in the row's tool tip.
    QToolTip::hideText();
    const QPoint centre = table->visualRect(self).center();
    QHelpEvent help(QEvent::ToolTip, centre, table->viewport()->mapToGlobal(centre));
    QApplication::sendEvent(table->viewport(), &help);
    EXPECT_TRUE(QToolTip::text().contains(shown)) << QToolTip::text().toStdString();
    SaveScreen(Window(), "fit_history_to_yourself_" + at);
    QToolTip::hideText();
}

TEST_F(ZelnoGUIFit, ThreeRecipientsWithTheFeeSectionOpenAreAllReachable)
{
    ZELNO_START_NODE();
    Controller();
    ASSERT_TRUE(CreateWallet("fit"));
    Fund("fit", 101);
    Window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    DefaultSize(Window());
    Window().gotoSendCoinsPage();
    auto* page = Window().findChild<SendCoinsDialog*>();
    ASSERT_TRUE(page && page->isVisible());
    auto* choose = page->findChild<QPushButton*>("buttonChooseFee");
    if (choose->isVisible()) QTest::mouseClick(choose, Qt::LeftButton);
    ASSERT_TRUE(page->findChild<QWidget*>("frameFeeSelection")->isVisible());
    auto* add = page->findChild<QPushButton*>("addButton");
    QTest::mouseClick(add, Qt::LeftButton);
    QTest::mouseClick(add, Qt::LeftButton);
    std::vector<SendCoinsEntry*> rows;
    auto* entries = page->findChild<QVBoxLayout*>("entries");
    for (int i = 0; i < entries->count(); ++i) {
        if (auto* row = qobject_cast<SendCoinsEntry*>(entries->itemAt(i)->widget())) rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), 3u);
    auto* area = page->findChild<QScrollArea*>("scrollArea");
    // One area scrolls the whole page: the fee section is inside it too.
    EXPECT_TRUE(area->widget()->isAncestorOf(page->findChild<QWidget*>("frameFee")));

    // The user tabs from the first row's address to each row's in turn: each
    // row comes into view whole and at its full height.
    std::vector<std::string> addresses;
    for (int i = 0; i < 3; ++i) addresses.push_back(WalletRpc("fit", "getnewaddress").get_str());
    // Adding a row scrolled to it: back to the top, as the user scrolls up.
    area->verticalScrollBar()->setValue(0);
    rows[0]->findChild<QValidatedLineEdit*>("payTo")->setFocus();
    for (size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(k);
        auto* pay_to = rows[k]->findChild<QValidatedLineEdit*>("payTo");
        for (int presses = 0; presses < 40 && !pay_to->hasFocus(); ++presses) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        ASSERT_TRUE(pay_to->hasFocus());
        const auto shown = [&] {
            return QRect(rows[k]->mapTo(area->viewport(), QPoint(0, 0)), rows[k]->size());
        };
        EXPECT_TRUE(WaitFor([&] { return area->viewport()->rect().contains(shown()); }));
        EXPECT_GE(rows[k]->height(), rows[k]->minimumSizeHint().height());
        EXPECT_TRUE(area->viewport()->rect().contains(shown()))
            << shown().y() << "+" << shown().height() << " in " << area->viewport()->height();
        QTest::keyClicks(pay_to, QString::fromStdString(addresses[k]));
        auto* amount = rows[k]->findChild<ZelnoAmountField*>("payAmount")->findChild<QAbstractSpinBox*>();
        QTest::keyClicks(amount, QString::number(k + 1));
    }

    // The confirmation's details show all three recipients without scrolling.
    QString details;
    int details_scroll = -1;
    OnModal([&](QWidget* modal) {
        auto* box = qobject_cast<SendConfirmationDialog*>(modal);
        ASSERT_TRUE(box);
        for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) {
            if (box->buttonRole(b) == QMessageBox::ActionRole) b->click();
        }
        auto* text = box->findChild<QTextEdit*>();
        ASSERT_TRUE(text);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(text->window()));
        // The box grew by the details: its scroll range follows once it is laid out again.
        EXPECT_TRUE(WaitFor([&] { return text->isVisible() && text->verticalScrollBar()->maximum() == 0; }));
        details = text->toPlainText();
        details_scroll = text->verticalScrollBar()->maximum();
        box->button(QMessageBox::Cancel)->click();
    });
    QTest::mouseClick(page->findChild<QPushButton*>("sendButton"), Qt::LeftButton);
    for (const std::string& address : addresses) {
        EXPECT_TRUE(details.contains(QString::fromStdString(address))) << address;
    }
    EXPECT_EQ(details_scroll, 0);
}

TEST_F(ZelnoGUIFit, TabWalksTheSendPageInReadingOrderBothWaysAndChooseKeepsTheFocusInTheFeeSection)
{
    ZELNO_START_NODE();
    Controller();
    ASSERT_TRUE(CreateWallet("fit"));
    Settings().setData(Settings().index(OptionsModel::CoinControlFeatures, 0), true);
    Window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    // The keys go to the active window (on an X screen without a window manager, made so here).
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    DefaultSize(Window());
    Window().gotoSendCoinsPage();
    auto* page = Window().findChild<SendCoinsDialog*>();
    ASSERT_TRUE(page && page->isVisible());
    const auto child = [&](const char* name) { return page->findChild<QWidget*>(name); };
    auto* area = page->findChild<QScrollArea*>("scrollArea");
    auto* choose = page->findChild<QPushButton*>("buttonChooseFee");
    if (!choose->isVisible()) QTest::mouseClick(child("buttonMinimizeFee"), Qt::LeftButton);
    ASSERT_TRUE(choose->isVisible());
    auto* add = page->findChild<QPushButton*>("addButton");
    QTest::mouseClick(add, Qt::LeftButton);
    QTest::mouseClick(add, Qt::LeftButton);
    std::vector<SendCoinsEntry*> rows;
    auto* entries = page->findChild<QVBoxLayout*>("entries");
    for (int i = 0; i < entries->count(); ++i) {
        if (auto* row = qobject_cast<SendCoinsEntry*>(entries->itemAt(i)->widget())) rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), 3u);
    const std::string address = WalletRpc("fit", "getnewaddress").get_str();
    auto* first_pay_to = rows[0]->findChild<QValidatedLineEdit*>("payTo");
    first_pay_to->setText(QString::fromStdString(address));

    // "Choose…" pressed from the keyboard: the focus stays in the fee section,
    // which comes into view, and the first address is neither focused nor selected.
    area->verticalScrollBar()->setValue(0);
    choose->setFocus(Qt::TabFocusReason);
    QTest::keyClick(choose, Qt::Key_Space);
    QWidget* frame_fee = child("frameFee");
    ASSERT_TRUE(child("frameFeeSelection")->isVisible());
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_TRUE(frame_fee->isAncestorOf(QApplication::focusWidget()))
        << QApplication::focusWidget()->objectName().toStdString();
    EXPECT_FALSE(first_pay_to->hasSelectedText());
    const QRect fee_shown(frame_fee->mapTo(area->viewport(), QPoint(0, 0)), frame_fee->size());
    EXPECT_TRUE(area->viewport()->rect().contains(fee_shown))
        << fee_shown.y() << "+" << fee_shown.height() << " in " << area->viewport()->height();
    EXPECT_EQ(first_pay_to->text().toStdString(), address);
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    SaveScreen(Window(), QString("fit_send_fee_chosen_%1x%2").arg(screen.width()).arg(screen.height()));

    // Every control the page shows, in reading order: coin control, each row, the
    // open fee section (a radio group is one stop, at its checked button; the
    // fields of the other choice are disabled), the buttons.
    page->findChild<QCheckBox*>("checkBoxCoinControlChange")->setChecked(true);
    const auto reading_order = [&](bool custom_fee) {
        std::vector<QWidget*> order{child("pushButtonCoinControl"), child("checkBoxCoinControlChange"),
                                    child("lineEditCoinControlChange")};
        for (SendCoinsEntry* row : rows) {
            auto* amount = row->findChild<ZelnoAmountField*>("payAmount");
            for (QWidget* w : std::initializer_list<QWidget*>{
                     row->findChild<QWidget*>("payTo"), row->findChild<QWidget*>("addAsLabel"),
                     amount->findChild<QAbstractSpinBox*>(), amount->findChild<QComboBox*>(),
                     row->findChild<QWidget*>("checkboxSubtractFeeFromAmount"),
                     row->findChild<QWidget*>("useAvailableBalanceButton"), row->findChild<QWidget*>("addressBookButton"),
                     row->findChild<QWidget*>("pasteButton"), row->findChild<QWidget*>("deleteButton")}) {
                order.push_back(w);
            }
        }
        order.push_back(child("buttonMinimizeFee"));
        if (custom_fee) {
            auto* fee = page->findChild<ZelnoAmountField*>("customFee");
            order.push_back(child("radioCustomFee"));
            order.push_back(fee->findChild<QAbstractSpinBox*>());
            order.push_back(fee->findChild<QComboBox*>());
        } else {
            order.push_back(child("radioSmartFee"));
            order.push_back(child("confTargetSelector"));
        }
        for (const char* name : {"sendButton", "clearButton", "addButton"}) order.push_back(child(name));
        return order;
    };
    // The controls that took the focus, pressing the key from the first one until it has it again.
    const auto walk = [&](const std::vector<QWidget*>& expected, Qt::Key key) {
        std::vector<QWidget*> seen;
        expected.front()->setFocus(Qt::TabFocusReason);
        for (int presses = 0; presses < 200; ++presses) {
            QWidget* focus = QApplication::focusWidget();
            if (!focus || (presses > 0 && focus == expected.front())) break;
            seen.push_back(focus);
            QTest::keyClick(focus, key);
        }
        return seen;
    };
    const auto names = [](const std::vector<QWidget*>& ws) {
        QStringList out;
        for (QWidget* w : ws) out << QString(w->metaObject()->className()) + " " + w->objectName();
        return out.join(", ").toStdString();
    };
    for (const bool custom_fee : {false, true}) {
        SCOPED_TRACE(custom_fee ? "custom fee" : "recommended fee");
        QTest::mouseClick(page->findChild<QRadioButton*>(custom_fee ? "radioCustomFee" : "radioSmartFee"), Qt::LeftButton);
        const std::vector<QWidget*> expected = reading_order(custom_fee);
        // ... which are all the page's controls that take the focus by Tab.
        QStringList missing;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            auto* radio = qobject_cast<QRadioButton*>(w);
            if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isVisibleTo(page) && w->isEnabled() &&
                (!radio || radio->isChecked()) && std::find(expected.begin(), expected.end(), w) == expected.end()) {
                missing << w->metaObject()->className() + QString(" ") + w->objectName();
            }
        }
        EXPECT_EQ(missing.join(", ").toStdString(), "");
        EXPECT_EQ(names(walk(expected, Qt::Key_Tab)), names(expected));
        std::vector<QWidget*> backward{expected.front()};
        backward.insert(backward.end(), expected.rbegin(), expected.rend() - 1);
        EXPECT_EQ(names(walk(expected, Qt::Key_Backtab)), names(backward));
    }
}

/** Whether the dialog's content scrolls (the scroll area FitDialog put it in). */
QString Scrolls(QWidget& dialog)
{
    QString bars;
    for (auto* area : dialog.findChildren<QScrollArea*>()) {
        if (area->objectName() == "qt_scrollarea_viewport" || !area->isVisible()) continue;
        if (area->verticalScrollBar()->isVisible()) bars += area->objectName() + " scrolls up and down by " + QString::number(area->verticalScrollBar()->maximum()) + "; ";
        if (area->horizontalScrollBar()->isVisible()) bars += area->objectName() + " scrolls sideways by " + QString::number(area->horizontalScrollBar()->maximum()) + "; ";
    }
    return bars;
}

TEST_F(ZelnoGUIFit, DialogsOpenOnTheirWindowAndShowTheirStatusWithoutScrolling)
{
    ZELNO_START_NODE();
    Controller();
    ASSERT_TRUE(CreateWallet("fit"));
    Fund("fit", 101);
    WalletModel* model = Window().walletFrame()->currentWalletModel();
    ASSERT_TRUE(model);
    Window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    const QString at = QString("%1x%2").arg(area.width()).arg(area.height());
    // The window away from the screen's top-left corner, where a box placed nowhere opens.
    Window().resize(std::min(area.width(), 900), std::min(area.height(), 600));
    Window().move(area.right() - Frame(Window()).width() + 1, area.bottom() - Frame(Window()).height() + 1);
    ASSERT_TRUE(WaitFor([&] { return Window().frameGeometry().right() > area.width() / 2; }));

    // The send confirmation opens centred on the window that asks.
    {
        SendConfirmationDialog confirmation("Confirm send coins", "Are you sure you want to send?",
                                            "Please, review your transaction.", "1.00000000 ZLN to someone\n", 0,
                                            "Send", &Window());
        confirmation.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&confirmation));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QPoint offset = confirmation.frameGeometry().center() - Window().frameGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y() << " off the window's centre on "
                                               << at.toStdString();
        EXPECT_TRUE(area.contains(confirmation.frameGeometry()));
        confirmation.close();
    }

    // A payment request with a message of 92 characters, opened over the window as the receive
    // page opens it: the URI wraps, so the dialog is no wider than its window and does not scroll
    // sideways, the QR code is centred, and the URI is copied whole by its button and by a selection.
    {
        const QString address = QString::fromStdString(WalletRpc("fit", "getnewaddress", {Q("Firewood"), Q("slhdsa")}).get_str());
        const SendCoinsRecipient info(address, "Firewood", 12'345'678'900,
                                      "Firewood for the whole winter, delivered on the twenty eighth; thank you for waiting so long");
        const QString uri = ::GUIUtil::formatZelnoURI(info);
        ReceiveRequestDialog request(&Window());
        request.setModel(model);
        request.setInfo(info);
        request.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&request));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const auto sideways = [&] { return Scrolls(request).contains("sideways"); };
        EXPECT_TRUE(WaitFor([&] { return !sideways(); })) << Scrolls(request).toStdString() << " on " << at.toStdString();
        EXPECT_LE(Frame(request).width(), Frame(Window()).width()) << "on " << at.toStdString();
        EXPECT_TRUE(area.contains(request.frameGeometry()));
        EXPECT_EQ(Faults(request).join("; ").toStdString(), "");
        auto* viewport = request.findChild<QScrollArea*>("dialogContentArea")->viewport();
        auto* qr = request.findChild<QWidget*>("qr_code");
        const int off_centre = qr->mapTo(viewport, qr->rect().center()).x() - viewport->rect().center().x();
        EXPECT_LE(std::abs(off_centre), 2) << "the QR code " << off_centre << " px off the centre on " << at.toStdString();
        SaveScreen(request, "request_long_message_" + at);
        QApplication::clipboard()->clear();
        QTest::mouseClick(request.findChild<QPushButton*>("btnCopyURI"), Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), uri.toStdString());
        auto* uri_line = request.findChild<QLabel*>("uri_content");
        QApplication::clipboard()->clear();
        uri_line->setSelection(0, QTextDocumentFragment::fromHtml(uri_line->text()).toPlainText().size());
        QTest::keyClick(uri_line, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), uri.toStdString());
    }

    // After a broadcast the status line with the transaction id is shown whole,
    // without a sideways scroll bar; and the Options and Sign/Verify dialogs show
    // their content without a scroll bar where the screen has room for it.
    const std::string to = WalletRpc("fit", "getnewaddress").get_str();
    // Opened over the window as the wallet view opens it, and made as narrow as it goes by the user first.
    for (const bool narrowed : {false, true}) {
        SCOPED_TRACE(narrowed ? "narrowed" : "as opened");
        const std::string funded = WalletRpc("fit", "walletcreatefundedpsbt", {"[]", "[{\"" + to + "\":1}]"})["psbt"].get_str();
        const UniValue processed = WalletRpc("fit", "walletprocesspsbt", {Q(funded)});
        ASSERT_TRUE(processed["complete"].get_bool());
        PSBTOperationsDialog psbt(&Window(), model, &clientModel());
        PartiallySignedTransaction decoded;
        std::string error;
        ASSERT_TRUE(DecodeBase64PSBT(decoded, processed["psbt"].get_str(), error)) << error;
        psbt.openWithPSBT(decoded);
        psbt.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&psbt));
        if (narrowed) ResizeTo(psbt, QSize(psbt.minimumSizeHint().width(), psbt.height()));
        QTest::mouseClick(psbt.findChild<QPushButton*>("broadcastTransactionButton"), Qt::LeftButton);
        auto* status = psbt.findChild<QLabel*>("statusBar");
        ASSERT_TRUE(status->text().startsWith("Transaction broadcast successfully!")) << status->text().toStdString();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_TRUE(WaitFor([&] { return Scrolls(psbt).isEmpty(); })) << Scrolls(psbt).toStdString() << " on " << at.toStdString();
        EXPECT_TRUE(area.contains(psbt.frameGeometry()))
            << Frame(psbt).x() << "," << Frame(psbt).y() << " " << Frame(psbt).width() << "x" << Frame(psbt).height() << " on "
            << at.toStdString();
        EXPECT_EQ(Faults(psbt).join("; ").toStdString(), "");
        SaveScreen(psbt, QString("psbt_broadcast_%1").arg(narrowed ? "narrowed_" : "") + at);
        // The wallet has seen its coins spent before the next transaction is funded.
        m_node->Rpc("syncwithvalidationinterfacequeue");
    }
    OptionsModel options;
    options.setNode(m_node->node());
    for (const char* name : {"options", "sign/verify"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<QDialog> dialog;
        if (std::string(name) == "options") {
            auto d = std::make_unique<OptionsDialog>(nullptr, true);
            d->setModel(&options);
            dialog = std::move(d);
        } else {
            auto d = std::make_unique<SignVerifyMessageDialog>(platformStyle(), nullptr);
            d->setModel(model);
            dialog = std::move(d);
        }
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Room enough on every screen tested: the whole content, no scroll bar.
        if (dialog->findChild<QWidget*>("dialogContent")->sizeHint().height() + 200 < area.height()) {
            EXPECT_TRUE(WaitFor([&] { return Scrolls(*dialog).isEmpty(); })) << Scrolls(*dialog).toStdString() << " on " << at.toStdString();
        }
        SaveScreen(*dialog, QString("dialog_%1_").arg(QString(name).replace('/', '_')) + at);
    }
}

/** The visible top-level dialog of that class, if any. */
QDialog* ShownDialog(const char* class_name)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->inherits(class_name)) return qobject_cast<QDialog*>(w);
    }
    return nullptr;
}

TEST_F(ZelnoGUIFit, DialogsOpenCentredOnTheirWindow)
{
    ZELNO_START_NODE();
    Controller();
    ASSERT_TRUE(CreateWallet("centred"));
    Fund("centred", 101);
    WalletModel* model = Window().walletFrame()->currentWalletModel();
    WalletView* view = Window().walletFrame()->currentWalletView();
    ASSERT_TRUE(model && view);
    const std::string to = WalletRpc("centred", "getnewaddress").get_str();
    const std::string funded = WalletRpc("centred", "walletcreatefundedpsbt", {"[]", "[{\"" + to + "\":1}]"})["psbt"].get_str();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    const QString at = QString("%1x%2").arg(area.width()).arg(area.height());
    // The window away from the screen's top-left corner and off its centre.
    Window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    Window().resize(std::min(area.width() * 3 / 4, 900), std::min(area.height() * 3 / 4, 600));
    const QPoint window_at = area.topLeft() + QPoint(area.width() / 5, area.height() / 8);
    Window().move(window_at);
    ASSERT_TRUE(WaitFor([&] { return (Window().frameGeometry().topLeft() - window_at).manhattanLength() <= 60; }));
    QTest::qWait(200);

    OptionsModel options;
    options.setNode(m_node->node());
    // Each dialog the fit helper sizes, opened as the program opens it (by its own slot or
    // button where it is modal), with the parent its caller gives it.
    struct Opening {
        const char* name;
        const char* class_name;
        bool on_screen; // centred on the screen (no window to open over)
        std::function<std::unique_ptr<QDialog>()> open;
    };
    const std::vector<Opening> openings = {
        {"options", "OptionsDialog", false, [&] {
             auto d = std::make_unique<OptionsDialog>(&Window(), true);
             d->setModel(&options);
             d->show();
             return std::unique_ptr<QDialog>(std::move(d));
         }},
        {"open URI", "OpenURIDialog", false, [&] { Window().openClicked(); return nullptr; }},
        {"coin control", "CoinControlDialog", false, [&] {
             view->findChild<SendCoinsDialog*>()->findChild<QPushButton*>("pushButtonCoinControl")->click();
             return nullptr;
         }},
        {"request", "ReceiveRequestDialog", false, [&] {
             view->findChild<ReceiveCoinsDialog*>()->findChild<QPushButton*>("receiveButton")->click();
             return nullptr;
         }},
        {"sign/verify", "SignVerifyMessageDialog", false, [&] { view->gotoSignMessageTab(); return nullptr; }},
        {"PSBT", "PSBTOperationsDialog", false, [&] {
             auto d = std::make_unique<PSBTOperationsDialog>(view, model, &clientModel());
             PartiallySignedTransaction psbt;
             std::string error;
             EXPECT_TRUE(DecodeBase64PSBT(psbt, funded, error)) << error;
             d->openWithPSBT(psbt);
             d->show();
             return std::unique_ptr<QDialog>(std::move(d));
         }},
        {"create wallet", "CreateWalletDialog", false, [&] {
             auto d = std::make_unique<CreateWalletDialog>(&Window());
             d->show();
             return std::unique_ptr<QDialog>(std::move(d));
         }},
        {"edit address", "EditAddressDialog", false, [&] {
             auto d = std::make_unique<EditAddressDialog>(EditAddressDialog::AddSending, view->findChild<TransactionView*>());
             d->setModel(model->getAddressTableModel());
             d->show();
             return std::unique_ptr<QDialog>(std::move(d));
         }},
        {"chooser", "Intro", true, [&] {
             auto d = std::make_unique<::Intro>(nullptr, 0, 0);
             d->show();
             return std::unique_ptr<QDialog>(std::move(d));
         }},
    };
    QStringList faults;
    for (const Opening& o : openings) {
        SCOPED_TRACE(o.name);
        bool measured = false;
        const auto measure = [&](QDialog* d) {
            if (measured) return;
            measured = true;
            if (!QTest::qWaitForWindowExposed(d)) faults << QString(o.name) + " not shown";
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            // Centred on its window's (the screen's) centre as Qt centres a dialog: less Qt's guess of
            // the frame it will get (the frame of a shown window, or 10x40 pixels where none is known),
            // so up to 10 pixels left and 40 up, but a few pixels on the other sides. On an axis where
            // the centred dialog would pass the screen's edge, inside the screen.
            // Frame to frame over a window; over the screen the inner rectangle, which a frame
            // reckoned where no window manager framed it does not move.
            const auto place = [&] { return o.on_screen ? d->geometry() : Frame(*d); };
            const QPoint centre = o.on_screen ? area.center() : Frame(Window()).center();
            const auto off = [&] { return place().center() - centre; };
            const auto misplaced = [&] {
                const QRect got = place();
                QRect centred = got;
                centred.moveCenter(centre);
                const bool x = centred.left() >= area.left() && centred.right() <= area.right()
                                   ? off().x() < -12 || off().x() > 3
                                   : got.left() < area.left() || got.right() > area.right();
                const bool y = centred.top() >= area.top() && centred.bottom() <= area.bottom()
                                   ? off().y() < -42 || off().y() > 3
                                   : got.top() < area.top() || got.bottom() > area.bottom();
                return x || y;
            };
            if (!WaitFor([&] { return !misplaced(); })) {
                faults << QString("%1 at %2,%3 %4x%5, centre %6,%7 off its %8's; inner %9x%10 at %11,%12")
                              .arg(o.name)
                              .arg(Frame(*d).x())
                              .arg(Frame(*d).y())
                              .arg(Frame(*d).width())
                              .arg(Frame(*d).height())
                              .arg(off().x())
                              .arg(off().y())
                              .arg(o.on_screen ? "screen" : "window")
                              .arg(d->geometry().width()).arg(d->geometry().height()).arg(d->geometry().x()).arg(d->geometry().y());
            }
            // What the user sees: the X screen itself, else the two windows drawn where they lie.
            QImage shot;
            if (QGuiApplication::platformName() == "xcb") {
                QTest::qWait(200);
                shot = screen->grabWindow(0).toImage();
            } else {
                QPixmap drawn(screen->geometry().size() * screen->devicePixelRatio());
                drawn.setDevicePixelRatio(screen->devicePixelRatio());
                drawn.fill(Qt::darkGray);
                QPainter painter(&drawn);
                painter.drawPixmap(Window().geometry().topLeft() - screen->geometry().topLeft(), Window().grab());
                painter.drawPixmap(d->geometry().topLeft() - screen->geometry().topLeft(), d->grab());
                painter.end();
                shot = drawn.toImage();
            }
            SaveScreen(shot, QString("centred_%1_%2").arg(QString(o.name).replace(QRegularExpression("\\W+"), "_")).arg(at));
        };
        // A modal dialog is measured while its caller waits on it, then dismissed.
        ModalAnswers answers([&](QWidget* modal) {
            auto* d = qobject_cast<QDialog*>(modal);
            if (!d || qobject_cast<QMessageBox*>(modal) || !d->inherits(o.class_name)) return false;
            // A window-modal one shown by the test is measured and closed there.
            if (measured) return true;
            measure(d);
            d->reject();
            return true;
        });
        std::unique_ptr<QDialog> owned = o.open();
        if (!measured) {
            QDialog* d = owned ? owned.get() : ShownDialog(o.class_name);
            ASSERT_TRUE(d) << "no " << o.class_name << " shown";
            measure(d);
            d->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(faults.join("; ").toStdString(), "") << "on " << at.toStdString();
}

TEST_F(ZelnoGUIFit, DialogsFitTheScreenWithNothingOverlappingOrCut)
{
    ZELNO_START_NODE();
    Controller();
    ASSERT_TRUE(CreateWallet("fit"));
    Fund("fit", 101);
    WalletModel* model = Window().walletFrame()->currentWalletModel();
    ASSERT_TRUE(model);
    const QString slhdsa = QString::fromStdString(WalletRpc("fit", "getnewaddress", {Q("cold"), Q("slhdsa")}).get_str());
    std::vector<std::string> recipients;
    for (const char* type : {"mldsa", "slhdsa", "bech32"}) {
        recipients.push_back(WalletRpc("fit", "getnewaddress", {Q(""), Q(type)}).get_str());
    }
    const std::string funded = WalletRpc("fit", "walletcreatefundedpsbt",
                                         {"[]", "[{\"" + recipients[1] + "\":1.5},{\"" + recipients[0] + "\":0.25}]"})["psbt"]
                                   .get_str();
    OptionsModel options;
    options.setNode(m_node->node());
    const QString message = "Firewood for the whole winter, delivered on the twenty eighth; thank you for waiting so long";

    const std::vector<std::pair<const char*, std::function<std::unique_ptr<QWidget>()>>> dialogs = {
        {"request", [&] {
             auto d = std::make_unique<ReceiveRequestDialog>();
             d->setModel(model);
             d->setInfo(SendCoinsRecipient(slhdsa, "Firewood", 12'345'678'900, message));
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {"confirmation with details", [&] {
             QString details;
             for (const std::string& r : recipients) details += "1.00000000 ZLN to " + QString::fromStdString(r) + "\n\n";
             auto d = std::make_unique<SendConfirmationDialog>(
                 "Confirm send coins", "Are you sure you want to send?",
                 "Please, review your transaction. You can create and send this transaction or create a Partially "
                 "Signed Zelno Transaction (PSBT), which you can save or copy and then sign with, e.g., an offline "
                 "Zelno Core wallet, or a PSBT-compatible hardware wallet.",
                 details, 0, "Send");
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {"chooser", [&] { return std::unique_ptr<QWidget>(std::make_unique<::Intro>(nullptr, 0, 0)); }},
        {"coin control", [&] {
             static wallet::CCoinControl coin_control;
             return std::unique_ptr<QWidget>(std::make_unique<CoinControlDialog>(coin_control, model, platformStyle()));
         }},
        {"options", [&] {
             auto d = std::make_unique<OptionsDialog>(nullptr, true);
             d->setModel(&options);
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {"PSBT", [&] {
             auto d = std::make_unique<PSBTOperationsDialog>(nullptr, model, &clientModel());
             PartiallySignedTransaction psbt;
             std::string error;
             EXPECT_TRUE(DecodeBase64PSBT(psbt, funded, error)) << error;
             d->openWithPSBT(psbt);
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {"sign/verify", [&] {
             auto d = std::make_unique<SignVerifyMessageDialog>(platformStyle(), nullptr);
             d->setModel(model);
             d->setAddress_SM(slhdsa);
             return std::unique_ptr<QWidget>(std::move(d));
         }},
    };
    // The screen the tests run on (offscreen, or an X server of a chosen size and scale).
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    const QString at = QString("%1x%2").arg(area.width()).arg(area.height());
    for (const auto& [dialog_name, make] : dialogs) {
        SCOPED_TRACE(dialog_name);
        std::unique_ptr<QWidget> dialog = make();
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        if (auto* box = qobject_cast<QMessageBox*>(dialog.get())) {
            for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) {
                if (b->text().startsWith("Show Details")) QTest::mouseClick(b, Qt::LeftButton);
            }
            ASSERT_TRUE(WaitFor([&] { return box->findChild<QTextEdit*>()->isVisible(); }));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Inside the screen, and room left for a title bar where no window manager framed it.
        const auto inside = [&] {
            return area.contains(dialog->frameGeometry()) && Frame(*dialog).height() <= area.height();
        };
        EXPECT_TRUE(WaitFor(inside)) << Frame(*dialog).x() << "," << Frame(*dialog).y() << " " << Frame(*dialog).width()
                                     << "x" << Frame(*dialog).height() << " on " << at.toStdString();
        EXPECT_EQ(Faults(*dialog).join("; ").toStdString(), "");
        // The dialog where it lies on the screen, drawn from its widgets (the screen's own
        // contents follow its repaints only later).
        QPixmap shot(screen->geometry().size() * screen->devicePixelRatio());
        shot.setDevicePixelRatio(screen->devicePixelRatio());
        shot.fill(Qt::black);
        QPainter(&shot).drawPixmap(dialog->geometry().topLeft() - screen->geometry().topLeft(), dialog->grab());
        SaveScreen(shot.toImage(), QString("dialog_%1_%2").arg(QString(dialog_name).replace(QRegularExpression("\\W+"), "_")).arg(at));
    }
}

/** What xwininfo tells of the window (with its parent and children when asked). */
QString WindowInfo(QWidget& w, bool children = false)
{
    QProcess info;
    QStringList args{"-id", QString::number(w.winId())};
    if (children) args << "-children";
    info.start("xwininfo", args);
    if (!info.waitForFinished(30000)) return {};
    return QString::fromLocal8Bit(info.readAllStandardOutput());
}

/** Whether the window is a child of the root window on the X server (a window
 *  manager's frame holds it while it is shown, and lets go when it hides). */
bool OnTheRoot(QWidget& w)
{
    if (QGuiApplication::platformName() != "xcb") return true;
    return QRegularExpression("Parent window id: \\S+ \\(the root window\\)").match(WindowInfo(w, true)).hasMatch();
}

/** Where the X server has the window's inner rectangle, in logical pixels (the
 *  window's own geometry elsewhere): what the user sees, whatever Qt believes. */
QRect ShownPlace(QWidget& w)
{
    if (QGuiApplication::platformName() != "xcb") return w.geometry();
    const QString out = WindowInfo(w);
    const auto field = [&](const char* name) {
        const QRegularExpressionMatch m = QRegularExpression(QString(name) + ":\\s+(-?\\d+)").match(out);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    const qreal scale = w.devicePixelRatioF();
    return QRect(qRound(field("Absolute upper-left X") / scale), qRound(field("Absolute upper-left Y") / scale),
                 qRound(field("Width") / scale), qRound(field("Height") / scale));
}

/** The shown window's place once the window manager (if any) has framed and placed it. */
QRect SettledPlace(QWidget& w)
{
    QRect last = ShownPlace(w);
    for (int i = 0; i < 50; ++i) {
        QTest::qWait(100);
        const QRect now = ShownPlace(w);
        if (now == last && w.geometry() == now) break;
        last = now;
    }
    return last;
}

TEST_F(ZelnoGUIFit, WindowOpensAgainWhereItWasClosed)
{
    ZELNO_START_NODE();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const auto describe = [](const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height());
    };
    // The main window, and the node window (a window of its own with wallets),
    // shown as the user shows it, each storing its place under its key when it goes.
    struct Shown {
        const char* name;
        const char* key;
        std::function<QWidget&()> show;
    };
    const std::vector<Shown> windows = {
        {"main window", "MainWindowGeometry", [&]() -> QWidget& {
             Window().show();
             return Window();
         }},
        {"node window", "RPCConsoleWindowGeometry", [&]() -> QWidget& {
             Window().showDebugWindow();
             return *Window().debugWindow();
         }},
    };
    // At offset in the screen with its frame, as far as the window's minimum size lets it.
    const auto inside = [&](QWidget& w, QPoint offset, QSize size) {
        size = size.expandedTo(w.minimumSize()).expandedTo(w.minimumSizeHint());
        const QMargins frame = ::GUIUtil::FrameMargins(&w);
        offset.setX(std::min(offset.x(), area.width() - size.width() - frame.left() - frame.right()));
        offset.setY(std::min(offset.y(), area.height() - size.height() - frame.top() - frame.bottom()));
        return QRect(area.topLeft() + offset, size);
    };
    // The window where it placed itself at the first start, then where it was
    // moved (by its frame, as a window manager's drag does) and placed, inside the screen.
    const std::vector<std::pair<const char*, std::function<void(QWidget&)>>> places = {
        {"its own place at the first start", [](QWidget&) {}},
        {"moved", [&](QWidget& w) {
             const QRect to = inside(w, QPoint(area.width() / 8, area.height() / 8), area.size() * 2 / 3);
             w.resize(to.size());
             w.move(to.topLeft());
         }},
        {"placed", [&](QWidget& w) {
             const QMargins frame = ::GUIUtil::FrameMargins(&w);
             w.setGeometry(inside(w, QPoint(area.width() / 10, area.height() / 6),
                                  QSize(area.width() * 3 / 4, area.height() * 2 / 3))
                               .translated(frame.left(), frame.top()));
         }},
    };
    for (const auto& [window, key, show] : windows) {
        SCOPED_TRACE(window);
        // Its first start: a main window made before stored the place of a node
        // window it never showed.
        QSettings().remove(key);
        for (const auto& [name, place] : places) {
            SCOPED_TRACE(name);
            QWidget* w = &show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
            place(*w);
            const QRect before = SettledPlace(*w);
            // Hidden as the application hides it when it quits, and deleted (storing its
            // geometry) once the window manager has let go of it, the shutdown
            // taking a while; the next start's window is made from the settings it left.
            w->hide();
            EXPECT_TRUE(WaitFor([&] { return OnTheRoot(*w); }));
            EXPECT_TRUE(WaitFor([&] { return w->geometry() == ShownPlace(*w); }));
            m_window.reset();
            w = &show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
            const QRect after = SettledPlace(*w);
            EXPECT_EQ(describe(after), describe(before)) << "on " << describe(area);
            // The whole screen, where it lies (on X the window manager's frame too).
            SaveScreen(w->screen()->grabWindow(0).toImage(), QString("window_again_%1_%2_%3x%4")
                               .arg(window, name)
                               .replace(' ', '_')
                               .arg(area.width())
                               .arg(area.height()));
            w->close();
            m_window.reset();
        }
    }
}

/** The pixels of the title a window manager drew on the shown window's frame:
 *  in each row above the window's inner rectangle, those far from the row's
 *  commonest colour (its background, a gradient's row). */
/** The shown window's frame where the X server has it. */
QRect ShownFrame(QWidget& w)
{
    return ShownPlace(w).marginsAdded(w.windowHandle()->frameMargins());
}

int TitleInk(QWidget& w)
{
    const QRect outer = ShownFrame(w);
    const QImage strip =
        w.screen()->grabWindow(0, outer.x(), outer.y(), outer.width(), w.windowHandle()->frameMargins().top()).toImage();
    int ink = 0;
    for (int y = 0; y < strip.height(); ++y) {
        std::map<QRgb, int> counts;
        for (int x = 0; x < strip.width(); ++x) ++counts[strip.pixel(x, y)];
        const QColor background(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                    return a.second < b.second;
                                })->first);
        for (int x = 0; x < strip.width(); ++x) {
            const QColor c(strip.pixel(x, y));
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) > 96) {
                ++ink;
            }
        }
    }
    return ink;
}

/** TitleInk once the window manager has framed the window and drawn it the same twice in a row. */
int SettledTitleInk(QWidget& w)
{
    EXPECT_TRUE(WaitFor([&] { return w.windowHandle()->frameMargins().top() > 0; }));
    int last = -1;
    for (int i = 0, same = 0; i < 50 && same < 3; ++i) {
        QTest::qWait(100);
        const int now = TitleInk(w);
        same = now > 0 && now == last ? same + 1 : 0;
        last = now;
    }
    return last;
}

/** An open or create run, to show its busy dialog. */
class BusyActivity : public WalletControllerActivity
{
public:
    using WalletControllerActivity::WalletControllerActivity;
    using WalletControllerActivity::destroyProgressDialog;
    using WalletControllerActivity::showProgressDialog;
};

TEST_F(ZelnoGUIFit, ProgressDialogsShowTheirTitleWhole)
{
    ZELNO_START_NODE();
    Controller();
    ASSERT_TRUE(CreateWallet("fit"));
    Window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    if (QGuiApplication::platformName() != "xcb" || !WaitFor([&] { return Window().windowHandle()->frameMargins().top() > 0; })) {
        GTEST_SKIP() << "no window manager draws titles here";
    }
    // The application's name, as the program names itself on this network.
    const QString name_before = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(m_network_style->getAppName());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QString at = QString("%1x%2").arg(area.width()).arg(area.height());
    const QString long_name(60, 'w');
    BusyActivity activity(&Controller(), &Window());
    // The progress dialogs the window shows: the node's (a database upgrade), a
    // wallet's rescan, an open or create run's (short and long wallet names).
    const std::vector<std::tuple<const char*, std::function<void()>, std::function<void()>>> dialogs = {
        {"node", [&] { Window().showProgress("Upgrading UTXO database", 0); }, [&] { Window().showProgress("", 100); }},
        {"rescan", [&] { Window().walletFrame()->currentWalletView()->showProgress("Rescanning…", 0); },
         [&] { Window().walletFrame()->currentWalletView()->showProgress("", 100); }},
        {"open", [&] { activity.showProgressDialog("Opening Wallet <b>w</b>…"); }, [&] { activity.destroyProgressDialog(); }},
        {"open long", [&] { activity.showProgressDialog("Opening Wallet <b>" + long_name + "</b>…"); },
         [&] { activity.destroyProgressDialog(); }},
    };
    for (const auto& [name, show, close] : dialogs) {
        SCOPED_TRACE(name);
        show();
        QProgressDialog* dialog = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible()) dialog = d;
            }
            return dialog && QTest::qWaitForWindowExposed(dialog);
        }));
        // Laid out and placed as the X server has it.
        EXPECT_TRUE(WaitFor([&] { return dialog->width() > 100 && ShownPlace(*dialog).size() == dialog->size(); }));
        const int width = dialog->width();
        // The title as the window manager draws it at the dialog's size, and on
        // the same dialog made as wide as the screen, where nothing of it is cut.
        const int own = SettledTitleInk(*dialog);
        const QRect outer = ShownFrame(*dialog);
        QPixmap shot = dialog->screen()->grabWindow(0, outer.x(), outer.y(), outer.width(), outer.height());
        SaveScreen(shot.toImage(), QString("progress_%1_%2").arg(QString(name).replace(' ', '_')).arg(at));
        const QMargins frame = dialog->windowHandle()->frameMargins();
        dialog->setGeometry(QRect(area.topLeft() + QPoint(frame.left(), frame.top()), QSize(area.width() - frame.left() - frame.right(), dialog->height())));
        EXPECT_TRUE(WaitFor([&] { return ShownPlace(*dialog).width() == dialog->width() && dialog->width() > area.width() / 2; }));
        const int wide = SettledTitleInk(*dialog);
        EXPECT_GT(wide, 0);
        // Alike to a few pixels of anti-aliasing: a cut title lacks letters.
        EXPECT_GE(own * 100, wide * 98) << "the title \"" << dialog->windowTitle().toStdString() << "\" drawn with " << own
                                        << " pixels at " << width << " px wide, " << wide << " when wide, on " << at.toStdString();
        close();
        ASSERT_TRUE(WaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (qobject_cast<QProgressDialog*>(w) && w->isVisible()) return false;
            }
            return true;
        }));
    }
    QCoreApplication::setApplicationName(name_before);
}

} // namespace qt_tests
