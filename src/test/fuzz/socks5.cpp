#include <logging.h>
#include <netbase.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/fuzzed_sock.h>
#include <test/fuzz/provider.h>

#include <string>

namespace {

void Init()
{
    // Log nowhere instead of buffering every line in memory.
    BCLog::Logger& logger = LogInstance();
    logger.m_to_file = false;
    logger.m_to_console = false;
    logger.StartLogging();
    // A proxy that stalls makes the client wait; keep the stalls short.
    g_socks5_recv_timeout = 5;
}

} // namespace

// The SOCKS5 client ends, without crashing or hanging, whatever a proxy answers.
FUZZ_TARGET_INIT(socks5, Init)
{
    FuzzedDataProvider provider(buffer);
    const std::string host = provider.ConsumeRandomLengthString(300);
    const uint16_t port = provider.ConsumeIntegral<uint16_t>();
    ProxyCredentials auth;
    const bool with_auth = provider.ConsumeBool();
    if (with_auth) {
        auth.username = provider.ConsumeRandomLengthString(300);
        auth.password = provider.ConsumeRandomLengthString(300);
    }
    FuzzedSock sock(provider);
    (void)Socks5(host, port, with_auth ? &auth : nullptr, sock);
}
