// The single-instance hand-off over the local socket, with the real local
// server in this process: a second zelno-qt, and Python clients that speak the
// stream format from its description (big-endian length, UTF-16BE text), well
// and badly; where the socket lives, who may use it and what it is named.

#include <test/qt/address_helpers.h>
#include <test/qt/modal_answers.h>
#include <test/qt/paymentserver_fixture.h>

#include <interfaces/node.h> // the message styles
#include <util/fs_helpers.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace qt_tests {
namespace {

/** Hands one URI over as a second instance does, then prints "sent". */
constexpr const char* PY_SEND = R"(
import socket, struct, sys
path, uri = sys.argv[1], sys.argv[2]
data = uri.encode('utf-16-be')
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(path)
s.sendall(struct.pack('>I', len(data)) + data)
s.close()
print('sent')
)";

/** Three bad peers at once, then a good one; reports how each bad one ended.
 *  The silent one and the one announcing 0xFFFFFFF0 bytes must be closed by the
 *  server; the third sends half a length word and closes by itself. */
constexpr const char* PY_BAD_PEERS = R"(
import socket, struct, sys
path, uri = sys.argv[1], sys.argv[2]
def peer():
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(120)
    s.connect(path)
    return s
silent = peer()
huge = peer()
huge.sendall(struct.pack('>I', 0xFFFFFFF0) + b'\x00z' * 64)
early = peer()
early.sendall(b'\x00\x00')
early.close()
data = uri.encode('utf-16-be')
good = peer()
good.sendall(struct.pack('>I', len(data)) + data)
good.close()
for name, s in (('silent', silent), ('huge', huge)):
    try:
        while True:
            chunk = s.recv(4096)
            if not chunk:
                print(name, 'closed')
                break
    except ConnectionResetError:
        print(name, 'closed')
    except socket.timeout:
        print(name, 'still open')
)";

/** The name the server must have, from the hash's definition: h = 31h + c over
 *  the UTF-16 code units of the network's data directory, modulo 2^32. */
constexpr const char* PY_NAME = R"(
import os, sys
datadir, subdir = bytes.fromhex(sys.argv[1]).decode('utf-8'), sys.argv[2]
path = os.path.join(datadir, subdir) if subdir else datadir
units = path.encode('utf-16-be', 'surrogatepass')
h = 0
for i in range(0, len(units), 2):
    h = (31 * h + (units[i] << 8 | units[i + 1])) & 0xFFFFFFFF
print('ZelnoQt%d' % h)
)";

mode_t ModeOf(const std::filesystem::path& p, bool* is_socket = nullptr, uid_t* owner = nullptr)
{
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    if (is_socket) *is_socket = S_ISSOCK(st.st_mode);
    if (owner) *owner = st.st_uid;
    return st.st_mode & 07777;
}

ino_t InodeOf(const std::filesystem::path& p)
{
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_ino;
}

QString RegtestURI()
{
    return "zelno:" + StrangerAddress(StrangerKind::MLDSA, 7) + "?amount=1.5&label=Shop";
}

void ExpectShopRequest(const ServerSignals& seen)
{
    ASSERT_EQ(seen.requests.size(), 1U);
    EXPECT_EQ(seen.requests[0].address, StrangerAddress(StrangerKind::MLDSA, 7));
    EXPECT_EQ(seen.requests[0].amount, 150'000'000);
    EXPECT_EQ(seen.requests[0].label, "Shop");
    EXPECT_TRUE(seen.messages.empty());
}

/** Sockets the server still holds. */
int OpenConnections(::PaymentServer& server) { return server.findChildren<QLocalSocket*>().size(); }

std::unique_ptr<QProcess> StartZelnoQt(const std::filesystem::path& datadir, const QStringList& extra)
{
    auto process = std::make_unique<TiedProcess>();
    process->start(ZELNO_QT_PATH, QStringList{"-regtest", "-datadir=" + QString::fromStdString(datadir.string())} +
                                      extra);
    return process;
}

