/*
 * Turns fuzz input into RPC options and, beside them, into the answers those options should give.
 * The options go into gArgs, InitRPCAuthentication reads them, and CheckRPCCredentials and
 * RPCMethodAllowed are then held to the expected answers. Both the options and the authentication
 * state outlive one input, so each run resets the state first, sets every option before
 * initializing, and clears the lists at the end.
 */
#include <rpc/auth.h>

#include <crypto/hmac_sha256.h>
#include <util/args.h>
#include <util/settings.h>
#include <util/strencodings.h>

#include <test/fuzz/args_common.h>
#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <algorithm>
#include <map>
#include <cassert>
#include <set>
#include <string>
#include <vector>

// Random -rpcauth and -rpcwhitelist sets, then authorization headers: random ones
// and ones built from a credential known to be configured, which must pass. The
// whitelist answers must agree with a plain model of the option rules.

namespace {

// The empty name matters because a whitelist entry such as "alice:" or "alice:a,,b" lists an empty
// method.
const char* const METHODS[] = {"help", "stop", "uptime", "getrpcinfo", "", "a", "b"};

// Replaces the whole list under the settings lock. An empty list erases the key, so nothing of an
// earlier input's list stays behind. The name is given without a leading dash, unlike in
// ForceSetArg.
void SetList(const std::string& name, const std::vector<std::string>& values)
{
    std::vector<util::SettingsValue> settings(values.begin(), values.end());
    gArgs.LockSettings([&](util::Settings& s) {
        if (settings.empty()) {
            s.command_line_options.erase(name);
        } else {
            s.command_line_options[name] = settings;
        }
    });
}

// The salt is the HMAC key and the password the message; the result is 64 hex digits.
std::string HmacHex(const std::string& salt, const std::string& password)
{
    unsigned char out[CHMAC_SHA256::OUTPUT_SIZE];
    CHMAC_SHA256(reinterpret_cast<const unsigned char*>(salt.data()), salt.size())
        .Write(reinterpret_cast<const unsigned char*>(password.data()), password.size())
        .Finalize(out);
    return HexStr(out);
}

// Keeps generated fields from adding separators of their own: "a:b$c" with seps ":$" becomes
// "abc".
std::string NoSeparators(std::string s, const std::string& seps)
{
    s.erase(std::remove_if(s.begin(), s.end(), [&](char c) { return seps.find(c) != std::string::npos; }), s.end());
    return s;
}

} // namespace

