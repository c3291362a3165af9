/*
 * Implements the descriptor types: how each is written as text and how it is expanded into output
 * scripts. The base class DescriptorImpl does the common work, recursing through key arguments and
 * nested descriptors, and each type supplies MakeScripts and, where needed, the extra text before
 * its keys. Expansion runs from the inside out: keys are derived first, nested descriptors give
 * their scripts next, and MakeScripts then combines both. What a signer needs besides the output
 * script, such as public keys, redeem scripts and taproot data, is collected in a
 * FlatSigningProvider along the way.
 */
#include <script/descriptor/impl.h>

#include <script/descriptor/checksum.h>
#include <key_io.h>
#include <script/taproot_builder.h>
#include <util/strencodings.h>
#include <util/strprintf.h>

#include <algorithm>
#include <cassert>

namespace descriptor {
namespace {

// Must stay equal to the constant in parse.cpp: InferScript accepts a tree on the understanding
// that MakeScripts below rebuilds its leaves with the same version.
constexpr int TAPROOT_LEAF_TAPSCRIPT = 0xc0;

// Needed because a braced initializer list copies its elements and a unique_ptr cannot be copied.
std::vector<std::unique_ptr<PubkeyProvider>> Vector(std::unique_ptr<PubkeyProvider> p)
{
    std::vector<std::unique_ptr<PubkeyProvider>> ret;
    ret.push_back(std::move(p));
    return ret;
}

std::vector<std::unique_ptr<DescriptorImpl>> Vector(std::unique_ptr<DescriptorImpl> d)
{
    std::vector<std::unique_ptr<DescriptorImpl>> ret;
    ret.push_back(std::move(d));
    return ret;
}

} // namespace

DescriptorImpl::DescriptorImpl(std::vector<std::unique_ptr<PubkeyProvider>> pubkeys, std::string name)
    : m_key_args(std::move(pubkeys)), m_func_name(std::move(name))
{
}

// Used by sh() and wsh(), which pass no keys and exactly one nested descriptor.
DescriptorImpl::DescriptorImpl(std::vector<std::unique_ptr<PubkeyProvider>> pubkeys,
                               std::unique_ptr<DescriptorImpl> script, std::string name)
    : m_key_args(std::move(pubkeys)), m_func_name(std::move(name)), m_subdescriptor_args(Vector(std::move(script)))
{
}

DescriptorImpl::DescriptorImpl(std::vector<std::unique_ptr<PubkeyProvider>> pubkeys,
                               std::vector<std::unique_ptr<DescriptorImpl>> scripts, std::string name)
    : m_key_args(std::move(pubkeys)), m_func_name(std::move(name)), m_subdescriptor_args(std::move(scripts))
{
}

// all_of is true for an empty list, so without an override a descriptor that has no nested ones
// counts as solvable.
bool DescriptorImpl::IsSolvable() const
{
    return std::all_of(m_subdescriptor_args.begin(), m_subdescriptor_args.end(),
                       [](const auto& sub) { return sub->IsSolvable(); });
}

// Nested descriptors count too: wsh(multi(...)) has no keys of its own but is ranged as soon as
// one key in the multi() is.
bool DescriptorImpl::IsRange() const
{
    return std::any_of(m_key_args.begin(), m_key_args.end(), [](const auto& key) { return key->IsRange(); }) ||
           std::any_of(m_subdescriptor_args.begin(), m_subdescriptor_args.end(),
                       [](const auto& sub) { return sub->IsRange(); });
}

// Joins nested descriptors with commas. TRDescriptor overrides this to add the braces of its tree.
bool DescriptorImpl::ToStringSubScriptHelper(const SigningProvider* arg, std::string& ret, StringType type,
                                             const DescriptorCache* cache) const
{
    size_t pos = 0;
    for (const auto& sub : m_subdescriptor_args) {
        if (pos++) ret += ",";
        std::string tmp;
        if (!sub->ToStringHelper(arg, tmp, type, cache)) return false;
        ret += std::move(tmp);
    }
    return true;
}

// Builds name(extra,keys,nested) and recurses for the nested part. out is written only on success,
// so a key that cannot be shown in the requested form leaves it untouched.
bool DescriptorImpl::ToStringHelper(const SigningProvider* arg, std::string& out, StringType type,
                                    const DescriptorCache* cache) const
{
    const std::string extra = ToStringExtra();
    // Non-zero once something stands before the next item, so a comma is needed. multi(2,A,B) has
    // the extra text "2" and starts at 1; sh() has neither extra text nor keys and stays at 0, so
    // no comma precedes its script.
    size_t pos = extra.size() > 0 ? 1 : 0;
    std::string ret = m_func_name + "(" + extra;
    for (const auto& pubkey : m_key_args) {
        if (pos++) ret += ",";
        std::string tmp;
        // The first two cases dereference arg, so only PUBLIC_KEYS may be used with a null
        // provider, as ToString does.
        switch (type) {
        case StringType::NORMALIZED_KEYS:
            if (!pubkey->ToNormalizedString(*arg, tmp, cache)) return false;
            break;
        case StringType::PRIVATE_KEYS:
            if (!pubkey->ToPrivateString(*arg, tmp)) return false;
            break;
        case StringType::PUBLIC_KEYS:
            tmp = pubkey->ToString();
            break;
        }
        ret += std::move(tmp);
    }
    std::string subscript;
    if (!ToStringSubScriptHelper(arg, subscript, type, cache)) return false;
    // The nested part can be empty, as in a tr() without scripts, and must then add no comma.
    if (pos && subscript.size()) ret += ",";
    out = std::move(ret) + std::move(subscript) + ")";
    return true;
}

std::string DescriptorImpl::ToString() const
{
    std::string ret;
    // The result is not tested because the PUBLIC_KEYS case has no failing path of its own.
    ToStringHelper(nullptr, ret, StringType::PUBLIC_KEYS);
    return AddChecksum(ret);
}

bool DescriptorImpl::ToPrivateString(const SigningProvider& arg, std::string& out) const
{
    // On failure the helper leaves out as it was and a checksum is still added, so callers must
    // look at the returned flag before using the text.
    const bool ret = ToStringHelper(&arg, out, StringType::PRIVATE_KEYS);
    out = AddChecksum(out);
    return ret;
}

bool DescriptorImpl::ToNormalizedString(const SigningProvider& arg, std::string& out,
                                        const DescriptorCache* cache) const
{
    const bool ret = ToStringHelper(&arg, out, StringType::NORMALIZED_KEYS, cache);
    out = AddChecksum(out);
    return ret;
}

// Does the work for the three public Expand methods. Keys and nested scripts are first gathered in
// locals, so a failure returns before out or output_scripts is changed, though write_cache may
// already have received entries. With origins false no key origin is requested or recorded.
bool DescriptorImpl::ExpandHelper(int pos, const SigningProvider& arg, const DescriptorCache* read_cache,
                                  std::vector<CScript>& output_scripts, FlatSigningProvider& out,
                                  DescriptorCache* write_cache, bool origins) const
{
    std::vector<std::pair<CPubKey, KeyOriginInfo>> entries;
    entries.reserve(m_key_args.size());
    for (const auto& p : m_key_args) {
        entries.emplace_back();
        if (!p->GetPubKey(pos, arg, entries.back().first, origins ? &entries.back().second : nullptr, read_cache,
                          write_cache)) {
            return false;
        }
    }
    std::vector<CScript> subscripts;
    // Shared by all nested descriptors and merged into out only after each of them has succeeded.
    FlatSigningProvider subprovider;
    for (const auto& subarg : m_subdescriptor_args) {
        std::vector<CScript> outscripts;
        if (!subarg->ExpandHelper(pos, arg, read_cache, outscripts, subprovider, write_cache, origins)) return false;
        // Parents use scripts[0] or pair scripts with depths by position, so a nested descriptor
        // must give exactly one script. The parser keeps to this by allowing combo() at top level
        // only.
        assert(outscripts.size() == 1);
        subscripts.emplace_back(std::move(outscripts[0]));
    }
    if (!m_subdescriptor_args.empty()) out = Merge(out, subprovider);

    std::vector<CPubKey> pubkeys;
    pubkeys.reserve(entries.size());
    for (auto& entry : entries) {
        pubkeys.push_back(entry.first);
        if (origins) out.origins.emplace(entry.first.GetID(), std::make_pair(entry.first, std::move(entry.second)));
    }
    // Replaces what output_scripts held. combo() gives two or four scripts, and tr() can give
    // none.
    output_scripts = MakeScripts(pubkeys, Span<const CScript>(subscripts), out);
    return true;
}

bool DescriptorImpl::Expand(int pos, const SigningProvider& provider, std::vector<CScript>& output_scripts,
                            FlatSigningProvider& out, DescriptorCache* write_cache) const
{
    // Passes no cache to read from, so keys are derived with the provider; write_cache can collect
    // results for a later ExpandFromCache.
    return ExpandHelper(pos, provider, nullptr, output_scripts, out, write_cache);
}

bool DescriptorImpl::ExpandFromCache(int pos, const DescriptorCache& read_cache, std::vector<CScript>& output_scripts,
                                     FlatSigningProvider& out, DescriptorCache* write_cache) const
{
    // The dummy provider holds no keys, so anything that cannot be derived from public data alone
    // has to be in read_cache, or the expansion fails.
    return ExpandHelper(pos, DUMMY_SIGNING_PROVIDER, &read_cache, output_scripts, out, write_cache);
}

bool DescriptorImpl::ExpandScriptsFromCache(int pos, const DescriptorCache& read_cache,
                                            std::vector<CScript>& output_scripts, FlatSigningProvider& out,
                                            DescriptorCache* write_cache) const
{
    return ExpandHelper(pos, DUMMY_SIGNING_PROVIDER, &read_cache, output_scripts, out, write_cache, /*origins=*/false);
}

// Collects what is available instead of failing: a key that the provider cannot supply is skipped.
// For a 2-of-3 multi() with one known private key, out gains that one.
void DescriptorImpl::ExpandPrivate(int pos, const SigningProvider& provider, FlatSigningProvider& out) const
{
    for (const auto& p : m_key_args) {
        CKey key;
        if (!p->GetPrivKey(pos, provider, key)) continue;
        out.keys.emplace(key.GetPubKey().GetID(), key);
    }
    for (const auto& sub : m_subdescriptor_args) sub->ExpandPrivate(pos, provider, out);
}

// --- the types

PKDescriptor::PKDescriptor(std::unique_ptr<PubkeyProvider> prov, bool xonly)
    : DescriptorImpl(Vector(std::move(prov)), "pk"), m_xonly_script(xonly)
{
}

std::vector<CScript> PKDescriptor::MakeScripts(const std::vector<CPubKey>& keys, Span<const CScript>,
                                               FlatSigningProvider&) const
{
    if (m_xonly_script) {
        // Drops the parity byte of a 33-byte key, leaving the 32 bytes that tapscript expects. The
        // result is the 34-byte form InferScript recognises in a leaf.
        const std::vector<unsigned char> xonly(keys[0].begin() + 1, keys[0].end());
        return {CScript() << xonly << OP_CHECKSIG};
    }
    return {GetScriptForRawPubKey(keys[0])};
}

PKHDescriptor::PKHDescriptor(std::unique_ptr<PubkeyProvider> prov) : DescriptorImpl(Vector(std::move(prov)), "pkh") {}

std::vector<CScript> PKHDescriptor::MakeScripts(const std::vector<CPubKey>& keys, Span<const CScript>,
                                                FlatSigningProvider& out) const
{
    const CKeyID id = keys[0].GetID();
    // The script holds only the hash, so the full key is recorded for whoever has to spend or
    // infer it. pk() has no need of this, as its script contains the key.
    out.pubkeys.emplace(id, keys[0]);
    return {GetScriptForDestination(PKHash(id))};
}

WPKHDescriptor::WPKHDescriptor(std::unique_ptr<PubkeyProvider> prov)
    : DescriptorImpl(Vector(std::move(prov)), "wpkh")
{
}

std::vector<CScript> WPKHDescriptor::MakeScripts(const std::vector<CPubKey>& keys, Span<const CScript>,
                                                 FlatSigningProvider& out) const
{
    const CKeyID id = keys[0].GetID();
    out.pubkeys.emplace(id, keys[0]);
    return {GetScriptForDestination(WitnessV0KeyHash(id))};
}

ComboDescriptor::ComboDescriptor(std::unique_ptr<PubkeyProvider> prov)
    : DescriptorImpl(Vector(std::move(prov)), "combo")
{
}

// Gives P2PK and P2PKH for any key and, for a compressed one, P2WPKH and P2SH-P2WPKH as well. An
// uncompressed key therefore yields two scripts instead of four.
std::vector<CScript> ComboDescriptor::MakeScripts(const std::vector<CPubKey>& keys, Span<const CScript>,
                                                  FlatSigningProvider& out) const
{
    std::vector<CScript> ret;
    const CKeyID id = keys[0].GetID();
    out.pubkeys.emplace(id, keys[0]);
    ret.emplace_back(GetScriptForRawPubKey(keys[0]));
    ret.emplace_back(GetScriptForDestination(PKHash(id)));
    if (keys[0].IsCompressed()) {
        const CScript p2wpkh = GetScriptForDestination(WitnessV0KeyHash(id));
        // The P2WPKH script is also the redeem script of the P2SH form below, which shows only its
        // hash.
        out.scripts.emplace(CScriptID(p2wpkh), p2wpkh);
        ret.emplace_back(p2wpkh);
        ret.emplace_back(GetScriptForDestination(ScriptHash(p2wpkh)));
    }
    return ret;
}

MultisigDescriptor::MultisigDescriptor(int threshold, std::vector<std::unique_ptr<PubkeyProvider>> providers,
                                       bool sorted)
    : DescriptorImpl(std::move(providers), sorted ? "sortedmulti" : "multi"), m_required(threshold),
      m_sort_keys(sorted)
{
}

// The threshold goes before the keys, so a 2-of-3 is written as multi(2,A,B,C).
std::string MultisigDescriptor::ToStringExtra() const
{
    return strprintf("%i", m_required);
}

std::vector<CScript> MultisigDescriptor::MakeScripts(const std::vector<CPubKey>& keys, Span<const CScript>,
                                                     FlatSigningProvider&) const
{
    if (m_sort_keys) {
        // Sorts a copy by key bytes, so the order in the text has no effect on the script. This
        // happens at each expansion because the keys of a ranged descriptor, and so their order,
        // change with the position.
        std::vector<CPubKey> sorted_keys(keys);
        std::sort(sorted_keys.begin(), sorted_keys.end());
        return {GetScriptForMultisig(m_required, sorted_keys)};
    }
    return {GetScriptForMultisig(m_required, keys)};
}

SHDescriptor::SHDescriptor(std::unique_ptr<DescriptorImpl> desc) : DescriptorImpl({}, std::move(desc), "sh") {}

std::vector<CScript> SHDescriptor::MakeScripts(const std::vector<CPubKey>&, Span<const CScript> scripts,
                                               FlatSigningProvider& out) const
{
    const CScriptID id(scripts[0]);
    // The output shows only the hash of the nested script, so the script itself is stored under
    // that hash for spending.
    out.scripts.emplace(id, scripts[0]);
    return {GetScriptForDestination(ScriptHash(id))};
}

// A nested descriptor that reports BECH32 makes this P2SH-wrapped segwit. One that reports another
// type, or none at all, makes it LEGACY.
std::optional<OutputType> SHDescriptor::GetOutputType() const
{
    assert(m_subdescriptor_args.size() == 1);
    if (m_subdescriptor_args[0]->GetOutputType() == OutputType::BECH32) return OutputType::P2SH_SEGWIT;
    return OutputType::LEGACY;
}

WSHDescriptor::WSHDescriptor(std::unique_ptr<DescriptorImpl> desc) : DescriptorImpl({}, std::move(desc), "wsh") {}

std::vector<CScript> WSHDescriptor::MakeScripts(const std::vector<CPubKey>&, Span<const CScript> scripts,
                                                FlatSigningProvider& out) const
{
    // Stored under CScriptID, as for sh(), and not under the SHA256 that the output shows;
    // InferScript derives this id from the witness program.
    out.scripts.emplace(CScriptID(scripts[0]), scripts[0]);
    return {GetScriptForDestination(WitnessV0ScriptHash(scripts[0]))};
}

AddressDescriptor::AddressDescriptor(CTxDestination destination)
    : DescriptorImpl({}, "addr"), m_dest(std::move(destination))
{
}

// There are no keys or nested descriptors, so this text is all that stands between the brackets of
// addr().
std::string AddressDescriptor::ToStringExtra() const
{
    return EncodeDestination(m_dest);
}

std::vector<CScript> AddressDescriptor::MakeScripts(const std::vector<CPubKey>&, Span<const CScript>,
                                                    FlatSigningProvider&) const
{
    return {GetScriptForDestination(m_dest)};
}

std::optional<OutputType> AddressDescriptor::GetOutputType() const
{
    return OutputTypeFromDestination(m_dest);
}

RawDescriptor::RawDescriptor(CScript script) : DescriptorImpl({}, "raw"), m_raw_script(std::move(script)) {}

std::string RawDescriptor::ToStringExtra() const
{
    return HexStr(m_raw_script);
}

std::vector<CScript> RawDescriptor::MakeScripts(const std::vector<CPubKey>&, Span<const CScript>,
                                                FlatSigningProvider&) const
{
    return {m_raw_script};
}

// A script that matches no known destination has no output type, so the caller must expect
// nullopt.
std::optional<OutputType> RawDescriptor::GetOutputType() const
{
    CTxDestination dest;
    if (!ExtractDestination(m_raw_script, dest)) return std::nullopt;
    return OutputTypeFromDestination(dest);
}

// Each depth belongs to the nested descriptor at the same index, in left-to-right order of the
// leaves. The parser and InferScript fill both lists in step.
TRDescriptor::TRDescriptor(std::unique_ptr<PubkeyProvider> internal_key,
                           std::vector<std::unique_ptr<DescriptorImpl>> descs, std::vector<int> depths)
    : DescriptorImpl(Vector(std::move(internal_key)), std::move(descs), "tr"), m_depths(std::move(depths))
{
    assert(m_subdescriptor_args.size() == m_depths.size());
}

// Rebuilds the tree from leaves and depths, then tweaks the internal key with it. Without leaves
// the loop does nothing and the output commits to the key alone. An incomplete tree or a key that
// is not on the curve gives an empty list instead of a script.
std::vector<CScript> TRDescriptor::MakeScripts(const std::vector<CPubKey>& keys, Span<const CScript> scripts,
                                               FlatSigningProvider& out) const
{
    assert(m_depths.size() == scripts.size());
    assert(keys.size() == 1);
    TaprootBuilder builder;
    for (size_t pos = 0; pos < m_depths.size(); ++pos) {
        // Leaves must be added in left-to-right order, since the builder finds the tree shape from
        // the depths alone. Tracking keeps each leaf's Merkle path for the spend data read below.
        builder.Add(m_depths[pos], scripts[pos], TAPROOT_LEAF_TAPSCRIPT, /*track=*/true);
    }
    if (!builder.IsComplete()) return {};
    const XOnlyPubKey xpk(Span<const unsigned char>(keys[0].data() + 1, 32));
    // Has to come before Finalize, which computes the tweak and needs a valid point; the output
    // key exists only after Finalize.
    if (!xpk.IsFullyValid()) return {};
    builder.Finalize(xpk);
    const WitnessV1Taproot output = builder.GetOutput();
    // Merged rather than assigned, so that data already held for the same output is kept.
    out.taproot_outputs[output].Merge(builder.GetSpendData());
    return {GetScriptForDestination(output)};
}

// The reverse of the loop in ParseTr: turns the list of depths back into nested braces. Depths 1,
// 2, 2 with leaves A, B, C give {A,{B,C}}.
bool TRDescriptor::ToStringSubScriptHelper(const SigningProvider* arg, std::string& ret, StringType type,
                                           const DescriptorCache* cache) const
{
    if (m_depths.empty()) return true;
    std::vector<bool> path;
    for (size_t pos = 0; pos < m_depths.size(); ++pos) {
        if (pos) ret += ',';
        // path holds one flag per level, true once the left half there is written, plus an entry
        // for the root. That extra entry gets no brace, so a single leaf of depth 0 is written
        // bare.
        while (static_cast<int>(path.size()) <= m_depths[pos]) {
            if (!path.empty()) ret += '{';
            path.push_back(false);
        }
        std::string tmp;
        if (!m_subdescriptor_args[pos]->ToStringHelper(arg, tmp, type, cache)) return false;
        ret += std::move(tmp);
        // A finished right half closes its level and perhaps those above it. After C in the
        // example two braces close, and only the root entry remains.
        while (!path.empty() && path.back()) {
            if (path.size() > 1) ret += '}';
            path.pop_back();
        }
        if (!path.empty()) path.back() = true;
    }
    return true;
}

} // namespace descriptor
