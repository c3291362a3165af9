// The first two phases of the node's main start-up on a temporary regtest data
// directory: PID file, script checking, scheduler, RPC servers, the node objects
// and the network settings.
#include <addrman.h>
#include <crypto/common.h>
#include <hash.h>
#include <init.h>
#include <init/common.h>
#include <interfaces/node.h>
#include <net.h>
#include <net/local.h>
#include <netbase.h>
#include <node/node_storage_hooks.h>
#include <node/transaction.h>
#include <node/storage_hooks.h>
#include <policy/fees.h>
#include <rpc/server.h>
#include <serialize.h>
#include <txmempool.h>
#include <validation.h>
#include <validationinterface.h>
#include <node/ui_interface.h>

#include <test/init/app_init_fixture.h>
#include <test/lib/asmap_program.h>
#include <test/lib/latch.h>

#include <gtest/gtest.h>

#include <fstream>
#include <chrono>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>

#include <unistd.h>

namespace test {
namespace {

TEST(NodeContextTest, EmptyContextHasANeutralInterruptionPoint)
{
    auto node = std::make_unique<node::NodeContext>();
    EXPECT_FALSE(node->args || node->init || node->wallet_client);
    EXPECT_TRUE(node->chain_clients.empty());
    // The context must come with a callable already in place, because calling an empty
    // std::function throws std::bad_function_call.
    EXPECT_NO_THROW(node->rpc_interruption_point());
    // Destroying a context that was never filled has to work too, so it is done inside the test
    // rather than left to the end of the scope.
    node.reset();
}

// Covers the three ways to place the file: the default name, a relative path and an absolute one.
// Each run goes through the first phase only, which is enough to write it.
TEST(AppInitTest, WritesThePidFileWhereThePidOptionSays)
{
    const std::string pid = std::to_string(::getpid()) + "\n";
    {
        StartupRun run;
        ASSERT_TRUE(run.Start({}, 1));
        EXPECT_EQ(ReadFileToString(run.NetDir() / "zelnod.pid"), pid);
        EXPECT_EQ(GetPidFile(run.m_args).string(), (run.NetDir() / "zelnod.pid").string());
    }
    {
        // Relative: in the network's data directory.
        StartupRun run;
        ASSERT_TRUE(run.Start({"-pid=sub.pid"}, 1));
        EXPECT_EQ(ReadFileToString(run.NetDir() / "sub.pid"), pid);
    }
    const TempDir elsewhere;
    StartupRun run;
    // An absolute path is taken as it stands, outside the node's own data directory.
    ASSERT_TRUE(run.Start({"-pid=" + (elsewhere.path() / "abs.pid").string()}, 1));
    EXPECT_EQ(ReadFileToString(elsewhere.path() / "abs.pid"), pid);
}

// Pins the order of the first steps: the PID file comes before the log file is opened and before
// the scheduler is made, so a failure here must leave neither behind.
TEST(AppInitTest, UnwritablePidFileStopsStartUpBeforeLogging)
{
    StartupRun run;
    std::filesystem::create_directories(run.NetDir());
    // A path that leads through a plain file cannot be opened by any user, so the failure does not
    // depend on permissions and also happens when the tests run as root.
    WriteTextFile(run.NetDir() / "plainfile", "not a directory");
    const std::filesystem::path pid = run.NetDir() / "plainfile" / "x.pid";
    EXPECT_FALSE(run.Start({"-pid=" + pid.string()}));
    ASSERT_EQ(run.m_boxes.boxes.size(), 1u);
    EXPECT_EQ(run.m_boxes.boxes[0].message.original, "Unable to create the PID file '" + pid.string() + "': Not a directory");
    EXPECT_FALSE(std::filesystem::exists(run.NetDir() / "debug.log"));
    EXPECT_FALSE(run.m_node.scheduler);
}

TEST(AppInitTest, FoundationWithoutServerStartsWorkersAndSchedulerButNoHttp)
{
    StartupRun run;
    std::vector<std::string> calls;
    run.m_clients.push_back(std::make_unique<RecordingClient>(calls));
    // The option counts the thread that validates the block as well, so 3 means that one plus 2
    // additional workers, the number the log gives.
    ASSERT_TRUE(run.Start({"-par=3"}, 1));
    // Only the registration belongs to the first phase. The client's verify call comes in the
    // second, as the test of the node objects shows.
    EXPECT_EQ(calls, std::vector<std::string>{"registerRpcs"});
    EXPECT_TRUE(run.m_boxes.boxes.empty());
    const std::string log = run.Log();
    EXPECT_TRUE(Contains(log, "Script verification uses 2 additional threads\n")) << log;
    EXPECT_TRUE(Contains(log, "Using at most "));
    EXPECT_FALSE(Contains(log, "HTTP server"));
    EXPECT_TRUE(g_parallel_script_checks);

    // The scheduler thread carries the validation events.
    ASSERT_TRUE(run.m_node.scheduler);
    // Starts as the id of no thread, so an event that never ran could not match. The callback
    // writes to this local by reference, which makes the wait for the queue necessary before it is
    // read.
    std::thread::id delivered_on;
    CallFunctionInValidationInterfaceQueue([&] { delivered_on = std::this_thread::get_id(); });
    SyncWithValidationInterfaceQueue();
    EXPECT_EQ(delivered_on, run.m_node.scheduler->m_thread.get_id());
}

TEST(AppInitTest, ScriptWorkerCountFollowsPar)
{
    // Workers are the option's value less the calling thread, with a ceiling of 15: 1 gives 0, 2
    // gives 1, and 100 would give 99 but stops at 15. The parallel flag is process-wide and has to
    // follow in every round, being false when there is no worker.
    for (const auto& [par, workers] : std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {100, 15}}) {
        StartupRun run;
        ASSERT_TRUE(run.Start({"-par=" + std::to_string(par)}, 1));
        EXPECT_TRUE(Contains(run.Log(), "Script verification uses " + std::to_string(workers) + " additional threads\n"))
            << "-par=" << par;
        EXPECT_EQ(g_parallel_script_checks, workers > 0);
    }
}

TEST(AppInitTest, ServerWithAnInvalidRpcPortStopsStartUp)
{
    StartupRun run;
    // The HTTP server reads the process's options, as in the node.
    const test::ScopedArg port{"-rpcport", "70000"};
    // Port numbers end at 65535, so 70000 is a well-formed number that still cannot be a port.
    EXPECT_FALSE(run.Start({"-server", "-rpcport=70000"}, 1)) << run.Log();
    const std::vector<std::string> messages = run.Messages();
    ASSERT_FALSE(messages.empty());
    // The general message comes last. The detailed reason may be in the log or in the first
    // message, so the check below looks through both joined together.
    EXPECT_EQ(messages.back(), "Unable to start HTTP server. See debug log for details.");
    EXPECT_TRUE(Contains(run.Log() + messages.front(), "Invalid port specified in -rpcport: '70000'")) << run.Log();
}

TEST(AppInitTest, RelativeDatadirIsLoggedAsFragile)
{
    StartupRun run;
    const std::filesystem::path cwd = std::filesystem::current_path();
    // The option is relative to the working directory, so the whole process is moved into the
    // temporary directory for the length of the start-up.
    std::filesystem::current_path(run.Dir());
    std::filesystem::create_directories(run.Dir() / "rel" / "regtest");
    const bool started = run.Start({"-datadir=rel"}, 1);
    // Put back before the first assertion: a failed ASSERT leaves the function at once and would
    // strand the later tests in a directory that is about to be removed.
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(started);
    // Read by its full path, since the option moved the data directory, and the log with it, below
    // the directory of this run.
    const std::string log = ReadFileToString(run.Dir() / "rel" / "regtest" / "debug.log");
    EXPECT_TRUE(Contains(log, "Warning: relative datadir option 'rel' specified, which will be interpreted relative to "
                              "the current working directory '" + run.Dir().string() + "'"))
        << log;
}

TEST(AppInitTest, NodeObjectsInDeclarationOrder)
{
    StartupRun run;
    std::vector<std::string> calls;
    run.m_clients.push_back(std::make_unique<RecordingClient>(calls));
    ASSERT_TRUE(run.Start({}));
    // The first phase registers the RPCs and the second verifies. Loading the client is a later
    // step, so it must not show up here.
    EXPECT_EQ(calls, (std::vector<std::string>{"registerRpcs", "verify"}));
    EXPECT_TRUE(run.m_node.addrman && run.m_node.banman && run.m_node.connman && run.m_node.fee_estimator && run.m_node.mempool &&
                run.m_node.stempool && run.m_node.chainman && run.m_node.peerman);
    // Both pools answer the same question about their kind, so this catches the two being swapped
    // when they are made.
    EXPECT_FALSE(run.m_node.mempool->IsStemPool());
    EXPECT_TRUE(run.m_node.stempool->IsStemPool());
    EXPECT_EQ(strSubVersion, "/Zelno:0.3.1/");
    // Without an asmap file the address manager groups peers by their /16 prefix; the asmap test
    // at the end of the file covers the other wording.
    EXPECT_TRUE(Contains(run.Log(), "Using /16 prefix for IP bucketing\n"));
    EXPECT_FALSE(g_zmq_notification_interface);
}

TEST(AppInitTest, BlocksOnlyKeepsNoFeeEstimator)
{
    StartupRun run;
    ASSERT_TRUE(run.Start({"-blocksonly"}));
    EXPECT_FALSE(run.m_node.fee_estimator);
    EXPECT_TRUE(run.m_node.mempool);
    // The chain interface has to cope with the missing estimator and answer 0 instead of reaching
    // through a null pointer.
    EXPECT_EQ(run.m_node.chain->estimateMaxBlocks(), 0u);
}

TEST(AppInitTest, FailingChainClientStopsStartUpQuietly)
{
    StartupRun run;
    std::vector<std::string> calls;
    run.m_clients.push_back(std::make_unique<RecordingClient>(calls, /*verifies=*/false));
    // Verification comes before the node objects are made, so a refusal leaves no address manager.
    // Start-up shows no message of its own for it.
    EXPECT_FALSE(run.Start({}));
    EXPECT_TRUE(run.m_boxes.boxes.empty());
    EXPECT_FALSE(run.m_node.addrman);
}

// The whole start-up and shutdown, once per process (warm-up ends only once).
TEST(AppInitTest, StartsOnTheGenesisChainAndShutsDownInOrder)
{
    StartupRun run;
    // With 0 the fixture runs none of the phases itself, which leaves all of them to the
    // AppInitMain call below.
    ASSERT_TRUE(run.Start({"-connect=0", "-dnsseed=0"}, 0));
    init::SetGlobals(); // as the sanity checks do; Shutdown undoes it
    std::vector<std::string> progress;
    // Declared after the vector its handler writes to, so it is destroyed first and disconnects
    // before the vector goes away.
    boost::signals2::scoped_connection progress_connection =
        uiInterface.InitMessage_connect([&](const std::string& text) { progress.push_back(text); });
    interfaces::BlockAndHeaderTipInfo tip{};
    ASSERT_TRUE(AppInitMain(run.m_node, &tip));
    EXPECT_EQ(&node::GetStorageHooks(), &node::NodeStorageHooks());
    // The chain holds nothing but the genesis block, so block and header height are both 0 and the
    // time is that of the genesis block. The values show that the import step filled in the
    // caller's structure.
    EXPECT_EQ(tip.block_height, 0);
    EXPECT_EQ(tip.header_height, 0);
    EXPECT_EQ(tip.block_time, Params().GenesisBlock().GetBlockTime());
    EXPECT_TRUE(std::filesystem::exists(run.NetDir() / "zelnod.pid"));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), "Done loading");
    // The end of the RPC warm-up cannot be taken back within a process, which is why this path is
    // walked in a single test.
    EXPECT_FALSE(RPCIsInWarmup(nullptr));

    Interrupt(run.m_node);
    Shutdown(run.m_node);
    // A second call finds nothing left to do.
    run.m_node.args = &run.m_args;
    // The first call cleared args. With it set again the second one runs its steps over an emptied
    // context, and it is this call that finds no PID file and logs so.
    Shutdown(run.m_node);
    const std::string log = run.Log();
    EXPECT_TRUE(Contains(log, "Shutdown: done\n"));
    EXPECT_TRUE(Contains(log, "Shutdown: Unable to remove PID file: File does not exist\n"));
    EXPECT_FALSE(std::filesystem::exists(run.NetDir() / "zelnod.pid"));
    EXPECT_TRUE(std::filesystem::exists(run.NetDir() / "mempool.dat"));
    EXPECT_FALSE(run.m_node.chainman || run.m_node.mempool || run.m_node.connman || run.m_node.scheduler);
    // The stem pool is the exception: the shutdown leaves it in the context while the main pool
    // and the other objects checked above are gone.
    EXPECT_TRUE(run.m_node.stempool);
}

