/*
 * Sets up a regtest node inside the test process, grows chains on it and takes it apart again.
 * SetUp starts the scheduler thread and creates the pools before the chain-state manager, which is
 * given pointers to them. Blocks from BuildBlock or BlockOn go through Store into the index and
 * block files; Connect then activates them and takes a refusal's reason from the recorded
 * BlockChecked events. m_chainstate points into m_chainman, so it is usable only while that
 * manager lives: Shutdown clears it, Startup sets it again. Much of the node's state is
 * process-wide, so TearDown resets it for the next test.
 */
#include <test/lib_node/validation_fixture.h>

#include <chain.h>
#include <consensus/block_check.h>
#include <consensus/consensus.h>
#include <key.h>
#include <node/blockstorage.h>
#include <pubkey.h>
#include <script/sigcache.h>
#include <shutdown.h>
#include <test/lib/signing_context.h>
#include <txdb.h>
#include <undo.h>
#include <util/args.h>
#include <util/settings.h>
#include <util/strencodings.h>
#include <util/time.h>

#include <univalue.h>

#include <cassert>
#include <mutex>

// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads have to stay in the
// global namespace beside COutPoint and Coin.
void PrintTo(const COutPoint& outpoint, std::ostream* os)
{
    *os << outpoint.hash.ToString() << ":" << outpoint.n;
}

void PrintTo(const Coin& coin, std::ostream* os)
{
    *os << "Coin(" << coin.out.nValue << ", " << HexStr(coin.out.scriptPubKey) << ", height " << coin.nHeight
        << (coin.fCoinBase ? ", coinbase)" : ")");
}

