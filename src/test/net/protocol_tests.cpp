#include <protocol.h>

#include <streams.h>
#include <test/lib/stream_failure.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <version.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

const CMessageHeader::MessageStartChars MAGIC{'Z', 'L', 'N', '1'};

CMessageHeader HeaderWithCommandBytes(const std::vector<unsigned char>& bytes)
{
    CMessageHeader header(MAGIC, "", 0);
    std::copy(bytes.begin(), bytes.end(), header.m_command); // memcpy may not take the null data() of no bytes
    return header;
}

uint256 HashFromBytes(unsigned char first, unsigned char last)
{
    uint256 hash;
    hash.data()[0] = first;
    hash.data()[31] = last;
    return hash;
}

} // namespace

TEST(ProtocolTests, HeaderPadsCommandAndSerializesTo24Bytes)
{
    CMessageHeader header(MAGIC, "version", 0x01020304);
    EXPECT_EQ(std::string(header.m_command, 12), std::string("version\0\0\0\0\0", 12));
    EXPECT_EQ(header.GetCommand(), "version");
    EXPECT_TRUE(header.IsCommandValid());

    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << header;
    EXPECT_EQ(HexStr(Span<const unsigned char>(UCharCast(ss.data()), ss.size())), "5a4c4e31" "76657273696f6e0000000000" "04030201" "00000000");

    CMessageHeader read;
    ss >> read;
    EXPECT_EQ(read.GetCommand(), "version");
    EXPECT_EQ(read.m_payload_size, 0x01020304u);

    const CMessageHeader fresh;
    EXPECT_EQ(fresh.m_payload_size, 0xFFFFFFFFu);
    EXPECT_EQ(fresh.GetCommand(), "");
}

TEST(ProtocolTests, CommandValidity)
{
    struct Case {
        std::vector<unsigned char> bytes;
        bool valid;
    };
    const std::vector<Case> cases{
        {{'p', 'i', 'n', 'g'}, true},
        {{}, true}, // twelve NULs
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'}, true},
        {{' ', '~'}, true},
        {{'a', 0x7F}, false},
        {{'a', 0x1F}, false},
        {{0x80}, false},
        {{'a', 'b', 0, 'c'}, false},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'x'}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeaderWithCommandBytes(c.bytes).IsCommandValid(), c.valid) << HexStr(c.bytes);
    }
    // A full field has no NUL; GetCommand stops at its end.
    EXPECT_EQ(HeaderWithCommandBytes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'}).GetCommand(),
              "abcdefghijkl");
}

TEST(ProtocolTests, MessageTypesInTableOrder)
{
    const std::vector<std::string> expected{
        "version", "verack", "addr", "addrv2", "sendaddrv2", "inv", "getdata", "merkleblock", "getblocks",
        "getheaders", "tx", "headers", "block", "getaddr", "mempool", "ping", "pong", "notfound",
        "filterload", "filteradd", "filterclear", "sendheaders", "feefilter", "sendcmpct", "cmpctblock",
        "getblocktxn", "blocktxn", "dandeliontx", "getcfilters", "cfilter", "getcfheaders", "cfheaders",
        "getcfcheckpt", "cfcheckpt", "wtxidrelay"};
    EXPECT_EQ(getAllNetMessageTypes(), expected);
    // The constants name the same texts.
    const std::vector<const char*> constants{
        NetMsgType::VERSION, NetMsgType::VERACK, NetMsgType::ADDR, NetMsgType::ADDRV2, NetMsgType::SENDADDRV2,
        NetMsgType::INV, NetMsgType::GETDATA, NetMsgType::MERKLEBLOCK, NetMsgType::GETBLOCKS,
        NetMsgType::GETHEADERS, NetMsgType::TX, NetMsgType::HEADERS, NetMsgType::BLOCK, NetMsgType::GETADDR,
        NetMsgType::MEMPOOL, NetMsgType::PING, NetMsgType::PONG, NetMsgType::NOTFOUND, NetMsgType::FILTERLOAD,
        NetMsgType::FILTERADD, NetMsgType::FILTERCLEAR, NetMsgType::SENDHEADERS, NetMsgType::FEEFILTER,
        NetMsgType::SENDCMPCT, NetMsgType::CMPCTBLOCK, NetMsgType::GETBLOCKTXN, NetMsgType::BLOCKTXN,
        NetMsgType::DANDELIONTX, NetMsgType::GETCFILTERS, NetMsgType::CFILTER, NetMsgType::GETCFHEADERS,
        NetMsgType::CFHEADERS, NetMsgType::GETCFCHECKPT, NetMsgType::CFCHECKPT, NetMsgType::WTXIDRELAY};
    ASSERT_EQ(constants.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(constants[i], expected[i]);
        EXPECT_LE(std::strlen(constants[i]), CMessageHeader::COMMAND_SIZE);
    }
}

