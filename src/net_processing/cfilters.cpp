// Serving compact block filters to light clients from the block filter index:
// filters, filter hashes with the header before them, and evenly spaced filter
// headers as checkpoints. A malformed request ends the connection; a missing
// index or missing index data only leaves the request unanswered.

#include <net_processing/impl.h>

#include <blockfilter.h>
#include <chain.h>
#include <index/blockfilterindex.h>
#include <logging.h>
#include <netmessagemaker.h>
#include <streams.h>
#include <validation.h>

#include <limits>
#include <vector>

namespace {

/** Most filters answered for one "getcfilters". */
constexpr uint32_t MAX_CFILTERS_PER_REQUEST{1000};
/** Most filter hashes answered for one "getcfheaders". */
constexpr uint32_t MAX_CFHEADERS_PER_REQUEST{2000};
/** Height spacing of the filter headers in a "cfcheckpt". */
constexpr int CFILTER_CHECKPOINT_SPACING{1000};

} // namespace

// The shared gate for the three filter requests. Only a true result promises that stop_index and
// filter_index are both set; after false either may be null or stale, so callers must return
// without reading them.
bool PeerManagerImpl::PrepareBlockFilterRequest(CNode& peer, BlockFilterType filter_type, uint32_t start_height,
                                                const uint256& stop_hash, uint32_t max_height_diff,
                                                const CBlockIndex*& stop_index, BlockFilterIndex*& filter_index)
{
    // Both conditions must hold: even a BASIC request is refused when the services we offer this
    // peer do not include NODE_COMPACT_FILTERS.
    const bool supported = filter_type == BlockFilterType::BASIC && (peer.GetLocalServices() & NODE_COMPACT_FILTERS);
    if (!supported) {
        LogPrint(BCLog::NET, "peer %d requested unsupported block filter type: %d\n", peer.GetId(),
                 static_cast<uint8_t>(filter_type));
        peer.m_disconnect = true;
        return false;
    }

    {
        // The lock covers the lookup and the permission check only. The entry is still used after
        // it is released, which relies on index entries staying allocated.
        LOCK(cs_main);
        stop_index = m_chainman.m_blockman.LookupBlockIndex(stop_hash);
        // An unknown hash and a block we will not serve get the same treatment, so the outcome
        // does not tell the peer which it was. The null test has to come first, as the second
        // check needs an entry.
        if (stop_index == nullptr || !BlockRequestAllowed(stop_index)) {
            LogPrint(BCLog::NET, "peer %d requested invalid block hash: %s\n", peer.GetId(), stop_hash.ToString());
            peer.m_disconnect = true;
            return false;
        }
    }

    const uint32_t stop_height = static_cast<uint32_t>(stop_index->nHeight);
    // Must come before the subtraction below: the heights are unsigned, so a start of 10 with a
    // stop of 9 would wrap around to 4294967295.
    if (start_height > stop_height) {
        LogPrint(BCLog::NET, "peer %d sent invalid getcfilters/getcfheaders with start height %d and stop height %d\n",
                 peer.GetId(), start_height, stop_height);
        peer.m_disconnect = true;
        return false;
    }
    // The range includes both ends, so a difference equal to the limit is already one too many.
    // With a limit of 1000, heights 0 to 999 pass, while 0 to 1000 would be 1001 filters and ends
    // the connection.
    if (stop_height - start_height >= max_height_diff) {
        LogPrint(BCLog::NET, "peer %d requested too many cfilters/cfheaders: %d / %d\n", peer.GetId(),
                 stop_height - start_height + 1, max_height_diff);
        peer.m_disconnect = true;
        return false;
    }

    filter_index = GetBlockFilterIndex(filter_type);
    // Tested last, so a malformed request has the same consequence whether or not an index is
    // running.
    if (filter_index == nullptr) {
        LogPrint(BCLog::NET, "Filter index for supported type %s not found\n", BlockFilterTypeName(filter_type));
        return false;
    }
    return true;
}

// Parses the fields that "getcfilters" and "getcfheaders" share and checks them in one step.
// Callers must look at valid before using the two pointers. A message that is too short makes the
// stream throw, so no half-read request is returned.
PeerManagerImpl::CheckedFilterRange PeerManagerImpl::ReadFilterRangeRequest(CNode& pfrom, CDataStream& vRecv,
                                                                            uint32_t max_height_diff)
{
    uint8_t type = 0;
    CheckedFilterRange request;
    vRecv >> type >> request.start_height >> request.stop_hash;
    // Any byte can arrive here; values other than BASIC are turned away by
    // PrepareBlockFilterRequest.
    request.type = static_cast<BlockFilterType>(type);
    request.valid = PrepareBlockFilterRequest(pfrom, request.type, request.start_height, request.stop_hash,
                                              max_height_diff, request.stop_index, request.filter_index);
    return request;
}

