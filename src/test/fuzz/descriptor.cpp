#include <base58.h>
#include <chainparams.h>
#include <extkey.h>
#include <key.h>
#include <key_io.h>
#include <key_io/ext_key_text.h>
#include <pubkey.h>
#include <script/descriptor.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <util/strencodings.h>
#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <array>
#include <cassert>
#include <optional>
#include <string>
#include <vector>

namespace {
void InitDescriptor()
{
    static ECCVerifyHandle handle;
    ECC_Start();
    SelectParams("main");
}

/** The scripts at pos, or an empty optional when expansion fails. */
std::optional<std::vector<CScript>> ExpandAt(const Descriptor& desc, int pos, const SigningProvider& provider,
                                             DescriptorCache* cache = nullptr)
{
    std::vector<CScript> scripts;
    FlatSigningProvider out;
    if (!desc.Expand(pos, provider, scripts, out, cache)) return std::nullopt;
    return scripts;
}

/** Whether text holds 8 consecutive characters of key. */
bool Quotes(const std::string& text, const std::string& key)
{
    for (size_t i = 0; i + 8 <= key.size(); ++i) {
        if (text.find(key.substr(i, 8)) != std::string::npos) return true;
    }
    return false;
}
} // namespace

// Any text parses or is refused with a message that is never empty; what parses
// renders to a text that parses to the same descriptor, with and without its
// checksum, and whose expansion (directly, from the cache, after re-parsing) agrees.
FUZZ_TARGET_INIT(descriptor_parse, InitDescriptor)
{
    if (buffer.size() > 4000) return; // derivations make long texts slow, not more interesting
    const std::string text(buffer.begin(), buffer.end());
    FlatSigningProvider keys;
    std::string error;
    const auto desc = Parse(text, keys, error);
    if (!desc) {
        assert(!error.empty());
        return;
    }
    const std::string checksum = GetDescriptorChecksum(text);
    assert(!checksum.empty());
    if (text.find('#') == std::string::npos) {
        FlatSigningProvider keys2;
        assert(Parse(text + "#" + checksum, keys2, error, /*require_checksum=*/true));
    }

    const std::string rendered = desc->ToString();
    FlatSigningProvider public_keys;
    const auto reparsed = Parse(rendered, public_keys, error, /*require_checksum=*/true);
    assert(reparsed);
    assert(reparsed->ToString() == rendered);
    assert(reparsed->IsRange() == desc->IsRange());
    assert(reparsed->IsSolvable() == desc->IsSolvable());
    assert(reparsed->GetOutputType() == desc->GetOutputType());

    std::string priv;
    if (desc->ToPrivateString(keys, priv)) {
        FlatSigningProvider priv_keys;
        const auto from_priv = Parse(priv, priv_keys, error, true);
        assert(from_priv && from_priv->ToString() == rendered);
    }
    std::string normalized;
    if (desc->ToNormalizedString(keys, normalized)) {
        FlatSigningProvider none;
        assert(Parse(normalized, none, error, true));
    }

    for (int pos : {0, 1}) {
        DescriptorCache cache;
        const auto scripts = ExpandAt(*desc, pos, keys, &cache);
        if (!scripts) continue;
        std::vector<CScript> cached;
        FlatSigningProvider out;
        assert(desc->ExpandFromCache(pos, cache, cached, out));
        assert(cached == *scripts);
        // The expansion for ownership: the same scripts and keys, no origins.
        std::vector<CScript> owned;
        FlatSigningProvider lean;
        assert(desc->ExpandScriptsFromCache(pos, cache, owned, lean));
        assert(owned == cached && lean.pubkeys == out.pubkeys && lean.scripts == out.scripts && lean.origins.empty());
        const auto public_scripts = ExpandAt(*reparsed, pos, public_keys);
        if (public_scripts) assert(*public_scripts == *scripts);
        FlatSigningProvider priv_out;
        desc->ExpandPrivate(pos, keys, priv_out);
    }
}

// Inference of any script, bare or behind P2SH/P2WSH that the provider knows,
// never fails; a result that parses expands back to the script.
FUZZ_TARGET_INIT(descriptor_infer, InitDescriptor)
{
    if (buffer.empty()) return;
    const CScript inner(buffer.data() + 1, buffer.data() + buffer.size());
    FlatSigningProvider provider;
    CScript script = inner;
    const int wrap = buffer[0] % 4;
    if (wrap == 1 || wrap == 3) {
        CScript redeem = inner;
        if (wrap == 3) {
            provider.scripts.emplace(CScriptID(inner), inner);
            redeem = GetScriptForDestination(WitnessV0ScriptHash(inner));
        }
        provider.scripts.emplace(CScriptID(redeem), redeem);
        script = GetScriptForDestination(ScriptHash(redeem));
    } else if (wrap == 2) {
        provider.scripts.emplace(CScriptID(inner), inner);
        script = GetScriptForDestination(WitnessV0ScriptHash(inner));
    }
    const auto desc = InferDescriptor(script, provider);
    assert(desc);
    const std::string text = desc->ToString();
    FlatSigningProvider keys;
    std::string error;
    const auto parsed = Parse(text, keys, error, /*require_checksum=*/true);
    if (!parsed) return;
    assert(parsed->ToString() == text);
    const auto scripts = ExpandAt(*parsed, 0, keys);
    assert(scripts && scripts->size() == 1 && (*scripts)[0] == script);
}

