// One importmulti request: checked, turned into scripts and keys, and imported
// through the wallet's legacy import calls.

#include <wallet/rpcwallet/import_request.h>

#include <key_io.h>
#include <outputtype.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/descriptor.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <sync.h>
#include <util/strencodings.h>
#include <wallet/wallet.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace wallet {
namespace {

// Turns one import request into scripts, public keys, private keys and key origins, and hands them
// to the wallet. ImportOneRequest drives it: it checks field types, has either ProcessImportLegacy
// or ProcessImportDescriptor fill a working set of local containers, tests that set against the
// wallet, and then makes four import calls. The parsers throw JSON-RPC errors as UniValue objects
// and return mere oddities as warnings, and ImportOneRequest turns both into fields of the result.
// Because parsing works on local containers, a request refused before the import calls has stored
// nothing.
const char* const WATCHONLY_MISSING_KEYS =
    "Some private keys are missing, outputs will be considered watchonly. If this is intentional, specify the "
    "watchonly flag.";
const char* const SPENDABLE_WITH_WATCHONLY =
    "All private keys are provided, outputs will be considered spendable. If this is intentional, do not specify "
    "the watchonly flag.";

/** A request's "internal", "watchonly" or "keypool": false when absent. */
bool Flag(const UniValue& data, const char* key)
{
    // Presence decides, not null: a field that is present but null reaches get_bool and throws,
    // unlike an absent one. Text and List behave the same way.
    return data.exists(key) ? data[key].get_bool() : false;
}

/** A request's optional string field: "" when absent. */
std::string Text(const UniValue& data, const char* key)
{
    return data.exists(key) ? data[key].get_str() : std::string{};
}

/** A request's optional array field: empty when absent. */
UniValue List(const UniValue& data, const char* key)
{
    return data.exists(key) ? data[key].get_array() : UniValue(UniValue::VARR);
}

/** Reads every field of the request with the type it must have, so a wrong type is
 *  found before anything is checked or stored. */
void CheckFieldTypes(const UniValue& data)
{
    // The returned values are dropped on purpose; the calls are made for the exception a wrong
    // type raises. The same helpers read the fields again later, so both passes agree on what is
    // acceptable.
    for (const char* key : {"internal", "watchonly", "keypool"}) Flag(data, key);
    for (const char* key : {"label", "desc", "redeemscript", "witnessscript"}) Text(data, key);
    for (const char* key : {"pubkeys", "keys"}) {
        const UniValue list = List(data, key);
        // Covers the elements as well as the array, so a number among the "keys" is found before
        // any key is decoded.
        for (size_t i = 0; i < list.size(); ++i) list[i].get_str();
    }
    const UniValue& script = data["scriptPubKey"];
    // A scriptPubKey that is neither a string nor an object with an address passes this point, and
    // ProcessImportLegacy refuses it with a more precise message.
    if (script.isObject() && script.exists("address")) script["address"].get_str();
    const UniValue& range = data["range"];
    // A number is read to catch one that does not fit a 64-bit integer, such as 1.5. A range of
    // another type is let through here and left to the code that interprets it.
    if (range.isNum()) range.get_int64();
    if (range.isArray()) {
        for (size_t i = 0; i < range.size(); ++i) {
            if (range[i].isNum()) range[i].get_int64();
        }
    }
}

/** Private keys not held while watchonly was not given, or all held while it was. */
void WarnSpendability(bool watchonly, bool spendable, UniValue& warnings)
{
    // The two warnings exclude each other. With watchonly=false and a missing key the first is
    // added; with watchonly=true and all keys held, the second; when flag and keys agree, neither.
    if (!watchonly && !spendable) warnings.push_back(WATCHONLY_MISSING_KEYS);
    if (watchonly && spendable) warnings.push_back(SPENDABLE_WITH_WATCHONLY);
}

CKey DecodeImportKey(const UniValue& text)
{
    // Both import forms decode their "keys" here, so they give the same error. The message does
    // not repeat the text, which may be a damaged secret.
    CKey key = DecodeSecret(text.get_str());
    if (!key.IsValid()) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid private key encoding");
    return key;
}

} // namespace

