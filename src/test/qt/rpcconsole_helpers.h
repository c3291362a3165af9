#ifndef ZELNO_TEST_QT_RPCCONSOLE_HELPERS_H
#define ZELNO_TEST_QT_RPCCONSOLE_HELPERS_H

// Helpers the node window's tests share.

#include <qt/clientmodel.h>
#include <qt/platformstyle.h>
#include <qt/rpcconsole.h>
#include <qt/walletmodel.h>

#include <test/qt/fake_wallet.h>
#include <test/qt/node_fixture.h>
#include <test/qt/recording_node.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

namespace qt_tests {

/** A wallet model over a wallet that is only a name, as the console addresses wallets by name. */
class NamedWallet : public WalletModel
{
public:
    NamedWallet(const QString& name, ClientModel& client_model, const PlatformStyle& style)
        : WalletModel(std::make_unique<FakeWallet>(name.toStdString()), client_model, &style)
    {
    }
};

/** Runs action once on the next modal dialog or pop-up menu that comes up; the
 *  returned timer (deleted after the action) may be deleted to call it off. */
inline QTimer* OnModal(std::function<void(QWidget*)> action)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget* modal = QApplication::activePopupWidget();
        if (!modal) modal = QApplication::activeModalWidget();
        if (modal) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        }
    });
    timer->start(10);
    return timer;
}

/** A node window over the real node (seen through a RecordingNode) with its
 *  node status model attached, as the main window sets it up. */
class ConsoleTest : public NodeTest
{
protected:
    /** Starts the node and opens the window; false when the test is to end here. */
    bool Open(const std::vector<std::string>& extra_args = {})
    {
        if (!StartNode(extra_args)) return false;
        m_recording = std::make_unique<RecordingNode>(m_node->node());
        m_console = std::make_unique<RPCConsole>(*m_recording, m_style.get(), nullptr);
        m_model = std::make_unique<ClientModel>(*m_recording, nullptr);
        m_console->setClientModel(m_model.get(), m_model->getNumBlocks(), m_recording->getLastBlockTime(),
                                  m_recording->getVerificationProgress());
        return true;
    }

    void TearDown() override
    {
        if (m_recording) m_recording->release();
        if (m_console) m_console->setClientModel(nullptr);
        m_console.reset();
        m_model.reset();
        m_recording.reset();
        NodeTest::TearDown();
    }

    template <typename T>
    T* Find(const char* name) const
    {
        T* w = m_console->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLineEdit* Input() const { return Find<QLineEdit>("lineEdit"); }
    QTextEdit* Output() const { return Find<QTextEdit>("messagesWidget"); }

    /** Types the line and Return into the input line, as a user would. */
    void Type(const QString& line)
    {
        Input()->clear();
        QTest::keyClicks(Input(), line);
        QTest::keyClick(Input(), Qt::Key_Return);
    }
    /** Types a line and waits for its reply to replace "Executing…". */
    void Run(const QString& line)
    {
        Type(line);
        EXPECT_TRUE(WaitFor([this] { return !Output()->toPlainText().contains(QString::fromUtf8("Executing\xE2\x80\xA6")); }))
            << line.toStdString();
    }

    std::unique_ptr<const PlatformStyle> m_style{PlatformStyle::instantiate("other")};
    std::unique_ptr<RecordingNode> m_recording;
    std::unique_ptr<ClientModel> m_model;
    std::unique_ptr<RPCConsole> m_console;
};

} // namespace qt_tests

#endif // ZELNO_TEST_QT_RPCCONSOLE_HELPERS_H
