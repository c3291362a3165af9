#ifndef ZELNO_HTTPRPC_SHORT_CALLS_H
#define ZELNO_HTTPRPC_SHORT_CALLS_H

// Which JSON-RPC requests are short: one call (not a batch) of a read that holds
// its locks briefly and waits on no long call, in a body of at most
// MAX_SHORT_CALL_BODY bytes. The server gives them a worker of their own, so a
// client reading while others pay is not queued behind the payments. Telling
// them apart parses the body once more, on the event thread: hence the bound.

#include <cstddef>
#include <string_view>

/** The longest body looked into; a longer one is not short. */
inline constexpr size_t MAX_SHORT_CALL_BODY = 4096;

/** Whether method names a short read. */
bool IsShortMethod(std::string_view method);

/** Whether body is one JSON-RPC call of a short read. */
bool IsShortCall(std::string_view body);

#endif // ZELNO_HTTPRPC_SHORT_CALLS_H
