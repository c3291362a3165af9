#ifndef ZELNO_NODE_CHAINSTATE_IMPORT_H
#define ZELNO_NODE_CHAINSTATE_IMPORT_H

// The chain-state manager as the import thread drives it: ThreadImport sees the
// manager and its chain states only through the import interfaces of
// node/blockstorage.h, and these adapters give it the real ones.

#include <node/blockstorage.h>
#include <sync.h>

#include <map>
#include <memory>
#include <vector>

class CChainState;
class ChainstateManager;

namespace node {

/** One chain state; every call goes straight to it. */
class ImportChainstateAdapter final : public ImportChainstate
{
public:
    explicit ImportChainstateAdapter(CChainState& chainstate) : m_chainstate(chainstate) {}

    void LoadExternalBlockFile(FILE* fileIn, FlatFilePos* dbp = nullptr) override;
    bool LoadGenesisBlock() override;
    bool ActivateBestChain(BlockValidationState& state, std::shared_ptr<const CBlock> pblock = nullptr) override;
    void LoadMempool(const ArgsManager& args) override;

private:
    CChainState& m_chainstate;
};

/** The manager. Each chain state gets one adapter on first use, kept for the
 *  adapter's life, so the references and pointers handed out stay valid while
 *  this object and the chain states live. Asks the manager afresh on every call,
 *  so a chain state activated meanwhile is the one returned. Must outlive the
 *  import thread it is given to; any thread may call it. */
class ImportChainstateManagerAdapter final : public ImportChainstateManager
{
public:
    explicit ImportChainstateManagerAdapter(ChainstateManager& chainman) : m_chainman(chainman) {}

    ImportChainstate& ActiveChainstate() override;
    std::vector<ImportChainstate*> GetAll() override;

private:
    ImportChainstate& AdapterFor(CChainState& chainstate);

    ChainstateManager& m_chainman;
    /** Guards m_adapters; taken after cs_main. */
    Mutex m_adapters_mutex;
    std::map<const CChainState*, std::unique_ptr<ImportChainstateAdapter>> m_adapters;
};

} // namespace node

#endif // ZELNO_NODE_CHAINSTATE_IMPORT_H
