#ifndef ZELNO_HTTPRPC_H
#define ZELNO_HTTPRPC_H

#include <any>

/** Sets up RPC authentication and the JSON-RPC handlers; context is what every
 *  request carries to its command (the node context). False, logged, on failure. */
bool StartHTTPRPC(const std::any& context);
void InterruptHTTPRPC();
void StopHTTPRPC();

#endif // ZELNO_HTTPRPC_H
