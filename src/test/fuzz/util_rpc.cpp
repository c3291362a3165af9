/*
 * Turns each input into one JSON-RPC request and runs it through a command table of its own. Init
 * fills that table and a list of valid encodings of one fixed key; Value and Descriptor mix these
 * with fuzzed text, so arguments are often close enough to valid to get past the first parsing
 * step. One provider feeds every choice, so the order of the draws decides what each input byte
 * means. The target then checks the type of the result or the shape of the thrown error.
 */
#include <chainparams.h>
#include <extkey.h>
#include <key.h>
#include <key_io.h>
#include <pubkey.h>
#include <rpc/misc.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <script/standard.h>
#include <util/strencodings.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <univalue.h>

#include <cassert>
#include <string>
#include <vector>

// Descriptors, derivation ranges, addresses, keys and Base64 signatures built
// from fuzzed pieces through the address, descriptor and message commands:
// each answers or fails with a JSON-RPC error object, never otherwise.

namespace {

CRPCTable g_table;
std::vector<std::string> g_pieces;

const char* const METHODS[] = {"deriveaddresses", "getdescriptorinfo", "verifymessage",
                               "signmessagewithprivkey", "validateaddress", "createmultisig"};
const char* const WRAPPERS[] = {"pk(", "pkh(", "wpkh(", "sh(wpkh(", "wsh(multi(1,", "sh(sortedmulti(2,",
                                "combo(", "addr(", "raw(", "tr(", "mldsa(", ""};
const char* const SUFFIXES[] = {"/0/*", "/*'", "/1/2", "/*h", "/2147483648/*", "/0/*)", ")", "))", "#", ""};

void Init()
{
    // The key work below needs both ECC contexts, and the encoders take their prefixes from the
    // selected chain, so these steps come first.
    static ECCVerifyHandle handle;
    ECC_Start();
    SelectParams("regtest");
    RegisterMiscRPCCommands(g_table);
    // During warmup execute refuses every command with a well-formed error, so the target would
    // pass without reaching any of them.
    if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();

    const std::vector<unsigned char> seed(32, 0x5a);
    CExtKey master;
    master.SetSeed(seed.data(), seed.size());
    assert(master.key.IsValid());
    const CPubKey pub = master.key.GetPubKey();
    g_pieces = {EncodeExtPubKey(master.Neuter()), EncodeExtKey(master), EncodeSecret(master.key),
                HexStr(pub), EncodeDestination(PKHash(pub)), EncodeDestination(WitnessV0KeyHash(pub)),
                "[d34db33f/44'/0'/0']", "76a914", ","};
}

std::string Printable(FuzzedDataProvider& p, size_t max)
{
    std::string text = p.ConsumeRandomLengthString(max);
    // Maps any byte to printable ASCII, 0x20 to 0x7e: 0xff is 255, 255 % 95 is 65, and 32 + 65
    // gives 'a'. The inner cast keeps the remainder from going negative where char is signed.
    for (char& c : text) c = static_cast<char>(0x20 + static_cast<unsigned char>(c) % 0x5f);
    return text;
}

/** A descriptor-shaped text: a wrapper, known keys or fuzzed text, a path. */
std::string Descriptor(FuzzedDataProvider& p)
{
    std::string out = p.PickValueInArray(WRAPPERS);
    for (int n = p.ConsumeIntegralInRange<int>(1, 3); n > 0; --n) {
        out += p.ConsumeBool() ? g_pieces[p.ConsumeIntegralInRange<size_t>(0, g_pieces.size() - 1)]
                               : Printable(p, 16);
        out += p.PickValueInArray(SUFFIXES);
    }
    return out;
}

UniValue Value(FuzzedDataProvider& p)
{
    switch (p.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return NullUniValue;
    // The upper bound is 2^31 + 2, so values fall on both sides of the 32-bit signed limit.
    case 1: return p.ConsumeIntegralInRange<int64_t>(-3, 2147483650);
    case 2: {
        UniValue range(UniValue::VARR);
        for (int n = p.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
            range.push_back(p.ConsumeIntegralInRange<int64_t>(-3, 2147483650));
        }
        return range;
    }
    case 3: {
        // Base64 of fuzzed bytes, sometimes 65 of them like a compact signature.
        std::string bytes = p.ConsumeRandomLengthString(80);
        if (p.ConsumeBool()) bytes.resize(65, '\x1f');
        std::string text = EncodeBase64(bytes);
        // '*' is outside the Base64 alphabet, so this reaches the decoding failure.
        if (p.ConsumeIntegralInRange<int>(0, 7) == 0) text += "*";
        return text;
    }
    case 4: return g_pieces[p.ConsumeIntegralInRange<size_t>(0, g_pieces.size() - 1)];
    case 5: {
        UniValue keys(UniValue::VARR);
        // Elements come from Value itself, so one array can mix numbers, keys, descriptors and
        // further arrays.
        for (int n = p.ConsumeIntegralInRange<int>(0, 4); n > 0; --n) keys.push_back(Value(p));
        return keys;
    }
    case 6: return Printable(p, 40);
    default: return Descriptor(p);
    }
}

} // namespace

FUZZ_TARGET_INIT(util_rpc, Init)
{
    FuzzedDataProvider provider(buffer);
    JSONRPCRequest req;
    req.method = provider.PickValueInArray(METHODS);
    UniValue params(UniValue::VARR);
    for (int n = provider.ConsumeIntegralInRange<int>(0, 4); n > 0; --n) params.push_back(Value(provider));
    req.params = params;
    try {
        const UniValue result = g_table.execute(req);
        assert(result.isStr() || result.isObject() || result.isArray() || result.isBool());
    } catch (const UniValue& error) {
        // Only a thrown UniValue is caught; an exception of another type leaves the target and
        // counts as a failure.
        assert(error.isObject() && find_value(error, "code").isNum() && find_value(error, "message").isStr());
    }
}