TEST(AppInitTest, ConnectionManagerOptions)
{
    // The limit is a process-wide variable, so it is kept here and put back after the loop for the
    // tests that follow.
    const int saved_max = nMaxConnections;
    // Full-relay peers are served first, up to 8, and block-relay peers get what is left, up to 2.
    // A limit of 5 gives 5 and 0, 9 gives 8 and 1, and 125 reaches both ceilings with 8 and 2.
    for (const auto& [max, full, block] : std::vector<std::tuple<int, int, int>>{{5, 5, 0}, {9, 8, 1}, {125, 8, 2}}) {
        StartupRun run;
        ASSERT_TRUE(run.Start({}, 0));
        nMaxConnections = max;
        CConnman::Options options;
        ASSERT_TRUE(FillConnectionOptions(run.m_args, run.m_node, options));
        EXPECT_EQ(options.max_connections, max);
        EXPECT_EQ(options.max_outbound_full_relay, full) << max;
        EXPECT_EQ(options.max_outbound_block_relay, block) << max;
        EXPECT_TRUE(options.bind_on_any);
        EXPECT_TRUE(options.use_addrman_outgoing);
        // No "=onion" bind: the default onion target of regtest.
        ASSERT_EQ(options.onion_binds.size(), 1u);
        EXPECT_EQ(options.onion_binds[0].ToStringIPPort(), "127.0.0.1:18543");
    }
    nMaxConnections = saved_max;

    {
        StartupRun run;
        // Mixes two onion binds with a plain one. They end up in separate lists, the first onion
        // bind is the one used for the onion service, and the plain bind without a port gets the
        // regtest port 18444.
        ASSERT_TRUE(run.Start({"-bind=127.0.0.1:9000=onion", "-bind=127.0.0.1:9001=onion", "-bind=127.0.0.1", "-listenonion"}, 0));
        CConnman::Options options;
        ASSERT_TRUE(FillConnectionOptions(run.m_args, run.m_node, options));
        ASSERT_EQ(options.onion_binds.size(), 2u);
        EXPECT_EQ(options.onion_binds[0].ToStringIPPort(), "127.0.0.1:9000");
        ASSERT_EQ(options.binds.size(), 1u);
        EXPECT_EQ(options.binds[0].ToStringIPPort(), "127.0.0.1:18444");
        // Naming an address explicitly turns off listening on every interface.
        EXPECT_FALSE(options.bind_on_any);
        EXPECT_EQ(run.Messages(), std::vector<std::string>{"More than one onion bind address is provided. Using "
                                                           "127.0.0.1:9000 for the automatically created Tor onion service."});
    }
    {
        StartupRun run;
        // The suffix is not one the option knows, so it is not cut off and the whole text is tried
        // as an address, as the message shows.
        ASSERT_TRUE(run.Start({"-bind=127.0.0.1=tor"}, 0));
        CConnman::Options options;
        EXPECT_FALSE(FillConnectionOptions(run.m_args, run.m_node, options));
        EXPECT_EQ(run.Messages(), std::vector<std::string>{"Cannot resolve -bind address: '127.0.0.1=tor'"});
    }
    for (const auto& [connect, specified] : std::vector<std::pair<std::string, size_t>>{{"0", 0}, {"127.0.0.1:18444", 1}}) {
        StartupRun run;
        ASSERT_TRUE(run.Start({"-connect=" + connect, "-i2psam="}, 0));
        CConnman::Options options;
        ASSERT_TRUE(FillConnectionOptions(run.m_args, run.m_node, options));
        // Both forms stop the node from choosing peers out of its address manager. The value 0
        // adds no peer in exchange, while an address becomes the single specified one.
        EXPECT_FALSE(options.use_addrman_outgoing);
        EXPECT_EQ(options.specified_outgoing.size(), specified) << connect;
        EXPECT_FALSE(IsReachable(NET_I2P));
    }
    // The upload target in MiB unless a unit suffix says otherwise; a value that
    // is no byte count stops start-up instead of meaning "no limit".
    for (const auto& [value, bytes] : std::vector<std::pair<std::string, uint64_t>>{
             {"0", 0}, {"5", 5 << 20}, {"5000k", 5'000'000}, {"2G", uint64_t{2} << 30}}) {
        StartupRun run;
        ASSERT_TRUE(run.Start({"-maxuploadtarget=" + value}, 0));
        CConnman::Options options;
        ASSERT_TRUE(FillConnectionOptions(run.m_args, run.m_node, options)) << value;
        // The case of the suffix matters: a bare 5 is 5 * 1048576 = 5242880 bytes, the small k
        // counts in thousands, so 5000k is 5000000, and the capital G is binary, so 2G is
        // 2147483648.
        EXPECT_EQ(options.max_outbound_limit, bytes) << value;
    }
    for (const std::string value : {"5 MiB", "-1"}) {
        StartupRun run;
        ASSERT_TRUE(run.Start({"-maxuploadtarget=" + value}, 0));
        CConnman::Options options;
        // The value is judged when the connection options are filled, and the message quotes it
        // exactly as it was given.
        EXPECT_FALSE(FillConnectionOptions(run.m_args, run.m_node, options));
        EXPECT_EQ(run.Messages(), std::vector<std::string>{"Unable to parse -maxuploadtarget: '" + value + "'"});
    }
}

