// The parameter readers and JSON type checks shared by every command set.

#include <rpc/util.h>

#include <rpc/protocol.h>
#include <util/strencodings.h>
#include <util/strprintf.h>

// Reads and checks RPC parameters before a command uses them, throwing a JSON-RPC error on the
// first problem found. The type checks compare JSON types only, while the Parse functions and
// AmountFromValue also convert the value and enforce its range. The readers ending in O look up a
// member and hand it to their V counterpart, with the key as the name shown in errors.
const std::string UNIX_EPOCH_TIME = "UNIX epoch time";
// Witness version 0 key hashes under the human-readable part "bc", which is no
// network of this program: they can never pay anyone here.
const std::string EXAMPLE_ADDRESS[2] = {"bc1qs8rmeauhg650x3t45evdgmcejzklvea925c6rl",
                                        "bc1qztj5jukr6utt038eq7ahj45xkjwpq4rvlhv9xa"};

void RPCTypeCheckArgument(const UniValue& value, const UniValueType& expected)
{
    if (!expected.accepts_any && value.type() != expected.type) {
        throw JSONRPCError(RPC_TYPE_ERROR,
                           strprintf("Expected type %s, got %s", uvTypeName(expected.type), uvTypeName(value.type())));
    }
}

// Stops at the shorter of the two lists: missing trailing parameters are no error here, and
// parameters beyond the expected ones go unchecked.
void RPCTypeCheck(const UniValue& params, const std::list<UniValueType>& expected, bool allow_null)
{
    size_t i = 0;
    for (const UniValueType& t : expected) {
        if (params.size() <= i) break;
        const UniValue& v = params[i];
        if (!(allow_null && v.isNull())) RPCTypeCheckArgument(v, t);
        ++i;
    }
}

void RPCTypeCheckObj(const UniValue& object, const std::map<std::string, UniValueType>& expected, bool allow_null,
                     bool strict)
{
    for (const auto& [key, type] : expected) {
        // A missing key is looked up as null, so absent and explicitly null members are treated
        // alike. Without allow_null even a member of any type must be present, which is why that
        // test comes before accepts_any.
        const UniValue& v = find_value(object, key);
        if (!allow_null && v.isNull()) throw JSONRPCError(RPC_TYPE_ERROR, strprintf("Missing %s", key));
        if (type.accepts_any) continue;
        if (v.type() != type.type && !(allow_null && v.isNull())) {
            throw JSONRPCError(RPC_TYPE_ERROR, strprintf("Expected type %s for %s, got %s", uvTypeName(type.type), key,
                                                         uvTypeName(v.type())));
        }
    }
    if (strict) {
        for (const std::string& key : object.getKeys()) {
            if (expected.count(key) == 0) throw JSONRPCError(RPC_TYPE_ERROR, strprintf("Unexpected key %s", key));
        }
    }
}

CAmount AmountFromValue(const UniValue& value, int decimals)
{
    if (!value.isNum() && !value.isStr()) throw JSONRPCError(RPC_TYPE_ERROR, "Amount is not a number or string");
    CAmount amount;
    // Parsed with room above MAX_MONEY, so that every valid amount parses and
    // the first ones above it are reported as out of range.
    constexpr int64_t PARSE_LIMIT{9'000'000'000'000'000'000};
    // The number's own text is parsed, so no precision is lost to floating point. With 8 decimals
    // "1.5" becomes 150000000; with 3 it becomes 1500.
    if (!ParseFixedPoint(value.getValStr(), decimals, &amount, PARSE_LIMIT)) {
        throw JSONRPCError(RPC_TYPE_ERROR, "Invalid amount");
    }
    if (!MoneyRange(amount)) throw JSONRPCError(RPC_TYPE_ERROR, "Amount out of range");
    return amount;
}

// A value that is not a string fails in get_str with the JSON library's error, before name is
// used. The text is read in display order, so its last two digits become the first byte in memory.
uint256 ParseHashV(const UniValue& value, std::string name)
{
    const std::string& text = value.get_str();
    if (text.size() != 64) {
        const auto withheld = WithheldText(text, "a hash");
        throw JSONRPCError(RPC_INVALID_PARAMETER,
                           withheld ? strprintf("%s must be of length %d (not %d; %s)", name, 64, text.size(), *withheld)
                                    : strprintf("%s must be of length %d (not %d, for '%s')", name, 64, text.size(), text));
    }
    if (!IsHex(text)) {
        throw JSONRPCError(RPC_INVALID_PARAMETER, name + " must be hexadecimal string (not '" + text + "')");
    }
    return uint256S(text);
}

uint256 ParseHashO(const UniValue& object, std::string key) { return ParseHashV(find_value(object, key), key); }

std::vector<unsigned char> ParseHexV(const UniValue& value, std::string name)
{
    // A value of another type, null included, is treated as empty text. IsHex rejects empty text,
    // so such a value and "" both get the error that carries the name.
    const std::string text = value.isStr() ? value.get_str() : std::string{};
    if (!IsHex(text)) {
        const auto withheld = WithheldText(text, "hex");
        throw JSONRPCError(RPC_INVALID_PARAMETER, name + " must be hexadecimal string (" +
                                                      (withheld ? *withheld : "not '" + text + "'") + ")");
    }
    return ParseHex(text);
}

// A missing key therefore gives an error naming the key, whereas ParseHashO lets the JSON
// library's type error through.
std::vector<unsigned char> ParseHexO(const UniValue& object, std::string key)
{
    return ParseHexV(find_value(object, key), key);
}

unsigned int ParseConfirmTarget(const UniValue& value, unsigned int max_target)
{
    const int target = value.get_int();
    // The test for values below 1 must come first: cast to unsigned, -1 would become a huge number
    // and the comparison would no longer show its sign.
    if (target < 1 || static_cast<unsigned int>(target) > max_target) {
        throw JSONRPCError(RPC_INVALID_PARAMETER,
                           strprintf("Invalid conf_target, must be between %u and %u", 1u, max_target));
    }
    return static_cast<unsigned int>(target);
}

std::pair<int64_t, int64_t> ParseDescriptorRange(const UniValue& value)
{
    int64_t begin;
    int64_t end;
    // A single number is the end of a range starting at 0, so 5 means positions 0 to 5.
    if (value.isNum()) {
        begin = 0;
        end = value.get_int64();
    } else if (value.isArray() && value.size() == 2 && value[0].isNum() && value[1].isNum()) {
        begin = value[0].get_int64();
        end = value[1].get_int64();
        if (begin > end) {
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Range specified as [begin,end] must not have begin after end");
        }
        if (begin < 0) throw JSONRPCError(RPC_INVALID_PARAMETER, "Range should be greater or equal than 0");
    } else {
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Range must be specified as end or as [begin,end]");
    }
    // Positions are later passed on as int, so the end must fit in 31 bits. This also bounds
    // begin, which is not above end in either accepted form, and keeps the addition below from
    // overflowing.
    if (end < 0 || end > 0x7fffffff) throw JSONRPCError(RPC_INVALID_PARAMETER, "End of range is too high");
    // With begin 0 the highest accepted end is 999999, which makes 1,000,000 positions as both
    // ends count.
    if (end >= begin + 1'000'000) throw JSONRPCError(RPC_INVALID_PARAMETER, "Range is too large");
    return {begin, end};
}
