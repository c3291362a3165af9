#include <policy/rbf.h>

#include <txmempool.h>
#include <util/rbf.h>

#include <string>

RBFOptInState IsRBFOptIn(const CTransaction& tx, const CTxMemPool& pool)
{
    AssertLockHeld(pool.cs_pool);
    if (SignalsOptInRBF(tx)) return RBFOptInState::REPLACEABLE;
    const std::optional<CTxMemPool::EntryIter> it = pool.GetIter(tx.GetHash());
    if (!it) return RBFOptInState::UNKNOWN;

    constexpr uint64_t no_limit = CTxMemPool::NO_LIMIT;
    CTxMemPool::EntrySet ancestors;
    std::string unused_err;
    pool.CalculateMemPoolAncestors(**it, ancestors, no_limit, no_limit, no_limit, no_limit, unused_err, false);
    for (const CTxMemPool::EntryIter& ancestor : ancestors) {
        if (SignalsOptInRBF(ancestor->GetTx())) return RBFOptInState::REPLACEABLE;
    }
    return RBFOptInState::FINAL;
}

RBFOptInState IsRBFOptInEmptyMempool(const CTransaction& tx)
{
    return SignalsOptInRBF(tx) ? RBFOptInState::REPLACEABLE : RBFOptInState::UNKNOWN;
}