// Three runs share one directory: the first makes the databases, the second meets a damaged block
// index and is told not to rebuild, and the third is told to rebuild.
TEST(AppInitTest, ChainLoadWithTheRebuildQuestion)
{
    const TempDir dir;
    {
        // The run is scoped so that it has closed the databases before the file is overwritten.
        // CURRENT is the file in which LevelDB keeps the name of its live manifest, so with
        // garbage in it the database does not open.
        StartupRun run(dir.path());
        ASSERT_TRUE(run.Start({}));
        ASSERT_TRUE(AppInitLoadChain(run.m_node));
    }
    // A damaged block index.
    WriteTextFile(dir.path() / "regtest" / "blocks" / "index" / "CURRENT", "garbage\n");
    // The answerer records a question as one string: the message, the text for a node without a
    // user interface and the style flags, joined by bars.
    const std::string question =
        "Error opening block database.\n\nDo you want to rebuild the block database now?|Error opening block "
        "database.\nPlease restart with -reindex or -reindex-chainstate to recover.|" +
        std::to_string(0x10040402);
    {
        StartupRun run(dir.path());
        ASSERT_TRUE(run.Start({}));
        QuestionAnswerer answer(false);
        EXPECT_FALSE(AppInitLoadChain(run.m_node));
        EXPECT_EQ(answer.asked, std::vector<std::string>{question});
        EXPECT_TRUE(Contains(run.Log(), "Aborted block database rebuild. Exiting.\n"));
    }
    StartupRun run(dir.path());
    ASSERT_TRUE(run.Start({}));
    QuestionAnswerer answer(true);
    EXPECT_TRUE(AppInitLoadChain(run.m_node));
    // One entry, not two: the refusal in the run before repaired nothing, so the question comes up
    // again, and after the yes the second attempt loads without asking.
    EXPECT_EQ(answer.asked, std::vector<std::string>{question});
    // Agreeing has the same effect as starting with the reindex option.
    EXPECT_TRUE(node::fReindex);
}

