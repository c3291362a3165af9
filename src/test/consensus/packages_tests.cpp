// The context-free package rules: each at and past its boundary, the order in
// which they are applied, and what they leave to the transaction checks.
#include <arith_uint256.h>
#include <consensus/validation.h>
#include <policy/packages.h>
#include <policy/policy.h>
#include <primitives/transaction.h>
#include <script/script.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs CheckPackage over a table of hand-built packages and compares its return value, reject
// reason and result code with the expected ones. Made-up outpoints stand for confirmed coins,
// numbered from one so that no transaction id is zero; the other helpers turn outpoints into
// transactions and transactions into packages. A child names its parent by transaction id, so
// parents have to be built first, even where the package then lists them last.
COutPoint ConfirmedCoin(uint64_t n) { return COutPoint(ArithToUint256(arith_uint256(n + 1)), 0); }

COutPoint Out(const CTransactionRef& tx, uint32_t n) { return COutPoint(tx->GetHash(), n); }

/** Spends ins into two outputs; witness_bytes of witness on the first input. */
CTransactionRef Tx(const std::vector<COutPoint>& ins, size_t witness_bytes = 0)
{
    CMutableTransaction tx;
    for (const COutPoint& in : ins) tx.vin.emplace_back(in);
    // Two outputs let child and sibling both spend parent without a conflict.
    tx.vout.emplace_back(1000, CScript() << OP_1);
    tx.vout.emplace_back(1000, CScript() << OP_1);
    // The witness is one stack item on vin[0], so ins must not be empty when witness_bytes is
    // above zero.
    if (witness_bytes > 0) tx.vin[0].scriptWitness.stack.emplace_back(witness_bytes, 0x01);
    return MakeTransactionRef(std::move(tx));
}

int64_t VSize(const CTransactionRef& tx) { return GetVirtualTransactionSize(*tx, 0, 0); }

/** A spend of in whose virtual size is exactly vsize, padded by a null-data output. */
CTransactionRef OfVSize(const COutPoint& in, int64_t vsize)
{
    CMutableTransaction tx;
    tx.vin.emplace_back(in);
    tx.vout.emplace_back(0, CScript() << OP_RETURN);
    // Growing the script can also lengthen its size prefix, so one correction may miss. For 50,500
    // the transaction starts at 61 bytes and the script is resized to 50,440; its prefix then
    // takes 3 bytes instead of 1, which gives 50,502, and the next pass trims 2. vsize must be at
    // least 60, the size with an empty script, or the new length would be negative.
    for (int i = 0; i < 4; ++i) {
        const int64_t now = GetVirtualTransactionSize(CTransaction(tx), 0, 0);
        if (now == vsize) break;
        tx.vout[0].scriptPubKey.resize(static_cast<size_t>(static_cast<int64_t>(tx.vout[0].scriptPubKey.size()) + vsize - now));
    }
    CTransactionRef ref = MakeTransactionRef(std::move(tx));
    // Sizes in the jump of the prefix cannot be reached and fail here: a 252-byte script gives
    // 312, a 253-byte one 315.
    EXPECT_EQ(VSize(ref), vsize);
    return ref;
}

Package Independent(size_t n)
{
    Package package;
    for (size_t i = 0; i < n; ++i) package.push_back(Tx({ConfirmedCoin(i)}));
    return package;
}

/** Each member spends the first output of the one before it. */
Package Chain(size_t n)
{
    Package package{Tx({ConfirmedCoin(0)})};
    while (package.size() < n) package.push_back(Tx({Out(package.back(), 0)}));
    return package;
}

