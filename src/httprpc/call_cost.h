#ifndef ZELNO_HTTPRPC_CALL_COST_H
#define ZELNO_HTTPRPC_CALL_COST_H

// What a JSON-RPC request costs, for the server's scheduling: SHORT for one call
// (not a batch) of a read that holds its locks briefly and waits on no long
// call; LONG for a call, or a batch holding one, that signs, writes to disk,
// mines, scans or waits; ANY otherwise. Short reads have a worker of their own,
// so a client reading while others pay is not queued behind the payments; long
// calls never run on the event thread. Telling them apart parses the body once
// more, on the event thread: hence the bound.

#include <httpserver.h>

#include <cstddef>
#include <string_view>

/** The longest body looked into; a longer one costs ANY. */
inline constexpr size_t MAX_COSTED_BODY = 4096;

/** Whether method names a short read. */
bool IsShortMethod(std::string_view method);
/** Whether method names a call that may run long. */
bool IsLongMethod(std::string_view method);

/** The cost of the request whose body this is. */
HTTPRequestCost CostOfCall(std::string_view body);

#endif // ZELNO_HTTPRPC_CALL_COST_H