TEST(AppInitTest, ShutdownWritesTheMempoolOnlyWhenAsked)
{
    for (const bool persist : {true, false}) {
        StartupRun run;
        ASSERT_TRUE(run.Start({persist ? "-persistmempool=1" : "-persistmempool=0"}));
        ASSERT_TRUE(AppInitLoadChain(run.m_node));
        ASSERT_TRUE(AppInitImport(run.m_node, nullptr));
        Interrupt(run.m_node);
        Shutdown(run.m_node);
        // The file has to appear in one round and stay away in the other, so a shutdown that
        // ignored the option would fail one of them.
        EXPECT_EQ(std::filesystem::exists(run.NetDir() / "mempool.dat"), persist);
        // The stem pool is never written anywhere.
        size_t dat_files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(run.NetDir())) {
            // Each entry adds 1 or 0. Every .dat file counts except the two that belong to the fee
            // estimator and the address manager, so a stem pool saved under some other .dat name
            // would push the total above the one allowed mempool file.
            dat_files += entry.path().extension() == ".dat" && entry.path().filename() != "fee_estimates.dat" &&
                         entry.path().filename() != "peers.dat";
        }
        EXPECT_EQ(dat_files, persist ? 1u : 0u);
    }
}

// Shutdown resets the peer manager before it delivers the validation events still
// queued, where a wallet offers its transactions again at a block: a broadcast
// from such an event is refused, the shutdown goes on.
TEST(AppInitTest, ABroadcastFromAnEventDeliveredAtShutdownIsRefused)
{
    StartupRun run;
    ASSERT_TRUE(run.Start({}));
    ASSERT_TRUE(AppInitLoadChain(run.m_node));
    ASSERT_TRUE(AppInitImport(run.m_node, nullptr));
    // Joined while the scheduler still runs: the import thread may wait for the validation queue,
    // and once the scheduler has stopped nothing would drain that queue for it.
    run.m_node.chainman->m_import_thread.join();
    // Without a thread to deliver it, the event waits for the shutdown's own delivery.
    run.m_node.scheduler->stop();
    // This and the flag below start with values that the checks at the end reject, so an event
    // that was never delivered cannot pass for a refused broadcast.
    std::optional<TransactionError> result;
    bool had_peerman = true;
    std::string error;
    CallFunctionInValidationInterfaceQueue([&] {
        had_peerman = run.m_node.peerman != nullptr;
        // The transaction is empty and would not be valid. Getting the peer-to-peer error back
        // shows that the missing peer manager is noticed before the transaction itself is judged.
        result = node::BroadcastTransaction(run.m_node, MakeTransactionRef(CMutableTransaction{}), error,
                                            /*max_tx_fee=*/0, /*relay=*/true, /*wait_callback=*/false);
    });
    Interrupt(run.m_node);
    Shutdown(run.m_node);
    EXPECT_FALSE(had_peerman);
    EXPECT_EQ(result, TransactionError::PEER_TO_PEER_DISABLED);
    EXPECT_EQ(error, "Peer-to-peer functionality missing or disabled");
    EXPECT_TRUE(Contains(run.Log(), "Shutdown: done\n"));
}

