#ifndef ZELNO_TEST_QT_SEND_PAGE_FIXTURE_H
#define ZELNO_TEST_QT_SEND_PAGE_FIXTURE_H

// The send page tests' hands: the page's recipient rows, typing into a row as a
// user does, its buttons, answering the send confirmation, and the node's view
// of a sent transaction.

#include <test/qt/confirmation_countdown.h>
#include <test/qt/send_fixture.h>

#include <qt/qvalidatedlineedit.h>
#include <qt/sendcoinsdialog.h>
#include <qt/sendcoinsentry.h>
#include <qt/sendconfirmationdialog.h>
#include <qt/zelnoamountfield.h>
#include <uint256.h>

#include <univalue.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <string>
#include <vector>

namespace qt_tests {

class SendPageTest : public SendTest
{
protected:
    /** The rows of the page in display order, hidden ones included. */
    static std::vector<::SendCoinsEntry*> Rows(::SendCoinsDialog& page)
    {
        std::vector<::SendCoinsEntry*> rows;
        auto* entries = page.findChild<QVBoxLayout*>("entries");
        for (int i = 0; i < entries->count(); ++i) {
            if (auto* row = qobject_cast<::SendCoinsEntry*>(entries->itemAt(i)->widget())) rows.push_back(row);
        }
        return rows;
    }
    /** Types the address, the label (when given) and the amount into the row. */
    static void Fill(::SendCoinsEntry* row, const std::string& address, const QString& amount,
                     const QString& label = {})
    {
        QTest::keyClicks(row->findChild<QValidatedLineEdit*>("payTo"), QString::fromStdString(address));
        if (!label.isEmpty()) QTest::keyClicks(row->findChild<QLineEdit*>("addAsLabel"), label);
        QTest::keyClicks(row->findChild<ZelnoAmountField*>("payAmount")->findChild<QAbstractSpinBox*>(), amount);
    }
    static QPushButton* Button(::SendCoinsDialog& page, const char* name)
    {
        return page.findChild<QPushButton*>(name);
    }
    /** What the confirmation box showed; answered with Yes after the countdown, or Cancel. */
    struct Confirmation {
        QString title, text, informative, detailed, yes_text;
        bool yes_disabled_first{false};
    };
    static void Answer(Confirmation& seen, bool yes, const std::function<void(SendConfirmationDialog*)>& during = {})
    {
        OnModal([&seen, yes, during](QWidget* modal) {
            auto* box = qobject_cast<SendConfirmationDialog*>(modal);
            ASSERT_TRUE(box);
            QAbstractButton* yes_button = box->button(QMessageBox::Yes);
            seen = {box->windowTitle(), box->text(), box->informativeText(), box->detailedText(),
                    yes_button->text(), !yes_button->isEnabled()};
            if (during) during(box);
            if (!yes) {
                box->button(QMessageBox::Cancel)->click();
                return;
            }
            EXPECT_TRUE(CountedDown(*box));
            yes_button->click();
        });
    }
    UniValue RawTransaction(const uint256& txid)
    {
        return m_node->Rpc("getrawtransaction", {"\"" + txid.GetHex() + "\"", "true"});
    }
};

} // namespace qt_tests

#endif // ZELNO_TEST_QT_SEND_PAGE_FIXTURE_H
