#ifndef ZELNO_POLICY_PACKAGES_H
#define ZELNO_POLICY_PACKAGES_H

#include <consensus/validation.h>
#include <primitives/transaction.h>

#include <cstdint>
#include <vector>

// Packages: transactions judged together, so that a child can be judged while its
// parent is not in the pool yet. These are the rules a package must meet before
// any member is looked at on its own.

/** The most transactions one package may hold. */
static constexpr uint32_t MAX_PACKAGE_COUNT = 25;
/** The most virtual bytes the members of a package of two or more may add up to. */
static constexpr uint32_t MAX_PACKAGE_SIZE = 101'000;

/** Why a package was refused. The numbers are fixed; 0 means not set. */
enum class PackageValidationResult {
    PCKG_RESULT_UNSET = 0,
    PCKG_POLICY = 1, //!< the package as a whole breaks a package rule
    PCKG_TX = 2,     //!< a member transaction was refused; its own result says why
};

/** Transactions in order, parents before children. */
using Package = std::vector<CTransactionRef>;

class PackageValidationState : public ValidationState<PackageValidationResult>
{
};

/** The context-free package rules, in this order, each refusal PCKG_POLICY with an
 *  empty debug message: more than MAX_PACKAGE_COUNT members
 *  ("package-too-many-transactions"); two or more members whose plain virtual
 *  sizes add up to more than MAX_PACKAGE_SIZE ("package-too-large"; a lone member's
 *  size is left to the transaction rules); a member spending an output of itself
 *  or of a later member ("package-not-sorted"); a member spending an outpoint an
 *  earlier member spends ("conflict-in-package"; one transaction spending an
 *  outpoint twice is left to the transaction checks). No member may be null. */
bool CheckPackage(const Package& txns, PackageValidationState& state);

#endif // ZELNO_POLICY_PACKAGES_H
