// Message headers and inventory items read from arbitrary bytes: their texts and
// checks never fail unexpectedly, and they write back the bytes they came from.
#include <protocol.h>
#include <streams.h>
#include <version.h>

#include <test/fuzz/fuzz.h>

#include <cassert>
#include <cstring>
#include <ios>
#include <stdexcept>

FUZZ_TARGET(message_header)
{
    CDataStream ss(std::span<const unsigned char>(buffer.data(), buffer.size()), SER_NETWORK, PROTOCOL_VERSION);
    CMessageHeader header;
    try {
        ss >> header;
    } catch (const std::ios_base::failure&) {
        // Only a short input may fail to read. Odd field values are still read, and are judged by
        // the calls below.
        assert(buffer.size() < CMessageHeader::HEADER_SIZE);
        return;
    }
    const std::string command = header.GetCommand();
    assert(command.size() <= CMessageHeader::COMMAND_SIZE);
    if (header.IsCommandValid()) {
        // A valid command is its text padded with NUL bytes: rebuilding it gives the same field.
        const CMessageHeader rebuilt(header.m_message_start, command.c_str(), header.m_payload_size);
        assert(std::memcmp(rebuilt.m_command, header.m_command, CMessageHeader::COMMAND_SIZE) == 0);
        for (const char c : command) assert(c >= ' ' && c <= '~');
    }
    CDataStream out(SER_NETWORK, PROTOCOL_VERSION);
    out << header;
    assert(out.size() == CMessageHeader::HEADER_SIZE);
    // The input may be longer than a header, so only its front is compared.
    assert(std::memcmp(out.data(), buffer.data(), CMessageHeader::HEADER_SIZE) == 0);
}

FUZZ_TARGET(inv)
{
    CDataStream ss(std::span<const unsigned char>(buffer.data(), buffer.size()), SER_NETWORK, PROTOCOL_VERSION);
    CInv inv;
    try {
        ss >> inv;
    } catch (const std::ios_base::failure&) {
        // An item is a 4-byte type followed by a 32-byte hash.
        assert(buffer.size() < 36);
        return;
    }
    const std::string text = inv.ToString();
    try {
        const std::string command = inv.GetCommand();
        assert(text == command + " " + inv.hash.ToString());
        // The mask strips the flag bits, so a flagged type is judged by the base type beneath it.
        const uint32_t base = inv.type & MSG_TYPE_MASK;
        assert(base >= MSG_TX && base <= MSG_WTX);
    } catch (const std::out_of_range&) {
        // For a type without a command GetCommand throws, while ToString must still return a text,
        // starting with the type in hex. Searching backwards from position 0 tests the prefix
        // only.
        assert(text.rfind("0x", 0) == 0);
    }
    if (inv.IsGenTxMsg()) assert(ToGenTxid(inv).GetHash() == inv.hash);
    CDataStream out(SER_NETWORK, PROTOCOL_VERSION);
    out << inv;
    assert(out.size() == 36);
    // Compared before the item is read back, because reading consumes the stream.
    assert(std::memcmp(out.data(), buffer.data(), 36) == 0);
    CInv back;
    out >> back;
    // Equal items must also be unordered: neither may sort before the other.
    assert(back == inv && !(back < inv) && !(inv < back));
}
