#ifndef ZELNO_TEST_NODE_PEERMAN_SYNC_SETUP_H
#define ZELNO_TEST_NODE_PEERMAN_SYNC_SETUP_H

// What the header, block and download tests of the peer manager share: a short
// regtest chain under hand-driven peers, header chains built without blocks,
// the "headers" payload, and readers for what the node asked for.

#include <chain.h>
#include <pow.h>
#include <primitives/block.h>
#include <protocol.h>
#include <serialize.h>
#include <streams.h>
#include <validation.h>
#include <version.h>

#include <test/node/peerman_setup.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test {

/** Headers chained on prev_hash, one second apart after prev_time, each with a
 *  proof of work that meets (or, for the indexes in bad_pow, fails) nBits. */
std::vector<CBlockHeader> HeaderChain(const uint256& prev_hash, uint32_t prev_time, int n, int32_t version,
                                      uint32_t bits, const std::vector<int>& bad_pow = {});

/** A "headers" payload: the count, then each header with a zero transaction count. */
std::vector<unsigned char> HeadersPayload(const std::vector<CBlockHeader>& headers);

/** The headers of a "headers" payload. */
std::vector<CBlockHeader> ParseHeaders(const std::vector<unsigned char>& payload);

/** The items of every "getdata" among msgs, in order. */
std::vector<CInv> GetDataItems(const std::vector<SentMessage>& msgs);

/** The locator of a "getheaders" payload and its stop hash. */
struct GetHeadersRequest {
    std::vector<uint256> locator;
    uint256 stop;
};
GetHeadersRequest ParseGetHeaders(const std::vector<unsigned char>& payload);

size_t CountType(const std::vector<SentMessage>& msgs, const std::string& type);

/** Hand-driven peers over a regtest chain of CHAIN_LENGTH blocks. */
class PeerManSyncTest : public PeerManUnitTest
{
protected:
    static constexpr int CHAIN_LENGTH{20};

    void SetUp() override;

    /** The clock just after the tip: out of initial download, tip recent. */
    void ClockAtTip(int64_t after = 60);

    /** n headers on entry prev (not stored). */
    std::vector<CBlockHeader> HeadersOn(const CBlockIndex* prev, int n, const std::vector<int>& bad_pow = {});
    std::vector<CBlockHeader> HeadersOnTip(int n);

    void SendHeaders(const TestPeer& peer, const std::vector<CBlockHeader>& headers);
    void SendBlock(const TestPeer& peer, const CBlock& block);

    const CBlockIndex* Lookup(const uint256& hash);
    CNodeState& NodeState(const TestPeer& peer);
    int InFlight(const TestPeer& peer);
};

} // namespace test

#endif // ZELNO_TEST_NODE_PEERMAN_SYNC_SETUP_H
