// A wallet's standing settings: getwalletinfo reports them (with a running scan's
// progress), setwalletflag changes a flag that may change after creation, and
// upgradewallet raises the wallet's version.

#include <wallet/rpcwallet.h>

#include <consensus/amount.h>
#include <core_io.h>
#include <rpc/check.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <sync.h>
#include <util/strprintf.h>
#include <util/time.h>
#include <util/translation.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/wallet.h>
#include <wallet/walletutil.h>

#include <univalue.h>

#include <limits>
#include <string>

namespace wallet {
namespace {

/** The names of the flags setwalletflag may change, in name order. */
std::string ChangeableFlagNames()
{
    std::string names;
    for (const auto& [name, bit] : WALLET_FLAG_MAP) {
        // The same mask test that setwalletflag applies, so the help names exactly the flags the
        // command accepts; a flag made mutable appears without an edit here.
        if (!(bit & MUTABLE_WALLET_FLAGS)) continue;
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names;
}

/** "scanning": the running scan's figures, or false. A scan that ends between the
 *  reads leaves 0 in the member read after it. */
UniValue ScanningState(const CWallet& wallet)
{
    // Once this first read has seen a scan, the answer is an object even if the scan ends a moment
    // later. The scan's fields are not frozen by the wallet lock that getwalletinfo holds, which
    // is why m_scanning is read again for each member.
    if (!wallet.m_scanning) return false;
    UniValue scanning(UniValue::VOBJ);
    // The clock and the start time are in milliseconds and the integer division drops the
    // remainder: 2999 ms is reported as 2 seconds.
    scanning.pushKV("duration",
                    wallet.m_scanning ? (GetTimeMillis() - wallet.m_scan_start_time) / 1000 : int64_t{0});
    scanning.pushKV("progress", wallet.m_scanning ? wallet.m_scan_progress.load() : 0.0);
    return scanning;
}

// Collects the figures under one hold of the wallet lock, then writes them out. Several members
// are conditional, and their absence carries meaning: no "unlocked_until" means an unencrypted
// wallet, no "hdseedid" means no HD seed was found, and no "secrets_may_remain" means that no
// rewrite is pending.
RPCHelpMan getwalletinfo()
{
    return RPCHelpMan{
        "getwalletinfo",
        "Returns an object containing various wallet state info.\n",
        {},
        RPCResult{
            RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::STR, "walletname", "the wallet name"},
                {RPCResult::Type::NUM, "walletversion", "the wallet version"},
                {RPCResult::Type::STR, "format", "the database format (bdb or sqlite)"},
                {RPCResult::Type::AMOUNT, "balance", "DEPRECATED. Identical to getbalances().mine.trusted"},
                {RPCResult::Type::AMOUNT, "unconfirmed_balance",
                 "DEPRECATED. Identical to getbalances().mine.untrusted_pending"},
                {RPCResult::Type::AMOUNT, "immature_balance", "DEPRECATED. Identical to getbalances().mine.immature"},
                {RPCResult::Type::NUM, "txcount", "the total number of transactions in the wallet"},
                {RPCResult::Type::TIMESTAMP, "keypoololdest",
                 "the " + UNIX_EPOCH_TIME + " of the oldest pre-generated key in the key pool. Legacy wallets only."},
                {RPCResult::Type::NUM, "keypoolsize", "how many new keys are pre-generated (only counts external keys)"},
                {RPCResult::Type::NUM, "keypoolsize_hd_internal",
                 "how many new keys are pre-generated for internal use (used for change outputs, only appears if the "
                 "wallet is using this feature, otherwise external keys are used)"},
                {RPCResult::Type::TIMESTAMP, "unlocked_until", /*optional=*/true,
                 "the " + UNIX_EPOCH_TIME +
                     " until which the wallet is unlocked for transfers, or 0 if the wallet is locked (only present "
                     "for passphrase-encrypted wallets)"},
                {RPCResult::Type::AMOUNT, "paytxfee", "the transaction fee configuration, set in " + CURRENCY_UNIT + "/kvB"},
                {RPCResult::Type::STR_HEX, "hdseedid", /*optional=*/true,
                 "the Hash160 of the HD seed (only present when HD is enabled)"},
                {RPCResult::Type::BOOL, "private_keys_enabled",
                 "false if privatekeys are disabled for this wallet (enforced watch-only wallet)"},
                {RPCResult::Type::BOOL, "avoid_reuse", "whether this wallet tracks clean/dirty coins in terms of reuse"},
                {RPCResult::Type::OBJ, "scanning", "current scanning details, or false if no scan is in progress",
                 {
                     {RPCResult::Type::NUM, "duration", "elapsed seconds since scan start"},
                     {RPCResult::Type::NUM, "progress", "scanning progress percentage [0.0, 1.0]"},
                 }},
                {RPCResult::Type::BOOL, "descriptors",
                 "whether this wallet uses descriptors for scriptPubKey management"},
                {RPCResult::Type::BOOL, "secrets_may_remain", /*optional=*/true,
                 "true while freed parts of the wallet file may still hold replaced or erased secrets (plain keys, "
                 "the master key under an old passphrase): their rewrite failed, and is tried again after each "
                 "write to the wallet and at each load until it succeeds"},
            }},
        RPCExamples{HelpExampleCli("getwalletinfo", "") + HelpExampleRpc("getwalletinfo", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            // Comes before the lock: the wait is for notifications whose handling needs the wallet
            // lock, so waiting while holding it could block for good.
            wallet.BlockUntilSyncedToCurrentChain();
            // Held to the end, so that balances, transaction count and key counts describe the
            // same moment.
            LOCK(wallet.m_wallet_lock);

            // Counted once and used twice below: as "keypoolsize" and as the part to subtract from
            // the whole pool for the internal count.
            const size_t external_keys = wallet.KeypoolCountExternalKeys();
            // One summary feeds the three balance members, so they cannot contradict each other as
            // three separate queries might.
            const BalanceSummary balance = wallet.GetBalance(/*min_depth=*/0, /*avoid_reuse=*/true);
            const int64_t oldest_key = wallet.GetOldestKeyPoolTime();
            const int version = wallet.m_wallet_version;
            // The keys come in the order the help declares them.

            UniValue info(UniValue::VOBJ);
            info.pushKV("walletname", wallet.GetName());
            info.pushKV("walletversion", version);
            info.pushKV("format", wallet.GetDatabase().Format());
            info.pushKV("balance", ValueFromAmount(balance.m_mine_trusted));
            info.pushKV("unconfirmed_balance", ValueFromAmount(balance.m_mine_untrusted_pending));
            info.pushKV("immature_balance", ValueFromAmount(balance.m_mine_immature));
            info.pushKV("txcount", static_cast<int>(wallet.mapWallet.size()));
            // Without any key manager the oldest time is the "none" marker, not a time.
            if (oldest_key > 0 && oldest_key != std::numeric_limits<int64_t>::max()) {
                // Reached for a real time. With 0, a negative value or the marker the member is
                // left out, so a client should test for its presence instead of comparing with 0.
                info.pushKV("keypoololdest", oldest_key);
            }
            info.pushKV("keypoolsize", static_cast<int64_t>(external_keys));
            // Wallets older than the HD split have no separate internal keys, so the member is
            // omitted for them. Otherwise it is the remainder of the pool: with 2000 keys of which
            // 1000 are external, it is 1000. Both counts are made signed before the subtraction,
            // so the difference cannot wrap around to a huge unsigned number.
            if (IsFeatureSupported(version, FEATURE_HD_SPLIT)) {
                info.pushKV("keypoolsize_hd_internal",
                            static_cast<int64_t>(wallet.GetKeyPoolSize()) - static_cast<int64_t>(external_keys));
            }
            // A client can tell three states apart: member absent, the wallet is not encrypted; 0,
            // it is locked; any other value, the time at which it locks again.
            if (wallet.IsCrypted()) {
                // A locked wallet is never "unlocked until" a time, whatever path locked it.
                info.pushKV("unlocked_until", wallet.IsLocked() ? int64_t{0} : wallet.m_unlocked_until);
            }
            // The fee for 1000 virtual bytes is the rate per kvB, the unit the help promises. A
            // rate of 1000 zelnits per kvB gives 1000, printed as 0.00001000.
            info.pushKV("paytxfee", ValueFromAmount(wallet.m_pay_tx_fee.GetFee(1000)));
            // The pointer is null for a wallet without a legacy key manager, and a legacy wallet
            // may have no HD seed; in both cases "hdseedid" is left out instead of being sent as
            // zeros.
            if (const LegacyScriptPubKeyMan* legacy = wallet.GetLegacyScriptPubKeyMan()) {
                const CKeyID seed_id = legacy->GetHDChain().seed_id;
                if (!seed_id.IsNull()) info.pushKV("hdseedid", seed_id.GetHex());
            }
            // The stored flag says "disabled" and the member says "enabled", hence the negation.
            info.pushKV("private_keys_enabled", !wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS));
            info.pushKV("avoid_reuse", wallet.IsWalletFlagSet(WALLET_FLAG_AVOID_REUSE));
            info.pushKV("scanning", ScanningState(wallet));
            info.pushKV("descriptors", wallet.IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS));
            // Pushed as true or not at all; false is never sent.
            if (wallet.GetDatabase().RewritePending()) info.pushKV("secrets_may_remain", true);
            return info;
        },
    };
}

