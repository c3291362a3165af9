// The third phase of the node's main start-up: the database cache split and the
// chain load, with the rebuild question when the block database fails to load.
#include <init.h>

#include <blockfilter.h>
#include <chain.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <deploymentinfo.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <node/ui_interface.h>
#include <pow.h>
#include <primitives/block.h>
#include <rpc/blockchain.h>
#include <shutdown.h>
#include <sync.h>
#include <timedata.h>
#include <txdb.h>
#include <txmempool.h>
#include <util/args.h>
#include <util/spanparsing.h>
#include <util/strencodings.h>
#include <util/string.h>
#include <util/strprintf.h>
#include <util/time.h>
#include <util/translation.h>
#include <validation.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int64_t MIB = 1 << 20;

double InMib(int64_t bytes) { return static_cast<double>(bytes) / MIB; }

/** The coins view of a chain state counts as empty during a rebuild or before
 *  its first block. */
bool CoinsViewEmpty(CChainState& chainstate, bool reset, bool reindex_chainstate)
{
    return reset || reindex_chainstate || chainstate.CoinsTip().GetBestBlock().IsNull();
}

/** The version-bits deployments whose activity decides validity, as the record
 *  and -vbparams name them ("testdummy" decides none). */
constexpr Consensus::DeploymentPos RECORDED_DEPLOYMENTS[]{Consensus::DEPLOYMENT_TAPROOT, Consensus::DEPLOYMENT_PQR};

/** This start's activation heights and deployments as the block-tree record keeps
 *  them: "name@height" for the heights of -testactivationheight, "pqr@height" for
 *  pqr, which is active by its minimum activation height alone, and
 *  "name=start:timeout:min_activation_height" for a deployment that signals. A
 *  record of an earlier version holds only the first six words. */
std::string ActivationHeights(const Consensus::Params& params)
{
    std::string words = strprintf("segwit@%d zlp34@%d dersig@%d cltv@%d csv@%d randomx@%d", params.nSegwitHeight,
                                  params.nZLP34Height, params.nZLP66Height, params.nZLP65Height, params.nCSVHeight,
                                  params.nRandomXHeight);
    for (const Consensus::DeploymentPos pos : RECORDED_DEPLOYMENTS) {
        const Consensus::VersionBitsDeployment& deployment = params.deployments[pos];
        const char* name = VersionBitsDeploymentInfo[pos].name;
        if (pos == Consensus::DEPLOYMENT_PQR) {
            words += strprintf(" %s@%d", name, deployment.min_activation_height);
        } else {
            words += strprintf(" %s=%d:%d:%d", name, deployment.nStartTime, deployment.nTimeout,
                               deployment.min_activation_height);
        }
    }
    return words;
}

/** Only regtest's heights can be chosen (-testactivationheight, -vbparams). */
bool KeepsActivationHeights() { return Params().NetworkIDString() == CBaseChainParams::REGTEST; }

/** The lowest height from which a signalling deployment's words
 *  "start:timeout:min_activation_height" may make it active; the largest int for
 *  never, -1 when unreadable. States change only at period boundaries, so no
 *  signalling deployment is active before the first one. */
int EarliestActive(const std::string& text, int period)
{
    std::vector<std::string> parts;
    for (const Span<const char>& part : spanparsing::Split(text, ':')) parts.emplace_back(part.begin(), part.end());
    int64_t start, timeout;
    int32_t min_height;
    if (parts.size() != 3 || !ParseInt64(parts[0], &start) || !ParseInt64(parts[1], &timeout) ||
        !ParseInt32(parts[2], &min_height)) {
        return -1;
    }
    if (start == Consensus::VersionBitsDeployment::START_ALWAYS) return 0;
    if (start == Consensus::VersionBitsDeployment::START_NEVER || timeout <= start) {
        return std::numeric_limits<int>::max();
    }
    return std::max(min_height, period);
}

/** The words of a heights record, each with the lowest height from which its rule
 *  may be in force; a word without a readable height keeps -1. */
std::vector<std::pair<std::string, int>> HeightWords(const std::string& text, int period)
{
    std::vector<std::pair<std::string, int>> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        const size_t at = word.find('@');
        const size_t is = word.find('=');
        int height = -1;
        if (at != std::string::npos) {
            if (!ParseInt32(word.substr(at + 1), &height)) height = -1;
        } else if (is != std::string::npos) {
            height = EarliestActive(word.substr(is + 1), period);
        }
        words.emplace_back(word, height);
    }
    return words;
}

