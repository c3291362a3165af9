/*
 * Times LoadBlockIndex over a generated header chain and LoadExternalBlockFile over a generated
 * block file. Both prepare their data with a scratch BlockManager before the loop, and each
 * iteration then loads into a fresh index. The loads also touch globals, so the end of an
 * iteration resets them with the timer paused. StorageEnv has to come first, since it selects the
 * regtest parameters and the data directory that the rest relies on.
 */
#include <chain.h>
#include <consensus/block_check.h>
#include <consensus/validation.h>
#include <crypto/common.h>
#include <node/blockstorage.h>
#include <primitives/block.h>
#include <streams.h>
#include <txdb.h>
#include <util/time.h>
#include <validation.h>
#include <version.h>

#include <test/lib_node/chain_builder.h>

#include "storage_env.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <set>
#include <vector>

// Start-up work that grows with the chain: rebuilding the block tree from its
// database, and reindexing block files.

namespace {

/** A header chain on the genesis block, each header stored with one transaction
 *  as a block-tree record. */
void WriteHeaderChain(CBlockTreeDB& db, int count)
{
    const Consensus::Params& params = Params().GetConsensus();
    BlockManager scratch;
    LOCK(cs_main);
    // Genesis counts as the first entry, so a count of 100,000 adds 99,999 headers after it.
    CBlockIndex* prev = scratch.AddToBlockIndex(Params().GenesisBlock(), params);
    std::vector<const CBlockIndex*> entries{prev};
    for (int i = 1; i < count; ++i) {
        CBlockHeader header;
        header.nVersion = 0x20000200;
        header.hashPrevBlock = prev->GetBlockHash();
        header.nTime = prev->nTime + 60;
        header.nBits = prev->nBits;
        header.nNonce = i;
        prev = scratch.AddToBlockIndex(header, params);
        entries.push_back(prev);
    }
    for (const CBlockIndex* entry : entries) {
        CBlockIndex* e = const_cast<CBlockIndex*>(entry);
        // A transaction count and this validity level make the entry pass for a block whose
        // transactions have arrived, not a bare header; the load's chain totals and candidates
        // depend on that.
        e->nTx = 1;
        e->RaiseValidity(BLOCK_VALID_TRANSACTIONS);
    }
    db.WriteBatchSync({}, 0, entries);
    // entries points into scratch's index, so the batch has to be written before this.
    scratch.Unload();
}

} // namespace

// BlockManager::LoadBlockIndex over 100,000 records of an on-disk block-tree
// database: reading them, then chain work, links, counts and candidates.
static void LoadBlockIndex100k(benchmark::State& state)
{
    bench::StorageEnv env;
    if (!env.ok()) {
        state.SkipWithError("cannot create a temporary directory");
        return;
    }
    CBlockTreeDB db(8 << 20, /*fMemory=*/false, /*fWipe=*/true);
    constexpr int HEADERS = 100'000;
    WriteHeaderChain(db, HEADERS);
    for (auto _ : state) {
        BlockManager blockman;
        std::set<CBlockIndex*, CBlockIndexWorkComparator> candidates;
        LOCK(cs_main);
        // The size check catches a load that reports success but read fewer records than were
        // written.
        if (!blockman.LoadBlockIndex(Params().GetConsensus(), db, candidates) ||
            blockman.m_block_index.size() != size_t{HEADERS}) {
            state.SkipWithError("load failed");
            break;
        }
        state.PauseTiming();
        // The candidates and both globals point at entries of blockman's index, so they are
        // dropped before Unload leaves them dangling.
        candidates.clear();
        pindexBestHeader = nullptr;
        pindexBestInvalid = nullptr;
        blockman.Unload();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * HEADERS);
}
BENCHMARK(LoadBlockIndex100k)->Unit(benchmark::kMillisecond);

