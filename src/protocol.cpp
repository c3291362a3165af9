#include <protocol.h>

#include <util/strprintf.h>

#include <atomic>
#include <cassert>
#include <cstring>
#include <stdexcept>

namespace NetMsgType {
const char* VERSION = "version";
const char* VERACK = "verack";
const char* ADDR = "addr";
const char* ADDRV2 = "addrv2";
const char* SENDADDRV2 = "sendaddrv2";
const char* INV = "inv";
const char* GETDATA = "getdata";
const char* MERKLEBLOCK = "merkleblock";
const char* GETBLOCKS = "getblocks";
const char* GETHEADERS = "getheaders";
const char* TX = "tx";
const char* HEADERS = "headers";
const char* BLOCK = "block";
const char* GETADDR = "getaddr";
const char* MEMPOOL = "mempool";
const char* PING = "ping";
const char* PONG = "pong";
const char* NOTFOUND = "notfound";
const char* FILTERLOAD = "filterload";
const char* FILTERADD = "filteradd";
const char* FILTERCLEAR = "filterclear";
const char* SENDHEADERS = "sendheaders";
const char* FEEFILTER = "feefilter";
const char* SENDCMPCT = "sendcmpct";
const char* CMPCTBLOCK = "cmpctblock";
const char* GETBLOCKTXN = "getblocktxn";
const char* BLOCKTXN = "blocktxn";
const char* DANDELIONTX = "dandeliontx";
const char* GETCFILTERS = "getcfilters";
const char* CFILTER = "cfilter";
const char* GETCFHEADERS = "getcfheaders";
const char* CFHEADERS = "cfheaders";
const char* GETCFCHECKPT = "getcfcheckpt";
const char* CFCHECKPT = "cfcheckpt";
const char* WTXIDRELAY = "wtxidrelay";
} // namespace NetMsgType

namespace {
// Spelled out rather than built from the pointers above, which another
// translation unit's static initialiser might not have seen yet.
const std::vector<std::string> g_all_net_message_types{
    "version", "verack", "addr", "addrv2", "sendaddrv2", "inv", "getdata", "merkleblock", "getblocks",
    "getheaders", "tx", "headers", "block", "getaddr", "mempool", "ping", "pong", "notfound",
    "filterload", "filteradd", "filterclear", "sendheaders", "feefilter", "sendcmpct", "cmpctblock",
    "getblocktxn", "blocktxn", "dandeliontx", "getcfilters", "cfilter", "getcfheaders", "cfheaders",
    "getcfcheckpt", "cfcheckpt", "wtxidrelay",
};

std::atomic<bool> g_initial_block_download_completed{false};
} // namespace

const std::vector<std::string>& getAllNetMessageTypes()
{
    return g_all_net_message_types;
}

CMessageHeader::CMessageHeader(const MessageStartChars& message_start, const char* pszCommand, unsigned int size)
{
    std::memcpy(m_message_start, message_start, MESSAGE_START_SIZE);
    const size_t len = strnlen(pszCommand, COMMAND_SIZE + 1);
    assert(len <= COMMAND_SIZE);
    std::memcpy(m_command, pszCommand, len);
    m_payload_size = size;
}

std::string CMessageHeader::GetCommand() const
{
    return std::string(m_command, strnlen(m_command, COMMAND_SIZE));
}

bool CMessageHeader::IsCommandValid() const
{
    for (size_t i = 0; i < COMMAND_SIZE; ++i) {
        const unsigned char c = static_cast<unsigned char>(m_command[i]);
        if (c == 0) {
            // Only NUL padding may follow the first NUL.
            for (size_t j = i + 1; j < COMMAND_SIZE; ++j) {
                if (m_command[j] != 0) return false;
            }
            return true;
        }
        if (c < ' ' || c > 0x7E) return false;
    }
    return true;
}

bool operator<(const CInv& a, const CInv& b)
{
    if (a.type != b.type) return a.type < b.type;
    return std::memcmp(a.hash.data(), b.hash.data(), a.hash.size()) < 0;
}

std::string CInv::GetCommand() const
{
    std::string cmd;
    if (type & MSG_WITNESS_FLAG) cmd.append("witness-");
    switch (type & MSG_TYPE_MASK) {
    case MSG_TX: return cmd.append(NetMsgType::TX);
    case MSG_BLOCK: return cmd.append(NetMsgType::BLOCK);
    case MSG_FILTERED_BLOCK: return cmd.append(NetMsgType::MERKLEBLOCK);
    case MSG_CMPCT_BLOCK: return cmd.append(NetMsgType::CMPCTBLOCK);
    case MSG_DANDELION_TX: return cmd.append(NetMsgType::DANDELIONTX);
    case MSG_WTX: return cmd.append("wtx");
    default: throw std::out_of_range(strprintf("CInv::GetCommand(): type=%d unknown type", type));
    }
}

std::string CInv::ToString() const
{
    try {
        return strprintf("%s %s", GetCommand(), hash.ToString());
    } catch (const std::out_of_range&) {
        return strprintf("0x%08x %s", type, hash.ToString());
    }
}

GenTxid ToGenTxid(const CInv& inv)
{
    assert(inv.IsGenTxMsg());
    return inv.type == MSG_WTX ? GenTxid::Wtxid(inv.hash) : GenTxid::Txid(inv.hash);
}

namespace {
std::string serviceFlagToStr(size_t bit)
{
    switch (uint64_t{1} << bit) {
    case NODE_NETWORK: return "NETWORK";
    case NODE_BLOOM: return "BLOOM";
    case NODE_WITNESS: return "WITNESS";
    case NODE_COMPACT_FILTERS: return "COMPACT_FILTERS";
    case NODE_NETWORK_LIMITED: return "NETWORK_LIMITED";
    default: return "UNKNOWN[2^" + std::to_string(bit) + "]";
    }
}
} // namespace

std::vector<std::string> serviceFlagsToStr(uint64_t flags)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < 64; ++i) {
        if (flags & (uint64_t{1} << i)) names.push_back(serviceFlagToStr(i));
    }
    return names;
}

ServiceFlags GetDesirableServiceFlags(ServiceFlags services)
{
    if ((services & NODE_NETWORK_LIMITED) && g_initial_block_download_completed) {
        return ServiceFlags(NODE_NETWORK_LIMITED | NODE_WITNESS);
    }
    return ServiceFlags(NODE_NETWORK | NODE_WITNESS);
}

void SetServiceFlagsIBDCache(bool state)
{
    g_initial_block_download_completed = state;
}