// An extended key made of fuzzed bytes and encoded with its checksum, so that the
// decoders' refusals are reached (mutated key text stops at the checksum), in a
// place of a descriptor: where a key may stand it parses exactly when it decodes,
// every refusal has a reason, and no error or public form repeats its text.
FUZZ_TARGET_INIT(descriptor_extended_key, InitDescriptor)
{
    FuzzedDataProvider fdp(buffer);
    static const std::array<std::vector<unsigned char>, 4> VERSIONS = {{
        {0x04, 0x88, 0xAD, 0xE4}, // this network's private keys
        {0x04, 0x88, 0xB2, 0x1E}, // and public keys
        {0x04, 0x35, 0x83, 0x94}, // the test networks'
        {0x04, 0x35, 0x87, 0xCF},
    }};
    const size_t version = fdp.ConsumeIntegralInRange<size_t>(0, VERSIONS.size());
    std::vector<unsigned char> payload = version < VERSIONS.size() ? VERSIONS[version] : fdp.ConsumeBytes(4);
    // Mostly the length of a key, sometimes a byte or two off.
    const int shift = fdp.ConsumeIntegralInRange<int>(-4, 4);
    const size_t size = ZLP32_EXTKEY_SIZE + (shift < -2 ? -1 : shift > 2 ? 1 : 0);
    std::vector<unsigned char> body = fdp.ConsumeBytes(size);
    body.resize(size, 0);
    // The fields the rules look at, often as a valid key has them.
    const uint8_t shape = fdp.ConsumeIntegral<uint8_t>();
    if (shape & 1) body[41] = (shape & 2) ? static_cast<unsigned char>(2 + (body[42] & 1)) : 0;
    if (shape & 4) std::fill(body.begin(), body.begin() + 9, 0);
    payload.insert(payload.end(), body.begin(), body.end());
    const std::string key = EncodeBase58Check(payload);

    static const char* const PATHS[] = {"", "/0", "/0/*", "/1'/*", "/*'", "/x"};
    const std::string path = PATHS[fdp.ConsumeIntegralInRange<size_t>(0, std::size(PATHS) - 1)];
    const std::string k = key + path;
    const std::string other = "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD265TMg7usUDFdp6W1EGMcet8";
    // Places a key may stand, then places where it may not.
    const std::string places[] = {
        "wpkh(" + k + ")", "pk(" + k + ")", "tr(" + k + ")", "sh(wsh(multi(1," + other + "," + k + ")))",
        "tr(" + other + ",{pk(" + other + "),pk([deadbeef/1']" + k + ")})",
        "foo(" + k + ")", "wpkh(" + k + "," + k + ")", "wpkh(" + k + "))" + k, "multi(" + k + "," + other + ")", k,
    };
    constexpr size_t KEY_PLACES = 5;
    const size_t place = fdp.ConsumeIntegralInRange<size_t>(0, std::size(places) - 1);

    for (const DescriptorSource source : {DescriptorSource::USER, DescriptorSource::STORED}) {
        const ExtKeyRules rules = source == DescriptorSource::STORED ? ExtKeyRules::STORED : ExtKeyRules::STANDARD;
        const bool secret = DecodeExtKey(key, nullptr, rules).key.IsValid();
        const bool decodes = secret || DecodeExtPubKey(key, nullptr, rules).pubkey.IsValid();
        const ExtKeyTextFault fault = DiagnoseExtKeyText(key, rules);
        assert(fault.reason.empty() == decodes);
        assert(!fault.kind.empty());

        FlatSigningProvider keys;
        std::string error;
        const auto desc = Parse(places[place], keys, error, /*require_checksum=*/false, source);
        // Text that is also hex is read as a literal key first.
        const bool hex = IsHex(key);
        if (place < KEY_PLACES && path != "/x" && !hex) assert((desc != nullptr) == decodes);
        if (place >= KEY_PLACES) assert(!desc);
        if (!desc) {
            assert(!error.empty());
            assert(!Quotes(error, key));
            if (!decodes && place < KEY_PLACES && !hex) assert(error.find(fault.reason) != std::string::npos);
            continue;
        }
        assert(keys.keys.empty() != secret);
        if (secret) assert(!Quotes(desc->ToString(), key));
    }
}
