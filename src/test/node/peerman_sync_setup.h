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
inline std::vector<CBlockHeader> HeaderChain(const uint256& prev_hash, uint32_t prev_time, int n, int32_t version,
                                             uint32_t bits, const std::vector<int>& bad_pow = {})
{
    std::vector<CBlockHeader> out;
    uint256 prev = prev_hash;
    for (int i = 0; i < n; ++i) {
        CBlockHeader header;
        header.nVersion = version;
        header.hashPrevBlock = prev;
        header.hashMerkleRoot = uint256S(strprintf("%064x", i + 1));
        header.nTime = prev_time + 1 + i;
        header.nBits = bits;
        const bool meets = std::find(bad_pow.begin(), bad_pow.end(), i) == bad_pow.end();
        for (header.nNonce = 0; CheckProofOfWork(header.GetHash(), bits, Params().GetConsensus()) != meets;) {
            ++header.nNonce;
        }
        prev = header.GetHash();
        out.push_back(header);
    }
    return out;
}

/** A "headers" payload: the count, then each header with a zero transaction count. */
inline std::vector<unsigned char> HeadersPayload(const std::vector<CBlockHeader>& headers)
{
    std::vector<unsigned char> out;
    CVectorWriter writer{SER_NETWORK, PROTOCOL_VERSION, out, 0};
    WriteCompactSize(writer, headers.size());
    for (const CBlockHeader& header : headers) {
        writer << header;
        WriteCompactSize(writer, 0);
    }
    return out;
}

/** The headers of a "headers" payload. */
inline std::vector<CBlockHeader> ParseHeaders(const std::vector<unsigned char>& payload)
{
    CDataStream stream(payload, SER_NETWORK, PROTOCOL_VERSION);
    std::vector<CBlockHeader> out(ReadCompactSize(stream));
    for (CBlockHeader& header : out) {
        stream >> header;
        EXPECT_EQ(ReadCompactSize(stream), 0u);
    }
    return out;
}

/** The items of every "getdata" among msgs, in order. */
inline std::vector<CInv> GetDataItems(const std::vector<SentMessage>& msgs)
{
    std::vector<CInv> out;
    for (const SentMessage& msg : msgs) {
        if (msg.type != "getdata") continue;
        std::vector<CInv> items;
        CDataStream(msg.payload, SER_NETWORK, PROTOCOL_VERSION) >> items;
        out.insert(out.end(), items.begin(), items.end());
    }
    return out;
}

/** The locator of a "getheaders" payload and its stop hash. */
struct GetHeadersRequest {
    std::vector<uint256> locator;
    uint256 stop;
};
inline GetHeadersRequest ParseGetHeaders(const std::vector<unsigned char>& payload)
{
    CDataStream stream(payload, SER_NETWORK, PROTOCOL_VERSION);
    CBlockLocator locator;
    GetHeadersRequest out;
    stream >> locator >> out.stop;
    out.locator = locator.vHave;
    return out;
}

inline size_t CountType(const std::vector<SentMessage>& msgs, const std::string& type)
{
    size_t n = 0;
    for (const SentMessage& msg : msgs) n += msg.type == type;
    return n;
}

/** Hand-driven peers over a regtest chain of CHAIN_LENGTH blocks. */
class PeerManSyncTest : public PeerManUnitTest
{
protected:
    static constexpr int CHAIN_LENGTH{20};

    void SetUp() override
    {
        PeerManUnitTest::SetUp();
        Mine(CHAIN_LENGTH);
    }

    /** The clock just after the tip: out of initial download, tip recent. */
    void ClockAtTip(int64_t after = 60) { SetMockTime(WITH_LOCK(cs_main, return Tip()->GetBlockTime()) + after); }

    /** n headers on entry prev (not stored). */
    std::vector<CBlockHeader> HeadersOn(const CBlockIndex* prev, int n, const std::vector<int>& bad_pow = {})
    {
        LOCK(cs_main);
        return HeaderChain(prev->GetBlockHash(), prev->nTime, n, Tip()->nVersion, Tip()->nBits, bad_pow);
    }
    std::vector<CBlockHeader> HeadersOnTip(int n) { return HeadersOn(WITH_LOCK(cs_main, return Tip()), n); }

    void SendHeaders(const TestPeer& peer, const std::vector<CBlockHeader>& headers)
    {
        Deliver(*m_stack->peerman, *peer.node, "headers", HeadersPayload(headers));
    }
    void SendBlock(const TestPeer& peer, const CBlock& block)
    {
        Deliver(*m_stack->peerman, *peer.node, "block", Payload(PROTOCOL_VERSION, block));
    }

    const CBlockIndex* Lookup(const uint256& hash)
    {
        return WITH_LOCK(cs_main, return m_chainman->m_blockman.LookupBlockIndex(hash));
    }
    CNodeState& NodeState(const TestPeer& peer)
    {
        AssertLockHeld(cs_main);
        return *Impl().State(peer.node->GetId());
    }
    int InFlight(const TestPeer& peer) { return WITH_LOCK(cs_main, return NodeState(peer).m_blocks_in_flight_count); }
};

} // namespace test

#endif // ZELNO_TEST_NODE_PEERMAN_SYNC_SETUP_H
