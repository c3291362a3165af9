// Partial merkle trees and filtered blocks: building and extracting against the
// block merkle root, the encoding, and the refusals of malformed or forged trees.
#include <bloom.h>
#include <consensus/merkle.h>
#include <hash.h>
#include <merkleblock.h>
#include <primitives/block.h>
#include <random.h>
#include <streams.h>
#include <util/strencodings.h>
#include <version.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

CBlock BlockOf(size_t n)
{
    CBlock block;
    block.nVersion = 0x20000200;
    for (size_t i = 0; i < n; ++i) {
        CMutableTransaction tx;
        tx.vin.emplace_back(COutPoint(uint256::ONE, static_cast<uint32_t>(i)));
        tx.vout.emplace_back(static_cast<CAmount>(1000 + i), CScript() << OP_1);
        block.vTransactions.push_back(MakeTransactionRef(std::move(tx)));
    }
    block.hashMerkleRoot = BlockMerkleRoot(block);
    return block;
}

/** A tree read from its encoding. */
CPartialMerkleTree TreeFrom(uint32_t n, const std::vector<uint256>& hashes, const std::vector<unsigned char>& flags)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << n << hashes << flags;
    CPartialMerkleTree tree;
    ss >> tree;
    EXPECT_TRUE(ss.empty());
    return tree;
}

std::vector<unsigned char> Encode(const CPartialMerkleTree& tree)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << tree;
    return {ss.begin(), ss.end()};
}

uint256 Root(CPartialMerkleTree tree)
{
    std::vector<uint256> matches;
    std::vector<unsigned int> index;
    return tree.ExtractMatches(matches, index);
}

} // namespace

TEST(PartialMerkleTree, SmallTreesHaveTheDocumentedShape)
{
    // One matching transaction: flags 0x01, hashes {txid}, and the txid is the root.
    const CBlock one = BlockOf(1);
    const CMerkleBlock mb1(one, std::set<uint256>{one.vTransactions[0]->GetHash()});
    const std::vector<unsigned char> enc = Encode(mb1.txn);
    const std::string txid_hex = HexStr(Span<const unsigned char>(one.vTransactions[0]->GetHash().begin(), 32));
    EXPECT_EQ(HexStr(enc), "01000000" "01" + txid_hex + "0101");
    EXPECT_TRUE(mb1.vMatchedTxn.empty());

    // Three transactions, the third matching: flags 1, 0, 1, 1 (0x0d) and hashes
    // {hash of the left pair, third txid}; the third is paired with itself.
    const CBlock three = BlockOf(3);
    const CMerkleBlock mb3(three, std::set<uint256>{three.vTransactions[2]->GetHash()});
    const uint256 left = Hash(three.vTransactions[0]->GetHash(), three.vTransactions[1]->GetHash());
    EXPECT_EQ(HexStr(Encode(mb3.txn)), "03000000" "02" + HexStr(Span<const unsigned char>(left.begin(), 32)) +
                                           HexStr(Span<const unsigned char>(three.vTransactions[2]->GetHash().begin(), 32)) + "010d");

    // The whole merkle block: the 80-byte header, then the tree; read back, it
    // extracts the header's root and the match at position 2.
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << mb3;
    EXPECT_EQ(ss.size(), 80u + 4 + 1 + 64 + 2);
    CMerkleBlock back;
    ss >> back;
    EXPECT_EQ(back.header.GetHash(), three.GetHash());
    std::vector<uint256> matches;
    std::vector<unsigned int> index{7};
    EXPECT_EQ(back.txn.ExtractMatches(matches, index), three.hashMerkleRoot);
    EXPECT_EQ(matches, std::vector<uint256>{three.vTransactions[2]->GetHash()});
    EXPECT_EQ(index, (std::vector<unsigned int>{7, 2})); // appended to, not cleared
}

// Trees of every size up to 70 (and a few larger) with random match sets extract
// the block's merkle root, computed independently, and exactly the matched txids.
TEST(PartialMerkleTree, BuildAndExtractAgreeWithTheBlockRoot)
{
    FastRandomContext rng(uint256::ONE);
    std::vector<size_t> sizes;
    for (size_t n = 1; n <= 70; ++n) sizes.push_back(n);
    for (size_t n : {255, 256, 257, 1000, 4095}) sizes.push_back(n);
    for (size_t n : sizes) {
        const CBlock block = BlockOf(n);
        std::vector<uint256> txids;
        for (const auto& tx : block.vTransactions) txids.push_back(tx->GetHash());
        for (int density : {0, 1, 10, 50, 100}) {
            std::vector<bool> match(n);
            std::vector<uint256> expected;
            std::vector<unsigned int> expected_index;
            for (size_t i = 0; i < n; ++i) {
                match[i] = static_cast<int>(rng.randrange(100)) < density;
                if (match[i]) {
                    expected.push_back(txids[i]);
                    expected_index.push_back(static_cast<unsigned int>(i));
                }
            }
            const CPartialMerkleTree built(txids, match);
            CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
            ss << built;
            CPartialMerkleTree read;
            ss >> read;
            std::vector<uint256> got;
            std::vector<unsigned int> index;
            ASSERT_EQ(read.ExtractMatches(got, index), block.hashMerkleRoot) << n << " " << density;
            ASSERT_EQ(got, expected);
            ASSERT_EQ(index, expected_index);
            ASSERT_EQ(read.GetNumTransactions(), n);
            // Fewer matches never cost more than all of them.
            if (density == 0) {
                ASSERT_EQ(Encode(read).size(), 4u + 1 + 32 + 2);
            }
        }
    }
}