// Sends one message per block in the range. All filters are read before the first is sent, so a
// failed lookup never leaves the peer with part of an answer.
void PeerManagerImpl::ProcessGetCFiltersMsg(CNode& pfrom, Peer&, CDataStream& vRecv, std::chrono::microseconds,
                                            const std::atomic<bool>&)
{
    const CheckedFilterRange request = ReadFilterRangeRequest(pfrom, vRecv, MAX_CFILTERS_PER_REQUEST);
    if (!request.valid) return;
    const CBlockIndex* const stop_index = request.stop_index;
    BlockFilterIndex* const filter_index = request.filter_index;

    std::vector<BlockFilter> filters;
    // The cast to int cannot overflow: start_height was checked to be no higher than the stop
    // block's height, which is itself an int.
    if (!filter_index->LookupFilterRange(static_cast<int>(request.start_height), stop_index, filters)) {
        LogPrint(BCLog::NET, "Failed to find block filter in index: filter_type=%s, start_height=%d, stop_hash=%s\n",
                 BlockFilterTypeName(request.type), request.start_height, request.stop_hash.ToString());
        return;
    }
    const CNetMsgMaker maker(pfrom.GetCommonVersion());
    for (const BlockFilter& filter : filters) {
        m_connman.PushMessage(&pfrom, maker.Make(NetMsgType::CFILTER, static_cast<uint8_t>(filter.GetFilterType()),
                                                 filter.GetBlockHash(), filter.GetEncodedFilter()));
    }
}

// The reply pairs the filter hashes with the single filter header before the range, from which the
// peer can compute each header inside the range itself.
void PeerManagerImpl::ProcessGetCFHeadersMsg(CNode& pfrom, Peer&, CDataStream& vRecv, std::chrono::microseconds,
                                             const std::atomic<bool>&)
{
    const CheckedFilterRange request = ReadFilterRangeRequest(pfrom, vRecv, MAX_CFHEADERS_PER_REQUEST);
    if (!request.valid) return;
    const CBlockIndex* const stop_index = request.stop_index;
    BlockFilterIndex* const filter_index = request.filter_index;

    uint256 prev_header;
    // The block at height 0 has no predecessor, so prev_header keeps its default value. The test
    // also stops start_height - 1 from wrapping around.
    if (request.start_height > 0) {
        // Going through the stop block's ancestors stays on its own branch, even if that is not
        // the active chain. The wanted height is below the stop height, so the ancestor exists.
        const CBlockIndex* prev_block = stop_index->GetAncestor(static_cast<int>(request.start_height - 1));
        if (!filter_index->LookupFilterHeader(prev_block, prev_header)) {
            LogPrint(BCLog::NET, "Failed to find block filter header in index: filter_type=%s, block_hash=%s\n",
                     BlockFilterTypeName(request.type), prev_block->GetBlockHash().ToString());
            return;
        }
    }
    std::vector<uint256> hashes;
    if (!filter_index->LookupFilterHashRange(static_cast<int>(request.start_height), stop_index, hashes)) {
        LogPrint(BCLog::NET,
                 "Failed to find block filter hashes in index: filter_type=%s, start_height=%d, stop_hash=%s\n",
                 BlockFilterTypeName(request.type), request.start_height, request.stop_hash.ToString());
        return;
    }
    m_connman.PushMessage(&pfrom, CNetMsgMaker(pfrom.GetCommonVersion())
                                      .Make(NetMsgType::CFHEADERS, static_cast<uint8_t>(request.type),
                                            stop_index->GetBlockHash(), prev_header, hashes));
}

// The request carries no start height. Passing 0 and the largest uint32_t means neither range
// check can fail, and the reply's size is bounded by the stop block's height alone.
void PeerManagerImpl::ProcessGetCFCheckptMsg(CNode& pfrom, Peer&, CDataStream& vRecv, std::chrono::microseconds,
                                             const std::atomic<bool>&)
{
    uint8_t type = 0;
    uint256 stop_hash;
    vRecv >> type >> stop_hash;
    const BlockFilterType filter_type = static_cast<BlockFilterType>(type);
    const CBlockIndex* stop_index = nullptr;
    BlockFilterIndex* filter_index = nullptr;
    if (!PrepareBlockFilterRequest(pfrom, filter_type, /*start_height=*/0, stop_hash,
                                   std::numeric_limits<uint32_t>::max(), stop_index, filter_index)) {
        return;
    }

    // Integer division drops the remainder: a stop height of 3500 gives 3 headers, for heights
    // 1000, 2000 and 3000. A stop height of 999 gives none, and an empty reply is still sent.
    std::vector<uint256> headers(static_cast<size_t>(stop_index->nHeight / CFILTER_CHECKPOINT_SPACING));
    // Walk down from the stop block: each ancestor lookup starts where the last ended.
    const CBlockIndex* block = stop_index;
    // Slot i belongs to height (i + 1) * 1000, so filling from the back leaves the headers in
    // ascending order. The index is signed because the loop ends at -1, which is also where an
    // empty vector starts.
    for (int i = static_cast<int>(headers.size()) - 1; i >= 0; --i) {
        block = block->GetAncestor((i + 1) * CFILTER_CHECKPOINT_SPACING);
        if (!filter_index->LookupFilterHeader(block, headers[i])) {
            LogPrint(BCLog::NET, "Failed to find block filter header in index: filter_type=%s, block_hash=%s\n",
                     BlockFilterTypeName(filter_type), block->GetBlockHash().ToString());
            return;
        }
    }
    m_connman.PushMessage(&pfrom, CNetMsgMaker(pfrom.GetCommonVersion())
                                      .Make(NetMsgType::CFCHECKPT, type, stop_index->GetBlockHash(), headers));
}
