// The block-tree database's records from damaged storage: arbitrary bytes as a
// block record and a block-file record, and a database holding a small valid tree
// whose records, last-file number, reindexing flag and named flags are then
// overwritten, added or damaged before the node loads the tree from it. The load
// may refuse the database but must neither crash nor leave a tree whose heights
// disagree with their parents'.
#include <chain.h>
#include <chainparams.h>
#include <clientversion.h>
#include <node/blockfileinfo.h>
#include <node/blockstorage.h>
#include <primitives/block.h>
#include <shutdown.h>
#include <streams.h>
#include <txdb.h>
#include <uint256.h>
#include <validation.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/node_setup.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <ios>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

/** Decodes, encodes and decodes again: the two encodings must agree. */
template <typename T>
void CheckRecord(const Bytes& bytes)
{
    CDataStream ss(std::span<const unsigned char>(bytes.data(), bytes.size()), SER_STORAGE, CLIENT_VERSION);
    T first;
    try {
        ss >> first;
    } catch (const std::ios_base::failure&) {
        return;
    }
    CDataStream once(SER_STORAGE, CLIENT_VERSION);
    once << first;
    T second;
    once >> second;
    assert(once.empty());
    CDataStream twice(SER_STORAGE, CLIENT_VERSION);
    twice << second;
    CDataStream again(SER_STORAGE, CLIENT_VERSION);
    again << first;
    assert(Bytes(twice.begin(), twice.end()) == Bytes(again.begin(), again.end()));
}

/** A header chain of five from the regtest genesis block and a fork on block 1. */
std::vector<CBlockHeader>& Headers()
{
    static std::vector<CBlockHeader> headers;
    return headers;
}

void Initialize()
{
    fuzz_node::SetUpNode();
    std::vector<CBlockHeader>& headers = Headers();
    headers.push_back(Params().GenesisBlock().GetBlockHeader());
    for (int i = 1; i <= 5; ++i) {
        CBlockHeader h = headers.back();
        h.hashPrevBlock = h.GetHash();
        h.nTime += 60;
        h.nNonce = i;
        headers.push_back(h);
    }
    CBlockHeader fork = headers[2];
    fork.nNonce = 99;
    headers.push_back(fork);
    // The files records may point into: present, so that only the records decide.
    for (int n = 0; n < 4; ++n) {
        std::FILE* file = fsbridge::fopen(node::GetBlockPosFilename(FlatFilePos(n, 0)), "wb");
        assert(file != nullptr);
        std::fclose(file);
    }
}

/** The record of header i: on its parent (the fork on block 1), with data and undo
 *  data in file 0. */
CDiskBlockIndex RecordOf(size_t i)
{
    const std::vector<CBlockHeader>& headers = Headers();
    CBlockIndex index(headers[i]);
    CDiskBlockIndex record(&index);
    record.hashPrev = headers[i].hashPrevBlock;
    record.nHeight = i == headers.size() - 1 ? 2 : static_cast<int>(i);
    record.nStatus = BLOCK_VALID_SCRIPTS | BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO;
    record.nTx = 1;
    record.nFile = 0;
    record.nDataPos = 8 + 300 * static_cast<unsigned int>(i);
    record.nUndoPos = 8 + 40 * static_cast<unsigned int>(i);
    return record;
}

