#ifndef ZELNO_NODE_STORAGE_HOOKS_H
#define ZELNO_NODE_STORAGE_HOOKS_H

#include <util/translation.h>

#include <string>

class BlockValidationState;
class CBlock;
class CBlockHeader;
class CBlockIndex;
namespace Consensus {
struct Params;
}

namespace node {

/** What the block files and the chain databases need of the node they run in: its
 *  fatal-error path, its start-up progress display, and the two checks of the chain
 *  state that a block read back from disk must pass. (The shutdown flag is the
 *  process-wide one of shutdown.h.) Node
 *  start-up installs its implementation with SetStorageHooks before it opens any
 *  database or block file, and keeps it alive until they are all closed. Every
 *  member may be called from any thread. */
class StorageHooks
{
public:
    virtual ~StorageHooks() = default;

    /** A failure that stops the node: records message as the node's warning, logs
     *  "*** <message>", shows user_message to the user (a generic text about a fatal
     *  internal error when it is empty) and requests shutdown. */
    virtual void AbortNode(const std::string& message, const bilingual_str& user_message) = 0;

    /** Shows a start-up progress text (splash screen, console). */
    virtual void InitMessage(const std::string& message) = 0;

    /** Reports the progress of a long operation; an empty title at 100 percent
     *  closes the report. */
    virtual void ShowProgress(const std::string& title, int percent, bool resume_possible) = 0;

    /** The full check of a RandomX header against its parent pindexPrev (not null):
     *  activation, the expected difficulty, the seed and the RandomX hash against the
     *  target. False with state set on failure. */
    virtual bool CheckContextualRandomXProofOfWork(const CBlockHeader& header, BlockValidationState& state,
                                                   const Consensus::Params& params, const CBlockIndex* pindexPrev) = 0;

    /** The block's signet solution satisfies the network's signet challenge. */
    virtual bool CheckSignetBlockSolution(const CBlock& block, const Consensus::Params& params) = 0;
};

/** Installs hooks (not owned; null uninstalls). */
void SetStorageHooks(StorageHooks* hooks);

/** The installed hooks; calling it with none installed is a programming error
 *  (assertion). */
StorageHooks& GetStorageHooks();

/** The node's fatal-error path through the installed hooks (see
 *  StorageHooks::AbortNode); returns false, for "return AbortNode(...)". */
bool AbortNode(const std::string& message, const bilingual_str& user_message = {});
/** The same, then state put into the error mode with message as its reject reason
 *  (a reason it already has is kept). */
bool AbortNode(BlockValidationState& state, const std::string& message, const bilingual_str& user_message = {});

} // namespace node

#endif // ZELNO_NODE_STORAGE_HOOKS_H
