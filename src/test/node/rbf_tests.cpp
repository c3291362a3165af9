/*
 * Builds three-transaction chains in a fresh pool per case, and compares the replaceability
 * reported for the last transaction with the expected state. The input sequences decide who
 * signals, and leaving the child out of the pool hides its ancestors from the query. A final
 * scenario confirms the signalling parent in a block instead of adding it to the pool.
 */
#include <policy/rbf.h>

#include <primitives/transaction.h>
#include <sync.h>
#include <txmempool.h>

#include <test/lib/mempool_entry.h>
#include <test/node/mempool_setup.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using test::AddToPool;
using test::MempoolCoins;
using test::MempoolEntryBuilder;
using test::SpendingTx;

// Sequences are set before the transaction is made immutable, because they are part of its hash
// and children refer to that hash.
CTransactionRef Tx(const std::vector<COutPoint>& inputs, uint32_t sequence)
{
    CMutableTransaction m = SpendingTx(inputs);
    for (CTxIn& in : m.vin) in.nSequence = sequence;
    return MakeTransactionRef(m);
}

} // namespace

// Replaceability of a chain grandparent <- parent <- child with the signalling
// placed at each level, in the pool and out of it.
TEST(ReplaceByFeeOptIn, SignalInTheTransactionOrAnInPoolAncestor)
{
    // SIGNALS is the highest sequence that opts in; NEAR_FINAL, one above it, does not.
    constexpr uint32_t SIGNALS = 0xfffffffd, FINAL = 0xffffffff, NEAR_FINAL = 0xfffffffe;
    struct Case {
        const char* name;
        uint32_t grandparent, parent, child; // input sequences
        bool child_in_pool;
        RBFOptInState expected;
    };
    // UNKNOWN is expected only when the child is outside the pool and does not signal itself, as
    // its ancestors cannot then be looked up. A child's own signal settles the answer either way.
    const Case cases[] = {
        {"nobody signals", FINAL, NEAR_FINAL, FINAL, true, RBFOptInState::FINAL},
        {"the child signals", FINAL, FINAL, SIGNALS, true, RBFOptInState::REPLACEABLE},
        {"the child signals, out of the pool", FINAL, FINAL, SIGNALS, false, RBFOptInState::REPLACEABLE},
        {"the parent signals", FINAL, SIGNALS, NEAR_FINAL, true, RBFOptInState::REPLACEABLE},
        {"the grandparent signals", SIGNALS, FINAL, NEAR_FINAL, true, RBFOptInState::REPLACEABLE},
        {"the grandparent signals, child out of the pool", SIGNALS, FINAL, NEAR_FINAL, false, RBFOptInState::UNKNOWN},
        {"zero sequence signals", 0, FINAL, FINAL, true, RBFOptInState::REPLACEABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MempoolCoins coins;
        CTxMemPool pool(nullptr, 1);
        const CTransactionRef grandparent = Tx({coins.AddConfirmed(1)}, c.grandparent);
        const CTransactionRef parent = Tx({COutPoint(grandparent->GetHash(), 0)}, c.parent);
        const CTransactionRef child = Tx({COutPoint(parent->GetHash(), 0)}, c.child);
        AddToPool(pool, MempoolEntryBuilder().FromTx(grandparent));
        AddToPool(pool, MempoolEntryBuilder().FromTx(parent));
        if (c.child_in_pool) AddToPool(pool, MempoolEntryBuilder().FromTx(child));
        LOCK(pool.cs_pool);
        EXPECT_EQ(IsRBFOptIn(*child, pool), c.expected);
        // Without a pool the answer is never FINAL: for "nobody signals" the pool query gives
        // FINAL, this one UNKNOWN. Comparing with SIGNALS is enough because no case gives the
        // child another signalling value.
        EXPECT_EQ(IsRBFOptInEmptyMempool(*child), c.child == SIGNALS ? RBFOptInState::REPLACEABLE : RBFOptInState::UNKNOWN);
        coins.Check(pool);
    }

    // A confirmed parent that signalled does not count: only pool ancestors do.
    MempoolCoins coins;
    CTxMemPool pool(nullptr, 1);
    const CTransactionRef confirmed_parent = Tx({coins.AddConfirmed(2)}, SIGNALS);
    coins.Connect({confirmed_parent}, 1001);
    const CTransactionRef child = Tx({COutPoint(confirmed_parent->GetHash(), 0)}, FINAL);
    AddToPool(pool, MempoolEntryBuilder().FromTx(child));
    LOCK(pool.cs_pool);
    // The child is in the pool but has no ancestors there, so the answer is a definite FINAL, not
    // UNKNOWN.
    EXPECT_EQ(IsRBFOptIn(*child, pool), RBFOptInState::FINAL);
    coins.Check(pool);
}
