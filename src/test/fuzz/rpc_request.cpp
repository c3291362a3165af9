/*
 * Feeds JSON values, parsed from text or built directly, to the RPC server code. Init registers
 * the fuzz commands in the global tableRPC and ends warmup before the first input. Arrays then go
 * through JSONRPCExecBatch, and any other value through JSONRPCRequest::parse and
 * tableRPC.execute. Errors arrive as thrown UniValue objects in the single case and inside the
 * replies in the batch case.
 */
#include <rpc/request.h>
#include <rpc/server.h>
#include <rpc/util.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <univalue.h>

#include <cassert>
#include <stdexcept>
#include <string>

// Random JSON through request parsing, named-argument mapping, declarations and
// batches against a table of fuzz-only commands: every failure is a JSON-RPC
// error object, and a batch answers each member with one reply.

namespace {

// Mixes request fields with argument names and their aliases ("bee" for b, "x" for label), so
// random objects often hit real keys.
const char* const NAMES[] = {"method", "params", "id", "a", "b", "bee", "c", "count", "label", "opts", "x"};
// "f_missing" is never registered and so takes the unknown-method path.
const char* const METHODS[] = {"f_echo", "f_declared", "f_pass", "f_throw", "f_missing", "", "help"};

// The one command with declared argument and result types, so that calls also pass through the
// checks RPCHelpMan makes.
RPCHelpMan DeclaredHelp()
{
    return RPCHelpMan{"f_declared", "Fuzz command.\n",
                      {{"count", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED, "n"},
                       {"label|x", RPCArg::Type::STR, RPCArg::DefaultHint{"none"}, "s"},
                       {"opts", RPCArg::Type::OBJ, RPCArg::Optional::OPTIONAL_NULL, "o",
                        {{"a", RPCArg::Type::BOOL, RPCArg::Optional::OPTIONAL_SILENT, ""}}}},
                      RPCResults{RPCResult{RPCResult::Type::NUM, "", ""}},
                      RPCExamples{""},
                      [](const RPCHelpMan&, const JSONRPCRequest& req) -> UniValue {
                          const UniValue& first = req.params[0];
                          // The isNum test must come first, because get_real throws on anything
                          // but a number. A count of -1 returns a string where NUM is declared.
                          if (first.isNum() && first.get_real() < 0) return "wrong type"; // fails the result check
                          (void)req.params[1].get_str();                                  // may throw a type error
                          return first.get_int();
                      }};
}

// Returns the parameters it received, after any named ones were mapped to positions.
const CRPCCommand g_echo{"fuzz", "f_echo", [](const JSONRPCRequest& r, UniValue& out, bool) { out = r.params; return true; },
                         {"a", "b|bee", "c"}, 1, RPCCost::Any()};
const CRPCCommand g_declared{"fuzz", &DeclaredHelp, RPCCost::Any()};
const CRPCCommand g_pass{"fuzz", "f_pass", [](const JSONRPCRequest&, UniValue&, bool) { return false; }, {"a"}, 2, RPCCost::Any()};
// The target catches only UniValue around execute, so this exception must have become an error
// object by then.
const CRPCCommand g_throw{"fuzz", "f_throw",
                          [](const JSONRPCRequest&, UniValue&, bool) -> bool { throw std::runtime_error("thrown"); }, {}, 3, RPCCost::Any()};

void Init()
{
    // The table keeps pointers, so the commands have to be objects that live as long as the
    // process.
    tableRPC.appendCommand("f_echo", &g_echo);
    tableRPC.appendCommand("f_declared", &g_declared);
    tableRPC.appendCommand("f_pass", &g_pass);
    // Second command under one name: g_pass returns false, which hands the call on to g_echo. The
    // order of these two calls decides which runs first.
    tableRPC.appendCommand("f_pass", &g_echo);
    tableRPC.appendCommand("f_throw", &g_throw);
    if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();
}

// Beyond depth 3 only the scalar cases 0 to 4 can be drawn, which bounds the recursion: starting
// from depth 0, at most four containers nest.
UniValue RandomValue(FuzzedDataProvider& p, int depth)
{
    switch (p.ConsumeIntegralInRange<int>(0, depth > 3 ? 4 : 6)) {
    case 0: return NullUniValue;
    case 1: return p.ConsumeBool();
    case 2: return p.ConsumeIntegralInRange<int64_t>(-3, 5);
    case 3: return p.PickValueInArray(METHODS);
    case 4: {
        // Strings a JSON reader could have produced: built ones must be valid UTF-8 too.
        std::string text = p.ConsumeRandomLengthString(16);
        // Maps each byte into printable ASCII, 0x20 to 0x7e: 0xff is 255, 255 % 95 is 65, and 0x20
        // + 65 gives 'a'. The unsigned cast prevents a negative remainder.
        for (char& c : text) c = static_cast<char>(0x20 + static_cast<unsigned char>(c) % 0x5f);
        return text;
    }
    case 5: {
        UniValue arr(UniValue::VARR);
        for (int n = p.ConsumeIntegralInRange<int>(0, 4); n > 0; --n) arr.push_back(RandomValue(p, depth + 1));
        return arr;
    }
    default: {
        UniValue obj(UniValue::VOBJ);
        for (int n = p.ConsumeIntegralInRange<int>(0, 4); n > 0; --n) {
            obj.__pushKV(p.PickValueInArray(NAMES), RandomValue(p, depth + 1)); // repeated keys too
        }
        return obj;
    }
    }
}

/** Mostly well-formed request objects, so calls reach the commands. */
UniValue RandomRequest(FuzzedDataProvider& p)
{
    UniValue request(UniValue::VOBJ);
    if (p.ConsumeIntegralInRange<int>(0, 7) != 0) request.pushKV("method", p.PickValueInArray(METHODS));
    switch (p.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: break;
    case 1: {
        UniValue named(UniValue::VOBJ);
        // __pushKV does not look for an existing key, so an argument can come twice, or as both
        // "b" and "bee".
        for (int n = p.ConsumeIntegralInRange<int>(0, 4); n > 0; --n) named.__pushKV(p.PickValueInArray(NAMES), RandomValue(p, 1));
        request.pushKV("params", named);
        break;
    }
    // Half of the requests get params of any type, including scalars.
    default: request.pushKV("params", RandomValue(p, 0));
    }
    if (p.ConsumeBool()) request.pushKV("id", RandomValue(p, 2));
    return request;
}

void AssertErrorObject(const UniValue& error)
{
    assert(error.isObject());
    assert(find_value(error, "code").isNum());
    assert(find_value(error, "message").isStr());
}

} // namespace

