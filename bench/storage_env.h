#ifndef ZELNO_BENCH_STORAGE_ENV_H
#define ZELNO_BENCH_STORAGE_ENV_H

#include <chainparams.h>
#include <consensus/validation.h>
#include <node/storage_hooks.h>
#include <util/args.h>

#include "temp_dir.h"

#include <cstdlib>
#include <string>

namespace bench {

/** A regtest node in a temporary data directory, with storage hooks that never stop
 *  it and pass every chain-state check; all of it removed at the end. */
class StorageEnv : public node::StorageHooks
{
public:
    StorageEnv()
    {
        SelectParams("regtest");
        m_dir = MakeTempDir("zelno_bench_");
        gArgs.ForceSetArg("-datadir", m_dir);
        gArgs.ClearPathCache();
        node::SetStorageHooks(this);
    }
    ~StorageEnv() override
    {
        node::SetStorageHooks(nullptr);
        gArgs.ClearPathCache();
        if (!m_dir.empty()) fs::remove_all(m_dir);
    }
    bool ok() const { return !m_dir.empty(); }

    void AbortNode(const std::string&, const bilingual_str&) override {}
    void InitMessage(const std::string&) override {}
    void ShowProgress(const std::string&, int, bool) override {}
    bool CheckContextualRandomXProofOfWork(const CBlockHeader&, BlockValidationState&, const Consensus::Params&, const CBlockIndex*) override { return true; }
    bool CheckSignetBlockSolution(const CBlock&, const Consensus::Params&) override { return true; }

private:
    std::string m_dir;
};

} // namespace bench

#endif // ZELNO_BENCH_STORAGE_ENV_H