// A reindex of one block file of about 10 MB (100 blocks of 600 transactions on
// the genesis block): finding the records, decoding and checking each block and
// indexing it where it lies.
static void ReindexBlockFile(benchmark::State& state)
{
    bench::StorageEnv env;
    if (!env.ok()) {
        state.SkipWithError("cannot create a temporary directory");
        return;
    }
    const Consensus::Params& params = Params().GetConsensus();
    std::vector<unsigned char> file;
    {
        BlockManager scratch;
        LOCK(cs_main);
        std::vector<CBlock> blocks{Params().GenesisBlock()};
        CBlockIndex* prev = scratch.AddToBlockIndex(blocks[0], params);
        for (int h = 1; h <= 100; ++h) {
            std::vector<CTransactionRef> txs;
            for (uint32_t t = 0; t < 600; ++t) {
                CMutableTransaction tx;
                uint256 spent;
                // Gives every input its own prevout: t stays below 1000, so block 2, transaction 5
                // spends 2005 and no other pair yields that number.
                WriteLE32(spent.begin(), h * 1000 + t);
                tx.vin.emplace_back(COutPoint(spent, 0), CScript() << std::vector<unsigned char>(72, 0x30));
                tx.vout.emplace_back(1000, CScript() << OP_1);
                tx.vout.emplace_back(2000, CScript() << OP_2);
                txs.push_back(MakeTransactionRef(std::move(tx)));
            }
            blocks.push_back(test::MakeBlock(prev, txs, CScript() << OP_1, GetBlockSubsidy(h, params), ALGO_SHA256D,
                                             prev->nTime + 60, params));
            // The next MakeBlock needs this entry as its parent. It also means the file lists
            // parents before children, so no block has to wait for an earlier one.
            prev = scratch.AddToBlockIndex(blocks.back(), params);
        }
        for (const CBlock& block : blocks) {
            CDataStream ss(SER_STORAGE, CLIENT_VERSION);
            ss << block;
            // A record is the network's message start, the block's size as four little-endian
            // bytes, then the block. A 300-byte block would have the size bytes 2c 01 00 00 and
            // take 308 bytes in the file.
            file.insert(file.end(), Params().MessageStart().begin(), Params().MessageStart().end());
            unsigned char size[4];
            WriteLE32(size, ss.size());
            file.insert(file.end(), size, size + 4);
            file.insert(file.end(), ss.begin(), ss.end());
        }
        scratch.Unload();
    }
    const FlatFilePos start(0, 0);
    {
        FILE* out = node::OpenBlockFile(start);
        if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size()) {
            state.SkipWithError("cannot write the block file");
            return;
        }
        // Closing flushes the buffered bytes, so the loop reads a complete file.
        std::fclose(out);
    }

    for (auto _ : state) {
        state.PauseTiming();
        // A new in-memory database per iteration: leftover records would make blocks look already
        // known, and disk writes would blur the timing.
        pblocktree = std::make_unique<CBlockTreeDB>(1 << 20, /*fMemory=*/true, /*fWipe=*/true);
        auto chainman = std::make_unique<ChainstateManager>();
        CChainState* chainstate;
        {
            LOCK(cs_main);
            chainstate = &chainman->InitializeChainstate(nullptr, nullptr);
            chainstate->InitCoinsDB(1 << 20, /*in_memory=*/true, /*should_wipe=*/true);
            chainstate->InitCoinsCache(8 << 20);
        }
        node::fReindex = true;
        // Restarts the clocks for periodic writes and flushes, so that an old timestamp does not
        // make one due inside the timed part.
        nLastWrite = nLastFlush = GetTimeMicros();
        state.ResumeTiming();

        // The load gets a pointer to pos and can move it, so each iteration starts from its own
        // copy.
        FlatFilePos pos = start;
        chainstate->LoadExternalBlockFile(node::OpenBlockFile(pos, /*fReadOnly=*/true), &pos);

        state.PauseTiming();
        node::fReindex = false;
        // 101 is genesis plus the 100 blocks built on it.
        if (WITH_LOCK(cs_main, return chainman->m_blockman.m_block_index.size()) != 101) {
            state.SkipWithError("reindex missed blocks");
            break;
        }
        // Works on chainman, so it runs before the reset; the database goes last, after the
        // chainstate that used it.
        UnloadBlockIndex(nullptr, *chainman);
        chainman.reset();
        pblocktree.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * file.size());
}
BENCHMARK(ReindexBlockFile)->Unit(benchmark::kMillisecond);
