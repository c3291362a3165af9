/*
 * Gives mempool acceptance tests mature coins, signed spends of them and checked submission. SetUp
 * mines the coins, NextCoin hands each out once, Pay or PayFee spends them, and Accept submits the
 * result and then verifies the pools' consistency. ExpectRejected examines a refusal that Accept
 * returned.
 */
#include <test/node/pool_accept_setup.h>

#include <consensus/consensus.h>
#include <policy/policy.h>
#include <policy/settings.h>

namespace test {

void PoolAcceptTest::SetUp()
{
    ValidationTest::SetUp();
    m_coins = Mine(m_coins_wanted, SpendKind::P2WPKH);
    // The maturity is looked up at the height reached after mining the coins, and that many blocks
    // bury the last one.
    Mine(CoinbaseMaturity(Tip()->nHeight));
}

Spendable PoolAcceptTest::NextCoin()
{
    // Only adds a hint to the failure; with no coins left, at() below throws and ends the test.
    EXPECT_LT(m_next_coin, m_coins.size()) << "raise m_coins_wanted";
    return m_coins.at(m_next_coin++);
}

CTxOut PoolAcceptTest::PayTo(CAmount value) const
{
    return CTxOut(value, m_keys.ScriptFor(SpendKind::P2WPKH));
}

CMutableTransaction PoolAcceptTest::Pay(const std::vector<Spendable>& spent, std::vector<CTxOut> outputs,
                                        uint32_t sequence, uint32_t lock_time) const
{
    CMutableTransaction tx = MakeSpend(spent, std::move(outputs));
    // Every input gets the same sequence. This and the lock time must be set before signing,
    // because the signatures cover them.
    for (CTxIn& in : tx.vin) in.nSequence = sequence;
    tx.nLockTime = lock_time;
    m_keys.Sign(tx, spent);
    return tx;
}

CMutableTransaction PoolAcceptTest::PayFee(const std::vector<Spendable>& spent, CAmount fee, uint32_t sequence) const
{
    CAmount total = 0;
    for (const Spendable& s : spent) total += s.txout.nValue;
    // One output takes everything but the fee: inputs of 50 and 30 with a fee of 2 pay 78. The fee
    // must stay below the total.
    return Pay(spent, {PayTo(total - fee)}, sequence);
}

MempoolAcceptResult PoolAcceptTest::Accept(const CMutableTransaction& tx, CTxMemPool* pool, bool bypass_limits,
                                           bool test_accept)
{
    LOCK(cs_main);
    const MempoolAcceptResult result = AcceptToMemoryPool(Chainstate(), pool ? *pool : *m_mempool,
                                                          MakeTransactionRef(tx), bypass_limits, test_accept);
    // Runs after refusals and test accepts too, so a rejected transaction that upset the pool's
    // bookkeeping shows up here.
    CheckPools();
    return result;
}

CTransactionRef PoolAcceptTest::AcceptOrFail(const CMutableTransaction& tx, CTxMemPool* pool)
{
    const MempoolAcceptResult result = Accept(tx, pool);
    // Does not stop the test: the reference is returned even when acceptance failed.
    EXPECT_EQ(result.m_outcome, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
    return MakeTransactionRef(tx);
}

void PoolAcceptTest::CheckPools()
{
    LOCK(cs_main);
    // Pool transactions are checked as if spent in the next block: with the tip at height 110,
    // this is 111.
    const int64_t spend_height = Chainstate().m_chain.Height() + 1;
    m_mempool->check(Chainstate().CoinsTip(), spend_height);
    if (m_stempool) m_stempool->check(Chainstate().CoinsTip(), spend_height);
    ExpectTotalsMatchGraph(*m_mempool);
}

int64_t PoolAcceptTest::VSize(const CMutableTransaction& tx)
{
    return GetVirtualTransactionSize(CTransaction(tx), 0, 0);
}

void ExpectRejected(const MempoolAcceptResult& result, TxValidationResult kind, const std::string& reason,
                    const std::string& debug)
{
    EXPECT_EQ(result.m_outcome, MempoolAcceptResult::ResultType::REJECTED);
    EXPECT_EQ(result.m_state.GetResult(), kind) << result.m_state.ToString();
    EXPECT_EQ(result.m_state.GetRejectReason(), reason);
    // An empty debug string means the message is not compared.
    if (!debug.empty()) {
        EXPECT_EQ(result.m_state.GetDebugMessage(), debug);
    }
    // A refusal must carry neither a replacement list nor a fee.
    EXPECT_FALSE(result.m_replaced_txs.has_value());
    EXPECT_FALSE(result.m_base_fee.has_value());
}

} // namespace test