TEST(AppInitTest, BlockNotifyRunsOnlyAfterInitialSync)
{
    StartupRun run;
    const std::filesystem::path out = run.Dir() / "notified";
    ASSERT_TRUE(run.Start({"-blocknotify=echo %s %s >> " + out.string()}));
    ASSERT_TRUE(AppInitLoadChain(run.m_node));
    ASSERT_TRUE(AppInitImport(run.m_node, nullptr));
    const CBlockIndex* tip = WITH_LOCK(cs_main, return run.m_node.chainman->ActiveChainstate().m_chain.Tip());
    ASSERT_TRUE(tip);
    // Four notifications, of which only the last may run the command: the first two come from
    // states before the initial sync is over, and the third has no block whose hash could be
    // filled in.
    uiInterface.NotifyBlockTip(SynchronizationState::INIT_DOWNLOAD, tip);
    uiInterface.NotifyBlockTip(SynchronizationState::INIT_REINDEX, tip);
    uiInterface.NotifyBlockTip(SynchronizationState::POST_INIT, nullptr);
    uiInterface.NotifyBlockTip(SynchronizationState::POST_INIT, tip);
    const std::string hash = tip->GetBlockHash().GetHex();
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    // The command runs apart from this thread, so its output is polled for. The shell creates the
    // file before echo writes to it, which is why the wait is for a newline and not just for the
    // file.
    while (std::chrono::steady_clock::now() < deadline &&
           !(std::filesystem::exists(out) && Contains(ReadFileToString(out), "\n"))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Only the one call after initial sync ran; the import's own tip came during it.
    EXPECT_EQ(ReadFileToString(out), hash + " " + hash + "\n");
}

/** A chain client whose flush waits at a door, holding a shutdown in progress. */
class SlowFlushClient final : public interfaces::ChainClient
{
public:
    SlowFlushClient(Latch& entered, Latch& release) : m_entered(entered), m_release(release) {}
    void registerRpcs() override {}
    bool verify() override { return true; }
    bool load() override { return true; }
    void start(CScheduler&) override {}
    void flush() override
    {
        // Reports first and waits second, so the test knows that the shutdown is in the middle of
        // its work before it goes on. The latches are held by reference and must outlive the
        // client.
        m_entered.Open();
        m_release.Wait();
    }
    void stop() override {}
    void setMockTime(int64_t) override {}

private:
    Latch& m_entered;
    Latch& m_release;
};

/** log without its "thread start" lines: the workers start-up began may still be
 *  starting, on their own threads, while a test reads it. */
std::string WithoutThreadStarts(const std::string& log)
{
    std::string kept;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // getline drops the line ending, so it is added back here. A log that stopped in the
        // middle of a line would gain one, which does no harm as both sides of the comparison pass
        // through this function.
        if (!line.ends_with(" thread start")) kept += line + "\n";
    }
    return kept;
}

