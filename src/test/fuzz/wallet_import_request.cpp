// Fuzzed import requests through the two bulk import commands of the wallet
// command table: importmulti on a legacy wallet and importdescriptors on a
// descriptor wallet, each fresh per input over an in-memory database (with or
// without private keys) and attached to the regtest chain of node_stack.h. A
// request is built field by field from the input: descriptor texts from templates
// over fixed keys or the fuzzer's own text, with the node's checksum or without
// it, so that they reach the descriptor parser; scripts, addresses, public and
// private keys, flags of the right type or not, labels, ranges (kept small:
// their work is the caller's choice) and timestamps. Either command answers an
// array with one result object per request, or an error for the whole call;
// nothing may crash.
#include <chainparams.h>
#include <extkey.h>
#include <interfaces/chain.h>
#include <key.h>
#include <key_io.h>
#include <pubkey.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <script/descriptor.h>
#include <script/standard.h>
#include <univalue.h>
#include <util/args.h>
#include <util/strencodings.h>
#include <util/translation.h>
#include <wallet/context.h>
#include <wallet/rpcwallet.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/node_setup.h>
#include <test/fuzz/node_stack.h>
#include <test/fuzz/provider.h>

#include <array>
#include <cassert>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Stack {
    fuzz_node::ChainStack chain;
    std::unique_ptr<interfaces::Chain> chain_interface;
    wallet::WalletContext context;
    const CRPCCommand* importmulti{nullptr};
    const CRPCCommand* importdescriptors{nullptr};
    std::vector<CKey> keys;
    std::vector<std::string> pubkeys;
    std::vector<std::string> wifs;
    std::string xprv;
    std::string xpub;
};
Stack* g_stack = nullptr;

void Initialize()
{
    fuzz_node::SetUpNode();
    gArgs.ForceSetArg("-keypool", "2");
    static Stack stack;
    stack.chain_interface = interfaces::MakeChain(stack.chain.node);
    stack.context.chain = stack.chain_interface.get();
    stack.context.args = &gArgs;
    for (const CRPCCommand& c : wallet::GetWalletRPCCommands()) {
        if (c.name == "importmulti") stack.importmulti = &c;
        if (c.name == "importdescriptors") stack.importdescriptors = &c;
    }
    assert(stack.importmulti && stack.importdescriptors);
    for (unsigned char n = 1; n <= 3; ++n) {
        std::vector<unsigned char> secret(32, n);
        CKey key;
        key.Set(secret.begin(), secret.end(), /*compressed=*/n != 3);
        stack.keys.push_back(key);
        stack.pubkeys.push_back(HexStr(key.GetPubKey()));
        stack.wifs.push_back(EncodeSecret(key));
    }
    CExtKey master;
    const std::vector<unsigned char> seed(32, 0x5a);
    master.SetSeed(seed.data(), seed.size());
    stack.xprv = EncodeExtKey(master);
    stack.xpub = EncodeExtPubKey(master.Neuter());
    g_stack = &stack;
    if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();
}

/** A key expression: a fixed key (public, private, x-only), an extended key with
 *  a path, or the fuzzer's text. */
std::string KeyExpression(FuzzedDataProvider& provider)
{
    const size_t i = provider.ConsumeIntegralInRange<size_t>(0, g_stack->keys.size() - 1);
    switch (provider.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return g_stack->pubkeys[i];
    case 1: return g_stack->wifs[i];
    case 2: return g_stack->pubkeys[i].substr(2);
    case 3: return g_stack->xpub + "/0/*";
    case 4: return g_stack->xprv + "/1/*";
    case 5: return g_stack->xprv + "/0'/*'";
    case 6: return "[deadbeef/1h]" + g_stack->xpub + "/" + std::to_string(provider.ConsumeIntegral<uint8_t>());
    default: return provider.ConsumeRandomLengthString(80);
    }
}

std::string DescriptorText(FuzzedDataProvider& provider, int depth = 0)
{
    const std::string k = KeyExpression(provider);
    const int kind = provider.ConsumeIntegralInRange<int>(0, depth < 2 ? 12 : 8);
    switch (kind) {
    case 0: return "pk(" + k + ")";
    case 1: return "pkh(" + k + ")";
    case 2: return "wpkh(" + k + ")";
    case 3: return "combo(" + k + ")";
    case 4: return "tr(" + k + ")";
    case 5: return "multi(" + std::to_string(provider.ConsumeIntegralInRange<int>(0, 3)) + "," + k + "," +
                   KeyExpression(provider) + ")";
    case 6: return "raw(" + HexStr(provider.ConsumeRandomLengthBytes(40)) + ")";
    case 7: return "addr(" + provider.ConsumeRandomLengthString(70) + ")";
    case 8: return provider.ConsumeRandomLengthString(200);
    case 9: return "sh(" + DescriptorText(provider, depth + 1) + ")";
    case 10: return "wsh(" + DescriptorText(provider, depth + 1) + ")";
    case 11: return "sortedmulti(2," + k + "," + KeyExpression(provider) + "," + KeyExpression(provider) + ")";
    default: return "tr(" + k + ",pk(" + KeyExpression(provider) + "))";
    }
}

