// A descriptor wallet's descriptors over RPC: importdescriptors adds them, each
// with its time, range, label and role, and rescans once; listdescriptors exports
// them in the public form a watch-only copy can import.

#include <wallet/rpcwallet.h>

#include <interfaces/chain.h>
#include <key_io.h>
#include <outputtype.h>
#include <rpc/check.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/descriptor.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <sync.h>
#include <util/args.h>
#include <util/strprintf.h>
#include <wallet/rpcwallet/imports.h>
#include <wallet/scriptpubkeyman.h>
#include <wallet/scriptpubkeyman/descriptor.h>
#include <wallet/scriptpubkeyman/pq_descriptor.h>
#include <wallet/wallet.h>
#include <wallet/walletdb/txn.h>
#include <wallet/walletutil.h>

#include <univalue.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace wallet {
namespace {

// The three %d placeholders are, in order, the descriptor's timestamp, the time of the block that
// could not be read and the length of the window in seconds. RescanAfterImport receives this as
// its format, so their number and order must stay as they are.
const char* const DESCRIPTOR_RESCAN_FAILURE =
    "Rescan failed for descriptor with timestamp %d. There was an error reading a block from time %d, which is after "
    "or within %d seconds of key creation, and could contain transactions pertaining to the desc. As a result, "
    "transactions and coins using this desc may not appear in the wallet. This error could be caused by pruning or "
    "data corruption (see zelnod log for details) and could be dealt with by downloading and rescanning the relevant "
    "blocks (see -reindex and -rescan options).";

/** What one request asks for, read with the JSON library's typed accessors. */
struct DescriptorRequest {
    // Stays empty when the request has no "desc". ImportOneDescriptor asks the request itself
    // whether the key exists, so a missing descriptor gets its own error instead of a parse error
    // on empty text.
    std::string desc;
    bool active{false};
    bool internal{false};
    std::string label;
    // Never below 1 once ReadDescriptorRequest has filled it in.
    int64_t timestamp{1};
};

/** Reads every typed field of request, so a wrong type ends the call before the
 *  first import; "desc" and the range are checked per request later. */
DescriptorRequest ReadDescriptorRequest(const UniValue& request, int64_t now)
{
    DescriptorRequest out;
    // The typed getters throw a standard exception on a wrong type, not a JSON-RPC error object.
    // The per-request catch in ImportOneDescriptor takes only the latter, so such an exception
    // raised there would stop the batch midway. Reading the fields here moves that failure ahead
    // of the first import.
    if (request.exists("desc")) out.desc = request["desc"].get_str();
    if (request.exists("active")) out.active = request["active"].get_bool();
    if (request.exists("internal")) out.internal = request["internal"].get_bool();
    if (request.exists("label")) out.label = request["label"].get_str();
    // The value is dropped on purpose: the read is made only so that a wrong type or an oversized
    // number throws now. ImportOneDescriptor reads it again when it needs it.
    if (request.exists("next_index")) request["next_index"].get_int64();
    // A missing "range" comes back as a null value, which is neither a number nor an array, so
    // both tests below skip it.
    const UniValue& range = request["range"];
    if (range.isNum()) range.get_int64();
    if (range.isArray()) {
        for (size_t i = 0; i < range.size(); ++i) {
            // Only numeric elements are tried, to catch those that are not 64-bit integers.
            // Something like [0,"x"] passes this point and is left to the range parser, whose
            // error belongs to the one request.
            if (range[i].isNum()) range[i].get_int64();
        }
    }
    // GetImportTimestamp resolves "now" to the time passed in. The floor turns a timestamp of 0,
    // the documented way to ask for a full scan, into 1, while 1455191478 stays as it is.
    out.timestamp = std::max<int64_t>(GetImportTimestamp(request, now), 1);
    return out;
}

/** Imports one request under the wallet lock; its JSON-RPC errors become its
 *  result, anything else (a failed write) leaves. */
UniValue ImportOneDescriptor(CWallet& wallet, const UniValue& request, const DescriptorRequest& fields)
{
    // Both objects are declared outside the try block, so warnings collected before a refusal are
    // still returned alongside the error.
    UniValue warnings(UniValue::VARR);
    UniValue result(UniValue::VOBJ);
    try {
        if (!request.exists("desc")) throw JSONRPCError(RPC_INVALID_PARAMETER, "Descriptor not found.");

        // Parse puts the private keys found in the descriptor text here, apart from the descriptor
        // object. The key checks, the expansion and the final import all work from this one
        // provider.
        FlatSigningProvider parsed_keys;
        std::string error;
        // The checksum is mandatory, so a descriptor without its "#" suffix is refused even if it
        // would otherwise parse. The pointer is shared because the WalletDescriptor built below
        // holds the descriptor too, while this function goes on using it.
        std::shared_ptr<Descriptor> parsed = Parse(fields.desc, parsed_keys, error, /*require_checksum=*/true);
        if (!parsed) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, error);

        const bool has_range = request.exists("range");
        // The range is half-open from here on. The defaults 0 and 1 describe a descriptor without
        // a range, which has the single position 0.
        int64_t range_start = 0;
        int64_t range_end = 1;
        int64_t next_index = 0;
        if (!parsed->IsRange() && has_range) {
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Range should not be specified for an un-ranged descriptor");
        }
        if (parsed->IsRange()) {
            if (has_range) {
                // The caller's range includes its last index, so the end is raised by one below:
                // [0,100] becomes start 0 and end 101.
                const auto [begin, end] = ParseDescriptorRange(request["range"]);
                // One past the last index must still fit the stored 32-bit end.
                if (end >= std::numeric_limits<int32_t>::max()) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER,
                                       "Descriptor range end out of range: the last index must be below 2147483647");
                }
                range_start = begin;
                range_end = end + 1;
            } else {
                warnings.push_back("Range not given, using default keypool range");
                range_start = 0;
                // The clamp keeps at least one index in the range and the end within 32 bits. With
                // -keypool=0 the range is just index 0; with -keypool=1000 it is 0 to 999.
                range_end = std::clamp<int64_t>(gArgs.GetArg("-keypool", DEFAULT_KEYPOOL_SIZE), 1,
                                                std::numeric_limits<int32_t>::max());
            }
            // Without an explicit next_index, addresses are handed out from the start of the
            // range.
            next_index = range_start;
            if (request.exists("next_index")) {
                next_index = request["next_index"].get_int64();
                // The end is exclusive, so for an imported [0,100] the values 0 to 100 are
                // accepted and 101 is refused. For an unranged descriptor this block is skipped,
                // and a given next_index has no effect.
                if (next_index < range_start || next_index >= range_end) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER, "next_index is out of range");
                }
            }
        }

        // An active descriptor supplies the wallet's new addresses, so it needs an index to
        // advance; an unranged one would have only its fixed scripts.
        if (fields.active && !parsed->IsRange()) {
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Active descriptors must be ranged");
        }
        if (has_range && request.exists("label")) {
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Ranged descriptors should not have a label");
        }
        // The test is for the key's presence, so even an empty label is refused together with
        // internal=true.
        if (fields.internal && request.exists("label")) {
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Internal addresses should not have a label");
        }
        // A combo descriptor produces several script types from one key, while the active role is
        // assigned per output type.
        if (fields.active && !parsed->IsSingleType()) {
            throw JSONRPCError(RPC_WALLET_ERROR, "Combo descriptors cannot be set to active");
        }
        const bool keys_disabled = wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS);
        if (keys_disabled && !parsed_keys.keys.empty()) {
            throw JSONRPCError(RPC_WALLET_ERROR, "Cannot import private keys to a wallet with private keys disabled");
        }

        std::vector<CScript> scripts;
        FlatSigningProvider expanded;
        // A trial expansion at index 0, whatever the range start, shows that the scripts can be
        // derived from the keys supplied. It fails, for instance, when a hardened step has only a
        // public key to work from.
        if (!parsed->Expand(0, parsed_keys, scripts, expanded)) {
            throw CannotExpandDescriptorError();
        }
        // Adds the private keys for the same index to the provider that already holds the public
        // key origins, so the two sets can be compared below.
        parsed->ExpandPrivate(0, parsed_keys, expanded);
        // Having no private key at all counts as incomplete from the start; otherwise each key
        // origin must have a matching private key. A 2-of-3 multisig given with one private key
        // has three origins and one key, so the result is false.
        bool have_all_private_keys = !expanded.keys.empty();
        for (const auto& [key_id, origin] : expanded.origins) {
            if (!expanded.keys.count(key_id)) have_all_private_keys = false;
        }

        // The first script of the trial expansion is enough to recognise a Taproot descriptor, and
        // such a descriptor is refused while the chain does not yet enforce Taproot.
        CTxDestination first_dest;
        if (!scripts.empty() && ExtractDestination(scripts[0], first_dest) &&
            std::holds_alternative<WitnessV1Taproot>(first_dest) && !wallet.chain().isTaprootActive()) {
            throw JSONRPCError(RPC_WALLET_ERROR, "Cannot import tr() descriptor when Taproot is not active");
        }

        if (!keys_disabled) {
            // A wallet with private keys enabled takes no purely public descriptor. One with some
            // of its keys missing is imported, but with a warning.
            if (parsed_keys.keys.empty()) {
                throw JSONRPCError(RPC_WALLET_ERROR,
                                   "Cannot import descriptor without private keys to a wallet with private keys enabled");
            }
            if (!have_all_private_keys) {
                warnings.push_back("Not all private keys provided. Some wallet functionality may return unexpected "
                                   "errors");
            }
        }

        // The casts cannot lose value. The largest last index let through is 2147483646, which
        // makes the end 2147483647, the 32-bit maximum, and the start and next_index lie below the
        // end.
        WalletDescriptor w_desc(parsed, fields.timestamp, static_cast<int32_t>(range_start),
                                static_cast<int32_t>(range_end), static_cast<int32_t>(next_index));
        // Importing a descriptor the wallet already has is an update of its manager. Whether the
        // new values are compatible is settled before AddWalletDescriptor changes anything, and
        // the reason for a refusal comes back in error.
        if (DescriptorScriptPubKeyMan* existing = wallet.GetDescriptorScriptPubKeyMan(w_desc)) {
            if (!existing->CanUpdateToWalletDescriptor(w_desc, error)) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, error);
            }
        }

        DescriptorScriptPubKeyMan* spk_man = wallet.AddWalletDescriptor(w_desc, parsed_keys, fields.label,
                                                                        fields.internal);
        if (!spk_man) throw JSONRPCError(RPC_WALLET_ERROR, strprintf("Could not add descriptor '%s'", parsed->ToString()));

        // The output type is optional. When it is missing the descriptor remains imported and the
        // request succeeds, with just a warning if the active role was asked for.
        const std::optional<OutputType> output_type = parsed->GetOutputType();
        if (fields.active) {
            if (!output_type) {
                warnings.push_back("Unknown output type, cannot set descriptor to active.");
            } else {
                wallet.AddActiveScriptPubKeyMan(spk_man->GetID(), *output_type, fields.internal);
            }
        } else if (output_type) {
            // Leaving out "active" is not neutral: importing a descriptor again without it asks
            // the wallet to drop that manager from the active role for this type and side.
            wallet.DeactivateScriptPubKeyMan(spk_man->GetID(), *output_type, fields.internal);
        }
        // Set as the last step of the try block, so a refusal finds the result object still empty
        // and "success" is never written twice.
        result.pushKV("success", true);
    } catch (const UniValue& e) {
        result.pushKV("success", false);
        // The caught value is the JSON-RPC error object itself and goes into the result unchanged,
        // so each request in a batch can report its own code and message.
        result.pushKV("error", e);
    }
    if (!warnings.empty()) result.pushKV("warnings", warnings);
    return result;
}

