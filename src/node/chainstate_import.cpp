/*
 * Passes the import thread's calls on to the real chain states and their manager. The manager
 * adapter looks the chain states up on each call and wraps them in adapters from one map shared by
 * both lookups, so the same chain state comes back as the same object.
 */
#include <node/chainstate_import.h>

#include <consensus/validation.h>
#include <validation.h>

#include <utility>

namespace node {

void ImportChainstateAdapter::LoadExternalBlockFile(FILE* fileIn, FlatFilePos* dbp)
{
    m_chainstate.LoadExternalBlockFile(fileIn, dbp);
}

bool ImportChainstateAdapter::LoadGenesisBlock() { return m_chainstate.LoadGenesisBlock(); }

bool ImportChainstateAdapter::ActivateBestChain(BlockValidationState& state, std::shared_ptr<const CBlock> pblock)
{
    return m_chainstate.ActivateBestChain(state, std::move(pblock));
}

void ImportChainstateAdapter::LoadMempool(const ArgsManager& args) { m_chainstate.LoadMempool(args); }

ImportChainstate& ImportChainstateManagerAdapter::ActiveChainstate()
{
    return AdapterFor(m_chainman.ActiveChainstate());
}

std::vector<ImportChainstate*> ImportChainstateManagerAdapter::GetAll()
{
    LOCK(cs_main);
    std::vector<ImportChainstate*> all;
    for (CChainState* chainstate : m_chainman.GetAll()) all.push_back(&AdapterFor(*chainstate));
    return all;
}

ImportChainstate& ImportChainstateManagerAdapter::AdapterFor(CChainState& chainstate)
{
    LOCK(m_adapters_mutex);
    // The subscript inserts an empty pointer for a chain state seen for the first time, which the
    // next line fills.
    std::unique_ptr<ImportChainstateAdapter>& adapter = m_adapters[&chainstate];
    if (!adapter) adapter = std::make_unique<ImportChainstateAdapter>(chainstate);
    return *adapter;
}

} // namespace node
