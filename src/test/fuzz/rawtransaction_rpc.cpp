/*
 * Builds one JSON-RPC call per fuzz input and runs it through a command table that Init fills
 * once, before the first input. The target draws a method name and up to four parameters, which
 * RandomValue may nest. It accepts a string, object or array as the answer, or an error object
 * with a numeric code and a string message.
 */
#include <chainparams.h>
#include <key.h>
#include <pubkey.h>
#include <rpc/rawtransaction.h>
#include <rpc/request.h>
#include <rpc/server.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <univalue.h>

#include <cassert>
#include <string>

// Fuzzed JSON and hex through the raw-transaction commands without a node:
// construction, decoding and signing answer or fail with a JSON-RPC error
// object, and the commands that need the node say so instead of crashing.

namespace {

CRPCTable g_table;

const char* const METHODS[] = {"createrawtransaction", "decoderawtransaction", "decodescript",
                               "combinerawtransaction", "signrawtransactionwithkey", "sendrawtransaction",
                               "testmempoolaccept", "getrawtransaction"};
const char* const KEYS[] = {"txid", "vout", "sequence", "data", "scriptPubKey", "amount", "redeemScript",
                            "witnessScript", "bcrt1qw508d6qejxtdg4y5r3zarvary0c5xw7kygt080"};

void Init()
{
    static ECCVerifyHandle handle;
    ECC_Start();
    SelectParams("regtest");
    RegisterRawTransactionRPCCommands(g_table);
    if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();
}

std::string HexText(FuzzedDataProvider& p)
{
    static const char* const digits = "0123456789abcdef";
    std::string bytes = p.ConsumeRandomLengthString(200);
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    // One draw in sixteen spoils the hex with a character that is no digit and makes the length
    // odd; an exhausted provider draws 0 and so does the same.
    if (p.ConsumeIntegralInRange<int>(0, 15) == 0) out += 'x';
    return out;
}

UniValue RandomValue(FuzzedDataProvider& p, int depth)
{
    // Above depth 2 the array and object cases cannot be drawn, which bounds the recursion:
    // parameters start at depth 0, so values at depth 3 are leaves. Exhausted input draws 0, a
    // null.
    switch (p.ConsumeIntegralInRange<int>(0, depth > 2 ? 4 : 6)) {
    case 0: return NullUniValue;
    case 1: return p.ConsumeBool();
    case 2: return p.ConsumeIntegralInRange<int64_t>(-2, 4294967297);
    case 3: return HexText(p);
    case 4: {
        std::string text = p.ConsumeRandomLengthString(12);
        // Maps each byte into printable ASCII, 0x20 to 0x7e: for 0xff, 255 % 95 is 65, which gives
        // 0x61, an 'a'.
        for (char& c : text) c = static_cast<char>(0x20 + static_cast<unsigned char>(c) % 0x5f);
        return text;
    }
    case 5: {
        UniValue arr(UniValue::VARR);
        for (int n = p.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) arr.push_back(RandomValue(p, depth + 1));
        return arr;
    }
    default: {
        UniValue obj(UniValue::VOBJ);
        for (int n = p.ConsumeIntegralInRange<int>(0, 4); n > 0; --n) {
            // __pushKV appends without looking for the key, so one object can hold the same key
            // twice.
            obj.__pushKV(p.PickValueInArray(KEYS), RandomValue(p, depth + 1));
        }
        return obj;
    }
    }
}

} // namespace

FUZZ_TARGET_INIT(rawtransaction_rpc, Init)
{
    FuzzedDataProvider provider(buffer);
    JSONRPCRequest req;
    // Eight names take one byte from the end of the input: 10 gives 10 % 8 = 2, decodescript.
    req.method = provider.PickValueInArray(METHODS);
    UniValue params(UniValue::VARR);
    for (int n = provider.ConsumeIntegralInRange<int>(0, 4); n > 0; --n) params.push_back(RandomValue(provider, 0));
    req.params = params;
    try {
        const UniValue result = g_table.execute(req);
        assert(result.isStr() || result.isObject() || result.isArray());
    } catch (const UniValue& error) {
        assert(error.isObject() && find_value(error, "code").isNum() && find_value(error, "message").isStr());
    }
}