// Works in stages: parse the output and the supplied data, let RecurseImportData match them, then
// either drop everything supplied or strip what the output does not use. The containers are
// expected to be empty on entry, since have_solving_data and the later tests look at their whole
// content.
UniValue ProcessImportLegacy(ImportData& import_data, std::map<CKeyID, CPubKey>& pubkey_map,
                             std::map<CKeyID, CKey>& privkey_map, std::set<CScript>& script_pub_keys,
                             bool& have_solving_data, const UniValue& data, std::vector<CKeyID>& ordered_pubkeys)
{
    UniValue warnings(UniValue::VARR);

    const UniValue& script_value = data["scriptPubKey"];
    const bool is_address = script_value.isObject();
    // data["scriptPubKey"] is a plain string for a script, or an object holding an address. The
    // form, not the content, decides how the text is read, so an address given as a bare string is
    // treated as hex and fails.
    if (!script_value.isStr() && !(is_address && script_value.exists("address"))) {
        throw JSONRPCError(RPC_INVALID_PARAMETER, "scriptPubKey must be string with script or JSON with address string");
    }
    const std::string output = is_address ? script_value["address"].get_str() : script_value.get_str();

    const std::string redeem_hex = Text(data, "redeemscript");
    const std::string witness_hex = Text(data, "witnessscript");
    const UniValue pubkeys = List(data, "pubkeys");
    const UniValue keys = List(data, "keys");
    const bool internal = Flag(data, "internal");
    const bool watchonly = Flag(data, "watchonly");

    // A range only has a meaning where a descriptor derives many outputs; here there is exactly
    // one.
    if (data.exists("range")) {
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Range should not be specified for a non-descriptor import");
    }

    CScript script;
    if (is_address) {
        const CTxDestination dest = DecodeDestination(output);
        if (!IsValidDestination(dest)) {
            throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid address " + QuotedForError(output, "an address"));
        }
        if (OutputTypeFromDestination(dest) == OutputType::BECH32M) {
            throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Bech32m addresses cannot be imported into legacy wallets");
        }
        script = GetScriptForDestination(dest);
    } else {
        if (!IsHex(output)) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid scriptPubKey " + QuotedForError(output, "a script"));
        const std::vector<unsigned char> bytes = ParseHex(output);
        script = CScript(bytes.begin(), bytes.end());
        CTxDestination dest;
        // A script with no address form cannot carry a label in the address book, so it is
        // accepted only as internal, for which ImportOneRequest applies no label.
        if (!ExtractDestination(script, dest) && !internal) {
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Internal must be set to true for nonstandard scriptPubKey imports.");
        }
    }
    // Entered before any solving data is examined, so the output is still watched when everything
    // supplied with it is discarded below.
    script_pub_keys.insert(script);

    // An empty text is treated like an absent field and does not create an empty script.
    if (!redeem_hex.empty()) {
        if (!IsHex(redeem_hex)) {
            throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid redeem script " + QuotedForError(redeem_hex, "a script") + ": must be hex string");
        }
        const std::vector<unsigned char> bytes = ParseHex(redeem_hex);
        // Held as pending until RecurseImportData finds a place for it. A script that is still
        // pending afterwards was not needed, which the warnings further down rely on.
        import_data.pending_redeem_script = std::make_unique<CScript>(bytes.begin(), bytes.end());
    }
    if (!witness_hex.empty()) {
        if (!IsHex(witness_hex)) {
            throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY,
                               "Invalid witness script " + QuotedForError(witness_hex, "a script") + ": must be hex string");
        }
        const std::vector<unsigned char> bytes = ParseHex(witness_hex);
        import_data.pending_witness_script = std::make_unique<CScript>(bytes.begin(), bytes.end());
    }
    for (size_t i = 0; i < pubkeys.size(); ++i) {
        const std::string& text = pubkeys[i].get_str();
        if (!IsHex(text)) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Pubkey " + QuotedForError(text, "a public key") + " must be a hex string");
        const std::vector<unsigned char> bytes = ParseHex(text);
        const CPubKey pubkey(bytes);
        // Checks the point itself and not just the length, so a key that could not work is refused
        // before it is used for matching.
        if (!pubkey.IsFullyValid()) {
            throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Pubkey " + QuotedForError(text, "a public key") + " is not a valid public key");
        }
        pubkey_map.emplace(pubkey.GetID(), pubkey);
        // The map is sorted by id, so the order of the request is kept in this list. Later
        // erasures from pubkey_map do not touch it, and it can therefore name ids the map no
        // longer has.
        ordered_pubkeys.push_back(pubkey.GetID());
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        CKey key = DecodeImportKey(keys[i]);
        const CKeyID id = key.GetPubKey().GetID();
        // A private key replaces the public key with the same id, so an id is found in one of the
        // two maps and not in both. If K is given in "pubkeys" and "keys", it ends up in
        // privkey_map alone.
        pubkey_map.erase(id);
        privkey_map.emplace(id, std::move(key));
    }

    have_solving_data = import_data.pending_redeem_script || import_data.pending_witness_script ||
                        !pubkey_map.empty() || !privkey_map.empty();
    // A bare output with nothing to solve it is a plain watch-only import, and it returns without
    // a warning about missing keys.
    if (!have_solving_data) return warnings;

    // Walks the output script and records in key_requirements the ids it involves, with a flag for
    // those that must be supplied. Its error text is kept for now, so the spendability warning
    // comes first in the list.
    std::string error = RecurseImportData(script, import_data, ScriptContext::TOP);

    bool spendable = true;
    // Looks at all recorded ids, whatever their flag. If none were recorded, spendable stays true.
    for (const auto& [id, required] : import_data.key_requirements) {
        if (!privkey_map.count(id)) spendable = false;
    }
    WarnSpendability(watchonly, spendable, warnings);

    if (error.empty()) {
        // Solving asks less than spending. Take requirements {A: true, B: false} with only A's
        // public key supplied: no error is set, because A is known and B is not required, yet
        // spendable is false since neither private key is held.
        for (const auto& [id, required] : import_data.key_requirements) {
            if (required && !pubkey_map.count(id) && !privkey_map.count(id)) error = "some required keys are missing";
        }
    }

    if (!error.empty()) {
        warnings.push_back("Importing as non-solvable: " + error +
                           ". If this is intentional, don't provide any keys, pubkeys, witnessscript, or redeemscript.");
        // All four are cleared together, so no supplied script or key is stored for an output
        // treated as non-solvable. A leftover private key would otherwise still reach
        // ImportPrivKeys.
        import_data.Reset();
        pubkey_map.clear();
        privkey_map.clear();
        have_solving_data = false;
        return warnings;
    }

    if (import_data.pending_redeem_script) warnings.push_back("Ignoring redeemscript as this is not a P2SH script.");
    if (import_data.pending_witness_script) {
        warnings.push_back("Ignoring witnessscript as this is not a (P2SH-)P2WSH script.");
    }
    // The iterator moves on through the value erase returns, because the erased element's own
    // iterator is no longer valid.
    for (auto it = privkey_map.begin(); it != privkey_map.end();) {
        if (import_data.key_requirements.count(it->first) == 0) {
            warnings.push_back("Ignoring irrelevant private key.");
            it = privkey_map.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = pubkey_map.begin(); it != pubkey_map.end();) {
        const auto required = import_data.key_requirements.find(it->first);
        // Stricter than the loop for private keys: a public key stays only if its flag is true.
        // With {B: false}, B's private key is kept and B's public key is dropped with a warning.
        if (required == import_data.key_requirements.end() || !required->second) {
            warnings.push_back("Ignoring public key \"" + HexStr(it->first) +
                               "\" as it doesn't appear inside P2PKH or P2WPKH.");
            it = pubkey_map.erase(it);
        } else {
            ++it;
        }
    }
    return warnings;
}