TEST(AppInitTest, SecondShutdownReturnsAtOnce)
{
    // Declared before the run, whose client refers to them, so they are destroyed after it.
    Latch entered, release;
    StartupRun run;
    run.m_clients.push_back(std::make_unique<SlowFlushClient>(entered, release));
    ASSERT_TRUE(run.Start({}));
    std::thread first([&] { Shutdown(run.m_node); });
    // Returns once the first shutdown has reached the client's flush. From then on it holds still,
    // and a line added between the two log readings must come from the second call or from a
    // worker that is still starting.
    const bool waiting = entered.Wait();
    const std::string before = run.Log();
    Shutdown(run.m_node); // returns while the first one waits
    const std::string after = run.Log();
    // Released and joined ahead of the assertions: leaving the function with a thread that has not
    // been joined would end the process through std::terminate.
    release.Open();
    first.join();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(WithoutThreadStarts(before), WithoutThreadStarts(after));
    EXPECT_TRUE(Contains(run.Log(), "Shutdown: done\n"));
    EXPECT_FALSE(run.m_node.args);
}

TEST(AppInitTest, CacheSplit)
{
    // 64 bits wide because the products below outgrow an int: 14326 MiB is about 15 thousand
    // million bytes.
    constexpr int64_t MIB = 1 << 20;
    struct Case {
        int64_t dbcache;
        bool txindex;
        size_t filters;
        CacheSizes expected;
    };
    // The budget is held between 4 and 16384 MiB. For 1 it becomes 4: an eighth, 0.5, goes to the
    // block tree and the other 3.5 is halved between coins database and coins cache. For 100000 it
    // becomes 16384: 2 for the block tree, 1024 for each index as their ceiling, 8 for the coins
    // database, and the remaining 14326 for the cache.
    const std::vector<Case> cases{
        {1, false, 0, {MIB / 2, 0, 0, MIB * 7 / 4, MIB * 7 / 4}},
        {450, false, 0, {2 * MIB, 0, 0, 8 * MIB, 440 * MIB}},
        {100000, true, 1, {2 * MIB, 1024 * MIB, 1024 * MIB, 8 * MIB, 14326 * MIB}},
    };
    for (const Case& c : cases) {
        const CacheSizes got = CalculateCacheSizes(c.dbcache, c.txindex, c.filters);
        EXPECT_EQ(got.block_tree_db, c.expected.block_tree_db) << c.dbcache;
        EXPECT_EQ(got.tx_index, c.expected.tx_index) << c.dbcache;
        EXPECT_EQ(got.filter_index, c.expected.filter_index) << c.dbcache;
        EXPECT_EQ(got.coins_db, c.expected.coins_db) << c.dbcache;
        EXPECT_EQ(got.coins, c.expected.coins) << c.dbcache;
    }
}

