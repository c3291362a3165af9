#include <test/lib_node/validation_fixture.h>

#include <chain.h>
#include <consensus/block_check.h>
#include <consensus/consensus.h>
#include <key.h>
#include <node/blockstorage.h>
#include <pubkey.h>
#include <script/sigcache.h>
#include <shutdown.h>
#include <txdb.h>
#include <undo.h>
#include <util/args.h>
#include <util/settings.h>
#include <util/strencodings.h>
#include <util/time.h>

#include <univalue.h>

#include <cassert>
#include <mutex>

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

std::string SettingKey(const std::string& name) { return name.starts_with("-") ? name.substr(1) : name; }

/** Forces the options, an option given more than once taking all its values. */
void ForceArgs(const std::vector<std::pair<std::string, std::string>>& args)
{
    std::map<std::string, UniValue> values;
    for (const auto& [name, value] : args) {
        UniValue& slot = values.try_emplace(SettingKey(name), UniValue::VARR).first->second;
        slot.push_back(value);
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
    node::vinfoBlockFile.resize(1);
    node::nLastBlockFile = 0;
    node::setDirtyFileInfo.clear();
    node::setDirtyBlockIndex.clear();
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
    std::call_once(once, [] {
        ECC_Start();
        static ECCVerifyHandle handle;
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

    m_dir = std::make_unique<TempDir>();
    gArgs.ForceSetArg("-datadir", m_dir->path().string());
    gArgs.ClearPathCache();
    ResetBlockStorage();
    AbortShutdown();
    m_random = std::make_unique<ScopedTestRandomSource>(42);

    const CBlock& genesis = Params().GenesisBlock();
    m_now = genesis.GetBlockTime() + 1'000'000;
    SetMockTime(m_now);

    node::fReindex = false;
    pblocktree = std::make_unique<CBlockTreeDB>(BLOCK_TREE_CACHE, /*fMemory=*/true, /*fWipe=*/false);
    m_mempool = std::make_unique<CTxMemPool>(/*estimator=*/nullptr, m_pool_check_ratio);
    if (m_with_stempool) m_stempool = std::make_unique<CTxMemPool>(nullptr, m_pool_check_ratio, /*stem_pool=*/true);
    m_chainman = std::make_unique<ChainstateManager>();

    LOCK(cs_main);
    m_chainstate = &m_chainman->InitializeChainstate(m_mempool.get(), m_stempool.get());
    m_chainstate->InitCoinsDB(COINS_DB_CACHE, /*in_memory=*/true, /*should_wipe=*/false);
    m_chainstate->InitCoinsCache(COINS_TIP_CACHE);

    BlockValidationState state;
    CBlockIndex* pindex = Store(genesis);
    ASSERT_TRUE(m_chainstate->ConnectBlock(genesis, state, pindex, m_chainstate->CoinsTip())) << state.ToString();
    m_chainstate->m_chain.SetTip(pindex);
}

void ValidationTest::TearDown()
{
    m_chainman.reset();
    m_stempool.reset();
    m_mempool.reset();
    pblocktree.reset();
    hashAssumeValid = uint256();
    nMinimumChainWork = arith_uint256();
    fCheckpointsEnabled = DEFAULT_CHECKPOINTS_ENABLED;
    g_parallel_script_checks = false;
    ResetBlockStorage();
    AbortShutdown();
    SetMockTime(0);
    m_random.reset();
    gArgs.ClearPathCache();
    m_dir.reset();
}

CBlockIndex* ValidationTest::Tip()
{
    LOCK(cs_main);
    return m_chainstate->m_chain.Tip();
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
        if (in > 0) fees += in - tx->GetValueOut();
        for (uint32_t n = 0; n < tx->vout.size(); ++n) made[COutPoint(tx->GetHash(), n)] = tx->vout[n].nValue;
        refs.push_back(std::move(tx));
    }
    const CAmount value = GetBlockSubsidy(prev->nHeight + 1, ConsensusParams()) + fees + extra;
    return MakeBlock(prev, refs, m_keys.ScriptFor(coinbase_kind), value, algo, prev->nTime + 60, ConsensusParams());
}

CBlockIndex* ValidationTest::Store(const CBlock& block)
{
    LOCK(cs_main);
    const Consensus::Params& params = ConsensusParams();
    CBlockIndex* pindex = m_chainman->m_blockman.AddToBlockIndex(block, params);
    if (pindex->nStatus & BLOCK_HAVE_DATA) return pindex;

    const FlatFilePos pos = node::SaveBlockToDisk(block, pindex->nHeight, m_chainstate->m_chain, Params(), nullptr);
    EXPECT_FALSE(pos.IsNull());
    pindex->nTx = static_cast<unsigned int>(block.vTransactions.size());
    pindex->nChainTx = (pindex->pprev ? pindex->pprev->nChainTx : 0) + pindex->nTx;
    pindex->nFile = pos.nFile;
    pindex->nDataPos = pos.nPos;
    pindex->nUndoPos = 0;
    pindex->nStatus |= BLOCK_HAVE_DATA;
    if (pindex->nHeight >= params.nSegwitHeight) pindex->nStatus |= BLOCK_OPT_WITNESS;
    pindex->RaiseValidity(BLOCK_VALID_TRANSACTIONS);
    {
        LOCK(m_chainstate->cs_block_sequence);
        pindex->nSequenceId = m_chainstate->m_next_sequence_id++;
    }
    node::setDirtyBlockIndex.insert(pindex);
    return pindex;
}

bool ValidationTest::Connect(const CBlock& block, BlockValidationState& state, bool advance)
{
    LOCK(cs_main);
    CBlockIndex* pindex = Store(block);
    CCoinsViewCache view(&m_chainstate->CoinsTip());
    if (!m_chainstate->ConnectBlock(block, state, pindex, view)) return false;
    if (advance) {
        EXPECT_TRUE(view.Flush());
        m_chainstate->m_chain.SetTip(pindex);
    }
    return true;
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
    LOCK(cs_main);
    CBlockIndex* tip = m_chainstate->m_chain.Tip();
    CBlock block;
    if (!node::ReadBlockFromDisk(block, tip, ConsensusParams())) {
        ADD_FAILURE() << "cannot read back the tip";
        return DISCONNECT_FAILED;
    }
    CCoinsViewCache view(&m_chainstate->CoinsTip());
    const DisconnectResult result = m_chainstate->DisconnectBlock(block, tip, view);
    if (result != DISCONNECT_FAILED) {
        EXPECT_TRUE(view.Flush());
        m_chainstate->m_chain.SetTip(tip->pprev);
    }
    return result;
}

std::map<COutPoint, Coin> ValidationTest::AllCoins()
{
    LOCK(cs_main);
    EXPECT_TRUE(m_chainstate->CoinsTip().Flush());
    std::map<COutPoint, Coin> coins;
    std::unique_ptr<CCoinsViewCursor> cursor = m_chainstate->m_coins_views->m_dbview.Cursor();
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
    CMutableTransaction tx = MakeSpend(spent, {CTxOut(total - fee, m_keys.ScriptFor(kind))});
    m_keys.Sign(tx, spent);
    return tx;
}

} // namespace test
