// The wallet's node-side hooks: its options with their help texts and groups, the
// rules that check them against each other and against node options, and the
// wallet client that start-up puts into the node context.

#include <consensus/amount.h>
#include <interfaces/wallet.h>
#include <logging.h>
#include <node/context.h>
#include <node/ui_interface.h>
#include <outputtype.h>
#include <policy/feerate.h>
#include <util/args.h>
#include <util/moneystr.h>
#include <util/strprintf.h>
#include <util/translation.h>
#include <wallet/coincontrol.h>
#include <wallet/scriptpubkeyman.h>
#include <wallet/spend.h>
#include <wallet/wallet.h>
#include <walletinitinterface.h>

#include <cassert>
#include <memory>
#include <string>

namespace wallet {
namespace {

class WalletInit : public WalletInitInterface
{
public:
    bool HasWalletSupport() const override { return true; }
    void AddWalletOptions(ArgsManager& argsman) const override;
    bool ParameterInteraction() const override;
    void Construct(node::NodeContext& node) const override;
};

void WalletInit::AddWalletOptions(ArgsManager& argsman) const
{
    using F = ArgsManager;
    const auto W = OptionsCategory::WALLET;
    argsman.AddArg("-addresstype",
                   strprintf("What type of addresses to use (\"legacy\", \"p2sh-segwit\", or \"bech32\", default: \"%s\")",
                             FormatOutputType(DEFAULT_ADDRESS_TYPE)),
                   F::ALLOW_ANY, W);
    argsman.AddArg("-avoidpartialspends",
                   strprintf("Group outputs by address, selecting many (possibly all) or none, instead of selecting on a "
                             "per-output basis. Privacy is improved as addresses are mostly swept with fewer transactions "
                             "and outputs are aggregated in clean change addresses. It may result in higher fees due to "
                             "less optimal coin selection caused by this added limitation and possibly a "
                             "larger-than-necessary number of inputs being used. Always enabled for wallets with "
                             "\"avoid_reuse\" enabled, otherwise default: %u.",
                             DEFAULT_AVOIDPARTIALSPENDS),
                   F::ALLOW_ANY, W);
    argsman.AddArg("-changetype",
                   "What type of change to use (\"legacy\", \"p2sh-segwit\", or \"bech32\"). Default is same as "
                   "-addresstype, except when -addresstype=p2sh-segwit a native segwit output is used when sending to "
                   "a native segwit address)",
                   F::ALLOW_ANY, W);
    argsman.AddArg("-disabledandelion", "Disable dandelion support (anonymous transaction relay)", 0,
                   OptionsCategory::OPTIONS);
    argsman.AddArg("-disablewallet", "Do not load the wallet and disable wallet RPC calls", F::ALLOW_ANY, W);
    argsman.AddArg("-discardfee=<amt>",
                   strprintf("The fee rate (in %s/kvB) that indicates your tolerance for discarding change by adding it "
                             "to the fee (default: %s). Note: An output is discarded if it is dust at this rate, but we "
                             "will always discard up to the dust relay fee and a discard fee above that is limited by the "
                             "fee estimate for the longest target",
                             CURRENCY_UNIT, FormatMoney(DEFAULT_DISCARD_FEE)),
                   F::ALLOW_ANY, W);
    argsman.AddArg("-fallbackfee=<amt>",
                   strprintf("A fee rate (in %s/kvB) that will be used when fee estimation has insufficient data. 0 to "
                             "entirely disable the fallbackfee feature. (default: %s)",
                             CURRENCY_UNIT, FormatMoney(DEFAULT_FALLBACK_FEE)),
                   F::ALLOW_ANY, W);
    argsman.AddArg("-keypool=<n>",
                   strprintf("Set key pool size to <n> (default: %u). Warning: Smaller sizes may increase the risk of "
                             "losing funds when restoring from an old backup, if none of the addresses in the original "
                             "keypool have been used.",
                             DEFAULT_KEYPOOL_SIZE),
                   F::ALLOW_ANY, W);
    argsman.AddArg("-maxapsfee=<n>",
                   strprintf("Spend up to this amount in additional (absolute) fees (in %s) if it allows the use of "
                             "partial spend avoidance (default: %s)",
                             CURRENCY_UNIT, FormatMoney(DEFAULT_MAX_AVOIDPARTIALSPEND_FEE)),
                   F::ALLOW_ANY, W);
    argsman.AddArg("-maxtxfee=<amt>",
                   strprintf("Maximum total fees (in %s) to use in a single wallet transaction; setting this too low may "
                             "abort large transactions (default: %s)",
                             CURRENCY_UNIT, FormatMoney(DEFAULT_TRANSACTION_MAXFEE)),
                   F::ALLOW_ANY, OptionsCategory::DEBUG_TEST);
    argsman.AddArg("-mintxfee=<amt>",
                   strprintf("Fee rates (in %s/kvB) smaller than this are considered zero fee for transaction creation "
                             "(default: %s)",
                             CURRENCY_UNIT, FormatMoney(DEFAULT_TRANSACTION_MINFEE)),
                   F::ALLOW_ANY, W);
    argsman.AddArg("-paytxfee=<amt>",
                   strprintf("Fee rate (in %s/kvB) to add to transactions you send (default: %s)", CURRENCY_UNIT,
                             FormatMoney(CFeeRate{0}.GetFeePerK())),
                   F::ALLOW_ANY, W);
    argsman.AddArg("-rescan", "Rescan the block chain for missing wallet transactions on startup", F::ALLOW_ANY, W);
    argsman.AddArg("-signer=<cmd>", "External signing tool, see doc/external-signer.md", F::ALLOW_ANY, W);
    argsman.AddArg("-spendzeroconfchange",
                   strprintf("Spend unconfirmed change when sending transactions (default: %u)",
                             DEFAULT_SPEND_ZEROCONF_CHANGE),
                   F::ALLOW_ANY, W);
    argsman.AddArg("-txconfirmtarget=<n>",
                   strprintf("If paytxfee is not set, include enough fee so transactions begin confirmation on average "
                             "within n blocks (default: %u)",
                             DEFAULT_TX_CONFIRM_TARGET),
                   F::ALLOW_ANY, W);
    argsman.AddArg("-wallet=<path>",
                   "Specify wallet path to load at startup. Can be used multiple times to load multiple wallets. Path "
                   "is to a directory containing wallet data and log files. If the path is not absolute, it is "
                   "interpreted relative to <walletdir>. This only loads existing wallets and does not create new "
                   "ones. For backwards compatibility this also accepts names of existing top-level data files in "
                   "<walletdir>.",
                   F::ALLOW_ANY | F::NETWORK_ONLY, W);
    argsman.AddArg("-walletbroadcast",
                   strprintf("Make the wallet broadcast transactions (default: %u)", DEFAULT_WALLETBROADCAST),
                   F::ALLOW_ANY, W);
    argsman.AddArg("-walletdir=<dir>",
                   "Specify directory to hold wallets (default: <datadir>/wallets if it exists, otherwise <datadir>)",
                   F::ALLOW_ANY | F::NETWORK_ONLY, W);
    argsman.AddArg("-walletnotify=<cmd>",
                   "Execute command when a wallet transaction changes. %s in cmd is replaced by TxID, %w is replaced "
                   "by wallet name, %b is replaced by the hash of the block including the transaction (set to "
                   "'unconfirmed' if the transaction is not included) and %h is replaced by the block height (-1 if "
                   "not included). %w is not currently implemented on windows. On systems where %w is supported, it "
                   "should NOT be quoted because this would break shell escaping used to invoke the command.",
                   F::ALLOW_ANY, W);
    argsman.AddArg("-walletrbf",
                   strprintf("Send transactions with full-RBF opt-in enabled (RPC only, default: %u)",
                             DEFAULT_WALLET_RBF),
                   F::ALLOW_ANY, W);
    argsman.AddHiddenArgs({"-dblogsize", "-flushwallet", "-privdb"});
    argsman.AddArg("-unsafesqlitesync",
                   "Set SQLite synchronous=OFF to disable waiting for the database to sync to disk. This is unsafe and "
                   "can cause data loss and corruption. This option is only used by tests to improve their "
                   "performance (default: false)",
                   F::ALLOW_BOOL | F::DEBUG_ONLY, OptionsCategory::WALLET_DEBUG_TEST);
    argsman.AddArg("-walletrejectlongchains",
                   strprintf("Wallet will not create transactions that violate mempool chain limits (default: %u)",
                             DEFAULT_WALLET_REJECT_LONG_CHAINS),
                   F::ALLOW_ANY | F::DEBUG_ONLY, OptionsCategory::WALLET_DEBUG_TEST);
    argsman.AddHiddenArgs({"-zapwallettxes"});
}

bool WalletInit::ParameterInteraction() const
{
    // -disabledandelion speaks for the node's Dandelion switch, wallets or not.
    if (gArgs.IsArgSet("-disabledandelion")) {
        if (gArgs.IsArgSet("-dandelion") && gArgs.GetBoolArg("-dandelion", false)) {
            return InitError(Untranslated("Cannot set both -dandelion and -disabledandelion"));
        }
        if (gArgs.SoftSetBoolArg("-dandelion", false)) {
            LogPrintf("%s: parameter interaction: -disabledandelion -> setting -dandelion=0\n", __func__);
        }
    }

    if (gArgs.GetBoolArg("-disablewallet", false)) {
        for (const std::string& name : gArgs.GetArgs("-wallet")) {
            LogPrintf("%s: parameter interaction: -disablewallet -> ignoring -wallet=%s\n", __func__, name);
        }
        return true;
    }

    if (gArgs.GetBoolArg("-blocksonly", false) && gArgs.SoftSetBoolArg("-walletbroadcast", false)) {
        LogPrintf("%s: parameter interaction: -blocksonly=1 -> setting -walletbroadcast=0\n", __func__);
    }

    if (gArgs.IsArgSet("-zapwallettxes")) {
        return InitError(Untranslated("-zapwallettxes has been removed. If you are attempting to remove a stuck "
                                      "transaction from your wallet, please use abandontransaction instead."));
    }

    if (gArgs.GetBoolArg("-sysperms", false)) {
        return InitError(Untranslated("-sysperms is not allowed in combination with enabled wallet functionality"));
    }

    return true;
}

void WalletInit::Construct(node::NodeContext& node) const
{
    assert(node.args && "node.args");
    ArgsManager& args = *node.args;
    if (args.GetBoolArg("-disablewallet", false)) {
        LogPrintf("Wallet disabled!\n");
        return;
    }
    auto client = interfaces::MakeWalletClient(*node.chain, args);
    node.wallet_client = client.get();
    node.chain_clients.emplace_back(std::move(client));
}

// No data: constant-initialised, so it is ready before any code runs.
const WalletInit g_wallet_init;

} // namespace
} // namespace wallet

const WalletInitInterface& g_wallet_init_interface = wallet::g_wallet_init;
