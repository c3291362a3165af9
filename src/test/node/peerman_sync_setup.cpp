/*
 * Gives sync tests a mined chain, headers that extend it without blocks, and conversions between
 * those headers and message payloads. A test typically builds headers with HeadersOn, delivers
 * them through SendHeaders, runs a send turn and reads the node's requests with GetDataItems or
 * ParseGetHeaders. Chain and download state is read under cs_main.
 */
#include <test/node/peerman_sync_setup.h>

#include <util/strprintf.h>
#include <uint256.h>

#include <algorithm>

namespace test {

// For prev_time 1000 and n 3 the times are 1001, 1002 and 1003. Indexes in bad_pow count from 0.
// The bits must be a target the chain parameters accept, or the nonce search never ends.
std::vector<CBlockHeader> HeaderChain(const uint256& prev_hash, uint32_t prev_time, int n, int32_t version,
                                      uint32_t bits, const std::vector<int>& bad_pow)
{
    std::vector<CBlockHeader> out;
    uint256 prev = prev_hash;
    for (int i = 0; i < n; ++i) {
        CBlockHeader header;
        header.nVersion = version;
        header.hashPrevBlock = prev;
        // A different root for each position, standing in for transactions that do not exist.
        header.hashMerkleRoot = uint256S(strprintf("%064x", i + 1));
        header.nTime = prev_time + 1 + i;
        header.nBits = bits;
        const bool meets = std::find(bad_pow.begin(), bad_pow.end(), i) == bad_pow.end();
        // Stops at the first nonce whose check comes out as wanted, so a bad header is certain to
        // fail rather than just likely to.
        for (header.nNonce = 0; CheckProofOfWork(header.GetHash(), bits, Params().GetConsensus()) != meets;) {
            ++header.nNonce;
        }
        // Taken after the nonce is settled, as the nonce is part of the hash; the chain stays
        // linked even across a bad header.
        prev = header.GetHash();
        out.push_back(header);
    }
    return out;
}

// Two headers become 02, header, 00, header, 00.
std::vector<unsigned char> HeadersPayload(const std::vector<CBlockHeader>& headers)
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

std::vector<CBlockHeader> ParseHeaders(const std::vector<unsigned char>& payload)
{
    CDataStream stream(payload, SER_NETWORK, PROTOCOL_VERSION);
    // The count sizes the vector and the loop fills it in place; a payload that ends early makes
    // the stream throw.
    std::vector<CBlockHeader> out(ReadCompactSize(stream));
    for (CBlockHeader& header : out) {
        stream >> header;
        EXPECT_EQ(ReadCompactSize(stream), 0u);
    }
    return out;
}

// Batches are joined: messages with 16 and 3 items give 19, so check limits per message on one
// message at a time.
std::vector<CInv> GetDataItems(const std::vector<SentMessage>& msgs)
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

GetHeadersRequest ParseGetHeaders(const std::vector<unsigned char>& payload)
{
    CDataStream stream(payload, SER_NETWORK, PROTOCOL_VERSION);
    CBlockLocator locator;
    GetHeadersRequest out;
    // Reading a whole CBlockLocator also consumes its leading version field, which is not
    // reported.
    stream >> locator >> out.stop;
    out.locator = locator.vHave;
    return out;
}

size_t CountType(const std::vector<SentMessage>& msgs, const std::string& type)
{
    size_t n = 0;
    for (const SentMessage& msg : msgs) n += msg.type == type;
    return n;
}

void PeerManSyncTest::SetUp()
{
    PeerManUnitTest::SetUp();
    // The stack already exists here, but no peer is connected yet.
    Mine(CHAIN_LENGTH);
}

void PeerManSyncTest::ClockAtTip(int64_t after) { SetMockTime(WITH_LOCK(cs_main, return Tip()->GetBlockTime()) + after); }

std::vector<CBlockHeader> PeerManSyncTest::HeadersOn(const CBlockIndex* prev, int n, const std::vector<int>& bad_pow)
{
    LOCK(cs_main);
    // Version and bits come from the tip even when prev is an older block, so a fork differs only
    // in where it starts: 6 headers on height 15 reach 21, one above the mined tip.
    return HeaderChain(prev->GetBlockHash(), prev->nTime, n, Tip()->nVersion, Tip()->nBits, bad_pow);
}

std::vector<CBlockHeader> PeerManSyncTest::HeadersOnTip(int n) { return HeadersOn(WITH_LOCK(cs_main, return Tip()), n); }

void PeerManSyncTest::SendHeaders(const TestPeer& peer, const std::vector<CBlockHeader>& headers)
{
    Deliver(*m_stack->peerman, *peer.node, "headers", HeadersPayload(headers));
}

void PeerManSyncTest::SendBlock(const TestPeer& peer, const CBlock& block)
{
    Deliver(*m_stack->peerman, *peer.node, "block", Payload(PROTOCOL_VERSION, block));
}

const CBlockIndex* PeerManSyncTest::Lookup(const uint256& hash)
{
    return WITH_LOCK(cs_main, return m_chainman->m_blockman.LookupBlockIndex(hash));
}

// The caller holds cs_main for as long as it uses the reference, and the peer must still be
// connected.
CNodeState& PeerManSyncTest::NodeState(const TestPeer& peer)
{
    AssertLockHeld(cs_main);
    return *Impl().State(peer.node->GetId());
}

int PeerManSyncTest::InFlight(const TestPeer& peer) { return WITH_LOCK(cs_main, return NodeState(peer).m_blocks_in_flight_count); }

} // namespace test