TEST(AppInitTest, BlockNotifyReplacesEveryPlaceholder)
{
    const uint256 hash = uint256S("00ab");
    EXPECT_EQ(BlockNotifyCommand("echo %s > f; echo %s", hash), "echo " + hash.GetHex() + " > f; echo " + hash.GetHex());
    // A command without a placeholder is passed on unchanged; the hash is not appended to it.
    EXPECT_EQ(BlockNotifyCommand("true", hash), "true");
}

TEST(AppInitTest, UserAgentComments)
{
    // "/Zelno:0.3.1(" + comment + ")/" is 15 characters plus the comment.
    const std::string fits(241, 'c');
    {
        StartupRun run;
        ASSERT_TRUE(run.Start({"-uacomment=" + fits}));
        EXPECT_EQ(strSubVersion, "/Zelno:0.3.1(" + fits + ")/");
        // 15 + 241 = 256, which is exactly the maximum and still accepted. The first case below
        // adds one more character and is refused.
        EXPECT_EQ(strSubVersion.size(), 256u);
    }

    struct Case {
        std::vector<std::string> comments;
        std::string message;
    };
    // The first two cases both reach 257, as 15 + 242 and as 15 + 2 + 2 + 238. Slashes and
    // parentheses are refused because they delimit the parts of the version string; where one of
    // two comments is good, the message names the bad one.
    const std::vector<Case> cases{
        {{fits + "c"}, "Total length of network version string (257) exceeds maximum length (256). Reduce the number or "
                     "size of uacomments."},
        // Two comments add "; " between them.
        {{"ab", std::string(238, 'c')}, "Total length of network version string (257) exceeds maximum length (256). "
                                         "Reduce the number or size of uacomments."},
        {{"ok", "a/b"}, "User Agent comment (a/b) contains unsafe characters."},
        {{"x(y)"}, "User Agent comment (x(y)) contains unsafe characters."},
    };
    for (const Case& c : cases) {
        StartupRun run;
        std::vector<std::string> words;
        for (const std::string& comment : c.comments) words.push_back("-uacomment=" + comment);
        EXPECT_FALSE(run.Start(words));
        EXPECT_EQ(run.Messages(), std::vector<std::string>{c.message});
        // Stopped after the objects were made; they stay for shutdown.
        EXPECT_TRUE(run.m_node.peerman);
    }
}

TEST(AppInitTest, ReachabilityFromOnlynetProxyAndOnion)
{
    struct Case {
        std::vector<std::string> words;
        std::map<Network, bool> reachable;
        std::string error;
    };
    // Onion needs a proxy: naming it in -onlynet is not enough, -proxy or -onion makes it
    // reachable, and -onion=0 overrides -proxy. With -dns=0 a name such as localhost is not looked
    // up, so it is refused as an address. The order of the rows matters to the checks after the
    // loop.
    const std::vector<Case> cases{
        {{}, {{NET_IPV4, true}, {NET_IPV6, true}, {NET_ONION, false}, {NET_I2P, true}}, ""},
        {{"-onlynet=onion"},
         // The unroutable and internal kinds are asked too, but their flags never change.
         {{NET_IPV4, false}, {NET_IPV6, false}, {NET_ONION, false}, {NET_I2P, false}, {NET_CJDNS, false},
          {NET_UNROUTABLE, true}, {NET_INTERNAL, true}},
         ""},
        {{"-onlynet=onion", "-proxy=127.0.0.1:9050"}, {{NET_IPV4, false}, {NET_ONION, true}}, ""},
        {{"-onlynet=ipv4", "-onlynet=ipv6"}, {{NET_IPV4, true}, {NET_IPV6, true}, {NET_ONION, false}, {NET_I2P, false}}, ""},
        {{"-proxy=127.0.0.1:9050"}, {{NET_IPV4, true}, {NET_ONION, true}}, ""},
        {{"-proxy=0"}, {{NET_IPV4, true}, {NET_ONION, false}}, ""},
        {{"-proxy="}, {{NET_ONION, false}}, ""},
        {{"-proxy=127.0.0.1:9050", "-onion=0"}, {{NET_ONION, false}}, ""},
        {{"-onion=127.0.0.2:9150"}, {{NET_ONION, true}}, ""},
        {{"-onlynet=mars"}, {}, "Unknown network specified in -onlynet: 'mars'"},
        {{"-dns=0", "-proxy=localhost"}, {}, "Invalid -proxy address or hostname: 'localhost'"},
        {{"-dns=0", "-onion=localhost:9050"}, {}, "Invalid -onion address or hostname: 'localhost:9050'"},
    };
    for (const Case& c : cases) {
        StartupRun run;
        const bool started = run.Start(c.words);
        std::string label;
        for (const auto& w : c.words) label += w + " ";
        if (c.error.empty()) {
            EXPECT_TRUE(started) << label;
            // Only the networks listed in a row are checked; one that is left out is simply not
            // part of that case.
            for (const auto& [net, reachable] : c.reachable) {
                EXPECT_EQ(IsReachable(net), reachable) << label << "network " << static_cast<int>(net);
            }
        } else {
            EXPECT_FALSE(started) << label;
            EXPECT_EQ(run.Messages(), std::vector<std::string>{c.error}) << label;
        }
    }
    proxyType onion;
    ASSERT_TRUE(GetProxy(NET_ONION, onion));
    EXPECT_EQ(onion.m_address.ToStringIPPort(), "127.0.0.2:9150");
    proxyType ipv4;
    ASSERT_TRUE(GetProxy(NET_IPV4, ipv4));
    EXPECT_EQ(ipv4.m_address.ToStringIPPort(), "127.0.0.1:9050");
}

