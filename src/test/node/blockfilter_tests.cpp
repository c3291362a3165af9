#include <blockfilter.h>

#include <hash.h>
#include <primitives/block.h>
#include <script/script.h>
#include <undo.h>

#include <gtest/gtest.h>

#include <ios>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

const GCSFilter::Params BASIC_PARAMS{0, 0, BASIC_FILTER_P, BASIC_FILTER_M};

/** The text of what decoding bytes throws, or "" when it decodes. */
std::string DecodeError(const Bytes& bytes)
{
    try {
        GCSFilter filter(BASIC_PARAMS, bytes);
    } catch (const std::ios_base::failure& e) {
        return e.what(); // the library may append its error-code text
    }
    return "";
}

TEST(GCSFilter, EmptyFilter)
{
    const GCSFilter built(BASIC_PARAMS, GCSFilter::ElementSet{});
    EXPECT_EQ(built.GetN(), 0u);
    EXPECT_EQ(built.GetEncoded(), Bytes{0x00});
    EXPECT_FALSE(built.Match(Bytes{1, 2, 3}));
    EXPECT_FALSE(built.MatchAny({Bytes{1}, Bytes{2}}));
    EXPECT_EQ(GCSFilter().GetEncoded(), Bytes{0x00});
}

// Golomb-Rice with P = 19: 1,048,575 takes 21 bits (1, 0, nineteen ones), 524,287
// takes 20 (0, nineteen ones), 0 takes 20 zero bits. Two values then fill 41 or 40
// bits, so the byte counts tell the lengths apart; bits after the last value in its
// byte are not examined.
TEST(GCSFilter, DecodingChecksTheEncodingExactly)
{
    struct Case {
        Bytes bytes;
        std::string error;
    };
    const std::vector<Case> cases{
        {{0x00}, ""},
        {{0x00, 0x00}, "encoded_filter contains excess data"},
        {{}, "VectorReader::read(): end of data"},
        {{0xfd, 0x01, 0x00}, "non-canonical ReadCompactSize()"},
        {{0xfe, 0x00, 0x00, 0x00, 0x04}, "ReadCompactSize(): size too large"},
        // N = 2: 1,048,575 then 0: 41 bits, six bytes.
        {{0x02, 0xbf, 0xff, 0xf8, 0x00, 0x00, 0x00}, ""},
        {{0x02, 0xbf, 0xff, 0xf8, 0x00, 0x00}, "VectorReader::read(): end of data"},
        // N = 2: 524,287 then 0: 40 bits, five bytes exactly.
        {{0x02, 0x7f, 0xff, 0xf0, 0x00, 0x00}, ""},
        {{0x02, 0x7f, 0xff, 0xf0, 0x00, 0x00, 0x00}, "encoded_filter contains excess data"},
        // N = 1: 0 in 20 bits; the last four bits of the third byte are free.
        {{0x01, 0x00, 0x00, 0x0f}, ""},
        {{0x01, 0x00, 0x00}, "VectorReader::read(): end of data"},
        // A unary quotient that never ends.
        {{0x01, 0xff, 0xff}, "VectorReader::read(): end of data"},
    };
    for (const Case& c : cases) {
        const std::string error = DecodeError(c.bytes);
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << testing::PrintToString(c.bytes);
        EXPECT_EQ(error.empty(), c.error.empty()) << error;
    }
}

TEST(GCSFilter, MatchesItsElementsAndRarelyOthers)
{
    const GCSFilter::Params params{0x0102030405060708, 0x1112131415161718, BASIC_FILTER_P, BASIC_FILTER_M};
    GCSFilter::ElementSet included;
    GCSFilter::ElementSet excluded;
    for (int i = 0; i < 300; ++i) {
        included.insert(Bytes{static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8), 0x01});
        excluded.insert(Bytes{static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8), 0x02});
    }
    const GCSFilter filter(params, included);
    EXPECT_EQ(filter.GetN(), 300u);
    for (const Bytes& e : included) EXPECT_TRUE(filter.Match(e));
    int false_positives = 0;
    for (const Bytes& e : excluded) false_positives += filter.Match(e);
    EXPECT_LE(false_positives, 2);
    EXPECT_FALSE(filter.MatchAny({}));
    EXPECT_TRUE(filter.MatchAny({*included.begin(), *excluded.begin()}));

    // The encoding round-trips through the decoding constructor.
    const GCSFilter decoded(params, filter.GetEncoded());
    EXPECT_EQ(decoded.GetN(), 300u);
    for (const Bytes& e : included) EXPECT_TRUE(decoded.Match(e));
}

