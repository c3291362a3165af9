// Raising a wallet's version and running the key managers' upgrades as one unit:
// the answer a caller gets always matches what the file holds.

#include <wallet/wallet.h>

#include <util/translation.h>
#include <wallet/wallet/write_failure.h>
#include <wallet/walletdb.h>
#include <wallet/walletdb/txn.h>
#include <wallet/walletutil.h>

namespace wallet {

bool CWallet::UpgradeWallet(int version, bilingual_str& error)
{
    const int prev_version = WITH_LOCK(m_wallet_lock, return m_wallet_version);
    if (version == 0) {
        WalletLogPrintf("Performing wallet upgrade to %i\n", FEATURE_LATEST);
        version = FEATURE_LATEST;
    } else {
        WalletLogPrintf("Allowing wallet upgrade up to %i\n", version);
    }
    if (version < prev_version) {
        error = strprintf(_("Cannot downgrade wallet from version %i to version %i. Wallet version unchanged."),
                          prev_version, version);
        return false;
    }

    LOCK(m_wallet_lock);
    if (!IsFeatureSupported(m_wallet_version, FEATURE_HD_SPLIT) && version >= FEATURE_HD_SPLIT &&
        version < FEATURE_PRE_SPLIT_KEYPOOL) {
        error = strprintf(_("Cannot upgrade a non HD split wallet from version %i to version %i without upgrading to "
                            "support pre-split keypool. Please use version %i or no version specified."),
                          prev_version, version, FEATURE_PRE_SPLIT_KEYPOOL);
        return false;
    }

    // The managers write through batches of their own; on the one connection
    // they all land in this transaction, and each change they make to memory
    // is put back when it is not committed, as the version is.
    WalletTxn txn(GetDatabase());
    const int version_in_memory = m_wallet_version;
    OnRollback(GetDatabase(), [this, version_in_memory] {
        AssertLockHeld(m_wallet_lock);
        m_wallet_version = version_in_memory;
    });
    try {
        SetMinVersion(GetClosestWalletFeature(version));
        for (ScriptPubKeyMan* spk_man : GetActiveScriptPubKeyMans()) {
            if (!spk_man->Upgrade(prev_version, version, error)) {
                txn.Abort();
                if (error.empty()) error = _("Unable to upgrade the wallet's keys.");
                return false;
            }
        }
    } catch (...) {
        txn.Abort();
        throw;
    }
    if (!txn.Commit()) {
        error = GetDatabase().FailureMayBeStored()
                    ? Untranslated(NotStoredError(GetDatabase(), "the wallet upgrade", ""))
                    : _("Unable to write the wallet upgrade. Wallet version unchanged.");
        return false;
    }
    return true;
}

} // namespace wallet
