// A Tor controller talking to a stand-in daemon on loopback whose replies come
// from the input: PROTOCOLINFO (METHODS, COOKIEFILE), AUTHCHALLENGE (SERVERHASH,
// SERVERNONCE), AUTHENTICATE and ADD_ONION (ServiceID, PrivateKey), each either
// well formed with fuzzed values or raw bytes.

#include <chainparams.h>
#include <crypto/hmac_sha256.h>
#include <fs.h>
#include <torcontrol.h>
#include <util/args.h>
#include <util/strencodings.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>
#include <test/fuzz/scratch_dir.h>

#include <event2/event.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// Separate keys per direction give different hashes for the same cookie and nonces, so the
// daemon's proof cannot be echoed back as the controller's answer.
const std::string SERVER_KEY = "Tor safe cookie authentication server-to-controller hash";
const std::string CLIENT_KEY = "Tor safe cookie authentication controller-to-server hash";

// Must equal the contents of the cookie file, since the controller hashes what it reads from there
// and the target hashes this copy.
std::vector<uint8_t> g_cookie;
fs::path g_cookie_file;

// The order of cookie, client nonce and server nonce is part of the protocol; both directions use
// it and differ only in the key.
std::vector<uint8_t> Hmac(const std::string& key, const std::vector<uint8_t>& client_nonce,
                          const std::vector<uint8_t>& server_nonce)
{
    CHMAC_SHA256 hmac(reinterpret_cast<const uint8_t*>(key.data()), key.size());
    std::vector<uint8_t> out(CHMAC_SHA256::OUTPUT_SIZE);
    hmac.Write(g_cookie.data(), g_cookie.size());
    hmac.Write(client_nonce.data(), client_nonce.size());
    hmac.Write(server_nonce.data(), server_nonce.size());
    hmac.Finalize(out.data());
    return out;
}

void Initialize()
{
    SelectParams("regtest");
    const fs::path dir{fuzz_files::ScratchDir().string()};
    gArgs.ForceSetArg("-datadir", dir.string());
    g_cookie.assign(32, 0x5a);
    g_cookie_file = dir / "control_auth_cookie";
    FILE* f = std::fopen(g_cookie_file.string().c_str(), "wb");
    assert(f && std::fwrite(g_cookie.data(), 1, g_cookie.size(), f) == g_cookie.size());
    std::fclose(f);
}

