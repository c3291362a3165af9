// The chain-state objects, the block index and the process-wide validation state.
#include <validation.h>

#include <consensus/contextual_check.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <node/storage_hooks.h>
#include <policy/policy.h>
#include <pow.h>
#include <txmempool.h>
#include <util/args.h>
#include <util/strprintf.h>

#include <cassert>
#include <stdexcept>

// Holds the tree of known block headers, the chain states built over it, and the globals that
// point into both. Headers enter through AddToBlockIndex or the loader's InsertBlockIndex, and the
// map in BlockManager owns the resulting entries; chains, candidate sets, dirty sets and globals
// hold plain pointers to them. ChainstateManager owns up to two chain states, which share its one
// BlockManager. A chain state is set up in steps: constructor, InitCoinsDB, InitCoinsCache, and
// only then CoinsTip. Teardown drops the borrowed pointers and the entries under a single hold of
// cs_main, so no other holder of that lock meets a freed entry.
CBlockIndex* pindexBestHeader{nullptr};
CBlockIndex* pindexHeaderOld{nullptr};
CBlockIndex* pindexBestInvalid{nullptr};
arith_uint256 nMinimumChainWork{};
uint256 hashAssumeValid{};
int64_t nMaxTipAge{DEFAULT_MAX_TIP_AGE};
bool fCheckBlockIndex{false};
bool fCheckpointsEnabled{DEFAULT_CHECKPOINTS_ENABLED};
bool fRequireStandard{true};
CFeeRate minRelayTxFee{DEFAULT_MIN_RELAY_TX_FEE};
bool g_parallel_script_checks{false};

Mutex g_best_block_mutex;
std::condition_variable g_best_block_cv;
uint256 g_best_block{};

std::array<ThresholdStateCache, VERSIONBITS_NUM_BITS> warningcache;

// Sets sorted by this read the work and sequence id of their entries on each comparison, so
// neither field may change while the entry is in such a set; take it out, change it, then insert
// it again.
bool CBlockIndexWorkComparator::operator()(const CBlockIndex* pa, const CBlockIndex* pb) const
{
    if (pa->nChainWork > pb->nChainWork) return false;
    if (pa->nChainWork < pb->nChainWork) return true;

    // Of equal work, the block that arrived first is the better one.
    if (pa->nSequenceId < pb->nSequenceId) return false;
    // A smaller id sorts later and so wins: of ids 3 and 7 at equal work, 3 is nearer the end of
    // the set. A negative id, as precious blocks get, beats both.
    if (pa->nSequenceId > pb->nSequenceId) return true;

    // Entries loaded at start all have sequence id 0: the address decides, so the
    // order is strict and stable for the life of the index.
    if (pa < pb) return false;
    if (pa > pb) return true;
    // Reached only when both pointers are the same entry; a strict ordering must answer false
    // there, or a set could not recognise a duplicate.
    return false;
}

// ---------------------------------------------------------------------------
// BlockManager
// ---------------------------------------------------------------------------

CBlockIndex* BlockManager::LookupBlockIndex(const uint256& hash) const
{
    AssertLockHeld(cs_main);
    const auto it = m_block_index.find(hash);
    return it == m_block_index.end() ? nullptr : it->second;
}

CBlockIndex* BlockManager::InsertBlockIndex(const uint256& hash)
{
    AssertLockHeld(cs_main);
    // The genesis block names the zero hash as its parent, so a null result here means "no
    // parent".
    if (hash.IsNull()) return nullptr;

    const auto [it, inserted] = m_block_index.try_emplace(hash, nullptr);
    if (!inserted) return it->second;
    it->second = new CBlockIndex();
    // An unordered_map never moves its keys, even when it rehashes, so this pointer holds until
    // the element is erased.
    it->second->phashBlock = &it->first;
    return it->second;
}

CBlockIndex* BlockManager::AddToBlockIndex(const CBlockHeader& block, const Consensus::Params& params)
{
    AssertLockHeld(cs_main);

    const uint256 hash = block.GetHash();
    if (CBlockIndex* known = LookupBlockIndex(hash)) return known;

    // The header fields are copied; everything else starts zero (nSequenceId
    // included: the sequence id is given when the block's data arrives).
    CBlockIndex* pindexNew = new CBlockIndex(block);
    const auto it = m_block_index.emplace(hash, pindexNew).first;
    pindexNew->phashBlock = &it->first;

    if (CBlockIndex* parent = LookupBlockIndex(block.hashPrevBlock)) {
        pindexNew->pprev = parent;
        pindexNew->nHeight = parent->nHeight + 1;
        // Needs pprev and nHeight, so it follows both assignments.
        pindexNew->BuildSkip();
    }
    pindexNew->BuildAlgoLinks(params);
    // A running maximum that never falls along a branch: with a parent maximum of 1000 and a block
    // time of 990, the entry gets 1000.
    pindexNew->nTimeMax = pindexNew->pprev ? std::max(pindexNew->pprev->nTimeMax, pindexNew->nTime) : pindexNew->nTime;
    // Work is cumulative from the root: a parent total of 500 and a proof of 20 give 520.
    pindexNew->nChainWork = (pindexNew->pprev ? pindexNew->pprev->nChainWork : arith_uint256{}) + GetBlockProof(*pindexNew, params);
    pindexNew->RaiseValidity(BLOCK_VALID_TREE);
    // The strict comparison keeps the header seen first when a rival branch only equals its work.
    if (pindexBestHeader == nullptr || pindexBestHeader->nChainWork < pindexNew->nChainWork) {
        pindexBestHeader = pindexNew;
    }

    node::setDirtyBlockIndex.insert(pindexNew);
    return pindexNew;
}

