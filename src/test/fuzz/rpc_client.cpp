#include <rpc/client.h>

#include <test/fuzz/fuzz.h>

#include <cassert>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Console lines: the first line is the method, each further line an argument.
// Conversion either fails with a runtime error or yields one value per argument.
FUZZ_TARGET(rpc_client_convert)
{
    std::istringstream lines(std::string(buffer.begin(), buffer.end()));
    std::string method;
    std::getline(lines, method);
    std::vector<std::string> args;
    for (std::string line; std::getline(lines, line);) args.push_back(line);

    try {
        const UniValue converted = RPCConvertValues(method, args);
        assert(converted.isArray() && converted.size() == args.size());
    } catch (const std::runtime_error&) {
    }
    try {
        const UniValue named = RPCConvertNamedValues(method, args);
        assert(named.isObject() && named.size() <= args.size());
    } catch (const std::runtime_error&) {
    }
    for (const std::string& arg : args) {
        try {
            const UniValue value = ParseNonRFCJSONValue(arg);
            // One value: written back and read again it is the same value.
            assert(ParseNonRFCJSONValue(value.write()).write() == value.write());
        } catch (const std::runtime_error&) {
        }
    }
}
