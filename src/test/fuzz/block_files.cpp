// Block and undo files from damaged storage: files of valid records whose bytes
// are then changed, cut or extended, read at the positions an index gives, which
// may be right, off or past the end. Reads may fail but must not crash; a read
// that passes its checks gives what was written, and an untouched record at its
// own position always reads.
#include <chain.h>
#include <chainparams.h>
#include <clientversion.h>
#include <consensus/amount.h>
#include <consensus/block_check.h>
#include <node/blockstorage.h>
#include <primitives/block.h>
#include <script/script.h>
#include <streams.h>
#include <undo.h>
#include <validation.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/node_setup.h>
#include <test/fuzz/provider.h>
#include <test/lib_node/chain_builder.h>

#include <cassert>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

/** The regtest genesis block and three blocks on it, with their index entries. */
struct Chain {
    BlockManager blockman;
    std::vector<CBlock> blocks;
    std::vector<CBlockIndex*> entries;
};

Chain& TheChain()
{
    static Chain chain;
    return chain;
}

void Initialize()
{
    fuzz_node::SetUpNode();
    const Consensus::Params& params = Params().GetConsensus();
    Chain& chain = TheChain();
    LOCK(cs_main);
    chain.blocks.push_back(Params().GenesisBlock());
    chain.entries.push_back(chain.blockman.AddToBlockIndex(chain.blocks[0], params));
    for (int i = 1; i <= 3; ++i) {
        const CBlockIndex* prev = chain.entries.back();
        chain.blocks.push_back(test::MakeBlock(prev, {}, CScript() << OP_1, GetBlockSubsidy(i, params), ALGO_SHA256D,
                                               prev->nTime + 60, params));
        chain.entries.push_back(chain.blockman.AddToBlockIndex(chain.blocks.back(), params));
    }
}

/** Overwrites the file at path with bytes. */
void WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::FILE* file = fsbridge::fopen(path, "wb");
    assert(file != nullptr);
    assert(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    std::fclose(file);
}

Bytes ReadFile(const fs::path& path)
{
    Bytes bytes;
    std::FILE* file = fsbridge::fopen(path, "rb");
    assert(file != nullptr);
    unsigned char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof(buf), file)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(file);
    return bytes;
}

/** Flips, cuts or inserts bytes of file as the input says; damaged_from becomes
 *  the first offset changed (the old size when nothing was). */
void Damage(Bytes& file, FuzzedDataProvider& provider, size_t& damaged_from)
{
    damaged_from = file.size();
    const int changes = provider.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < changes && !file.empty(); ++i) {
        const size_t at = provider.ConsumeIntegralInRange<size_t>(0, file.size() - 1);
        switch (provider.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: file[at] ^= uint8_t(1 | provider.ConsumeIntegral<uint8_t>()); break;
        case 1: file.resize(at); break;
        default: {
            const Bytes extra = provider.ConsumeRandomLengthBytes(16);
            file.insert(file.begin() + at, extra.begin(), extra.end());
        }
        }
        damaged_from = std::min(damaged_from, at);
    }
}

/** A position the index might hold: the record's own, one near it, or any. */
unsigned int PositionNear(unsigned int own, FuzzedDataProvider& provider)
{
    switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
    case 1: return own;
    case 2: return own + provider.ConsumeIntegralInRange<int>(-9, 9);
    default: return provider.ConsumeIntegral<unsigned int>();
    }
}

} // namespace