// Looks the flag up by name, refuses the request if it would be invalid or change nothing, and
// otherwise stores the new state. The three refusals all use the invalid-parameter code and come
// before the write, so a refused call leaves the wallet untouched.
RPCHelpMan setwalletflag()
{
    return RPCHelpMan{
        "setwalletflag",
        "\nChange the state of the given wallet flag for a wallet.\n",
        {
            {"flag", RPCArg::Type::STR, RPCArg::Optional::REQUIRED,
             "The name of the flag to change. Current available flags: " + ChangeableFlagNames()},
            {"value", RPCArg::Type::BOOL, RPCArg::Default{true}, "The new state."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "flag_name", "The name of the flag that was modified"},
                      {RPCResult::Type::BOOL, "flag_state", "The new state of the flag"},
                      {RPCResult::Type::STR, "warnings", "Any warnings associated with the change"},
                  }},
        RPCExamples{HelpExampleCli("setwalletflag", "avoid_reuse") + HelpExampleRpc("setwalletflag", "\"avoid_reuse\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            const std::string flag_name = request.params[0].get_str();
            // An omitted value means true. The null test has to come first, because get_bool
            // throws on null.
            const bool value = request.params[1].isNull() || request.params[1].get_bool();

            // The name has to match exactly, including case. The iterator is checked against end()
            // before flag->second is read.
            const auto flag = WALLET_FLAG_MAP.find(flag_name);
            if (flag == WALLET_FLAG_MAP.end()) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, strprintf("Unknown wallet flag: %s", flag_name));
            }
            const uint64_t bit = flag->second;
            // The name is known, but its bit is outside the mutable mask: such a flag is fixed
            // when the wallet is created.
            if (!(bit & MUTABLE_WALLET_FLAGS)) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, strprintf("Wallet flag is immutable: %s", flag_name));
            }
            // Asking for the present state is an error, not a silent success: sending avoid_reuse
            // true twice makes the second call fail with "Wallet flag is already set to true:
            // avoid_reuse". Scripts that repeat the command must expect this.
            if (pwallet->IsWalletFlagSet(bit) == value) {
                throw JSONRPCError(RPC_INVALID_PARAMETER,
                                   strprintf("Wallet flag is already set to %s: %s", value ? "true" : "false", flag_name));
            }

            // Filled from the request before the write; if the write throws, this object is
            // discarded and the caller gets the error alone.
            UniValue answer(UniValue::VOBJ);
            answer.pushKV("flag_name", flag_name);
            answer.pushKV("flag_state", value);
            // A failed write leaves the flag word as it was and throws the wallet's text.
            if (value) {
                pwallet->SetWalletFlag(bit);
            } else {
                pwallet->UnsetWalletFlag(bit);
            }
            // Caveats concern switching a flag on. After switching one off, or for a flag without
            // a caveat, "warnings" is absent.
            if (value) {
                if (const auto caveat = WALLET_FLAG_CAVEATS.find(bit); caveat != WALLET_FLAG_CAVEATS.end()) {
                    answer.pushKV("warnings", caveat->second);
                }
            }
            return answer;
        },
    };
}