// Expands the descriptor at each position of its range and merges the results into the working
// set, then adds separately supplied private keys. Unlike the scriptPubKey form, it leaves a
// public key in pubkey_map when the private key is known too.
UniValue ProcessImportDescriptor(ImportData& import_data, std::map<CKeyID, CPubKey>& pubkey_map,
                                 std::map<CKeyID, CKey>& privkey_map, std::set<CScript>& script_pub_keys,
                                 bool& have_solving_data, const UniValue& data, std::vector<CKeyID>& ordered_pubkeys)
{
    UniValue warnings(UniValue::VARR);

    const std::string& text = data["desc"].get_str();
    FlatSigningProvider parsed_keys;
    std::string error;
    // Private keys written inside the descriptor text land in parsed_keys, from which
    // ExpandPrivate draws them below.
    const std::unique_ptr<Descriptor> parsed = Parse(text, parsed_keys, error, /*require_checksum=*/true);
    if (!parsed) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, error);
    if (parsed->GetOutputType() == OutputType::BECH32M) {
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Bech32m descriptors cannot be imported into legacy wallets");
    }

    have_solving_data = parsed->IsSolvable();
    const bool watchonly = Flag(data, "watchonly");

    int64_t range_start = 0;
    int64_t range_end = 0;
    // A range is required exactly when the descriptor has a wildcard to fill; a mismatch either
    // way is an error and not a silent default.
    if (!parsed->IsRange() && data.exists("range")) {
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Range should not be specified for an un-ranged descriptor");
    }
    if (parsed->IsRange()) {
        if (!data.exists("range")) {
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Descriptor is ranged, please specify the range");
        }
        std::tie(range_start, range_end) = ParseDescriptorRange(data["range"]);
    }

    const UniValue keys = List(data, "keys");

    // Both ends are included. A range of [2, 4] expands positions 2, 3 and 4; an un-ranged
    // descriptor keeps 0 to 0 and is expanded once.
    for (int64_t i = range_start; i <= range_end; ++i) {
        std::vector<CScript> scripts;
        FlatSigningProvider expanded;
        // A request answered as a success must have imported what it names.
        if (!parsed->Expand(static_cast<int>(i), parsed_keys, scripts, expanded)) throw CannotExpandDescriptorError();
        script_pub_keys.insert(scripts.begin(), scripts.end());
        // Keeps the ids in range order, which the map sorted by id would lose. A key that is the
        // same at several positions appears here once per position.
        for (const auto& [id, pubkey] : expanded.pubkeys) ordered_pubkeys.push_back(id);
        for (const auto& [id, script] : expanded.scripts) import_data.scripts_to_import.insert(script);
        // Must follow Expand, and adds to the same provider the private keys that belong to this
        // position.
        parsed->ExpandPrivate(static_cast<int>(i), parsed_keys, expanded);
        pubkey_map.insert(expanded.pubkeys.begin(), expanded.pubkeys.end());
        privkey_map.insert(expanded.keys.begin(), expanded.keys.end());
        import_data.origins.insert(expanded.origins.begin(), expanded.origins.end());
    }

    for (size_t i = 0; i < keys.size(); ++i) {
        CKey key = DecodeImportKey(keys[i]);
        const CKeyID id = key.GetPubKey().GetID();
        // Tested against the expanded public keys, so this loop has to come after the whole range
        // is done; a key matching a later position would otherwise be called irrelevant.
        if (pubkey_map.count(id) == 0) {
            warnings.push_back("Ignoring irrelevant private key.");
        } else {
            privkey_map.emplace(id, std::move(key));
        }
    }

    bool spendable = true;
    for (const auto& [id, pubkey] : pubkey_map) {
        if (!privkey_map.count(id)) spendable = false;
    }
    // Ids known through their origin count as well, so one origin without a private key is enough
    // to make the import watch-only.
    for (const auto& [id, origin] : import_data.origins) {
        if (!privkey_map.count(id)) spendable = false;
    }
    WarnSpendability(watchonly, spendable, warnings);
    return warnings;
}

