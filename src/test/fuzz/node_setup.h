#ifndef ZELNO_TEST_FUZZ_NODE_SETUP_H
#define ZELNO_TEST_FUZZ_NODE_SETUP_H

// What the targets of the storage layer share: a regtest node's process state
// (signing context, caches, storage hooks that only request a shutdown) with a
// data directory of its own, removed when the process exits; read-only stdio
// files over bytes; and raw values to put into a database as they are.

#include <chainparams.h>
#include <consensus/validation.h>
#include <fs.h>
#include <key.h>
#include <node/cs_main.h>
#include <node/storage_hooks.h>
#include <pubkey.h>
#include <script/sigcache.h>
#include <serialize.h>
#include <shutdown.h>
#include <span.h>
#include <txdb.h>
#include <util/args.h>
#include <validation.h>

#include <test/fuzz/scratch_dir.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace fuzz_node {

/** The node's side of storage, reduced to what a target's run needs. */
class StorageHooks final : public node::StorageHooks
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

/** The data directory of the process (see ScratchDir). */
inline const fs::path& DataDir()
{
    static const fs::path path{fuzz_files::ScratchDir().string()};
    return path;
}

/** Regtest with small block files, the signing context and caches, the hooks
 *  above, and -datadir at DataDir(). For a target's init function. */
inline void SetUpNode()
{
    // Block files grow in chunks of 16 KiB rather than 16 MiB: each new file is
    // allocated whole, and zeroing 16 MiB cost more than any input's work (the
    // files also fill and roll over after a few blocks, as the inputs' do).
    gArgs.ForceSetArg("-fastprune", "1");
    SelectParams("regtest");
    ECC_Start();
    static ECCVerifyHandle handle;
    // One MiB each: a target checks few signatures, and the default caches cost
    // every process a quarter of a second of zeroing.
    gArgs.ForceSetArg("-maxsigcachesize", "2");
    InitSignatureCache();
    InitScriptExecutionCache();
    static StorageHooks hooks;
    node::SetStorageHooks(&hooks);
    gArgs.ForceSetArg("-datadir", DataDir().string());
    gArgs.ClearPathCache();
}

/** A chain state holding only the genesis block, kept for the process, with the
 *  block tree and coins in memory. After SetUpNode. */
inline CChainState& GenesisChainstate()
{
    static CChainState* const chainstate = [] {
        pblocktree = std::make_unique<CBlockTreeDB>(1 << 16, /*fMemory=*/true, /*fWipe=*/true);
        static ChainstateManager chainman;
        CChainState* cs;
        {
            LOCK(cs_main);
            cs = &chainman.InitializeChainstate(nullptr, nullptr);
            cs->InitCoinsDB(1 << 16, /*in_memory=*/true, /*should_wipe=*/true);
            cs->InitCoinsCache(1 << 20);
            assert(cs->LoadGenesisBlock());
        }
        // Activation takes cs_main itself, after the chain-update lock.
        BlockValidationState state;
        cs->ActivateBestChain(state);
        return cs;
    }();
    return *chainstate;
}

/** A read-only stdio file over bytes (fmemopen refuses an empty buffer). */
inline std::FILE* MemoryFile(std::vector<unsigned char>& bytes)
{
    return bytes.empty() ? std::fopen("/dev/null", "rb") : fmemopen(bytes.data(), bytes.size(), "rb");
}

/** Bytes that serialize as themselves, without a length in front. */
struct RawBytes {
    std::vector<unsigned char> bytes;
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
};

} // namespace fuzz_node

#endif // ZELNO_TEST_FUZZ_NODE_SETUP_H