/** The option that gives a record's word: -testactivationheight=randomx@1,
 *  -vbparams=pqr:0:0:300 (pqr's start and timeout decide nothing), or, for the
 *  regtest default (whose height no option takes), the word and that it is the
 *  default. */
std::string OptionOfWord(const std::string& word, const std::string& default_word)
{
    const size_t split = word.find_first_of("@=");
    const std::string name = word.substr(0, split);
    const bool deployment = name == "pqr" || word.find('=') != std::string::npos;
    const char* option = deployment ? "-vbparams" : "-testactivationheight";
    if (word == default_word) return strprintf("%s (the default: no %s for %s)", word, option, name);
    if (!deployment) return std::string{option} + "=" + word;
    if (name == "pqr") return strprintf("%s=%s:0:0:%s", option, name, word.substr(split + 1));
    return strprintf("%s=%s:%s", option, name, word.substr(split + 1));
}

/** What to tell the user when the stored chain was made with other activation
 *  heights (made) than this start's (now). */
bilingual_str OtherHeightsMessage(const std::string& made, const std::string& now)
{
    return strprintf(_("The stored chain was made with other activation heights than this start's: %s (this start: "
                       "%s). Start again with the same options (in zelno.conf they apply to every start), or use "
                       "another data directory. Nothing was changed."),
                     made, now);
}

/** The regtest defaults' record words. */
std::vector<std::pair<std::string, int>> DefaultWords(int period)
{
    return HeightWords(ActivationHeights(CreateChainParams(ArgsManager{}, CBaseChainParams::REGTEST)->GetConsensus()),
                       period);
}

/** When the stored chain was made with other activation heights than this start's
 *  and reaches a height where the two differ, what to tell the user: under this
 *  start's rules its blocks from there on are judged by rules they were not made
 *  under, whether or not the last blocks the verification reads happen to pass, and
 *  a rebuild would cut them off. Below every differing height both agree, so such
 *  a chain loads (and takes this start's heights). A word the stored record lacks
 *  (an earlier version wrote it) is not compared. */
std::optional<bilingual_str> OtherActivationHeights(const ChainstateManager& chainman)
{
    AssertLockHeld(cs_main);
    std::string stored;
    if (!KeepsActivationHeights() || !pblocktree || !pblocktree->ReadActivationHeights(stored)) return std::nullopt;
    const Consensus::Params& params = Params().GetConsensus();
    const std::string current = ActivationHeights(params);
    if (stored == current) return std::nullopt;

    const int period = static_cast<int>(params.nVersionBitsPeriod);
    const std::vector<std::pair<std::string, int>> made_words = HeightWords(stored, period);
    const std::vector<std::pair<std::string, int>> now_words = HeightWords(current, period);
    const std::vector<std::pair<std::string, int>> default_words = DefaultWords(period);
    const auto default_of = [&](size_t i) { return i < default_words.size() ? default_words[i].first : std::string{}; };
    std::vector<std::string> made, now;
    int lowest = std::numeric_limits<int>::max();
    for (size_t i = 0; i < made_words.size(); ++i) {
        const auto& [word, height] = made_words[i];
        if (i < now_words.size() && word == now_words[i].first) continue;
        // Both never in force: the same rules.
        if (i < now_words.size() && height == std::numeric_limits<int>::max() &&
            now_words[i].second == std::numeric_limits<int>::max()) {
            continue;
        }
        made.push_back(OptionOfWord(word, default_of(i)));
        // An unreadable word differs from the first block on.
        lowest = std::min(lowest, height < 0 ? 0 : height);
        if (i < now_words.size()) {
            now.push_back(OptionOfWord(now_words[i].first, default_of(i)));
            lowest = std::min(lowest, now_words[i].second < 0 ? 0 : now_words[i].second);
        }
    }
    if (made.empty()) return std::nullopt;

    int top = 0;
    for (const auto& [hash, pindex] : chainman.m_blockman.m_block_index) top = std::max(top, pindex->nHeight);
    // The genesis block is fixed, never judged by these rules.
    if (top < std::max(lowest, 1)) return std::nullopt;
    return OtherHeightsMessage(Join(made, " "), Join(now, " "));
}

/** Whether header on prev meets its target with its RandomX hash, under the seed
 *  of its height (the seed schedule does not depend on the activation height). */
bool MeetsRandomX(const CBlockHeader& header, const CBlockIndex* prev, const Consensus::Params& params)
{
    uint256 seed, hash;
    return header.GetAlgo() == ALGO_RANDOMX && GetRandomXSeed(prev, prev->nHeight + 1, params, seed) &&
           header.GetRandomXPoWHash(seed, hash) && CheckProofOfWork(hash, header.nBits, params);
}