CBlockIndex* BlockManager::FindForkInGlobalIndex(const CChain& chain, const CBlockLocator& locator) const
{
    AssertLockHeld(cs_main);
    for (const uint256& hash : locator.vHave) {
        CBlockIndex* pindex = LookupBlockIndex(hash);
        if (pindex == nullptr) continue;
        if (chain.Contains(pindex)) return pindex;
        // With the tip at height 100, an entry at 105 built on that tip has it as its ancestor at
        // 100, so the tip is the meeting point. An entry at 90 on a side branch has no ancestor at
        // 100, and the search goes on to the next hash.
        if (pindex->GetAncestor(chain.Height()) == chain.Tip()) return chain.Tip();
    }
    return chain.Genesis();
}

int BlockManager::GetSpendHeight(const CCoinsViewCache& inputs) const
{
    AssertLockHeld(cs_main);
    const CBlockIndex* pindexPrev = LookupBlockIndex(inputs.GetBestBlock());
    assert(pindexPrev != nullptr);
    return pindexPrev->nHeight + 1;
}

const CBlockIndex* BlockManager::GetLastCheckpoint(const CCheckpointData& data) const
{
    AssertLockHeld(cs_main);
    // The leading :: picks the free function; inside this class the plain name would find this
    // method instead. The lambda lets that function query the index without knowing the block
    // manager.
    return ::GetLastCheckpoint(data, [this](const uint256& hash) { return LookupBlockIndex(hash); });
}

void BlockManager::Unload()
{
    m_invalid_blocks.clear();
    m_unlinked_blocks.clear();
    for (auto& [hash, pindex] : m_block_index) delete pindex;
    // Leaves no freed pointer behind, so a second call, such as the one from the destructor after
    // an explicit unload, deletes nothing twice.
    m_block_index.clear();
}

// ---------------------------------------------------------------------------
// CoinsViews and CChainState
// ---------------------------------------------------------------------------

CoinsViews::CoinsViews(const std::string& ldb_name, size_t cache_size_bytes, bool in_memory, bool should_wipe)
    : m_dbview(gArgs.GetDataDir(/*fNetSpecific=*/true) / ldb_name, cache_size_bytes, in_memory, should_wipe),
      m_catcherview(&m_dbview, [](const std::string& message) { node::AbortNode(message); })
{
}

void CoinsViews::InitCache()
{
    // Nothing is flushed here: changes held only in a previous cache are lost, so flush before
    // calling this again.
    m_cacheview = std::make_unique<CCoinsViewCache>(&m_catcherview);
}

CChainState::CChainState(CTxMemPool* mempool, CTxMemPool* stempool, BlockManager& blockman,
                         std::optional<uint256> from_snapshot_blockhash)
    : m_mempool(mempool), m_stempool(stempool), m_params(::Params()), m_blockman(blockman),
      m_snapshot_blockhash(from_snapshot_blockhash)
{
}

void CChainState::InitCoinsDB(size_t cache_size_bytes, bool in_memory, bool should_wipe, std::string leveldb_name)
{
    if (m_snapshot_blockhash) leveldb_name += "_" + m_snapshot_blockhash->ToString();
    // The old views must go first. The assignment below builds the new object before releasing the
    // old one, and LevelDB refuses to open a directory that is still open.
    m_coins_views.reset();
    m_coins_views = std::make_unique<CoinsViews>(leveldb_name, cache_size_bytes, in_memory, should_wipe);
}

void CChainState::InitCoinsCache(size_t cache_size_bytes)
{
    assert(m_coins_views != nullptr);
    m_coinstip_cache_bytes = cache_size_bytes;
    m_coins_views->InitCache();
}

CCoinsViewCache& CChainState::CoinsTip()
{
    assert(m_coins_views != nullptr);
    assert(m_coins_views->m_cacheview);
    return *m_coins_views->m_cacheview;
}

bool CChainState::CanFlushToDisk() const
{
    // False between InitCoinsDB and InitCoinsCache, when the database is open but has no cache.
    // These are the conditions CoinsTip asserts, so this can be asked first.
    return m_coins_views && m_coins_views->m_cacheview;
}

std::string CChainState::ToString()
{
    const CBlockIndex* tip = m_chain.Tip();
    return strprintf("Chainstate [%s] @ height %d (%s)", m_snapshot_blockhash ? "snapshot" : "ibd",
                     tip ? tip->nHeight : -1, tip ? tip->GetBlockHash().ToString() : "null");
}

