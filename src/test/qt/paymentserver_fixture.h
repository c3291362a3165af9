#ifndef ZELNO_TEST_QT_PAYMENTSERVER_FIXTURE_H
#define ZELNO_TEST_QT_PAYMENTSERVER_FIXTURE_H

// The payment server's suite: each test gets a data directory of its own (the
// -datadir of gArgs, regtest selected) and a temporary directory of its own as
// the socket's place, with $XDG_RUNTIME_DIR unset, so the socket goes to
// "<tmp>/zelno-qt-<uid>"; the options, the chain, the environment and the URIs
// saved by the process are put back afterwards.

#include <test/qt/node_fixture.h>
#include <test/qt/qt_fixture.h>
#include <test/qt/tied_process.h>

#include <qt/paymentserver.h>
#include <qt/sendcoinsrecipient.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <test/lib/paths.h>
#include <util/args.h>
#include <util/settings.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qt_tests {

/** What a payment server told the user and the send page, in order. */
struct ServerSignals {
    struct Message {
        QString title;
        QString text;
        unsigned int style;
    };
    std::vector<SendCoinsRecipient> requests;
    std::vector<Message> messages;

    void Watch(::PaymentServer& server)
    {
        QObject::connect(&server, &::PaymentServer::receivedPaymentRequest,
                         [this](const SendCoinsRecipient& r) { requests.push_back(r); });
        QObject::connect(&server, &::PaymentServer::message,
                         [this](const QString& title, const QString& text, unsigned int style) {
                             messages.push_back({title, text, style});
                         });
    }
};

class PaymentServer : public QtTest
{
protected:
    void SetUp() override
    {
        QtTest::SetUp();
        gArgs.LockSettings([&](util::Settings& settings) {
            m_settings_before = settings;
            settings = {};
        });
        m_runtime_before = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        m_tmp = std::make_unique<test::ChildTempDir>();
        UseDataDir(m_data.path());
        DrainSavedURIs();
    }
    void TearDown() override
    {
        DrainSavedURIs();
        m_tmp.reset();
        qputenv("XDG_RUNTIME_DIR", m_runtime_before);
        gArgs.LockSettings([&](util::Settings& settings) { settings = m_settings_before; });
        gArgs.ClearPathCache();
        SelectParams(CBaseChainParams::REGTEST);
        QtTest::TearDown();
    }

    /** The -datadir from now on, with regtest selected. */
    static void UseDataDir(const std::filesystem::path& dir)
    {
        gArgs.ForceSetArg("-datadir", dir.string());
        gArgs.ClearPathCache();
        SelectParams(CBaseChainParams::REGTEST);
    }
    /** Forgets the URIs this process saved (a server without socket hands them on to nobody). */
    static void DrainSavedURIs()
    {
        ::PaymentServer drain(nullptr, false);
        drain.uiReady();
    }
    /** The socket's place of this test. */
    std::filesystem::path SocketDir() const { return m_tmp->path() / ("zelno-qt-" + std::to_string(::geteuid())); }
    std::filesystem::path NetDir() const { return m_data.path() / "regtest"; }

    /** A Python program run with the arguments; started, not waited for. */
    static std::unique_ptr<QProcess> StartPython(const char* program, const QStringList& args)
    {
        auto process = std::make_unique<TiedProcess>();
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(QString::fromStdString(test::Python3()), QStringList{"-c", program} + args);
        return process;
    }
    /** Waits for the process to end; its standard output. */
    static QByteArray Finish(QProcess& process)
    {
        EXPECT_TRUE(WaitFor([&] { return process.state() == QProcess::NotRunning; }));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    }

    test::TempDir m_data;

private:
    util::Settings m_settings_before;
    QByteArray m_runtime_before;
    std::unique_ptr<test::ChildTempDir> m_tmp;
};

} // namespace qt_tests

#endif // ZELNO_TEST_QT_PAYMENTSERVER_FIXTURE_H