/** A payment server with its local server, watched; ready for the window or not. */
struct Listening {
    explicit Listening(bool ready)
    {
        seen.Watch(server);
        if (ready) server.uiReady();
    }
    ::PaymentServer server{nullptr, true};
    ServerSignals seen;
};

TEST_F(PaymentServer, SecondZelnoQtHandsItsURIOverAndExitsZero)
{
    Listening l(true);
    ::PaymentServer& server = l.server;
    ServerSignals& seen = l.seen;
    ASSERT_NE(server.localServer(), nullptr);

    auto second = StartZelnoQt(m_data.path(), {RegtestURI()});
    ASSERT_TRUE(WaitFor([&] { return second->state() == QProcess::NotRunning && !seen.requests.empty(); }))
        << second->readAllStandardError().toStdString();
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    ExpectShopRequest(seen);
    // It never started a node of its own.
    EXPECT_FALSE(std::filesystem::exists(NetDir() / "debug.log"));
    EXPECT_TRUE(WaitFor([&] { return OpenConnections(server) == 0; }));
}

TEST_F(PaymentServer, PythonClientHandsAURIOver)
{
    Listening l(false);
    ::PaymentServer& server = l.server;
    ServerSignals& seen = l.seen;
    ASSERT_NE(server.localServer(), nullptr);

    // Before the window is ready the URI waits.
    auto client = StartPython(PY_SEND, {::PaymentServer::ipcServerPath(false), RegtestURI()});
    EXPECT_EQ(Finish(*client).trimmed(), "sent");
    ASSERT_TRUE(WaitFor([&] { return OpenConnections(server) == 0; }));
    EXPECT_TRUE(seen.requests.empty());
    server.uiReady();
    ExpectShopRequest(seen);
}

TEST_F(PaymentServer, BadPeersAreDroppedWithoutHoldingTheGuiThread)
{
    Listening l(true);
    ::PaymentServer& server = l.server;
    ServerSignals& seen = l.seen;
    ASSERT_NE(server.localServer(), nullptr);

    int ticks = 0;
    int ticks_at_first_peer = -1;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    QObject::connect(server.localServer(), &QLocalServer::newConnection, [&] {
        if (ticks_at_first_peer < 0) ticks_at_first_peer = ticks;
    });
    ticker.start(10);

    auto client = StartPython(PY_BAD_PEERS, {::PaymentServer::ipcServerPath(false), RegtestURI()});
    const QByteArray out = Finish(*client);
    EXPECT_EQ(out, "silent closed\nhuge closed\n");
    ASSERT_TRUE(WaitFor([&] { return !seen.requests.empty() && OpenConnections(server) == 0; }));
    ExpectShopRequest(seen);
    // A reader that waited on the silent peer would have stopped the timer for
    // the second the peer was given (or, reading blockingly, for its 30 s).
    ASSERT_GE(ticks_at_first_peer, 0);
    EXPECT_GE(ticks - ticks_at_first_peer, 5);
}

