// The Tor controller and its "torcontrol" thread.

#include <torcontrol.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <compat/files.h>
#include <crypto/hmac_sha256.h>
#include <logging.h>
#include <net/local.h>
#include <netbase.h>
#include <random.h>
#include <util/args.h>
#include <util/fs_helpers.h>
#include <util/strencodings.h>
#include <util/thread.h>
#include <util/time.h>

#include <event2/event.h>
#include <event2/thread.h>
#include <event2/util.h>

#include <cassert>
#include <set>
#include <thread>

const std::string DEFAULT_TOR_CONTROL = "127.0.0.1:9051";

namespace {

constexpr int TOR_COOKIE_SIZE = 32;
constexpr int TOR_NONCE_SIZE = 32;
const std::string TOR_SAFE_SERVERKEY = "Tor safe cookie authentication server-to-controller hash";
const std::string TOR_SAFE_CLIENTKEY = "Tor safe cookie authentication controller-to-server hash";
const std::string NEW_ONION_KEY = "NEW:ED25519-V3";

struct event_base* gBase{nullptr};
std::thread torControlThread;

std::vector<uint8_t> ComputeResponse(const std::string& key, const std::vector<uint8_t>& cookie,
                                     const std::vector<uint8_t>& client_nonce, const std::vector<uint8_t>& server_nonce)
{
    CHMAC_SHA256 hmac(reinterpret_cast<const uint8_t*>(key.data()), key.size());
    std::vector<uint8_t> out(CHMAC_SHA256::OUTPUT_SIZE);
    hmac.Write(cookie.data(), cookie.size());
    hmac.Write(client_nonce.data(), client_nonce.size());
    hmac.Write(server_nonce.data(), server_nonce.size());
    hmac.Finalize(out.data());
    return out;
}

/** The control protocol's quoted string: backslash and double quote escaped. */
std::string QuoteForControlPort(const std::string& s)
{
    std::string out = "\"";
    for (const char c : s) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

/** line made printable, with the value of any PrivateKey pair hidden. */
std::string ShownReplyLine(const std::string& line)
{
    static const std::string KEY = "PrivateKey=";
    std::string out;
    size_t pos = 0;
    for (size_t found = line.find(KEY); found != std::string::npos; found = line.find(KEY, pos)) {
        out += SanitizeString(line.substr(pos, found - pos)) + KEY + "[redacted]";
        pos = line.find(' ', found);
        if (pos == std::string::npos) return out;
    }
    return out + SanitizeString(line.substr(pos));
}

} // namespace

TorController::TorController(struct event_base* base, const std::string& tor_control_center, const CService& target)
    : m_base(base), m_tor_control_center(tor_control_center), m_conn(base), m_target(target)
{
    m_reconnect_ev = event_new(m_base, -1, 0, reconnect_cb, this);
    if (!m_reconnect_ev) LogPrintf("tor: Failed to create event for reconnection: out of memory?\n");
    if (!m_conn.Connect(m_tor_control_center, std::bind(&TorController::connected_cb, this, std::placeholders::_1),
                        std::bind(&TorController::disconnected_cb, this, std::placeholders::_1))) {
        LogPrintf("tor: Initiating connection to Tor control port %s failed\n", m_tor_control_center);
    }
    const auto [read_ok, key] = ReadBinaryFile(GetPrivateKeyFile());
    if (read_ok) {
        LogPrint(BCLog::TOR, "tor: Reading cached private key from %s\n", GetPrivateKeyFile().string());
        m_private_key = key;
    }
}

TorController::~TorController()
{
    if (m_reconnect_ev) {
        event_free(m_reconnect_ev);
        m_reconnect_ev = nullptr;
    }
    if (m_service.IsValid()) RemoveLocal(m_service);
}

fs::path TorController::GetPrivateKeyFile()
{
    return gArgs.GetDataDir() / "onion_v3_private_key";
}

void TorController::connected_cb(TorControlConnection& conn)
{
    m_reconnect_timeout = 1.0;
    if (!conn.Command("PROTOCOLINFO 1", std::bind(&TorController::protocolinfo_cb, this, std::placeholders::_1,
                                                  std::placeholders::_2))) {
        LogPrintf("tor: Error sending initial protocolinfo command\n");
    }
}

void TorController::protocolinfo_cb(TorControlConnection& conn, const TorControlReply& reply)
{
    if (reply.code != 250) {
        LogPrintf("tor: Requesting protocol info failed\n");
        return;
    }
    std::set<std::string> methods;
    std::string cookiefile;
    for (const std::string& line : reply.lines) {
        const auto [kind, rest] = SplitTorReplyLine(line);
        if (kind == "AUTH") {
            const auto m = ParseTorReplyMapping(rest);
            if (const auto it = m.find("METHODS"); it != m.end()) {
                methods.clear();
                size_t start = 0;
                for (;;) {
                    const size_t comma = it->second.find(',', start);
                    methods.insert(it->second.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                    if (comma == std::string::npos) break;
                    start = comma + 1;
                }
            }
            if (const auto it = m.find("COOKIEFILE"); it != m.end()) cookiefile = it->second;
        } else if (kind == "VERSION") {
            const auto m = ParseTorReplyMapping(rest);
            if (const auto it = m.find("Tor"); it != m.end()) {
                LogPrint(BCLog::TOR, "tor: Connected to Tor version %s\n", it->second);
            }
        }
    }
    for (const std::string& method : methods) LogPrint(BCLog::TOR, "tor: Supported authentication method: %s\n", method);

    const auto on_auth = std::bind(&TorController::auth_cb, this, std::placeholders::_1, std::placeholders::_2);
    const std::string password = gArgs.GetArg("-torpassword", "");
    if (!password.empty()) {
        if (!methods.count("HASHEDPASSWORD")) {
            LogPrintf("tor: Password provided with -torpassword, but HASHEDPASSWORD authentication is not available\n");
            return;
        }
        // A line break would end the command early and let the rest of the
        // password run as commands of its own.
        if (password.find_first_of("\r\n") != std::string::npos) {
            LogPrintf("tor: The password given with -torpassword holds a line break, which the control protocol cannot carry\n");
            return;
        }
        LogPrint(BCLog::TOR, "tor: Using HASHEDPASSWORD authentication\n");
        conn.Command("AUTHENTICATE " + QuoteForControlPort(password), on_auth);
    } else if (methods.count("NULL")) {
        LogPrint(BCLog::TOR, "tor: Using NULL authentication\n");
        conn.Command("AUTHENTICATE", on_auth);
    } else if (methods.count("SAFECOOKIE")) {
        LogPrint(BCLog::TOR, "tor: Using SAFECOOKIE authentication, reading cookie authentication from %s\n", cookiefile);
        // Only a regular file is read, and never more than one byte past the
        // cookie: the name comes from the daemon, and a FIFO or a device under it
        // must not stall this thread.
        const std::optional<std::string> cookie = compat::ReadRegularFile(
            fs::path(cookiefile).string().c_str(), TOR_COOKIE_SIZE);
        if (!cookie) {
            LogPrintf("tor: Authentication cookie %s could not be opened (check permissions)\n", cookiefile);
        } else if (cookie->size() != TOR_COOKIE_SIZE) {
            LogPrintf("tor: Authentication cookie %s is not exactly %i bytes, as Tor's control protocol requires\n", cookiefile,
                      TOR_COOKIE_SIZE);
        } else {
            m_cookie.assign(cookie->begin(), cookie->end());
            m_client_nonce.assign(TOR_NONCE_SIZE, 0);
            GetRandBytes(m_client_nonce.data(), TOR_NONCE_SIZE);
            conn.Command("AUTHCHALLENGE SAFECOOKIE " + HexStr(m_client_nonce),
                         std::bind(&TorController::authchallenge_cb, this, std::placeholders::_1, std::placeholders::_2));
        }
    } else if (methods.count("HASHEDPASSWORD")) {
        LogPrintf("tor: The only supported authentication mechanism left is password, but no password provided with -torpassword\n");
    } else {
        LogPrintf("tor: No supported authentication method\n");
    }
}

void TorController::authchallenge_cb(TorControlConnection& conn, const TorControlReply& reply)
{
    if (reply.code != 250) {
        LogPrintf("tor: SAFECOOKIE authentication challenge failed\n");
        return;
    }
    LogPrint(BCLog::TOR, "tor: SAFECOOKIE authentication challenge successful\n");
    const auto [kind, rest] = SplitTorReplyLine(reply.lines.empty() ? std::string{} : reply.lines.front());
    if (kind != "AUTHCHALLENGE") {
        LogPrintf("tor: Invalid reply to AUTHCHALLENGE\n");
        return;
    }
    const auto m = ParseTorReplyMapping(rest);
    if (m.empty()) {
        LogPrintf("tor: Error parsing AUTHCHALLENGE parameters: %s\n", SanitizeString(rest));
        return;
    }
    const auto value = [&m](const std::string& key) {
        const auto it = m.find(key);
        return ParseHex(it == m.end() ? std::string{} : it->second);
    };
    const std::vector<uint8_t> server_hash = value("SERVERHASH");
    const std::vector<uint8_t> server_nonce = value("SERVERNONCE");
    LogPrint(BCLog::TOR, "tor: AUTHCHALLENGE ServerHash %s ServerNonce %s\n", HexStr(server_hash), HexStr(server_nonce));
    if (server_nonce.size() != TOR_NONCE_SIZE) {
        LogPrintf("tor: ServerNonce is not 32 bytes, as Tor's control protocol requires\n");
        return;
    }
    const std::vector<uint8_t> expected = ComputeResponse(TOR_SAFE_SERVERKEY, m_cookie, m_client_nonce, server_nonce);
    if (expected != server_hash) {
        LogPrintf("tor: ServerHash %s does not match expected ServerHash %s\n", HexStr(server_hash), HexStr(expected));
        return;
    }
    const std::vector<uint8_t> client_hash = ComputeResponse(TOR_SAFE_CLIENTKEY, m_cookie, m_client_nonce, server_nonce);
    conn.Command("AUTHENTICATE " + HexStr(client_hash),
                 std::bind(&TorController::auth_cb, this, std::placeholders::_1, std::placeholders::_2));
}

void TorController::auth_cb(TorControlConnection& conn, const TorControlReply& reply)
{
    if (reply.code != 250) {
        LogPrintf("tor: Authentication failed\n");
        return;
    }
    LogPrint(BCLog::TOR, "tor: Authentication successful\n");
    if (gArgs.GetArg("-onion", "").empty()) {
        const CService socks = LookupNumeric("127.0.0.1", 9050);
        SetProxy(NET_ONION, proxyType(socks, true));
        SetReachable(NET_ONION, true);
    }
    if (m_private_key.empty()) m_private_key = NEW_ONION_KEY;
    conn.Command(strprintf("ADD_ONION %s Port=%i,%s", m_private_key, Params().GetDefaultPort(), m_target.ToStringIPPort()),
                 std::bind(&TorController::add_onion_cb, this, std::placeholders::_1, std::placeholders::_2));
}

void TorController::add_onion_cb(TorControlConnection&, const TorControlReply& reply)
{
    if (reply.code == 250) {
        LogPrint(BCLog::TOR, "tor: ADD_ONION successful\n");
        for (const std::string& line : reply.lines) {
            const auto m = ParseTorReplyMapping(line);
            if (const auto it = m.find("ServiceID"); it != m.end()) m_service_id = it->second;
            if (const auto it = m.find("PrivateKey"); it != m.end()) m_private_key = it->second;
        }
        if (m_service_id.empty()) {
            LogPrintf("tor: Error parsing ADD_ONION parameters:\n");
            for (const std::string& line : reply.lines) LogPrintf("    %s\n", ShownReplyLine(line));
            return;
        }
        m_service = LookupNumeric(m_service_id + ".onion", Params().GetDefaultPort());
        LogPrintf("tor: Got service ID %s, advertising service %s\n", m_service_id, m_service.ToString());
        if (WriteBinaryFile(GetPrivateKeyFile(), m_private_key)) {
            LogPrint(BCLog::TOR, "tor: Cached service private key to %s\n", GetPrivateKeyFile().string());
        } else {
            LogPrintf("tor: Error writing service private key to %s\n", GetPrivateKeyFile().string());
        }
        AddLocal(m_service, LOCAL_MANUAL);
    } else if (reply.code == 510) {
        LogPrintf("tor: Add onion failed with unrecognized command (You probably need to upgrade Tor)\n");
    } else {
        LogPrintf("tor: Add onion failed; error code %d\n", reply.code);
    }
}

void TorController::disconnected_cb(TorControlConnection&)
{
    if (m_service.IsValid()) {
        RemoveLocal(m_service);
        m_service = CService();
    }
    LogPrint(BCLog::TOR, "tor: Not connected to Tor control port %s, trying to reconnect\n", m_tor_control_center);
    if (m_reconnect_ev) {
        struct timeval tv = MillisToTimeval(static_cast<int64_t>(m_reconnect_timeout * 1000.0));
        event_add(m_reconnect_ev, &tv);
    }
    m_reconnect_timeout *= 1.5f;
}

void TorController::Reconnect()
{
    if (!m_conn.Connect(m_tor_control_center, std::bind(&TorController::connected_cb, this, std::placeholders::_1),
                        std::bind(&TorController::disconnected_cb, this, std::placeholders::_1))) {
        LogPrintf("tor: Re-initiating connection to Tor control port %s failed\n", m_tor_control_center);
    }
}

void TorController::reconnect_cb(evutil_socket_t, short, void* arg)
{
    static_cast<TorController*>(arg)->Reconnect();
}

namespace {

void TorControlThread(CService onion_service_target)
{
    TorController ctrl(gBase, gArgs.GetArg("-torcontrol", DEFAULT_TOR_CONTROL), onion_service_target);
    event_base_dispatch(gBase);
}

} // namespace

void StartTorControl(CService onion_service_target)
{
    assert(!gBase);
    evthread_use_pthreads();
    gBase = event_base_new();
    if (!gBase) {
        LogPrintf("tor: Unable to create event_base\n");
        return;
    }
    torControlThread = std::thread(&util::TraceThread, "torcontrol",
                                   [onion_service_target] { TorControlThread(onion_service_target); });
}

void InterruptTorControl()
{
    if (gBase) {
        LogPrintf("tor: Thread interrupt\n");
        event_base_once(gBase, -1, EV_TIMEOUT, [](evutil_socket_t, short, void*) { event_base_loopbreak(gBase); },
                        nullptr, nullptr);
    }
}

void StopTorControl()
{
    if (gBase) {
        torControlThread.join();
        event_base_free(gBase);
        gBase = nullptr;
    }
}

CService DefaultOnionServiceTarget()
{
    struct in_addr onion_service_target;
    onion_service_target.s_addr = htonl(INADDR_LOOPBACK);
    return {onion_service_target, BaseParams().GetOnionServiceTargetPort()};
}
