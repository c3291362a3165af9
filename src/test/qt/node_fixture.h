#ifndef ZELNO_TEST_QT_NODE_FIXTURE_H
#define ZELNO_TEST_QT_NODE_FIXTURE_H

// The GUI tests' node: a real regtest node started in this process the way
// zelno-qt starts it (options, baseInitialize and appInitMain through
// interfaces::MakeNode over a NodeContext), on a temporary data directory,
// listening on 127.0.0.1 at a free port and dialling nobody. One node at a time
// per process; a test that stops it may start another. Peers are zelnod
// processes on data directories of their own that dial the node's port.

#include <test/qt/qt_fixture.h>

#include <interfaces/node.h>
#include <node/context.h>
#include <test/lib/paths.h>
#include <test/lib/timeout_factor.h>

#include <univalue.h>

#include <QtGlobal>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qt_tests {

/** How long a test waits for the node or a peer; never reached by a passing test.
 *  Scaled for a sanitized build, whose wallet creation alone may take half a
 *  minute on a loaded machine. */
inline const int PATIENCE_MS = 30'000 * test::TimeoutFactor();

/** A free TCP port on 127.0.0.1 (asked of the kernel, then released). */
uint16_t FreePort();

class TestNode
{
public:
    /** Starts the node; extra options come after the standard ones. A failed
     *  start leaves started() false and fails the current test, unless only the
     *  port was taken (portTaken) while the test may run again elsewhere. */
    explicit TestNode(const std::vector<std::string>& extra_args = {});
    ~TestNode();
    TestNode(const TestNode&) = delete;
    TestNode& operator=(const TestNode&) = delete;

    bool started() const { return m_started; }
    /** The start failed because another program bound the port between its
     *  draw and the node's bind (the machine is shared). */
    bool portTaken() const { return m_port_taken; }
    /** Why the start failed: the error lines of its log and its messages. */
    const std::string& startErrors() const { return m_start_errors; }
    interfaces::Node& node() { return *m_node; }
    uint16_t port() const { return m_port; }
    /** The -datadir and the regtest directory inside it. */
    const std::filesystem::path& dataDir() const { return m_dir.path(); }
    std::filesystem::path netDir() const { return m_dir.path() / "regtest"; }

    /** An RPC call on the node's table; params are JSON texts. Errors are thrown. */
    UniValue Rpc(const std::string& method, const std::vector<std::string>& params = {});
    /** Mines n blocks to a fixed script; returns their hashes. */
    std::vector<std::string> Generate(int n);

private:
    test::TempDir m_dir;
    uint16_t m_port;
    std::unique_ptr<node::NodeContext> m_context;
    std::unique_ptr<interfaces::Node> m_node;
    bool m_based{false};
    bool m_started{false};
    bool m_port_taken{false};
    std::string m_start_errors;
};

/** A zelnod process on a data directory of its own that dials 127.0.0.1:port. */
class ZelnodPeer
{
public:
    explicit ZelnodPeer(uint16_t port, const std::vector<std::string>& extra_args = {});
    ~ZelnodPeer();
    ZelnodPeer(const ZelnodPeer&) = delete;
    ZelnodPeer& operator=(const ZelnodPeer&) = delete;

    bool running() const { return m_pid > 0; }
    /** SIGTERM and wait; the exit code, -1 for an abnormal end or no process. */
    int Stop();

private:
    test::TempDir m_dir;
    pid_t m_pid{-1};
};

/** Spins the event loop until pred holds; false after the patience. */
bool WaitFor(const std::function<bool()>& pred, int timeout_ms = PATIENCE_MS);

/** The suite base of tests with a node: started on demand, stopped at the end.
 *  A process runs one node in its life (the node's RPC start and stop are once
 *  per process), so when an earlier test of this process had one, the test is
 *  run again alone in a fresh process of the binary and its verdict taken over.
 *  Tests start with ZELNO_START_NODE. */
class NodeTest : public QtTest
{
protected:
    void TearDown() override;
    /** True when the node runs here; false when it did not start (the test
     *  failed) or when the test ran in a child process. */
    bool StartNode(const std::vector<std::string>& extra_args = {});

    std::unique_ptr<TestNode> m_node;
};

} // namespace qt_tests

/** Starts the test's node, or leaves the test when it runs elsewhere or failed to start. */
#define ZELNO_START_NODE(...)                                                                                        \
    do {                                                                                                             \
        if (!StartNode(__VA_ARGS__)) return;                                                                         \
    } while (0)

#endif // ZELNO_TEST_QT_NODE_FIXTURE_H
