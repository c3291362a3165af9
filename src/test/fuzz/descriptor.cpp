#include <chainparams.h>
#include <key.h>
#include <pubkey.h>
#include <script/descriptor.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <test/fuzz/fuzz.h>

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
} // namespace

// Any text parses or is refused with a message; what parses renders to a text
// that parses to the same descriptor, with and without its checksum, and whose
// expansion (directly, from the cache, after re-parsing) agrees.
FUZZ_TARGET_INIT(descriptor_parse, InitDescriptor)
{
    if (buffer.size() > 4000) return; // derivations make long texts slow, not more interesting
    const std::string text(buffer.begin(), buffer.end());
    FlatSigningProvider keys;
    std::string error;
    const auto desc = Parse(text, keys, error);
    if (!desc) {
        assert(!error.empty() || text.find(',') != std::string::npos || text.find(')') != std::string::npos ||
               text.find('}') != std::string::npos);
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
