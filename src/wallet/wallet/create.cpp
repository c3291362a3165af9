// A name becomes a wallet: the database under the wallet directory, reading it
// into a new wallet object, setting a new wallet up, the wallet options, the
// key-pool top-up, chain attachment and the load callbacks; and the start of a
// registered wallet.

#include <wallet/wallet.h>

#include <chain.h>
#include <interfaces/wallet.h>
#include <util/args.h>
#include <util/error.h>
#include <util/moneystr.h>
#include <util/strprintf.h>
#include <util/time.h>

#include <cassert>
#include <exception>
#include <sstream>

namespace wallet {

namespace {

constexpr const char* PRODUCT_NAME = "Zelno Core";

/** Amounts above these are legal but warned about (zelnits; rates per kvB). */
constexpr CAmount HIGH_TX_FEE_PER_KB = COIN;
constexpr CAmount HIGH_APS_FEE = 1;
constexpr CAmount HIGH_MAX_TX_FEE = 1000 * COIN;

/** The message of a read that the wallet cannot go on from; empty when it can. */
bilingual_str LoadResultError(DBLoadResult result, const std::string& file, std::vector<bilingual_str>& warnings)
{
    switch (result) {
    case DBLoadResult::LOADED:
        return {};
    case DBLoadResult::NONCRITICAL_ERROR:
        warnings.push_back(strprintf(_("Error reading %s! All keys read correctly, but transaction data or address "
                                       "book entries might be missing or incorrect."),
                                     file));
        return {};
    case DBLoadResult::CORRUPT:
        return strprintf(_("Error loading %s: Wallet corrupted"), file);
    case DBLoadResult::TOO_NEW:
        return strprintf(_("Error loading %s: Wallet requires newer version of %s"), file, PRODUCT_NAME);
    case DBLoadResult::NEEDS_REWRITE:
        return strprintf(_("Wallet needed to be rewritten: restart %s to complete"), PRODUCT_NAME);
    case DBLoadResult::LOAD_FAILURE:
        break;
    }
    return strprintf(_("Error loading %s"), file);
}

/** The amount of a fee option; nullopt (error set) when it does not parse. */
std::optional<CAmount> ParseFeeOption(const std::string& name, bilingual_str& error)
{
    const std::string text = gArgs.GetArg("-" + name, "");
    CAmount amount;
    if (!ParseMoney(text, amount)) {
        error = AmountErrMsg(name, text);
        return std::nullopt;
    }
    return amount;
}

/** A path as messages write it: in double quotes, with '&' before a quote or '&'
 *  inside (the path's own stream form). */
std::string PathForMessage(const fs::path& path)
{
    std::ostringstream out;
    out << path;
    return out.str();
}

bilingual_str HighFeeWarning(const std::string& option, const bilingual_str& meaning)
{
    return AmountHighWarn(option) + Untranslated(" ") + meaning;
}

} // namespace

std::unique_ptr<WalletDatabase> MakeWalletDatabase(const std::string& name, const DatabaseOptions& options,
                                                   DatabaseStatus& status, bilingual_str& error)
{
    const fs::path name_path(name);
    const fs::path wallet_path = fsbridge::AbsPathJoin(GetWalletDir(), name_path);
    const fs::file_type type = fs::symlink_status(wallet_path).type();
    const bool acceptable = type == fs::file_not_found || type == fs::directory_file ||
                            (type == fs::symlink_file && fs::is_directory(wallet_path)) ||
                            (type == fs::regular_file && name_path.filename() == name_path);
    if (!acceptable) {
        error = Untranslated(strprintf(
            "Invalid -wallet path '%s'. -wallet path should point to a directory where wallet.dat and "
            "database/log.?????????? files can be stored, a location where such a directory could be created, or "
            "(for backwards compatibility) the name of an existing data file in -walletdir (%s)",
            name, PathForMessage(GetWalletDir())));
        status = DatabaseStatus::BAD_PATH;
        return nullptr;
    }
    return MakeDatabase(wallet_path, options, status, error);
}

bool CWallet::SetUpNewWallet(uint64_t creation_flags, bilingual_str& error)
{
    // One transaction: a crash or a failure leaves an empty file, never a wallet
    // that a later load would take as set up. The steps' own batches write into it.
    WalletBatch batch(GetDatabase());
    if (!batch.TxnBegin()) {
        error = strprintf(_("Error creating %s: the database transaction could not be started"),
                          m_database->Filename());
        return false;
    }
    try {
        SetMinVersion(FEATURE_LATEST);
        AddWalletFlags(creation_flags);
        if (!IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) SetupLegacyScriptPubKeyMan();
        if ((creation_flags & WALLET_FLAG_EXTERNAL_SIGNER) ||
            !(creation_flags & (WALLET_FLAG_DISABLE_PRIVATE_KEYS | WALLET_FLAG_BLANK_WALLET))) {
            LOCK(m_wallet_lock);
            if (IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) {
                SetupDescriptorScriptPubKeyMans();
            } else {
                for (ScriptPubKeyMan* spk_manager : GetActiveScriptPubKeyMans()) {
                    if (!spk_manager->SetupGeneration()) {
                        batch.TxnAbort();
                        error = _("Unable to generate initial keys");
                        return false;
                    }
                }
            }
        }
        if (m_chain) chainStateFlushed(m_chain->getTipLocator());
    } catch (...) {
        batch.TxnAbort();
        throw;
    }
    if (!batch.TxnCommit()) {
        batch.TxnAbort();
        error = strprintf(_("Error creating %s: the new wallet could not be written"), m_database->Filename());
        return false;
    }
    return true;
}

bool CWallet::ApplyWalletOptions(bilingual_str& error, std::vector<bilingual_str>& warnings)
{
    const std::string address_type = gArgs.GetArg("-addresstype", "");
    if (!address_type.empty()) {
        OutputType type;
        if (!ParseOutputType(address_type, type)) {
            error = strprintf(_("Unknown address type '%s'"), address_type);
            return false;
        }
        if (type == OutputType::MLDSA || type == OutputType::SLHDSA) {
            error = _("Post-quantum address types cannot be used as the default wallet address type");
            return false;
        }
        m_default_address_type = type;
    }
    const std::string change_type = gArgs.GetArg("-changetype", "");
    if (!change_type.empty()) {
        OutputType type;
        if (!ParseOutputType(change_type, type)) {
            error = strprintf(_("Unknown change type '%s'"), change_type);
            return false;
        }
        if (type == OutputType::MLDSA || type == OutputType::SLHDSA) {
            error = _("Post-quantum address types cannot be used for change addresses");
            return false;
        }
        m_default_change_type = type;
    }
    if (gArgs.IsArgSet("-mintxfee")) {
        const std::optional<CAmount> amount = ParseFeeOption("mintxfee", error);
        if (!amount) return false;
        if (*amount == 0) {
            error = AmountErrMsg("mintxfee", gArgs.GetArg("-mintxfee", ""));
            return false;
        }
        if (*amount > HIGH_TX_FEE_PER_KB) {
            warnings.push_back(HighFeeWarning("-mintxfee", _("This is the minimum transaction fee you pay on every transaction.")));
        }
        m_min_fee = CFeeRate(*amount);
    }
    if (gArgs.IsArgSet("-maxapsfee")) {
        const std::string text = gArgs.GetArg("-maxapsfee", "");
        CAmount amount = -1;
        if (text != "-1") {
            const std::optional<CAmount> parsed = ParseFeeOption("maxapsfee", error);
            if (!parsed) return false;
            amount = *parsed;
        }
        if (amount > HIGH_APS_FEE) {
            warnings.push_back(HighFeeWarning("-maxapsfee", _("This is the maximum transaction fee you pay (in addition to the normal fee) to prioritize partial spend avoidance over regular coin selection.")));
        }
        m_max_aps_fee = amount;
    }
    if (gArgs.IsArgSet("-fallbackfee")) {
        const std::optional<CAmount> amount = ParseFeeOption("fallbackfee", error);
        if (!amount) return false;
        if (*amount > HIGH_TX_FEE_PER_KB) {
            warnings.push_back(HighFeeWarning("-fallbackfee", _("This is the transaction fee you may pay when fee estimates are not available.")));
        }
        m_fallback_fee = CFeeRate(*amount);
    }
    m_allow_fallback_fee = m_fallback_fee.GetFeePerK() != 0;
    if (gArgs.IsArgSet("-discardfee")) {
        const std::optional<CAmount> amount = ParseFeeOption("discardfee", error);
        if (!amount) return false;
        if (*amount > HIGH_TX_FEE_PER_KB) {
            warnings.push_back(HighFeeWarning("-discardfee", _("This is the transaction fee you may discard if change is smaller than dust at this level")));
        }
        m_discard_rate = CFeeRate(*amount);
    }
    if (gArgs.IsArgSet("-paytxfee")) {
        const std::optional<CAmount> amount = ParseFeeOption("paytxfee", error);
        if (!amount) return false;
        if (*amount > HIGH_TX_FEE_PER_KB) {
            warnings.push_back(HighFeeWarning("-paytxfee", _("This is the transaction fee you will pay if you send a transaction.")));
        }
        m_pay_tx_fee = CFeeRate(*amount);
        if (m_chain && m_pay_tx_fee < m_chain->relayMinFee()) {
            error = strprintf(_("Invalid amount for -paytxfee=<amount>: '%s' (must be at least %s)"),
                              gArgs.GetArg("-paytxfee", ""), m_chain->relayMinFee().ToString());
            return false;
        }
    }
    if (gArgs.IsArgSet("-maxtxfee")) {
        const std::optional<CAmount> amount = ParseFeeOption("maxtxfee", error);
        if (!amount) return false;
        if (*amount > HIGH_MAX_TX_FEE) {
            warnings.push_back(_("-maxtxfee is set very high! Fees this large could be paid on a single transaction."));
        }
        if (m_chain && CFeeRate(*amount) < m_chain->relayMinFee()) {
            error = strprintf(_("Invalid amount for -maxtxfee=<amount>: '%s' (must be at least the minrelay fee of %s "
                                "to prevent stuck transactions)"),
                              gArgs.GetArg("-maxtxfee", ""), m_chain->relayMinFee().ToString());
            return false;
        }
        m_default_max_tx_fee = *amount;
    }
    if (m_chain && m_chain->relayMinFee().GetFeePerK() > HIGH_TX_FEE_PER_KB) {
        warnings.push_back(HighFeeWarning("-minrelaytxfee", _("The wallet will avoid paying less than the minimum relay fee.")));
    }
    m_confirm_target = static_cast<unsigned int>(gArgs.GetArg("-txconfirmtarget", int64_t{DEFAULT_TX_CONFIRM_TARGET}));
    m_spend_zero_conf_change = gArgs.GetBoolArg("-spendzeroconfchange", DEFAULT_SPEND_ZEROCONF_CHANGE);
    m_signal_rbf = gArgs.GetBoolArg("-walletrbf", DEFAULT_WALLET_RBF);
    return true;
}

std::shared_ptr<CWallet> CWallet::Create(interfaces::Chain* chain, const std::string& name,
                                         std::unique_ptr<WalletDatabase> database, uint64_t creation_flags,
                                         bilingual_str& error, std::vector<bilingual_str>& warnings)
{
    const std::string file = database->Filename();
    const int64_t start_ms = GetTimeMillis();
    // Every failure path drops this share, which releases (flushes and closes) it.
    std::shared_ptr<CWallet> wallet(new CWallet(chain, name, std::move(database)), ReleaseWallet);

    bilingual_str load_error;
    const DBLoadResult result = wallet->LoadWallet(load_error);
    error = LoadResultError(result, file, warnings);
    if (!error.empty()) {
        // Which record, and what is wrong with it: the result alone sends the user
        // nowhere.
        if (!load_error.empty()) error = error + Untranslated(": ") + load_error;
        return nullptr;
    }

    const bool first_run = wallet->m_spk_managers.empty() &&
                           !wallet->IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS) &&
                           !wallet->IsWalletFlagSet(WALLET_FLAG_BLANK_WALLET);
    if (first_run) {
        if (!wallet->SetUpNewWallet(creation_flags, error)) return nullptr;
    } else if (creation_flags & WALLET_FLAG_DISABLE_PRIVATE_KEYS) {
        error = strprintf(_("Error loading %s: Private keys can only be disabled during creation"), file);
        return nullptr;
    } else if (wallet->IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
        for (const ScriptPubKeyMan* spk_manager : wallet->GetActiveScriptPubKeyMans()) {
            if (spk_manager->HavePrivateKeys()) {
                warnings.push_back(strprintf(_("Warning: Private keys detected in wallet {%s} with disabled private keys"), file));
                break;
            }
        }
    }

