// Reading the wallet's file into the wallet object: counting the records for
// progress, the shutdown check during the walk, the rewrite of an old client's
// encrypted file, and the loading hook of destination data.

#include <wallet/wallet.h>

#include <primitives/block.h>
#include <rpc/check.h>
#include <util/translation.h>

namespace wallet {

namespace {
/** Files with more records than this report their progress. */
constexpr uint64_t PROGRESS_RECORDS = 10000;
} // namespace

DBLoadResult CWallet::LoadWallet(bilingual_str& error)
{
    LOCK(m_wallet_lock);
    if (m_chain) {
        const CBlockLocator tip = m_chain->getTipLocator();
        m_loaded_at = tip.IsNull() ? uint256() : tip.vHave.front();
    }
    const uint64_t total = m_database->MakeBatch(false)->CountRecords();
    const bool report = total > PROGRESS_RECORDS;
    const std::string title = strprintf("%s %s", GetDisplayName(), _("Loading wallet records…").translated);
    int last_tenth = 0;
    bool interrupted = false;
    const auto progress = [&](uint64_t read) {
        if (m_chain && m_chain->shutdownRequested()) {
            interrupted = true;
            return false;
        }
        if (!report) return true;
        const int tenth = static_cast<int>(std::min<uint64_t>(read * 10 / total, 10));
        if (tenth > last_tenth) {
            last_tenth = tenth;
            WalletLogPrintf("Loading wallet records: %d%%\n", tenth * 10);
            if (m_chain) m_chain->showProgress(title, tenth * 10, false);
        }
        return true;
    };
    std::string reason;
    const DBLoadResult result = WalletBatch(*m_database).LoadWallet(this, progress, &reason);
    if (report && m_chain) m_chain->showProgress("", 100, false);
    if (interrupted) {
        error = _("Wallet loading interrupted by shutdown");
    } else if (!reason.empty()) {
        error = Untranslated(reason);
    }
    if (result == DBLoadResult::NEEDS_REWRITE) {
        // An old client's encrypted file: rewritten without its key pool, which the
        // managers then drop too; a failed rewrite leaves both as they were.
        if (m_database->Rewrite("\x04pool")) {
            for (const auto& [id, spk_manager] : m_spk_managers) spk_manager->RewriteDB();
        }
    }
    // Active managers are always among the wallet's managers.
    if (m_spk_managers.empty()) {
        CHECK_NONFATAL(m_external_spk_managers.empty());
        CHECK_NONFATAL(m_internal_spk_managers.empty());
    }
    return result;
}

void CWallet::LoadDestData(const CTxDestination& dest, const std::string& key, const std::string& value)
{
    const auto [entry, created] = m_address_book.try_emplace(dest);
    if (created) ++m_address_book_changes;
    entry->second.destdata.insert(std::make_pair(key, value));
}

} // namespace wallet