TEST(BlockFilterTypes, NamesAreExactAndCaseSensitive)
{
    BlockFilterType type = BlockFilterType::INVALID;
    EXPECT_TRUE(BlockFilterTypeByName("basic", type));
    EXPECT_EQ(type, BlockFilterType::BASIC);
    type = BlockFilterType::INVALID;
    EXPECT_FALSE(BlockFilterTypeByName("Basic", type));
    EXPECT_FALSE(BlockFilterTypeByName("basic ", type));
    EXPECT_EQ(type, BlockFilterType::INVALID);
    EXPECT_EQ(BlockFilterTypeName(BlockFilterType::BASIC), "basic");
    EXPECT_EQ(BlockFilterTypeName(BlockFilterType::INVALID), "");
    EXPECT_EQ(ListBlockFilterTypes(), "basic");
    EXPECT_EQ(AllBlockFilterTypes(), std::set<BlockFilterType>{BlockFilterType::BASIC});
}

// Output scripts count unless empty or beginning with OP_RETURN; spent scripts count
// unless empty; each script once.
TEST(BlockFilter, ElementRulesOfTheBasicType)
{
    const CScript shared = CScript() << OP_1 << Bytes(32, 0x11);
    const CScript returned = CScript() << OP_RETURN << Bytes{1, 2};
    const CScript bare_return = CScript() << OP_RETURN; // the one byte 0x6a
    const CScript spent_return = CScript() << OP_RETURN << OP_1;

    CMutableTransaction coinbase;
    coinbase.vin.resize(1);
    coinbase.vout = {CTxOut(1, shared), CTxOut(1, shared), CTxOut(0, returned), CTxOut(0, bare_return), CTxOut(1, CScript())};
    CMutableTransaction spend;
    spend.vin.resize(3);
    spend.vout = {CTxOut(1, shared)};
    CBlock block;
    block.vTransactions = {MakeTransactionRef(coinbase), MakeTransactionRef(spend)};

    CBlockUndo undo;
    undo.vTransactionUndo.resize(1);
    undo.vTransactionUndo[0].vprevout = {Coin(CTxOut(5, shared), 1, false), Coin(CTxOut(5, spent_return), 1, false),
                                         Coin(CTxOut(5, CScript()), 1, false)};

    const BlockFilter filter(BlockFilterType::BASIC, block, undo);
    EXPECT_EQ(filter.GetBlockHash(), block.GetHash());
    EXPECT_EQ(filter.GetFilter().GetN(), 2u);
    EXPECT_TRUE(filter.GetFilter().Match(Bytes(shared.begin(), shared.end())));
    EXPECT_TRUE(filter.GetFilter().Match(Bytes(spent_return.begin(), spent_return.end())));
    EXPECT_EQ(filter.GetHash(), Hash(filter.GetEncodedFilter()));
    EXPECT_EQ(filter.ComputeHeader(uint256::ONE), Hash(filter.GetHash(), uint256::ONE));

    // The decoding constructor takes the parameters from the block hash.
    const BlockFilter stored(BlockFilterType::BASIC, block.GetHash(), filter.GetEncodedFilter());
    EXPECT_TRUE(stored.GetFilter().Match(Bytes(shared.begin(), shared.end())));
    EXPECT_EQ(stored.GetHash(), filter.GetHash());

    EXPECT_THROW(BlockFilter(BlockFilterType::INVALID, block, undo), std::invalid_argument);
    EXPECT_THROW(BlockFilter(BlockFilterType::INVALID, uint256(), Bytes{0}), std::invalid_argument);
    const BlockFilter none;
    EXPECT_EQ(none.GetFilterType(), BlockFilterType::INVALID);
    EXPECT_EQ(none.GetEncodedFilter(), Bytes{0x00});
}

} // namespace