/** A value of the type a boolean field takes, or sometimes of another. */
UniValue FlagValue(FuzzedDataProvider& provider)
{
    switch (provider.ConsumeIntegralInRange<int>(0, 15)) {
    case 0: return UniValue("true");
    case 1: return UniValue(1);
    default: return UniValue(provider.ConsumeBool());
    }
}

UniValue RangeValue(FuzzedDataProvider& provider)
{
    switch (provider.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return UniValue(provider.ConsumeIntegralInRange<int64_t>(-2, 8));
    case 1: {
        UniValue range(UniValue::VARR);
        const int64_t begin = provider.ConsumeIntegralInRange<int64_t>(-1, 6);
        range.push_back(begin);
        range.push_back(begin + provider.ConsumeIntegralInRange<int64_t>(-1, 4));
        return range;
    }
    case 2: {
        // The limits of a range, refused before any position is expanded.
        UniValue range(UniValue::VARR);
        range.push_back(provider.ConsumeBool() ? int64_t{0} : int64_t{0x7fffffff});
        range.push_back(provider.PickValueInArray<int64_t>({int64_t{1000000}, int64_t{0x7fffffff}, int64_t{0x80000000}}));
        return range;
    }
    case 3: return UniValue(1.5);
    case 4: return UniValue("5");
    default: return UniValue(UniValue::VOBJ);
    }
}

UniValue TimestampValue(FuzzedDataProvider& provider)
{
    switch (provider.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return UniValue(0);
    case 1: return UniValue(provider.ConsumeIntegral<int64_t>());
    case 2: return UniValue("NOW");
    case 3: return UniValue(2.5);
    case 4: return UniValue();
    default: return UniValue("now");
    }
}

/** Hex or not: a fixed script kind over the fixed keys, or the fuzzer's bytes. */
UniValue ScriptValue(FuzzedDataProvider& provider)
{
    const CPubKey& pubkey = g_stack->keys[provider.ConsumeIntegralInRange<size_t>(0, g_stack->keys.size() - 1)].GetPubKey();
    CScript script;
    switch (provider.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: script = GetScriptForDestination(PKHash(pubkey)); break;
    case 1: script = GetScriptForDestination(WitnessV0KeyHash(pubkey)); break;
    case 2: script = GetScriptForDestination(ScriptHash(GetScriptForDestination(WitnessV0KeyHash(pubkey)))); break;
    case 3: script = GetScriptForRawPubKey(pubkey); break;
    case 4: script = GetScriptForMultisig(1, {pubkey, g_stack->keys[0].GetPubKey()}); break;
    case 5: return UniValue(provider.ConsumeRandomLengthString(40));
    default: {
        const std::vector<uint8_t> bytes = provider.ConsumeRandomLengthBytes(60);
        script = CScript(bytes.begin(), bytes.end());
    }
    }
    if (provider.ConsumeBool()) {
        // The P2SH or P2WSH wrapper of the script instead of the script itself.
        script = provider.ConsumeBool() ? GetScriptForDestination(ScriptHash(script))
                                        : GetScriptForDestination(WitnessV0ScriptHash(script));
    }
    return UniValue(HexStr(script));
}

UniValue KeyList(FuzzedDataProvider& provider, bool private_keys)
{
    if (provider.ConsumeIntegralInRange<int>(0, 7) == 0) return UniValue(private_keys ? g_stack->wifs[0] : "02");
    UniValue list(UniValue::VARR);
    const int n = provider.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < n; ++i) {
        const size_t k = provider.ConsumeIntegralInRange<size_t>(0, g_stack->keys.size());
        if (k == g_stack->keys.size()) {
            list.push_back(provider.ConsumeRandomLengthString(70));
        } else {
            list.push_back(private_keys ? g_stack->wifs[k] : g_stack->pubkeys[k]);
        }
    }
    return list;
}