/** A listening socket on 127.0.0.1 at a port of the kernel's choosing. */
int Listen(uint16_t& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    assert(fd >= 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    assert(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0);
    // The kernel completes connections into this backlog by itself, so the controller can connect
    // before the same thread gets to accept4.
    assert(listen(fd, 4) == 0);
    socklen_t len = sizeof(addr);
    assert(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0);
    port = ntohs(addr.sin_port);
    return fd;
}

/** The stand-in daemon's side of one connection. */
class Daemon
{
public:
    // Borrows the event base and the listener, which must outlive it; only the accepted connection
    // is closed here.
    Daemon(struct event_base* base, int listener) : m_base(base), m_listener(listener) {}
    ~Daemon()
    {
        if (m_fd >= 0) close(m_fd);
    }

    /** Runs the controller's loop until it has sent a whole command line or
     *  nothing more comes; the line without its CRLF. */
    std::optional<std::string> NextCommand()
    {
        // On loopback what one side writes is readable at once, so a few idle
        // passes of the controller's loop mean it has nothing more to say.
        int idle = 0;
        for (int round = 0; round < 1000 && idle < 3; ++round) {
            // Buffered input is looked at first, because one read may bring several commands. From
            // "A\r\nB\r\n" this call returns A and leaves B for the next.
            if (const size_t eol = m_in.find("\r\n"); eol != std::string::npos) {
                std::string line = m_in.substr(0, eol);
                m_in.erase(0, eol + 2);
                return line;
            }
            // Controller and daemon share one thread, so the controller makes progress only while
            // its loop is run from here.
            event_base_loop(m_base, EVLOOP_NONBLOCK);
            if (m_fd < 0) {
                // The connection under way: wait for it a little, but not for ever.
                pollfd p{m_listener, POLLIN, 0};
                // Each pass waits at most a millisecond, and passes before the connection do not
                // count as idle. After about a hundred of them the daemon gives up.
                if (poll(&p, 1, 1) == 1) m_fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (round > 100) return std::nullopt;
                continue;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 0) != 1) {
                ++idle;
                continue;
            }
            idle = 0;
            char buf[4096];
            const ssize_t n = read(m_fd, buf, sizeof(buf));
            // Zero means the controller closed its end; an unfinished line left in m_in is not
            // returned.
            if (n <= 0) return std::nullopt;
            m_in.append(buf, static_cast<size_t>(n));
        }
        return std::nullopt;
    }

    // Continues after partial writes and gives up quietly on an error. The closing loop pass lets
    // the controller handle the reply before the caller goes on.
    void Send(const std::string& text)
    {
        if (m_fd < 0) return;
        size_t off = 0;
        while (off < text.size()) {
            const ssize_t n = write(m_fd, text.data() + off, text.size() - off);
            if (n <= 0) return;
            off += static_cast<size_t>(n);
        }
        event_base_loop(m_base, EVLOOP_NONBLOCK);
    }

    void Hangup()
    {
        if (m_fd >= 0) close(m_fd);
        // Marks the socket as gone, so the destructor does not close it again and Send becomes a
        // no-op.
        m_fd = -1;
        event_base_loop(m_base, EVLOOP_NONBLOCK);
    }

private:
    struct event_base* m_base;
    int m_listener;
    int m_fd{-1};
    std::string m_in;
};

/** A fuzzed value that often keeps to what a daemon would send. */
std::string Value(FuzzedDataProvider& provider, const std::string& usual)
{
    return provider.ConsumeBool() ? usual : provider.ConsumeRandomLengthString(80);
}

} // namespace