// Reserves the rescan, imports the batch under the wallet lock, then scans once from the earliest
// time needed. A request refused for its content only marks its own result; an exception of
// another kind stops the loop, and is rethrown after the clean-up and the scan.
RPCHelpMan importdescriptors()
{
    return RPCHelpMan{
        "importdescriptors",
        "\nImport descriptors. This will trigger a rescan of the blockchain based on the earliest timestamp of all "
        "descriptors being imported. Requires a new wallet backup.\n"
        "\nNote: This call can take over an hour to complete if using an early timestamp; during that time, other "
        "rpc calls\n"
        "may report that the imported keys, addresses or scripts exist but related transactions are still missing.\n",
        {
            {"requests", RPCArg::Type::ARR, RPCArg::Optional::REQUIRED, "Data to be imported",
             {
                 {"", RPCArg::Type::OBJ, RPCArg::Optional::OPTIONAL_NULL, "",
                  {
                      {"desc", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "Descriptor to import."},
                      {"active", RPCArg::Type::BOOL, RPCArg::Default{false},
                       "Set this descriptor to be the active descriptor for the corresponding output type/externality"},
                      {"range", RPCArg::Type::RANGE, RPCArg::Optional::OPTIONAL_NULL,
                       "If a ranged descriptor is used, this specifies the end or the range (in the form [begin,end]) "
                       "to import"},
                      {"next_index", RPCArg::Type::NUM, RPCArg::Optional::OPTIONAL_NULL,
                       "If a ranged descriptor is set to active, this specifies the next index to generate addresses "
                       "from"},
                      {"timestamp", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED,
                       "Time from which to start rescanning the blockchain for this descriptor, in " +
                           UNIX_EPOCH_TIME +
                           "\nUse the string \"now\" to substitute the current synced blockchain time.\n"
                           "\"now\" can be specified to bypass scanning, for outputs which are known to never have "
                           "been used, and\n"
                           "0 can be specified to scan the entire blockchain. Blocks up to 2 hours before the "
                           "earliest timestamp\n"
                           "of all descriptors being imported will be scanned.",
                       /*oneline_text=*/"", /*type_str=*/{"timestamp | \"now\"", "integer / string"}},
                      {"internal", RPCArg::Type::BOOL, RPCArg::Default{false},
                       "Whether matching outputs should be treated as not incoming payments (e.g. change)"},
                      {"label", RPCArg::Type::STR, RPCArg::Default{""},
                       "Label to assign to the address, only allowed with internal=false"},
                  }},
             },
             "\"requests\""},
        },
        BulkImportResult(),
        RPCExamples{
            HelpExampleCli("importdescriptors", "'[{ \"desc\": \"<my descriptor>\", \"timestamp\":1455191478, "
                                                "\"internal\": true }, { \"desc\": \"<my descriptor 2>\", \"label\": "
                                                "\"example 2\", \"timestamp\": 1455191480 }]'") +
            HelpExampleCli("importdescriptors", "'[{ \"desc\": \"<my descriptor>\", \"timestamp\":1455191478, "
                                                "\"active\": true, \"range\": [0,100], \"label\": \"<my "
                                                "cool label>\" }]'")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            if (!wallet.IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) {
                throw JSONRPCError(RPC_WALLET_ERROR, "importdescriptors is not available for non-descriptor wallets");
            }
            RPCTypeCheck(request.params, {UniValue::VARR});

            // Reserved before anything is imported and held until the handler returns. No other
            // rescan can therefore start between the import and the scan it needs, and a busy
            // wallet is refused while still unchanged.
            WalletRescanReserver reserver(wallet);
            if (!reserver.reserve()) {
                throw JSONRPCError(RPC_WALLET_ERROR, "Wallet is currently rescanning. Abort existing rescan or wait.");
            }

            const UniValue& requests = request.params[0];
            UniValue response(UniValue::VARR);
            bool rescan = false;
            // The two times come from the wallet's last processed block. The block's own time is
            // the starting point for lowest, which the requests can only pull down, and its median
            // time past is what "now" stands for.
            int64_t lowest = 0;
            int64_t now = 0;
            // A failed write mid-batch: what was imported before it is still
            // connected and rescanned before the error is answered.
            std::exception_ptr failure;
            {
                LOCK(wallet.m_wallet_lock);
                // New private keys must be stored encrypted in an encrypted wallet, which takes
                // the unlocked master key.
                EnsureWalletIsUnlocked(wallet);
                CHECK_NONFATAL(wallet.chain().findBlock(wallet.GetLastBlockHash(),
                                                        interfaces::FoundBlock().time(lowest).mtpTime(now)));

                // Every request's types and timestamp first: a batch never ends
                // half imported on a malformed request.
                std::vector<DescriptorRequest> fields;
                fields.reserve(requests.size());
                for (size_t i = 0; i < requests.size(); ++i) fields.push_back(ReadDescriptorRequest(requests[i], now));

                // Opened after all fields have been read, so a malformed batch never begins a
                // write. It spans the whole loop and is handed to CommitImport once the loop is
                // over.
                WalletTxn txn(wallet.GetDatabase());
                try {
                    // A request given again is imported once: its copies get the
                    // first one's result, which importing them again would repeat.
                    std::map<std::string, size_t> first_of;
                    for (size_t i = 0; i < requests.size(); ++i) {
                        // The key is the request written back as compact JSON, so spacing does not
                        // matter but the order of the keys does. Each turn pushes exactly one
                        // result, so a request index is also a response index: for A, B, A the
                        // third emplace finds index 0 and copies response[0].
                        const auto [first, added] = first_of.emplace(requests[i].write(), i);
                        if (!added) {
                            lowest = std::min(lowest, fields[i].timestamp);
                            response.push_back(response[first->second]);
                            continue;
                        }
                        const UniValue result = ImportOneDescriptor(wallet, requests[i], fields[i]);
                        // A refused request lowers the start time too, but only a successful one
                        // asks for a scan at all. Timestamps 1455191478 and 1455191480 under a
                        // later tip give a scan starting from 1455191478.
                        lowest = std::min(lowest, fields[i].timestamp);
                        if (result["success"].get_bool()) rescan = true;
                        response.push_back(result);
                    }
                } catch (...) {
                    // Kept instead of being passed on at once, because the notifiers, the commit
                    // and the scan below still have to run for the descriptors already imported.
                    failure = std::current_exception();
                }
                // Runs on both paths, so managers added before a failure are hooked up to the
                // wallet's notifications as well.
                wallet.ConnectScriptPubKeyManNotifiers();
                CommitImport(txn);
            }

            // The wallet lock ended with the block above, so it is not held across a scan that may
            // take hours. If no request succeeded, there is nothing new to look for and the scan
            // is skipped.
            if (rescan) {
                if (failure) {
                    try {
                        RescanWallet(wallet, reserver, lowest);
                    } catch (const UniValue&) {
                        // The write failure is the answer; a scan problem is secondary.
                    }
                } else {
                    // Given the requests and the response built from them, which match index by
                    // index, so a scan that falls short can be reported against the descriptors it
                    // affects.
                    RescanAfterImport(wallet, reserver, lowest, requests, now, response, DESCRIPTOR_RESCAN_FAILURE);
                }
            }
            // On this path the response is dropped, and the caller sees only the stored exception.
            if (failure) std::rethrow_exception(failure);
            return response;
        },
    };
}