TEST_F(PaymentServer, SocketIsTheUsersAloneAndNamedByNetworkAndDataDirectory)
{
    test::TempDir dirs;
    const std::filesystem::path runtime = dirs.path() / "runtime";
    const std::filesystem::path shared_runtime = dirs.path() / "shared-runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::create_directory(shared_runtime);
    ::chmod(runtime.c_str(), 0700);
    ::chmod(shared_runtime.c_str(), 0770);
    const std::filesystem::path accented = dirs.path() / "d\xc3\xa4t\xc3\xa4-\xf0\x9d\x84\x9e";
    std::filesystem::create_directory(accented);

    struct Case {
        const char* name;
        std::filesystem::path datadir;
        std::string chain;
        std::string subdir;
        std::optional<std::filesystem::path> runtime_dir; // $XDG_RUNTIME_DIR
        std::filesystem::path expected_place;             // empty: the per-user temporary one
    };
    const std::vector<Case> cases{
        {"regtest, per-user temporary place", m_data.path(), CBaseChainParams::REGTEST, "regtest", {}, {}},
        {"test network, same directory", m_data.path(), CBaseChainParams::TESTNET, "testnet4", {}, {}},
        {"main network, same directory", m_data.path(), CBaseChainParams::MAIN, "", {}, {}},
        {"another data directory", accented, CBaseChainParams::REGTEST, "regtest", {}, {}},
        {"private runtime directory", m_data.path(), CBaseChainParams::SIGNET, "signet", runtime, runtime},
        {"runtime directory others may use", accented, CBaseChainParams::MAIN, "", shared_runtime, {}},
    };
    std::set<QString> names;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.runtime_dir) {
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(c.runtime_dir->string()));
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
        gArgs.ForceSetArg("-datadir", c.datadir.string());
        gArgs.ClearPathCache();
        SelectParams(c.chain);

        ::PaymentServer server(nullptr, true);
        ASSERT_NE(server.localServer(), nullptr);
        const std::filesystem::path place = c.expected_place.empty() ? SocketDir() : c.expected_place;
        const QByteArray datadir_hex = QByteArray::fromStdString(c.datadir.string()).toHex();
        auto oracle = StartPython(PY_NAME, {QString::fromLatin1(datadir_hex), QString::fromStdString(c.subdir)});
        const QString name = QString::fromUtf8(Finish(*oracle).trimmed());
        EXPECT_EQ(::PaymentServer::ipcServerName(), name);
        names.insert(name);

        const std::filesystem::path socket = place / name.toStdString();
        bool is_socket = false;
        uid_t owner = 0;
        EXPECT_EQ(ModeOf(socket, &is_socket, &owner) & 077, 0U) << "others may use the socket";
        EXPECT_TRUE(is_socket);
        EXPECT_EQ(owner, ::geteuid());
        if (c.expected_place.empty()) {
            EXPECT_EQ(ModeOf(place), 0700U);
        }
    }
    EXPECT_EQ(names.size(), cases.size()) << "two directories or networks share a name";
}

