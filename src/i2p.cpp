/*
 * Speaks the SAM text protocol to an I2P router, one request line and one reply line at a time, to
 * open and accept streams. Listen and Connect first make sure a session exists, which loads or
 * generates the private key and derives our address from it, then open a further bridge connection
 * that becomes the stream itself. The session lasts as long as its control connection. Helpers
 * report failure by throwing; Listen, Accept and Connect catch that, log it and drop a session
 * whose control connection is gone, so that the next call creates a new one. m_mutex guards the
 * session state.
 */
#include <i2p.h>

#include <crypto/sha256.h>
#include <logging.h>
#include <netbase.h>
#include <random.h>
#include <util/fs_helpers.h>
#include <util/spanparsing.h>
#include <util/strencodings.h>
#include <util/strprintf.h>

#include <chrono>
#include <stdexcept>

using namespace std::chrono_literals;

namespace i2p {

namespace {

constexpr auto SEND_TIMEOUT = 1000ms;
// Three minutes: the router may have to build tunnels or reach a distant peer before it answers.
constexpr auto RECV_TIMEOUT = 180000ms;
constexpr size_t MAX_MSG_SIZE = 65536;
/** A router-made key is under 1 KiB; a larger file is not a key. */
constexpr size_t MAX_KEY_FILE_SIZE = 16 * 1024;
/** A destination is this many bytes plus the certificate length stored big-endian
 *  in its last two. */
constexpr size_t DEST_LEN_BASE = 387;
// Offsets 385 and 386 are the last two of the 387 fixed bytes.
constexpr size_t CERT_LEN_POS = 385;
constexpr size_t SESSION_ID_LEN = 10;
// SAM 3.1 streams have no ports, so addresses made here carry 0 and Connect refuses any other.
constexpr uint16_t I2P_SAM31_PORT = 0;

const std::string SESSION_CREATE = "SESSION CREATE";

} // namespace

std::string SwapBase64(const std::string& from)
{
    std::string to{from};
    // One pass with one case per character, so a swapped character is not swapped back: "a-b~"
    // becomes "a+b/". Two successive replacements would merge the pair.
    for (char& c : to) {
        switch (c) {
        case '-': c = '+'; break;
        case '~': c = '/'; break;
        case '+': c = '-'; break;
        case '/': c = '~'; break;
        default: break;
        }
    }
    return to;
}

Binary DecodeI2PBase64(const std::string& i2p_b64)
{
    bool invalid{false};
    // The swap works both ways, so input in the standard alphabet is refused: its "+" turns into
    // "-", which the standard decoder does not accept. The error quotes the whole input, so a
    // caller decoding a secret has to replace the message.
    const std::string decoded = DecodeBase64(SwapBase64(i2p_b64), &invalid);
    if (invalid) throw std::runtime_error(strprintf("Cannot decode Base64: \"%s\"", i2p_b64));
    return Binary(decoded.begin(), decoded.end());
}

CNetAddr DestBinToAddr(const Binary& dest)
{
    unsigned char hash[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(dest.data(), dest.size()).Finalize(hash);
    // The 32 hash bytes take 52 base32 characters without padding, which makes a name of 60
    // characters with the suffix.
    const std::string name = EncodeBase32(Span<const unsigned char>{hash, sizeof(hash)}, false) + ".b32.i2p";
    CNetAddr addr;
    if (!addr.SetSpecial(name)) throw std::runtime_error(strprintf("Cannot parse I2P address: \"%s\"", name));
    return addr;
}

namespace sam {

std::string Session::Reply::Get(const std::string& key) const
{
    const auto it = keys.find(key);
    if (it == keys.end() || !it->second.has_value()) {
        throw std::runtime_error(strprintf("Missing %s= in the reply to \"%s\": \"%s\"", key, request, Shown()));
    }
    return *it->second;
}

std::string Session::Reply::Shown() const
{
    std::string out;
    bool first{true};
    for (const auto& word : spanparsing::Split(full, ' ')) {
        if (!first) out += ' ';
        first = false;
        const std::string w(word.begin(), word.end());
        const auto eq = w.find('=');
        // Without "=", eq is npos and key is the whole word; the test below then keeps the word as
        // it is. "RESULT=OK PRIV=abc" is shown as "RESULT=OK PRIV=[redacted]".
        const std::string key = w.substr(0, eq);
        if (eq != std::string::npos && (key == "PRIV" || key == "DESTINATION")) {
            out += key + "=[redacted]";
        } else {
            out += w;
        }
    }
    return out;
}

Session::Reply Session::Reply::Parse(const std::string& request, const std::string& full)
{
    Reply reply;
    reply.request = request.compare(0, SESSION_CREATE.size(), SESSION_CREATE) == 0 && request.size() >= SESSION_CREATE.size()
                        ? SESSION_CREATE + " ..."
                        : request;
    reply.full = full;
    for (const auto& word : spanparsing::Split(full, ' ')) {
        const std::string w(word.begin(), word.end());
        const auto eq = w.find('=');
        if (eq == std::string::npos) {
            reply.keys.emplace(w, std::nullopt);
        } else {
            // Split at the first "=" only, so base64 padding stays in the value: "PRIV=ab==" gives
            // the key PRIV and the value "ab==".
            reply.keys.emplace(w.substr(0, eq), w.substr(eq + 1));
        }
    }
    return reply;
}

Session::Session(const fs::path& private_key_file, const CService& control_host, CThreadInterrupt* interrupt)
    : m_private_key_file{private_key_file},
      m_control_host{control_host},
      m_interrupt{interrupt},
      m_control_sock{std::make_unique<Sock>()}
{
}

Session::~Session()
{
    LOCK(m_mutex);
    Disconnect();
}

template <typename... Args>
void Session::Log(const std::string& fmt, const Args&... args) const
{
    // The message is formatted first and passed on as an argument, so a "%" in text from the
    // bridge is not read as a format.
    LogPrint(BCLog::I2P, "I2P: %s\n", strprintf(fmt, args...));
}

bool Session::Listen(Connection& conn)
{
    try {
        // Declared inside the try block, so the lock is released before the handler runs;
        // CheckControlSock takes the same mutex.
        LOCK(m_mutex);
        CreateIfNotCreatedAlready();
        conn.me = m_my_addr;
        conn.sock = StreamAccept();
        return true;
    } catch (const std::runtime_error& e) {
        Log("Error listening: %s", e.what());
        CheckControlSock();
    }
    return false;
}

bool Session::Accept(Connection& conn)
{
    try {
        while (!*m_interrupt) {
            Sock::Event occurred{0};
            if (!conn.sock->Wait(MAX_WAIT_FOR_IO, Sock::RECV, &occurred)) {
                throw std::runtime_error("wait on socket failed");
            }
            // A wait that ran out of time goes round again, which is where the interrupt is looked
            // at.
            if (occurred == 0) continue;
            // With SILENT=false the bridge sends the peer's destination as one line ahead of the
            // stream's own data. It has to be consumed here, or the user of the socket would read
            // it as data.
            const std::string peer_dest = conn.sock->RecvUntilTerminator('\n', 1000ms, *m_interrupt, MAX_MSG_SIZE);
            conn.peer = CService(DestBinToAddr(DecodeI2PBase64(peer_dest)), I2P_SAM31_PORT);
            return true;
        }
        return false;
    } catch (const std::runtime_error& e) {
        Log("Error accepting: %s", e.what());
        CheckControlSock();
    }
    return false;
}

bool Session::Connect(const CService& to, Connection& conn, bool& proxy_error)
{
    if (to.GetPort() != I2P_SAM31_PORT) {
        proxy_error = false;
        return false;
    }
    // The bridge is blamed until a reply shows otherwise, so a throw from any step below leaves
    // the right answer in place.
    proxy_error = true;
    conn.peer = to;
    try {
        std::unique_ptr<Sock> sock;
        std::string session_id;
        {
            // Held only for the session state and the new connection. The lookup and the connect
            // may each wait minutes for a reply, and a Listen on another thread must not wait for
            // them. The id is copied because Disconnect may clear m_session_id once the lock is
            // gone.
            LOCK(m_mutex);
            CreateIfNotCreatedAlready();
            session_id = m_session_id;
            conn.me = m_my_addr;
            sock = Hello();
        }
        const Reply lookup = SendRequestAndGetReply(*sock, strprintf("NAMING LOOKUP NAME=%s", to.ToStringIP()));
        const std::string dest = lookup.Get("VALUE");
        // The result check is off because the cases below need the RESULT value itself, not just
        // an exception.
        const Reply reply = SendRequestAndGetReply(
            *sock, strprintf("STREAM CONNECT ID=%s DESTINATION=%s SILENT=false", session_id, dest), false);
        const std::string result = reply.Get("RESULT");
        if (result == "OK") {
            conn.sock = std::move(sock);
            return true;
        }
        if (result == "INVALID_ID") {
            LOCK(m_mutex);
            Disconnect();
            throw std::runtime_error("Invalid session id");
        }
        // The bridge did its part and the destination did not answer. Other results keep
        // proxy_error true.
        if (result == "CANT_REACH_PEER" || result == "TIMEOUT") proxy_error = false;
        throw std::runtime_error(strprintf("\"%s\"", reply.Shown()));
    } catch (const std::runtime_error& e) {
        Log("Error connecting to %s: %s", to.ToString(), e.what());
        CheckControlSock();
    }
    return false;
}

Session::Reply Session::SendRequestAndGetReply(const Sock& sock, const std::string& request, bool check_result_ok) const
{
    sock.SendComplete(request + "\n", SEND_TIMEOUT, *m_interrupt);
    const std::string line = sock.RecvUntilTerminator('\n', RECV_TIMEOUT, *m_interrupt, MAX_MSG_SIZE);
    Reply reply = Reply::Parse(request, line);
    // A reply without any RESULT fails here too, since Get throws. Callers pass false when the
    // reply carries no RESULT or when they tell its values apart.
    if (check_result_ok && reply.Get("RESULT") != "OK") {
        throw std::runtime_error(strprintf("Unexpected reply to \"%s\": \"%s\"", reply.request, reply.Shown()));
    }
    return reply;
}

std::unique_ptr<Sock> Session::Hello() const
{
    auto sock = CreateSock(m_control_host);
    if (!sock) throw std::runtime_error("Cannot create socket");
    if (!ConnectSocketDirectly(m_control_host, *sock, nConnectTimeout, true)) {
        throw std::runtime_error(strprintf("Cannot connect to %s", m_control_host.ToString()));
    }
    // The handshake must come first on each new bridge connection, before any other command.
    SendRequestAndGetReply(*sock, "HELLO VERSION MIN=3.1 MAX=3.1");
    return sock;
}

void Session::CheckControlSock()
{
    LOCK(m_mutex);
    std::string errmsg;
    if (!m_control_sock->IsConnected(errmsg)) {
        Log("Control socket error: %s", errmsg);
        Disconnect();
    }
}

void Session::DestGenerate(const Sock& sock)
{
    // The answer to this command carries keys but no RESULT, so the check is off.
    const Reply reply = SendRequestAndGetReply(sock, "DEST GENERATE SIGNATURE_TYPE=7", false);
    const std::string priv = reply.Get("PRIV");
    try {
        m_private_key = DecodeI2PBase64(priv);
    } catch (const std::runtime_error&) {
        // The decoder quotes its input, and this input is a private key.
        throw std::runtime_error(strprintf("Cannot decode Base64 of the PRIV value in the reply to \"%s\"", reply.request));
    }
}

void Session::GenerateAndSavePrivateKey(const Sock& sock)
{
    DestGenerate(sock);
    if (!WriteBinaryFile(m_private_key_file, std::string(m_private_key.begin(), m_private_key.end()))) {
        throw std::runtime_error(strprintf("Cannot save I2P private key to \"%s\"", m_private_key_file.string()));
    }
}

Binary Session::MyDestination() const
{
    // Checked before indexing: the length is read from bytes 385 and 386, which a shorter key does
    // not have.
    if (m_private_key.size() < DEST_LEN_BASE) {
        throw std::runtime_error(strprintf("The I2P private key is too short (%u bytes, a destination needs at least %u)",
                                           m_private_key.size(), DEST_LEN_BASE));
    }
    // Bytes 0x00 0x04 give a cert_len of 4 and a destination of 391 bytes. What follows in the key
    // is its private part, which must not enter the hash that makes the address.
    const size_t cert_len = (size_t{m_private_key[CERT_LEN_POS]} << 8) | m_private_key[CERT_LEN_POS + 1];
    const size_t dest_len = DEST_LEN_BASE + cert_len;
    if (m_private_key.size() < dest_len) {
        throw std::runtime_error(strprintf("The I2P private key is too short (%u bytes, its destination declares %u)",
                                           m_private_key.size(), dest_len));
    }
    return Binary(m_private_key.begin(), m_private_key.begin() + dest_len);
}

void Session::CreateIfNotCreatedAlready()
{
    std::string errmsg;
    if (m_control_sock->IsConnected(errmsg)) return;

    Log("Creating SAM session with %s", m_control_host.ToString());
    auto sock = Hello();

    const auto [read_ok, data] = ReadBinaryFile(m_private_key_file, MAX_KEY_FILE_SIZE);
    if (read_ok) {
        // Throws instead of reaching the branch below, so an oversized file is not overwritten
        // with a new key.
        if (data.size() > MAX_KEY_FILE_SIZE) {
            throw std::runtime_error(strprintf("The I2P private key file \"%s\" is larger than %u bytes",
                                               m_private_key_file.string(), MAX_KEY_FILE_SIZE));
        }
        m_private_key.assign(data.begin(), data.end());
    } else {
        GenerateAndSavePrivateKey(*sock);
    }
    // A key too short for the destination it declares is refused before it is
    // sent anywhere.
    const Binary my_dest = MyDestination();

    const std::string session_id = GetRandHash().GetHex().substr(0, SESSION_ID_LEN);
    // The bridge takes the whole private key as DESTINATION here, in I2P's alphabet, hence the
    // swap after encoding.
    SendRequestAndGetReply(*sock, strprintf("SESSION CREATE STYLE=STREAM ID=%s DESTINATION=%s", session_id,
                                            SwapBase64(EncodeBase64(m_private_key))));

    // The address, the id and the control socket are set only after the bridge has accepted the
    // session. A throw before this point closes the new connection and leaves them as they were,
    // and the next call starts over.
    m_my_addr = CService(DestBinToAddr(my_dest), I2P_SAM31_PORT);
    m_session_id = session_id;
    m_control_sock = std::move(sock);

    LogPrintf("I2P: SAM session created: session id=%s, my address=%s\n", m_session_id, m_my_addr.ToString());
}

std::unique_ptr<Sock> Session::StreamAccept()
{
    auto sock = Hello();
    const Reply reply = SendRequestAndGetReply(*sock, strprintf("STREAM ACCEPT ID=%s SILENT=false", m_session_id), false);
    const std::string result = reply.Get("RESULT");
    if (result == "OK") return sock;
    // Listen already holds m_mutex, so Disconnect is called directly. The bridge no longer knows
    // the session; dropping it makes the next Listen create another.
    if (result == "INVALID_ID") Disconnect();
    throw std::runtime_error(strprintf("\"%s\"", reply.Shown()));
}

void Session::Disconnect()
{
    // Only the logging depends on an open socket; the reset and the clearing below may run again
    // on a session already dropped.
    if (m_control_sock->Get() != INVALID_SOCKET) {
        if (!m_session_id.empty()) {
            Log("Destroying session %s", m_session_id);
        } else {
            Log("Destroying incomplete session");
        }
    }
    m_control_sock->Reset();
    m_session_id.clear();
}

} // namespace sam
} // namespace i2p