// Runs in two phases: up to MarkDirty the request is only read and tested, after it the wallet is
// written. Exceptions from both phases end in the handlers below, so a batch caller gets an answer
// for this request and can go on to the next.
UniValue ImportOneRequest(CWallet& wallet, const UniValue& data, int64_t timestamp)
{
    AssertLockHeld(wallet.m_wallet_lock);
    UniValue warnings(UniValue::VARR);
    UniValue result(UniValue::VOBJ);
    try {
        // Has its own try block so that type errors get their fixed message, separate from errors
        // in the content of well-typed fields.
        CheckFieldTypes(data);
    } catch (const std::exception&) {
        result.pushKV("success", false);
        result.pushKV("error", JSONRPCError(RPC_MISC_ERROR, "Missing required fields"));
        return result;
    }
    try {
        const bool internal = Flag(data, "internal");
        // The presence of the field counts, so an internal request is refused even if its label is
        // empty.
        if (internal && data.exists("label")) {
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Internal addresses should not have a label");
        }
        const std::string label = Text(data, "label");
        const bool keypool = Flag(data, "keypool");
        const bool keys_disabled = wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS);
        // Keys can enter the keypool this way only in a wallet that holds no private keys.
        if (keypool && !keys_disabled) {
            throw JSONRPCError(RPC_INVALID_PARAMETER,
                               "Keys can only be imported to the keypool when private keys are disabled");
        }

        ImportData import_data;
        std::map<CKeyID, CPubKey> pubkey_map;
        std::map<CKeyID, CKey> privkey_map;
        std::set<CScript> script_pub_keys;
        std::vector<CKeyID> ordered_pubkeys;
        bool have_solving_data = false;

        const bool has_script = data.exists("scriptPubKey");
        const bool has_desc = data.exists("desc");
        if (has_script && has_desc) {
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Both a descriptor and a scriptPubKey should not be provided.");
        } else if (has_script) {
            warnings = ProcessImportLegacy(import_data, pubkey_map, privkey_map, script_pub_keys, have_solving_data,
                                           data, ordered_pubkeys);
        } else if (has_desc) {
            warnings = ProcessImportDescriptor(import_data, pubkey_map, privkey_map, script_pub_keys,
                                               have_solving_data, data, ordered_pubkeys);
        } else {
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Either a descriptor or scriptPubKey must be provided.");
        }

        // Tested after parsing because private keys can also come from within a descriptor, which
        // a look at the "keys" field alone would miss.
        if (keys_disabled && !privkey_map.empty()) {
            throw JSONRPCError(RPC_WALLET_ERROR, "Cannot import private keys to a wallet with private keys disabled");
        }
        for (const CScript& script : script_pub_keys) {
            // One output that is already spendable refuses the whole request, before the first
            // write. An output that is merely watched does not, so a watch-only entry can be
            // imported again with its keys.
            if (wallet.IsMine(script) & ISMINE_SPENDABLE) {
                throw JSONRPCError(RPC_WALLET_ERROR,
                                   "The wallet already contains the private key for this address or script (\"" +
                                       HexStr(script) + "\")");
            }
        }

        wallet.MarkDirty();
        // Scripts and keys go in before the outputs that depend on them, and a failure in one call
        // keeps the later ones from running.
        if (!wallet.ImportScripts(import_data.scripts_to_import, timestamp)) {
            throw JSONRPCError(RPC_WALLET_ERROR, "Error adding script to wallet");
        }
        if (!wallet.ImportPrivKeys(privkey_map, timestamp)) {
            throw JSONRPCError(RPC_WALLET_ERROR, "Error adding key to wallet");
        }
        if (!wallet.ImportPubKeys(ordered_pubkeys, pubkey_map, import_data.origins, keypool, internal, timestamp)) {
            throw JSONRPCError(RPC_WALLET_ERROR, "Error adding address to wallet");
        }
        // The outputs come last, with have_solving_data telling the wallet whether the earlier
        // calls supplied what solves them. Internal outputs get no label.
        if (!wallet.ImportScriptPubKeys(label, script_pub_keys, have_solving_data, /*apply_label=*/!internal,
                                        timestamp)) {
            throw JSONRPCError(RPC_WALLET_ERROR, "Error adding address to wallet");
        }
        // Written after the fourth call has succeeded, so a result with success=true cannot also
        // hold an error.
        result.pushKV("success", true);
    } catch (const UniValue& e) {
        // JSONRPCError objects are UniValue and not std::exception, so they need this handler of
        // their own and are passed on with their code intact.
        result.pushKV("success", false);
        result.pushKV("error", e);
    } catch (const std::exception& e) {
        // A failed write deep in the key manager says so itself.
        result.pushKV("success", false);
        result.pushKV("error", JSONRPCError(RPC_MISC_ERROR, e.what()));
    }
    // If parsing threw, the assignment to warnings did not take place and the list is empty. A
    // failure after parsing, such as an output that is already spendable, still reports the
    // warnings gathered before it.
    if (!warnings.empty()) result.pushKV("warnings", warnings);
    return result;
}

} // namespace wallet
