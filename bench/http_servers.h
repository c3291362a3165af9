#ifndef ZELNO_BENCH_HTTP_SERVERS_H
#define ZELNO_BENCH_HTTP_SERVERS_H

// The node's HTTP server with JSON-RPC, and a bare libevent server beside it that
// answers every request with fixed bytes on its own thread: the yardstick of the
// HTTP benchmarks.

#include <chainparamsbase.h>
#include <httprpc.h>
#include <httpserver.h>
#include <rpc/auth.h>
#include <rpc/server.h>
#include <util/args.h>
#include <util/strencodings.h>

#include "http_client.h"

#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/thread.h>

#include <any>
#include <cstdint>
#include <string>
#include <thread>

namespace bench {

/** A JSON-RPC call of method without parameters, with the password NodeServer sets. */
inline std::string RpcRequest(const std::string& method)
{
    const std::string body = R"({"method":")" + method + R"(","id":1})";
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " + EncodeBase64(":p") +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

/** "uptime" with the password NodeServer sets. */
inline std::string UptimeRequest() { return RpcRequest("uptime"); }

/** The node's server with JSON-RPC for the scope of one benchmark. */
class NodeServer
{
public:
    NodeServer() : m_port(FreePort())
    {
        SelectBaseParams(CBaseChainParams::REGTEST);
        gArgs.ForceSetArg("-rpcport", std::to_string(m_port));
        gArgs.ForceSetArg("-rpcthreads", "4");
        gArgs.ForceSetArg("-rpcpassword", "p");
        if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();
        ResetRPCAuthentication();
        m_ok = InitHTTPServer() && StartHTTPRPC(std::any{});
        if (m_ok) StartHTTPServer();
    }
    ~NodeServer()
    {
        InterruptHTTPServer();
        InterruptHTTPRPC();
        StopHTTPRPC();
        StopHTTPServer();
        ResetRPCAuthentication();
    }
    bool ok() const { return m_ok; }
    uint16_t port() const { return m_port; }

private:
    uint16_t m_port;
    bool m_ok{false};
};

/** A bare libevent server on its own thread that answers every request with the
 *  reply bytes of the node's server. */
class BareServer
{
public:
    explicit BareServer(std::string reply) : m_port(FreePort()), m_reply(std::move(reply))
    {
        evthread_use_pthreads();
        m_base = event_base_new();
        m_http = evhttp_new(m_base);
        evhttp_set_gencb(m_http, &BareServer::Answer, this);
        m_ok = evhttp_bind_socket(m_http, "127.0.0.1", m_port) == 0;
        m_thread = std::thread([this] { event_base_dispatch(m_base); });
    }
    ~BareServer()
    {
        event_base_loopbreak(m_base);
        m_thread.join();
        evhttp_free(m_http);
        event_base_free(m_base);
    }
    bool ok() const { return m_ok; }
    uint16_t port() const { return m_port; }

private:
    static void Answer(evhttp_request* req, void* arg)
    {
        auto* self = static_cast<BareServer*>(arg);
        evhttp_add_header(evhttp_request_get_output_headers(req), "Content-Type", "application/json");
        evbuffer_add(evhttp_request_get_output_buffer(req), self->m_reply.data(), self->m_reply.size());
        evhttp_send_reply(req, 200, nullptr, nullptr);
    }

    uint16_t m_port;
    std::string m_reply;
    event_base* m_base;
    evhttp* m_http;
    bool m_ok;
    std::thread m_thread;
};

} // namespace bench

#endif // ZELNO_BENCH_HTTP_SERVERS_H
