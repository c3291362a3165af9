#ifndef ZELNO_TEST_INIT_APP_INIT_FIXTURE_H
#define ZELNO_TEST_INIT_APP_INIT_FIXTURE_H

// The first phases of the node's main start-up on a fresh regtest data
// directory, with the node's whole option table, and a tear-down that undoes
// what they did to the process.

#include <addrman.h>
#include <banman.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <init.h>
#include <init/common.h>
#include <interfaces/chain.h>
#include <logging.h>
#include <net.h>
#include <net/local.h>
#include <net_processing.h>
#include <netbase.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <node/node_storage_hooks.h>
#include <node/storage_hooks.h>
#include <node/ui_interface.h>
#include <policy/fees.h>
#include <scheduler.h>
#include <txmempool.h>
#include <util/args.h>
#include <validation.h>
#include <validationinterface.h>
#include <zmq/zmqnotificationinterface.h>

#include <test/init/init_fixture.h>
#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <test/util/args_helpers.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test {

/** Whether text (a log, a message) holds part. */
inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/** A chain client that writes down what start-up asks of it. */
class RecordingClient final : public interfaces::ChainClient
{
public:
    explicit RecordingClient(std::vector<std::string>& calls, bool verifies = true, bool loads = true)
        : m_calls(calls), m_verifies(verifies), m_loads(loads) {}
    void registerRpcs() override { m_calls.push_back("registerRpcs"); }
    bool verify() override
    {
        m_calls.push_back("verify");
        return m_verifies;
    }
    bool load() override { return m_loads; }
    void start(CScheduler&) override {}
    void flush() override {}
    void stop() override {}
    void setMockTime(int64_t) override {}

private:
    std::vector<std::string>& m_calls;
    bool m_verifies;
    bool m_loads;
};

/** Answers the rebuild question and keeps what it asked; while the question is
 *  open it runs `while_open` first (a user or another thread acting meanwhile). */
struct QuestionAnswerer {
    explicit QuestionAnswerer(bool answer, std::function<void()> while_open = {})
        : connection(uiInterface.ThreadSafeQuestion_connect(
              [this, answer, while_open](const bilingual_str& message, const std::string& noninteractive,
                                         const std::string&, unsigned int style) {
                  asked.push_back(message.original + "|" + noninteractive + "|" + std::to_string(style));
                  if (while_open) while_open();
                  return answer;
              })) {}
    std::vector<std::string> asked;
    boost::signals2::scoped_connection connection;
};

/** One start-up of the first phases, undone again when the object goes. */
class StartupRun
{
public:
    /** On a fresh data directory, or on dir (kept). */
    explicit StartupRun(std::optional<std::filesystem::path> dir = std::nullopt)
        : m_path(dir ? *dir : m_own_dir.path())
    {
        SetupServerArgs(m_args);
        // Small caches: the tests need none.
        m_sigcache.emplace("-maxsigcachesize", "1");
    }

    /** The network-specific data directory. */
    std::filesystem::path NetDir() const { return m_path / "regtest"; }
    const std::filesystem::path& Dir() const { return m_path; }
    std::string Log() const { return ReadFileToString(NetDir() / "debug.log"); }

    /** Parses words after -regtest, -datadir, -listen=0 and -listenonion=0 (so
     *  nothing listens or dials the Tor control port unless words say so), then
     *  runs the interfaces step and the phases up to `phases` (0 to 2). */
    bool Start(std::vector<std::string> words, int phases = 2)
    {
        words.insert(words.begin(), {"-regtest", "-datadir=" + m_path.string(), "-listen=0", "-listenonion=0"});
        std::string error;
        EXPECT_TRUE(ParseArgs(m_args, words, error)) << error;
        m_args.SelectConfigNetwork(m_args.GetChainName());
        SelectBaseParams(CBaseChainParams::REGTEST);
        SelectParams(CBaseChainParams::REGTEST);
        if (m_check_parameters && !AppInitParameterInteraction(m_args)) return false;
        m_datadir_arg.emplace("-datadir", m_path.string());
        gArgs.ClearPathCache();
        std::filesystem::create_directories(NetDir());
        init::SetLoggingOptions(m_args);
        LogInstance().m_to_console = false;
        m_node.args = &m_args;
        AppInitInterfaces(m_node);
        for (auto& client : m_clients) m_node.chain_clients.push_back(std::move(client));
        m_clients.clear();
        if (phases == 0) return true;
        // As AppInitMain does before its phases.
        node::SetStorageHooks(&node::NodeStorageHooks());
        if (!AppInitFoundation(m_node)) return false;
        return phases < 2 || AppInitNodeObjects(m_node);
    }

    /** The texts of the message boxes shown so far. */
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> texts;
        for (const auto& box : m_boxes.boxes) texts.push_back(box.message.original);
        return texts;
    }

    StartupRun(const StartupRun&) = delete;
    StartupRun& operator=(const StartupRun&) = delete;

    ~StartupRun()
    {
        // The node's own shutdown, whatever start-up got to; then the context
        // frees what is left (the stem pool, the chain interface) in reverse order.
        if (m_node.args) {
            Interrupt(m_node);
            Shutdown(m_node);
        }
        m_context.reset();
        g_parallel_script_checks = false;
        node::fReindex = false;
        node::SetStorageHooks(nullptr);
        for (int n = 0; n < NET_MAX; ++n) SetReachable(static_cast<Network>(n), true);
        fNameLookup = DEFAULT_NAME_LOOKUP;
        fListen = true;
        fDiscover = true;
        strSubVersion.clear();
        BCLog::Logger& logger = LogInstance();
        logger.DisconnectTestLogger();
        logger.m_to_file = false;
        logger.m_to_console = false;
        logger.DisableCategory(BCLog::ALL);
        m_datadir_arg.reset();
        gArgs.ClearPathCache();
        std::error_code ignored;
        std::filesystem::current_path(m_cwd, ignored);
    }

    TempDir m_own_dir;
    const std::filesystem::path m_path;
    MessageBoxRecorder m_boxes;
    ArgsManager m_args;
    std::unique_ptr<node::NodeContext> m_context{std::make_unique<node::NodeContext>()};
    node::NodeContext& m_node{*m_context};
    /** Whether Start runs the parameter checks (which write process-wide
     *  settings: the test restores them). */
    bool m_check_parameters{false};
    /** Chain clients handed to the context by Start. */
    std::vector<std::unique_ptr<interfaces::ChainClient>> m_clients;

private:
    const std::filesystem::path m_cwd{std::filesystem::current_path()};
    std::optional<ScopedArg> m_sigcache;
    std::optional<ScopedArg> m_datadir_arg;
};

} // namespace test

#endif // ZELNO_TEST_INIT_APP_INIT_FIXTURE_H