/** For a stored chain without a heights record (an earlier version made it): when
 *  the first of the newest blocks the verification reads that fails this start's
 *  proof of work is a RandomX block below this start's RandomX height whose RandomX
 *  hash meets its target, the chain was made with RandomX active there; what to
 *  tell the user then. (A RandomX block never connects below the RandomX height it
 *  was made with, so the other way round cannot be stored.) Which blocks are valid
 *  is not changed by it. */
std::optional<bilingual_str> OtherHashingRule(const ArgsManager& args, const ChainstateManager& chainman)
{
    LOCK(cs_main);
    std::string stored;
    if (!KeepsActivationHeights() || !pblocktree || pblocktree->ReadActivationHeights(stored)) return std::nullopt;
    const CBlockIndex* tip = chainman.ActiveChainstate().m_chain.Tip();
    if (tip == nullptr) return std::nullopt;
    const Consensus::Params& params = Params().GetConsensus();
    int depth = args.GetArg("-checkblocks", DEFAULT_CHECKBLOCKS);
    if (depth <= 0 || depth > tip->nHeight) depth = tip->nHeight;
    for (const CBlockIndex* pindex = tip; pindex->pprev && pindex->nHeight > tip->nHeight - depth;
         pindex = pindex->pprev) {
        const CBlockHeader header = pindex->GetBlockHeader();
        if (pindex->nHeight >= params.nRandomXHeight && header.GetAlgo() == ALGO_RANDOMX) {
            if (MeetsRandomX(header, pindex->pprev, params)) continue;
            return std::nullopt;
        }
        if (CheckProofOfWork(pindex->GetBlockHash(), header.nBits, params)) continue;
        if (!MeetsRandomX(header, pindex->pprev, params)) return std::nullopt;
        return OtherHeightsMessage(strprintf("-testactivationheight=randomx@<height> with a height of at most %d (the "
                                             "block at height %d has a RandomX proof of work)",
                                             pindex->nHeight, pindex->nHeight),
                                   OptionOfWord(strprintf("randomx@%d", params.nRandomXHeight),
                                                strprintf("randomx@%d", CreateChainParams(ArgsManager{}, CBaseChainParams::REGTEST)
                                                                            ->GetConsensus()
                                                                            .nRandomXHeight)));
    }
    return std::nullopt;
}

/** Remembers this start's activation heights for the chain now loaded. A chain
 *  without a record (an earlier version made it) gets one only while it holds
 *  nothing above the genesis block (new, or wiped for a rebuild): the verification
 *  reads only the newest blocks, which can pass under rules the chain was not made
 *  with, and a wrong record would refuse the chain's own options. Without a record
 *  the proof-of-work check of a failed load keeps applying. */
void RecordActivationHeights(const ChainstateManager& chainman)
{
    LOCK(cs_main);
    if (!KeepsActivationHeights() || !pblocktree) return;
    const std::string current = ActivationHeights(Params().GetConsensus());
    std::string stored;
    if (pblocktree->ReadActivationHeights(stored)) {
        if (stored == current) return;
    } else if (std::any_of(chainman.m_blockman.m_block_index.begin(), chainman.m_blockman.m_block_index.end(),
                           [](const auto& entry) { return entry.second->nHeight > 0; })) {
        return;
    }
    if (!pblocktree->WriteActivationHeights(current)) LogPrintf("Could not record the chain's activation heights\n");
}

/** One pass of the load; the error is empty when it loaded or stopped for a
 *  shutdown. Returns false only for a failure that must end start-up at once
 *  (reported already). */