TEST(CheckPackage, RulesAtAndPastTheirBoundaries)
{
    const CTransactionRef parent = Tx({ConfirmedCoin(100)});
    const CTransactionRef child = Tx({Out(parent, 0)});
    const CTransactionRef grandchild = Tx({Out(child, 0)});
    const CTransactionRef sibling = Tx({Out(parent, 1)});
    // The second input makes rival a different transaction from child, so the conflict comes from
    // the shared outpoint and not from a repeated member.
    const CTransactionRef rival = Tx({Out(parent, 0), ConfirmedCoin(101)});
    const CTransactionRef confirmed_spend = Tx({ConfirmedCoin(102)});
    const CTransactionRef double_spender = Tx({ConfirmedCoin(103), ConfirmedCoin(103)});
    // Mostly witness: about 100,000 bytes on the wire, a quarter of that virtual.
    const CTransactionRef witness_a = Tx({ConfirmedCoin(104)}, 100'000);
    const CTransactionRef witness_b = Tx({ConfirmedCoin(105)}, 100'000);
    // Each one has 71 bytes outside the witness and 100,008 for it: 100,079 on the wire, but (4 *
    // 71 + 100,008) / 4 = 25,073 vB. The pair passes only if the limit counts virtual size.
    ASSERT_GT(witness_a->GetTotalSize() + witness_b->GetTotalSize(), 2 * MAX_PACKAGE_SIZE - 2'000);
    ASSERT_LT(VSize(witness_a) + VSize(witness_b), MAX_PACKAGE_SIZE);

    Package unsorted_26 = Chain(26);
    std::swap(unsorted_26[0], unsorted_26[1]);

    struct Case {
        const char* name;
        Package package;
        std::string reason; // empty: the package passes
    };
    // The total size limit binds from two members on: 150,000 vB passes alone, while 101,001 vB in
    // two members fails. Conflicts count between members only, so double_spender passes here.
    const std::vector<Case> cases = {
        {"empty", {}, ""},
        {"one member", {parent}, ""},
        {"25 members", Independent(25), ""},
        {"26 members", Independent(26), "package-too-many-transactions"},
        {"a chain of 25", Chain(25), ""},
        {"one member of 150,000 vB", {OfVSize(ConfirmedCoin(1), 150'000)}, ""},
        {"two members of 101,000 vB", {OfVSize(ConfirmedCoin(1), 50'500), OfVSize(ConfirmedCoin(2), 50'500)}, ""},
        {"two members of 101,001 vB", {OfVSize(ConfirmedCoin(1), 50'500), OfVSize(ConfirmedCoin(2), 50'501)},
         "package-too-large"},
        {"witness bytes count a quarter", {witness_a, witness_b}, ""},
        {"parent, then children", {parent, child, sibling, grandchild}, ""},
        {"child before its parent", {child, parent}, "package-not-sorted"},
        {"grandchild before its parent", {parent, grandchild, child}, "package-not-sorted"},
        {"unrelated members in any order", {confirmed_spend, parent}, ""},
        {"two members spending one output", {parent, child, rival}, "conflict-in-package"},
        {"the same transaction twice", {confirmed_spend, confirmed_spend}, "conflict-in-package"},
        {"one member spending one output twice", {double_spender, parent}, ""},
        // The first broken rule in the order of the checks is the one reported.
        {"too many and unsorted", unsorted_26, "package-too-many-transactions"},
        {"too large and unsorted",
         {Tx({Out(parent, 0)}, 500'000), parent}, "package-too-large"},
        {"unsorted and conflicting", {child, parent, rival}, "package-not-sorted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each case, so that no earlier rejection shows through in one that
        // passes.
        PackageValidationState state;
        const bool ok = CheckPackage(c.package, state);
        EXPECT_EQ(ok, c.reason.empty());
        EXPECT_EQ(state.IsValid(), c.reason.empty());
        EXPECT_EQ(state.GetRejectReason(), c.reason);
        EXPECT_EQ(state.GetDebugMessage(), "");
        EXPECT_EQ(state.GetResult(),
                  c.reason.empty() ? PackageValidationResult::PCKG_RESULT_UNSET : PackageValidationResult::PCKG_POLICY);
    }
}

} // namespace