FUZZ_TARGET_INIT(block_file_positions, Initialize)
{
    FuzzedDataProvider provider(buffer);
    const Consensus::Params& params = Params().GetConsensus();
    Chain& chain = TheChain();

    // One file of every block's record, in order.
    const FlatFilePos start(0, 0);
    WriteFile(node::GetBlockPosFilename(start), {});
    std::vector<unsigned int> positions;
    for (const CBlock& block : chain.blocks) {
        FlatFilePos pos(0, static_cast<unsigned int>(ReadFile(node::GetBlockPosFilename(start)).size()));
        assert(node::WriteBlockToDisk(block, pos, Params().MessageStart()));
        positions.push_back(pos.nPos);
    }
    Bytes file = ReadFile(node::GetBlockPosFilename(start));
    size_t damaged_from;
    Damage(file, provider, damaged_from);
    WriteFile(node::GetBlockPosFilename(start), file);

    for (int read = 0; read < 4 && provider.remaining_bytes() > 0; ++read) {
        const size_t i = provider.ConsumeIntegralInRange<size_t>(0, chain.blocks.size() - 1);
        const unsigned int pos = PositionNear(positions[i], provider);
        const bool intact = pos == positions[i] && damaged_from >= positions[i] + SerializedSize(chain.blocks[i], CLIENT_VERSION);
        CBlockIndex* entry = chain.entries[i];
        {
            LOCK(cs_main);
            entry->nFile = provider.ConsumeIntegralInRange<int>(0, 3) == 3 ? 1 : 0; // file 1 does not exist
            entry->nDataPos = pos;
            entry->nStatus |= BLOCK_HAVE_DATA;
        }
        CBlock block;
        const bool ok = node::ReadBlockFromDisk(block, entry, params);
        if (ok) assert(block.GetHash() == chain.blocks[i].GetHash());
        if (intact && entry->nFile == 0) assert(ok);

        Bytes raw;
        if (node::ReadRawBlockFromDisk(raw, entry, Params().MessageStart()) && intact && entry->nFile == 0) {
            CDataStream ss(SER_STORAGE, CLIENT_VERSION);
            ss << chain.blocks[i];
            assert(raw == Bytes(ss.begin(), ss.end()));
        }
    }
}

FUZZ_TARGET_INIT(undo_file, Initialize)
{
    FuzzedDataProvider provider(buffer);
    Chain& chain = TheChain();

    // The undo records of blocks 1 to 3, each spending a few coins.
    std::vector<CBlockUndo> undos(chain.blocks.size());
    const FlatFilePos start(0, 0);
    const fs::path path = node::GetBlockPosFilename(start).parent_path() / "rev00000.dat";
    WriteFile(path, {});
    std::vector<unsigned int> positions(chain.blocks.size(), 0);
    for (size_t i = 1; i < chain.blocks.size(); ++i) {
        const size_t txs = provider.ConsumeIntegralInRange<size_t>(0, 3);
        for (size_t t = 0; t < txs; ++t) {
            CTxUndo& tx = undos[i].vTransactionUndo.emplace_back();
            tx.vprevout.emplace_back(CTxOut(provider.ConsumeIntegralInRange<CAmount>(1, MAX_MONEY), CScript() << OP_1),
                                     provider.ConsumeIntegralInRange<int>(0, 1000), provider.ConsumeBool());
        }
        FlatFilePos pos(0, static_cast<unsigned int>(ReadFile(path).size()));
        assert(node::UndoWriteToDisk(undos[i], pos, chain.entries[i - 1]->GetBlockHash(), Params().MessageStart()));
        positions[i] = pos.nPos;
    }
    Bytes file = ReadFile(path);
    size_t damaged_from;
    Damage(file, provider, damaged_from);
    WriteFile(path, file);

    for (int read = 0; read < 4 && provider.remaining_bytes() > 0; ++read) {
        // Block 0 has no parent and never undo data; an index may still claim it.
        const size_t i = provider.ConsumeIntegralInRange<size_t>(0, chain.blocks.size() - 1);
        const unsigned int pos = PositionNear(positions[i], provider);
        const bool intact = i > 0 && pos == positions[i] &&
                            damaged_from >= positions[i] + SerializedSize(undos[i], CLIENT_VERSION) + 32;
        CBlockIndex* entry = chain.entries[i];
        {
            LOCK(cs_main);
            entry->nFile = 0;
            entry->nUndoPos = pos;
            entry->nStatus |= BLOCK_HAVE_UNDO;
        }
        CBlockUndo undo;
        const bool ok = node::UndoReadFromDisk(undo, entry);
        if (intact) assert(ok);
        if (ok) {
            // The checksum vouches for the data: it is what was written.
            assert(i > 0);
            CDataStream a(SER_STORAGE, CLIENT_VERSION), b(SER_STORAGE, CLIENT_VERSION);
            a << undo;
            b << undos[i];
            assert(Bytes(a.begin(), a.end()) == Bytes(b.begin(), b.end()));
        }
    }
}
