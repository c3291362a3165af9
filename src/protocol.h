#ifndef ZELNO_PROTOCOL_H
#define ZELNO_PROTOCOL_H

// The words of the peer-to-peer protocol: the message type names, the 24-byte
// message header, inventory items and the service flags peers advertise. All of
// it is values, constant tables and pure functions, apart from one process-wide
// flag remembering whether initial block download has finished.

#include <primitives/transaction.h>
#include <serialize.h>
#include <uint256.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

/** The message header: magic, command, payload size and checksum. */
class CMessageHeader
{
public:
    static constexpr size_t MESSAGE_START_SIZE = 4;
    static constexpr size_t COMMAND_SIZE = 12;
    static constexpr size_t MESSAGE_SIZE_SIZE = 4;
    static constexpr size_t CHECKSUM_SIZE = 4;
    static constexpr size_t MESSAGE_SIZE_OFFSET = MESSAGE_START_SIZE + COMMAND_SIZE;
    static constexpr size_t CHECKSUM_OFFSET = MESSAGE_SIZE_OFFSET + MESSAGE_SIZE_SIZE;
    static constexpr size_t HEADER_SIZE = MESSAGE_START_SIZE + COMMAND_SIZE + MESSAGE_SIZE_SIZE + CHECKSUM_SIZE;
    typedef unsigned char MessageStartChars[MESSAGE_START_SIZE];

    /** Size 0xFFFFFFFF, everything else zero. */
    CMessageHeader() = default;
    /** The command is padded with NUL bytes; it must fit the 12-byte field
     *  (asserted). The checksum starts as zeros. */
    CMessageHeader(const MessageStartChars& message_start, const char* pszCommand, unsigned int size);

    /** The command field up to its first NUL. */
    std::string GetCommand() const;
    /** Printable bytes (32 to 126), then only NUL padding. */
    bool IsCommandValid() const;

    SERIALIZE_METHODS(CMessageHeader, obj) { READWRITE(obj.m_message_start, obj.m_command, obj.m_payload_size, obj.m_checksum); }

    unsigned char m_message_start[MESSAGE_START_SIZE]{};
    char m_command[COMMAND_SIZE]{};
    uint32_t m_payload_size{std::numeric_limits<uint32_t>::max()};
    unsigned char m_checksum[CHECKSUM_SIZE]{};
};

/** The message types. getAllNetMessageTypes lists them in a fixed order. */
namespace NetMsgType {
extern const char* VERSION;
extern const char* VERACK;
extern const char* ADDR;
extern const char* ADDRV2;
extern const char* SENDADDRV2;
extern const char* INV;
extern const char* GETDATA;
extern const char* MERKLEBLOCK;
extern const char* GETBLOCKS;
extern const char* GETHEADERS;
extern const char* TX;
extern const char* HEADERS;
extern const char* BLOCK;
extern const char* GETADDR;
extern const char* MEMPOOL;
extern const char* PING;
extern const char* PONG;
extern const char* NOTFOUND;
extern const char* FILTERLOAD;
extern const char* FILTERADD;
extern const char* FILTERCLEAR;
extern const char* SENDHEADERS;
extern const char* FEEFILTER;
extern const char* SENDCMPCT;
extern const char* CMPCTBLOCK;
extern const char* GETBLOCKTXN;
extern const char* BLOCKTXN;
/** A transaction in its Dandelion stem phase. */
extern const char* DANDELIONTX;
extern const char* GETCFILTERS;
extern const char* CFILTER;
extern const char* GETCFHEADERS;
extern const char* CFHEADERS;
extern const char* GETCFCHECKPT;
extern const char* CFCHECKPT;
extern const char* WTXIDRELAY;
} // namespace NetMsgType

/** The 35 message type texts, in the order of the per-type traffic tables. */
const std::vector<std::string>& getAllNetMessageTypes();

/** Services a node offers (a bit set), carried in version messages and address records. */
enum ServiceFlags : uint64_t {
    NODE_NONE = 0,
    /** Serves the full chain. */
    NODE_NETWORK = (1 << 0),
    /** Accepts bloom filters. */
    NODE_BLOOM = (1 << 2),
    /** Serves blocks and transactions with witness data. */
    NODE_WITNESS = (1 << 3),
    /** Serves compact block filters. */
    NODE_COMPACT_FILTERS = (1 << 6),
    /** Serves the recent blocks only (a pruned node). */
    NODE_NETWORK_LIMITED = (1 << 10),
};

/** The display name of each set bit, from bit 0 up; unnamed bits as "UNKNOWN[2^n]". */
std::vector<std::string> serviceFlagsToStr(uint64_t flags);

/** The services an outbound peer or a seed answer must offer: a pruned peer is
 *  good enough only once initial block download has finished. A peer offers them
 *  all when GetDesirableServiceFlags(services) & ~services is 0. */
ServiceFlags GetDesirableServiceFlags(ServiceFlags services);

/** Records whether initial block download has finished; called with each new tip. */
void SetServiceFlagsIBDCache(bool status);

/** Inventory types: bit 30 is the witness flag, the low 30 bits the base type. */
const uint32_t MSG_WITNESS_FLAG = 1 << 30;
const uint32_t MSG_TYPE_MASK = 0xffffffff >> 2;

enum GetDataMsg : uint32_t {
    UNDEFINED = 0,
    MSG_TX = 1,
    MSG_BLOCK = 2,
    /** A block as a merkle block (with a loaded bloom filter). */
    MSG_FILTERED_BLOCK = 3,
    MSG_CMPCT_BLOCK = 4,
    /** A transaction in its Dandelion stem phase ("dandeliontx"). */
    MSG_DANDELION_TX = 5,
    /** A transaction by wtxid. */
    MSG_WTX = 6,
    MSG_WITNESS_BLOCK = MSG_BLOCK | MSG_WITNESS_FLAG,
    MSG_WITNESS_TX = MSG_TX | MSG_WITNESS_FLAG,
};

/** One inventory item: a type and the hash of the object (36 bytes on the wire). */
class CInv
{
public:
    CInv() = default;
    CInv(uint32_t typeIn, const uint256& hashIn) : type(typeIn), hash(hashIn) {}

    SERIALIZE_METHODS(CInv, obj) { READWRITE(obj.type, obj.hash); }

    friend bool operator==(const CInv& a, const CInv& b) { return a.type == b.type && a.hash == b.hash; }
    /** By type, then the hash bytes from the first stored byte. */
    friend bool operator<(const CInv& a, const CInv& b);

    /** "witness-" for the witness flag, then the base type's text; throws
     *  std::out_of_range for a type without one. */
    std::string GetCommand() const;
    /** "<command> <hash>", or "0x<type> <hash>" for a type without a text. */
    std::string ToString() const;

    /** A transaction request: MSG_TX, MSG_WTX or MSG_WITNESS_TX (not a Dandelion one). */
    bool IsGenTxMsg() const { return type == MSG_TX || type == MSG_WTX || type == MSG_WITNESS_TX; }

    uint32_t type{UNDEFINED};
    uint256 hash;
};

/** The transaction reference an inventory item names: a wtxid for MSG_WTX, a txid
 *  otherwise. The item must be a transaction request (asserted). */
GenTxid ToGenTxid(const CInv& inv);

#endif // ZELNO_PROTOCOL_H