FUZZ_TARGET_INIT(rpc_request, Init)
{
    FuzzedDataProvider provider(buffer);
    UniValue value;
    switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        if (!value.read(provider.ConsumeRandomLengthString(512))) return;
        break;
    case 1: value = RandomValue(provider, 0); break;
    case 2:
        value.setArray();
        for (int n = provider.ConsumeIntegralInRange<int>(0, 5); n > 0; --n) {
            // About one member in six is an arbitrary value; it must still get its own reply.
            value.push_back(provider.ConsumeIntegralInRange<int>(0, 5) ? RandomRequest(provider) : RandomValue(provider, 1));
        }
        break;
    default: value = RandomRequest(provider);
    }

    if (value.isArray()) {
        JSONRPCRequest base;
        const std::string reply = JSONRPCExecBatch(base, value);
        UniValue replies;
        // The reply is one line of JSON text, so it is parsed back before its members are checked.
        assert(reply.back() == '\n' && replies.read(reply));
        assert(replies.isArray() && replies.size() == value.size());
        for (const UniValue& r : replies.getValues()) {
            // The three members are result, error and id; a null error marks success.
            assert(r.isObject() && r.size() == 3);
            if (!find_value(r, "error").isNull()) AssertErrorObject(find_value(r, "error"));
        }
        // Reply ids are copied from random requests and need not be usable as batch indexes, so a
        // runtime_error is an accepted outcome.
        try {
            (void)JSONRPCProcessBatchReply(replies);
        } catch (const std::runtime_error&) {
        }
        return;
    }

    JSONRPCRequest req;
    try {
        req.parse(value);
        (void)tableRPC.execute(req);
    } catch (const UniValue& error) {
        // Any other exception type escapes and ends the run as a failure.
        AssertErrorObject(error);
    }
}
