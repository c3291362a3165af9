// Block headers, blocks, locators and merkle roots.
#include <consensus/merkle.h>
#include <consensus/params.h>
#include <hash.h>
#include <primitives/block.h>
#include <streams.h>
#include <test/lib/paths.h>
#include <test/lib/stream_failure.h>
#include <util/strencodings.h>
#include <version.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Returns the program's output without its trailing line ends. program sits between single quotes
// on a shell command line, so it must hold no single quote; arg is passed unquoted, so it must be
// one plain word such as a hex string. A failing status is recorded, but the output still goes
// back to the caller.
std::string Python(const std::string& program, const std::string& arg)
{
    int status = -1;
    std::string out = test::RunCommand(test::Python3() + " -c '" + program + "' " + arg, &status);
    EXPECT_EQ(status, 0) << program;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Gives the hex of obj's bytes in stream order, which for a hash is the reverse of what GetHex
// prints. type and version go to the stream and can change the encoding.
template <typename T>
std::string Encode(const T& obj, int type = SER_NETWORK, int version = PROTOCOL_VERSION)
{
    CDataStream ss(type, version);
    ss << obj;
    return HexStr(MakeUCharSpan(ss));
}

// Makes a hash whose two ends differ, 01 00 ... 00 81 for 1, so a reversed byte order shows.
// Values 0 to 255 give distinct hashes, and the top bit set in the last byte keeps Leaf(0) from
// being null.
uint256 Leaf(int i)
{
    uint256 h;
    h.begin()[0] = static_cast<unsigned char>(i);
    h.begin()[31] = static_cast<unsigned char>(0x80 | i);
    return h;
}

// tag goes into the spent outpoint and the amount, so different tags give different txids. witness
// adds a single one-byte stack item, which changes the witness hash but not the txid.
CTransactionRef SimpleTx(int tag, bool witness = false)
{
    CMutableTransaction tx;
    tx.vin.emplace_back(COutPoint(Leaf(tag), 0));
    if (witness) tx.vin[0].scriptWitness.stack = {{static_cast<unsigned char>(tag)}};
    tx.vout.emplace_back(tag, CScript() << OP_1);
    return MakeTransactionRef(std::move(tx));
}

TEST(BlockHeader, NullAndEncoding)
{
    CBlockHeader header;
    EXPECT_TRUE(header.IsNull());
    EXPECT_EQ(Encode(header), std::string(160, '0'));

    header.nVersion = 0x20000400;
    header.hashPrevBlock = Leaf(1);
    header.hashMerkleRoot = Leaf(2);
    header.nTime = 1782770400;
    header.nNonce = 0xdeadbeef;
    EXPECT_TRUE(header.IsNull()) << "only nBits decides";
    header.nBits = 0x1e0ffff0;
    EXPECT_FALSE(header.IsNull());
    EXPECT_EQ(header.GetBlockTime(), 1782770400);

    const std::string expected =
        "00040020" + HexStr(Leaf(1)) + HexStr(Leaf(2)) + "e0ea426a" + "f0ff0f1e" + "efbeadde";
    const std::string bytes = Encode(header);
    EXPECT_EQ(bytes, expected);
    // The stream's version does not matter.
    EXPECT_EQ(Encode(header, SER_STORAGE, CLIENT_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS), expected);

    // The digest is reversed with [::-1] because GetHex prints a hash from its last byte to its
    // first.
    const std::string dsha = "import hashlib,sys; b=bytes.fromhex(sys.argv[1]); "
                             "print(hashlib.sha256(hashlib.sha256(b).digest()).digest()[::-1].hex())";
    EXPECT_EQ(header.GetHash().GetHex(), Python(dsha, bytes));

    CDataStream ss(ParseHex(bytes), SER_NETWORK, PROTOCOL_VERSION);
    CBlockHeader read;
    ss >> read;
    EXPECT_EQ(read.GetHash(), header.GetHash());

    header.SetNull();
    EXPECT_EQ(Encode(header), std::string(160, '0'));
}

// Bits 8 to 11 of the version are compared as one value: 2 gives SHA-256d, 4 gives RandomX and the
// other values tested give -1. 0x600 and 0xa00 contain the bit of a known algorithm and still
// select none. The bits around them play no part, as 0xfffff2ff shows.
TEST(BlockHeader, AlgorithmSelector)
{
    const struct {
        int32_t version;
        int algo;
    } cases[] = {
        {0x200, ALGO_SHA256D},  {1, -1},          {0x400, ALGO_RANDOMX},     {0x600, -1},
        {0x000, -1},            {0x100, -1},      {0x20000200, ALGO_SHA256D}, {0x20000400, ALGO_RANDOMX},
        {0x20000f00, -1},       {0x20000a00, -1}, {static_cast<int32_t>(0xfffff2ff), ALGO_SHA256D},
    };
    for (const auto& c : cases) {
        CBlockHeader header;
        header.nVersion = c.version;
        EXPECT_EQ(header.GetAlgo(), c.algo) << std::hex << c.version;
        EXPECT_EQ(GetVersionAlgo(c.version), c.algo);
    }
}

TEST(Block, EncodingAndText)
{
    CBlock block;
    block.nVersion = 0x200;
    block.nBits = 0x207fffff;
    block.nTime = 7;
    block.vTransactions = {SimpleTx(1), SimpleTx(2, true)};
    block.hashMerkleRoot = BlockMerkleRoot(block);
    // Set so that the read below shows the flag is not part of the encoding: the bytes are header,
    // count and transactions, and the block read back has it false.
    block.fChecked = true;

    const std::string header = Encode(static_cast<const CBlockHeader&>(block));
    const std::string with_witness = Encode(block);
    EXPECT_EQ(with_witness, header + "02" + Encode(*block.vTransactions[0]) + Encode(*block.vTransactions[1]));
    EXPECT_EQ(Encode(block, SER_NETWORK, PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS),
              header + "02" + Encode(*block.vTransactions[0]) +
                  Encode(*block.vTransactions[1], SER_NETWORK, PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS));

    CDataStream ss(ParseHex(with_witness), SER_NETWORK, PROTOCOL_VERSION);
    CBlock read;
    ss >> read;
    EXPECT_FALSE(read.fChecked);
    EXPECT_EQ(read.GetHash(), block.GetHash());
    ASSERT_EQ(read.vTransactions.size(), 2U);
    EXPECT_EQ(read.vTransactions[1]->GetWitnessHash(), block.vTransactions[1]->GetWitnessHash());
    EXPECT_EQ(read.GetBlockHeader().GetHash(), block.GetHash());

    // Two hex digits are one byte, so the stream ends inside the last transaction and the read has
    // to throw.
    CDataStream short_stream(ParseHex(with_witness.substr(0, with_witness.size() - 2)), SER_NETWORK, PROTOCOL_VERSION);
    EXPECT_EQ(test::FailureOf([&] { short_stream >> read; }), "CDataStream::read(): end of data");

    const Consensus::Params params{};
    const std::string text = block.ToString(params);
    const std::string head = "CBlock(hash=" + block.GetHash().GetHex() + ", ver=0x00000200, hashPrevBlock=" +
                             uint256().GetHex() + ", hashMerkleRoot=" + block.hashMerkleRoot.GetHex() +
                             ", nTime=7, nBits=207fffff, nNonce=0, zln=2)\n";
    EXPECT_EQ(text, head + "  " + block.vTransactions[0]->ToString() + "\n  " + block.vTransactions[1]->ToString() + "\n");

    block.SetNull();
    EXPECT_TRUE(block.IsNull());
    EXPECT_TRUE(block.vTransactions.empty());
    EXPECT_FALSE(block.fChecked);
}

// The version written in front is the stream's own: 82110100 is 70018 in little-endian, 2d010000
// is 301. A hash writer leaves it out, so a locator hashes like its bare vector.
TEST(BlockLocator, VersionOnlyOutsideHashWriters)
{
    const CBlockLocator locator({Leaf(1), Leaf(2)});
    const std::string body = "02" + HexStr(Leaf(1)) + HexStr(Leaf(2));
    EXPECT_EQ(Encode(locator), "82110100" + body);
    EXPECT_EQ(Encode(locator, SER_STORAGE, CLIENT_VERSION), "2d010000" + body);
    EXPECT_EQ(SerializeHash(locator), SerializeHash(locator.vHave));

    CDataStream ss(ParseHex("ffffffff" + body), SER_NETWORK, PROTOCOL_VERSION);
    CBlockLocator read;
    ss >> read;
    EXPECT_EQ(read.vHave, locator.vHave);
    EXPECT_TRUE(CBlockLocator().IsNull());
}

TEST(MerkleRoot, MatchesPythonOverManySizes)
{
    // The merkle computation written independently with hashlib.
    const std::string program =
        "import hashlib,sys\n"
        "d=lambda b: hashlib.sha256(hashlib.sha256(b).digest()).digest()\n"
        "for n in range(0, 34):\n"
        "    level=[hashlib.sha256(bytes([i])).digest() for i in range(n)]\n"
        "    while len(level)>1:\n"
        "        if len(level)%2: level.append(level[-1])\n"
        "        level=[d(level[i]+level[i+1]) for i in range(0,len(level),2)]\n"
        "    print((level[0] if level else bytes(32)).hex())\n";
    test::TempDir dir;
    const std::string path = (dir.path() / "merkle.py").string();
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    fputs(program.c_str(), f);
    // Closed before Python starts, since buffered text could otherwise still be missing from the
    // script on disk.
    fclose(f);
    int status = -1;
    std::istringstream out(test::RunCommand(test::Python3() + " " + path, &status));
    ASSERT_EQ(status, 0);
    // The bound must equal the script's range(0, 34), because output line n is matched with size
    // n. Size 33 needs padding on five levels, as 33, 17, 9, 5 and 3 nodes are all odd.
    for (int n = 0; n < 34; ++n) {
        std::vector<uint256> leaves;
        for (int i = 0; i < n; ++i) {
            const unsigned char byte = static_cast<unsigned char>(i);
            uint256 h;
            CSHA256().Write(&byte, 1).Finalize(h.begin());
            leaves.push_back(h);
        }
        std::string expected;
        std::getline(out, expected);
        // Starts true, so a call that leaves the flag alone fails. The leaves are distinct, and
        // padding an odd level must not count as a repeated pair.
        bool mutated = true;
        EXPECT_EQ(HexStr(ComputeMerkleRoot(leaves, &mutated)), expected) << n;
        EXPECT_FALSE(mutated) << n;
    }
}

// An odd level is padded by repeating its last node, so {x, y, z} and {x, y, z, z} have the same
// root. The flag tells them apart: it reports two equal nodes hashed together that are not the
// result of padding.
TEST(MerkleRoot, MutationPattern)
{
    const uint256 x = Leaf(1), y = Leaf(2), z = Leaf(3);
    bool mutated = true;
    const uint256 root3 = ComputeMerkleRoot({x, y, z}, &mutated);
    EXPECT_FALSE(mutated);
    EXPECT_EQ(root3, ComputeMerkleRoot({ComputeMerkleRoot({x, y}), ComputeMerkleRoot({z, z})}));
    EXPECT_EQ(ComputeMerkleRoot({x, y, z, z}, &mutated), root3);
    EXPECT_TRUE(mutated);

    const struct {
        std::vector<uint256> leaves;
        bool mutated;
    } cases[] = {
        {{x, y, y, z}, false},      // equal at 1 and 2: not a pair
        {{x, y, z, z}, true},       // equal at 2 and 3
        {{x, x}, true},
        {{x}, false},
        {{}, false},
        {{x, y, z, x, y, z}, false},
        {{Leaf(4), Leaf(5), x, y, z, Leaf(6), z, Leaf(6)}, true}, // a repeated last pair: equal on level 1
    };
    for (const auto& c : cases) {
        // Preset to the opposite of the expected value, so the call has to write the flag in both
        // directions.
        mutated = !c.mutated;
        ComputeMerkleRoot(c.leaves, &mutated);
        EXPECT_EQ(mutated, c.mutated) << c.leaves.size();
    }
    // The flag pointer is optional.
    EXPECT_EQ(ComputeMerkleRoot({x, y, z, z}), root3);
}

TEST(MerkleRoot, BlockRoots)
{
    CBlock block;
    EXPECT_EQ(BlockMerkleRoot(block), uint256());
    EXPECT_EQ(BlockWitnessMerkleRoot(block), uint256());

    // With one transaction the merkle root is its txid, with no hashing. In the witness tree the
    // first transaction counts as a zero hash, so the root is zero although this one has witness
    // data.
    block.vTransactions = {SimpleTx(1, true)};
    EXPECT_EQ(BlockMerkleRoot(block), block.vTransactions[0]->GetHash());
    EXPECT_EQ(BlockWitnessMerkleRoot(block), uint256());

    block.vTransactions.push_back(SimpleTx(2, true));
    block.vTransactions.push_back(SimpleTx(3));
    const auto& txs = block.vTransactions;
    EXPECT_EQ(BlockMerkleRoot(block), ComputeMerkleRoot({txs[0]->GetHash(), txs[1]->GetHash(), txs[2]->GetHash()}));
    EXPECT_EQ(BlockWitnessMerkleRoot(block),
              ComputeMerkleRoot({uint256(), txs[1]->GetWitnessHash(), txs[2]->GetWitnessHash()}));
    EXPECT_NE(BlockWitnessMerkleRoot(block),
              ComputeMerkleRoot({uint256(), txs[1]->GetHash(), txs[2]->GetHash()}));

    bool mutated = false;
    // Repeating the last of three transactions writes out the padding, so the root stays the same
    // and only the flag shows it. The flag is then still true for the call after pop_back, which
    // must clear it.
    block.vTransactions.push_back(block.vTransactions[2]);
    const uint256 dup_root = BlockMerkleRoot(block, &mutated);
    EXPECT_TRUE(mutated);
    block.vTransactions.pop_back();
    EXPECT_EQ(BlockMerkleRoot(block, &mutated), dup_root);
    EXPECT_FALSE(mutated);
}

} // namespace
