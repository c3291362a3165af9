#ifndef ZELNO_RPC_CLIENT_H
#define ZELNO_RPC_CLIENT_H

#include <univalue.h>

#include <string>
#include <vector>

// Turning textual console arguments into the JSON values commands expect: a fixed
// table names, per method, the parameters (by position and by name) whose text is
// read as JSON; every other argument is passed on as a JSON string. The table is
// built during static initialisation and only read afterwards.

/** One JSON value per argument, in order. Throws std::runtime_error on the first
 *  argument of a converted parameter that is not exactly one JSON value. */
UniValue RPCConvertValues(const std::string& method, const std::vector<std::string>& args);

/** An object from arguments of the form name=value (split at the first '='); a
 *  name given twice keeps its last value at its first position. Throws
 *  std::runtime_error for an argument without '=' and as RPCConvertValues. */
UniValue RPCConvertNamedValues(const std::string& method, const std::vector<std::string>& args);

/** The single JSON value text holds; bare scalars are accepted. Throws
 *  std::runtime_error("Error parsing JSON: " + text) otherwise. */
UniValue ParseNonRFCJSONValue(const std::string& text);

#endif // ZELNO_RPC_CLIENT_H