bool LoadPass(node::NodeContext& node, const CacheSizes& caches, bool first_pass, bool reset, bool reindex_chainstate,
              std::optional<bilingual_str>& error)
{
    const CChainParams& chainparams = Params();
    ChainstateManager& chainman = *node.chainman;
    LOCK(cs_main);
    // A filled chain-state slot cannot be initialised again: after a failed pass
    // the rebuild would otherwise fail on its own leftovers.
    if (!first_pass) chainman.Reset();
    chainman.InitializeChainstate(node.mempool.get(), node.stempool.get());
    chainman.m_total_coinstip_bytes = caches.coins;
    chainman.m_total_coinsdb_bytes = caches.coins_db;
    UnloadBlockIndex(node.mempool.get(), chainman);

    pblocktree.reset();
    pblocktree = std::make_unique<CBlockTreeDB>(caches.block_tree_db, /*fMemory=*/false, /*fWipe=*/reset);
    if (reset) {
        pblocktree->WriteReindexing(true);
        if (node::fPruneMode) node::CleanupBlockRevFiles();
    }
    if (ShutdownRequested()) return true;

    if (!chainman.LoadBlockIndex()) {
        if (!ShutdownRequested()) error = _("Error loading block database");
        return true;
    }
    if (!chainman.m_blockman.m_block_index.empty() &&
        !chainman.m_blockman.LookupBlockIndex(chainparams.GetConsensus().hashGenesisBlock)) {
        return InitError(_("Incorrect or no genesis block found. Wrong datadir for network?"));
    }
    // Before anything is written or verified; no rebuild is offered: under this
    // start's rules it would drop the blocks.
    if (const std::optional<bilingual_str> other = OtherActivationHeights(chainman)) return InitError(*other);
    if (node::fHavePruned && !node::fPruneMode) {
        error = _("You need to rebuild the database using -reindex to go back to unpruned mode.  This will redownload the entire blockchain");
        return true;
    }
    if (!node::fReindex && !chainman.ActiveChainstate().LoadGenesisBlock()) {
        error = _("Error initializing block database");
        return true;
    }

    for (CChainState* chainstate : chainman.GetAll()) {
        chainstate->InitCoinsDB(caches.coins_db, /*in_memory=*/false, /*should_wipe=*/reset || reindex_chainstate);
        chainstate->m_coins_views->m_catcherview.AddReadErrCallback([] {
            uiInterface.ThreadSafeMessageBox(_("Error reading from database, shutting down."), "",
                                             CClientUIInterface::STYLE_ERROR);
        });
        if (!chainstate->m_coins_views->m_dbview.Upgrade()) {
            error = _("Error upgrading chainstate database");
            return true;
        }
        if (!chainstate->ReplayBlocks()) {
            error = _("Unable to replay blocks. You will need to rebuild the database using -reindex-chainstate.");
            return true;
        }
        chainstate->InitCoinsCache(caches.coins);
        assert(chainstate->CanFlushToDisk());
        if (!CoinsViewEmpty(*chainstate, reset, reindex_chainstate)) {
            if (!chainstate->LoadChainTip()) {
                error = _("Error initializing block database");
                return true;
            }
            assert(chainstate->m_chain.Tip() != nullptr);
        }
    }
    return true;
}

std::optional<bilingual_str> CheckWitness(ChainstateManager& chainman)
{
    LOCK(cs_main);
    for (CChainState* chainstate : chainman.GetAll()) {
        if (chainstate->NeedsRedownload()) {
            return strprintf(_("Witness data for blocks after height %d requires validation. Please restart with -reindex."),
                             Params().GetConsensus().nSegwitHeight);
        }
    }
    return std::nullopt;
}

std::optional<bilingual_str> VerifyChain(const ArgsManager& args, ChainstateManager& chainman, bool reset,
                                         bool reindex_chainstate)
{
    LOCK(cs_main);
    for (CChainState* chainstate : chainman.GetAll()) {
        if (CoinsViewEmpty(*chainstate, reset, reindex_chainstate)) continue;
        uiInterface.InitMessage(_("Verifying blocks…").translated);
        const int check_blocks = args.GetArg("-checkblocks", DEFAULT_CHECKBLOCKS);
        if (node::fHavePruned && check_blocks > static_cast<int>(MIN_BLOCKS_TO_KEEP)) {
            LogPrintf("Prune: pruned datadir may not have more than %d blocks; only checking available blocks\n",
                      MIN_BLOCKS_TO_KEEP);
        }
        const CBlockIndex* tip = chainstate->m_chain.Tip();
        RPCNotifyBlockChange(tip);
        if (tip && tip->nTime > GetAdjustedTime() + 2 * 60 * 60) {
            return _("The block database contains a block which appears to be from the future. This may be due to "
                     "your computer's date and time being set incorrectly. Only rebuild the block database if you are "
                     "sure that your computer's date and time are correct");
        }
        if (!CVerifyDB().VerifyDB(*chainstate, Params(), chainstate->m_coins_views->m_dbview,
                                  args.GetArg("-checklevel", DEFAULT_CHECKLEVEL), check_blocks)) {
            return _("Corrupted block database detected");
        }
    }
    return std::nullopt;
}

} // namespace

