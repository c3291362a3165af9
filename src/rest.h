#ifndef ZELNO_REST_H
#define ZELNO_REST_H

// The unauthenticated, read-only REST interface under "/rest/": one prefix
// handler per endpoint on the HTTP server, answering in raw bytes, hex text or
// JSON as the target's suffix asks. Registered before the server's threads start
// and removed after they are interrupted; the node context must outlive them.

#include <primitives/transaction.h>

#include <any>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class HTTPRequest;

/** Registers the REST handlers; context is what they reach the node through (a
 *  std::any holding node::NodeContext*). */
void StartREST(const std::any& context);
void InterruptREST();
/** What the server does with the handlers StartREST registers, without a server:
 *  runs the handler of the first prefix that starts target on req, with the rest
 *  of target, and returns true; false, with req unanswered, when none matches. */
bool DispatchREST(const std::any& context, HTTPRequest* req, const std::string& target);
/** Removes the handlers StartREST registered. */
void StopREST();

/** The most outpoints one UTXO query may ask for. */
inline constexpr size_t MAX_GETUTXOS_OUTPOINTS = 15;

enum class RestFormat {
    FORMAT_UNDEFINED,
    FORMAT_BIN,
    FORMAT_HEX,
    FORMAT_JSON,
};

/** Splits text at its last "." into param and a known suffix ("bin", "hex",
 *  "json"); with no dot or an unknown suffix param is the whole text and the
 *  format undefined (a trailing "." alone is dropped). */
RestFormat ParseDataFormat(std::string& param, const std::string& text);

/** The outpoints of a UTXO query, from the target or from the request body. */
struct UtxoQuery {
    bool check_mempool{false};
    std::vector<COutPoint> outpoints;
};

/** An error reply: HTTP status and text (without the line ending). */
using RestError = std::pair<int, std::string>;

/** Reads a UTXO query: param is the target after "/rest/getutxos" with the
 *  suffix removed, body the request body. On a refusal returns the reply to send
 *  (empty request, parse error, mixed inputs, too many outpoints, bad format). */
std::optional<RestError> ParseUtxoQuery(const std::string& param, RestFormat format, const std::string& body,
                                        UtxoQuery& query);

#endif // ZELNO_REST_H