// Plays one controller against one daemon per input, answering a command at a time until the input
// ends, the controller falls silent or the daemon hangs up. The nonces and the truth of the server
// hash carry over from AUTHCHALLENGE to AUTHENTICATE, where the controller's answer is checked.
FUZZ_TARGET_INIT(tor_controller_replies, Initialize)
{
    FuzzedDataProvider provider(buffer);
    // gArgs outlives a run, so the option is written either way; otherwise an earlier input's
    // password would carry over.
    gArgs.ForceSetArg("-torpassword", provider.ConsumeBool() ? provider.ConsumeRandomLengthString(16) : "");
    const std::filesystem::path key_file{(gArgs.GetDataDir() / "onion_v3_private_key").string()};
    std::error_code ec;
    // A key file from an earlier input would affect the final permission check. The error code
    // overload keeps a failed removal from throwing.
    std::filesystem::remove(key_file, ec);

    struct event_base* base = event_base_new();
    assert(base);
    uint16_t port = 0;
    const int listener = Listen(port);
    {
        // The enclosing scope destroys the daemon and then the controller before event_base_free,
        // as the controller's events belong to that base.
        TorController controller(base, "127.0.0.1:" + std::to_string(port), DefaultOnionServiceTarget());
        Daemon daemon(base, listener);
        // Empty until a challenge has been answered in the structured form below, which is how
        // AUTHENTICATE tells whether there is a hash to check.
        std::vector<uint8_t> client_nonce;
        std::vector<uint8_t> last_server_nonce;
        bool sent_true_server_hash = false;
        while (provider.remaining_bytes() > 0) {
            const std::optional<std::string> command = daemon.NextCommand();
            if (!command) break;
            // One command a line: a value of the daemon's never breaks it up.
            assert(command->find_first_of("\r\n") == std::string::npos);
            const auto [verb, args] = SplitTorReplyLine(*command);
            if (provider.ConsumeIntegralInRange<int>(0, 15) == 0) {
                daemon.Hangup();
                break;
            }
            if (provider.ConsumeIntegralInRange<int>(0, 7) == 0) {
                daemon.Send(provider.ConsumeRandomLengthString(300));
                continue;
            }
            // One time in ten the code is arbitrary and unpadded: 7 is sent as "7", which also
            // makes the line malformed.
            const std::string code = provider.ConsumeIntegralInRange<int>(0, 9) == 0
                                         ? std::to_string(provider.ConsumeIntegralInRange<int>(0, 999))
                                         : "250";
            if (verb == "PROTOCOLINFO") {
                static const char* const methods[]{"NULL", "SAFECOOKIE", "HASHEDPASSWORD", "COOKIE,SAFECOOKIE",
                                                   "HASHEDPASSWORD,SAFECOOKIE", ""};
                const std::string cookie = provider.ConsumeBool() ? g_cookie_file.string()
                                                                  : provider.ConsumeRandomLengthString(40);
                // A dash after the code marks a line with more to follow; the space in the last
                // line ends the reply.
                daemon.Send(code + "-PROTOCOLINFO 1\r\n" + code + "-AUTH METHODS=" +
                            Value(provider, provider.PickValueInArray(methods)) + " COOKIEFILE=\"" + cookie + "\"\r\n" +
                            code + "-VERSION Tor=" + Value(provider, "\"0.4.8.10\"") + "\r\n" + code + " OK\r\n");
            } else if (verb == "AUTHCHALLENGE") {
                // The arguments are the method name and then the client nonce in hex, so a second
                // split isolates the nonce.
                client_nonce = ParseHex(std::string(SplitTorReplyLine(args).second));
                std::vector<uint8_t> server_nonce = provider.ConsumeBytes(provider.ConsumeBool() ? 32 : 31);
                // Yields 32 bytes, padded with zeros if need be, or leaves the nonce as it is, at
                // 31 or fewer when the input runs short.
                server_nonce.resize(provider.ConsumeBool() ? 32 : server_nonce.size(), 0);
                const std::vector<uint8_t> true_hash = Hmac(SERVER_KEY, client_nonce, server_nonce);
                const bool truthful = provider.ConsumeBool();
                const std::string hash = truthful ? HexStr(true_hash) : Value(provider, HexStr(client_nonce));
                // Judged by the value actually sent, since a fuzzed hash could match by chance. A
                // correct hash over a nonce of the wrong length still counts as false, and the
                // controller must then not authenticate.
                sent_true_server_hash = ParseHex(hash) == true_hash && server_nonce.size() == 32;
                daemon.Send(code + " AUTHCHALLENGE SERVERHASH=" + hash + " SERVERNONCE=" + HexStr(server_nonce) + "\r\n");
                last_server_nonce = server_nonce;
            } else if (verb == "AUTHENTICATE") {
                // After a challenge, only the answer to a daemon that proved it knows the cookie.
                if (!client_nonce.empty()) {
                    assert(sent_true_server_hash);
                    assert(args == HexStr(Hmac(CLIENT_KEY, client_nonce, last_server_nonce)));
                }
                daemon.Send(code + " OK\r\n");
            } else if (verb == "ADD_ONION") {
                // 56 characters is the length of a v3 onion service ID, so the usual value has a
                // plausible shape.
                daemon.Send(code + "-ServiceID=" + Value(provider, std::string(56, 'a')) + "\r\n" + code +
                            "-PrivateKey=" + Value(provider, "ED25519-V3:" + std::string(86, 'B')) + "\r\n" + code +
                            " OK\r\n");
            } else {
                daemon.Send(code + " OK\r\n");
            }
        }
    }
    close(listener);
    event_base_free(base);

    // A service key kept is the owner's alone.
    struct stat st;
    // No file means no key was stored and nothing to check. The mask picks the group and other
    // bits: 0600 & 077 is 0, while 0640 & 077 is 040 and fails.
    if (stat(key_file.string().c_str(), &st) == 0) assert((st.st_mode & 077) == 0);
}
