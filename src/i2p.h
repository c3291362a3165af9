#ifndef ZELNO_I2P_H
#define ZELNO_I2P_H

#include <fs.h>
#include <netaddress.h>
#include <sync.h>
#include <threadinterrupt.h>
#include <util/sock.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace i2p {

/** Binary data as I2P writes it in text: standard base64 with "+" and "-", and "/"
 *  and "~", swapped. */
using Binary = std::vector<uint8_t>;

/** Swaps "+" with "-" and "/" with "~"; its own inverse, it turns standard base64
 *  into I2P base64 and back. */
std::string SwapBase64(const std::string& from);

/** Decodes I2P base64; throws std::runtime_error "Cannot decode Base64: ..." on
 *  invalid input. */
Binary DecodeI2PBase64(const std::string& i2p_b64);

/** The ".b32.i2p" address of a binary destination (the SHA-256 of all its bytes);
 *  throws std::runtime_error when the name is refused. */
CNetAddr DestBinToAddr(const Binary& dest);

/** A stream through the SAM bridge, filled by the session. */
struct Connection {
    /** The connected stream; empty until Listen or Connect succeeds. */
    std::unique_ptr<Sock> sock;
    /** Our own I2P address, port 0. */
    CService me;
    /** The other side's I2P address, port 0. */
    CService peer;
};

namespace sam {

/** The node's one client of an I2P router's SAM 3.1 bridge. It owns the node's
 *  I2P private key (kept in the key file, created owner-only), keeps one SAM
 *  session open on a control connection, and opens one more bridge connection per
 *  outgoing stream and per stream it waits to accept. It never starts a thread;
 *  Listen/Accept and Connect may run on different threads at once. No method
 *  throws: failures are logged under the "i2p" category and reported as false.
 *  Secrets (the private key) never reach the log: requests that carry it are
 *  shortened and the PRIV and DESTINATION values of replies are redacted. */
class Session
{
public:
    /** One parsed bridge reply. */
    struct Reply {
        /** The whole line, without its line feed. */
        std::string full;
        /** The request it answers, shortened to "SESSION CREATE ..." for a session
         *  creation so that the key it carries is never shown. */
        std::string request;
        /** Words of the line; a word without "=" is a key without value. The first
         *  occurrence of a key wins. */
        std::unordered_map<std::string, std::optional<std::string>> keys;

        /** The value of key; throws std::runtime_error when absent or without value. */
        std::string Get(const std::string& key) const;
        /** full with the values of PRIV and DESTINATION replaced, for messages. */
        std::string Shown() const;
        /** Splits full at every space into keys. */
        static Reply Parse(const std::string& request, const std::string& full);
    };

    /** No file access and no network traffic; interrupt must outlive the session. */
    Session(const fs::path& private_key_file, const CService& control_host, CThreadInterrupt* interrupt);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    /** Makes sure a session exists, sets conn.me and gives conn.sock a bridge
     *  connection on which a STREAM ACCEPT was accepted; does not wait for a peer. */
    bool Listen(Connection& conn);

    /** Waits on conn.sock (from Listen) until a peer connects, then sets conn.peer.
     *  False at once when the interrupt is raised. */
    bool Accept(Connection& conn);

    /** Opens a stream to the I2P address to (port 0 only). On failure proxy_error
     *  says whether the fault lies with the bridge or session (true) or with the
     *  destination (false). */
    bool Connect(const CService& to, Connection& conn, bool& proxy_error);

private:
    template <typename... Args>
    void Log(const std::string& fmt, const Args&... args) const;

    Reply SendRequestAndGetReply(const Sock& sock, const std::string& request, bool check_result_ok = true) const;
    std::unique_ptr<Sock> Hello() const;
    void CheckControlSock();
    // The caller holds m_mutex around these.
    void DestGenerate(const Sock& sock);
    void GenerateAndSavePrivateKey(const Sock& sock);
    /** The destination at the head of the key; throws when the key is shorter
     *  than the destination it declares. */
    Binary MyDestination() const;
    void CreateIfNotCreatedAlready();
    std::unique_ptr<Sock> StreamAccept();
    void Disconnect();

    const fs::path m_private_key_file;
    const CService m_control_host;
    CThreadInterrupt* const m_interrupt;
    mutable Mutex m_mutex;
    Binary m_private_key;
    std::unique_ptr<Sock> m_control_sock;
    CService m_my_addr;
    std::string m_session_id;
};

} // namespace sam
} // namespace i2p

#endif // ZELNO_I2P_H
