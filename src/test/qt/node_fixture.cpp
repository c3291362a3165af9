#include <test/qt/node_fixture.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <init.h>
#include <logging.h>
#include <net.h>
#include <net/local.h>
#include <netbase.h>
#include <node/ui_interface.h>
#include <node/blockstorage.h>
#include <util/args.h>
#include <util/settings.h>
#include <validation.h>

#include <test/lib/tied_children.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <csignal>
#include <stdexcept>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qt_tests {

namespace {

bool g_node_running{false};
/** The node's RPC start and stop happen once per process: a second node needs a process of its own. */
bool g_node_ran{false};

/** The environment variable that counts a test's starts on fresh ports. */
constexpr const char* START_ATTEMPT_ENV = "ZELNO_TEST_QT_START_ATTEMPT";
/** Starts on a fresh port, each in a process of its own, before a taken port fails the test. */
constexpr int START_ATTEMPTS = 3;

int StartAttempt()
{
    const char* env = std::getenv(START_ATTEMPT_ENV);
    const int attempt = env ? std::atoi(env) : 1;
    return attempt > 0 ? attempt : 1;
}

/** A child's output with its test failures copied to the front: the GUI's
 *  debug lines around them run to hundreds, which a shortened log cuts. */
std::string FailuresFirst(const std::string& text)
{
    std::string failures;
    bool in_failure = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        if (line.find(": Failure") != std::string_view::npos) in_failure = true;
        // A failure's text ends at the next line of the runner or of the GUI.
        else if (in_failure && (line.starts_with("[") || line.starts_with("\""))) in_failure = false;
        if (in_failure) failures.append(line).append("\n");
        start = end + 1;
    }
    if (failures.empty()) return text;
    return "its failures:\n" + failures + "its whole output:\n" + text;
}

/** Runs the current test alone in a fresh process of this binary; its output
 *  goes into the failure message when it fails. */
void RunTestInChild()
{
    const ::testing::TestInfo& info = *::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info.test_suite_name() + "." + info.name();
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = test::SpawnTiedChild({"/proc/self/exe", filter}, {.out_fd = out[1], .out_path = {}, .err_to_out = true});
    ::close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR);) {
        if (n > 0) text.append(buf, n);
    }
    ::close(out[0]);
    ASSERT_GT(pid, 0) << "could not run the test in a process of its own";
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The status says what the output may not: a sanitizer's leak check at exit
    // fails a child whose tests all passed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "in a process of its own, "
        << (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                              : "killed by signal " + std::to_string(WTERMSIG(status)))
        << ":\n" << FailuresFirst(text);
}

/** What a node's start-up leaves in the process, put back for the next one. */
void ResetProcessState()
{
    node::fReindex = false;
    node::fImporting = false;
    g_parallel_script_checks = false;
    for (int n = 0; n < NET_MAX; ++n) SetReachable(static_cast<Network>(n), true);
    fNameLookup = DEFAULT_NAME_LOOKUP;
    ClearProxiesForTesting();
    nMaxTipAge = DEFAULT_MAX_TIP_AGE;
    fListen = true;
    fDiscover = true;
    strSubVersion.clear();
    BCLog::Logger& logger = LogInstance();
    logger.DisconnectTestLogger();
    logger.m_to_file = false;
    logger.m_to_console = false;
    logger.DisableCategory(BCLog::ALL);
    gArgs.LockSettings([](util::Settings& settings) { settings = util::Settings{}; });
    gArgs.ClearPathCache();
}

/** The error lines of a failed start's log (a failed bind names no error) and
 *  the messages it showed: the data directory goes with the test, so the reason
 *  has to be in the failure message. */
std::string StartErrors(const std::filesystem::path& log, const std::string& messages)
{
    std::ifstream in{log};
    std::string line, errors;
    while (std::getline(in, line)) {
        if (line.find("rror") != std::string::npos || line.find("Unable to bind") != std::string::npos) {
            errors += line + "\n";
        }
    }
    errors += messages;
    return errors.empty() ? "(no error in " + log.string() + " and no message)" : errors;
}

} // namespace

namespace {
/** Binds a loopback TCP socket to the port (0: any) and gives the port bound, or 0. */
uint16_t ProbePort(uint16_t wanted)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(wanted);
    socklen_t len = sizeof(addr);
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}
} // namespace

uint16_t FreePort()
{
    // Drawn below the kernel's range for outgoing connections, so that no
    // client socket of a test running beside this one takes the port before
    // the node binds it.
    int floor = 32768;
    if (std::ifstream range{"/proc/sys/net/ipv4/ip_local_port_range"}; !(range >> floor)) floor = 32768;
    if (floor > 12000) {
        std::random_device seed;
        std::mt19937 draw{seed()};
        std::uniform_int_distribution<int> ports{10000, floor - 1};
        for (int i = 0; i < 100; ++i) {
            if (const uint16_t port = ProbePort(static_cast<uint16_t>(ports(draw)))) return port;
        }
    }
    return ProbePort(0);
}

