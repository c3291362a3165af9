// Feeds streams of block records, real ones, ones with wrong sizes or cut short,
// and raw bytes in between, to the block-file loader of a fresh regtest chain
// state, as an import or as a reindex of block file 1. Nothing may crash, and
// the block tree must pass its consistency check afterwards.
#include <chain.h>
#include <chainparams.h>
#include <consensus/block_check.h>
#include <consensus/validation.h>
#include <crypto/common.h>
#include <fs.h>
#include <key.h>
#include <node/blockstorage.h>
#include <node/storage_hooks.h>
#include <pubkey.h>
#include <script/sigcache.h>
#include <shutdown.h>
#include <streams.h>
#include <txdb.h>
#include <util/args.h>
#include <util/time.h>
#include <validation.h>
#include <version.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>
#include <test/lib_node/chain_builder.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

/** The node's side of storage, reduced to what a loader run needs. */
class FuzzStorageHooks final : public node::StorageHooks
{
public:
    void AbortNode(const std::string&, const bilingual_str&) override { StartShutdown(); }
    void InitMessage(const std::string&) override {}
    void ShowProgress(const std::string&, int, bool) override {}
    bool CheckContextualRandomXProofOfWork(const CBlockHeader&, BlockValidationState&, const Consensus::Params&,
                                           const CBlockIndex*) override
    {
        return true;
    }
    bool CheckSignetBlockSolution(const CBlock&, const Consensus::Params&) override { return true; }
};

/** The genesis block, a chain of four on it and a fork block on block 1. */
std::vector<CBlock>& Blocks()
{
    static std::vector<CBlock> blocks;
    return blocks;
}

void Initialize()
{
    SelectParams("regtest");
    ECC_Start();
    static ECCVerifyHandle handle;
    InitSignatureCache();
    InitScriptExecutionCache();
    static FuzzStorageHooks hooks;
    node::SetStorageHooks(&hooks);
    // The block files live in a data directory of their own, removed at exit.
    static struct DataDir {
        std::string path;
        ~DataDir() { fs::remove_all(path); }
    } datadir{[] {
        std::string dir = (fs::temp_directory_path() / "zelno_fuzz_load_XXXXXX").string();
        assert(mkdtemp(dir.data()) != nullptr);
        return dir;
    }()};
    gArgs.ForceSetArg("-datadir", datadir.path);
    gArgs.ClearPathCache();

    const Consensus::Params& params = Params().GetConsensus();
    static BlockManager scratch; // only for the builders' parent entries
    LOCK(cs_main);
    std::vector<CBlock>& blocks = Blocks();
    blocks.push_back(Params().GenesisBlock());
    CBlockIndex* prev = scratch.AddToBlockIndex(blocks[0], params);
    CBlockIndex* first = nullptr;
    for (int i = 1; i <= 4; ++i) {
        blocks.push_back(test::MakeBlock(prev, {}, CScript() << OP_1, GetBlockSubsidy(i, params), ALGO_SHA256D,
                                         prev->nTime + 60, params));
        prev = scratch.AddToBlockIndex(blocks.back(), params);
        if (i == 1) first = prev;
    }
    blocks.push_back(test::MakeBlock(first, {}, CScript() << OP_2, GetBlockSubsidy(2, params), ALGO_SHA256D,
                                     first->nTime + 61, params));
}

void AppendRecord(std::vector<uint8_t>& out, uint32_t size, const std::vector<uint8_t>& data, size_t keep)
{
    const CChainParams::MessageStartChars& start = Params().MessageStart();
    out.insert(out.end(), start.begin(), start.end());
    uint8_t size_bytes[4];
    WriteLE32(size_bytes, size);
    out.insert(out.end(), size_bytes, size_bytes + 4);
    out.insert(out.end(), data.begin(), data.begin() + std::min(keep, data.size()));
}

} // namespace

FUZZ_TARGET_INIT(load_external_block_file, Initialize)
{
    FuzzedDataProvider provider(buffer);
    const bool reindex = provider.ConsumeBool();

    std::vector<uint8_t> stream;
    while (provider.remaining_bytes() > 0 && stream.size() < 16 * 1024) {
        const CBlock& block = Blocks()[provider.ConsumeIntegralInRange<size_t>(0, Blocks().size() - 1)];
        CDataStream ss(SER_STORAGE, CLIENT_VERSION);
        ss << block;
        const std::vector<uint8_t> data(ss.begin(), ss.end());
        switch (provider.ConsumeIntegralInRange(0, 3)) {
        case 0: AppendRecord(stream, data.size(), data, data.size()); break;
        case 1: AppendRecord(stream, provider.ConsumeIntegral<uint32_t>(), data, data.size()); break;
        case 2: AppendRecord(stream, data.size(), data, provider.ConsumeIntegralInRange<size_t>(0, data.size())); break;
        default: {
            const std::vector<uint8_t> raw = provider.ConsumeRandomLengthBytes(64);
            stream.insert(stream.end(), raw.begin(), raw.end());
        }
        }
    }

    AbortShutdown();
    // No periodic flush: syncing files is not what this target is about.
    nLastWrite = nLastFlush = GetTimeMicros();
    pblocktree = std::make_unique<CBlockTreeDB>(1 << 16, /*fMemory=*/true, /*fWipe=*/true);
    ChainstateManager chainman;
    CChainState* chainstate;
    {
        LOCK(cs_main);
        chainstate = &chainman.InitializeChainstate(nullptr, nullptr);
        chainstate->InitCoinsDB(1 << 16, /*in_memory=*/true, /*should_wipe=*/true);
        chainstate->InitCoinsCache(1 << 20);
    }
    BlockValidationState state;
    if (!reindex) {
        assert(chainstate->LoadGenesisBlock());
        chainstate->ActivateBestChain(state);
    }

    FlatFilePos pos(1, 0);
    const fs::path path = node::GetBlockPosFilename(pos);
    FILE* out = fsbridge::fopen(path, "wb");
    assert(out != nullptr);
    assert(std::fwrite(stream.data(), 1, stream.size(), out) == stream.size());
    std::fclose(out);
    node::fReindex = reindex;
    chainstate->LoadExternalBlockFile(fsbridge::fopen(path, "rb"), reindex ? &pos : nullptr);
    node::fReindex = false;
    if (reindex) assert(chainstate->LoadGenesisBlock());
    chainstate->ActivateBestChain(state);

    fCheckBlockIndex = true;
    chainstate->CheckBlockIndex();
    fCheckBlockIndex = false;
    {
        // Every block indexed with data reads back under its own hash.
        LOCK(cs_main);
        for (const auto& [hash, pindex] : chainman.m_blockman.m_block_index) {
            if (!(pindex->nStatus & BLOCK_HAVE_DATA)) continue;
            CBlock block;
            assert(node::ReadBlockFromDisk(block, pindex, Params().GetConsensus()));
            assert(block.GetHash() == hash);
        }
    }
    UnloadBlockIndex(nullptr, chainman);
    pblocktree.reset();
}
