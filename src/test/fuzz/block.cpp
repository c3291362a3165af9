// Decodes arbitrary bytes as a block, header and locator: what decodes must encode
// back to exactly the bytes consumed, and the merkle roots and text forms must work
// on whatever decoded, without an exception or assertion.
#include <test/fuzz/fuzz.h>

#include <consensus/merkle.h>
#include <consensus/params.h>
#include <primitives/block.h>
#include <streams.h>
#include <version.h>

#include <cassert>
#include <vector>

namespace {

/** Decodes obj from the start of buffer; when that works, encoding obj again must
 *  give the consumed bytes. */
template <typename T>
bool RoundTrips(FuzzBufferType buffer, int version, T& obj)
{
    CDataStream ss(std::span<const unsigned char>(buffer.data(), buffer.size()), SER_NETWORK, version);
    try {
        ss >> obj;
    } catch (const std::ios_base::failure&) {
        return false;
    }
    const size_t consumed = buffer.size() - ss.size();
    CDataStream again(SER_NETWORK, version);
    again << obj;
    assert(again.size() == consumed);
    assert(std::equal(again.begin(), again.end(), reinterpret_cast<const char*>(buffer.data())));
    return true;
}

} // namespace

FUZZ_TARGET(block_deserialize)
{
    for (const int version : {PROTOCOL_VERSION, PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS}) {
        CBlock block;
        if (RoundTrips(buffer, version, block)) {
            assert(!block.fChecked);
            bool mutated;
            const uint256 root = BlockMerkleRoot(block, &mutated);
            assert(block.vTransactions.size() != 1 || root == block.vTransactions[0]->GetHash());
            (void)BlockWitnessMerkleRoot(block, &mutated);
            const int algo = block.GetAlgo();
            assert(algo >= -1 && algo <= 1);
            assert(block.GetBlockHeader().GetHash() == block.GetHash());
            (void)block.ToString(Consensus::Params{});
        }
    }
    CBlockHeader header;
    if (RoundTrips(buffer, PROTOCOL_VERSION, header)) assert(buffer.size() >= 80);
    // A locator's leading version is read and dropped; the rest must round-trip.
    CDataStream ss(std::span<const unsigned char>(buffer.data(), buffer.size()), SER_NETWORK, PROTOCOL_VERSION);
    CBlockLocator locator;
    try {
        ss >> locator;
    } catch (const std::ios_base::failure&) {
        return;
    }
    CDataStream again(SER_NETWORK, PROTOCOL_VERSION);
    again << locator;
    assert(again.size() == buffer.size() - ss.size());
    assert(std::equal(again.begin() + 4, again.end(), reinterpret_cast<const char*>(buffer.data()) + 4));
}