CacheSizes CalculateCacheSizes(int64_t dbcache_mib, bool txindex, size_t filter_types)
{
    CacheSizes sizes;
    int64_t total = std::clamp<int64_t>(dbcache_mib, MIN_DB_CACHE_MIB, MAX_DB_CACHE_MIB) * MIB;
    sizes.block_tree_db = std::min<int64_t>(total / 8, 2 * MIB);
    total -= sizes.block_tree_db;
    sizes.tx_index = std::min<int64_t>(total / 8, txindex ? 1024 * MIB : 0);
    total -= sizes.tx_index;
    if (filter_types > 0) {
        sizes.filter_index = std::min<int64_t>(total / 8, 1024 * MIB) / static_cast<int64_t>(filter_types);
        total -= sizes.filter_index * static_cast<int64_t>(filter_types);
    }
    sizes.coins_db = std::min<int64_t>(std::min(total / 2, total / 4 + 8 * MIB), 8 * MIB);
    total -= sizes.coins_db;
    sizes.coins = total;
    return sizes;
}

CacheSizes CalculateCacheSizes(const ArgsManager& args)
{
    return CalculateCacheSizes(args.GetArg("-dbcache", DEFAULT_DB_CACHE_MIB), args.GetBoolArg("-txindex", false),
                               g_enabled_filter_types.size());
}

bool AppInitLoadChain(node::NodeContext& node)
{
    const ArgsManager& args = *node.args;
    node::fReindex = args.GetBoolArg("-reindex", false);
    const bool reindex_chainstate = args.GetBoolArg("-reindex-chainstate", false);

    const CacheSizes caches = CalculateCacheSizes(args);
    const int64_t mempool_bytes = args.GetArg("-maxmempool", 300) * 1000000;
    LogPrintf("Cache configuration:\n");
    LogPrintf("* Using %.1f MiB for block index database\n", InMib(caches.block_tree_db));
    if (args.GetBoolArg("-txindex", false)) {
        LogPrintf("* Using %.1f MiB for transaction index database\n", InMib(caches.tx_index));
    }
    for (const BlockFilterType type : g_enabled_filter_types) {
        LogPrintf("* Using %.1f MiB for %s block filter index database\n", InMib(caches.filter_index), BlockFilterTypeName(type));
    }
    LogPrintf("* Using %.1f MiB for chain state database\n", InMib(caches.coins_db));
    LogPrintf("* Using %.1f MiB for in-memory UTXO set (plus up to %.1f MiB of unused mempool space)\n",
              InMib(caches.coins), InMib(mempool_bytes));

    bool loaded = false;
    for (bool first_pass = true; !loaded && !ShutdownRequested(); first_pass = false) {
        const bool reset = node::fReindex;
        std::optional<bilingual_str> error;
        uiInterface.InitMessage(_("Loading block index…").translated);
        const int64_t start = GetTimeMillis();
        bool stopped = true;
        try {
            if (!LoadPass(node, caches, first_pass, reset, reindex_chainstate, error)) return false;
            stopped = ShutdownRequested();
            if (!error && !stopped && !reset) error = CheckWitness(*node.chainman);
            if (!error && !stopped) error = VerifyChain(args, *node.chainman, reset, reindex_chainstate);
        } catch (const std::exception& e) {
            LogPrintf("%s\n", e.what());
            error = _("Error opening block database");
        }
        if (!error && !stopped) {
            loaded = true;
            RecordActivationHeights(*node.chainman);
            LogPrintf(" block index %15dms\n", GetTimeMillis() - start);
            break;
        }
        if (ShutdownRequested()) break;
        if (!error) error = _("Error opening block database");
        // No rebuild is offered: under this start's rules it would drop the blocks.
        if (const std::optional<bilingual_str> other = OtherHashingRule(args, *node.chainman)) {
            return InitError(*other);
        }
        if (reset) return InitError(*error);
        const bilingual_str question = *error + Untranslated(".\n\n") + _("Do you want to rebuild the block database now?");
        const bool rebuild = uiInterface.ThreadSafeQuestion(
            question, error->original + ".\nPlease restart with -reindex or -reindex-chainstate to recover.", "",
            CClientUIInterface::STYLE_ERROR | CClientUIInterface::STYLE_BTN_ABORT);
        if (!rebuild) {
            LogPrintf("Aborted block database rebuild. Exiting.\n");
            return false;
        }
        node::fReindex = true;
        AbortShutdown();
    }
    if (ShutdownRequested()) {
        LogPrintf("Shutdown requested. Exiting.\n");
        return false;
    }
    return true;
}
