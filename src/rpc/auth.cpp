// RPC credentials (cookie, user and password, salted HMAC entries) and the
// per-user method whitelists.

#include <rpc/auth.h>

#include <crypto/hmac_sha256.h>
#include <logging.h>
#include <node/ui_interface.h>
#include <rpc/cookie.h>
#include <util/args.h>
#include <util/strencodings.h>
#include <util/string.h>
#include <util/translation.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <map>
#include <set>
#include <vector>

namespace {

// Written only by InitRPCAuthentication, before requests are served.
std::string strRPCUserColonPass;
// Set after GenerateAuthCookie succeeds, and read by RPCUnguessableUser to tell the cookie's pair
// from a configured one.
bool g_cookie_in_use = false;
std::vector<std::array<std::string, 3>> g_rpcauth; // user, salt, hex HMAC
// A user mapped to an empty set may call nothing, while a user missing from the map falls under
// g_rpc_whitelist_default.
std::map<std::string, std::set<std::string>> g_rpc_whitelist;
bool g_rpc_whitelist_default = false;

/** Splits at every byte of seps; empty fields are kept. */
std::vector<std::string> SplitAny(const std::string& text, const char* seps)
{
    // Starting with one empty field keeps fields.back() valid for the first character and makes an
    // empty text yield one empty field.
    std::vector<std::string> fields{""};
    for (const char c : text) {
        if (std::string_view{seps}.find(c) != std::string_view::npos) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

/** Whether an -rpcauth entry of user holds the HMAC of pass; the first match wins. */
bool CheckRPCAuthEntries(const std::string& user, const std::string& pass)
{
    // A wrong password does not end the search, so one user may have several entries with
    // different passwords.
    for (const auto& [entry_user, salt, hash] : g_rpcauth) {
        if (!TimingSafeEqual(user, entry_user)) continue;
        unsigned char out[CHMAC_SHA256::OUTPUT_SIZE];
        // The HMAC key is the salt's text as configured; it is not decoded from hex first.
        CHMAC_SHA256(reinterpret_cast<const unsigned char*>(salt.data()), salt.size())
            .Write(reinterpret_cast<const unsigned char*>(pass.data()), pass.size())
            .Finalize(out);
        if (TimingSafeEqual(hash, HexStr(out))) return true;
    }
    return false;
}

} // namespace

bool TimingSafeEqual(const std::string& a, const std::string& b)
{
    // An empty a is answered here because the loop takes i modulo a.size(), which must not be
    // zero.
    if (a.empty()) return b.empty();
    // The lengths go into the result because a is repeated to cover b: "ab" against "abab" matches
    // at every byte, yet 2 ^ 4 leaves 6 and the texts count as different.
    size_t accumulator = a.size() ^ b.size();
    for (size_t i = 0; i < b.size(); i++) {
        accumulator |= static_cast<size_t>(static_cast<unsigned char>(a[i % a.size()]) ^ static_cast<unsigned char>(b[i]));
    }
    return accumulator == 0;
}

bool InitRPCAuthentication()
{
    // The password alone decides: with -rpcuser set but no -rpcpassword, the cookie is still used.
    if (gArgs.GetArg("-rpcpassword", "").empty()) {
        LogPrintf("Using random cookie authentication.\n");
        if (!GenerateAuthCookie(&strRPCUserColonPass)) return false;
        g_cookie_in_use = true;
    } else {
        LogPrintf("Config options rpcuser and rpcpassword will soon be deprecated. Locally-run instances may remove "
                  "rpcuser to use cookie-based auth, or may be replaced with rpcauth. Please see "
                  "share/rpcauth/rpcauth.py for rpcauth auth generation.\n");
        strRPCUserColonPass = gArgs.GetArg("-rpcuser", "") + ":" + gArgs.GetArg("-rpcpassword", "");
    }
    if (!gArgs.GetArg("-rpcauth", "").empty()) {
        LogPrintf("Using rpcauth authentication.\n");
        for (const std::string& rpcauth : gArgs.GetArgs("-rpcauth")) {
            std::vector<std::string> fields = SplitAny(rpcauth, ":$");
            // "alice:5f$9c" splits into alice, 5f and 9c. A user name holding ":" or "$" gives
            // more fields and is refused.
            if (fields.size() != 3) {
                // Through the start-up error path, so the console says why, not only the log.
                return InitError(Untranslated("Invalid -rpcauth argument."));
            }
            g_rpcauth.push_back({std::move(fields[0]), std::move(fields[1]), std::move(fields[2])});
        }
    }

    // Giving a whitelist for one user shuts out users without an entry, unless
    // -rpcwhitelistdefault says otherwise.
    g_rpc_whitelist_default = gArgs.GetBoolArg("-rpcwhitelistdefault", gArgs.IsArgSet("-rpcwhitelist"));
    for (const std::string& entry : gArgs.GetArgs("-rpcwhitelist")) {
        const size_t colon = entry.find(':');
        const std::string user = entry.substr(0, colon);
        // Must be read before operator[] below, which creates the entry.
        const bool existing = g_rpc_whitelist.count(user) > 0;
        std::set<std::string>& allowed = g_rpc_whitelist[user];
        // An entry without a colon grants a new user nothing and leaves the set of an existing one
        // as it was.
        if (colon == std::string::npos) continue;
        const std::vector<std::string> names = SplitAny(entry.substr(colon + 1), ", ");
        std::set<std::string> methods(names.begin(), names.end());
        // Repeated entries narrow the set: "bob:getblock,getblockcount" followed by
        // "bob:getblock,getdifficulty" leaves bob with getblock.
        if (existing) {
            std::set<std::string> both;
            for (const std::string& m : methods) {
                if (allowed.count(m)) both.insert(m);
            }
            methods = std::move(both);
        }
        allowed = std::move(methods);
    }
    return true;
}

bool CheckRPCCredentials(const std::string& header_value, std::string& user_out)
{
    if (strRPCUserColonPass.empty()) return false; // not set up: refuse everyone
    if (header_value.compare(0, 6, "Basic ") != 0) return false;
    // Undecodable input yields what the decoder makes of it, which then fails below.
    const std::string pair = DecodeBase64(TrimString(header_value.substr(6)));
    // The first colon separates the two parts, so a password may hold colons but a user name may
    // not.
    const size_t colon = pair.find(':');
    if (colon != std::string::npos) user_out = pair.substr(0, colon);
    if (TimingSafeEqual(strRPCUserColonPass, pair)) return true;
    if (colon == std::string::npos) return false;
    return CheckRPCAuthEntries(pair.substr(0, colon), pair.substr(colon + 1));
}

bool RPCUserKnown(const std::string& user)
{
    // Compares the whole text before the colon with user, so "bo" does not match a stored
    // "bob:pw".
    if (!strRPCUserColonPass.empty() && strRPCUserColonPass.compare(0, strRPCUserColonPass.find(':'), user) == 0) return true;
    return std::any_of(g_rpcauth.begin(), g_rpcauth.end(), [&](const auto& entry) { return entry[0] == user; });
}

std::string RPCUnguessableUser()
{
    if (!g_cookie_in_use) return {};
    const std::string user{COOKIEAUTH_USER};
    // An -rpcauth entry with the cookie's name adds a second password for it, and that one may be
    // guessable.
    if (std::any_of(g_rpcauth.begin(), g_rpcauth.end(), [&](const auto& entry) { return entry[0] == user; })) return {};
    return user;
}

bool RPCUserHasWhitelist(const std::string& user) { return g_rpc_whitelist.count(user) > 0; }

bool RPCMethodAllowed(const std::string& user, const std::string& method)
{
    const auto it = g_rpc_whitelist.find(user);
    if (it == g_rpc_whitelist.end()) return !g_rpc_whitelist_default;
    return it->second.count(method) > 0;
}

bool RPCWhitelistDefault() { return g_rpc_whitelist_default; }

bool RPCUserAllowedNothing(const std::string& user)
{
    const auto it = g_rpc_whitelist.find(user);
    if (it == g_rpc_whitelist.end()) return g_rpc_whitelist_default;
    // "bob:" stores one empty name and "bob" stores an empty set; all_of accepts both as allowing
    // nothing.
    return std::all_of(it->second.begin(), it->second.end(), [](const std::string& m) { return m.empty(); });
}

// Needed between two loads, since InitRPCAuthentication appends to g_rpcauth and intersects with
// whitelist entries already present.
void ResetRPCAuthentication()
{
    strRPCUserColonPass.clear();
    g_cookie_in_use = false;
    g_rpcauth.clear();
    g_rpc_whitelist.clear();
    g_rpc_whitelist_default = false;
}
