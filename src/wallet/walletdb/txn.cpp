// WalletTxn: one SQLite transaction shared by every write of one wallet operation.

#include <wallet/walletdb/txn.h>

#include <logging.h>

namespace wallet {

WalletTxn::WalletTxn(WalletDatabase& database)
    : m_database(database), m_batch(database.MakeBatch()), m_counter_at_begin(database.m_update_counter)
{
    // Begin fails while a transaction is open: this scope then joins it.
    m_owner = m_batch->TxnBegin();
    if (m_owner) {
        m_database.m_txn_scope_open = true;
        ++m_database.m_txn_scopes;
    }
}

WalletTxn::~WalletTxn() { Commit(); }

void WalletTxn::RunUndos(std::vector<std::function<void()>>& undos)
{
    for (auto it = undos.rbegin(); it != undos.rend(); ++it) (*it)();
    undos.clear();
}

bool WalletTxn::Commit()
{
    std::vector<std::function<void()>> undos;
    const bool committed = Commit(undos);
    RunUndos(undos);
    return committed;
}

bool WalletTxn::Commit(std::vector<std::function<void()>>& undos)
{
    if (!m_owner) return true;
    m_owner = false;
    m_database.m_txn_scope_open = false;
    std::vector<std::function<void()>> after = std::move(m_database.m_after_commit);
    m_database.m_after_commit.clear();
    std::vector<std::function<void()>> on_rollback = std::move(m_database.m_on_rollback);
    m_database.m_on_rollback.clear();
    if (m_batch->TxnCommit()) {
        for (auto& fn : after) fn();
        return true;
    }
    m_batch->TxnAbort();
    undos = std::move(on_rollback);
    // What the operation changed in memory is not in the file: the undos put it
    // back, and nothing may be written on top of it until the wallet is loaded again.
    LogPrintf("Wallet %s: a transaction could not be committed and was rolled back; the wallet takes no more "
              "writes until it is loaded again\n", m_database.Filename());
    m_database.RefuseWrites("a transaction could not be committed");
    return false;
}

void WalletTxn::Abort()
{
    if (!m_owner) return;
    m_owner = false;
    m_database.m_txn_scope_open = false;
    m_database.m_after_commit.clear();
    std::vector<std::function<void()>> undos = std::move(m_database.m_on_rollback);
    m_database.m_on_rollback.clear();
    const bool rolled_back = m_batch->TxnAbort();
    RunUndos(undos);
    if (rolled_back) return;
    LogPrintf("Wallet %s: a transaction could not be rolled back; the wallet takes no more writes until it is "
              "loaded again\n", m_database.Filename());
    m_database.RefuseWrites("a transaction could not be rolled back");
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

namespace wallet {

bool OnRollback(WalletDatabase& database, std::function<void()> undo)
{
    LOCK(database.m_writer_lock);
    if (!database.m_txn_scope_open) return false;
    database.m_on_rollback.push_back(std::move(undo));
    return true;
}

uint64_t WalletTxnScope(WalletDatabase& database)
{
    LOCK(database.m_writer_lock);
    return database.m_txn_scope_open ? database.m_txn_scopes : 0;
}

} // namespace wallet
