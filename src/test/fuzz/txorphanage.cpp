// Operation sequences on the orphan pool from arbitrary bytes: transactions
// spending each other and a few shared outpoints are added, erased by id, by
// peer and by block, expired and evicted while the clock moves; the lookups
// agree with what was stored and the limit holds after every LimitOrphans.
#include <txorphanage.h>

#include <primitives/block.h>
#include <primitives/transaction.h>
#include <util/time.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <set>
#include <vector>

FUZZ_TARGET(txorphanage)
{
    FuzzedDataProvider fdp(buffer);
    int64_t now = 1'700'000'000;
    SetMockTime(now);
    TxOrphanage pool;
    // Outpoints a new transaction may spend: a few fixed ones and the outputs of
    // earlier transactions, so that parents, children and conflicts all occur.
    std::vector<COutPoint> outpoints;
    for (uint32_t i = 0; i < 4; ++i) outpoints.emplace_back(uint256S("ab"), i);
    std::vector<CTransactionRef> made;

    LOCK(g_cs_orphans);
    for (int step = 0; step < 300 && fdp.remaining_bytes() > 0; ++step) {
        switch (fdp.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: {
            CMutableTransaction mtx;
            const int inputs = fdp.ConsumeIntegralInRange<int>(1, 3);
            for (int i = 0; i < inputs; ++i) {
                mtx.vin.emplace_back(outpoints[fdp.ConsumeIntegralInRange<size_t>(0, outpoints.size() - 1)]);
            }
            const int outputs = fdp.ConsumeIntegralInRange<int>(1, 3);
            for (int i = 0; i < outputs; ++i) mtx.vout.emplace_back(i, CScript());
            mtx.nLockTime = fdp.ConsumeIntegral<uint32_t>();
            if (fdp.ConsumeBool()) mtx.vin[0].scriptWitness.stack.push_back({fdp.ConsumeIntegral<uint8_t>()});
            const CTransactionRef tx = MakeTransactionRef(mtx);
            const NodeId peer = fdp.ConsumeIntegralInRange<NodeId>(0, 4);
            const bool had = pool.HaveTx(GenTxid::Txid(tx->GetHash()));
            const bool added = pool.AddTx(tx, peer);
            // A transaction is refused only when its txid is there (maybe with
            // another witness); these are far below the weight limit.
            assert(added != had);
            assert(pool.HaveTx(GenTxid::Txid(tx->GetHash())));
            if (added) {
                assert(pool.HaveTx(GenTxid::Wtxid(tx->GetWitnessHash())));
                assert(pool.GetTx(tx->GetHash()).second == peer);
            }
            for (uint32_t i = 0; i < tx->vout.size(); ++i) outpoints.emplace_back(tx->GetHash(), i);
            made.push_back(tx);
            break;
        }
        case 1:
            if (!made.empty()) {
                const CTransactionRef& tx = made[fdp.ConsumeIntegralInRange<size_t>(0, made.size() - 1)];
                const bool had = pool.HaveTx(GenTxid::Txid(tx->GetHash()));
                assert(pool.EraseTx(tx->GetHash()) == (had ? 1 : 0));
                assert(!pool.HaveTx(GenTxid::Txid(tx->GetHash())));
                assert(!pool.HaveTx(GenTxid::Wtxid(tx->GetWitnessHash())));
                assert(pool.GetTx(tx->GetHash()).first == nullptr);
            }
            break;
        case 2: {
            const NodeId peer = fdp.ConsumeIntegralInRange<NodeId>(0, 4);
            pool.EraseForPeer(peer);
            for (const CTransactionRef& tx : made) assert(pool.GetTx(tx->GetHash()).second != peer);
            break;
        }
        case 3: {
            CBlock block;
            CMutableTransaction spend;
            spend.vin.emplace_back(outpoints[fdp.ConsumeIntegralInRange<size_t>(0, outpoints.size() - 1)]);
            block.vTransactions.push_back(MakeTransactionRef(spend));
            pool.EraseForBlock(block);
            std::set<uint256> spenders;
            // Nothing left spends the block's outpoint.
            for (const CTransactionRef& tx : made) {
                if (!pool.HaveTx(GenTxid::Txid(tx->GetHash()))) continue;
                for (const CTxIn& in : tx->vin) assert(in.prevout != spend.vin[0].prevout);
            }
            break;
        }
        case 4: {
            const unsigned int limit = fdp.ConsumeIntegralInRange<unsigned int>(0, 8);
            const size_t before = pool.Size();
            const unsigned int evicted = pool.LimitOrphans(limit);
            assert(pool.Size() <= limit || pool.Size() == 0);
            assert(pool.Size() + evicted <= before);
            break;
        }
        case 5:
            now += fdp.ConsumeIntegralInRange<int64_t>(0, 2 * ORPHAN_TX_LIFETIME);
            SetMockTime(now);
            break;
        case 6:
            if (!made.empty()) {
                const CTransactionRef& parent = made[fdp.ConsumeIntegralInRange<size_t>(0, made.size() - 1)];
                std::set<uint256> work;
                pool.AddChildrenToWorkSet(*parent, work);
                for (const uint256& txid : work) {
                    const CTransactionRef child = pool.GetTx(txid).first;
                    assert(child != nullptr);
                    bool spends = false;
                    for (const CTxIn& in : child->vin) spends |= in.prevout.hash == parent->GetHash();
                    assert(spends);
                }
            }
            break;
        default:
            assert(pool.Size() <= made.size());
        }
    }
    SetMockTime(0);
}
