#ifndef ZELNO_HTTPRPC_H
#define ZELNO_HTTPRPC_H

// JSON-RPC over the HTTP server: the handler of "/" (and "/wallet/" when the
// wallet is built in) that demands POST and Basic credentials, applies the
// callers' method whitelists, runs single calls and batches through tableRPC and
// answers with JSON; and the "HTTP" timer back-end of deferred RPC jobs, which
// runs them on the HTTP event thread.
//
// Start-up calls StartHTTPRPC after InitHTTPServer and StartRPC, before
// StartHTTPServer; shutdown calls InterruptHTTPRPC after InterruptHTTPServer and
// StopHTTPRPC before StopRPC and StopHTTPServer.

#include <any>

class HTTPRequest;
class UniValue;

/** Loads the credentials and whitelists, registers the handlers and installs the
 *  timer back-end. False (nothing registered) when authentication cannot be set
 *  up, which must stop start-up. context is handed to every call. */
bool StartHTTPRPC(const std::any& context);
/** Only logs: requests stop arriving because the HTTP server is interrupted. */
void InterruptHTTPRPC();
/** Removes the handlers and the timer back-end. */
void StopHTTPRPC();

/** Whether StartHTTPRPC also serves "/wallet/<name>". Start-up hands down the
 *  wallet's answer (the wallet lives in a layer above this one); off until set. */
void SetHTTPRPCWalletSupport(bool has_wallet_support);

/** Serves one request; true when it replied 200. */
bool HTTPReq_JSONRPC(const std::any& context, HTTPRequest* req);

/** Replies with a JSON-RPC error object: 400 for -32600, 404 for -32601, 500
 *  otherwise. */
void JSONErrorReply(HTTPRequest* req, const UniValue& objError, const UniValue& id);

#endif // ZELNO_HTTPRPC_H
