#ifndef ZELNO_INDEX_BASE_H
#define ZELNO_INDEX_BASE_H

// The framework of the node's optional block indexes. An index keeps its own
// LevelDB database holding, under 'B', the locator of the last block it committed.
// Start registers it for validation events and runs a sync thread that catches it
// up from that block to the active tip, reading blocks from the block files; once
// there, BlockConnected writes each new block (rewinding to its parent first after a
// reorganisation; a block the index holds already, its event queued before the sync
// thread caught up, changes nothing) and ChainStateFlushed commits the locator.
//
// Locks: each index has one write mutex held around writing a block together with
// moving its best block, around Rewind and around Commit; it is always taken before
// cs_main. So a commit never pairs a subclass's state with the locator of another
// block, even when the sync thread's last commit meets a queued notification.
// After a fatal error the index writes and commits nothing more.

#include <dbwrapper.h>
#include <sync.h>
#include <threadinterrupt.h>
#include <validationinterface.h>

#include <atomic>
#include <string>
#include <thread>

class CBlock;
class CBlockIndex;
class CChainState;
struct CBlockLocator;

struct IndexSummary {
    std::string name;
    bool synced{false};
    int best_block_height{0};
};

/** Abstract base of the optional indexes; subclasses own their database. */
class BaseIndex : public CValidationInterface
{
protected:
    /** An index database: never obfuscated, so values are stored as serialized. */
    class DB : public CDBWrapper
    {
    public:
        DB(const fs::path& path, size_t n_cache_size, bool f_memory = false, bool f_wipe = false, bool f_obfuscate = false);

        /** Reads the best-block locator; a missing or undecodable record clears
         *  locator and gives false. */
        bool ReadBestBlock(CBlockLocator& locator) const;
        void WriteBestBlock(CDBBatch& batch, const CBlockLocator& locator);
    };

private:
    /** Set once the index covers the active chain; never reset. */
    std::atomic<bool> m_synced{false};
    /** The block the index reports and commits as its position. */
    std::atomic<const CBlockIndex*> m_best_block_index{nullptr};
    /** Set by FatalError: nothing is written or committed afterwards. */
    std::atomic<bool> m_failed{false};

    std::thread m_thread_sync;
    CThreadInterrupt m_interrupt;

    void ThreadSync();

    /** Commits the locator of the best block (and the subclass's state) in one
     *  batch, unsynced. Nothing written yet: true, nothing stored. */
    bool Commit();

    /** Logs, warns, tells the user and starts shutdown; the index stops writing. */
    template <typename... Args>
    void FatalError(const char* fmt, const Args&... args);

protected:
    CChainState* m_chainstate{nullptr};
    /** Taken before cs_main; see the header comment. */
    mutable RecursiveMutex m_index_mutex;

    void BlockConnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* pindex) override;
    void ChainStateFlushed(const CBlockLocator& locator) override;

    /** Loads the best block from the locator and checks the blocks still to read
     *  have their data. An override prepares itself first, then calls this. */
    virtual bool Init();
    /** Adds block (in chain order) to the index; false is fatal. */
    virtual bool WriteBlock(const CBlock& block, const CBlockIndex* pindex);
    /** Adds the subclass's records to batch, then the base adds the locator. */
    virtual bool CommitInternal(CDBBatch& batch);
    /** Steps the index back from current_tip (the best block) to its ancestor
     *  new_tip, ending in a commit; false is fatal. */
    virtual bool Rewind(const CBlockIndex* current_tip, const CBlockIndex* new_tip);

    virtual DB& GetDB() const = 0;
    virtual const char* GetName() const = 0;

    /** The block the index reports as its position (null: none yet). */
    const CBlockIndex* BestBlockIndex() const { return m_best_block_index.load(); }

public:
    virtual ~BaseIndex();

    /** Returns at once (false) while the index is catching up; otherwise waits for
     *  queued validation events when the index is behind the active tip, and returns
     *  true. Never call with cs_main held. */
    bool BlockUntilSyncedToCurrentChain() const;

    void Interrupt();
    /** Registers for validation events, runs Init and starts the sync thread. False
     *  when Init fails (the index stays registered until Stop). */
    [[nodiscard]] bool Start(CChainState& active_chainstate);
    /** Unregisters and joins the sync thread. */
    void Stop();

    IndexSummary GetSummary() const;
};

/** Seconds between the sync thread's progress lines and locator commits. */
static constexpr int64_t SYNC_PROGRESS_INTERVAL_SECONDS = 30;

#endif // ZELNO_INDEX_BASE_H
