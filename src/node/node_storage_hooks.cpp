/*
 * Adapts the abstract storage hooks to the running node: every override forwards its arguments
 * unchanged to the node's abort routine, the user-interface hub or a block check. Storage code
 * sees only the base interface, so it need not depend on those parts.
 */
#include <node/node_storage_hooks.h>

#include <consensus/contextual_check.h>
#include <node/abort.h>
#include <node/ui_interface.h>
#include <signet.h>
#include <validation/randomx_work.h>

namespace node {
namespace {

class NodeHooks final : public StorageHooks
{
public:
    // The leading :: below is needed: inside this class the bare name finds this member first.
    void AbortNode(const std::string& message, const bilingual_str& user_message) override
    {
        ::AbortNode(message, user_message);
    }
    void InitMessage(const std::string& message) override { uiInterface.InitMessage(message); }
    void ShowProgress(const std::string& title, int percent, bool resume_possible) override
    {
        uiInterface.ShowProgress(title, percent, resume_possible);
    }
    bool CheckContextualRandomXProofOfWork(const CBlockHeader& header, BlockValidationState& state,
                                           const Consensus::Params& params, const CBlockIndex* pindexPrev) override
    {
        return CheckRandomXWork(header, state, params, pindexPrev);
    }
    bool CheckSignetBlockSolution(const CBlock& block, const Consensus::Params& params) override
    {
        return ::CheckSignetBlockSolution(block, params);
    }
};

} // namespace

StorageHooks& NodeStorageHooks()
{
    // Built on the first call; the language makes that initialisation thread-safe.
    static NodeHooks hooks;
    return hooks;
}

} // namespace node
