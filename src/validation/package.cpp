// Package test-acceptance: the package rules, then the single-transaction checks
// on each member in two passes, with the earlier members' outputs standing in for
// pool coins. Nothing enters the pool.
#include <validation.h>

#include <policy/packages.h>
#include <util/time.h>

#include <algorithm>
#include <cassert>

PackageMempoolAcceptResult MemPoolAccept::AcceptMultipleTransactions(const Package& package, ATMPArgs& args)
{
    AssertLockHeld(cs_main);
    // Only tests are supported: nothing below inserts, and a replacement would
    // need the package's conflicts judged together.
    assert(args.m_test_accept);
    assert(!args.m_allow_replacement);

    PackageValidationState package_state;
    if (!CheckPackage(package, package_state)) return PackageMempoolAcceptResult(package_state, {});

    std::vector<Workspace> workspaces;
    workspaces.reserve(package.size());
    for (const CTransactionRef& tx : package) workspaces.emplace_back(tx);
    std::map<uint256, MempoolAcceptResult> results;

    LOCK(m_pool.cs_pool);

    const auto member_failed = [&](const Workspace& ws) {
        package_state.Invalid(PackageValidationResult::PCKG_TX, "transaction failed");
        results.emplace(ws.m_ptx->GetWitnessHash(), MempoolAcceptResult::Failure(ws.m_state));
        return PackageMempoolAcceptResult(package_state, std::move(results));
    };

    // All cheap checks first, so a bad member costs no script run of the others.
    for (Workspace& ws : workspaces) {
        if (!PreChecks(args, ws)) return member_failed(ws);
        // The later members may spend these outputs as if they were pool coins.
        m_viewmempool.PackageAddTransaction(ws.m_ptx);
    }

    for (Workspace& ws : workspaces) {
        PrecomputedTransactionData txdata;
        if (!PolicyScriptChecks(args, ws, txdata)) return member_failed(ws);
        results.emplace(ws.m_ptx->GetWitnessHash(), MempoolAcceptResult::Success({}, ws.m_base_fees));
    }
    return PackageMempoolAcceptResult(package_state, std::move(results));
}

PackageMempoolAcceptResult ProcessNewPackage(CChainState& chainstate, CTxMemPool& pool, const Package& package,
                                             bool test_accept)
{
    AssertLockHeld(cs_main);
    assert(test_accept);
    assert(!package.empty());
    assert(std::all_of(package.cbegin(), package.cend(), [](const CTransactionRef& tx) { return tx != nullptr; }));

    std::vector<COutPoint> coins_to_uncache;
    MemPoolAccept::ATMPArgs args{Params(), GetTime(), /*m_bypass_limits=*/false, coins_to_uncache, test_accept,
                                 /*m_allow_replacement=*/false};
    PackageMempoolAcceptResult result = MemPoolAccept(pool, chainstate).AcceptMultipleTransactions(package, args);

    // Nothing was added, so no coin the test loaded is wanted by the pool.
    for (const COutPoint& outpoint : coins_to_uncache) chainstate.CoinsTip().Uncache(outpoint);
    return result;
}