// Reports the version before and after the upgrade together with either a result text or an error
// text. A failed upgrade is a normal answer with "error" set, so callers must look at the members
// and not rely on an RPC error.
RPCHelpMan upgradewallet()
{
    return RPCHelpMan{
        "upgradewallet",
        "\nUpgrade the wallet. Upgrades to the latest version if no version number is specified.\n"
        "New keys may be generated and a new wallet backup will need to be made.",
        {
            {"version", RPCArg::Type::NUM, RPCArg::Default{int{FEATURE_LATEST}},
             "The version number to upgrade to. Default is the latest wallet version."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "wallet_name", "Name of wallet this operation was performed on"},
                      {RPCResult::Type::NUM, "previous_version", "Version of wallet before this operation"},
                      {RPCResult::Type::NUM, "current_version", "Version of wallet after this operation"},
                      {RPCResult::Type::STR, "result", /*optional=*/true, "Description of result, if no error"},
                      {RPCResult::Type::STR, "error", /*optional=*/true, "Error message (if there is one)"},
                  }},
        RPCExamples{HelpExampleCli("upgradewallet", "169900") + HelpExampleRpc("upgradewallet", "169900")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            RPCTypeCheck(request.params, {UniValue::VNUM}, /*allow_null=*/true);
            // The upgrade may generate keys, and an encrypted wallet can encrypt new keys only
            // while it is unlocked; checking first refuses the command before anything has
            // changed.
            EnsureWalletIsUnlocked(*pwallet);

            // An omitted version travels as 0, not as the FEATURE_LATEST the help displays;
            // UpgradeWallet is what turns 0 into the latest version.
            const int version = request.params[0].isNull() ? 0 : request.params[0].get_int();
            bilingual_str error;
            // Must be read before the upgrade, which may overwrite it. Each version read takes the
            // lock just for itself, so UpgradeWallet is called without the lock held by this
            // handler.
            const int previous_version = WITH_LOCK(pwallet->m_wallet_lock, return pwallet->m_wallet_version);
            const bool upgraded = pwallet->UpgradeWallet(version, error);
            const int current_version = WITH_LOCK(pwallet->m_wallet_lock, return pwallet->m_wallet_version);

            std::string result;
            if (upgraded) {
                // Success includes having had nothing to do, and comparing the two versions tells
                // the cases apart: 169900 before and after gives "Already at latest version",
                // while 130000 before and 169900 after gives the text with both numbers.
                result = previous_version == current_version
                             ? "Already at latest version. Wallet version unchanged."
                             : strprintf("Wallet upgraded successfully from version %i to version %i.",
                                         previous_version, current_version);
            }
            UniValue answer(UniValue::VOBJ);
            answer.pushKV("wallet_name", pwallet->GetName());
            answer.pushKV("previous_version", previous_version);
            answer.pushKV("current_version", current_version);
            // Both success texts are non-empty, so an empty result means failure, and the answer
            // carries exactly one of "result" and "error".
            if (!result.empty()) {
                answer.pushKV("result", result);
            } else {
                // A failure must come with a reason. If UpgradeWallet returned false without one,
                // this throws an internal error instead of answering with an empty "error".
                CHECK_NONFATAL(!error.empty());
                answer.pushKV("error", error.original);
            }
            return answer;
        },
    };
}

} // namespace

// Makes the three commands above reachable from outside the unnamed namespace. getwalletinfo is
// rated Short and the two commands that write to the wallet Long.
std::vector<WalletCommandRow> StatusCommandRows()
{
    return {
        {22, "wallet", &getwalletinfo, RPCCost::Short()},
        {52, "wallet", &setwalletflag, RPCCost::Long()},
        {56, "wallet", &upgradewallet, RPCCost::Long()},
    };
}

} // namespace wallet
