// The I2P private key file as the SAM session reads it: any content is either
// refused before it reaches the bridge, or yields the destination at its head
// (387 bytes plus the certificate length in its last two) as the node's address,
// with the whole key handed to the bridge. The bridge is a script of OK replies
// on sockets that never touch the network.
#include <i2p.h>
#include <netaddress.h>
#include <netbase.h>
#include <threadinterrupt.h>
#include <util/sock.h>
#include <util/strencodings.h>

#include <test/fuzz/args_common.h>
#include <test/fuzz/fuzz.h>
#include <test/fuzz/node_setup.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <deque>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

/** A bridge connection that answers each request with the next line of its script. */
class ScriptedSock : public Sock
{
public:
    ScriptedSock(std::deque<std::string> replies, std::string& sent) : m_replies(std::move(replies)), m_sent(sent) {}

    SOCKET Get() const override { return 1 << 20; } // never a real descriptor: nothing here reaches the system
    int Connect(const sockaddr*, socklen_t) const override { return 0; }
    bool IsConnected(std::string&) const override { return true; }
    void SendComplete(const std::string& data, std::chrono::milliseconds, CThreadInterrupt&) const override { m_sent += data; }
    std::string RecvUntilTerminator(uint8_t, std::chrono::milliseconds, CThreadInterrupt&, size_t) const override
    {
        if (m_replies.empty()) throw std::runtime_error("closed");
        std::string line = std::move(m_replies.front());
        m_replies.pop_front();
        return line;
    }

private:
    mutable std::deque<std::string> m_replies;
    std::string& m_sent;
};

/** What the bridge was sent, over all connections of one input. */
std::string g_sent;
/** One script per connection, in the order the session opens them. */
std::deque<std::deque<std::string>> g_scripts;

void Initialize()
{
    fuzz_args::DropLogLines();
    CreateSock = [](const CService&) -> std::unique_ptr<Sock> {
        if (g_scripts.empty()) return nullptr;
        auto sock = std::make_unique<ScriptedSock>(std::move(g_scripts.front()), g_sent);
        g_scripts.pop_front();
        return sock;
    };
}

constexpr size_t DEST_LEN_BASE = 387;

} // namespace

FUZZ_TARGET_INIT(i2p_private_key, Initialize)
{
    FuzzedDataProvider provider(buffer);
    std::vector<uint8_t> key;
    if (provider.ConsumeBool()) {
        key = provider.ConsumeRemainingBytes();
    } else {
        // A destination's shape: its fixed part, a certificate length, then a tail
        // that may be shorter or longer than the length says.
        const uint16_t cert_len = provider.ConsumeIntegral<uint16_t>() % 1024;
        key = provider.ConsumeBytes(DEST_LEN_BASE - 2);
        key.resize(DEST_LEN_BASE - 2);
        key.push_back(static_cast<uint8_t>(cert_len >> 8));
        key.push_back(static_cast<uint8_t>(cert_len));
        const std::vector<uint8_t> tail = provider.ConsumeRemainingBytes();
        key.insert(key.end(), tail.begin(), tail.end());
    }
    const fs::path file = fuzz_node::DataDir() / "i2p_private_key";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(key.data()), key.size());
    }

    g_sent.clear();
    g_scripts = {{"HELLO REPLY RESULT=OK VERSION=3.1", "SESSION STATUS RESULT=OK"},
                 {"HELLO REPLY RESULT=OK VERSION=3.1", "STREAM STATUS RESULT=OK"}};
    CThreadInterrupt interrupt;
    bool listening;
    i2p::Connection conn;
    {
        i2p::sam::Session session(file, LookupNumeric("127.0.0.1", 7656), &interrupt);
        listening = session.Listen(conn);
    }

    const size_t dest_len = key.size() < DEST_LEN_BASE ? DEST_LEN_BASE : DEST_LEN_BASE + (size_t{key[385]} << 8 | key[386]);
    const bool whole = key.size() >= dest_len && key.size() <= 16 * 1024;
    assert(listening == whole);
    if (!whole) {
        // Refused before the session is asked for: the key never leaves.
        assert(g_sent.find("SESSION CREATE") == std::string::npos);
        return;
    }
    const std::vector<uint8_t> dest(key.begin(), key.begin() + dest_len);
    assert(conn.me == CService(i2p::DestBinToAddr(dest), 0));
    assert(g_sent.find("DESTINATION=" + i2p::SwapBase64(EncodeBase64(key)) + "\n") != std::string::npos);
}
