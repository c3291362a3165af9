/*
 * Turns the text of one key expression into a provider object and lets that object produce public
 * keys, private keys and text again. ParsePubkey strips an optional bracketed origin and hands the
 * rest to ParsePubkeyInner, which picks a provider for a literal key or for an extended key with a
 * path. Private keys met while parsing go into the caller's FlatSigningProvider under the ID of
 * their public key; the providers keep public data only, so private operations look the key up
 * again through the SigningProvider passed in. The key expression index given at parsing links
 * each provider to its cache entries, so expansions that share a cache must use the same
 * numbering.
 */
#include <script/descriptor/keys.h>

#include <hdkeypath.h>
#include <key_io.h>
#include <key_io/ext_key_text.h>
#include <util/spanparsing.h>
#include <util/strencodings.h>
#include <util/strprintf.h>

#include <algorithm>

namespace descriptor {
namespace {

// Top bit of a path step. Steps are kept as plain uint32_t with this bit as the only mark of
// hardening, so 44' is held as 0x8000002C and 44 as 0x0000002C.
constexpr uint32_t HARDENED_BIT = 0x80000000;

// Always yields 8 hex characters. ToNormalizedString of OriginPubkeyProvider cuts text at a fixed
// offset that relies on this width.
std::string FingerprintHex(const unsigned char fingerprint[4])
{
    return HexStr(Span<const unsigned char>(fingerprint, 4));
}

/** The origin of a key that has none written: its own fingerprint, no path. */
void SetOwnFingerprint(const CPubKey& key, KeyOriginInfo& info)
{
    // The fingerprint is the first 4 bytes of the key's hash ID. Only the fingerprint is written;
    // info.path stays as the caller left it.
    const CKeyID id = key.GetID();
    std::copy(id.begin(), id.begin() + 4, info.fingerprint);
}

/** How an error names a key expression: counted from 1, as a reader counts. */
std::string KeyName(uint32_t key_exp_index)
{
    // Widened to 64 bits before adding 1, so that index 4294967295 gives 4294967296 instead of
    // wrapping to 0.
    return strprintf("Key %u", static_cast<uint64_t>(key_exp_index) + 1);
}

/** Why hex bytes are no public key in ctx; names none of them. */
std::string HexKeyFault(const std::vector<unsigned char>& data, ParseScriptContext ctx)
{
    // The size is tested before data[0] is read, so empty data never reaches the index. A match
    // means that length and header byte agree, which leaves the curve check as the reason for the
    // refusal.
    const bool sized = (data.size() == CPubKey::COMPRESSED_SIZE && (data[0] == 2 || data[0] == 3)) ||
                       (data.size() == CPubKey::SIZE && (data[0] == 4 || data[0] == 6 || data[0] == 7));
    if (sized || (data.size() == 32 && ctx == ParseScriptContext::IN_TR)) return "it is not a point of the curve";
    if (data.size() == 32) return "a 32-byte key is allowed only inside tr()";
    return strprintf("%u bytes of hex are no public key (33 or 65 expected)", data.size());
}

// Handles the text after any origin. Without a slash it tries hex, then a WIF secret, then an
// extended key; with a slash only an extended key can succeed. The order matters: text that is hex
// is settled in the first branch, by a provider or an error, and never reaches the later decoders.
std::unique_ptr<PubkeyProvider> ParsePubkeyInner(uint32_t key_exp_index, const Span<const char>& sp,
                                                 ParseScriptContext ctx, DescriptorSource source,
                                                 FlatSigningProvider& out,
                                                 std::string& error)
{
    std::vector<Span<const char>> split = spanparsing::Split(sp, '/');
    const std::string str(split[0].begin(), split[0].end());
    if (str.empty()) {
        error = "No key provided";
        return nullptr;
    }
    // The other contexts, IN_WPKH, IN_WSH and IN_TR, take compressed keys only. The flag is
    // applied to hex keys and to WIF secrets alike.
    const bool permit_uncompressed = ctx == ParseScriptContext::TOP_LEVEL || ctx == ParseScriptContext::IN_SH;
    if (split.size() == 1) {
        if (IsHex(str)) {
            const std::vector<unsigned char> data = ParseHex(str);
            const CPubKey pubkey(data);
            if (pubkey.IsFullyValid()) {
                if (permit_uncompressed || pubkey.IsCompressed()) {
                    return std::make_unique<ConstPubkeyProvider>(key_exp_index, pubkey, false);
                }
                error = "Uncompressed keys are not allowed";
                return nullptr;
            }
            if (data.size() == 32 && ctx == ParseScriptContext::IN_TR) {
                // An x-only key carries no parity, so the even header 0x02 is put in front: 32
                // bytes become the 33 that CPubKey expects. The flag true passed below makes
                // ToString drop that byte again.
                std::vector<unsigned char> full{0x02};
                full.insert(full.end(), data.begin(), data.end());
                const CPubKey xonly(full);
                if (xonly.IsFullyValid()) return std::make_unique<ConstPubkeyProvider>(key_exp_index, xonly, true);
            }
            error = strprintf("%s is not a valid public key: %s", KeyName(key_exp_index), HexKeyFault(data, ctx));
            return nullptr;
        }
        const CKey key = DecodeSecret(str);
        if (key.IsValid()) {
            if (!permit_uncompressed && !key.IsCompressed()) {
                error = "Uncompressed keys are not allowed";
                return nullptr;
            }
            const CPubKey pubkey = key.GetPubKey();
            // Stored under the public key's ID, the same ID that ToPrivateString and GetPrivKey
            // later ask a signing provider for.
            out.keys.emplace(pubkey.GetID(), key);
            return std::make_unique<ConstPubkeyProvider>(key_exp_index, pubkey, ctx == ParseScriptContext::IN_TR);
        }
    }
    const ExtKeyRules rules = source == DescriptorSource::STORED ? ExtKeyRules::STORED : ExtKeyRules::STANDARD;
    // Both decoders run on the same text, and the checks below go by whichever gave a valid key. A
    // private result takes precedence, since its public half then replaces extpubkey.
    CExtKey extkey = DecodeExtKey(str, nullptr, rules);
    CExtPubKey extpubkey = DecodeExtPubKey(str, nullptr, rules);
    if (!extkey.key.IsValid() && !extpubkey.pubkey.IsValid()) {
        // A path after a plain hex key or WIF secret gets its own message, because a diagnosis of
        // the text as an extended key would mislead. The secret itself stays out of the message.
        if (split.size() > 1 && (IsHex(str) || DecodeSecret(str).IsValid())) {
            error = strprintf("%s is not valid: only an extended key can be followed by a path", KeyName(key_exp_index));
            return nullptr;
        }
        const ExtKeyTextFault fault = DiagnoseExtKeyText(str, rules);
        error = strprintf("%s is not a valid %s: %s", KeyName(key_exp_index), fault.kind,
                          fault.reason.empty() ? "it cannot be read" : fault.reason);
        return nullptr;
    }
    DeriveType type = DeriveType::NONE;
    const std::string last(split.back().begin(), split.back().end());
    if (last == "*") {
        split.pop_back();
        type = DeriveType::UNHARDENED;
    } else if (last == "*'" || last == "*h") {
        split.pop_back();
        type = DeriveType::HARDENED;
    }
    std::vector<uint32_t> path;
    if (!ParseKeyPath(key_exp_index, split, path, error)) return nullptr;
    // Reached only once the path has parsed, so a bad path leaves no private key behind in out.
    // The provider receives the neutered key, and the secret lives only in out.keys.
    if (extkey.key.IsValid()) {
        extpubkey = extkey.Neuter();
        out.keys.emplace(extpubkey.pubkey.GetID(), extkey.key);
    }
    return std::make_unique<ZLP32PubkeyProvider>(key_exp_index, extpubkey, std::move(path), type);
}

} // namespace

bool ParseKeyPath(uint32_t key_exp_index, const std::vector<Span<const char>>& split, std::vector<uint32_t>& out,
                  std::string& error)
{
    // Starts at 1 because split[0] is the key text or, for an origin, the fingerprint. Steps are
    // appended to out as they are read, so after a failure out may hold the steps before the bad
    // one.
    for (size_t i = 1; i < split.size(); ++i) {
        Span<const char> elem = split[i];
        bool hardened = false;
        if (elem.size() > 0 && (elem[elem.size() - 1] == '\'' || elem[elem.size() - 1] == 'h')) {
            elem = elem.first(elem.size() - 1);
            hardened = true;
        }
        const std::string text(elem.begin(), elem.end());
        uint32_t p;
        if (!ParseUInt32(text, &p)) {
            // The text is not quoted: what follows a key may be another key.
            error = strprintf("%s: path element %u is not a valid uint32", KeyName(key_exp_index), i);
            return false;
        }
        // The number must leave the top bit free for the hardened mark. 2147483647' is the highest
        // step and becomes 0xFFFFFFFF; 2147483648 is refused rather than read as hardened 0.
        if (p > 0x7FFFFFFFUL) {
            error = strprintf("Key path value %u is out of range", p);
            return false;
        }
        out.push_back(p | (hardened ? HARDENED_BIT : 0));
    }
    return true;
}

std::unique_ptr<PubkeyProvider> ParsePubkey(uint32_t key_exp_index, const Span<const char>& sp,
                                            ParseScriptContext ctx, DescriptorSource source, FlatSigningProvider& out,
                                            std::string& error)
{
    // Splitting at the closing bracket gives one part when there is no origin and two when there
    // is one: [d34db33f/44']xpub/0 becomes [d34db33f/44' and xpub/0.
    const std::vector<Span<const char>> origin_split = spanparsing::Split(sp, ']');
    if (origin_split.size() > 2) {
        error = "Multiple ']' characters found for a single pubkey";
        return nullptr;
    }
    if (origin_split.size() == 1) return ParsePubkeyInner(key_exp_index, origin_split[0], ctx, source, out, error);
    if (origin_split[0].empty() || origin_split[0][0] != '[') {
        error = strprintf("Key origin start '[ character expected but not found, got '%c' instead",
                          origin_split[0].empty() ? ']' : origin_split[0][0]);
        return nullptr;
    }
    // subspan(1) drops the opening bracket, so slash_split[0] is the fingerprint and the remaining
    // parts are the origin's path, the layout ParseKeyPath expects.
    const std::vector<Span<const char>> slash_split = spanparsing::Split(origin_split[0].subspan(1), '/');
    const std::string fpr_hex(slash_split[0].begin(), slash_split[0].end());
    // The length check, together with the hex check after it, ensures that ParseHex returns
    // exactly 4 bytes; the copy into the fixed info.fingerprint array depends on that.
    if (fpr_hex.size() != 8) {
        error = strprintf("Fingerprint is not 4 bytes (%u characters instead of 8 characters)", fpr_hex.size());
        return nullptr;
    }
    if (!IsHex(fpr_hex)) {
        error = strprintf("%s: fingerprint is not hex", KeyName(key_exp_index));
        return nullptr;
    }
    KeyOriginInfo info;
    const std::vector<unsigned char> fpr_bytes = ParseHex(fpr_hex);
    std::copy(fpr_bytes.begin(), fpr_bytes.end(), info.fingerprint);
    if (!ParseKeyPath(key_exp_index, slash_split, info.path, error)) return nullptr;
    // The inner provider gets the same index as its wrapper, since it is the inner one that reads
    // and writes the cache.
    std::unique_ptr<PubkeyProvider> inner = ParsePubkeyInner(key_exp_index, origin_split[1], ctx, source, out, error);
    if (!inner) return nullptr;
    return std::make_unique<OriginPubkeyProvider>(key_exp_index, std::move(info), std::move(inner));
}

// --- ConstPubkeyProvider

bool ConstPubkeyProvider::GetPubKey(int, const SigningProvider&, CPubKey& key, KeyOriginInfo* info,
                                    const DescriptorCache*, DescriptorCache*) const
{
    key = m_key;
    if (info) {
        *info = KeyOriginInfo{};
        SetOwnFingerprint(m_key, *info);
    }
    return true;
}

std::string ConstPubkeyProvider::ToString() const
{
    // Skips the header byte, so the text is the 32-byte form that is accepted inside tr().
    if (m_is_xonly) return HexStr(Span<const unsigned char>(m_key.data() + 1, 32));
    return HexStr(Span<const unsigned char>(m_key.data(), m_key.size()));
}

bool ConstPubkeyProvider::ToPrivateString(const SigningProvider& arg, std::string& out) const
{
    CKey key;
    if (!arg.GetKey(m_key.GetID(), key)) return false;
    out = EncodeSecret(key);
    return true;
}

bool ConstPubkeyProvider::ToNormalizedString(const SigningProvider&, std::string& out, const DescriptorCache*) const
{
    out = ToString();
    return true;
}

bool ConstPubkeyProvider::GetPrivKey(int, const SigningProvider& arg, CKey& key) const
{
    return arg.GetKey(m_key.GetID(), key);
}

// --- ZLP32PubkeyProvider

ZLP32PubkeyProvider::ZLP32PubkeyProvider(uint32_t key_index, const CExtPubKey& root, std::vector<uint32_t> path,
                                         DeriveType derive)
    : PubkeyProvider(key_index), m_root_xpub(root), m_key_path(std::move(path)), m_derive(derive)
{
    KeyOriginInfo own;
    SetOwnFingerprint(m_root_xpub.pubkey, own);
    std::copy(own.fingerprint, own.fingerprint + 4, m_root_fingerprint);
}

// Rebuilds the extended private key from two sources: the secret from arg, and the depth, parent
// fingerprint, child number and chain code from the stored public root. These fields are the same
// for both halves of an extended key, so nothing but the secret has to be looked up.
bool ZLP32PubkeyProvider::GetExtKey(const SigningProvider& arg, CExtKey& ret) const
{
    CKey key;
    if (!arg.GetKey(m_root_xpub.pubkey.GetID(), key)) return false;
    ret.nDepth = m_root_xpub.nDepth;
    std::copy(m_root_xpub.vchFingerprint, m_root_xpub.vchFingerprint + 4, ret.vchFingerprint);
    ret.nChild = m_root_xpub.nChild;
    ret.chaincode = m_root_xpub.chaincode;
    ret.key = key;
    return true;
}

// True when some step, the wildcard included, cannot be derived from public data. GetPubKey uses
// this to choose between private and public derivation.
bool ZLP32PubkeyProvider::IsHardened() const
{
    if (m_derive == DeriveType::HARDENED) return true;
    return std::any_of(m_key_path.begin(), m_key_path.end(), [](uint32_t step) { return step & HARDENED_BIT; });
}

bool ZLP32PubkeyProvider::DerivePath(const SigningProvider& arg, CExtKey& end, CExtKey* last_hardened) const
{
    if (!GetExtKey(arg, end)) return false;
    for (uint32_t step : m_key_path) {
        CExtKey child;
        if (!end.Derive(child, step)) return false;
        end = child;
        // Overwritten at each hardened step, so the last one wins. For 44'/0'/5 it ends as the key
        // after 0', while end goes on to 5. With no hardened step it is left untouched, and
        // callers can tell by its key being invalid.
        if (last_hardened && (step & HARDENED_BIT)) *last_hardened = end;
    }
    return true;
}

// Finds the key in one of three ways: from read_cache alone when one is given, through the private
// key when a step is hardened, or by public derivation from the root. Each sets final_extkey, and
// the origin and the cache writes that follow are shared by all three.
bool ZLP32PubkeyProvider::GetPubKey(int pos, const SigningProvider& arg, CPubKey& key_out, KeyOriginInfo* final_info,
                                    const DescriptorCache* read_cache, DescriptorCache* write_cache) const
{
    // A negative pos becomes a value with the top bit set, for example -1 becomes 0xFFFFFFFF, and
    // so fails the range test for an unhardened wildcard.
    const uint32_t index = static_cast<uint32_t>(pos);
    // An unhardened position must fit below 2^31; a hardened one gets the bit set.
    if (m_derive == DeriveType::UNHARDENED && (index & HARDENED_BIT)) return false;

    CExtPubKey final_extkey = m_root_xpub;
    CExtPubKey parent_extkey = m_root_xpub;
    CExtPubKey last_hardened_extkey;
    bool have_last_hardened = false;
    bool from_cache = false;
    if (read_cache) {
        // On a hit parent_extkey is still the root and not the key at the end of the path.
        // from_cache therefore suppresses the writes below, which would otherwise record the root
        // as the parent.
        if (read_cache->GetCachedDerivedExtPubKey(m_key_index, index, final_extkey)) {
            from_cache = true;
        } else {
            // A hardened child cannot be computed from a public parent, so a miss is final here.
            // Other types can go on from the cached parent; without a wildcard the parent is
            // itself the answer.
            if (m_derive == DeriveType::HARDENED) return false;
            if (!read_cache->GetCachedParentExtPubKey(m_key_index, parent_extkey)) return false;
            final_extkey = parent_extkey;
            if (m_derive == DeriveType::UNHARDENED && !parent_extkey.Derive(final_extkey, index)) return false;
        }
    } else if (IsHardened()) {
        CExtKey xprv;
        CExtKey last_hardened;
        if (!DerivePath(arg, xprv, &last_hardened)) return false;
        // Taken before the wildcard step, because the cached parent must be the key from which
        // every position is derived.
        parent_extkey = xprv.Neuter();
        if (m_derive != DeriveType::NONE) {
            CExtKey child;
            if (!xprv.Derive(child, m_derive == DeriveType::HARDENED ? (index | HARDENED_BIT) : index)) return false;
            xprv = child;
        }
        final_extkey = xprv.Neuter();
        // Invalid when the wildcard is the only hardened step, since DerivePath covers m_key_path
        // alone.
        if (last_hardened.key.IsValid()) {
            last_hardened_extkey = last_hardened.Neuter();
            have_last_hardened = true;
        }
    } else {
        for (uint32_t step : m_key_path) {
            CExtPubKey child;
            if (!parent_extkey.Derive(child, step)) return false;
            parent_extkey = child;
        }
        final_extkey = parent_extkey;
        if (m_derive == DeriveType::UNHARDENED && !parent_extkey.Derive(final_extkey, index)) return false;
    }

    key_out = final_extkey.pubkey;
    if (final_info) {
        KeyOriginInfo info;
        std::copy(m_root_fingerprint, m_root_fingerprint + 4, info.fingerprint);
        info.path.reserve(m_key_path.size() + 1);
        info.path = m_key_path;
        if (m_derive == DeriveType::UNHARDENED) info.path.push_back(index);
        if (m_derive == DeriveType::HARDENED) info.path.push_back(index | HARDENED_BIT);
        *final_info = std::move(info);
    }

    if (write_cache && !from_cache) {
        // The key of every position of a range: an unhardened one is served from
        // it without the derivation from the parent key.
        if (m_derive != DeriveType::NONE) write_cache->CacheDerivedExtPubKey(m_key_index, index, final_extkey);
        // For a hardened wildcard the parent's public key is of no use in later expansions, so
        // only the per-position keys are stored.
        if (m_derive != DeriveType::HARDENED) {
            write_cache->CacheParentExtPubKey(m_key_index, parent_extkey);
            if (have_last_hardened) write_cache->CacheLastHardenedExtPubKey(m_key_index, last_hardened_extkey);
        }
    }
    return true;
}

std::string ZLP32PubkeyProvider::ToString() const
{
    std::string ret = EncodeExtPubKey(m_root_xpub) + FormatHDKeypath(m_key_path);
    if (m_derive == DeriveType::UNHARDENED) ret += "/*";
    if (m_derive == DeriveType::HARDENED) ret += "/*'";
    return ret;
}

bool ZLP32PubkeyProvider::ToPrivateString(const SigningProvider& arg, std::string& out) const
{
    CExtKey key;
    if (!GetExtKey(arg, key)) return false;
    out = EncodeExtKey(key) + FormatHDKeypath(m_key_path);
    if (m_derive == DeriveType::UNHARDENED) out += "/*";
    if (m_derive == DeriveType::HARDENED) out += "/*'";
    return true;
}

bool ZLP32PubkeyProvider::ToNormalizedString(const SigningProvider& arg, std::string& out,
                                             const DescriptorCache* cache) const
{
    // Searches backwards for the last hardened step. Without one, or with a hardened wildcard,
    // which would need the private key at every position anyway, the text stays as ToString gives
    // it.
    const auto last = std::find_if(m_key_path.rbegin(), m_key_path.rend(),
                                   [](uint32_t step) { return step & HARDENED_BIT; });
    if (m_derive == DeriveType::HARDENED || last == m_key_path.rend()) {
        out = ToString();
        return true;
    }
    // Converts the reverse iterator to a forward index. For 44'/0'/5 the distance rend - last is
    // 2, so i is 1: the origin path takes 44'/0' and rest keeps 5.
    const size_t i = static_cast<size_t>(m_key_path.rend() - last) - 1;
    KeyOriginInfo origin;
    SetOwnFingerprint(m_root_xpub.pubkey, origin);
    origin.path.assign(m_key_path.begin(), m_key_path.begin() + i + 1);
    const std::vector<uint32_t> rest(m_key_path.begin() + i + 1, m_key_path.end());

    CExtPubKey xpub;
    // The cached key makes this work without private keys. Otherwise the path is derived from the
    // root secret, and last_hardened is sure to be set because a hardened step was found above.
    if (!cache || !cache->GetCachedLastHardenedExtPubKey(m_key_index, xpub)) {
        CExtKey end;
        CExtKey last_hardened;
        if (!DerivePath(arg, end, &last_hardened)) return false;
        xpub = last_hardened.Neuter();
    }
    out = "[" + FingerprintHex(origin.fingerprint) + FormatHDKeypath(origin.path) + "]" + EncodeExtPubKey(xpub) +
          FormatHDKeypath(rest);
    if (m_derive == DeriveType::UNHARDENED) out += "/*";
    return true;
}

// Always derives from the root secret and uses no cache. The wildcard step follows the same rule
// as in GetPubKey, so both give halves of the same key pair for a given pos.
bool ZLP32PubkeyProvider::GetPrivKey(int pos, const SigningProvider& arg, CKey& key) const
{
    const uint32_t index = static_cast<uint32_t>(pos);
    if (m_derive == DeriveType::UNHARDENED && (index & HARDENED_BIT)) return false;
    CExtKey extkey;
    if (!DerivePath(arg, extkey, nullptr)) return false;
    if (m_derive != DeriveType::NONE) {
        CExtKey child;
        if (!extkey.Derive(child, m_derive == DeriveType::HARDENED ? (index | HARDENED_BIT) : index)) return false;
        extkey = child;
    }
    key = extkey.key;
    return true;
}

// --- OriginPubkeyProvider

std::string OriginPubkeyProvider::OriginString() const
{
    return FingerprintHex(m_origin_info.fingerprint) + FormatHDKeypath(m_origin_info.path);
}

bool OriginPubkeyProvider::GetPubKey(int pos, const SigningProvider& arg, CPubKey& key, KeyOriginInfo* info,
                                     const DescriptorCache* read_cache, DescriptorCache* write_cache) const
{
    if (!m_inner->GetPubKey(pos, arg, key, info, read_cache, write_cache)) return false;
    if (info) {
        // The inner provider reports an origin that starts at its own root. Replacing the
        // fingerprint and putting the written path in front makes it start at the outer origin:
        // 48' before an inner 0/7 gives 48'/0/7.
        std::copy(m_origin_info.fingerprint, m_origin_info.fingerprint + 4, info->fingerprint);
        info->path.insert(info->path.begin(), m_origin_info.path.begin(), m_origin_info.path.end());
    }
    return true;
}

std::string OriginPubkeyProvider::ToString() const
{
    return "[" + OriginString() + "]" + m_inner->ToString();
}

bool OriginPubkeyProvider::ToPrivateString(const SigningProvider& arg, std::string& out) const
{
    std::string sub;
    if (!m_inner->ToPrivateString(arg, sub)) return false;
    out = "[" + OriginString() + "]" + std::move(sub);
    return true;
}

bool OriginPubkeyProvider::ToNormalizedString(const SigningProvider& arg, std::string& out,
                                              const DescriptorCache* cache) const
{
    std::string sub;
    if (!m_inner->ToNormalizedString(arg, sub, cache)) return false;
    // The inner key was rewritten with an origin of its own: join the two paths
    // under this origin's fingerprint.
    if (!sub.empty() && sub[0] == '[') {
        // 9 is the opening bracket plus 8 fingerprint characters. With origin 11223344/48' and sub
        // [aabbccdd/0']xpub/1, what remains is /0']xpub/1 and the result is
        // [11223344/48'/0']xpub/1. The closing bracket comes from sub, so none is added here.
        out = "[" + OriginString() + sub.substr(9);
    } else {
        out = "[" + OriginString() + "]" + std::move(sub);
    }
    return true;
}

} // namespace descriptor