TEST(ProtocolTests, InvCommandsAndTexts)
{
    const uint256 hash = HashFromBytes(0x01, 0xAB);
    const std::string hex = hash.ToString();
    struct Case {
        uint32_t type;
        std::string command; // empty: none
    };
    const std::vector<Case> cases{
        {MSG_TX, "tx"},
        {MSG_BLOCK, "block"},
        {MSG_FILTERED_BLOCK, "merkleblock"},
        {MSG_CMPCT_BLOCK, "cmpctblock"},
        {MSG_DANDELION_TX, "dandeliontx"},
        {MSG_WTX, "wtx"},
        {MSG_WITNESS_TX, "witness-tx"},
        {MSG_WITNESS_BLOCK, "witness-block"},
        {3 | MSG_WITNESS_FLAG, "witness-merkleblock"},
        {1u | 0x80000000u, "tx"}, // bit 31 is not part of the base type
        {0, ""},
        {7, ""},
        {MSG_WITNESS_FLAG, ""},
    };
    for (const auto& c : cases) {
        const CInv inv(c.type, hash);
        if (c.command.empty()) {
            EXPECT_THROW(inv.GetCommand(), std::out_of_range) << c.type;
            EXPECT_EQ(inv.ToString(), strprintf("0x%08x %s", c.type, hex));
        } else {
            EXPECT_EQ(inv.GetCommand(), c.command);
            EXPECT_EQ(inv.ToString(), c.command + " " + hex);
        }
    }
    EXPECT_EQ(CInv(7, hash).ToString(), "0x00000007 " + hex);
    try {
        CInv(0x40000009, hash).GetCommand();
        ADD_FAILURE() << "no throw";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "CInv::GetCommand(): type=1073741833 unknown type");
    }
}

TEST(ProtocolTests, InvWireFormOrderAndGenTxid)
{
    const CInv inv(MSG_WTX, HashFromBytes(0x11, 0x22));
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << inv;
    ASSERT_EQ(ss.size(), 36u);
    EXPECT_EQ(HexStr(Span<const unsigned char>(UCharCast(ss.data()), 5)), "0600000011");
    CInv read;
    ss >> read;
    EXPECT_EQ(read, inv);

    // Equal types order by the first stored hash byte, not the number's value.
    const CInv a(MSG_TX, HashFromBytes(0x01, 0xFF)), b(MSG_TX, HashFromBytes(0x02, 0x00));
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(CInv(MSG_TX, HashFromBytes(0xFF, 0xFF)) < CInv(MSG_BLOCK, HashFromBytes(0, 0)));

    EXPECT_TRUE(ToGenTxid(CInv(MSG_WTX, inv.hash)).IsWtxid());
    EXPECT_FALSE(ToGenTxid(CInv(MSG_TX, inv.hash)).IsWtxid());
    EXPECT_FALSE(ToGenTxid(CInv(MSG_WITNESS_TX, inv.hash)).IsWtxid());
    EXPECT_EQ(ToGenTxid(CInv(MSG_WITNESS_TX, inv.hash)).GetHash(), inv.hash);
    EXPECT_FALSE(CInv(MSG_DANDELION_TX, inv.hash).IsGenTxMsg());
    EXPECT_DEATH(ToGenTxid(CInv(MSG_DANDELION_TX, inv.hash)), "");
}

TEST(ProtocolTests, ServiceFlagNames)
{
    EXPECT_EQ(serviceFlagsToStr(NODE_NETWORK | NODE_WITNESS | NODE_NETWORK_LIMITED),
              (std::vector<std::string>{"NETWORK", "WITNESS", "NETWORK_LIMITED"}));
    EXPECT_EQ(serviceFlagsToStr(NODE_BLOOM | NODE_COMPACT_FILTERS), (std::vector<std::string>{"BLOOM", "COMPACT_FILTERS"}));
    EXPECT_EQ(serviceFlagsToStr(2), (std::vector<std::string>{"UNKNOWN[2^1]"}));
    EXPECT_EQ(serviceFlagsToStr(uint64_t{1} << 63), (std::vector<std::string>{"UNKNOWN[2^63]"}));
    EXPECT_EQ(serviceFlagsToStr((uint64_t{1} << 12) | 1), (std::vector<std::string>{"NETWORK", "UNKNOWN[2^12]"}));
    EXPECT_TRUE(serviceFlagsToStr(0).empty());
}

TEST(ProtocolTests, DesirableServicesFollowTheDownloadFlag)
{
    SetServiceFlagsIBDCache(false);
    EXPECT_EQ(GetDesirableServiceFlags(NODE_NETWORK_LIMITED), 9u);
    EXPECT_EQ(GetDesirableServiceFlags(NODE_NETWORK), 9u);
    EXPECT_EQ(GetDesirableServiceFlags(NODE_NONE), 9u);
    SetServiceFlagsIBDCache(true);
    EXPECT_EQ(GetDesirableServiceFlags(NODE_NETWORK_LIMITED), 1032u);
    EXPECT_EQ(GetDesirableServiceFlags(ServiceFlags(NODE_NETWORK_LIMITED | NODE_WITNESS)), 1032u);
    EXPECT_EQ(GetDesirableServiceFlags(NODE_NETWORK), 9u);
    EXPECT_EQ(GetDesirableServiceFlags(NODE_NONE), 9u);
    SetServiceFlagsIBDCache(false);
}