TEST(AppInitTest, ExternalAddresses)
{
    // Only a table entry: nothing is sent anywhere.
    {
        StartupRun run;
        ASSERT_TRUE(run.Start({"-listen=1", "-externalip=1.2.3.4", "-port=18555"}));
        const CService added = LookupNumeric("1.2.3.4", 18555);
        EXPECT_TRUE(IsLocal(added));
        // The table of local addresses belongs to the process, so the entry is taken out again
        // before other tests can see it.
        RemoveLocal(added);
    }

    StartupRun run;
    // With lookups turned off the name fails right away, without a query to the network.
    EXPECT_FALSE(run.Start({"-dns=0", "-externalip=example.invalid"}));
    EXPECT_EQ(run.Messages(), std::vector<std::string>{"Cannot resolve -externalip address: 'example.invalid'"});
}

// Packs the bits into bytes with the first bit lowest: 1, 0, 1 becomes 1 + 4 = 5.
void WriteAsmap(const std::filesystem::path& path, const std::vector<bool>& bits)
{
    std::ofstream file(path, std::ios::binary);
    for (size_t i = 0; i < bits.size(); i += 8) {
        unsigned char byte = 0;
        // The second condition ends the last byte early when the number of bits is not a multiple
        // of 8; the places left over stay 0.
        for (size_t b = 0; b < 8 && i + b < bits.size(); ++b) byte |= bits[i + b] << b;
        file.put(static_cast<char>(byte));
    }
}

TEST(AppInitTest, AsmapFileMissingGarbageAndValid)
{
    {
        StartupRun run;
        // Without a value the option falls back to a default file name in the network's data
        // directory, and the message gives the full path that was tried.
        EXPECT_FALSE(run.Start({"-asmap"}));
        EXPECT_EQ(run.Messages(),
                  std::vector<std::string>{"Could not find asmap file " + (run.NetDir() / "ip_asn.map").string()});
    }

    {
        StartupRun run;
        std::filesystem::create_directories(run.NetDir() / "maps");
        // The file exists and can be read, but its program jumps 17 bits ahead with nothing except
        // padding behind the jump, so it fails as a program and gets the other message. The
        // relative path is resolved in the network's data directory.
        WriteAsmap(run.NetDir() / "maps" / "bad.map", AsmapProgram().Jump(17).Pad().bits);
        EXPECT_FALSE(run.Start({"-asmap=maps/bad.map"}));
        EXPECT_EQ(run.Messages(),
                  std::vector<std::string>{"Could not parse asmap file " + (run.NetDir() / "maps" / "bad.map").string()});
    }

    StartupRun run;
    const TempDir elsewhere;
    // A file holds whole bytes, so the bits are padded before they are written; otherwise the map
    // read back would be longer than the one it is compared with.
    const std::vector<bool> program = AsmapProgram().Return(42).Pad().bits;
    WriteAsmap(elsewhere.path() / "asn.map", program);
    ASSERT_TRUE(run.Start({"-asmap=" + (elsewhere.path() / "asn.map").string()}));
    EXPECT_EQ(run.m_node.addrman->m_asmap, program);
    // The version: double SHA-256 of the bit count as a CompactSize, then a byte per bit.
    std::vector<unsigned char> serialized{static_cast<unsigned char>(program.size())};
    // Up to 252 a CompactSize is a single byte holding the number itself, which the line above
    // relies on. A longer program would need a marker and more bytes, and the hash would no longer
    // match.
    ASSERT_LT(program.size(), 253u);
    for (bool bit : program) serialized.push_back(bit ? 1 : 0);
    const uint256 version = Hash(serialized);
    EXPECT_TRUE(Contains(run.Log(), "Using asmap version " + version.ToString() + " for IP bucketing\n")) << run.Log();
}

} // namespace
} // namespace test
