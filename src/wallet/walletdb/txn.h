#ifndef ZELNO_WALLET_WALLETDB_TXN_H
#define ZELNO_WALLET_WALLETDB_TXN_H

#include <sync.h>
#include <wallet/db.h>
#include <wallet/wallet/wallet_lock.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace wallet {

/** One database transaction over a whole wallet operation (an RPC call, a GUI
 *  action, a block). While it lives, every write through any batch on the
 *  database belongs to it, and the multi-record writes join it instead of
 *  committing on their own. When a transaction is already open on the database
 *  (an outer operation's), this one joins it and the outer owner commits.
 *  The owner commits at Commit() or, at the latest, when its scope ends (an
 *  exception's too): what the writers stored stays stored, as each write's
 *  own commit did before, only all at once. A commit that fails rolls back,
 *  runs the undos the operation's changes to memory registered (OnRollback),
 *  and makes the database refuse every later write (RefuseWrites): memory a
 *  change left without an undo may no longer be the file's, and nothing may
 *  be stored on top of it. Used under the wallet lock, so no other operation's writes
 *  fall into it (and, while CommitReleasing lets that lock go, under the
 *  database's writer lock). */
class WalletTxn
{
public:
    explicit WalletTxn(WalletDatabase& database);
    ~WalletTxn();
    WalletTxn(const WalletTxn&) = delete;
    WalletTxn& operator=(const WalletTxn&) = delete;

    /** Makes the writes durable when this scope owns the transaction (once;
     *  later calls and joined scopes answer true); true also for a commit that
     *  reported a failure yet is in the file, read back and made durable. False
     *  when it is not stored, or may be (WalletDatabase::FailureMayBeStored):
     *  the operation must not answer as if its writes were stored. */
    bool Commit();
    /** Commit() with lock (the caller's hold of the wallet lock) let go while
     *  this scope's own commit runs and syncs, held again on return: readers of
     *  the wallet's memory go on meanwhile, while another thread's access to the
     *  file waits for the commit. The hold is let go only when it is the thread's
     *  only one (a hold further up stays, and so does the lock) and only when this
     *  scope owns the transaction; the caller must leave nothing in memory
     *  meanwhile that a reader may not see. */
    template <typename Lock>
    bool CommitReleasing(Lock& lock)
    {
        if (!m_owner) return Commit();
        // The chain's notices handed to this hold neither join the transaction
        // being committed nor run before its undos: the caller's last release
        // runs them, or another thread's taking of the lock meanwhile.
        const WalletLock::KeepHanded keep;
        // Memory is put back only once the wallet lock is held again.
        std::vector<std::function<void()>> undos;
        bool committed;
        {
            // Taken back in the place of the caller's turn.
            const WalletLock::KeepPlace place(*lock.mutex());
            // Held again even when the commit throws, once the writer lock is released:
            // the wallet lock is never taken while the writer lock is held.
            struct Relock {
                Lock& lock;
                ~Relock() { lock.lock(); }
            } relock{lock};
            LOCK(m_database.m_writer_lock);
            lock.unlock();
            committed = Commit(undos);
        }
        RunUndos(undos);
        return committed;
    }
    /** Rolls back the writes when this scope owns the transaction (a joined
     *  scope leaves that to the owner); what waits for its commit never runs.
     *  For an operation that put its memory back as it was: the database goes
     *  on taking writes unless the rollback itself failed. */
    void Abort();
    WalletDatabase& Database() const { return m_database; }
    /** Whether any record was written or erased since the scope began. */
    bool Wrote() const { return m_database.m_update_counter != m_counter_at_begin; }

private:
    /** Commit(), leaving the undos of a failed commit (OnRollback) in undos. */
    bool Commit(std::vector<std::function<void()>>& undos);
    /** Runs undos last first, and empties it. */
    static void RunUndos(std::vector<std::function<void()>>& undos);

    WalletDatabase& m_database;
    std::unique_ptr<DatabaseBatch> m_batch;
    bool m_owner{false};
    unsigned int m_counter_at_begin;
};

/** Runs fn once what was written so far is in the file: at once when no WalletTxn
 *  owns the database's open transaction, else right after its owner commits, and
 *  never when that commit fails. For what tells the outside world of a record
 *  (the -walletnotify command), which must not run ahead of it. Wallet lock held;
 *  fn may run on the committing thread without it. */
void AfterCommit(WalletDatabase& database, std::function<void()> fn);

/** Has undo run when the writes made so far in the open WalletTxn scope's
 *  transaction do not reach the file: its owner's commit failed (also when the
 *  file may hold it after all: the wallet takes no writes then, and a load tells)
 *  or it was rolled back. The undos run newest first, with the wallet lock held,
 *  so that the running wallet shows what the file holds and what the answer
 *  said. With no scope open it does nothing and answers false: a lone write is
 *  its own commit, and its caller puts memory back when it fails. For each
 *  change to memory that goes with a write, registered when it is made. */
bool OnRollback(WalletDatabase& database, std::function<void()> undo);

/** The number of the WalletTxn scope that owns the database's open transaction
 *  (OnRollback registers then), or 0 when none does. */
uint64_t WalletTxnScope(WalletDatabase& database);

} // namespace wallet

#endif // ZELNO_WALLET_WALLETDB_TXN_H
