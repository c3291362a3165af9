/*
 * Turns descriptor text into a tree of DescriptorImpl objects and, in the other direction, finds a
 * descriptor for a given output script. Parse handles the checksum, then ParseScript takes one
 * expression, picks the type by function name and calls itself for the script inside sh() or
 * wsh(); ParseTr and ParseScript call each other for tr() leaves. The context passed down decides
 * which functions are allowed, and one key_exp_index shared by reference numbers the keys across
 * the whole text. A failing parser returns nullptr with the reason in error. InferScript asks a
 * SigningProvider for the keys and scripts behind hashes and falls back to addr() or raw().
 */
#include <script/descriptor.h>
#include <script/descriptor/impl.h>
#include <script/descriptor/keys.h>

#include <crypto/ripemd160.h>
#include <key_io.h>
#include <script/taproot_builder.h>
#include <util/spanparsing.h>
#include <util/strencodings.h>
#include <util/strprintf.h>

#include <algorithm>
#include <cassert>

namespace descriptor {
namespace {

using spanparsing::Const;
using spanparsing::Expr;
using spanparsing::Func;

constexpr unsigned int MAX_DESCRIPTOR_MULTISIG_KEYS = 20;
// Applies to multi() at top level only. Inside sh() the script size is the limit, and inside wsh()
// the general cap of 20 keys.
constexpr unsigned int MAX_BARE_MULTISIG_KEYS = 3;
// A P2SH redeem script is pushed as one stack element when it is spent, and consensus limits such
// an element to 520 bytes.
constexpr unsigned int MAX_P2SH_SCRIPT_SIZE = 520;
// The deepest Merkle path a taproot control block can carry, so a leaf below this depth could not
// be spent.
constexpr size_t MAX_TR_NESTING = 128;
// InferScript gives up on a tree with any other leaf version, because TRDescriptor::MakeScripts
// builds each leaf with this one.
constexpr int TAPROOT_LEAF_TAPSCRIPT = 0xc0;

/** Text of the user's that an error may quote: too short to hold a useful part of
 *  a key, which can stand wherever the text is not as expected. */
bool Quotable(Span<const char> text) { return text.size() < 8; }

/** A function name an error may quote: a lowercase word of at most the length of
 *  the longest name, which no key text is. */
bool QuotableName(Span<const char> name)
{
    // The test for an empty name is needed because all_of is true for an empty range; text that
    // starts with '(' gives such a name.
    return !name.empty() && name.size() <= 11 &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

/** A function of one key argument has no ',' in it (no key expression holds one). */
bool SingleKey(Span<const char> inside, const char* func, std::string& error)
{
    // Without this test the whole list, commas included, would go to ParsePubkey as one key. An
    // empty argument passes here and is left for ParsePubkey to judge.
    if (std::find(inside.begin(), inside.end(), ',') == inside.end()) return true;
    error = strprintf("%s() takes one key, but more than one argument was given", func);
    return false;
}

// Reads "threshold,key,key,..." with the function name and brackets already removed. Keys are
// parsed before the threshold is compared with their number, so a bad key is reported ahead of a
// threshold that is too large. On success key_exp_index has moved on by the number of keys.
std::unique_ptr<DescriptorImpl> ParseMultisig(uint32_t& key_exp_index, Span<const char> inside, bool sorted,
                                              ParseScriptContext ctx, DescriptorSource source, FlatSigningProvider& out,
                                              std::string& error)
{
    // Expr stops before the first comma outside brackets, so inside is left as ",KEY,KEY" and each
    // turn of the loop below can expect a comma first.
    const Span<const char> threshold_text = Expr(inside);
    uint32_t thres;
    if (!ParseUInt32(std::string(threshold_text.begin(), threshold_text.end()), &thres)) {
        if (Quotable(threshold_text)) {
            error = strprintf("Multi threshold '%s' is not valid", std::string(threshold_text.begin(), threshold_text.end()));
        } else {
            error = "Multi threshold is not valid: the first argument must be a number";
        }
        return nullptr;
    }
    std::vector<std::unique_ptr<PubkeyProvider>> providers;
    size_t script_size = 0;
    // With a threshold alone, as in multi(1), the loop does not run and the empty list is rejected
    // below.
    while (inside.size()) {
        if (!Const(",", inside)) {
            error = strprintf("Multi: expected ',', got '%c'", inside[0]);
            return nullptr;
        }
        const Span<const char> arg = Expr(inside);
        std::unique_ptr<PubkeyProvider> pk = ParsePubkey(key_exp_index, arg, ctx, source, out, error);
        if (!pk) return nullptr;
        // Each key takes its own bytes plus one for the push opcode: a 33-byte key adds 34.
        script_size += pk->GetSize() + 1;
        providers.emplace_back(std::move(pk));
        key_exp_index++;
    }
    if (providers.empty() || providers.size() > MAX_DESCRIPTOR_MULTISIG_KEYS) {
        error = strprintf("Cannot have %u keys in multisig; must have between 1 and %d keys, inclusive",
                          providers.size(), MAX_DESCRIPTOR_MULTISIG_KEYS);
        return nullptr;
    }
    if (thres < 1) {
        error = strprintf("Multisig threshold cannot be %d, must be at least 1", thres);
        return nullptr;
    }
    if (thres > providers.size()) {
        error = strprintf("Multisig threshold cannot be larger than the number of keys; threshold is %d but only "
                          "%u keys specified",
                          thres, providers.size());
        return nullptr;
    }
    if (ctx == ParseScriptContext::TOP_LEVEL && providers.size() > MAX_BARE_MULTISIG_KEYS) {
        error = strprintf("Cannot have %u pubkeys in bare multisig; only at most %d pubkeys", providers.size(),
                          MAX_BARE_MULTISIG_KEYS);
        return nullptr;
    }
    // The 3 stands for the opcodes of the threshold, the key count and OP_CHECKMULTISIG. Fifteen
    // 33-byte keys give 15 * 34 + 3 = 513 bytes and fit; sixteen give 547 and do not. Inside
    // sh(wsh()) the context is IN_WSH, so this limit does not apply there.
    if (ctx == ParseScriptContext::IN_SH && script_size + 3 > MAX_P2SH_SCRIPT_SIZE) {
        error = strprintf("P2SH script is too large, %d bytes is larger than %d bytes", script_size + 3,
                          MAX_P2SH_SCRIPT_SIZE);
        return nullptr;
    }
    // The checks above leave thres between 1 and 20, so the cast to int cannot change its value.
    return std::make_unique<MultisigDescriptor>(static_cast<int>(thres), std::move(providers), sorted);
}

// Declared ahead because ParseScript and ParseTr call each other.
std::unique_ptr<DescriptorImpl> ParseTr(uint32_t& key_exp_index, Span<const char> inside, DescriptorSource source,
                                        FlatSigningProvider& out,
                                        std::string& error);

// Takes one expression off the front of sp and tries the function names in turn. Func strips
// "name(" and ")" from expr when it matches and leaves expr alone otherwise, so a failed test does
// not disturb the next one. What remains in sp is for the caller to check.
std::unique_ptr<DescriptorImpl> ParseScript(uint32_t& key_exp_index, Span<const char>& sp, ParseScriptContext ctx,
                                            DescriptorSource source, FlatSigningProvider& out, std::string& error)
{
    const bool top = ctx == ParseScriptContext::TOP_LEVEL;
    const bool in_sh = ctx == ParseScriptContext::IN_SH;
    const bool in_wsh = ctx == ParseScriptContext::IN_WSH;
    Span<const char> expr = Expr(sp);
    // No context test here: pk() is allowed everywhere. In a tr() leaf the flag passed to
    // PKDescriptor selects the script with a 32-byte x-only key.
    if (Func("pk", expr)) {
        if (!SingleKey(expr, "pk", error)) return nullptr;
        std::unique_ptr<PubkeyProvider> pubkey = ParsePubkey(key_exp_index, expr, ctx, source, out, error);
        if (!pubkey) return nullptr;
        ++key_exp_index;
        return std::make_unique<PKDescriptor>(std::move(pubkey), ctx == ParseScriptContext::IN_TR);
    }
    // The context is tested before Func, here and in the pairs below. If Func ran first it would
    // strip expr even where the function is not allowed, and the else branch could no longer
    // recognise the name to give its specific error.
    if ((top || in_sh || in_wsh) && Func("pkh", expr)) {
        if (!SingleKey(expr, "pkh", error)) return nullptr;
        std::unique_ptr<PubkeyProvider> pubkey = ParsePubkey(key_exp_index, expr, ctx, source, out, error);
        if (!pubkey) return nullptr;
        ++key_exp_index;
        return std::make_unique<PKHDescriptor>(std::move(pubkey));
    } else if (Func("pkh", expr)) {
        error = "Can only have pkh at top level, in sh(), or in wsh()";
        return nullptr;
    }
    if (top && Func("combo", expr)) {
        if (!SingleKey(expr, "combo", error)) return nullptr;
        std::unique_ptr<PubkeyProvider> pubkey = ParsePubkey(key_exp_index, expr, ctx, source, out, error);
        if (!pubkey) return nullptr;
        ++key_exp_index;
        return std::make_unique<ComboDescriptor>(std::move(pubkey));
    } else if (Func("combo", expr)) {
        error = "Can only have combo() at top level";
        return nullptr;
    }
    // When this matches, expr is already stripped, and the || below keeps Func from being tried on
    // the bare arguments.
    const bool sorted_multi = Func("sortedmulti", expr);
    if (sorted_multi || Func("multi", expr)) {
        if (!(top || in_sh || in_wsh)) {
            error = "Can only have multi/sortedmulti at top level, in sh(), or in wsh()";
            return nullptr;
        }
        return ParseMultisig(key_exp_index, expr, sorted_multi, ctx, source, out, error);
    }
    if ((top || in_sh) && Func("wpkh", expr)) {
        if (!SingleKey(expr, "wpkh", error)) return nullptr;
        // Passes IN_WPKH instead of ctx, so that ParsePubkey can tell a key for wpkh() from one in
        // the surrounding context.
        std::unique_ptr<PubkeyProvider> pubkey =
            ParsePubkey(key_exp_index, expr, ParseScriptContext::IN_WPKH, source, out, error);
        if (!pubkey) return nullptr;
        ++key_exp_index;
        return std::make_unique<WPKHDescriptor>(std::move(pubkey));
    } else if (Func("wpkh", expr)) {
        error = "Can only have wpkh() at top level or inside sh()";
        return nullptr;
    }
    if (top && Func("sh", expr)) {
        std::unique_ptr<DescriptorImpl> desc =
            ParseScript(key_exp_index, expr, ParseScriptContext::IN_SH, source, out, error);
        if (!desc) return nullptr;
        // The nested call advanced expr past one expression. For sh(pk(A),pk(B)) it leaves
        // ",pk(B)", which is caught here.
        if (expr.size()) {
            error = "sh() takes one script, but more text follows it";
            return nullptr;
        }
        return std::make_unique<SHDescriptor>(std::move(desc));
    } else if (Func("sh", expr)) {
        error = "Can only have sh() at top level";
        return nullptr;
    }
    if ((top || in_sh) && Func("wsh", expr)) {
        std::unique_ptr<DescriptorImpl> desc =
            ParseScript(key_exp_index, expr, ParseScriptContext::IN_WSH, source, out, error);
        if (!desc) return nullptr;
        if (expr.size()) {
            error = "wsh() takes one script, but more text follows it";
            return nullptr;
        }
        return std::make_unique<WSHDescriptor>(std::move(desc));
    } else if (Func("wsh", expr)) {
        error = "Can only have wsh() at top level or inside sh()";
        return nullptr;
    }
    if (top && Func("addr", expr)) {
        const CTxDestination dest = DecodeDestination(std::string(expr.begin(), expr.end()));
        if (!IsValidDestination(dest)) {
            error = "Address is not valid";
            return nullptr;
        }
        return std::make_unique<AddressDescriptor>(dest);
    } else if (Func("addr", expr)) {
        error = "Can only have addr() at top level";
        return nullptr;
    }
    if (top && Func("tr", expr)) {
        return ParseTr(key_exp_index, expr, source, out, error);
    } else if (Func("tr", expr)) {
        error = "Can only have tr at top level";
        return nullptr;
    }
    if (top && Func("raw", expr)) {
        const std::string str(expr.begin(), expr.end());
        if (!IsHex(str)) {
            error = "Raw script is not hex";
            return nullptr;
        }
        const std::vector<unsigned char> bytes = ParseHex(str);
        return std::make_unique<RawDescriptor>(CScript(bytes.begin(), bytes.end()));
    } else if (Func("raw", expr)) {
        error = "Can only have raw() at top level";
        return nullptr;
    }
    if (in_sh) {
        error = "A function is needed within P2SH";
    } else if (in_wsh) {
        error = "A function is needed within P2WSH";
    } else {
        // Only the name is quoted, and only when it looks like one: the whole
        // expression, or what stands where a name should, may be a key.
        const auto open = std::find(expr.begin(), expr.end(), '(');
        // Without a '(' the search ends at expr.end() and name is the whole expression. A hex key
        // typed with no function around it lands here and is too long for QuotableName, so it is
        // not echoed.
        const Span<const char> name = expr.first(static_cast<size_t>(open - expr.begin()));
        if (expr.empty()) {
            error = "A descriptor function is expected, but the text is empty";
        } else if (QuotableName(name)) {
            error = strprintf("%s is not a valid descriptor function", std::string(name.begin(), name.end()));
        } else {
            error = "A descriptor function is expected, such as wpkh(KEY); the text is not one";
        }
    }
    return nullptr;
}

// Parses the internal key and then an optional script tree, flattening the tree into leaves in
// left-to-right order with a depth for each. For tr(K,{pk(A),{pk(B),pk(C)}}) the depths are 1, 2,
// 2. The internal key takes its index before the leaf keys do.
std::unique_ptr<DescriptorImpl> ParseTr(uint32_t& key_exp_index, Span<const char> inside, DescriptorSource source,
                                        FlatSigningProvider& out,
                                        std::string& error)
{
    const Span<const char> key_text = Expr(inside);
    std::unique_ptr<PubkeyProvider> internal_key =
        ParsePubkey(key_exp_index, key_text, ParseScriptContext::IN_TR, source, out, error);
    if (!internal_key) return nullptr;
    ++key_exp_index;
    std::vector<std::unique_ptr<DescriptorImpl>> subscripts;
    std::vector<int> depths;
    // With nothing after the key both lists stay empty, which gives an output without scripts.
    if (inside.size()) {
        if (!Const(",", inside)) {
            error = strprintf("tr: expected ',', got '%c'", inside[0]);
            return nullptr;
        }
        // One flag per open branch: false while in its left half, true in its right.
        std::vector<bool> branches;
        // The body has to run once even when no branch is open: a single leaf without braces,
        // tr(K,pk(A)), has depth 0 and leaves branches empty throughout.
        do {
            while (Const("{", inside)) {
                // Several braces can open before one leaf. The limit is tested at each push, so
                // 128 levels pass and the 129th fails.
                branches.push_back(false);
                if (branches.size() > MAX_TR_NESTING) {
                    error = strprintf("tr() supports at most %i nesting levels", MAX_TR_NESTING);
                    return nullptr;
                }
            }
            Span<const char> leaf = Expr(inside);
            std::unique_ptr<DescriptorImpl> sub =
                ParseScript(key_exp_index, leaf, ParseScriptContext::IN_TR, source, out, error);
            if (!sub) return nullptr;
            subscripts.emplace_back(std::move(sub));
            depths.push_back(static_cast<int>(branches.size()));
            // A leaf that ends a right half closes its branch, and that may complete the right
            // half of the branch above, hence a loop. In {A,{B,C}} the flags after C are true,
            // true, so two '}' are consumed.
            while (branches.size() && branches.back()) {
                if (!Const("}", inside)) {
                    error = "tr(): expected '}' after script expression";
                    return nullptr;
                }
                branches.pop_back();
            }
            // The innermost open branch has just finished its left half, so a comma and a right
            // half must follow.
            if (branches.size() && !branches.back()) {
                if (!Const(",", inside)) {
                    error = "tr(): expected ',' after script expression";
                    return nullptr;
                }
                branches.back() = true;
            }
        } while (branches.size());
        if (inside.size()) {
            error = "tr(): expected ')' after script expression";
            return nullptr;
        }
    }
    // The loop above ends only when each opened branch has had both halves, so a failure here
    // would mean an error in that loop, not bad input.
    assert(TaprootBuilder::ValidDepths(depths));
    return std::make_unique<TRDescriptor>(std::move(internal_key), std::move(subscripts), std::move(depths));
}

// Wraps a fixed key, adding fingerprint and path when the provider knows its origin. The index is
// 0 because there is no descriptor text whose keys could be numbered.
std::unique_ptr<PubkeyProvider> InferPubkey(const CPubKey& pubkey, ParseScriptContext, const SigningProvider& provider)
{
    std::unique_ptr<PubkeyProvider> key_provider = std::make_unique<ConstPubkeyProvider>(0, pubkey, false);
    KeyOriginInfo info;
    if (provider.GetKeyOrigin(pubkey.GetID(), info)) {
        return std::make_unique<OriginPubkeyProvider>(0, std::move(info), std::move(key_provider));
    }
    return key_provider;
}

std::unique_ptr<PubkeyProvider> InferXOnlyPubkey(const XOnlyPubKey& xkey, ParseScriptContext,
                                                 const SigningProvider& provider)
{
    // An x-only key carries no parity, but origins are looked up by the hash of a full 33-byte
    // key. So the even form (0x02) is tried first and the odd form (0x03) after it; leaving out
    // either would lose origins recorded under that form.
    unsigned char full_key[CPubKey::COMPRESSED_SIZE] = {0x02};
    std::copy(xkey.begin(), xkey.end(), full_key + 1);
    CPubKey pubkey(full_key);
    std::unique_ptr<PubkeyProvider> key_provider = std::make_unique<ConstPubkeyProvider>(0, pubkey, true);
    KeyOriginInfo info;
    if (provider.GetKeyOrigin(pubkey.GetID(), info)) {
        return std::make_unique<OriginPubkeyProvider>(0, std::move(info), std::move(key_provider));
    }
    full_key[0] = 0x03;
    pubkey = CPubKey(full_key);
    if (provider.GetKeyOrigin(pubkey.GetID(), info)) {
        return std::make_unique<OriginPubkeyProvider>(0, std::move(info), std::move(key_provider));
    }
    return key_provider;
}

// Tries the most specific description first and returns as soon as one fits. Where the provider
// lacks the key or script behind a hash, control falls through to the addr() and raw() fallback at
// the end, so the result is not null.
std::unique_ptr<DescriptorImpl> InferScript(const CScript& script, ParseScriptContext ctx,
                                            const SigningProvider& provider)
{
    const bool top = ctx == ParseScriptContext::TOP_LEVEL;
    const bool in_sh = ctx == ParseScriptContext::IN_SH;
    const bool in_wsh = ctx == ParseScriptContext::IN_WSH;
    // A tapscript pk() is one push byte (32), 32 key bytes and OP_CHECKSIG, 34 bytes in all.
    // Solver knows 33- and 65-byte keys for this pattern but not x-only ones, so it is matched by
    // hand first.
    if (ctx == ParseScriptContext::IN_TR && script.size() == 34 && script[0] == 32 && script[33] == OP_CHECKSIG) {
        const XOnlyPubKey key(Span<const unsigned char>(script.data() + 1, 32));
        return std::make_unique<PKDescriptor>(InferXOnlyPubkey(key, ctx, provider), true);
    }

    std::vector<std::vector<unsigned char>> data;
    const TxoutType txntype = Solver(script, data);

    if (txntype == TxoutType::PUBKEY && (top || in_sh || in_wsh)) {
        const CPubKey pubkey(data[0]);
        if (pubkey.IsValid()) return std::make_unique<PKDescriptor>(InferPubkey(pubkey, ctx, provider));
    }
    if (txntype == TxoutType::PUBKEYHASH && (top || in_sh || in_wsh)) {
        const CKeyID keyid{uint160(data[0])};
        CPubKey pubkey;
        if (provider.GetPubKey(keyid, pubkey)) {
            return std::make_unique<PKHDescriptor>(InferPubkey(pubkey, ctx, provider));
        }
    }
    if (txntype == TxoutType::WITNESS_V0_KEYHASH && (top || in_sh)) {
        const CKeyID keyid{uint160(data[0])};
        CPubKey pubkey;
        if (provider.GetPubKey(keyid, pubkey)) {
            return std::make_unique<WPKHDescriptor>(InferPubkey(pubkey, ctx, provider));
        }
    }
    if (txntype == TxoutType::MULTISIG && (top || in_sh || in_wsh)) {
        std::vector<std::unique_ptr<PubkeyProvider>> providers;
        // For multisig Solver returns the threshold, then the keys, then the key count. A 2-of-3
        // gives five entries, and i runs from 1 to 3, leaving out both ends.
        for (size_t i = 1; i + 1 < data.size(); ++i) {
            providers.push_back(InferPubkey(CPubKey(data[i]), ctx, provider));
        }
        return std::make_unique<MultisigDescriptor>(static_cast<int>(data[0][0]), std::move(providers));
    }
    if (txntype == TxoutType::SCRIPTHASH && top) {
        const CScriptID scriptid{uint160(data[0])};
        CScript subscript;
        if (provider.GetCScript(scriptid, subscript)) {
            return std::make_unique<SHDescriptor>(InferScript(subscript, ParseScriptContext::IN_SH, provider));
        }
    }
    if (txntype == TxoutType::WITNESS_V0_SCRIPTHASH && (top || in_sh)) {
        uint160 hash;
        // The witness program is the SHA256 of the script, while scripts are looked up by
        // RIPEMD160 of that SHA256. Hashing the program once more gives the lookup id without
        // having the script.
        CRIPEMD160().Write(data[0].data(), data[0].size()).Finalize(hash.begin());
        const CScriptID scriptid{hash};
        CScript subscript;
        if (provider.GetCScript(scriptid, subscript)) {
            return std::make_unique<WSHDescriptor>(InferScript(subscript, ParseScriptContext::IN_WSH, provider));
        }
    }
    if (txntype == TxoutType::WITNESS_V1_TAPROOT && top) {
        const XOnlyPubKey pubkey(data[0]);
        TaprootSpendData tap;
        if (provider.GetTaprootSpendData(pubkey, tap)) {
            const auto tree = InferTaprootTree(tap, pubkey);
            if (tree) {
                std::vector<std::unique_ptr<DescriptorImpl>> subscripts;
                std::vector<int> depths;
                bool ok = true;
                // A single leaf with a foreign version drops the whole tree, since a tr() built
                // from the rest would have a different output key. The script then ends up in the
                // fallback below.
                for (const auto& [depth, leaf_script, leaf_ver] : *tree) {
                    if (leaf_ver != TAPROOT_LEAF_TAPSCRIPT) {
                        ok = false;
                        break;
                    }
                    subscripts.push_back(InferScript(leaf_script, ParseScriptContext::IN_TR, provider));
                    depths.push_back(depth);
                }
                if (ok) {
                    return std::make_unique<TRDescriptor>(InferXOnlyPubkey(tap.internal_key, ctx, provider),
                                                          std::move(subscripts), std::move(depths));
                }
            }
        }
    }

    CTxDestination dest;
    // The round trip ensures that addr() is used only if the destination leads back to exactly
    // this script; anything else is kept byte for byte as raw().
    if (ExtractDestination(script, dest) && GetScriptForDestination(dest) == script) {
        return std::make_unique<AddressDescriptor>(std::move(dest));
    }
    return std::make_unique<RawDescriptor>(script);
}

} // namespace
} // namespace descriptor

// Returns nullptr with error set on failure. source is handed down unchanged to ParsePubkey for
// each key.
std::unique_ptr<Descriptor> Parse(const std::string& text, FlatSigningProvider& out, std::string& error,
                                  bool require_checksum, DescriptorSource source)
{
    Span<const char> sp(text);
    if (!CheckChecksum(sp, require_checksum, error)) return nullptr;
    uint32_t key_exp_index = 0;
    // Kept because ParseScript advances sp; the difference gives the position for the error. After
    // pk() around a 66-digit hex key, which is 70 characters, a stray comma is reported as
    // character 71.
    const char* const begin = sp.begin();
    auto ret =
        descriptor::ParseScript(key_exp_index, sp, descriptor::ParseScriptContext::TOP_LEVEL, source, out, error);
    if (!ret) return nullptr;
    if (sp.size()) {
        // Not quoted: the rest may hold a key.
        error = strprintf("Unexpected text after the descriptor, from character %u on",
                          static_cast<size_t>(sp.begin() - begin) + 1);
        return nullptr;
    }
    return ret;
}

std::unique_ptr<Descriptor> InferDescriptor(const CScript& script, const SigningProvider& provider)
{
    return descriptor::InferScript(script, descriptor::ParseScriptContext::TOP_LEVEL, provider);
}