TEST(PartialMerkleTree, MalformedAndForgedTreesAreRefused)
{
    const CBlock block = BlockOf(3);
    const uint256 a = block.vTransactions[0]->GetHash(), b = block.vTransactions[1]->GetHash(),
                  c = block.vTransactions[2]->GetHash();
    const uint256 ab = Hash(a, b);

    // The honest tree of the third transaction, then variants of its encoding.
    EXPECT_EQ(Root(TreeFrom(3, {ab, c}, {0x0d})), block.hashMerkleRoot);
    // Padding bits inside the last used flag byte are accepted...
    EXPECT_EQ(Root(TreeFrom(3, {ab, c}, {0xfd})), block.hashMerkleRoot);
    // ...a whole unused flag byte is not.
    EXPECT_TRUE(Root(TreeFrom(3, {ab, c}, {0x0d, 0x00})).IsNull());
    // A hash left over, and hashes or bits running out.
    EXPECT_TRUE(Root(TreeFrom(3, {ab, c, c}, {0x0d})).IsNull());
    EXPECT_TRUE(Root(TreeFrom(3, {ab}, {0x0d})).IsNull());
    EXPECT_TRUE(Root(TreeFrom(3, {ab, c}, {})).IsNull());
    EXPECT_TRUE(Root(TreeFrom(1, {ab, c}, {0x0d})).IsNull()); // more hashes than transactions
    EXPECT_TRUE(Root(TreeFrom(9, std::vector<uint256>(9, a), {0xff})).IsNull()); // fewer bits than hashes
    EXPECT_TRUE(Root(TreeFrom(0, {}, {})).IsNull());
    EXPECT_TRUE(Root(CPartialMerkleTree()).IsNull());
    // 16,667 transactions cannot fit a block; 16,666 can.
    EXPECT_TRUE(Root(TreeFrom(16'667, {a}, {0x00})).IsNull());
    EXPECT_FALSE(Root(TreeFrom(16'666, {a}, {0x00})).IsNull());

    // Duplicating the last transaction gives the same root ([a, b, c, c]); the tree
    // that claims it must fail because two sibling subtrees are equal.
    const std::vector<uint256> forged_txids{a, b, c, c};
    EXPECT_EQ(ComputeMerkleRoot(forged_txids), block.hashMerkleRoot);
    CPartialMerkleTree forged(forged_txids, {false, false, true, true});
    std::vector<uint256> matches;
    std::vector<unsigned int> index;
    EXPECT_TRUE(forged.ExtractMatches(matches, index).IsNull());
}

TEST(MerkleBlock, FilterMatchesFollowTheUpdateFlags)
{
    // Transaction 1 pays to a key hash the filter holds; transaction 2 spends it.
    const std::vector<unsigned char> keyhash(20, 0x42);
    CBlock block = BlockOf(4);
    CMutableTransaction pay;
    pay.vin.emplace_back(COutPoint(uint256::ONE, 999));
    pay.vout.emplace_back(5000, CScript() << OP_DUP << OP_HASH160 << keyhash << OP_EQUALVERIFY << OP_CHECKSIG);
    const CTransactionRef pay_ref = MakeTransactionRef(pay);
    CMutableTransaction spend;
    spend.vin.emplace_back(COutPoint(pay_ref->GetHash(), 0), CScript() << OP_0);
    spend.vout.emplace_back(4000, CScript() << OP_2);
    const CTransactionRef spend_ref = MakeTransactionRef(spend);
    block.vTransactions[1] = pay_ref;
    block.vTransactions[3] = spend_ref;
    block.hashMerkleRoot = BlockMerkleRoot(block);

    for (unsigned char flags : {BLOOM_UPDATE_ALL, BLOOM_UPDATE_NONE}) {
        CBloomFilter filter(10, 0.000001, 5, flags);
        filter.insert(keyhash);
        const CMerkleBlock mb(block, filter);
        std::vector<std::pair<unsigned int, uint256>> expected{{1, pay_ref->GetHash()}};
        if (flags == BLOOM_UPDATE_ALL) expected.emplace_back(3, spend_ref->GetHash());
        EXPECT_EQ(mb.vMatchedTxn, expected) << int(flags);
        CPartialMerkleTree txn = mb.txn;
        std::vector<uint256> matches;
        std::vector<unsigned int> index;
        EXPECT_EQ(txn.ExtractMatches(matches, index), block.hashMerkleRoot);
        EXPECT_EQ(index.size(), expected.size());
    }
}
