// Commands on the wallet's keys rather than its coins: keypoolrefill tops the key
// pools up, sethdseed gives a legacy wallet a new HD seed (and with it a new
// post-quantum chain), signmessage signs a text with a key-hash address's key, and
// walletdisplayaddress has an external signer show an address. None of them waits
// for the chain.

#include <wallet/rpcwallet.h>

#include <external_signer.h>
#include <key.h>
#include <key_io.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <shutdown.h>
#include <sync.h>
#include <util/message.h>
#include <util/strprintf.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/wallet.h>
#include <wallet/wallet/write_failure.h>
#include <wallet/walletutil.h>

#include <univalue.h>

#include <memory>
#include <string>
#include <variant>

namespace wallet {
namespace {

/** Whether provider holds key's secret in either public-key form, as a seed or as
 *  an ordinary key (encrypted entries count). */
bool HaveKey(const SigningProvider& provider, const CKey& key)
{
    CKey other_form; // locked memory, wiped when it goes
    other_form.Set(key.begin(), key.end(), !key.IsCompressed());
    return provider.HaveKey(key.GetPubKey().GetID()) || provider.HaveKey(other_form.GetPubKey().GetID());
}

RPCHelpMan keypoolrefill()
{
    return RPCHelpMan{
        "keypoolrefill",
        "\nFills the keypool." + HELP_REQUIRING_PASSPHRASE,
        {
            {"newsize", RPCArg::Type::NUM, RPCArg::Default{100}, "The new keypool size"},
        },
        RPCResult{RPCResult::Type::NULL_VALUE, "", ""},
        RPCExamples{HelpExampleCli("keypoolrefill", "") + HelpExampleRpc("keypoolrefill", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            if (wallet.IsLegacy() && wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
                throw JSONRPCError(RPC_WALLET_ERROR, "Error: Private keys are disabled for this wallet");
            }
            // Without a size every pool fills to -keypool; the help's 100 is not applied.
            unsigned int target = 0;
            {
                LOCK(wallet.m_wallet_lock);
                if (!request.params[0].isNull()) {
                    const int size = request.params[0].get_int();
                    if (size < 0) throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, expected valid size.");
                    target = static_cast<unsigned int>(size);
                    // Every key is derived or read again at each load and held in memory.
                    const unsigned int most = wallet.MaxRefillSize();
                    if (target > most) {
                        throw JSONRPCError(RPC_INVALID_PARAMETER,
                                           strprintf("Invalid parameter, newsize %u is too large: a wallet holds at most "
                                                     "%u keys in all, so this wallet's key pools can be refilled to at "
                                                     "most %u.",
                                                     target, CWallet::MAX_REFILL_KEYS, most));
                    }
                }
                EnsureWalletIsUnlocked(wallet);
            }
            // In steps that let the wallet lock go, the size judged under the last
            // step's hold: addresses handed out after it are no failure of the
            // refill. A refill that could not store what it derived (a full disk)
            // is refused; one cut short by a shutdown is too, without blaming the file.
            bool locked_meanwhile = false;
            const bool topped_up = wallet.RefillKeyPool(target, &locked_meanwhile);
            LOCK(wallet.m_wallet_lock);
            if (!topped_up) {
                // Locked between two steps (walletlock, the passphrase's timeout):
                // the keys that need the secrets could not be derived, even when
                // unlocked again since.
                if (locked_meanwhile) throw JSONRPCError(RPC_WALLET_UNLOCK_NEEDED, WALLET_LOCKED_ERROR);
                EnsureWalletIsUnlocked(wallet);
                const std::string detail = ShutdownRequested()                             ? ""
                                           : wallet.GetDatabase().FailureMayBeStored() ? MayHoldDetail(wallet.GetDatabase())
                                                                                       : WriteFailureDetail(wallet.GetDatabase());
                throw JSONRPCError(RPC_WALLET_ERROR, "Error refreshing keypool." + detail);
            }
            return UniValue::VNULL;
        },
    };
}

RPCHelpMan sethdseed()
{
    return RPCHelpMan{
        "sethdseed",
        "\nSet or generate a new HD wallet seed. Non-HD wallets will not be upgraded to being a HD wallet. Wallets "
        "that are already\nHD will have a new HD seed set so that new keys added to the keypool will be derived from "
        "this new seed.\n\nNote that you will need to MAKE A NEW BACKUP of your wallet after setting the HD wallet "
        "seed." +
            HELP_REQUIRING_PASSPHRASE,
        {
            {"newkeypool", RPCArg::Type::BOOL, RPCArg::Default{true},
             "Whether to flush old unused addresses, including change addresses, from the keypool and regenerate "
             "it.\nIf true, the next address from getnewaddress and change address from getrawchangeaddress will "
             "be from this new seed.\nIf false, addresses (including change addresses if the wallet already had HD "
             "Chain Split enabled) from the existing\nkeypool will be used until it has been depleted."},
            {"seed", RPCArg::Type::STR, RPCArg::DefaultHint{"random seed"},
             "The WIF private key to use as the new HD seed.\nThe seed value can be retrieved using the dumpwallet "
             "command. It is the private key marked hdseed=1"},
        },
        RPCResult{RPCResult::Type::NULL_VALUE, "", ""},
        RPCExamples{HelpExampleCli("sethdseed", "") + HelpExampleCli("sethdseed", "false") +
                    HelpExampleCli("sethdseed", "true \"wifkey\"") + HelpExampleRpc("sethdseed", "true, \"wifkey\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            LegacyScriptPubKeyMan& spk_man = EnsureLegacyScriptPubKeyMan(wallet, /*also_create=*/true);
            if (wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
                throw JSONRPCError(RPC_WALLET_ERROR, "Cannot set a HD seed to a wallet with private keys disabled");
            }
            LOCK2(wallet.m_wallet_lock, spk_man.cs_KeyStore);

            if (!IsFeatureSupported(wallet.m_wallet_version, FEATURE_HD)) {
                throw JSONRPCError(RPC_WALLET_ERROR, "Cannot set an HD seed on a non-HD wallet. Use the upgradewallet "
                                                     "RPC in order to upgrade a non-HD wallet to HD");
            }
            EnsureWalletIsUnlocked(wallet);

            const bool flush_key_pool = request.params[0].isNull() || request.params[0].get_bool();

            // Every refusal comes before the seed is stored; the WIF text is never echoed.
            CPubKey seed;
            if (request.params[1].isNull()) {
                seed = spk_man.GenerateNewSeed();
            } else {
                const CKey key = DecodeSecret(request.params[1].get_str());
                if (!key.IsValid()) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid private key");
                if (HaveKey(spk_man, key)) {
                    throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY,
                                       "Already have this key (either as an HD seed or as a loose private key)");
                }
                seed = spk_man.DeriveNewSeed(key);
            }
            // Also starts the post-quantum chain of the new seed at zero.
            spk_man.SetHDSeed(seed);
            if (flush_key_pool) spk_man.NewKeyPool();
            return UniValue::VNULL;
        },
    };
}

RPCHelpMan signmessage()
{
    return RPCHelpMan{
        "signmessage",
        "\nSign a message with the private key of an address" + HELP_REQUIRING_PASSPHRASE,
        {
            {"address", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The Zelno address to use for the private key."},
            {"message", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The message to create a signature of."},
        },
        RPCResult{RPCResult::Type::STR, "signature", "The signature of the message encoded in base 64"},
        RPCExamples{"\nUnlock the wallet for 30 seconds\n" + HelpExampleCli("walletpassphrase", "\"mypassphrase\" 30") +
                    "\nCreate the signature\n" + HelpExampleCli("signmessage", "\"" + EXAMPLE_ADDRESS[0] + "\" \"my message\"") +
                    "\nVerify the signature\n" +
                    HelpExampleCli("verifymessage", "\"" + EXAMPLE_ADDRESS[0] + "\" \"signature\" \"my message\"") +
                    "\nAs a JSON-RPC call\n" +
                    HelpExampleRpc("signmessage", "\"" + EXAMPLE_ADDRESS[0] + "\", \"my message\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            LOCK(wallet.m_wallet_lock);
            EnsureWalletIsUnlocked(wallet);

            const std::string& address = request.params[0].get_str();
            const std::string& message = request.params[1].get_str();
            const CTxDestination dest = DecodeDestination(address);
            if (!IsValidDestination(dest)) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid address");
            const PKHash* pkhash = std::get_if<PKHash>(&dest);
            if (!pkhash) throw JSONRPCError(RPC_TYPE_ERROR, "Address does not refer to key");

            std::string signature;
            const SigningResult result = wallet.SignMessage(message, *pkhash, signature);
            if (result == SigningResult::SIGN_FAILED) {
                throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, SigningResultString(result));
            }
            if (result != SigningResult::SIGN_OK) throw JSONRPCError(RPC_WALLET_ERROR, SigningResultString(result));
            return signature;
        },
    };
}

RPCHelpMan walletdisplayaddress()
{
    return RPCHelpMan{
        "walletdisplayaddress",
        "Display address on an external signer for verification.",
        {
            {"address", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "", "Zelno address to display"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "address", "The address as confirmed by the signer"},
                  }},
        RPCExamples{""},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            // The device runs under the wallet lock; the runner's timeout bounds
            // how long a hung device keeps the wallet's other requests waiting.
            LOCK(wallet.m_wallet_lock);

            const CTxDestination dest = DecodeDestination(request.params[0].get_str());
            if (!IsValidDestination(dest)) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid address");

            UniValue answer;
            if (!wallet.DisplayAddress(dest, &answer)) throw JSONRPCError(RPC_MISC_ERROR, "Failed to display address");

            // Only an answer that confirms this very address counts as shown.
            const std::string encoded = EncodeDestination(dest);
            std::string refusal;
            if (!ExternalSigner::DisplayAnswerConfirms(answer, encoded, refusal)) {
                throw JSONRPCError(RPC_MISC_ERROR, refusal);
            }
            UniValue result(UniValue::VOBJ);
            result.pushKV("address", encoded);
            return result;
        },
    };
}

} // namespace

std::vector<WalletCommandRow> KeyCommandRows()
{
    return {
        {30, "wallet", &keypoolrefill, RPCCost::Long()},
        {49, "wallet", &sethdseed, RPCCost::Long()},
        {53, "wallet", &signmessage, RPCCost::Long()},
        {58, "wallet", &walletdisplayaddress, RPCCost::Long()},
    };
}

} // namespace wallet
