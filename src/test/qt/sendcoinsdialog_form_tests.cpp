/*
 * Checks the send page's form and the two conversions between a confirmation target and its place
 * in the selector, with no wallet model or page class involved. The first test runs both
 * conversions over tables that reach past their ranges. The second builds the generated form on a
 * bare dialog and reads what its widgets hold at that point, then translates it again and looks
 * for the same texts.
 */
#include <qt/sendcoinsdialog.h>
#include <qt/sendcoinsdialog/form.h>

#include <test/qt/qt_fixture.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <memory>

namespace qt_tests {
namespace {

class SendCoinsDialogForm : public QtTest
{
};

TEST_F(SendCoinsDialogForm, ConfirmationTargetsByIndexAndBack)
{
    // Both ends clamp: -1 gives 2 blocks like index 0, and 9 gives 1008 like index 8.
    const std::vector<std::pair<int, int>> by_index{{-1, 2}, {0, 2}, {1, 4}, {2, 6}, {3, 12}, {4, 24},
                                                    {5, 48}, {6, 144}, {7, 504}, {8, 1008}, {9, 1008}};
    for (const auto& [index, target] : by_index) EXPECT_EQ(getConfTargetForIndex(index), target) << index;
    // A target between two steps goes to the next slower one: 3 gives index 1 (4 blocks), 7 gives
    // index 3 (12 blocks). Beyond 1008 the last index stands.
    const std::vector<std::pair<int, int>> by_target{{0, 0}, {1, 0}, {2, 0}, {3, 1}, {5, 2}, {6, 2},
                                                     {7, 3}, {1008, 8}, {1009, 8}, {5000, 8}};
    for (const auto& [target, index] : by_target) EXPECT_EQ(getIndexForConfTarget(target), index) << target;
}

TEST_F(SendCoinsDialogForm, FreshFormBeforeThePagesOwnSetUp)
{
    QDialog dialog;
    Ui_SendCoinsDialog ui;
    ui.setupUi(&dialog);
    EXPECT_EQ(dialog.objectName(), "SendCoinsDialog");
    EXPECT_EQ(dialog.windowTitle(), "Send Coins");
    EXPECT_EQ(ui.labelSmartFee2->text(), "(Smart fee not initialized yet. This usually takes a few blocks…)");
    EXPECT_EQ(ui.confTargetSelector->count(), 0);
    EXPECT_TRUE(ui.radioSmartFee->isChecked());
    // QButtonGroup numbers buttons added without an id from -2 downwards, so a negative id means
    // that none was assigned.
    EXPECT_LT(ui.groupFee->id(ui.radioSmartFee), 0); // no id of its own yet
    EXPECT_EQ(ui.groupFee->buttons().size(), 2);
    EXPECT_EQ(ui.labelCoinControlQuantity->text(), "0");
    EXPECT_EQ(ui.labelCoinControlBytes->text(), "0");
    EXPECT_EQ(ui.labelCoinControlLowOutput->text(), "no");
    for (QLabel* amount : {ui.labelCoinControlAmount, ui.labelCoinControlFee, ui.labelCoinControlAfterFee,
                           ui.labelCoinControlChange}) {
        EXPECT_EQ(amount->text(), "0.00 ZLN") << amount->objectName().toStdString();
        EXPECT_EQ(amount->contextMenuPolicy(), Qt::ActionsContextMenu);
    }
    EXPECT_EQ(ui.labelBalance->text(), "123.456 ZLN");
    // Enter in a field of the page never sends.
    EXPECT_FALSE(ui.sendButton->isDefault());
    EXPECT_FALSE(ui.sendButton->autoDefault());
    for (QPushButton* b : {ui.pushButtonCoinControl, ui.clearButton, ui.addButton}) EXPECT_FALSE(b->autoDefault());
    // The coin-control figures are found by their names in the page.
    for (const char* name : {"labelCoinControlQuantity", "labelCoinControlAmount", "labelCoinControlFee",
                             "labelCoinControlAfterFee", "labelCoinControlBytes", "labelCoinControlLowOutput",
                             "labelCoinControlChange", "labelCoinControlInsuffFunds"}) {
        EXPECT_NE(dialog.findChild<QLabel*>(name), nullptr) << name;
    }
    // Translating again, as on a change of language, must not alter these texts.
    ui.retranslateUi(&dialog);
    EXPECT_EQ(ui.labelBalance->text(), "123.456 ZLN");
    EXPECT_EQ(ui.labelCoinControlQuantity->text(), "0");
}

} // namespace
} // namespace qt_tests
