// Commands that hand out receiving and change addresses, label addresses and add
// multisignature addresses to a legacy wallet.

#include <wallet/rpcwallet/addresses.h>

#include <consensus/params.h>
#include <key_io.h>
#include <outputtype.h>
#include <rpc/protocol.h>
#include <script/descriptor.h>
#include <script/script.h>
#include <script/signingprovider.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <wallet/rpcwallet.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/wallet.h>
#include <wallet/wallet/write_failure.h>
#include <wallet/walletdb/txn.h>

#include <algorithm>

namespace wallet {

namespace {

// Each handler here follows one order: it picks the wallet from the request path, takes the wallet
// lock, reads and checks its arguments, and only then asks the wallet to hand out or store
// something. A refused request therefore throws its JSON-RPC error before the wallet has changed.
// The small helpers below read and restrict the address type argument that three of the four
// commands accept. AddressCommandRows hands the builders to the command table, which calls them to
// get each command's help model and handler.
const char* const ADDRESS_TYPE_HELP = "The address type to use. Options are \"legacy\", \"p2sh-segwit\", and \"bech32\".";

// Groups the types the commands treat apart: getnewaddress ties them to a deployment,
// getrawchangeaddress refuses them as an argument, and addmultisigaddress refuses them unless a
// key is uncompressed. A further post-quantum type has to be added here to get the same treatment.
bool IsPostQuantum(OutputType type) { return type == OutputType::MLDSA || type == OutputType::SLHDSA; }

// A value that is not a string fails in get_str with a type error, and an unknown name with
// RPC_INVALID_ADDRESS_OR_KEY. Null would fail too, so callers test for an omitted argument first
// and keep the wallet's default.
OutputType ParseAddressTypeArg(const UniValue& value)
{
    // Left unset because it is read only after ParseOutputType has succeeded and filled it.
    OutputType type;
    if (!ParseOutputType(value.get_str(), type)) {
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, strprintf("Unknown address type '%s'", value.get_str()));
    }
    return type;
}

// The presence of a legacy key manager is what marks a legacy wallet, so descriptor wallets pass.
// It is called for a type named in the request, not for the wallet's configured default.
void RefuseBech32mOnLegacy(const CWallet& wallet, OutputType type)
{
    if (type == OutputType::BECH32M && wallet.GetLegacyScriptPubKeyMan()) {
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Legacy wallets cannot provide bech32m addresses");
    }
}

} // namespace

// GetNewDestination is the one step that hands out an address, and it comes last. A bad label, an
// unknown type or an inactive deployment is thus reported without an address being taken.
RPCHelpMan getnewaddress()
{
    return RPCHelpMan{
        "getnewaddress",
        "\nReturns a new Zelno address for receiving payments.\n"
        "If 'label' is specified, it is added to the address book \n"
        "so payments received with the address will be associated with 'label'.\n",
        {
            {"label", RPCArg::Type::STR, RPCArg::Default{""},
             "The label name for the address to be linked to. It can also be set to the empty string \"\" to "
             "represent the default label. The label does not need to exist, it will be created if there is no "
             "label by the given name."},
            {"address_type", RPCArg::Type::STR, RPCArg::DefaultHint{"set by -addresstype"}, ADDRESS_TYPE_HELP},
        },
        RPCResult{RPCResult::Type::STR, "address", "The new Zelno address"},
        RPCExamples{HelpExampleCli("getnewaddress", "") + HelpExampleRpc("getnewaddress", "")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The shared pointer keeps the wallet alive for the whole call, even if it is unloaded
            // meanwhile. It is declared before the lock so that the lock is released first on
            // return; the other way round, the last reference could go while its mutex is still
            // held.
            std::shared_ptr<CWallet> const pwallet = GetWalletForJSONRPCRequest(request);
            LOCK(pwallet->m_wallet_lock);

            // Asked before the arguments are read, so a wallet without keys answers with this
            // error even when the label or type is bad as well.
            if (!pwallet->CanGetAddresses()) {
                throw JSONRPCError(RPC_WALLET_ERROR, "Error: This wallet has no available keys");
            }
            std::string label;
            // An omitted label and an explicit "" come to the same thing: the entry goes under the
            // empty label. LabelFromValue refuses "*".
            if (!request.params[0].isNull()) label = LabelFromValue(request.params[0]);

            OutputType output_type = pwallet->m_default_address_type;
            if (!request.params[1].isNull()) {
                output_type = ParseAddressTypeArg(request.params[1]);
                RefuseBech32mOnLegacy(*pwallet, output_type);
            }
            // Tested after both sources of the type are settled, so a post-quantum default is held
            // to the same rule as a requested one. HaveChain comes first because the deployment
            // can only be asked of an attached chain; without one the type counts as not yet
            // available.
            if (IsPostQuantum(output_type) &&
                (!pwallet->HaveChain() || !pwallet->chain().isDeploymentActive(Consensus::DEPLOYMENT_PQR))) {
                throw JSONRPCError(RPC_INVALID_PARAMETER,
                                   "Post-quantum addresses are not available before PQR activation");
            }

            CTxDestination dest;
            std::string error;
            // Whatever the cause, a failure is answered with the keypool code; the text in error
            // is what tells the causes apart.
            if (!pwallet->GetNewDestination(output_type, label, dest, error)) {
                throw JSONRPCError(RPC_WALLET_KEYPOOL_RAN_OUT, error);
            }
            return EncodeDestination(dest);
        },
    };
}

