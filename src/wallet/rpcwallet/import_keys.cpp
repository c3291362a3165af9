// Single keys in and out of a legacy wallet: importprivkey, importpubkey and
// importaddress (each with a label and an optional rescan of the whole chain),
// and dumpprivkey. Key texts are never logged.

#include <wallet/rpcwallet.h>

#include <wallet/rpcwallet/imports.h>
#include <wallet/walletdb/txn.h>

#include <key_io.h>
#include <outputtype.h>
#include <rpc/check.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <sync.h>
#include <util/strencodings.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/wallet.h>

#include <univalue.h>

#include <set>
#include <string>

namespace wallet {

namespace {

// Builds four wallet commands as RPCHelpMan objects, whose lambdas do the work when a request
// arrives, and lists them in a table of command rows. The three imports share one path: find the
// wallet, make sure it has a legacy key manager, settle the rescan question through RescanChecks,
// store under the wallet lock with a WalletTxn open, call CommitImport, and scan once the locked
// block has ended. The reserver in the handler carries the claimed rescan slot from the check to
// the scan, so it has to outlive that block. The dump command looks up one key and stores nothing.
const std::string RESCAN_NOTE =
    "\nNote: This call can take over an hour to complete if rescan is true, during that time, other rpc calls\n"
    "may report that the imported key exists but related transactions are still missing, leading to temporarily "
    "incorrect/bogus balances and unspent outputs until rescan completes.\n"
    "Note: Use \"getwalletinfo\" to query the scanning progress.\n";

// The checks of an import that rescans: "rescan" (true when absent) and, when it
// is set, no pruned block files and the wallet's rescan slot taken by reserver.
bool RescanChecks(CWallet& wallet, const UniValue& rescan_param, WalletRescanReserver& reserver)
{
    // An absent or null parameter means a rescan, so a caller who leaves it out is subject to both
    // refusals below. A value of another JSON type makes get_bool throw.
    const bool rescan = rescan_param.isNull() ? true : rescan_param.get_bool();
    // Leaving here skips the pruning test and the reservation, so an import with rescan=false
    // works on a pruned node and while another rescan is running.
    if (!rescan) return false;
    // A scan from the first block needs block files that pruning has deleted. The handlers call
    // this before they store a key or script, so a refusal does not leave an import behind without
    // its history.
    if (wallet.chain().havePruned()) {
        throw JSONRPCError(RPC_WALLET_ERROR, "Rescan is disabled when blocks are pruned");
    }
    // The slot is claimed now and not when the scan begins, so a rescan already in progress is
    // reported before the import is stored. The claim stays with the caller's reserver after this
    // function returns.
    if (!reserver.reserve()) {
        throw JSONRPCError(RPC_WALLET_ERROR, "Wallet is currently rescanning. Abort existing rescan or wait.");
    }
    return true;
}

// After a watch-only import: the chain from its start, then the wallet's
// unconfirmed transactions offered to the node again.
void RescanAndResubmit(CWallet& wallet, const WalletRescanReserver& reserver)
{
    // The scan starts with no lock taken here, as it can run for a long time; the wallet lock is
    // taken afterwards, for the resubmission alone. The reserver must already hold the slot, which
    // is the case when RescanChecks returned true.
    RescanWallet(wallet, reserver, 0, /*update=*/true);
    LOCK(wallet.m_wallet_lock);
    wallet.ReacceptWalletTransactions();
}

// Differs from the two watch-only imports in needing an unlocked wallet, in storing the secret
// itself, and in ending with a plain RescanWallet. Its RescanChecks call sits inside the locked
// block, after the unlock test, so a locked wallet is reported before a pruned node or a busy
// rescan.
RPCHelpMan importprivkey()
{
    return RPCHelpMan{
        "importprivkey",
        "\nAdds a private key (as returned by dumpprivkey) to your wallet. Requires a new wallet backup.\n"
        "Hint: use importmulti to import more than one private key.\n" +
            RESCAN_NOTE,
        {
            {"privkey", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The private key (see dumpprivkey)"},
            {"label", RPCArg::Type::STR, RPCArg::DefaultHint{"current label if address exists, otherwise \"\""},
             "An optional label"},
            {"rescan", RPCArg::Type::BOOL, RPCArg::Default{true}, "Rescan the wallet for transactions"},
        },
        RPCResult{RPCResult::Type::NULL_VALUE, "", ""},
        RPCExamples{"\nDump a private key\n" + HelpExampleCli("dumpprivkey", "\"myaddress\"") +
                    "\nImport the private key with rescan\n" + HelpExampleCli("importprivkey", "\"mykey\"") +
                    "\nImport using a label and without rescan\n" +
                    HelpExampleCli("importprivkey", "\"mykey\" \"testing\" false") +
                    "\nAs a JSON-RPC call\n" + HelpExampleRpc("importprivkey", "\"mykey\", \"testing\", false")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The shared pointer is kept for the whole handler, so the wallet object stays alive
            // through a long rescan even if other holders drop theirs.
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            // Tested before the next step, which may create a legacy key manager, so a wallet that
            // refuses private keys is turned away unchanged.
            if (wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
                throw JSONRPCError(RPC_WALLET_ERROR, "Cannot import private keys to a wallet with private keys disabled");
            }
            EnsureLegacyScriptPubKeyMan(wallet, /*also_create=*/true);

            // The reserver and the flag are declared ahead of the locked block because both are
            // used after it: the scan starts when the block has ended, and the slot must still be
            // held then.
            WalletRescanReserver reserver(wallet);
            bool rescan = false;
            {
                LOCK(wallet.m_wallet_lock);
                // Checked with the wallet lock already held, and that lock is kept until the key
                // is stored and committed.
                EnsureWalletIsUnlocked(wallet);
                WalletTxn txn(wallet.GetDatabase());

                const std::string& secret = request.params[0].get_str();
                // Null and an empty text are told apart here: a label passed as an empty text
                // counts as given and replaces existing labels, while an absent one leaves them
                // alone.
                const bool label_given = !request.params[1].isNull();
                const std::string label = label_given ? request.params[1].get_str() : "";
                rescan = RescanChecks(wallet, request.params[2], reserver);

                const CKey key = DecodeSecret(secret);
                // DecodeSecret reports bad text through an invalid key, so the result has to be
                // tested before a public key is derived from it. The message leaves the text out,
                // since it may be a mistyped secret.
                if (!key.IsValid()) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid private key encoding");
                const CPubKey pubkey = key.GetPubKey();
                // A self-check that the derived public key belongs to the secret. CHECK_NONFATAL
                // turns a mismatch into an exception for this one call and does not stop the node.
                CHECK_NONFATAL(key.VerifyPubKey(pubkey));
                const CKeyID key_id = pubkey.GetID();

                // Done ahead of the import because a new key changes which outputs count as the
                // wallet's own.
                wallet.MarkDirty();
                // Labels follow the key: a key the wallet could not store gets none.
                if (!wallet.ImportPrivKeys({{key_id, key}}, 1)) {
                    throw JSONRPCError(RPC_WALLET_ERROR, "Error adding key to wallet");
                }
                // Makes the P2SH-wrapped form of the key solvable.
                if (pubkey.IsCompressed() &&
                    !wallet.ImportScripts({GetScriptForDestination(WitnessV0KeyHash(key_id))}, 0)) {
                    // An uncompressed key does not get here: witness outputs take compressed keys,
                    // so the && stops before ImportScripts and the import goes on without that
                    // script.
                    throw JSONRPCError(RPC_WALLET_ERROR, "Error adding key to wallet");
                }
                // One key can be paid through several address forms, and each has its own address
                // book entry. Say form A is labelled "old" and form B has no entry: with no label
                // given, A keeps "old" and B gets the default; with "new" given, both become
                // "new".
                for (const CTxDestination& dest : GetAllDestinationsForKey(pubkey)) {
                    if (label_given || !wallet.FindAddressBookEntry(dest)) wallet.SetAddressBook(dest, label, "receive");
                }
                // Reached only when neither import call failed; a throw above leaves the block
                // without this commit.
                CommitImport(txn);
            }
            // The wallet lock went with the block above, so other calls can get in between the
            // import and the end of the scan. That is the period of incomplete balances the help
            // text warns about.
            if (rescan) RescanWallet(wallet, reserver, 0, /*update=*/true);
            return UniValue::VNULL;
        },
    };
}

// Needs no unlocked wallet, as no secret is handled. The rescan checks come before the key is
// parsed: with rescan left out on a pruned node, a malformed key text yields the pruning error and
// not the hex one.
RPCHelpMan importpubkey()
{
    return RPCHelpMan{
        "importpubkey",
        "\nAdds a public key (in hex) that can be watched as if it were in your wallet but cannot be used to spend. "
        "Requires a new wallet backup.\n"
        "Hint: use importmulti to import more than one public key.\n" +
            RESCAN_NOTE,
        {
            {"pubkey", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The hex-encoded public key"},
            {"label", RPCArg::Type::STR, RPCArg::Default{""}, "An optional label"},
            {"rescan", RPCArg::Type::BOOL, RPCArg::Default{true}, "Rescan the wallet for transactions"},
        },
        RPCResult{RPCResult::Type::NULL_VALUE, "", ""},
        RPCExamples{"\nImport a public key with rescan\n" + HelpExampleCli("importpubkey", "\"mypubkey\"") +
                    "\nImport using a label without rescan\n" +
                    HelpExampleCli("importpubkey", "\"mypubkey\" \"testing\" false") + "\nAs a JSON-RPC call\n" +
                    HelpExampleRpc("importpubkey", "\"mypubkey\", \"testing\", false")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            EnsureLegacyScriptPubKeyMan(wallet, /*also_create=*/true);

            const std::string label = request.params[1].isNull() ? "" : request.params[1].get_str();
            WalletRescanReserver reserver(wallet);
            const bool rescan = RescanChecks(wallet, request.params[2], reserver);

            const std::string& hex = request.params[0].get_str();
            // ParseHex has no way to report bad characters, so the text is tested before it is
            // converted.
            if (!IsHex(hex)) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Pubkey must be a hex string");
            const std::vector<unsigned char> bytes = ParseHex(hex);
            const CPubKey pubkey(bytes);
            // IsFullyValid tests that the bytes are a real point on the curve, not just that the
            // prefix looks right. The size comparison requires the key to account for the whole
            // input: 33 bytes for a compressed key, 65 for an uncompressed one.
            if (!pubkey.IsFullyValid() || pubkey.size() != bytes.size()) {
                throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Pubkey is not a valid public key");
            }

            {
                LOCK(wallet.m_wallet_lock);
                WalletTxn txn(wallet.GetDatabase());
                std::set<CScript> scripts;
                // Collects the output script of each address form of the key, so a payment is
                // noticed whichever form the sender used.
                for (const CTxDestination& dest : GetAllDestinationsForKey(pubkey)) {
                    scripts.insert(GetScriptForDestination(dest));
                }
                wallet.MarkDirty();
                const CKeyID key_id = pubkey.GetID();
                // The || stops at the first failure, so the public key is not stored when its
                // scripts were refused. The scripts are declared solvable because the key that
                // solves them follows in the second call.
                if (!wallet.ImportScriptPubKeys(label, scripts, /*have_solving_data=*/true, /*apply_label=*/true, 1) ||
                    !wallet.ImportPubKeys({key_id}, {{key_id, pubkey}}, {}, /*add_keypool=*/false, /*internal=*/false, 1)) {
                    throw JSONRPCError(RPC_WALLET_ERROR, "Error adding public key to wallet");
                }
                CommitImport(txn);
            }
            // Placed after the locked block, as RescanAndResubmit takes the wallet lock itself
            // once the scan is over.
            if (rescan) RescanAndResubmit(wallet, reserver);
            return UniValue::VNULL;
        },
    };
}

// Accepts two kinds of text in one parameter, told apart by trying the address form first and hex
// second. Each branch sets stored, and the shared test after them turns a failure into one error.
// The reservation is made before the text is looked at, so a busy rescan hides a bad address.
RPCHelpMan importaddress()
{
    return RPCHelpMan{
        "importaddress",
        "\nAdds an address or script (in hex) that can be watched as if it were in your wallet but cannot be used to "
        "spend. Requires a new wallet backup.\n" +
            RESCAN_NOTE +
            "\nNote: If you import a non-standard raw script in hex form, outputs sending to it will be treated\n"
            "as change, and not show up in many RPCs.\n"
            "If you have the full public key, you should call importpubkey instead of this.\n"
            "Hint: use importmulti to import more than one address.\n",
        {
            {"address", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The Zelno address (or hex-encoded script)"},
            {"label", RPCArg::Type::STR, RPCArg::Default{""}, "An optional label"},
            {"rescan", RPCArg::Type::BOOL, RPCArg::Default{true}, "Rescan the wallet for transactions"},
            {"p2sh", RPCArg::Type::BOOL, RPCArg::Default{false}, "Add the P2SH version of the script as well"},
        },
        RPCResult{RPCResult::Type::NULL_VALUE, "", ""},
        RPCExamples{"\nImport an address with rescan\n" + HelpExampleCli("importaddress", "\"myaddress\"") +
                    "\nImport using a label without rescan\n" +
                    HelpExampleCli("importaddress", "\"myaddress\" \"testing\" false") + "\nAs a JSON-RPC call\n" +
                    HelpExampleRpc("importaddress", "\"myaddress\", \"testing\", false")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            EnsureLegacyScriptPubKeyMan(wallet, /*also_create=*/true);

            const std::string label = request.params[1].isNull() ? "" : request.params[1].get_str();
            WalletRescanReserver reserver(wallet);
            const bool rescan = RescanChecks(wallet, request.params[2], reserver);
            const bool p2sh = request.params[3].isNull() ? false : request.params[3].get_bool();

            {
                LOCK(wallet.m_wallet_lock);
                WalletTxn txn(wallet.GetDatabase());
                const std::string& text = request.params[0].get_str();
                const CTxDestination dest = DecodeDestination(text);
                bool stored = false;
                if (IsValidDestination(dest)) {
                    // The flag wraps a script in its hash, and an address does not reveal the
                    // script behind it, so the combination is refused and not ignored.
                    if (p2sh) {
                        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY,
                                           "Cannot use the p2sh flag with an address - use a script instead");
                    }
                    // Bech32m is the encoding of Taproot and later witness versions, which a
                    // legacy key manager cannot handle.
                    if (OutputTypeFromDestination(dest) == OutputType::BECH32M) {
                        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY,
                                           "Bech32m addresses cannot be imported into legacy wallets");
                    }
                    wallet.MarkDirty();
                    // An address brings neither a key nor a script, so the output is watched
                    // without data to solve it.
                    stored = wallet.ImportScriptPubKeys(label, {GetScriptForDestination(dest)},
                                                        /*have_solving_data=*/false, /*apply_label=*/true, 1);
                } else if (IsHex(text)) {
                    const std::vector<unsigned char> bytes = ParseHex(text);
                    // The bytes are taken as a script without a check of their meaning, so a
                    // nonstandard script is accepted too, with the effect the help text describes.
                    const CScript script(bytes.begin(), bytes.end());
                    std::set<CScript> scripts{script};
                    // With the flag set, two outputs are watched: the script used directly and the
                    // P2SH output that pays to its hash.
                    if (p2sh) scripts.insert(GetScriptForDestination(ScriptHash(script)));
                    // The script itself is stored first, so the wallet knows what lies behind the
                    // P2SH hash. If that fails, the && skips the watching step and stored stays
                    // false.
                    stored = wallet.ImportScripts({script}, 0) &&
                             wallet.ImportScriptPubKeys(label, scripts, /*have_solving_data=*/false,
                                                        /*apply_label=*/true, 1);
                } else {
                    // Text that is neither a valid address nor hex, such as "xyz", ends here
                    // before anything is stored.
                    throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Zelno address or script");
                }
                if (!stored) throw JSONRPCError(RPC_WALLET_ERROR, "Error adding address to wallet");
                CommitImport(txn);
            }
            if (rescan) RescanAndResubmit(wallet, reserver);
            return UniValue::VNULL;
        },
    };
}

// Goes from address to key id to secret, with a separate error for each stage that fails. The
// resulting text is in the form importprivkey decodes.
RPCHelpMan dumpprivkey()
{
    return RPCHelpMan{
        "dumpprivkey",
        "\nReveals the private key corresponding to 'address'.\n"
        "Then the importprivkey can be used with this output\n",
        {
            {"address", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The Zelno address for the private key"},
        },
        RPCResult{RPCResult::Type::STR, "key", "The private key"},
        RPCExamples{HelpExampleCli("dumpprivkey", "\"myaddress\"") + HelpExampleCli("importprivkey", "\"mykey\"") +
                    HelpExampleRpc("dumpprivkey", "\"myaddress\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            const LegacyScriptPubKeyMan& spk_man = EnsureLegacyScriptPubKeyMan(wallet);

            // Both locks are held from the unlock test to the encoding, so the lookup of the id
            // and the fetch of the key see the same key store.
            LOCK2(wallet.m_wallet_lock, spk_man.cs_KeyStore);
            EnsureWalletIsUnlocked(wallet);
            const std::string& address = request.params[0].get_str();
            const CTxDestination dest = DecodeDestination(address);
            if (!IsValidDestination(dest)) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Zelno address");
            // A null id means the address does not lead to a single key, as with a P2SH multisig
            // address.
            const CKeyID key_id = GetKeyForDestination(spk_man, dest);
            if (key_id.IsNull()) throw JSONRPCError(RPC_TYPE_ERROR, "Address does not refer to a key");
            CKey key;
            // Here the address does belong to a key, but the wallet cannot supply its secret, for
            // example because the address is only watched.
            if (!spk_man.GetKey(key_id, key)) {
                throw JSONRPCError(RPC_WALLET_ERROR, "Private key for address " + address + " is not known");
            }
            return EncodeSecret(key);
        },
    };
}

} // namespace

// The handlers have internal linkage, so these function pointers are how code outside this source
// gets to them. The three imports are marked RPCCost::Long because a rescan can keep them busy for
// a long time.
std::vector<WalletCommandRow> KeyImportCommandRows()
{
    return {
        {9, "wallet", &dumpprivkey, RPCCost::Any()},
        {23, "wallet", &importaddress, RPCCost::Long()},
        {26, "wallet", &importprivkey, RPCCost::Long()},
        {28, "wallet", &importpubkey, RPCCost::Long()},
    };
}

} // namespace wallet
