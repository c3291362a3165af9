// Moving a wallet between its encryption states: encryptwallet encrypts a plain
// wallet, walletpassphrase unlocks an encrypted one for a while and schedules the
// job that locks it again, walletpassphrasechange re-keys the master key and
// walletlock locks at once. None of them waits for the chain.

#include <wallet/rpcwallet.h>

#include <interfaces/chain.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <sync.h>
#include <util/strprintf.h>
#include <util/time.h>
#include <util/translation.h>
#include <wallet/wallet.h>
#include <wallet/walletutil.h>

#include <univalue.h>

#include <memory>
#include <string>

namespace wallet {
namespace {

/** The longest unlock walletpassphrase grants; longer ones are cut to it. */
constexpr int64_t MAX_UNLOCK_SECONDS = 100000000;

/** The name of the wallet's relock job; scheduling under it drops the pending one. */
std::string RelockJobName(const CWallet& wallet) { return strprintf("lockwallet(%s)", wallet.GetName()); }

/** The relock job: locks the wallet when the unlock it was scheduled for is still
 *  the current one. It holds the wallet only weakly, so a pending job neither keeps
 *  an unloaded wallet alive nor touches it. */
void RelockIfStillDue(const std::weak_ptr<CWallet>& weak_wallet, int64_t unlocked_until)
{
    const std::shared_ptr<CWallet> wallet = weak_wallet.lock();
    if (!wallet) return;
    LOCK(wallet->m_wallet_lock);
    // A later unlock or a walletlock has moved the end time on: not ours to end.
    if (wallet->m_unlocked_until != unlocked_until) return;
    wallet->Lock();
    wallet->m_unlocked_until = 0;
}

/** -8 for the empty passphrase. */
void EnsureNotEmpty(const SecureString& passphrase)
{
    if (passphrase.empty()) throw JSONRPCError(RPC_INVALID_PARAMETER, "passphrase can not be empty");
}

/** -15 unless the wallet is encrypted; command names the caller in the message. */
void EnsureEncrypted(const CWallet& wallet, const std::string& command)
{
    if (!wallet.IsCrypted()) {
        throw JSONRPCError(RPC_WALLET_WRONG_ENC_STATE,
                           "Error: running with an unencrypted wallet, but " + command + " was called.");
    }
}

RPCHelpMan encryptwallet()
{
    return RPCHelpMan{
        "encryptwallet",
        "\nEncrypts the wallet with 'passphrase'. This is for first time encryption.\n"
        "After this, any calls that interact with private keys such as sending or signing \n"
        "will require the passphrase to be set prior the making these calls.\n"
        "Use the walletpassphrase call for this, and then walletlock call.\n"
        "If the wallet is already encrypted, use the walletpassphrasechange call.\n",
        {
            {"passphrase", RPCArg::Type::STR, RPCArg::Optional::REQUIRED,
             "The pass phrase to encrypt the wallet with. It must be at least 1 character, but should be long."},
        },
        RPCResult{RPCResult::Type::STR, "", "A string with further instructions"},
        RPCExamples{"\nEncrypt your wallet\n" + HelpExampleCli("encryptwallet", "\"my pass phrase\"") +
                    "\nNow set the passphrase to use the wallet, such as for signing or sending zelno\n" +
                    HelpExampleCli("walletpassphrase", "\"my pass phrase\"") + "\nNow we can do something like sign\n" +
                    HelpExampleCli("signmessage", "\"address\" \"test message\"") + "\nNow lock the wallet again by removing the passphrase\n" +
                    HelpExampleCli("walletlock", "") + "\nAs a JSON-RPC call\n" +
                    HelpExampleRpc("encryptwallet", "\"my pass phrase\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            // Not the wallet lock: the calibration runs without it. Two
            // encryptions of this wallet over RPC go one after the other.
            LOCK(wallet.m_passphrase_lock);

            if (wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
                throw JSONRPCError(RPC_WALLET_ENCRYPTION_FAILED,
                                   "Error: wallet does not contain private keys, nothing to encrypt.");
            }
            if (wallet.IsCrypted()) {
                throw JSONRPCError(RPC_WALLET_WRONG_ENC_STATE,
                                   "Error: running with an encrypted wallet, but encryptwallet was called.");
            }
            const SecureString passphrase = PassphraseFromValue(request.params[0]);
            EnsureNotEmpty(passphrase);

            bilingual_str error;
            bool file_may_hold = false;
            if (!wallet.EncryptWallet(passphrase, error, &file_may_hold)) {
                // Never "not encrypted" for a file that may be: the passphrase may
                // be the only way into it.
                const std::string left_plain = error.original == ENCRYPTION_LEFT_PLAIN_ERROR
                                                   ? " The wallet file was left unencrypted; unload and load the "
                                                     "wallet again (unloadwallet, then loadwallet) to use it."
                                                   : "";
                throw JSONRPCError(RPC_WALLET_ENCRYPTION_FAILED,
                                   file_may_hold ? "Error: Failed to encrypt the wallet. The wallet file may hold the "
                                                   "encryption: keep the passphrase, which may be needed to open it."
                                                 : "Error: Failed to encrypt the wallet." + left_plain);
            }
            // On success error holds what the file's rewrite left undone, if anything.
            return "wallet encrypted; The keypool has been flushed and a new HD seed was generated (if you are using "
                   "HD). You need to make a new backup." + (error.empty() ? std::string() : " " + error.original);
        },
    };
}

RPCHelpMan walletpassphrase()
{
    return RPCHelpMan{
        "walletpassphrase",
        "\nStores the wallet decryption key in memory for 'timeout' seconds.\n"
        "This is needed prior to performing transactions related to private keys such as sending ZLN\n"
        "\nNote:\n"
        "Issuing the walletpassphrase command while the wallet is already unlocked will set a new unlock\n"
        "time that overrides the old one.\n",
        {
            {"passphrase", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The wallet passphrase"},
            {"timeout", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED,
             "The time to keep the decryption key in seconds; capped at 100000000 (~3 years)."},
        },
        RPCResult{RPCResult::Type::NULL_VALUE, "", ""},
        RPCExamples{"\nUnlock the wallet for 60 seconds\n" + HelpExampleCli("walletpassphrase", "\"my pass phrase\" 60") +
                    "\nLock the wallet again (before 60 seconds)\n" + HelpExampleCli("walletlock", "") +
                    "\nAs a JSON-RPC call\n" + HelpExampleRpc("walletpassphrase", "\"my pass phrase\", 60")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            // Serialises unlocks of this wallet, so the end time stored and the job
            // scheduled belong to the same call.
            LOCK(wallet.m_passphrase_lock);

            int64_t timeout = 0;
            int64_t unlocked_until = 0;
            {
                // An encrypted wallet stays encrypted: checked without the wallet lock.
                EnsureEncrypted(wallet, "walletpassphrase");
                const SecureString passphrase = PassphraseFromValue(request.params[0]);
                timeout = request.params[1].get_int64();
                if (timeout < 0) throw JSONRPCError(RPC_INVALID_PARAMETER, "Timeout cannot be negative.");
                if (timeout > MAX_UNLOCK_SECONDS) timeout = MAX_UNLOCK_SECONDS;
                EnsureNotEmpty(passphrase);

                // The key is derived with the wallet lock let go; the top-up and
                // the end time go in the hold that unlocks, so that a walletlock
                // comes before all three or after them.
                const bool unlocked = wallet.Unlock(passphrase, /*accept_no_keys=*/false, [&] {
                    AssertLockHeld(wallet.m_wallet_lock);
                    wallet.TopUpKeyPool();
                    unlocked_until = GetTime() + timeout;
                    wallet.m_unlocked_until = unlocked_until;
                });
                if (!unlocked) {
                    throw JSONRPCError(RPC_WALLET_PASSPHRASE_INCORRECT,
                                       "Error: The wallet passphrase entered was incorrect.");
                }
            }

            // Scheduled without the wallet lock: the job takes it on the timer's thread.
            try {
                const std::weak_ptr<CWallet> weak_wallet = pwallet;
                wallet.chain().rpcRunLater(
                    RelockJobName(wallet), [weak_wallet, unlocked_until] { RelockIfStillDue(weak_wallet, unlocked_until); },
                    timeout);
            } catch (...) {
                // No job will end this unlock: end it now rather than leave the
                // keys in memory without a time limit.
                LOCK(wallet.m_wallet_lock);
                wallet.Lock();
                wallet.m_unlocked_until = 0;
                throw;
            }
            // Coins paid past a post-quantum look-ahead that could not follow
            // while locked are found before the call returns.
            wallet.RescanForPQLookAhead();
            return UniValue::VNULL;
        },
    };
}

RPCHelpMan walletpassphrasechange()
{
    return RPCHelpMan{
        "walletpassphrasechange",
        "\nChanges the wallet passphrase from 'oldpassphrase' to 'newpassphrase'.\n",
        {
            {"oldpassphrase", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The current passphrase"},
            {"newpassphrase", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The new passphrase"},
        },
        RPCResult{RPCResult::Type::NULL_VALUE, "", ""},
        RPCExamples{HelpExampleCli("walletpassphrasechange", "\"old one\" \"new one\"") +
                    HelpExampleRpc("walletpassphrasechange", "\"old one\", \"new one\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            // Not the wallet lock: the change derives its keys without it, taking
            // it only to swap the record. An encrypted wallet stays encrypted.
            EnsureEncrypted(wallet, "walletpassphrasechange");

            const SecureString old_passphrase = PassphraseFromValue(request.params[0]);
            const SecureString new_passphrase = PassphraseFromValue(request.params[1]);
            EnsureNotEmpty(old_passphrase);
            EnsureNotEmpty(new_passphrase);

            // A failed write of the new master key is the encryption commands'
            // failure, with the wallet's plain text of what the file holds.
            bilingual_str file_error;
            if (!wallet.ChangeWalletPassphrase(old_passphrase, new_passphrase, &file_error)) {
                if (!file_error.empty()) throw JSONRPCError(RPC_WALLET_ENCRYPTION_FAILED, file_error.original);
                throw JSONRPCError(RPC_WALLET_PASSPHRASE_INCORRECT, "Error: The wallet passphrase entered was incorrect.");
            }
            return UniValue::VNULL;
        },
    };
}

RPCHelpMan walletlock()
{
    return RPCHelpMan{
        "walletlock",
        "\nRemoves the wallet encryption key from memory, locking the wallet.\n"
        "After calling this method, you will need to call walletpassphrase again\n"
        "before being able to call any methods which require the wallet to be unlocked.\n",
        {},
        RPCResult{RPCResult::Type::NULL_VALUE, "", ""},
        RPCExamples{"\nSet the passphrase for 2 minutes to perform a transaction\n" +
                    HelpExampleCli("walletpassphrase", "\"my pass phrase\" 120") + "\nPerform a send (requires passphrase set)\n" +
                    HelpExampleCli("sendtoaddress", "\"" + EXAMPLE_ADDRESS[0] + "\" 1.0") +
                    "\nClear the passphrase since we are done before 2 minutes is up\n" + HelpExampleCli("walletlock", "") +
                    "\nAs a JSON-RPC call\n" + HelpExampleRpc("walletlock", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            LOCK(wallet.m_wallet_lock);
            EnsureEncrypted(wallet, "walletlock");
            wallet.Lock();
            // The pending relock job stays; it finds another end time and does nothing.
            wallet.m_unlocked_until = 0;
            return UniValue::VNULL;
        },
    };
}

} // namespace

std::vector<WalletCommandRow> EncryptionCommandRows()
{
    return {
        {11, "wallet", &encryptwallet, RPCCost::Long()},
        {59, "wallet", &walletlock, RPCCost::Any()},
        {60, "wallet", &walletpassphrase, RPCCost::Long()},
        {61, "wallet", &walletpassphrasechange, RPCCost::Long()},
    };
}

} // namespace wallet
