/*
 * Runs the package-wide rules as successive passes over one list, cheapest first, stopping at the
 * first refusal. It reads only the transactions themselves, never the coins or the pool, and an
 * empty package passes.
 */
#include <policy/packages.h>

#include <policy/policy.h>
#include <util/hasher.h>

#include <unordered_set>

bool CheckPackage(const Package& txns, PackageValidationState& state)
{
    if (txns.size() > MAX_PACKAGE_COUNT) {
        return state.Invalid(PackageValidationResult::PCKG_POLICY, "package-too-many-transactions");
    }

    if (txns.size() > 1) {
        int64_t total_vsize = 0;
        for (const CTransactionRef& tx : txns) total_vsize += GetVirtualTransactionSize(*tx, 0, 0);
        if (total_vsize > MAX_PACKAGE_SIZE) {
            return state.Invalid(PackageValidationResult::PCKG_POLICY, "package-too-large");
        }
    }

    // Peers choose these txids and outpoints: salted hashing keeps them from
    // aiming at one bucket.
    std::unordered_set<uint256, SaltedTxidHasher> later_txids;
    // Holds the current member and those after it. For [child, parent], the child's input finds
    // the parent still here and is refused; for [parent, child], the parent was erased first.
    for (const CTransactionRef& tx : txns) later_txids.insert(tx->GetHash());
    for (const CTransactionRef& tx : txns) {
        for (const CTxIn& input : tx->vin) {
            if (later_txids.count(input.prevout.hash)) {
                return state.Invalid(PackageValidationResult::PCKG_POLICY, "package-not-sorted");
            }
        }
        // Erasing only after the inputs are checked is what catches a self-spend.
        later_txids.erase(tx->GetHash());
    }

    // This pass also catches a repeated member, since its second copy spends the same outpoints.
    std::unordered_set<COutPoint, SaltedOutpointHasher> spent;
    for (const CTransactionRef& tx : txns) {
        for (const CTxIn& input : tx->vin) {
            if (spent.count(input.prevout)) {
                return state.Invalid(PackageValidationResult::PCKG_POLICY, "conflict-in-package");
            }
        }
        // Added only now: a transaction spending one outpoint twice is not a
        // conflict between members.
        for (const CTxIn& input : tx->vin) spent.insert(input.prevout);
    }
    return true;
}