FUZZ_TARGET_INIT(rpc_credentials, fuzz_args::DropLogLines)
{
    FuzzedDataProvider provider(buffer);
    ResetRPCAuthentication();

    // A password always, so no cookie file is written.
    const std::string rpcuser = NoSeparators(provider.ConsumeRandomLengthString(8), ":");
    // The "p" keeps the password nonempty even when the provider has run out of bytes. A ':' may
    // occur in it, since Basic credentials split at the first colon and the user name has none.
    const std::string rpcpassword = "p" + provider.ConsumeRandomLengthString(8);
    gArgs.ForceSetArg("-rpcuser", rpcuser);
    gArgs.ForceSetArg("-rpcpassword", rpcpassword);

    std::vector<std::string> rpcauth;
    std::vector<std::pair<std::string, std::string>> good; // user, password of a well-formed entry
    bool malformed = false;
    const int n_auth = provider.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < n_auth; ++i) {
        if (provider.ConsumeBool()) {
            const std::string user = NoSeparators(provider.ConsumeRandomLengthString(8), ":$");
            const std::string salt = NoSeparators(provider.ConsumeRandomLengthString(8), ":$");
            const std::string password = provider.ConsumeRandomLengthString(12);
            // Either character works as the second separator, so user "al" with salt "5f" gives
            // "al:5f$" or "al:5f:" plus the digest.
            rpcauth.push_back(user + ":" + salt + (provider.ConsumeBool() ? "$" : ":") + HmacHex(salt, password));
            good.emplace_back(user, password);
        } else {
            const std::string raw = provider.ConsumeRandomLengthString(24);
            // An entry needs exactly two separators: "a:b$c" passes, while "a:b" and an empty
            // string do not. One bad entry marks the whole list.
            malformed |= std::count_if(raw.begin(), raw.end(), [](char c) { return c == ':' || c == '$'; }) != 2;
            rpcauth.push_back(raw);
        }
    }
    SetList("rpcauth", rpcauth);

    std::vector<std::string> whitelist;
    // A user mapped to an empty set may call nothing; a user who is absent falls under the
    // default.
    std::map<std::string, std::set<std::string>> model;
    const int n_white = provider.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < n_white; ++i) {
        const std::string user = provider.PickValueInArray({"alice", "bob", "wl"});
        std::string entry = user;
        // Must be read before model[user] below, which inserts the user.
        const bool existing = model.count(user) > 0;
        std::set<std::string>& allowed = model[user];
        if (provider.ConsumeBool()) {
            std::set<std::string> methods;
            std::string list;
            const int n = provider.ConsumeIntegralInRange<int>(1, 3);
            for (int m = 0; m < n; ++m) {
                const std::string method = provider.PickValueInArray(METHODS);
                list += (m ? "," : "") + method;
                methods.insert(method);
            }
            entry += ":" + list;
            // Repeated lists for one user intersect: "alice:help,stop" and then "alice:stop,a"
            // leave only stop. A later plain "alice" changes nothing, but as the first entry it
            // leaves her with no methods.
            if (existing) {
                std::set<std::string> both;
                for (const std::string& m : methods) {
                    if (allowed.count(m)) both.insert(m);
                }
                methods = both;
            }
            allowed = methods;
        }
        whitelist.push_back(entry);
    }
    SetList("rpcwhitelist", whitelist);

    const bool init = InitRPCAuthentication();
    // An empty last entry makes the whole list count as unset. With {"a:b", ""} initialization
    // must succeed although both entries are malformed.
    const bool auth_processed = !rpcauth.empty() && !rpcauth.back().empty();
    assert(init == !(auth_processed && malformed));

    if (init) {
        if (auth_processed) {
            for (const auto& [user, password] : good) {
                std::string name;
                assert(CheckRPCCredentials("Basic " + EncodeBase64(user + ":" + password), name));
                assert(name == user);
            }
        }
        std::string name;
        // Extra space before the encoded part and a trailing tab are tolerated, but the scheme
        // name is case sensitive.
        assert(CheckRPCCredentials("Basic  " + EncodeBase64(rpcuser + ":" + rpcpassword) + "\t", name));
        assert(!CheckRPCCredentials("basic " + EncodeBase64(rpcuser + ":" + rpcpassword), name));

        // Once any whitelist entry exists, unlisted users are refused everything; with none,
        // everything is allowed. "__cookie__" is never listed, so it always exercises this
        // default.
        const bool whitelist_default = !whitelist.empty();
        for (const char* user : {"alice", "bob", "wl", "__cookie__"}) {
            for (const char* method : METHODS) {
                const auto it = model.find(user);
                const bool expected = it == model.end() ? !whitelist_default : it->second.count(method) > 0;
                assert(RPCMethodAllowed(user, method) == expected);
            }
        }
    }

    // Whatever the header, the check answers; a success names a configured user.
    const std::string header = provider.ConsumeBool() ? "Basic " + EncodeBase64(provider.ConsumeRandomLengthString(40))
                                                      : provider.ConsumeRandomLengthString(60);
    std::string name = "unset";
    if (CheckRPCCredentials(header, name)) {
        // Raw entries need no place here: at 24 characters at most, they cannot hold a 64-digit
        // digest, so no password matches them.
        const bool known = name == rpcuser ||
                           std::any_of(good.begin(), good.end(), [&](const auto& g) { return g.first == name; });
        assert(known || !init);
    }

    SetList("rpcauth", {});
    SetList("rpcwhitelist", {});
    ResetRPCAuthentication();
}