void CChainState::UnloadBlockIndex()
{
    AssertLockHeld(cs_main);
    {
        LOCK(cs_block_sequence);
        // Restarts above 0, the id of entries loaded from disk, so those win ties against blocks
        // that arrive later.
        m_next_sequence_id = 1;
    }
    setBlockIndexCandidates.clear();
}

// ---------------------------------------------------------------------------
// ChainstateManager
// ---------------------------------------------------------------------------

CChainState& ChainstateManager::InitializeChainstate(CTxMemPool* mempool, CTxMemPool* stempool,
                                                     const std::optional<uint256>& snapshot_blockhash)
{
    AssertLockHeld(cs_main);
    const bool is_snapshot = snapshot_blockhash.has_value();
    // A reference to the owning pointer, so the code below fills whichever slot was chosen.
    std::unique_ptr<CChainState>& slot = is_snapshot ? m_snapshot_chainstate : m_ibd_chainstate;
    if (slot) throw std::logic_error("should not be overwriting a chainstate");

    slot = std::make_unique<CChainState>(mempool, stempool, m_blockman, snapshot_blockhash);
    if (is_snapshot || m_active_chainstate == nullptr) {
        // The chain is still empty here, so the state prints as height -1 with a null tip.
        LogPrintf("Switching active chainstate to %s\n", slot->ToString());
        m_active_chainstate = slot.get();
    } else {
        throw std::logic_error("unexpected chainstate activation");
    }
    return *slot;
}

std::vector<CChainState*> ChainstateManager::GetAll()
{
    // cs_main is recursive, so Unload can call this while already holding it.
    LOCK(cs_main);
    std::vector<CChainState*> out;
    if (m_ibd_chainstate && !m_snapshot_verified) out.push_back(m_ibd_chainstate.get());
    if (m_snapshot_chainstate) out.push_back(m_snapshot_chainstate.get());
    return out;
}

CChainState& ChainstateManager::ActiveChainstate() const
{
    LOCK(cs_main);
    assert(m_active_chainstate);
    return *m_active_chainstate;
}

CChainState& ChainstateManager::ValidatedChainstate() const
{
    LOCK(cs_main);
    if (m_snapshot_chainstate && m_snapshot_verified) return *m_snapshot_chainstate;
    assert(m_ibd_chainstate);
    return *m_ibd_chainstate;
}

bool ChainstateManager::IsSnapshotActive() const
{
    LOCK(cs_main);
    return m_snapshot_chainstate && m_active_chainstate == m_snapshot_chainstate.get();
}

std::optional<uint256> ChainstateManager::SnapshotBlockhash() const
{
    LOCK(cs_main);
    if (m_active_chainstate == nullptr) return std::nullopt;
    return m_active_chainstate->m_snapshot_blockhash;
}

bool ChainstateManager::IsBackgroundIBD(CChainState* chainstate) const
{
    LOCK(cs_main);
    return m_snapshot_chainstate && chainstate == m_ibd_chainstate.get();
}

void ChainstateManager::Unload()
{
    AssertLockHeld(cs_main);
    for (CChainState* chainstate : GetAll()) {
        // Chains and candidates point at entries, so they are emptied before the block manager
        // frees them.
        chainstate->m_chain.SetTip(nullptr);
        chainstate->UnloadBlockIndex();
    }
    m_blockman.Unload();
}

void ChainstateManager::Reset()
{
    LOCK(cs_main);
    m_ibd_chainstate.reset();
    m_snapshot_chainstate.reset();
    // This pointer owns nothing and would otherwise still refer to a chain state destroyed above.
    m_active_chainstate = nullptr;
    m_snapshot_verified = false;
}

ChainstateManager::~ChainstateManager()
{
    LOCK(cs_main);
    // The null mempool leaves the pool untouched, as the manager does not own it.
    UnloadBlockIndex(/*mempool=*/nullptr, *this);
    // Chain states hold a reference to m_blockman, which is declared after their slots and would
    // be destroyed before them; resetting here makes them go first.
    Reset();
}

void UnloadBlockIndex(CTxMemPool* mempool, ChainstateManager& chainman)
{
    LOCK(cs_main);
    // Frees every entry, so the globals below dangle until they are cleared; cs_main must stay
    // held across the whole sequence.
    chainman.Unload();
    pindexBestInvalid = nullptr;
    pindexBestHeader = nullptr;
    pindexHeaderOld = nullptr;
    if (mempool) mempool->clear();
    {
        // Taken inside cs_main; it guards the block-file statistics and the list of files awaiting
        // deletion.
        LOCK(node::cs_LastBlockFile);
        node::vinfoBlockFile.clear();
        node::nLastBlockFile = 0;
        node::setDirtyFileInfo.clear();
        g_files_to_unlink.clear();
    }
    // These are pointers to entries already freed; a later flush would write from them.
    node::setDirtyBlockIndex.clear();
    g_versionbitscache.Clear();
    // Threshold states are cached by entry address, and a reloaded index may reuse an address, so
    // an old state could be taken for a new block's.
    for (ThresholdStateCache& cache : warningcache) cache.clear();
    node::fHavePruned = false;
}
