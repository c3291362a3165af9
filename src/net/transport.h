#ifndef ZELNO_NET_TRANSPORT_H
#define ZELNO_NET_TRANSPORT_H

// Framing of peer-to-peer messages on a byte stream: a 24-byte header (magic, type,
// payload length, checksum) before each payload. The deserializer cuts arbitrary
// chunks of a stream into messages; a bad magic, an oversized length or an
// unreadable header is fatal to the connection, a bad checksum or type only drops
// that message. One deserializer serves one connection and one thread at a time.

#include <chainparams.h>
#include <crypto/sha256.h>
#include <protocol.h>
#include <span.h>
#include <streams.h>
#include <uint256.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** The largest payload a header may announce. */
static constexpr uint32_t MAX_MESSAGE_PAYLOAD_SIZE = 4'000'000;

/** Key of the per-type receive table for unknown types and dropped messages. */
extern const std::string NET_MESSAGE_COMMAND_OTHER;

/** An outgoing message: its serialized payload and its type. */
struct CSerializedNetMsg {
    CSerializedNetMsg() = default;
    CSerializedNetMsg(CSerializedNetMsg&&) = default;
    CSerializedNetMsg& operator=(CSerializedNetMsg&&) = default;
    CSerializedNetMsg(const CSerializedNetMsg&) = delete;
    CSerializedNetMsg& operator=(const CSerializedNetMsg&) = delete;

    std::vector<unsigned char> m_payload;
    std::string m_type;
};

/** An incoming message, read out of its payload stream by the message processor. */
class CNetMessage
{
public:
    explicit CNetMessage(CDataStream&& payload) : m_payload(std::move(payload)) {}

    CDataStream m_payload;
    std::chrono::microseconds m_receive_time{0}; // mockable clock when it completed
    uint32_t m_payload_size{0};
    uint32_t m_wire_size{0}; // payload plus header
    std::string m_type;
};

class TransportDeserializer
{
public:
    virtual bool Complete() const = 0;
    virtual void SetVersion(int version) = 0;
    /** Consumes bytes from the front of the span (advancing it) and returns their
     *  count, or -1 on a fatal header error. */
    virtual int Read(Span<const uint8_t>& bytes) = 0;
    /** Only when Complete(): the message, or nothing when it failed its checks
     *  (dropped_size then receives its wire size). Starts the next message. */
    virtual std::optional<CNetMessage> GetMessage(std::chrono::microseconds time, uint32_t& dropped_size) = 0;
    virtual ~TransportDeserializer() = default;
};

class V1TransportDeserializer final : public TransportDeserializer
{
public:
    V1TransportDeserializer(const CChainParams& chain_params, int64_t node_id, int type, int version);

    bool Complete() const override { return m_in_data && m_payload_pos == m_header.m_payload_size; }
    void SetVersion(int version) override;
    int Read(Span<const uint8_t>& bytes) override;
    std::optional<CNetMessage> GetMessage(std::chrono::microseconds time, uint32_t& dropped_size) override;
    /** The payload's double SHA-256; requires Complete(). */
    const uint256& GetMessageHash() const;

private:
    int ReadHeader(Span<const uint8_t> bytes);
    int ReadData(Span<const uint8_t> bytes);
    void Reset();

    const CChainParams& m_chain_params;
    const int64_t m_node_id;
    mutable CSHA256 m_hasher;
    mutable uint256 m_data_hash;
    bool m_in_data{false};
    CDataStream m_header_buffer;
    CMessageHeader m_header;
    CDataStream m_payload_buffer;
    uint32_t m_header_pos{0};
    uint32_t m_payload_pos{0};
};

class TransportSerializer
{
public:
    /** Writes the 24-byte header of msg into header. */
    virtual void prepareForTransport(CSerializedNetMsg& msg, std::vector<unsigned char>& header) = 0;
    virtual ~TransportSerializer() = default;
};

class V1TransportSerializer final : public TransportSerializer
{
public:
    void prepareForTransport(CSerializedNetMsg& msg, std::vector<unsigned char>& header) override;
};

#endif // ZELNO_NET_TRANSPORT_H
