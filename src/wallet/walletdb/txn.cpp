// WalletTxn: one SQLite transaction shared by every write of one wallet operation.

#include <wallet/walletdb/txn.h>

#include <logging.h>

namespace wallet {

WalletTxn::WalletTxn(WalletDatabase& database)
    : m_database(database), m_batch(database.MakeBatch()), m_counter_at_begin(database.m_update_counter)
{
    // Begin fails while a transaction is open: this scope then joins it.
    m_owner = m_batch->TxnBegin();
    if (m_owner) m_database.m_txn_scope_open = true;
}

WalletTxn::~WalletTxn() { Commit(); }

bool WalletTxn::Commit()
{
    if (!m_owner) return true;
    m_owner = false;
    m_database.m_txn_scope_open = false;
    std::vector<std::function<void()>> after = std::move(m_database.m_after_commit);
    m_database.m_after_commit.clear();
    if (m_batch->TxnCommit()) {
        for (auto& fn : after) fn();
        return true;
    }
    m_batch->TxnAbort();
    // What the operation changed in memory is not in the file: nothing may be
    // written on top of that memory until the wallet is loaded again.
    LogPrintf("Wallet %s: a transaction could not be committed and was rolled back; the wallet takes no more "
              "writes until it is loaded again\n", m_database.Filename());
    m_database.RefuseWrites();
    return false;
}

void WalletTxn::Abort()
{
    if (!m_owner) return;
    m_owner = false;
    m_database.m_txn_scope_open = false;
    m_database.m_after_commit.clear();
    if (m_batch->TxnAbort()) return;
    LogPrintf("Wallet %s: a transaction could not be rolled back; the wallet takes no more writes until it is "
              "loaded again\n", m_database.Filename());
    m_database.RefuseWrites();
}

void AfterCommit(WalletDatabase& database, std::function<void()> fn)
{
    {
        LOCK(database.m_writer_lock);
        if (database.m_txn_scope_open) {
            database.m_after_commit.push_back(std::move(fn));
            return;
        }
    }
    fn();
}

} // namespace wallet
