// Builds packages of related, duplicated, conflicting and reordered members and
// checks the package rules against a direct, quadratic reading of them: the same
// verdict and the same reason.
#include <arith_uint256.h>
#include <policy/packages.h>
#include <policy/policy.h>
#include <primitives/transaction.h>
#include <script/script.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <string>
#include <utility>
#include <vector>

namespace {

// Makes a transaction whose inputs spend either outputs of earlier members or confirmed coins. A
// parent may have a single output while the index drawn for it runs up to 2, so an input can name
// an output that does not exist. That is fine here: CheckPackage is given no coins to look up, and
// the rules only compare outpoints.
CTransactionRef BuildMember(FuzzedDataProvider& provider, const Package& earlier)
{
    CMutableTransaction tx;
    const int inputs = provider.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < inputs; ++i) {
        if (!earlier.empty() && provider.ConsumeBool()) {
            const CTransactionRef& parent = earlier[provider.ConsumeIntegralInRange<size_t>(0, earlier.size() - 1)];
            tx.vin.emplace_back(COutPoint(parent->GetHash(), provider.ConsumeIntegralInRange<uint32_t>(0, 2)));
        } else {
            // Few confirmed coins, so members often share one.
            const uint64_t coin = provider.ConsumeIntegralInRange<uint64_t>(1, 8);
            // Eight hashes with two indexes each give 16 possible outpoints for the whole package.
            tx.vin.emplace_back(COutPoint(ArithToUint256(arith_uint256(coin)), provider.ConsumeIntegralInRange<uint32_t>(0, 1)));
        }
    }
    const int outputs = provider.ConsumeIntegralInRange<int>(1, 3);
    for (int i = 0; i < outputs; ++i) tx.vout.emplace_back(1000, CScript() << OP_1);
    static constexpr size_t PADDING[] = {0, 0, 0, 100, 3'000, 9'000};
    // The repeated zeros weight the draw: half of the picks add no padding, and three in five of
    // the witness picks below add no witness.
    const size_t padding = provider.PickValueInArray(PADDING);
    if (padding > 0) tx.vout.emplace_back(0, CScript() << OP_RETURN << std::vector<unsigned char>(padding, 0x55));
    static constexpr size_t WITNESS[] = {0, 0, 0, 1'000, 30'000};
    const size_t witness = provider.PickValueInArray(WITNESS);
    // A witness needs an input to hang on. It counts a quarter towards virtual size, so 30,000
    // bytes add about 7,500, and it is not part of the txid, so members can share a txid and
    // differ in witness.
    if (witness > 0 && !tx.vin.empty()) tx.vin[0].scriptWitness.stack.emplace_back(witness, 0x77);
    return MakeTransactionRef(std::move(tx));
}

/** The rules as stated, checked pairwise; "" when the package passes. */
std::string ExpectedReason(const Package& txns)
{
    // The order of the checks is part of the expectation: a package that breaks several rules must
    // be refused for the first one in this order.
    if (txns.size() > MAX_PACKAGE_COUNT) return "package-too-many-transactions";
    // A lone transaction is not held to the package size limit, however large it is.
    if (txns.size() > 1) {
        int64_t total = 0;
        for (const CTransactionRef& tx : txns) total += GetVirtualTransactionSize(*tx, 0, 0);
        if (total > MAX_PACKAGE_SIZE) return "package-too-large";
    }
    // A txid is still to come at member i when a member from i on has it and no
    // member before i does.
    const auto still_to_come = [&](size_t i, const uint256& txid) {
        // The look back comes first because of duplicates. In A, B, A with B spending A, the copy
        // at 0 settles B's input and the later A does not count. In B, A the search from 0 finds A
        // at 1, and the package is not sorted.
        for (size_t k = 0; k < i; ++k) {
            if (txns[k]->GetHash() == txid) return false;
        }
        for (size_t j = i; j < txns.size(); ++j) {
            if (txns[j]->GetHash() == txid) return true;
        }
        return false;
    };
    for (size_t i = 0; i < txns.size(); ++i) {
        for (const CTxIn& in : txns[i]->vin) {
            if (still_to_come(i, in.prevout.hash)) return "package-not-sorted";
        }
    }
    for (size_t i = 0; i < txns.size(); ++i) {
        for (const CTxIn& in : txns[i]->vin) {
            // Only earlier members are compared, so an outpoint repeated within one transaction is
            // no conflict here. A duplicated member is one as soon as it has an input, since it
            // repeats its own outpoints.
            for (size_t k = 0; k < i; ++k) {
                for (const CTxIn& other : txns[k]->vin) {
                    if (other.prevout == in.prevout) return "conflict-in-package";
                }
            }
        }
    }
    return "";
}

} // namespace

FUZZ_TARGET(package_check)
{
    FuzzedDataProvider provider(buffer);
    Package package;
    // The range goes three past the limit so that the count rule is reached as well. Input that
    // runs out early leaves a shorter package.
    const size_t members = provider.ConsumeIntegralInRange<size_t>(0, MAX_PACKAGE_COUNT + 3);
    while (package.size() < members && provider.remaining_bytes() > 0) {
        if (!package.empty() && provider.ConsumeIntegralInRange<int>(0, 7) == 0) {
            package.push_back(package[provider.ConsumeIntegralInRange<size_t>(0, package.size() - 1)]);
        } else {
            package.push_back(BuildMember(provider, package));
        }
    }
    const int swaps = package.empty() ? 0 : provider.ConsumeIntegralInRange<int>(0, 2);
    for (int i = 0; i < swaps; ++i) {
        // Members are built after their parents, so it takes a swap to put a child in front. Both
        // indexes may be equal, which changes nothing.
        std::swap(package[provider.ConsumeIntegralInRange<size_t>(0, package.size() - 1)],
                  package[provider.ConsumeIntegralInRange<size_t>(0, package.size() - 1)]);
    }

    PackageValidationState state;
    const bool ok = CheckPackage(package, state);
    const std::string expected = ExpectedReason(package);
    assert(ok == expected.empty());
    assert(state.GetRejectReason() == expected);
    assert(state.GetDebugMessage().empty());
    assert(ok ? state.IsValid() : state.GetResult() == PackageValidationResult::PCKG_POLICY);
}