TestNode::TestNode(const std::vector<std::string>& extra_args) : m_port(FreePort())
{
    if (g_node_running) {
        ADD_FAILURE() << "one test node at a time";
        return;
    }
    static const bool registered = [] {
        SetupServerArgs(gArgs);
        return true;
    }();
    (void)registered;

    const std::string port = std::to_string(m_port);
    std::vector<std::string> words{"test_qt",
                                   "-regtest",
                                   "-datadir=" + m_dir.path().string(),
                                   "-bind=127.0.0.1:" + port,
                                   "-port=" + port,
                                   "-dnsseed=0",
                                   "-fixedseeds=0",
                                   "-listenonion=0",
                                   "-discover=0",
                                   "-printtoconsole=0",
                                   "-maxsigcachesize=1",
                                   "-dbcache=4"};
    words.insert(words.end(), extra_args.begin(), extra_args.end());
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());

    ResetProcessState();
    std::string error;
    if (!gArgs.ParseParameters(static_cast<int>(argv.size()), argv.data(), error) ||
        !gArgs.ReadConfigFiles(error, true)) {
        ADD_FAILURE() << "options: " << error;
        return;
    }
    SelectParams(gArgs.GetChainName());
    if (!gArgs.InitSettings(error)) {
        ADD_FAILURE() << "settings: " << error;
        return;
    }
    g_node_running = true;
    m_context = std::make_unique<node::NodeContext>();
    m_context->args = &gArgs;
    m_node = interfaces::MakeNode(m_context.get());
    m_node->initLogging();
    m_node->initParameterInteraction();
    // Nothing shows the start's messages here: they go into the failure message.
    std::string messages;
    boost::signals2::scoped_connection shown = uiInterface.ThreadSafeMessageBox_connect(
        [&](const bilingual_str& message, const std::string&, unsigned int) {
            messages += "message: " + message.original + "\n";
            return false;
        });
    m_based = m_node->baseInitialize();
    interfaces::BlockAndHeaderTipInfo tip{};
    m_started = m_based && m_node->appInitMain(&tip);
    shown.disconnect();
    if (m_started) return;
    m_start_errors = StartErrors(netDir() / "debug.log", messages);
    m_port_taken = m_start_errors.find("Unable to bind to 127.0.0.1:" + port + " ") != std::string::npos;
    if (!m_port_taken) ADD_FAILURE() << "the node did not start:\n" << m_start_errors;
}

TestNode::~TestNode()
{
    if (!m_node) return;
    // Before the data directory is ours nothing was made.
    if (m_based) m_node->appShutdown();
    m_node.reset();
    m_context.reset();
    ResetProcessState();
    g_node_running = false;
}

UniValue TestNode::Rpc(const std::string& method, const std::vector<std::string>& params)
{
    UniValue array(UniValue::VARR);
    for (const std::string& param : params) {
        UniValue value;
        if (!value.read(param)) throw std::runtime_error("not JSON: " + param);
        array.push_back(value);
    }
    return m_node->executeRpc(method, array, "");
}

std::vector<std::string> TestNode::Generate(int n)
{
    // Anyone can spend OP_TRUE: the tests need blocks, not coins.
    const std::string descriptor = Rpc("getdescriptorinfo", {"\"raw(51)\""})["descriptor"].get_str();
    const UniValue hashes = Rpc("generatetodescriptor", {std::to_string(n), "\"" + descriptor + "\""});
    std::vector<std::string> out;
    for (size_t i = 0; i < hashes.size(); ++i) out.push_back(hashes[i].get_str());
    return out;
}

ZelnodPeer::ZelnodPeer(uint16_t port, const std::vector<std::string>& extra_args)
{
    std::vector<std::string> words{ZELNOD_PATH,
                                   "-regtest",
                                   "-datadir=" + m_dir.path().string(),
                                   "-addnode=127.0.0.1:" + std::to_string(port),
                                   "-listen=0",
                                   "-dnsseed=0",
                                   "-fixedseeds=0",
                                   "-listenonion=0",
                                   "-discover=0",
                                   "-printtoconsole=0",
                                   "-maxsigcachesize=1",
                                   "-dbcache=4"};
    words.insert(words.end(), extra_args.begin(), extra_args.end());
    m_pid = test::SpawnTiedChild(words, {.out_path = (m_dir.path() / "zelnod.out").string(), .err_to_out = true});
    if (m_pid <= 0) ADD_FAILURE() << "zelnod did not start";
}

int ZelnodPeer::Stop()
{
    if (m_pid <= 0) return -1;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(m_pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    m_pid = -1;
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ZelnodPeer::~ZelnodPeer() { Stop(); }

bool WaitFor(const std::function<bool()>& pred, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!pred()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

void NodeTest::TearDown()
{
    m_node.reset();
    QtTest::TearDown();
}

bool NodeTest::StartNode(const std::vector<std::string>& extra_args)
{
    if (g_node_ran) {
        RunTestInChild();
        return false;
    }
    g_node_ran = true;
    m_node = std::make_unique<TestNode>(extra_args);
    if (m_node->portTaken()) {
        const std::string errors = m_node->startErrors();
        m_node.reset();
        if (StartAttempt() >= START_ATTEMPTS) {
            ADD_FAILURE() << "the node did not start, its port taken " << START_ATTEMPTS << " times:\n" << errors;
            return false;
        }
        // A node starts once per process: the test runs again in a fresh one, on a fresh port.
        ::setenv(START_ATTEMPT_ENV, std::to_string(StartAttempt() + 1).c_str(), 1);
        RunTestInChild();
        return false;
    }
    return m_node->started();
}

} // namespace qt_tests
