// A block filter index over damaged storage: the genesis block's height record with
// an arbitrary value, maybe a hash record, and a filter file of arbitrary bytes. The
// lookups may fail but must not crash, and a filter they return is one that decodes
// for the block hash its record names.
#include <blockfilter.h>
#include <chain.h>
#include <chainparams.h>
#include <crypto/common.h>
#include <dbwrapper.h>
#include <index/blockfilterindex.h>
#include <primitives/block.h>
#include <util/args.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/node_setup.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <cstdio>
#include <vector>

namespace {

fs::path IndexDir()
{
    return gArgs.GetDataDir() / "indexes" / "blockfilter" / "basic";
}

/** The height key of the genesis block: 't' and a big-endian zero. */
fuzz_node::RawBytes HeightKey(uint32_t height)
{
    std::vector<unsigned char> key(5, 0);
    key[0] = 't';
    WriteBE32(key.data() + 1, height);
    return fuzz_node::RawBytes{key};
}

} // namespace

FUZZ_TARGET_INIT(filter_index_records, fuzz_node::SetUpNode)
{
    FuzzedDataProvider provider(buffer);
    const CBlockHeader genesis_header = Params().GenesisBlock().GetBlockHeader();
    CBlockIndex genesis(genesis_header);
    const uint256 genesis_hash = genesis_header.GetHash();
    genesis.phashBlock = &genesis_hash;
    genesis.nHeight = 0;

    fs::remove_all(IndexDir());
    fs::create_directories(IndexDir());
    {
        CDBWrapper db(IndexDir() / "db", 1 << 16, false, true);
        std::vector<unsigned char> value;
        if (provider.ConsumeBool()) value.insert(value.end(), genesis_hash.begin(), genesis_hash.end());
        const std::vector<unsigned char> rest = provider.ConsumeRandomLengthBytes(90);
        value.insert(value.end(), rest.begin(), rest.end());
        db.Write(HeightKey(0), fuzz_node::RawBytes{value});
        if (provider.ConsumeBool()) {
            db.Write(std::make_pair(uint8_t{'s'}, genesis_hash), fuzz_node::RawBytes{provider.ConsumeRandomLengthBytes(80)});
        }
    }
    {
        const std::vector<unsigned char> file = provider.ConsumeRemainingBytes();
        std::FILE* f = fsbridge::fopen(IndexDir() / "fltr00000.dat", "wb");
        assert(f != nullptr);
        if (!file.empty()) assert(std::fwrite(file.data(), 1, file.size(), f) == file.size());
        std::fclose(f);
    }

    BlockFilterIndex index(BlockFilterType::BASIC, 1 << 16, false, false);
    BlockFilter filter;
    if (index.LookupFilter(&genesis, filter)) {
        const BlockFilter again(BlockFilterType::BASIC, filter.GetBlockHash(), filter.GetEncodedFilter());
        assert(again.GetHash() == filter.GetHash());
    }
    uint256 header;
    (void)index.LookupFilterHeader(&genesis, header);
    std::vector<BlockFilter> filters;
    if (index.LookupFilterRange(0, &genesis, filters)) assert(filters.size() == 1);
    std::vector<uint256> hashes;
    if (index.LookupFilterHashRange(0, &genesis, hashes)) assert(hashes.size() == 1);
}