// Unlike getnewaddress this takes no label. A post-quantum type given as the argument is refused
// outright, whether or not the deployment is active.
RPCHelpMan getrawchangeaddress()
{
    return RPCHelpMan{
        "getrawchangeaddress",
        "\nReturns a new Zelno address, for receiving change.\n"
        "This is for use with raw transactions, NOT normal use.\n",
        {
            {"address_type", RPCArg::Type::STR, RPCArg::DefaultHint{"set by -changetype"}, ADDRESS_TYPE_HELP},
        },
        RPCResult{RPCResult::Type::STR, "address", "The address"},
        RPCExamples{HelpExampleCli("getrawchangeaddress", "") + HelpExampleRpc("getrawchangeaddress", "")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const pwallet = GetWalletForJSONRPCRequest(request);
            LOCK(pwallet->m_wallet_lock);

            // The internal flag asks about the change side of the wallet's keys, which can run out
            // separately from the receiving side.
            if (!pwallet->CanGetAddresses(/*internal=*/true)) {
                throw JSONRPCError(RPC_WALLET_ERROR, "Error: This wallet has no available keys");
            }
            // A configured change type wins, and the receiving type fills in when none is set.
            // With bech32 for receiving and no change type the result is bech32; with a change
            // type of legacy it is legacy.
            OutputType output_type = pwallet->m_default_change_type.value_or(pwallet->m_default_address_type);
            if (!request.params[0].isNull()) {
                output_type = ParseAddressTypeArg(request.params[0]);
                RefuseBech32mOnLegacy(*pwallet, output_type);
                if (IsPostQuantum(output_type)) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER,
                                       "Post-quantum address types cannot be used for change addresses");
                }
            }

            CTxDestination dest;
            std::string error;
            if (!pwallet->GetNewChangeDestination(output_type, dest, error)) {
                throw JSONRPCError(RPC_WALLET_KEYPOOL_RAN_OUT, error);
            }
            return EncodeDestination(dest);
        },
    };
}

