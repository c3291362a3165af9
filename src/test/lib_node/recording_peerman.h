#ifndef ZELNO_TEST_LIB_NODE_RECORDING_PEERMAN_H
#define ZELNO_TEST_LIB_NODE_RECORDING_PEERMAN_H

#include <net_processing.h>
#include <uint256.h>

#include <utility>
#include <vector>

namespace test {

/** A peer manager without peers that writes down the relays asked of it. */
class RecordingPeerman final : public PeerManager
{
public:
    void RelayTransaction(const uint256& txid, const uint256& wtxid) override { relayed.emplace_back(txid, wtxid); }
    /** (txid, wtxid) of every relay, in order. */
    std::vector<std::pair<uint256, uint256>> relayed;
};

} // namespace test

#endif // ZELNO_TEST_LIB_NODE_RECORDING_PEERMAN_H
