#include <rest.h>

#include <test/fuzz/fuzz.h>

#include <cassert>
#include <optional>
#include <string>

// The UTXO query of the REST interface: the bytes up to the first zero are the
// target after "/rest/getutxos" (suffix split off as the handler does), the rest
// is the request body. Either a bounded query or one of the table's refusals.

FUZZ_TARGET(rest_getutxos)
{
    const std::string input(buffer.begin(), buffer.end());
    const size_t zero = input.find('\0');
    const std::string target = input.substr(0, zero);
    const std::string body = zero == std::string::npos ? "" : input.substr(zero + 1);

    std::string param;
    const RestFormat format = ParseDataFormat(param, target);
    assert(target.compare(0, param.size(), param) == 0);
    assert(format != RestFormat::FORMAT_UNDEFINED || param == target || param + "." == target);

    UtxoQuery query;
    const std::optional<RestError> error = ParseUtxoQuery(param, format, body, query);
    if (error) {
        assert(error->first == 400 || error->first == 404);
        assert(!error->second.empty());
        return;
    }
    assert(format != RestFormat::FORMAT_UNDEFINED);
    assert(query.outpoints.size() <= MAX_GETUTXOS_OUTPOINTS);
    if (param.size() > 1) assert(!query.outpoints.empty());
}
