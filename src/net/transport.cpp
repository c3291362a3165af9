/*
 * Turns a peer's byte stream into checked messages and builds headers for outgoing ones. Read
 * sends each chunk to ReadHeader until 24 bytes are gathered, then to ReadData, which stores and
 * hashes the payload as it arrives. Once Complete() holds, GetMessage compares the hash with the
 * header's checksum, hands the payload over and resets the state. Until then further Read calls
 * consume nothing, so the caller must take each finished message before feeding more bytes.
 * prepareForTransport is stateless and leaves the payload untouched.
 */
#include <net/transport.h>

#include <crypto/common.h>
#include <hash.h>
#include <logging.h>
#include <random.h>
#include <util/strencodings.h>
#include <version.h>

#include <algorithm>
#include <cstring>
#include <ios>
#include <stdexcept>

const std::string NET_MESSAGE_COMMAND_OTHER = "*other*";

namespace {

// The payload buffer's room starts at this size and doubles as bytes arrive, so
// it stays under twice what was received (or this size): an announced length
// alone never makes us allocate it.
constexpr uint32_t PAYLOAD_GROWTH_STEP = 256 * 1024;

void DoubleSha256(CSHA256& hasher, uint256& out)
{
    hasher.Finalize(out.data());
    CSHA256().Write(out.data(), out.size()).Finalize(out.data());
}

} // namespace

V1TransportDeserializer::V1TransportDeserializer(const CChainParams& chain_params, int64_t node_id, int type, int version)
    : m_chain_params(chain_params), m_node_id(node_id), m_header_buffer(type, version), m_payload_buffer(type, version)
{
    Reset();
}

// Keeps m_header as it is: with m_in_data false, Complete() ignores its old size.
void V1TransportDeserializer::Reset()
{
    m_payload_buffer.clear();
    m_header_buffer.clear();
    // ReadHeader copies straight into this buffer at an offset, so it must have its full length
    // beforehand.
    m_header_buffer.resize(CMessageHeader::HEADER_SIZE);
    m_in_data = false;
    m_header_pos = 0;
    m_payload_pos = 0;
    m_data_hash.SetNull();
    m_hasher.Reset();
}

void V1TransportDeserializer::SetVersion(int version)
{
    m_header_buffer.SetVersion(version);
    m_payload_buffer.SetVersion(version);
}

// One call stops at the end of the header or payload, so callers loop. A 100-byte chunk starting
// with a header first returns 24, and the remaining 76 bytes go to ReadData on the next call. On
// -1 the span is not advanced.
int V1TransportDeserializer::Read(Span<const uint8_t>& bytes)
{
    const int ret = m_in_data ? ReadData(bytes) : ReadHeader(bytes);
    if (ret < 0) {
        Reset();
    } else {
        bytes = bytes.subspan(static_cast<size_t>(ret));
    }
    return ret;
}

int V1TransportDeserializer::ReadHeader(Span<const uint8_t> bytes)
{
    const uint32_t copy = static_cast<uint32_t>(std::min<size_t>(CMessageHeader::HEADER_SIZE - m_header_pos, bytes.size()));
    std::memcpy(m_header_buffer.data() + m_header_pos, bytes.data(), copy);
    m_header_pos += copy;
    // A header may arrive in pieces; nothing is parsed before its last byte.
    if (m_header_pos < CMessageHeader::HEADER_SIZE) return static_cast<int>(copy);

    try {
        CDataStream header_stream(Span<const char>(m_header_buffer.data(), CMessageHeader::HEADER_SIZE),
                                  m_header_buffer.GetType(), m_header_buffer.GetVersion());
        header_stream >> m_header;
    } catch (const std::exception&) {
        LogPrint(BCLog::NET, "Header error: Unable to deserialize, peer=%d\n", m_node_id);
        return -1;
    }
    if (std::memcmp(m_header.m_message_start, m_chain_params.MessageStart().data(), CMessageHeader::MESSAGE_START_SIZE) != 0) {
        LogPrint(BCLog::NET, "Header error: Wrong MessageStart %s received, peer=%d\n",
                 HexStr(Span<const unsigned char>(m_header.m_message_start, CMessageHeader::MESSAGE_START_SIZE)), m_node_id);
        return -1;
    }
    // Checked before m_in_data is set, so ReadData never works with a size above the limit and the
    // wire size sum in GetMessage cannot overflow.
    if (m_header.m_payload_size > MAX_MESSAGE_PAYLOAD_SIZE) {
        LogPrint(BCLog::NET, "Header error: Size too large (%s, %u bytes), peer=%d\n",
                 SanitizeString(m_header.GetCommand()), m_header.m_payload_size, m_node_id);
        return -1;
    }
    // With an announced size of 0 the message is complete here, without any ReadData call.
    m_in_data = true;
    return static_cast<int>(copy);
}