// Walks all script managers and writes each descriptor with its stored state. One manager that
// cannot be described ends the call with an error, so a caller never takes an incomplete list for
// a full backup.
RPCHelpMan listdescriptors()
{
    return RPCHelpMan{
        "listdescriptors",
        "\nList descriptors imported into a descriptor-enabled wallet.\n"
        "Post-quantum keys have no descriptor form and are not listed; backupwallet keeps them.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "wallet_name", "Name of wallet this operation was performed on"},
                      {RPCResult::Type::ARR, "descriptors", "Array of descriptor objects",
                       {
                           {RPCResult::Type::OBJ, "", "",
                            {
                                {RPCResult::Type::STR, "desc", "Descriptor string representation"},
                                {RPCResult::Type::NUM, "timestamp", "The creation time of the descriptor"},
                                {RPCResult::Type::BOOL, "active", "Activeness flag"},
                                {RPCResult::Type::BOOL, "internal", /*optional=*/true,
                                 "Whether this is an internal or external descriptor; defined only for active "
                                 "descriptors"},
                                {RPCResult::Type::ARR_FIXED_SIZE, "range", /*optional=*/true,
                                 "Defined only for ranged descriptors",
                                 {
                                     {RPCResult::Type::NUM, "", "Range start inclusive"},
                                     {RPCResult::Type::NUM, "", "Range end inclusive"},
                                 }},
                                {RPCResult::Type::NUM, "next", /*optional=*/true,
                                 "The next index to generate addresses from; defined only for ranged descriptors"},
                            }},
                       }},
                  }},
        RPCExamples{HelpExampleCli("listdescriptors", "") + HelpExampleRpc("listdescriptors", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            if (!wallet.IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) {
                throw JSONRPCError(RPC_WALLET_ERROR, "listdescriptors is not available for non-descriptor wallets");
            }
            LOCK(wallet.m_wallet_lock);

            UniValue descriptors(UniValue::VARR);
            // Collected once before the loop. Activeness is then a lookup by pointer, since both
            // calls return the wallet's own manager objects.
            const std::set<ScriptPubKeyMan*> active = wallet.GetActiveScriptPubKeyMans();
            for (ScriptPubKeyMan* spk_man : wallet.GetAllScriptPubKeyMans()) {
                // The post-quantum manager holds keys, not a descriptor.
                if (dynamic_cast<DescriptorPQScriptPubKeyMan*>(spk_man)) continue;
                auto* desc_spk_man = dynamic_cast<DescriptorScriptPubKeyMan*>(spk_man);
                // In a descriptor wallet no other kind of manager is expected, so one that turns
                // up is reported instead of skipped.
                if (!desc_spk_man) throw JSONRPCError(RPC_WALLET_ERROR, "Unexpected ScriptPubKey manager type.");

                // Taken inside the wallet lock, and code that needs both should keep that order.
                // It is held for the whole turn, so the descriptor data and its text come from the
                // same state.
                LOCK(desc_spk_man->m_desc_lock);
                const WalletDescriptor wallet_descriptor = desc_spk_man->GetWalletDescriptor();
                std::string text;
                // The text is the normalized public form, so no private key appears in the answer.
                if (!desc_spk_man->GetDescriptorString(text)) {
                    throw JSONRPCError(RPC_WALLET_ERROR, "Can't get normalized descriptor string.");
                }
                UniValue entry(UniValue::VOBJ);
                entry.pushKV("desc", text);
                entry.pushKV("timestamp", wallet_descriptor.creation_time);
                const bool is_active = active.count(spk_man) > 0;
                entry.pushKV("active", is_active);
                const auto output_type = wallet_descriptor.descriptor->GetOutputType();
                if (is_active && output_type) {
                    // An active manager serves either the internal or the external side of its
                    // output type. Comparing it with the internal one decides which, and a
                    // mismatch means external. Inactive descriptors have no side, so the field is
                    // left out for them.
                    entry.pushKV("internal", wallet.GetScriptPubKeyMan(*output_type, /*internal=*/true) == spk_man);
                }
                if (wallet_descriptor.descriptor->IsRange()) {
                    UniValue range(UniValue::VARR);
                    range.push_back(wallet_descriptor.range_start);
                    // The stored end is one past the last index, so it is lowered again for
                    // output. A descriptor imported with [0,100] is stored with end 101 and listed
                    // as [0,100], which importdescriptors accepts unchanged.
                    range.push_back(wallet_descriptor.range_end - 1);
                    entry.pushKV("range", range);
                    entry.pushKV("next", wallet_descriptor.next_index);
                }
                descriptors.push_back(entry);
            }

            UniValue response(UniValue::VOBJ);
            response.pushKV("wallet_name", wallet.GetName());
            response.pushKV("descriptors", descriptors);
            return response;
        },
    };
}

} // namespace

// Like the rows for the coin commands, these make handlers from an unnamed namespace reachable.
// The import, which may rescan the chain, carries the Long cost and the listing carries Any.
std::vector<WalletCommandRow> DescriptorCommandRows()
{
    return {
        {24, "wallet", &importdescriptors, RPCCost::Long()},
        {32, "wallet", &listdescriptors, RPCCost::Any()},
    };
}

} // namespace wallet