UniValue Request(FuzzedDataProvider& provider, bool descriptor_wallet)
{
    UniValue request(UniValue::VOBJ);
    const uint16_t fields = provider.ConsumeIntegral<uint16_t>();
    // Descriptor wallets always get a descriptor; legacy ones mostly one of a
    // descriptor and a script, sometimes both or neither.
    const bool odd = ((fields >> 14) & 3) == 3; // then both when bit 2 is set, else neither
    const bool with_desc = descriptor_wallet || (odd ? (fields & 4) != 0 : (fields & 1) != 0);
    const bool with_script = !descriptor_wallet && (odd ? (fields & 4) != 0 : (fields & 1) == 0);
    if (with_desc) {
        std::string text = DescriptorText(provider);
        if (!(fields & 2)) {
            const std::string checksum = GetDescriptorChecksum(text);
            if (!checksum.empty()) text += "#" + checksum;
        }
        request.pushKV("desc", text);
    }
    if (with_script) {
        if (provider.ConsumeBool()) {
            request.pushKV("scriptPubKey", ScriptValue(provider));
        } else {
            UniValue address(UniValue::VOBJ);
            CTxDestination dest = PKHash(g_stack->keys[0].GetPubKey());
            switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: dest = WitnessV0KeyHash(g_stack->keys[1].GetPubKey()); break;
            case 1: dest = WitnessV2MLDSA(uint256::ONE); break;
            case 2: {
                const CPubKey pubkey = g_stack->keys[0].GetPubKey();
                dest = WitnessV1Taproot(XOnlyPubKey(Span<const unsigned char>(pubkey.begin() + 1, 32)));
                break;
            }
            default: break;
            }
            address.pushKV("address", provider.ConsumeBool() ? EncodeDestination(dest)
                                                             : provider.ConsumeRandomLengthString(70));
            request.pushKV("scriptPubKey", address);
        }
    }
    if (fields & 8) request.pushKV("timestamp", TimestampValue(provider));
    if (fields & 16) request.pushKV("range", RangeValue(provider));
    if (fields & 32) request.pushKV("internal", FlagValue(provider));
    if (fields & 64) {
        request.pushKV("label", provider.ConsumeIntegralInRange<int>(0, 7) ? UniValue(provider.ConsumeRandomLengthString(20))
                                                                           : UniValue(3));
    }
    if (fields & 128) request.pushKV(descriptor_wallet ? "active" : "watchonly", FlagValue(provider));
    if (!descriptor_wallet) {
        if (fields & 256) request.pushKV("keypool", FlagValue(provider));
        if (fields & 512) request.pushKV("redeemscript", ScriptValue(provider));
        if (fields & 1024) request.pushKV("witnessscript", ScriptValue(provider));
        if (fields & 2048) request.pushKV("pubkeys", KeyList(provider, false));
        if (fields & 4096) request.pushKV("keys", KeyList(provider, true));
    } else if (fields & 256) {
        request.pushKV("next_index", provider.ConsumeIntegralInRange<int64_t>(-1, 8));
    }
    // Mostly a valid timestamp, so most requests reach the import itself.
    if (!request.exists("timestamp") && !(fields & 8192)) request.pushKV("timestamp", "now");
    return request;
}

} // namespace

FUZZ_TARGET_INIT(wallet_import_request, Initialize)
{
    FuzzedDataProvider provider(buffer);
    const bool descriptor_wallet = provider.ConsumeBool();
    uint64_t flags = provider.ConsumeBool() ? wallet::WALLET_FLAG_DISABLE_PRIVATE_KEYS : wallet::WALLET_FLAG_BLANK_WALLET;
    if (descriptor_wallet) flags |= wallet::WALLET_FLAG_DESCRIPTORS;

    bilingual_str error;
    std::vector<bilingual_str> warnings;
    std::shared_ptr<wallet::CWallet> w = wallet::CWallet::Create(
        g_stack->chain_interface.get(), "import", wallet::CreateMockWalletDatabase(), flags, error, warnings);
    assert(w);
    assert(wallet::AddWallet(w));

    JSONRPCRequest request;
    request.method = descriptor_wallet ? "importdescriptors" : "importmulti";
    request.uri = "/wallet/import";
    request.context = &g_stack->context;
    request.params = UniValue(UniValue::VARR);
    UniValue requests(UniValue::VARR);
    const int n = provider.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < n; ++i) requests.push_back(Request(provider, descriptor_wallet));
    request.params.push_back(requests);
    if (!descriptor_wallet) {
        UniValue options(UniValue::VOBJ);
        options.pushKV("rescan", provider.ConsumeBool());
        request.params.push_back(options);
    }

    const CRPCCommand& command = descriptor_wallet ? *g_stack->importdescriptors : *g_stack->importmulti;
    try {
        UniValue result;
        (void)command.handler(request, result, /*last_handler=*/true);
        assert(result.isArray() && result.size() == requests.size());
        for (size_t i = 0; i < result.size(); ++i) {
            assert(result[i]["success"].isBool());
            assert(result[i]["success"].get_bool() != result[i].exists("error"));
        }
    } catch (const UniValue&) {
    } catch (const std::exception&) {
    }
    wallet::RemoveWallet(w, std::nullopt);
    wallet::UnloadWallet(std::move(w));
}