int V1TransportDeserializer::ReadData(Span<const uint8_t> bytes)
{
    // Cannot wrap below zero: each copy is capped at what remains, so the position never passes
    // the announced size.
    const uint32_t remaining = m_header.m_payload_size - m_payload_pos;
    const uint32_t copy = static_cast<uint32_t>(std::min<size_t>(remaining, bytes.size()));
    // Room in doubling steps keeps the moves (each old block is wiped when freed)
    // to a few per message; reserve() does nothing while the room suffices.
    // Appending copies each byte once, where growing with resize() would
    // zero-fill the buffer first.
    const size_t needed = static_cast<size_t>(m_payload_pos) + copy;
    // For an announced 1,000,000 bytes, the first 300,000 received give room for 524,288; at
    // 600,000 the doubled 1,048,576 is cut to the announced 1,000,000.
    size_t room = PAYLOAD_GROWTH_STEP;
    while (room < needed) room *= 2;
    m_payload_buffer.reserve(std::min<size_t>(m_header.m_payload_size, room));
    m_hasher.Write(bytes.data(), copy);
    m_payload_buffer.write(reinterpret_cast<const char*>(bytes.data()), copy);
    m_payload_pos += copy;
    return static_cast<int>(copy);
}

const uint256& V1TransportDeserializer::GetMessageHash() const
{
    if (!Complete()) throw std::logic_error("GetMessageHash: message not complete");
    // The hasher can be finalized once per message, so a null m_data_hash marks "not computed yet"
    // and later calls return the stored result.
    if (m_data_hash.IsNull()) DoubleSha256(m_hasher, m_data_hash);
    return m_data_hash;
}

std::optional<CNetMessage> V1TransportDeserializer::GetMessage(std::chrono::microseconds time, uint32_t& dropped_size)
{
    // A reference to m_data_hash, valid as this message's hash until Reset() clears it below.
    const uint256& hash = GetMessageHash();
    std::optional<CNetMessage> msg(CNetMessage(std::move(m_payload_buffer)));
    msg->m_type = m_header.GetCommand();
    msg->m_receive_time = time;
    msg->m_payload_size = m_header.m_payload_size;
    msg->m_wire_size = m_header.m_payload_size + static_cast<uint32_t>(CMessageHeader::HEADER_SIZE);

    // Mixes the first four hash bytes into the random pool, for dropped messages too.
    RandAddEvent(ReadLE32(hash.data()));

    if (std::memcmp(hash.data(), m_header.m_checksum, CMessageHeader::CHECKSUM_SIZE) != 0) {
        LogPrint(BCLog::NET, "Header error: Wrong checksum (%s, %u bytes), expected %s was %s, peer=%d\n",
                 SanitizeString(msg->m_type), msg->m_payload_size,
                 HexStr(Span<const unsigned char>(hash.data(), CMessageHeader::CHECKSUM_SIZE)),
                 HexStr(Span<const unsigned char>(m_header.m_checksum, CMessageHeader::CHECKSUM_SIZE)), m_node_id);
        // Read the size before msg.reset() destroys the message that holds it.
        dropped_size = msg->m_wire_size;
        msg.reset();
    } else if (!m_header.IsCommandValid()) {
        LogPrint(BCLog::NET, "Header error: Invalid message type (%s, %u bytes), peer=%d\n",
                 SanitizeString(m_header.GetCommand()), msg->m_payload_size, m_node_id);
        dropped_size = msg->m_wire_size;
        msg.reset();
    }
    // The moved-from payload buffer is left in a valid but unspecified state: make it a fresh one.
    m_payload_buffer = CDataStream(m_header_buffer.GetType(), m_header_buffer.GetVersion());
    Reset();
    return msg;
}

void V1TransportSerializer::prepareForTransport(CSerializedNetMsg& msg, std::vector<unsigned char>& header)
{
    const uint256 hash = Hash(msg.m_payload);
    CMessageHeader::MessageStartChars magic;
    std::memcpy(magic, Params().MessageStart().data(), CMessageHeader::MESSAGE_START_SIZE);
    CMessageHeader hdr(magic, msg.m_type.c_str(), static_cast<unsigned int>(msg.m_payload.size()));
    // The checksum is the first bytes of the payload's double SHA-256, the same bytes GetMessage
    // compares on the other side.
    std::memcpy(hdr.m_checksum, hash.data(), CMessageHeader::CHECKSUM_SIZE);

    header.clear();
    header.reserve(CMessageHeader::HEADER_SIZE);
    CVectorWriter writer(SER_NETWORK, INIT_PROTO_VERSION, header, 0, hdr);
}
