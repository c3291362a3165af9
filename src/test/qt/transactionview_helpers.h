#ifndef ZELNO_TEST_QT_TRANSACTIONVIEW_HELPERS_H
#define ZELNO_TEST_QT_TRANSACTIONVIEW_HELPERS_H

// Driving the transaction list page as a user does: its widgets by object name
// or position, combo items chosen with the keyboard, rows clicked, the context
// menu opened with a right click and its actions clicked, and the rows shown.

#include <qt/transactiontablemodel.h>
#include <qt/transactionview.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

/** Readable failure messages for the transaction ids compared. */
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace qt_tests {

/** The page's widgets, found as a user sees them: the table by its name, the
 *  filter bar's combo boxes and line edits in their order from the left. */
struct TxPage {
    explicit TxPage(::TransactionView& page) : page(page)
    {
        table = page.findChild<QTableView*>("transactionView");
        menu = page.findChild<QMenu*>("contextMenu");
        const QList<QComboBox*> combos = page.findChildren<QComboBox*>(QString(), Qt::FindDirectChildrenOnly);
        const QList<QLineEdit*> edits = page.findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
        const QList<QDateEdit*> dates = page.findChildren<QDateEdit*>();
        EXPECT_TRUE(table && menu);
        EXPECT_EQ(combos.size(), 3);
        EXPECT_EQ(edits.size(), 2);
        EXPECT_EQ(dates.size(), 2);
        if (combos.size() == 3) {
            watch = combos[0];
            date = combos[1];
            type = combos[2];
        }
        if (edits.size() == 2) {
            search = edits[0];
            amount = edits[1];
        }
        if (dates.size() == 2) {
            from = dates[0];
            to = dates[1];
        }
    }

    ::TransactionView& page;
    QTableView* table{nullptr};
    QMenu* menu{nullptr};
    QComboBox* watch{nullptr};
    QComboBox* date{nullptr};
    QComboBox* type{nullptr};
    QLineEdit* search{nullptr};
    QLineEdit* amount{nullptr};
    QDateEdit* from{nullptr};
    QDateEdit* to{nullptr};

    /** The menu's action of that text (with its "&"), or null. */
    QAction* Action(const QString& text) const
    {
        for (QAction* a : menu->actions()) {
            if (a->text() == text) return a;
        }
        return nullptr;
    }

    /** Picks the combo box's item with the keyboard (Home, then Down). */
    static void Choose(QComboBox* combo, int index)
    {
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Home);
        for (int i = 0; i < index; ++i) QTest::keyClick(combo, Qt::Key_Down);
        EXPECT_EQ(combo->currentIndex(), index);
    }

    /** The shown row whose transaction id is txid, -1 when none. */
    int Row(const QString& txid) const
    {
        const QAbstractItemModel* m = table->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            if (m->index(r, 0).data(TransactionTableModel::TxHashRole).toString() == txid) return r;
        }
        return -1;
    }

    /** The centre of a shown row's type cell, in viewport coordinates, after
     *  scrolling it to the middle of the view. */
    QPoint RowPoint(int row) const
    {
        const QModelIndex idx = table->model()->index(row, TransactionTableModel::Type);
        // Centred, so that a click never makes the view scroll the row away under the pointer.
        table->scrollTo(idx, QAbstractItemView::PositionAtCenter);
        return table->visualRect(idx).center();
    }

    /** Clicks the row (with modifiers, for extending the selection). */
    void ClickRow(int row, Qt::KeyboardModifiers modifiers = {}) const
    {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, RowPoint(row));
    }

    /** Double-clicks the row as a mouse does: a click, then the double click. */
    void DoubleClickRow(int row) const
    {
        ClickRow(row);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, RowPoint(row));
    }

    /** Right-clicks the row: the selection goes to it and the menu comes up. */
    void RightClickRow(int row) const
    {
        ClickRow(row);
        const QPoint at = RowPoint(row);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &event);
    }

    /** Clicks the action in the menu shown; false when the menu is not up. */
    bool ClickAction(QAction* action) const
    {
        if (!menu->isVisible() || !action) return false;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        return true;
    }

    /** The transaction ids of the rows shown. */
    QSet<QString> Shown() const
    {
        QSet<QString> out;
        const QAbstractItemModel* m = table->model();
        for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, 0).data(TransactionTableModel::TxHashRole).toString();
        return out;
    }

    /** The transaction ids of the selected rows. */
    QStringList Selected() const
    {
        QStringList out;
        for (const QModelIndex& idx : table->selectionModel()->selectedRows(0)) {
            out << idx.data(TransactionTableModel::TxHashRole).toString();
        }
        return out;
    }
};

} // namespace qt_tests

#endif // ZELNO_TEST_QT_TRANSACTIONVIEW_HELPERS_H