// Takes the wallet's own addresses and foreign ones alike. Both the address and the label are
// checked before SetAddressBook, the only step that writes.
RPCHelpMan setlabel()
{
    return RPCHelpMan{
        "setlabel",
        "\nSets the label associated with the given address.\n",
        {
            {"address", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The Zelno address to be associated with a label."},
            {"label", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The label to assign to the address."},
        },
        RPCResult{RPCResult::Type::NULL_VALUE, "", ""},
        RPCExamples{HelpExampleCli("setlabel", "\"" + EXAMPLE_ADDRESS[0] + "\" \"tabby\"") +
                    HelpExampleRpc("setlabel", "\"" + EXAMPLE_ADDRESS[0] + "\", \"tabby\"")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const pwallet = GetWalletForJSONRPCRequest(request);
            LOCK(pwallet->m_wallet_lock);

            CTxDestination dest = DecodeDestination(request.params[0].get_str());
            // An entry an earlier version stored under an address refused today
            // can still be relabelled; no new one is made.
            if (!IsValidDestination(dest)) {
                // The looser decoding counts only when the address book already holds the result.
                // Otherwise dest stays invalid and the check below refuses the request, so this
                // path cannot add an entry.
                const CTxDestination stored = DecodeStoredDestination(request.params[0].get_str());
                if (pwallet->m_address_book.count(stored)) dest = stored;
            }
            if (!IsValidDestination(dest)) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Zelno address");
            const std::string label = LabelFromValue(request.params[1]);

            // Worked out again on each call, not taken from the existing entry. Relabelling an
            // address the wallet has since come to own thus also turns its purpose from "send" to
            // "receive".
            const std::string purpose = pwallet->IsMine(dest) ? "receive" : "send";
            // A failed write leaves the entry as it was; say so rather than answer
            // as if the label were stored.
            if (!pwallet->SetAddressBook(dest, label, purpose)) {
                throw JSONRPCError(RPC_WALLET_ERROR, NotStoredError(pwallet->GetDatabase(), "the label",
                                                                    "Error: Failed to update the address book"));
            }
            return UniValue::VNULL;
        },
    };
}

// The address is built twice from the same inputs: first into a throwaway store to bring out
// errors, then into the wallet's key manager inside a database transaction.
RPCHelpMan addmultisigaddress()
{
    return RPCHelpMan{
        "addmultisigaddress",
        "\nAdd an nrequired-to-sign multisignature address to the wallet. Requires a new wallet backup.\n"
        "Each key is a Zelno address or hex-encoded public key.\n"
        "This functionality is only intended for use with non-watchonly addresses.\n"
        "See `importaddress` for watchonly p2sh address support.\n"
        "If 'label' is specified, assign address to that label.\n",
        {
            {"nrequired", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED,
             "The number of required signatures out of the n keys or addresses."},
            {"keys", RPCArg::Type::ARR, RPCArg::Optional::REQUIRED, "The Zelno addresses or hex-encoded public keys",
             {
                 {"key", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_SILENT, "Zelno address or hex-encoded public key"},
             }},
            {"label", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_NULL, "A label to assign the addresses to."},
            {"address_type", RPCArg::Type::STR, RPCArg::DefaultHint{"set by -addresstype"}, ADDRESS_TYPE_HELP},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "address", "The value of the new multisig address"},
                      {RPCResult::Type::STR_HEX, "redeemScript", "The string value of the hex-encoded redemption script"},
                      {RPCResult::Type::STR, "descriptor", "The descriptor for this multisig"},
                  }},
        RPCExamples{"\nAdd a multisig address from 2 addresses\n" +
                    HelpExampleCli("addmultisigaddress",
                                   "2 \"[\\\"" + EXAMPLE_ADDRESS[0] + "\\\",\\\"" + EXAMPLE_ADDRESS[1] + "\\\"]\"") +
                    "\nAs a JSON-RPC call\n" +
                    HelpExampleRpc("addmultisigaddress",
                                   "2, \"[\\\"" + EXAMPLE_ADDRESS[0] + "\\\",\\\"" + EXAMPLE_ADDRESS[1] + "\\\"]\"")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const pwallet = GetWalletForJSONRPCRequest(request);
            // Called without also_create, so a wallet that has no legacy key manager fails here
            // and none is made for it. The reference belongs to the wallet, which pwallet keeps
            // alive.
            LegacyScriptPubKeyMan& spk_man = EnsureLegacyScriptPubKeyMan(*pwallet);
            // The key store lock is held from the key lookups to the descriptor at the end, so the
            // keys found, the script added and the answer all describe one state of the store.
            LOCK2(pwallet->m_wallet_lock, spk_man.cs_KeyStore);

            std::string label;
            if (!request.params[2].isNull()) label = LabelFromValue(request.params[2]);

            // Passed on as given. Its first use is the scratch pass below, before anything is
            // stored.
            const int required = request.params[0].get_int();
            const UniValue& keys = request.params[1].get_array();
            std::vector<CPubKey> pubkeys;
            for (size_t i = 0; i < keys.size(); ++i) {
                const std::string& text = keys[i].get_str();
                // A compressed key is 33 bytes, or 66 hex digits, and an uncompressed one 65
                // bytes, or 130 digits. Any other text is taken for an address. An address carries
                // only a hash, so its public key has to be looked up in the wallet's own key
                // store.
                if (IsHex(text) && (text.length() == 66 || text.length() == 130)) {
                    pubkeys.push_back(HexToPubKey(text));
                } else {
                    pubkeys.push_back(AddrToPubKey(spk_man, text));
                }
            }

            OutputType output_type = pwallet->m_default_address_type;
            if (!request.params[3].isNull()) {
                output_type = ParseAddressTypeArg(request.params[3]);
                // The wallet is known to be legacy at this point, so the type alone decides and
                // RefuseBech32mOnLegacy is not needed.
                if (output_type == OutputType::BECH32M) {
                    throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY,
                                       "Bech32m multisig addresses cannot be created with legacy wallets");
                }
            }
            // Witness programs require compressed keys, so a single uncompressed key settles the
            // form for the whole set: two keys of 33 bytes and one of 65 give true.
            const bool any_uncompressed =
                std::any_of(pubkeys.begin(), pubkeys.end(), [](const CPubKey& k) { return !k.IsCompressed(); });
            // No multisignature form exists for the post-quantum types; with an
            // uncompressed key every type falls back to legacy anyway.
            if (IsPostQuantum(output_type) && !any_uncompressed) {
                throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "addmultisigaddress cannot create " +
                                                                   FormatOutputType(output_type) +
                                                                   " multisig addresses");
            }

            // Every refusal comes before the key store is written: the checks run on
            // a scratch store first.
            CScript inner;
            {
                // Lives only inside these braces. Errors thrown while the script is built leave
                // the wallet's key manager untouched, and inner outlives the block for the size
                // check.
                FillableSigningProvider scratch;
                AddAndGetMultisigDestination(required, pubkeys, output_type, scratch, inner);
            }
            // The key store keeps no script above the element limit, so a witness
            // form of such a script could never be signed for.
            if (!any_uncompressed && (output_type == OutputType::P2SH_SEGWIT || output_type == OutputType::BECH32) &&
                inner.size() > MAX_SCRIPT_ELEMENT_SIZE) {
                // Each compressed key adds 34 bytes, a push byte and the key, and three opcodes
                // frame them: 15 keys make 3 + 15 * 34 = 513 bytes.
                throw JSONRPCError(RPC_INVALID_PARAMETER, strprintf("redeemScript exceeds size limit: %d > %d",
                                                                    inner.size(), MAX_SCRIPT_ELEMENT_SIZE));
            }
            // The script and the entry in one commit; answered only once the file
            // holds both, and gone from memory too when it does not.
            WalletTxn txn(pwallet->GetDatabase());
            // Has to come after the transaction is opened and before the script is added, so that
            // the addition in memory is covered if the transaction does not go through.
            spk_man.PutBackOnRollback();
            const CTxDestination dest = AddAndGetMultisigDestination(required, pubkeys, output_type, spk_man, inner);
            // The purpose is fixed at "send", where setlabel asks IsMine. Without a label argument
            // the entry gets the empty label.
            const bool listed = pwallet->SetAddressBook(dest, label, "send");
            if (!txn.Commit() || !listed) {
                throw JSONRPCError(RPC_WALLET_ERROR,
                                   NotStoredOrMayHold(pwallet->GetDatabase(), "the address",
                                                      "Error: The multisignature address could not be stored in the "
                                                      "wallet file"));
            }

            // Runs after the script was added, because the descriptor can name the multisignature
            // keys only when the provider knows the script behind the address hash.
            std::unique_ptr<Descriptor> descriptor = InferDescriptor(GetScriptForDestination(dest), spk_man);

            UniValue result(UniValue::VOBJ);
            result.pushKV("address", EncodeDestination(dest));
            // This is the inner multisignature script for each address type, so for the witness
            // forms it is the witness script and not the P2SH wrapper.
            result.pushKV("redeemScript", HexStr(inner));
            result.pushKV("descriptor", descriptor->ToString());
            return result;
        },
    };
}

// The positions are places in the table shared by all groups, hence the gaps between 4, 15, 16 and
// 50. A new row needs a place that no other group uses.
std::vector<WalletCommandRow> AddressCommandRows()
{
    return {
        {4, "wallet", &addmultisigaddress, RPCCost::Long()},
        {15, "wallet", &getnewaddress, RPCCost::Long()},
        {16, "wallet", &getrawchangeaddress, RPCCost::Long()},
        {50, "wallet", &setlabel, RPCCost::Long()},
    };
}

} // namespace wallet
