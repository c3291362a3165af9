/*
 * Stands in for a peer manager where the code under test needs one but no network. A relay request
 * is appended to a public vector, which the test reads afterwards; the other overrides do nothing
 * or answer false. No lock guards the vector, so relays from another thread must have finished
 * before it is read.
 */
#ifndef ZELNO_TEST_LIB_NODE_RECORDING_PEERMAN_H
#define ZELNO_TEST_LIB_NODE_RECORDING_PEERMAN_H

#include <net_processing.h>
#include <streams.h>
#include <uint256.h>

#include <atomic>
#include <chrono>
#include <string>

#include <utility>
#include <vector>

namespace test {

/** A peer manager without peers that writes down the relays asked of it. */
class RecordingPeerman final : public PeerManager
{
public:
    // Repeated requests are kept as separate pairs, so a test can count them.
    void RelayTransaction(const uint256& txid, const uint256& wtxid) override { relayed.emplace_back(txid, wtxid); }
    bool GetNodeStateStats(NodeId, CNodeStateStats&) const override { return false; }
    bool IgnoresIncomingTxs() override { return false; }
    void SendPings() override {}
    void SetBestHeight(int) override {}
    void Misbehaving(NodeId, int, const std::string&) override {}
    void CheckForStaleTipAndEvictPeers() override {}
    void ProcessMessage(CNode&, const std::string&, CDataStream&, std::chrono::microseconds,
                        const std::atomic<bool>&) override
    {
    }
    void InitializeNode(CNode*) override {}
    void FinalizeNode(const CNode&) override {}
    bool ProcessMessages(CNode*, std::atomic<bool>&) override { return false; }
    bool SendMessages(CNode*) override { return false; }
    /** (txid, wtxid) of every relay, in order. */
    std::vector<std::pair<uint256, uint256>> relayed;
};

} // namespace test

#endif // ZELNO_TEST_LIB_NODE_RECORDING_PEERMAN_H
