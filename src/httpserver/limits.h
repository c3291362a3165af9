#ifndef ZELNO_HTTPSERVER_LIMITS_H
#define ZELNO_HTTPSERVER_LIMITS_H

// The HTTP server's reply codes and the sizes and counts it keeps to, for the
// server and the watch over its connections alike.

#include <algorithm>
#include <cstddef>
#include <cstdint>

/** The reply codes used by the server and its handlers. */
enum HTTPStatusCode {
    HTTP_OK = 200,
    HTTP_BAD_REQUEST = 400,
    HTTP_UNAUTHORIZED = 401,
    HTTP_FORBIDDEN = 403,
    HTTP_NOT_FOUND = 404,
    HTTP_METHOD_NOT_ALLOWED = 405,
    HTTP_INTERNAL_SERVER_ERROR = 500,
    HTTP_NOT_IMPLEMENTED = 501,
    HTTP_SERVICE_UNAVAILABLE = 503,
};

/** Fixed limits given to libevent, which refuses larger requests itself. */
inline constexpr size_t MAX_HEADERS_SIZE = 8192;
inline constexpr size_t MAX_BODY_SIZE = 0x2000000;

/** Client connections served at once (-rpcmaxconnections). Start-up asks the
 *  system for their descriptors on top of those it keeps for the node's own files. */
inline constexpr int DEFAULT_HTTP_MAX_CONNECTIONS = 64;
/** The connections kept on top of max_connections, an eighth as many and at least
 *  one: with every slot taken, a newcomer's credentials are read over one of them
 *  and decide whether it makes room (httpserver/connections.h) or is answered 503. */
inline constexpr int64_t HTTPSpareConnections(int64_t max_connections) { return std::max<int64_t>(1, max_connections / 8); }
/** The descriptors the server holds at most with max_connections: those and the
 *  spare ones, and max_connections more answered and closing, their slots
 *  already taken by others. */
inline constexpr int64_t HTTPDescriptors(int64_t max_connections)
{
    return 2 * max_connections + HTTPSpareConnections(max_connections);
}
/** Bytes held at most, over all connections, for requests that carry no
 *  credentials or whose headers are still arriving (-rpcpreauthbuffer). */
inline constexpr int64_t DEFAULT_HTTP_PREAUTH_BUFFER = 2 * 1024 * 1024;

#endif // ZELNO_HTTPSERVER_LIMITS_H
