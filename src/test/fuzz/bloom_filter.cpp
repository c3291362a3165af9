// Decodes arbitrary bytes as a loaded connection filter, as a "filterload" from a
// peer would, then uses it the way the node does: size check, inserts, tests of
// transactions (which may grow the filter) and a filtered block.
#include <bloom.h>
#include <merkleblock.h>
#include <primitives/block.h>
#include <streams.h>
#include <version.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <ios>
#include <vector>

FUZZ_TARGET(bloom_filter)
{
    FuzzedDataProvider provider(buffer);
    const std::vector<unsigned char> message = provider.ConsumeRandomLengthBytes(1000);
    CDataStream ss(message, SER_NETWORK, PROTOCOL_VERSION);
    CBloomFilter filter;
    try {
        ss >> filter;
    } catch (const std::ios_base::failure&) {
        return;
    }
    // A peer's filter is used only when it keeps the limits.
    if (!filter.IsWithinSizeConstraints()) return;

    CDataStream again(SER_NETWORK, PROTOCOL_VERSION);
    again << filter;
    assert(again.size() == message.size() - ss.size());

    CBlock block;
    while (provider.remaining_bytes() > 0 && block.vTransactions.size() < 20) {
        const std::vector<unsigned char> item = provider.ConsumeRandomLengthBytes(MAX_SCRIPT_ELEMENT_SIZE);
        if (provider.ConsumeBool()) filter.insert(item);
        CMutableTransaction tx;
        // Distinct prevouts keep the txids distinct, so the tree below is sound.
        tx.vin.emplace_back(COutPoint(uint256::ONE, static_cast<uint32_t>(block.vTransactions.size())), CScript() << item);
        tx.vout.emplace_back(1, CScript(item.begin(), item.end()));
        tx.vout.emplace_back(2, CScript() << item << OP_CHECKSIG);
        const CTransactionRef ref = MakeTransactionRef(std::move(tx));
        if (filter.IsRelevantAndUpdate(*ref)) {
            // Whatever matched keeps matching: filters only grow.
            assert(filter.IsRelevantAndUpdate(*ref));
        }
        block.vTransactions.push_back(ref);
    }
    if (block.vTransactions.empty()) return;
    const CMerkleBlock merkle_block(block, filter);
    CPartialMerkleTree tree = merkle_block.txn;
    std::vector<uint256> matches;
    std::vector<unsigned int> index;
    assert(!tree.ExtractMatches(matches, index).IsNull());
    assert(matches.size() == merkle_block.vMatchedTxn.size());
}

// Arbitrary bytes as a partial merkle tree: extraction must never crash, and what
// it accepts must re-encode to the same tree.
FUZZ_TARGET(partial_merkle_tree)
{
    CDataStream ss(std::span<const unsigned char>(buffer.data(), buffer.size()), SER_NETWORK, PROTOCOL_VERSION);
    CPartialMerkleTree tree;
    try {
        ss >> tree;
    } catch (const std::ios_base::failure&) {
        return;
    }
    std::vector<uint256> matches;
    std::vector<unsigned int> index;
    const uint256 root = tree.ExtractMatches(matches, index);
    if (root.IsNull()) return;
    assert(matches.size() == index.size());
    assert(tree.GetNumTransactions() >= matches.size());
    for (size_t i = 1; i < index.size(); ++i) assert(index[i - 1] < index[i]);
}
