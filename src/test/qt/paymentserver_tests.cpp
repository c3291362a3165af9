// The payment server's decisions: which command-line arguments are saved and
// which network they choose, what each URI or file text turns into, when saved
// URIs are handled, and the operating system's file-open events.

#include <test/qt/address_helpers.h>
#include <test/qt/paymentserver_fixture.h>

#include <interfaces/node.h> // the message styles

#include <QDataStream>
#include <QFile>
#include <QFileOpenEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

namespace qt_tests {
namespace {

constexpr unsigned STYLE_WARNING_ICON = CClientUIInterface::STYLE_ICON_WARNING;
constexpr unsigned STYLE_ERROR = CClientUIInterface::STYLE_ERROR;

// Expected word for word in two situations: a URI with an r= parameter but no usable address, and
// a payment request file.
const QString ZLP70_TEXT = QStringLiteral(
    "Cannot process payment request because ZLP70 is not supported.\n"
    "Due to widespread security flaws in ZLP70 it's strongly recommended that any merchant instructions to switch "
    "wallets be ignored.\n"
    "If you are receiving this error you should request the merchant provide a ZLP21 compatible URI.");

/** Addresses of the three networks a URI can name. */
struct NetworkAddresses {
    // main and main_pq differ in address kind as well as key, so both encodings are tried for
    // choosing the main network.
    QString main, main_pq, test, regtest;
    NetworkAddresses()
    {
        // An address is encoded for the network selected at that moment, so each selection has to
        // precede its addresses.
        SelectParams(CBaseChainParams::MAIN);
        main = StrangerAddress(StrangerKind::KeyHash, 1);
        main_pq = StrangerAddress(StrangerKind::MLDSA, 2);
        SelectParams(CBaseChainParams::TESTNET);
        test = StrangerAddress(StrangerKind::KeyHash, 3);
        // Regtest comes last, so building this object leaves the fixture's network selected. Tests
        // build it before they parse anything or create a server.
        SelectParams(CBaseChainParams::REGTEST);
        regtest = StrangerAddress(StrangerKind::MLDSA, 4);
    }
};

/** Runs ipcParseCommandLine over "zelno-qt" and the arguments. */
void ParseCommandLine(const std::vector<std::string>& args)
{
    // The strings own the characters that argv points into. All of them are stored before the
    // first pointer is taken, because a growing vector would move them.
    std::vector<std::string> storage{"zelno-qt"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    // Ends the array as a real argv ends, with a null pointer that argc does not count.
    argv.push_back(nullptr);
    ::PaymentServer::ipcParseCommandLine(int(storage.size()), argv.data());
}

/** Lets ipcSendCommandLine hand the saved URIs to a plain listener and returns
 *  the strings that arrived, read with Qt's own stream. */
QStringList HandOverSaved(bool& sent)
{
    const QString path = ::PaymentServer::ipcServerPath(true);
    EXPECT_FALSE(path.isEmpty());
    // A bare listener stands in for the payment server, so the strings are seen exactly as sent,
    // before anything interprets them.
    QLocalServer listener;
    EXPECT_TRUE(listener.listen(path)) << listener.errorString().toStdString();
    // The sender runs to its end on this same thread before any connection is accepted. The
    // connections queue at the listener meanwhile and are collected below with a zero timeout.
    sent = ::PaymentServer::ipcSendCommandLine();
    QStringList got;
    // The sender has written and closed every connection by now.
    while (listener.waitForNewConnection(0)) {
        // Deleted at the end of each round, while the listener that is its parent still lives.
        std::unique_ptr<QLocalSocket> socket(listener.nextPendingConnection());
        if (!socket) break;
        // Only after the peer has closed is the whole transmission there to be read.
        socket->waitForDisconnected(PATIENCE_MS);
        QDataStream in(socket->readAll());
        in.setVersion(QDataStream::Qt_4_0);
        QString text;
        in >> text;
        // Each connection must carry one complete string and nothing after it.
        EXPECT_EQ(in.status(), QDataStream::Ok);
        EXPECT_TRUE(in.atEnd());
        got << text;
    }
    return got;
}

TEST_F(PaymentServer, CommandLineSavesEachURIOnceAndChoosesTheNetworkOnlyWhenNoneWasChosen)
{
    // Built before the loop because its constructor switches networks, which would otherwise
    // disturb the network each case checks.
    const NetworkAddresses a;
    const std::string M = "zelno:" + a.main.toStdString();
    // The prefixes differ in case on purpose, while the saved text must keep the spelling given.
    const std::string MPQ = "ZELNO:" + a.main_pq.toStdString() + "?amount=1";
    const std::string T = "Zelno:" + a.test.toStdString() + "?label=x";
    const std::string R = "zelno:" + a.regtest.toStdString();
    struct Case {
        const char* name;
        std::vector<std::string> options; // forced before the parse, as -opt=value
        std::vector<std::string> args;
        std::set<std::string> saved;
        std::string network;
    };
    // Regtest is what UseDataDir selects, so expecting it means the parse left the network alone,
    // even in the -testnet and -signet cases. With T, M, R the test address chooses test, the main
    // address then chooses main, and the regtest address changes nothing: main. The word beginning
    // with "-" is skipped as an option although a URI follows the dash, and "zelnox:" does not
    // match the prefix.
    const std::vector<Case> cases{
        {"options and other words skipped", {}, {"-regtest", "-" + M, "word", "zelnox:" + a.test.toStdString()}, {},
         CBaseChainParams::REGTEST},
        {"a main address chooses main", {}, {M}, {M}, CBaseChainParams::MAIN},
        {"upper-case prefix, main PQ address", {}, {MPQ}, {MPQ}, CBaseChainParams::MAIN},
        {"a test address chooses test", {}, {T}, {T}, CBaseChainParams::TESTNET},
        {"the last one wins: test", {}, {M, R, T}, {M, R, T}, CBaseChainParams::TESTNET},
        {"the last one wins: main", {}, {T, M, R}, {T, M, R}, CBaseChainParams::MAIN},
        {"given twice, saved once", {}, {M, "-x", M}, {M}, CBaseChainParams::MAIN},
        {"regtest address leaves the network", {}, {R}, {R}, CBaseChainParams::REGTEST},
        {"unparsable URI saved, no choice", {}, {M + "?amount=abc"}, {M + "?amount=abc"}, CBaseChainParams::REGTEST},
        {"empty address saved, no choice", {}, {"zelno:?amount=1"}, {"zelno:?amount=1"}, CBaseChainParams::REGTEST},
        {"-regtest chosen", {"-regtest=1"}, {M, T}, {M, T}, CBaseChainParams::REGTEST},
        {"-testnet chosen", {"-testnet=1"}, {M}, {M}, CBaseChainParams::REGTEST},
        {"-signet chosen", {"-signet=1"}, {T}, {T}, CBaseChainParams::REGTEST},
        {"-chain chosen", {"-chain=regtest"}, {M}, {M}, CBaseChainParams::REGTEST},
        {"a negated switch is a choice too", {"-testnet=0"}, {T}, {T}, CBaseChainParams::REGTEST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the options of the previous case, which would otherwise count as a choice. This
        // wipes -datadir as well, so UseDataDir has to follow; it also selects regtest again.
        gArgs.LockSettings([](util::Settings& settings) { settings = {}; });
        UseDataDir(m_data.path());
        for (const std::string& option : c.options) {
            // Every option in the table contains '=', so the split always succeeds: "-testnet=0"
            // becomes "-testnet" and "0".
            const size_t eq = option.find('=');
            gArgs.ForceSetArg(option.substr(0, eq), option.substr(eq + 1));
        }
        ParseCommandLine(c.args);
        EXPECT_EQ(Params().NetworkIDString(), c.network);

        // This also empties the process-wide list of saved URIs, so the next case starts with
        // none.
        bool sent = false;
        const QStringList got = HandOverSaved(sent);
        // The hand-off reports success only if there was something to send.
        EXPECT_EQ(sent, !c.saved.empty());
        // Compared as a set because the order of arrival is not part of the expectation. A set
        // hides repeats, so the sizes are compared as well.
        std::set<std::string> got_set;
        for (const QString& s : got) got_set.insert(s.toStdString());
        EXPECT_EQ(got_set, c.saved);
        EXPECT_EQ(size_t(got.size()), got_set.size()) << "a URI was sent twice";
        // Taken means forgotten: a second hand-off has nothing to send.
        EXPECT_FALSE(::PaymentServer::ipcSendCommandLine());
        gArgs.ClearPathCache();
    }
}

TEST_F(PaymentServer, CommandLineURIsStayForThisInstanceWhenNoneRuns)
{
    const NetworkAddresses a;
    const std::string uri = "zelno:" + a.regtest.toStdString() + "?amount=1.5&label=Shop";
    ParseCommandLine({uri});
    // Nobody listens at the socket's place, so the hand-off fails, and the URI must stay saved for
    // the server created next.
    EXPECT_FALSE(::PaymentServer::ipcSendCommandLine());

    ::PaymentServer server(nullptr, false);
    ServerSignals seen;
    seen.Watch(server);
    // The saved URI belongs to the process, not to a server object, so a server created after the
    // parse still delivers it.
    server.uiReady();
    ASSERT_EQ(seen.requests.size(), 1U);
    EXPECT_EQ(seen.requests[0].address, a.regtest);
    EXPECT_EQ(seen.requests[0].amount, 150'000'000);
    EXPECT_EQ(seen.requests[0].label, "Shop");
    EXPECT_TRUE(seen.messages.empty());
}

TEST_F(PaymentServer, TextsBecomeRequestsOrMessages)
{
    const NetworkAddresses a;
    const QString file = QString::fromStdString((m_data.path() / "request.zlnpay").string());
    {
        // The file stays empty and is closed at the end of this block. That it exists is enough
        // for the message, while the ".missing" name in the table gives none.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    using M = ServerSignals::Message;
    const QString uri_handling = "URI handling";
    const QString cannot_parse =
        "URI cannot be parsed! This can be caused by an invalid Zelno address or malformed URI parameters.";
    const QString not_slashes = "'zelno://' is not a valid URI. Use 'zelno:' instead.";
    struct Case {
        QString text;
        QString request_address; // empty: none
        std::vector<M> messages;
    };
    // Nine decimals are one more than an amount can have, and an unknown parameter beginning with
    // "req-" makes the whole URI unusable. An r= parameter is ignored while the address is valid.
    // With a bad or empty address it produces two messages, the ZLP70 one first, and their order
    // is checked.
    const std::vector<Case> cases{
        {"zelno:" + a.regtest + "?amount=1.5&label=Shop", a.regtest, {}},
        {"ZELNO:" + a.regtest, a.regtest, {}},
        {"zelno:" + a.regtest + "?r=https%3A%2F%2Fshop.example%2Fpay", a.regtest, {}},
        {"zelno://" + a.regtest, "", {{uri_handling, not_slashes, STYLE_ERROR}}},
        {"ZELNO://" + a.regtest + "?amount=1", "", {{uri_handling, not_slashes, STYLE_ERROR}}},
        {"zelno:" + a.regtest + "?amount=1.123456789", "", {{uri_handling, cannot_parse, STYLE_WARNING_ICON}}},
        {"zelno:" + a.regtest + "?req-pay=1", "", {{uri_handling, cannot_parse, STYLE_WARNING_ICON}}},
        {"zelno:" + a.main, "", {{uri_handling, "Invalid prefix for Base58-encoded address", STYLE_ERROR}}},
        // Version 2 with a 20-byte program: coins paid to it could never be spent.
        {"zelno:zlnrt1zzyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3cvrjra?amount=1",
         "",
         {{uri_handling, "Invalid Bech32 v2 address data size", STYLE_ERROR}}},
        {"zelno:" + a.main + "?r=https%3A%2F%2Fshop.example%2Fpay",
         "",
         {{uri_handling, ZLP70_TEXT, STYLE_WARNING_ICON},
          {uri_handling, "Invalid prefix for Base58-encoded address", STYLE_ERROR}}},
        {"zelno:?r=https%3A%2F%2Fshop.example%2Fpay",
         "",
         {{uri_handling, ZLP70_TEXT, STYLE_WARNING_ICON}, {uri_handling, "Invalid address format", STYLE_ERROR}}},
        {file, "", {{"Payment request file handling", ZLP70_TEXT, STYLE_WARNING_ICON}}},
        {file + ".missing", "", {}},
        {"", "", {}},
        {"shop.example/pay?amount=1", "", {}},
    };
    ::PaymentServer server(nullptr, false);
    // Called once before the loop, so each text is handled immediately inside handleURIOrFile and
    // the results can be checked without waiting.
    server.uiReady();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ServerSignals seen;
        // A fresh recorder per case keeps the counts independent of earlier texts.
        seen.Watch(server);
        server.handleURIOrFile(c.text);
        if (c.request_address.isEmpty()) {
            EXPECT_TRUE(seen.requests.empty());
        } else {
            ASSERT_EQ(seen.requests.size(), 1U);
            EXPECT_EQ(seen.requests[0].address, c.request_address);
        }
        // An ASSERT, since the loop below indexes both vectors by the same count.
        ASSERT_EQ(seen.messages.size(), c.messages.size());
        for (size_t i = 0; i < c.messages.size(); ++i) {
            EXPECT_EQ(seen.messages[i].title, c.messages[i].title);
            EXPECT_EQ(seen.messages[i].text, c.messages[i].text);
            EXPECT_EQ(seen.messages[i].style, c.messages[i].style);
        }
        // The connected lambdas point at this round's recorder, which is about to be destroyed.
        // Without the disconnect, the next text would write into a dead object.
        server.disconnect();
    }
}

TEST_F(PaymentServer, TextsWaitUntilTheWindowIsReady)
{
    const NetworkAddresses a;
    ::PaymentServer server(nullptr, false);
    ServerSignals seen;
    seen.Watch(server);
    const QString first = "zelno:" + a.regtest + "?label=first";
    server.handleURIOrFile(first);
    // Something that ends in a message is held back too, not only something that ends in a
    // request.
    server.handleURIOrFile("zelno://early");
    server.handleURIOrFile(first);
    EXPECT_TRUE(seen.requests.empty());
    EXPECT_TRUE(seen.messages.empty());

    // Three texts were saved, two of them identical, so one request and one message come out.
    server.uiReady();
    ASSERT_EQ(seen.requests.size(), 1U) << "a text saved twice is handled once";
    EXPECT_EQ(seen.requests[0].label, "first");
    ASSERT_EQ(seen.messages.size(), 1U);
    // Saved ones are gone: a second ready hands on nothing; later texts go straight through.
    server.uiReady();
    server.handleURIOrFile("zelno:" + a.regtest + "?label=later");
    ASSERT_EQ(seen.requests.size(), 2U);
    EXPECT_EQ(seen.requests[1].label, "later");
}

/** Records the events that reach it. */
class EventSink : public QObject
{
public:
    // Qt runs event filters before event(), so an event that a filter consumes never gets into
    // this list.
    std::vector<QEvent::Type> seen;

protected:
    bool event(QEvent* e) override
    {
        // Recorded first, then passed to the base class so that normal handling continues.
        seen.push_back(e->type());
        return QObject::event(e);
    }
};

TEST_F(PaymentServer, FileOpenEventsAreTakenByTheServer)
{
    const NetworkAddresses a;
    const QString file = QString::fromStdString((m_data.path() / "order.zlnpay").string());
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EventSink app;
    // The sink is the server's parent and deletes it, so there is no delete here. It is also the
    // object whose events the server is expected to intercept.
    auto* server = new ::PaymentServer(&app, false);
    ServerSignals seen;
    seen.Watch(*server);
    server->uiReady();

    // postEvent takes ownership of the events, which is why they are allocated with new. The three
    // file-open events carry a URI, a file name and an empty name.
    QCoreApplication::postEvent(&app, new QFileOpenEvent(QUrl("zelno:" + a.regtest + "?amount=2")));
    QCoreApplication::postEvent(&app, new QFileOpenEvent(file));
    QCoreApplication::postEvent(&app, new QFileOpenEvent(QString()));
    // Posted last as a marker: events of equal priority are delivered in the order posted, so once
    // this one reaches the sink the three before it have been dealt with.
    QCoreApplication::postEvent(&app, new QEvent(QEvent::User));
    ASSERT_TRUE(WaitFor([&] { return std::count(app.seen.begin(), app.seen.end(), QEvent::User) == 1; }));

    ASSERT_EQ(seen.requests.size(), 1U);
    EXPECT_EQ(seen.requests[0].address, a.regtest);
    EXPECT_EQ(seen.requests[0].amount, 200'000'000);
    // Just one message, from the file; the empty name causes neither a request nor a message.
    ASSERT_EQ(seen.messages.size(), 1U);
    EXPECT_EQ(seen.messages[0].title, "Payment request file handling");
    // Consumed, the empty one too; other events pass.
    EXPECT_EQ(std::count(app.seen.begin(), app.seen.end(), QEvent::FileOpen), 0);
}

} // namespace
} // namespace qt_tests
