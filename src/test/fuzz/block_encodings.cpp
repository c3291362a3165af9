// The compact-block payloads read from arbitrary bytes: what decodes writes back
// the same bytes, and a decoded compact block goes through InitData and
// FillBlock (with decoded transactions) without crashing.
#include <blockencodings.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <streams.h>
#include <version.h>

#include <test/fuzz/fuzz.h>

#include <cassert>
#include <cstring>
#include <ios>
#include <vector>

namespace {

template <typename T>
bool RoundTrips(FuzzBufferType buffer, T& obj)
{
    CDataStream ss(std::span<const unsigned char>(buffer.data(), buffer.size()), SER_NETWORK, PROTOCOL_VERSION);
    try {
        ss >> obj;
    } catch (const std::ios_base::failure&) {
        return false;
    }
    const size_t used = buffer.size() - ss.size();
    CDataStream out(SER_NETWORK, PROTOCOL_VERSION);
    out << obj;
    // Transactions may be read in a form they are not written back in (an empty
    // witness flag); compare only when the write is as long as the read.
    if (out.size() == used) assert(std::memcmp(out.data(), buffer.data(), used) == 0);
    return true;
}

void SelectRegtest() { SelectParams(CBaseChainParams::REGTEST); }

} // namespace

FUZZ_TARGET(cmpctblock_decode)
{
    CBlockHeaderAndShortTxIDs cmpct;
    if (!RoundTrips(buffer, cmpct)) return;
    assert(cmpct.BlockTxCount() <= 0xffff);
    for (const uint64_t id : cmpct.short_ids) assert(id < (uint64_t{1} << 48));
}

FUZZ_TARGET(getblocktxn_decode)
{
    BlockTransactionsRequest req;
    if (!RoundTrips(buffer, req)) return;
    for (size_t i = 1; i < req.indexes.size(); ++i) assert(req.indexes[i - 1] < req.indexes[i]);
}

FUZZ_TARGET(blocktxn_decode)
{
    BlockTransactions resp;
    RoundTrips(buffer, resp);
}

FUZZ_TARGET_INIT(compact_block_reconstruct, SelectRegtest)
{
    CDataStream ss(std::span<const unsigned char>(buffer.data(), buffer.size()), SER_NETWORK, PROTOCOL_VERSION);
    CBlockHeaderAndShortTxIDs cmpct;
    BlockTransactions missing;
    try {
        ss >> cmpct;
    } catch (const std::ios_base::failure&) {
        return;
    }
    try {
        ss >> missing;
    } catch (const std::ios_base::failure&) {
        missing.txs.clear();
    }
    // The ring: the prefilled transactions under their own wtxids, then the
    // missing ones under made-up keys, so some match and some collide.
    std::vector<std::pair<uint256, CTransactionRef>> ring;
    for (const auto& p : cmpct.prefilled_txs) ring.emplace_back(p.tx->GetWitnessHash(), p.tx);
    for (size_t i = 0; i < missing.txs.size(); ++i) ring.emplace_back(missing.block_hash, missing.txs[i]);
    PartiallyDownloadedBlock partial(nullptr);
    const ReconstructStatus init = partial.InitData(cmpct, ring);
    if (init != RECONSTRUCT_OK) return;
    size_t empty = 0;
    for (size_t i = 0; i < cmpct.BlockTxCount(); ++i) empty += !partial.IsTxAvailable(i);
    CBlock block;
    const ReconstructStatus fill = partial.FillBlock(block, missing.txs);
    if (missing.txs.size() != empty) assert(fill == RECONSTRUCT_INVALID);
    if (fill == RECONSTRUCT_OK) assert(block.GetHash() == cmpct.header.GetHash());
}