    if (!wallet->ApplyWalletOptions(error, warnings)) return nullptr;

    wallet->WalletLogPrintf("Wallet completed loading in %15dms\n", GetTimeMillis() - start_ms);
    wallet->TopUpKeyPool();
    WITH_LOCK(wallet->m_wallet_lock, wallet->NotePQLookAheadAtLoad());

    // The chain's notification registration holds a share: a failure from here on
    // takes it back (outside the lock, as a notification in flight may wait for
    // it), so that dropping the wallet releases it.
    bool attached = true;
    std::exception_ptr failure;
    {
        LOCK(wallet->m_wallet_lock);
        try {
            attached = !chain || AttachChain(wallet, *chain, error, warnings);
            if (attached) {
                // Built now, on the records and tip the load ended with: the first
                // coin listing and block then cost what later ones do.
                if (chain) {
                    wallet->UnspentCandidates();
                    wallet->WaitingForMempool();
                }
                NotifyWalletLoaded([&wallet] { return interfaces::MakeWallet(wallet); });
                wallet->SetBroadcastTransactions(gArgs.GetBoolArg("-walletbroadcast", DEFAULT_WALLETBROADCAST));
                wallet->WalletLogPrintf("setKeyPool.size() = %u\n", wallet->GetKeyPoolSize());
                wallet->WalletLogPrintf("mapWallet.size() = %u\n", wallet->mapWallet.size());
                wallet->WalletLogPrintf("m_address_book.size() = %u\n", wallet->m_address_book.size());
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (attached && !failure) return wallet;
    wallet->m_chain_notifications_handler.reset();
    // The registration's share may be dropped later, on the notification thread,
    // with the file still locked: the failure is answered once it is closed.
    UnloadWallet(std::move(wallet));
    if (failure) std::rethrow_exception(failure);
    return nullptr;
}

void CWallet::postInitProcess()
{
    LOCK(m_wallet_lock);
    // While the node still loads or downloads blocks its tip may be behind the
    // one a record was made on, and the record refused as not final or spending
    // what is not there yet: offered once it has caught up.
    if (m_chain && m_broadcast_transactions && !ReadyForOffers()) {
        m_start_offer = StartOffer::PUT_OFF;
    } else {
        m_start_offer = StartOffer::MADE;
        ReacceptWalletTransactions();
    }
    if (m_chain) m_chain->requestMempoolTransactions(*this);
}

} // namespace wallet