/** Writes the valid tree, then applies the changes the input asks for. */
void FillDatabase(CBlockTreeDB& db, FuzzedDataProvider& provider)
{
    const std::vector<CBlockHeader>& headers = Headers();
    for (size_t i = 0; i < headers.size(); ++i) db.Write(std::make_pair(uint8_t{'b'}, headers[i].GetHash()), RecordOf(i));
    CBlockFileInfo info;
    for (size_t i = 0; i < headers.size(); ++i) info.AddBlock(static_cast<unsigned int>(i), headers[i].nTime);
    db.Write(std::make_pair(uint8_t{'f'}, 0), info);
    db.Write(uint8_t{'l'}, 0);

    for (int change = 0; change < 8 && provider.remaining_bytes() > 0; ++change) {
        const size_t which = provider.ConsumeIntegralInRange<size_t>(0, headers.size() - 1);
        switch (provider.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: // a block record's value replaced by arbitrary bytes
            db.Write(std::make_pair(uint8_t{'b'}, headers[which].GetHash()),
                     fuzz_node::RawBytes{provider.ConsumeRandomLengthBytes(120)});
            break;
        case 1: { // a record with other fields, under its own hash or another
            CDiskBlockIndex record = RecordOf(which);
            record.nHeight = provider.ConsumeIntegralInRange<int>(0, 10);
            record.nStatus = provider.ConsumeIntegral<uint32_t>();
            record.nTx = provider.ConsumeIntegralInRange<unsigned int>(0, 3);
            record.nFile = provider.ConsumeIntegralInRange<int>(0, 3);
            if (provider.ConsumeBool()) record.hashPrev = headers[provider.ConsumeIntegralInRange<size_t>(0, headers.size() - 1)].GetHash();
            if (provider.ConsumeBool()) record.hashPrev.SetNull();
            if (provider.ConsumeBool()) record.nBits = provider.ConsumeIntegral<uint32_t>();
            const uint256 key = provider.ConsumeBool() ? record.ComputeBlockHash() : headers[which].GetHash();
            db.Write(std::make_pair(uint8_t{'b'}, key), record);
            break;
        }
        case 2: // a block record erased: its children lose their parent's fields
            db.Erase(std::make_pair(uint8_t{'b'}, headers[which].GetHash()));
            break;
        case 3: // the last-file number, as a number or as bytes
            if (provider.ConsumeBool()) {
                db.Write(uint8_t{'l'}, provider.ConsumeIntegralInRange<int>(-2, 3) * (provider.ConsumeBool() ? 1 : 1 << 28));
            } else {
                db.Write(uint8_t{'l'}, fuzz_node::RawBytes{provider.ConsumeRandomLengthBytes(8)});
            }
            break;
        case 4: // a block-file record as bytes, for a file near the last
            db.Write(std::make_pair(uint8_t{'f'}, provider.ConsumeIntegralInRange<int>(-1, 3)),
                     fuzz_node::RawBytes{provider.ConsumeRandomLengthBytes(40)});
            break;
        case 5: // the reindexing flag
            if (provider.ConsumeBool()) {
                db.WriteReindexing(true);
            } else {
                db.Write(uint8_t{'R'}, fuzz_node::RawBytes{provider.ConsumeRandomLengthBytes(4)});
            }
            break;
        case 6: // a named flag with any value
            db.Write(std::make_pair(uint8_t{'F'}, std::string(provider.ConsumeBool() ? "prunedblockfiles" : "txindex")),
                     fuzz_node::RawBytes{provider.ConsumeRandomLengthBytes(4)});
            break;
        default: // a key of the record kind that is not a hash
            db.Write(fuzz_node::RawBytes{[&] {
                         Bytes key{'b'};
                         const Bytes rest = provider.ConsumeRandomLengthBytes(40);
                         key.insert(key.end(), rest.begin(), rest.end());
                         return key;
                     }()},
                     fuzz_node::RawBytes{provider.ConsumeRandomLengthBytes(120)});
        }
    }
}

} // namespace

FUZZ_TARGET_INIT(block_tree_records, Initialize)
{
    FuzzedDataProvider provider(buffer);
    const Bytes record = provider.ConsumeRandomLengthBytes(200);
    CheckRecord<CDiskBlockIndex>(record);
    CheckRecord<CBlockFileInfo>(record);

    AbortShutdown();
    pblocktree = std::make_unique<CBlockTreeDB>(1 << 16, /*fMemory=*/true, /*fWipe=*/true);
    FillDatabase(*pblocktree, provider);

    bool flag = false;
    (void)pblocktree->ReadFlag("prunedblockfiles", flag);
    (void)pblocktree->ReadFlag("txindex", flag);
    pblocktree->ReadReindexing(flag);
    int last_file = 0;
    (void)pblocktree->ReadLastBlockFile(last_file);

    ChainstateManager chainman;
    {
        LOCK(cs_main);
        chainman.InitializeChainstate(nullptr, nullptr);
        if (chainman.LoadBlockIndex()) {
            // A tree that loads is one whose walks end at the genesis height.
            for (const auto& [hash, pindex] : chainman.m_blockman.m_block_index) {
                const CBlockIndex* root = pindex->GetAncestor(0);
                assert(root != nullptr && root->pprev == nullptr);
                if (pindex->pprev) assert(pindex->nHeight == pindex->pprev->nHeight + 1);
                assert(pindex->GetAncestor(pindex->nHeight / 2)->nHeight == pindex->nHeight / 2);
            }
            assert(node::nLastBlockFile >= 0 && node::vinfoBlockFile.size() >= static_cast<size_t>(node::nLastBlockFile) + 1);
        }
    }
    UnloadBlockIndex(nullptr, chainman);
    node::fReindex = false;
    pblocktree.reset();
}