TEST_F(PaymentServer, NoPrivatePlaceMeansNoServerAndTheBox)
{
    test::TempDir elsewhere;
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    const std::vector<Case> cases{
        {"open to others", [](const std::filesystem::path& p) {
             std::filesystem::create_directory(p);
             ::chmod(p.c_str(), 0755);
         }},
        {"a link to a private directory", [&](const std::filesystem::path& p) {
             std::filesystem::create_directory(elsewhere.path() / "private");
             ::chmod((elsewhere.path() / "private").c_str(), 0700);
             std::filesystem::create_directory_symlink(elsewhere.path() / "private", p);
         }},
        {"a file", [](const std::filesystem::path& p) { QFile(QString::fromStdString(p.string())).open(QIODevice::WriteOnly); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(SocketDir());
        c.make(SocketDir());
        ModalAnswers answers;
        ::PaymentServer server(nullptr, true);
        EXPECT_EQ(server.localServer(), nullptr);
        EXPECT_EQ(answers.titles(), QStringList{"Payment request error"});
        EXPECT_EQ(answers.texts(), QStringList{"Cannot start zelno: click-to-pay handler"});
        // Nothing is handed to whatever sits there either.
        EXPECT_TRUE(::PaymentServer::ipcServerPath(false).isEmpty());
    }
    std::filesystem::remove_all(SocketDir());
}

TEST_F(PaymentServer, AnInstanceStartedWhileOneRunsLeavesItsSocket)
{
    Listening l(true);
    ::PaymentServer& first = l.server;
    ServerSignals& seen = l.seen;
    ASSERT_NE(first.localServer(), nullptr);
    const std::filesystem::path socket = ::PaymentServer::ipcServerPath(false).toStdString();
    const ino_t inode = InodeOf(socket);
    ASSERT_NE(inode, 0U);

    {
        // In this process: it finds the first answering and takes nothing, quietly.
        ModalAnswers answers;
        ::PaymentServer second(nullptr, true);
        EXPECT_EQ(second.localServer(), nullptr);
        EXPECT_TRUE(answers.boxes().empty());
    }
    EXPECT_EQ(InodeOf(socket), inode);

    // A zelno-qt without URIs: it stops at the data directory's lock, which this process holds.
    const fs::path netdir(NetDir().string());
    ASSERT_TRUE(LockDirectory(netdir, ".lock"));
    auto second = StartZelnoQt(m_data.path(), {});
    QByteArray err;
    ASSERT_TRUE(WaitFor([&] {
        err += second->readAllStandardError();
        return err.contains("Cannot obtain a lock") || second->state() == QProcess::NotRunning;
    })) << err.toStdString();
    EXPECT_TRUE(err.contains("Cannot obtain a lock")) << err.toStdString();
    second->kill();
    second->waitForFinished(PATIENCE_MS);
    UnlockDirectory(netdir, ".lock");
    EXPECT_EQ(InodeOf(socket), inode);

    auto client = StartPython(PY_SEND, {QString::fromStdString(socket.string()), RegtestURI()});
    EXPECT_EQ(Finish(*client).trimmed(), "sent");
    ASSERT_TRUE(WaitFor([&] { return !seen.requests.empty(); }));
    ExpectShopRequest(seen);
}

TEST_F(PaymentServer, AnInstanceLeftWithoutTheHandlerTellsTheUserOnceItsWindowIsReady)
{
    // The first instance answers, so the second, whose hand-off failed, gets no
    // server: what it saved is still its own, later links go to the first.
    Listening first(true);
    ASSERT_NE(first.server.localServer(), nullptr);
    ModalAnswers answers;
    ::PaymentServer second(nullptr, true);
    ASSERT_EQ(second.localServer(), nullptr);
    ServerSignals seen;
    seen.Watch(second);
    second.handleURIOrFile(RegtestURI());
    EXPECT_TRUE(seen.messages.empty()) << "told before there is a window to tell it";

    second.uiReady();
    second.uiReady();
    ASSERT_EQ(seen.messages.size(), 1U);
    EXPECT_EQ(seen.messages[0].title, "URI handling");
    EXPECT_EQ(seen.messages[0].text, "Another Zelno Core window handles the payment links of this data directory: "
                                     "zelno: links opened from now on will not reach this window.");
    EXPECT_EQ(seen.messages[0].style, unsigned{CClientUIInterface::STYLE_WARNING});
    seen.messages.clear();
    ExpectShopRequest(seen);
    EXPECT_TRUE(answers.boxes().empty());
    EXPECT_TRUE(first.seen.messages.empty());
}

TEST_F(PaymentServer, SocketLeftByAnEndedInstanceIsReplaced)
{
    const QString path = ::PaymentServer::ipcServerPath(true);
    {
        // A listener that goes away without removing its file, as after a crash.
        QLocalServer crashed;
        ASSERT_TRUE(crashed.listen(path));
        const std::string keep = path.toStdString() + ".kept";
        ASSERT_EQ(::link(path.toStdString().c_str(), keep.c_str()), 0);
        crashed.close();
        ASSERT_EQ(::rename(keep.c_str(), path.toStdString().c_str()), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(path.toStdString()));
    Listening l(true);
    ::PaymentServer& server = l.server;
    ServerSignals& seen = l.seen;
    ASSERT_NE(server.localServer(), nullptr);
    auto client = StartPython(PY_SEND, {path, RegtestURI()});
    EXPECT_EQ(Finish(*client).trimmed(), "sent");
    ASSERT_TRUE(WaitFor([&] { return !seen.requests.empty(); }));
    ExpectShopRequest(seen);
}

} // namespace
} // namespace qt_tests