namespace test {

namespace {

/** Sizes of the fixture's caches: small, but never the reason a test fails. */
constexpr size_t BLOCK_TREE_CACHE = 1 << 20;
constexpr size_t COINS_DB_CACHE = 1 << 20;
constexpr size_t COINS_TIP_CACHE = 8 << 20;

// Forced settings are keyed without the leading dash: "-testactivationheight" is stored as
// "testactivationheight". ForceArgs and ClearForcedArgs must both use this form, or the erase
// would miss the entry.
std::string SettingKey(const std::string& name) { return name.starts_with("-") ? name.substr(1) : name; }

/** Forces the options, an option given more than once taking all its values. A
 *  single value stays a plain string: single-valued getters refuse a list. */
void ForceArgs(const std::vector<std::pair<std::string, std::string>>& args)
{
    std::map<std::string, UniValue> values;
    for (const auto& [name, value] : args) {
        UniValue& slot = values.try_emplace(SettingKey(name), UniValue::VARR).first->second;
        slot.push_back(value);
    }
    for (auto& [key, list] : values) {
        if (list.size() == 1) list = UniValue(list[0].get_str());
    }
    gArgs.LockSettings([&](util::Settings& s) {
        for (const auto& [key, list] : values) s.forced_settings[key] = list;
    });
}

void ClearForcedArgs(const std::vector<std::pair<std::string, std::string>>& args)
{
    gArgs.LockSettings([&](util::Settings& s) {
        for (const auto& arg : args) s.forced_settings.erase(SettingKey(arg.first));
    });
}

/** Empties the block-file state of the storage layer, as before any load. */
void ResetBlockStorage()
{
    LOCK(cs_main);
    LOCK(node::cs_LastBlockFile);
    node::vinfoBlockFile.clear();
    // nLastBlockFile is an index into this vector, so file 0 needs its empty entry from the start.
    node::vinfoBlockFile.resize(1);
    node::nLastBlockFile = 0;
    node::setDirtyFileInfo.clear();
    node::setDirtyBlockIndex.clear();
    g_files_to_unlink.clear();
    node::fCheckForPruning = false;
    node::fPruneMode = false;
    node::fHavePruned = false;
    node::fReindex = false;
    node::fImporting = false;
}

} // namespace

void InitValidationOnce()
{
    static std::once_flag once;
    // ECC_Start must not run twice without a stop between, so the fixtures of one process share a
    // single run.
    std::call_once(once, [] {
        ECC_Start();
        static ECCVerifyHandle handle;
        SigningContextHeldForProcess() = true;
        InitSignatureCache();
        InitScriptExecutionCache();
    });
}

ValidationTest::ValidationTest(std::vector<std::pair<std::string, std::string>> extra_args)
    : m_extra_args(std::move(extra_args))
{
}

void ValidationTest::SetUp()
{
    ForceArgs(m_extra_args);
    SelectParams("regtest");
    ClearForcedArgs(m_extra_args);

    if (m_datadir.empty()) {
        m_dir = std::make_unique<TempDir>();
        m_datadir = m_dir->path();
    }
    gArgs.ForceSetArg("-datadir", m_datadir.string());
    gArgs.ClearPathCache();
    ResetBlockStorage();
    AbortShutdown();
    m_random = std::make_unique<ScopedTestRandomSource>(42);

    const CBlock& genesis = Params().GenesisBlock();
    // Blocks come 60 seconds apart by default, so about 16,666 of them (999,960 seconds) fit
    // before block times overtake the mocked clock.
    m_now = genesis.GetBlockTime() + 1'000'000;
    SetMockTime(m_now);

    nLastWrite = 0;
    nLastFlush = 0;
    fCheckBlockIndex = m_check_block_index;
    // The queue needs its thread before anything waits on it: SyncWithValidationInterfaceQueue
    // would block forever with nobody serving the scheduler.
    m_scheduler.m_thread = std::thread([this] { m_scheduler.serviceQueue(); });
    GetMainSignals().RegisterBackgroundSignalScheduler(m_scheduler);
    m_checked = std::make_shared<BlockCheckedRecorder>();
    RegisterSharedValidationInterface(m_checked);

    node::fReindex = false;
    pblocktree = std::make_unique<CBlockTreeDB>(BLOCK_TREE_CACHE, /*fMemory=*/!m_on_disk, /*fWipe=*/false);
    if (m_with_fee_estimator) m_fee_estimator = std::make_unique<CBlockPolicyEstimator>(m_datadir / "fee_estimates.dat");
    m_mempool = std::make_unique<CTxMemPool>(m_fee_estimator.get(), m_pool_check_ratio);
    if (m_with_stempool) m_stempool = std::make_unique<CTxMemPool>(nullptr, m_pool_check_ratio, /*stem_pool=*/true);
    StartChainstateManager(/*wipe_coins=*/false);
}

void ValidationTest::StartChainstateManager(bool wipe_coins)
{
    const CBlock& genesis = Params().GenesisBlock();
    m_chainman = std::make_unique<ChainstateManager>();
    {
        // The lock ends with this block because ActivateBestChain must be entered without cs_main.
        // Store takes it again inside, which works as cs_main is recursive. The coins database
        // comes before the cache layered on it.
        LOCK(cs_main);
        m_chainstate = &m_chainman->InitializeChainstate(m_mempool.get(), m_stempool.get());
        m_chainstate->InitCoinsDB(COINS_DB_CACHE, /*in_memory=*/!m_on_disk, wipe_coins);
        m_chainstate->InitCoinsCache(COINS_TIP_CACHE);
        Store(genesis);
    }
    BlockValidationState state;
    ASSERT_TRUE(m_chainstate->ActivateBestChain(state)) << state.ToString();
    ASSERT_EQ(Tip()->GetBlockHash(), genesis.GetHash());
}

void ValidationTest::RestartChainstateManager()
{
    // Queued events may still refer to entries of the old block index, so they are delivered
    // before the manager goes. The pools are emptied rather than replaced, which keeps pointers to
    // them valid.
    SyncWithValidationInterfaceQueue();
    m_chainman.reset();
    m_mempool->clear();
    if (m_stempool) m_stempool->clear();
    ResetBlockStorage();
    pblocktree.reset(); // an on-disk database must be closed before it is opened again
    pblocktree = std::make_unique<CBlockTreeDB>(BLOCK_TREE_CACHE, /*fMemory=*/!m_on_disk, /*fWipe=*/true);
    StartChainstateManager(/*wipe_coins=*/true);
}

void ValidationTest::TearDown()
{
    SyncWithValidationInterfaceQueue();
    UnregisterAllValidationInterfaces();
    m_scheduler.stop();
    GetMainSignals().UnregisterBackgroundSignalScheduler();
    m_checked.reset();
    g_flush_step_hook = nullptr;
    fCheckBlockIndex = false;
    // Users go before what they point to: the manager before the pools, the mempool before the
    // estimator, and the databases before the directory that holds their files.
    m_chainman.reset();
    m_stempool.reset();
    m_mempool.reset();
    m_fee_estimator.reset();
    pblocktree.reset();
    hashAssumeValid = uint256();
    nMinimumChainWork = arith_uint256();
    fCheckpointsEnabled = DEFAULT_CHECKPOINTS_ENABLED;
    fWarned = false;
    nLastWrite = 0;
    nLastFlush = 0;
    g_parallel_script_checks = false;
    ResetBlockStorage();
    AbortShutdown();
    SetMockTime(0);
    m_random.reset();
    gArgs.ClearPathCache();
    m_dir.reset();
}

void ValidationTest::Shutdown(bool flush)
{
    SyncWithValidationInterfaceQueue();
    // Without flush, changes held only in the coins cache are lost, as after a crash. Memory-only
    // databases vanish with their objects either way, so Startup finds earlier data only with
    // m_on_disk.
    if (flush) m_chainstate->ForceFlushStateToDisk();
    UnloadBlockIndex(m_mempool.get(), *m_chainman);
    m_chainstate = nullptr;
    m_chainman.reset();
    pblocktree.reset();
    ResetBlockStorage();
}

std::string ValidationTest::Startup(const std::function<void()>& before_replay)
{
    // Shutdown resets fReindex, so a test that wants a reindex sets it between Shutdown and
    // Startup. The database is then wiped and the flag written into it.
    pblocktree = std::make_unique<CBlockTreeDB>(BLOCK_TREE_CACHE, /*fMemory=*/!m_on_disk, /*fWipe=*/node::fReindex);
    if (node::fReindex) pblocktree->WriteReindexing(true);
    m_chainman = std::make_unique<ChainstateManager>();
    LOCK(cs_main);
    m_chainstate = &m_chainman->InitializeChainstate(m_mempool.get(), m_stempool.get());
    if (!m_chainman->LoadBlockIndex()) return "LoadBlockIndex";
    if (!node::fReindex && !m_chainstate->LoadGenesisBlock()) return "LoadGenesisBlock";
    if (before_replay) before_replay();
    m_chainstate->InitCoinsDB(COINS_DB_CACHE, /*in_memory=*/!m_on_disk, /*should_wipe=*/node::fReindex);
    // Works on the database below the cache and finishes what an interrupted flush left half
    // written, so it comes before the cache is built.
    if (!m_chainstate->ReplayBlocks()) return "ReplayBlocks";
    m_chainstate->InitCoinsCache(COINS_TIP_CACHE);
    // An empty coins database has a null best block and no tip to load; that still counts as
    // success.
    if (!m_chainstate->CoinsTip().GetBestBlock().IsNull() && !m_chainstate->LoadChainTip()) return "LoadChainTip";
    return "";
}

CBlockIndex* ValidationTest::Tip()
{
    LOCK(cs_main);
    return m_chainstate->m_chain.Tip();
}

CBlockIndex* ValidationTest::At(int height)
{
    LOCK(cs_main);
    return m_chainstate->m_chain[height];
}

CBlock ValidationTest::BuildBlock(const std::vector<CMutableTransaction>& txs, int algo, CAmount extra,
                                  SpendKind coinbase_kind)
{
    LOCK(cs_main);
    const CBlockIndex* prev = m_chainstate->m_chain.Tip();
    std::map<COutPoint, CAmount> made; // outputs of the block's own transactions
    std::vector<CTransactionRef> refs;
    CAmount fees = 0;
    for (const CMutableTransaction& mtx : txs) {
        CTransactionRef tx = MakeTransactionRef(mtx);
        CAmount in = 0;
        for (const CTxIn& txin : tx->vin) {
            const auto it = made.find(txin.prevout);
            in += it != made.end() ? it->second : m_chainstate->CoinsTip().AccessCoin(txin.prevout).out.nValue;
        }
        // For example, inputs of 5,000 and outputs of 4,000 add a fee of 1,000. AccessCoin gives
        // an empty coin valued -1 for a missing output, so a transaction whose only input is
        // missing adds no fee and can still be placed in a block.
        if (in > 0) fees += in - tx->GetValueOut();
        // Recorded after the inputs are valued, so a transaction can draw only on those listed
        // before it.
        for (uint32_t n = 0; n < tx->vout.size(); ++n) made[COutPoint(tx->GetHash(), n)] = tx->vout[n].nValue;
        refs.push_back(std::move(tx));
    }
    const CAmount value = GetBlockSubsidy(prev->nHeight + 1, ConsensusParams()) + fees + extra;
    return MakeBlock(prev, refs, m_keys.ScriptFor(coinbase_kind), value, algo, prev->nTime + 60, ConsensusParams());
}

// The subsidy follows prev's own height, so the block fits a side branch too. An extra of 1 makes
// the coinbase claim one unit above the subsidy.
CBlock ValidationTest::BlockOn(const CBlockIndex* prev, CAmount extra, uint32_t time_offset)
{
    return MakeBlock(prev, {}, m_keys.ScriptFor(SpendKind::ANYONE_CAN_SPEND),
                     GetBlockSubsidy(prev->nHeight + 1, ConsensusParams()) + extra, ALGO_SHA256D,
                     prev->nTime + time_offset, ConsensusParams());
}

CBlockIndex* ValidationTest::Store(const CBlock& block)
{
    LOCK(cs_main);
    const Consensus::Params& params = ConsensusParams();
    CBlockIndex* pindex = m_chainman->m_blockman.AddToBlockIndex(block, params);
    if (pindex->nStatus & BLOCK_HAVE_DATA) return pindex;

    const FlatFilePos pos = node::SaveBlockToDisk(block, pindex->nHeight, m_chainstate->m_chain, Params(), nullptr);
    EXPECT_FALSE(pos.IsNull());
    m_chainstate->ReceivedBlockTransactions(block, pindex, pos);
    return pindex;
}

bool ValidationTest::Connect(const CBlock& block, BlockValidationState& state, bool advance)
{
    CBlockIndex* pindex = Store(block);
    if (!advance) {
        LOCK(cs_main);
        // Changes stay in this view, which is dropped without a flush, so the coins tip is
        // untouched.
        CCoinsViewCache view(&m_chainstate->CoinsTip());
        const bool ok = m_chainstate->ConnectBlock(block, state, pindex, view);
        // Tried, not offered: a later activation must not pick it up.
        m_chainstate->setBlockIndexCandidates.erase(pindex);
        return ok;
    }
    {
        LOCK(cs_main);
        // Back among the candidates if an earlier try took it out.
        if (pindex->IsValid() && pindex->HaveTxsDownloaded()) m_chainstate->setBlockIndexCandidates.insert(pindex);
    }
    BlockValidationState activation;
    // False here means that activation itself broke down. An invalid block still gives true, so
    // the tip is compared next.
    if (!m_chainstate->ActivateBestChain(activation, std::make_shared<const CBlock>(block))) {
        state = activation;
        return false;
    }
    if (Tip() == pindex) return true;
    // No event queue is drained first, so this relies on the outcome being recorded by the time
    // activation returns. A block that was never tried, for instance on a branch with less work,
    // has no record and leaves state as it was.
    if (const std::optional<BlockValidationState> checked = m_checked->Get(block.GetHash())) state = *checked;
    return false;
}

CBlockIndex* ValidationTest::ConnectOrFail(const CBlock& block)
{
    BlockValidationState state;
    EXPECT_TRUE(Connect(block, state)) << state.ToString();
    return Tip();
}

std::vector<Spendable> ValidationTest::Mine(int n, SpendKind kind, int algo)
{
    std::vector<Spendable> out;
    for (int i = 0; i < n; ++i) {
        const CBlock block = BuildBlock({}, algo, 0, kind);
        ConnectOrFail(block);
        out.push_back(OutputOf(*block.vTransactions[0], 0, kind));
    }
    return out;
}

DisconnectResult ValidationTest::DisconnectTip()
{
    LOCK2(cs_main, m_mempool->cs_pool);
    CBlockIndex* tip = m_chainstate->m_chain.Tip();
    BlockValidationState state;
    if (m_chainstate->DisconnectTip(state, /*disconnectpool=*/nullptr)) return DISCONNECT_OK;
    // The chain state only says that it failed; the block's undo says why.
    CBlock block;
    if (!node::ReadBlockFromDisk(block, tip, ConsensusParams())) return DISCONNECT_FAILED;
    CCoinsViewCache view(&m_chainstate->CoinsTip());
    return m_chainstate->DisconnectBlock(block, tip, view);
}

std::map<COutPoint, Coin> ValidationTest::AllCoins()
{
    LOCK(cs_main);
    // The cursor in CoinsInDatabase reads only the database, so coins still in the cache would be
    // missed without this flush.
    EXPECT_TRUE(m_chainstate->CoinsTip().Flush());
    return CoinsInDatabase(*m_chainstate);
}

std::map<COutPoint, Coin> ValidationTest::CoinsInDatabase(CChainState& chainstate)
{
    LOCK(cs_main);
    std::map<COutPoint, Coin> coins;
    std::unique_ptr<CCoinsViewCursor> cursor = chainstate.m_coins_views->m_dbview.Cursor();
    for (; cursor->Valid(); cursor->Next()) {
        COutPoint key;
        Coin coin;
        EXPECT_TRUE(cursor->GetKey(key) && cursor->GetValue(coin));
        coins.emplace(key, coin);
    }
    return coins;
}

CMutableTransaction ValidationTest::Spend(const std::vector<Spendable>& spent, CAmount fee, SpendKind kind)
{
    CAmount total = 0;
    for (const Spendable& s : spent) total += s.txout.nValue;
    // Inputs of 3,000 and 2,000 with a fee of 1,000 give one output of 4,000. Signing comes last
    // because signatures commit to the outputs.
    CMutableTransaction tx = MakeSpend(spent, {CTxOut(total - fee, m_keys.ScriptFor(kind))});
    m_keys.Sign(tx, spent);
    return tx;
}

} // namespace test
